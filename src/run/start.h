#ifndef KORVANTE_RUN_START_H_
#define KORVANTE_RUN_START_H_

// The program's entry and its one way out.

#include <string>
#include <string_view>

namespace run {

inline constexpr int kExitDone = 0;
inline constexpr int kExitError = 1;
inline constexpr int kExitNotStarted = 2;
// The board was updated; something after the replacement failed.
inline constexpr int kExitUpdatedIncomplete = 3;
// The download list was applied already (the run history records it).
inline constexpr int kExitAlreadyApplied = 4;

// The command tail: the arguments from argv[first] on joined by single
// blanks, leading blanks skipped, cut at the first CR or NUL, a-z
// upper-cased.
std::string CommandTail(int argc, const char* const* argv, int first = 1);

// Reads the options and the configuration, fixes the record length and the
// mode, draws the header and runs the chain, then prints the report when
// asked. Returns the exit status; throws RunError (or any other error) for
// the error exit.
int Start(int argc, const char* const* argv);

// Start, with every error it throws ended through ErrorExit: the whole
// program.
int RunTrapped(int argc, const char* const* argv);

// The end after a failure: closes every channel, ends the line, gives the
// terminal back and reports `what` on standard error. Returns `status`.
int ErrorExit(std::string_view what, int status = kExitError);

// `text` with every byte below 0x20 or above 0x7E written as \xNN.
std::string EscapeForTerminal(std::string_view text);
// The same, appended to `out`.
void AppendEscaped(std::string& out, std::string_view text);

}  // namespace run

#endif  // KORVANTE_RUN_START_H_
