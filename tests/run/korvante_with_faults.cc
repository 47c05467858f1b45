// korvante with a fault injected: KORVANTE_FAULT="POINT:N" fails the N-th
// call at POINT (write, flush, rename, folder) with EIO. For fault tests only.
// "POINT:N:pause" lets the call go on instead, once it has paused: it
// creates KORVANTE.PAUSED (holding the process id) in the current folder and
// waits until that file is gone (a minute at most), so that a test can
// signal the run at a known point.

#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>

#include "dosfile/fault_seam.h"
#include "run/start.h"

namespace {

dosfile::FaultPoint chosen_point = dosfile::FaultPoint::kWrite;
long calls_left = 0;
bool pauses = false;

constexpr char kPausedFile[] = "KORVANTE.PAUSED";

void Pause() {
  {
    std::ofstream out(std::string(kPausedFile) + ".part");
    out << getpid() << '\n';
  }
  std::rename((std::string(kPausedFile) + ".part").c_str(), kPausedFile);
  for (int step = 0; step < 60000 && access(kPausedFile, F_OK) == 0; ++step) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

int FailTheChosenCall(dosfile::FaultPoint point) {
  if (point != chosen_point || calls_left <= 0) return 0;
  if (--calls_left != 0) return 0;
  if (!pauses) return EIO;
  Pause();
  return 0;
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
  pauses = text.size() > 6 && text.compare(text.size() - 6, 6, ":pause") == 0;
  dosfile::SetFaultHook(FailTheChosenCall);
}

}  // namespace

int main(int argc, char* argv[]) {
  InstallFromEnvironment();
  return run::RunTrapped(argc, argv);
}
