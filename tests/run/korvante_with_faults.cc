// korvante with a fault injected: KORVANTE_FAULT="POINT:N" fails the N-th
// call at POINT (write, flush, rename, folder) with EIO. KORVANTE_PAUSE=
// "POINT:N" stops at the N-th call at POINT until the file KORVANTE.PAUSED,
// which it creates in its current folder, is removed: a test can act at a
// known moment of the run. For fault tests only.

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "dosfile/fault_seam.h"
#include "run/start.h"

namespace {

constexpr char kPauseFile[] = "KORVANTE.PAUSED";

struct Chosen {
  dosfile::FaultPoint point = dosfile::FaultPoint::kWrite;
  long calls_left = 0;
};

Chosen failing;
Chosen pausing;

// Counts the call down; true at the N-th call at the chosen point.
bool IsTheChosenCall(Chosen& chosen, dosfile::FaultPoint point) {
  if (point != chosen.point || chosen.calls_left <= 0) return false;
  return --chosen.calls_left == 0;
}

void PauseUntilReleased() {
  const int fd = open(kPauseFile, O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
  if (fd >= 0) close(fd);
  // Bounded, so a test that never releases it cannot hang the run.
  for (int waited_ms = 0; waited_ms < 120000; ++waited_ms) {
    if (access(kPauseFile, F_OK) != 0) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

int AtSeam(dosfile::FaultPoint point) {
  if (IsTheChosenCall(pausing, point)) PauseUntilReleased();
  return IsTheChosenCall(failing, point) ? EIO : 0;
}

bool Parse(const char* variable, Chosen& chosen) {
  const char* setting = std::getenv(variable);
  if (setting == nullptr) return false;
  const std::string text(setting);
  const std::size_t colon = text.find(':');
  const std::string point = text.substr(0, colon);
  if (point == "write") chosen.point = dosfile::FaultPoint::kWrite;
  if (point == "flush") chosen.point = dosfile::FaultPoint::kFileFlush;
  if (point == "rename") chosen.point = dosfile::FaultPoint::kRename;
  if (point == "folder") chosen.point = dosfile::FaultPoint::kFolderFlush;
  chosen.calls_left = colon == std::string::npos
                          ? 1
                          : std::strtol(text.c_str() + colon + 1, nullptr, 10);
  return true;
}

}  // namespace

int main(int argc, char* argv[]) {
  const bool fails = Parse("KORVANTE_FAULT", failing);
  const bool pauses = Parse("KORVANTE_PAUSE", pausing);
  if (fails || pauses) dosfile::SetFaultHook(AtSeam);
  return run::RunTrapped(argc, argv);
}
