#include "dosfile/stop_request.h"

#include <csignal>

namespace dosfile {

// A closed console, a logoff or a shutdown is noted as SIGTERM; Windows has
// no hang-up signal.
const char* StopSignalName(int signal_number) {
  return signal_number == SIGTERM ? "SIGTERM" : nullptr;
}

}  // namespace dosfile
