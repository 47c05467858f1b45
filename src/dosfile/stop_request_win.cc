#include "dosfile/stop_request.h"

#include <csignal>
#include <utility>

namespace dosfile {

// A closed console, a logoff or a shutdown is noted as SIGTERM; Windows has
// no hang-up signal.
const char* StopSignalName(int signal_number) {
  return signal_number == SIGTERM ? "SIGTERM" : nullptr;
}

// The console's control events come on a thread of their own anyway.
std::thread StartHelperThread(std::function<void()> body) {
  return std::thread(std::move(body));
}

}  // namespace dosfile
