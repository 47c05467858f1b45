#include "textio/run_error.h"

#include <csignal>
#include <string>

#include "dosfile/dos_error.h"
#include "dosfile/stop_request.h"

namespace textio {

void Fail(std::string_view what, std::string_view name,
          std::string_view reason) {
  std::string line(what);
  line += ": ";
  line += name;
  line += ": ";
  line += reason;
  throw RunError(line);
}

void FailWith(std::string_view what, std::string_view name, int dos_error) {
  // A call the stop interrupted fails too; the stop is the cause to report.
  ThrowIfStopped();
  Fail(what, name, dosfile::DosErrorReason(dos_error, name));
}

void ThrowIfStopped() {
  const int signal_number = dosfile::PendingStop();
  if (signal_number == 0) return;
  switch (signal_number) {
    case SIGTERM:
      throw RunError("stopped by SIGTERM");
    case SIGHUP:
      throw RunError("stopped by SIGHUP");
    default:
      throw RunError("stopped by signal " + std::to_string(signal_number));
  }
}

}  // namespace textio
