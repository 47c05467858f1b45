#ifndef KORVANTE_CONSOLE_TERMINAL_HOST_H_
#define KORVANTE_CONSOLE_TERMINAL_HOST_H_

// What each host (terminal_posix.cc, terminal_win.cc) defines for the
// Terminal's host-neutral steps in terminal.cc, for the Terminal that owns
// the console. Internal to console.

namespace console {

// The window's rows and columns; false when the host cannot tell them.
bool WindowSize(int& rows, int& columns);
// Takes the terminal over for a `rows` by `columns` screen (input without
// echo, Ctrl-Z ignored, ...) and sets the cursor from what the host tells
// of it, leaving it as given (the last row, the first column) otherwise.
void TakeOverTerminal(int rows, int columns, int& cursor_row,
                      int& cursor_column);
// Before the first frame: from here on a stop gets the restore through.
void ClaimOutput();
// Whether a stop has been noted.
bool StopNoted();
// Before the last frame goes out.
void PrepareLastFrame();
// After the last frame: the input mode and the rest as they were.
void GiveBackTerminal();

}  // namespace console

#endif  // KORVANTE_CONSOLE_TERMINAL_HOST_H_
