/*
 * Turns a stop's signal number into its name for messages; other numbers give nullptr.
 */
#include <csignal>

#include "dosfile/stop_request.h"

namespace dosfile {

const char* StopSignalName(int signal_number) {
  switch (signal_number) {
    case SIGTERM:
      return "SIGTERM";
    case SIGHUP:
      return "SIGHUP";
    default:
      return nullptr;
  }
}

}  // namespace dosfile
