#ifndef KORVANTE_CONSOLE_TERMINAL_HOST_H_
#define KORVANTE_CONSOLE_TERMINAL_HOST_H_

// What each host (terminal_posix.cc, terminal_win.cc) defines for the
// Terminal's host-neutral steps in terminal.cc, for the Terminal that owns
// the console. Internal to console.

#include <chrono>

namespace console {

inline constexpr auto kFrameTime = std::chrono::milliseconds(1000 / 30);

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
