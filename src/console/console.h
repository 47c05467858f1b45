#ifndef KORVANTE_CONSOLE_CONSOLE_H_
#define KORVANTE_CONSOLE_CONSOLE_H_

// The program's one console. On a terminal the screen model is drawn with
// ANSI sequences (coalesced frames, code page 437 glyphs); otherwise the
// texts go to standard output as they are, line ends as CR LF.

#include <string>
#include <string_view>

namespace console {

class ConsoleScreen;

// Chooses the renderer from whether standard output is a terminal, finds the
// screen size and the cursor, hides the cursor, ignores SIGINT and SIGQUIT,
// and makes SIGTERM and SIGHUP note a stop (dosfile::PendingStop) for the
// run to end through its error exit; on a terminal a stop also starts output
// held by Ctrl-S again.
void StartConsole();

// Flushes the last frame and gives the terminal back (cursor shown,
// scrolling region and character attributes reset, input mode restored),
// and SIGINT, SIGQUIT, SIGTERM and SIGHUP their former actions unless
// KeepSignalsToTheEnd was called. Harmless to call twice.
void StopConsole();

// From now on StopConsole leaves Ctrl-C and Ctrl-\ ignored and SIGTERM and
// SIGHUP noted, for what the program still does after the console (a
// report after the board was updated) until it ends.
void KeepSignalsToTheEnd();

void ClearWindow();
void SetColour(int foreground);
void SetColour(int foreground, int background);
void SetColumn(int column);
void WriteText(std::string_view text);
// SetColour(foreground), SetColumn(column) and WriteText(text) as one
// change: the progress line's step, made twice a directory line.
void WriteTextAt(int foreground, int column, std::string_view text);
void WriteLine(std::string_view text = {});

// False when standard output is not a terminal, or when the screen is too
// narrow for the progress line's 27 columns (its writes would start new
// rows and scroll the window): the progress line is then left out. Starts
// the console when it is not started, as every operation above does.
bool ConsoleShowsProgress();

// While standard output is a regular file that may turn out to be a file
// of the board, what the console writes there is held, byte for byte.
// ReleaseOutput writes it and lets later writes through; BarStream drops
// what is held of standard output (`stream` 1) and writes nothing more to
// it, or marks standard error (2) as not to be written. StopConsole
// releases what is still held unless barred.
void HoldOutput();
void ReleaseOutput();
bool OutputHeld();
void BarStream(int stream);
bool StreamBarred(int stream);

// For tests and the benchmark, in place of StartConsole: the operations go
// to `screen` alone, to `stream` as the stream renderer's bytes, or through
// the terminal renderer to `fd` as to a `rows` by `columns` terminal (no
// input, signals or cursor report). StopConsole ends each.
void StartConsoleOnScreen(ConsoleScreen& screen);
void StartConsoleOnStream(std::string& stream);
void StartConsoleOnTerminal(int fd, int rows, int columns);

}  // namespace console

#endif  // KORVANTE_CONSOLE_CONSOLE_H_
