#ifndef KORVANTE_TEXTIO_RUN_ERROR_H_
#define KORVANTE_TEXTIO_RUN_ERROR_H_

#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace textio {

// The one run-time error of the program. The text and file layers throw it,
// nothing but the entry catches it, and its text becomes the error line:
// "<what failed>: <DOS name, where a file is concerned>: <reason>".
class RunError : public std::runtime_error {
 public:
  explicit RunError(const std::string& what) : std::runtime_error(what) {}
};

// `reason` with the likely cause of a common mistake in parentheses after
// it; `reason` alone when there is no cause.
std::string WithCause(std::string reason, std::string_view cause);

// `name` in double quotes when a blank at either end, a byte that the error
// line escapes or nothing at all would hide where it ends; else as it is.
std::string QuotedName(std::string_view name);

// Names as an error or notice line lists them: "DIR1.DIR, DIR2.DIR".
std::string NameList(const std::vector<std::string>& names);

// Throws RunError "<what>: <name>: <reason>", the error line of every layer
// that names a file; the name as QuotedName gives it.
[[noreturn]] void Fail(std::string_view what, std::string_view name,
                       std::string_view reason);

// Fail with the reason of the DOS error number `dos_error`; with a stop
// noted, ThrowIfStopped's error instead.
[[noreturn]] void FailWith(std::string_view what, std::string_view name,
                           int dos_error);
// The same with the likely cause after the reason, as WithCause puts it.
[[noreturn]] void FailWith(std::string_view what, std::string_view name,
                           int dos_error, std::string_view cause);

// What the run is doing now ("copying DIR1.DIR", "building the work
// list"), for the error line of a failure that names no file of its own:
// running out of memory. Kept in room reserved once, so noting a step
// allocates nothing.
void NoteStep(std::string_view step, std::string_view name = {});
const std::string& NotedStep();

// Throws RunError "stopped by SIGTERM" (or SIGHUP) when a signal has asked
// the run to stop (dosfile::PendingStop): the run's step to its error exit.
void ThrowIfStopped();

}  // namespace textio

#endif  // KORVANTE_TEXTIO_RUN_ERROR_H_
