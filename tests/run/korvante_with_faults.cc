// korvante with a fault injected: KORVANTE_FAULT="POINT:N" fails the N-th
// call at POINT (write, flush, rename, folder) with EIO. For fault tests only.

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "dosfile/fault_seam.h"
#include "run/start.h"

namespace {

dosfile::FaultPoint chosen_point = dosfile::FaultPoint::kWrite;
long calls_left = 0;

int FailTheChosenCall(dosfile::FaultPoint point) {
  if (point != chosen_point || calls_left <= 0) return 0;
  return --calls_left == 0 ? EIO : 0;
}

void InstallFromEnvironment() {
  const char* setting = std::getenv("KORVANTE_FAULT");
  if (setting == nullptr) return;
  const std::string text(setting);
  const std::size_t colon = text.find(':');
  const std::string point = text.substr(0, colon);
  if (point == "write") chosen_point = dosfile::FaultPoint::kWrite;
  if (point == "flush") chosen_point = dosfile::FaultPoint::kFileFlush;
  if (point == "rename") chosen_point = dosfile::FaultPoint::kRename;
  if (point == "folder") chosen_point = dosfile::FaultPoint::kFolderFlush;
  calls_left = colon == std::string::npos
                   ? 1
                   : std::strtol(text.c_str() + colon + 1, nullptr, 10);
  dosfile::SetFaultHook(FailTheChosenCall);
}

}  // namespace

int main(int argc, char* argv[]) {
  InstallFromEnvironment();
  return run::RunTrapped(argc, argv);
}
