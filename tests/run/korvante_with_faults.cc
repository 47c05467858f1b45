// korvante with faults injected. KORVANTE_FAIL_LARGE_ALLOCATIONS=BYTES
// makes every allocation of BYTES or more fail, as when memory runs out.
// KORVANTE_FAULT: KORVANTE_FAULT="POINT:N" fails the N-th
// call at POINT (write, flush, rename, folder, link, open, resolve, check,
// lock, mode, gap, lookback, journal, remove) with EIO; "POINT:*"
// fails every call. "POINT:N:ERRNO" fails it with that errno instead (EIO,
// EPERM, EOPNOTSUPP, EINVAL, ENOLCK, ENOSYS: "link:*:EPERM" is a file system
// without hard links, "folder:*:EINVAL" one that cannot flush a folder,
// "mode:*:EPERM" one without Unix modes, "lock:*:ENOLCK" one without locks).
// At "read" the third part is the most bytes a read gives ("read:*:65536" is
// a FUSE mount under direct_io), or "end": the read gives nothing
// ("read:2:end").
// Several faults are joined by commas ("link:*:EPERM,rename:2"). For fault
// tests only.
// "POINT:N:pause" lets the call go on instead, once it has paused: it
// creates KORVANTE.PAUSED (holding the process id) in the current folder and
// waits until that file is gone (a minute at most), so that a test can
// signal the run at a known point. "POINT:N:kill" ends the process there
// with SIGKILL, as a power cut would: nothing after it runs.

#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "dosfile/fault_seam.h"
#include "run/start.h"

namespace {

// 0: every allocation is made.
std::size_t fail_allocations_from = 0;

void* Allocate(std::size_t size) {
  if (fail_allocations_from != 0 && size >= fail_allocations_from) {
    throw std::bad_alloc();
  }
  if (void* memory = std::malloc(size == 0 ? 1 : size)) return memory;
  throw std::bad_alloc();
}

}  // namespace

void* operator new(std::size_t size) { return Allocate(size); }
void* operator new[](std::size_t size) { return Allocate(size); }
void operator delete(void* memory) noexcept { std::free(memory); }
void operator delete[](void* memory) noexcept { std::free(memory); }
void operator delete(void* memory, std::size_t) noexcept { std::free(memory); }
void operator delete[](void* memory, std::size_t) noexcept {
  std::free(memory);
}

namespace {

struct Fault {
  dosfile::FaultPoint point = dosfile::FaultPoint::kWrite;
  long calls_left = 0;  // the call to fail counts down to 1
  bool every_call = false;
  bool pauses = false;
  bool kills = false;
  int error = EIO;
};

std::vector<Fault> faults;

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

// Every fault at `point` counts the call, so that "rename:2,rename:3" fails
// the second and the third.
int FailTheChosenCall(dosfile::FaultPoint point) {
  int error = 0;
  for (Fault& fault : faults) {
    if (fault.point != point) continue;
    if (fault.every_call) {
      if (error == 0) error = fault.error;
      continue;
    }
    if (fault.calls_left <= 0 || --fault.calls_left != 0) continue;
    if (fault.kills) {
      kill(getpid(), SIGKILL);
    } else if (fault.pauses) {
      Pause();
    } else if (error == 0) {
      error = fault.error;
    }
  }
  return error;
}

// A misspelt setting must not pass for a run without faults.
[[noreturn]] void Refuse(const std::string& text) {
  std::fprintf(stderr, "korvante_with_faults: bad KORVANTE_FAULT %s\n",
               text.c_str());
  std::exit(125);
}

Fault ParseFault(const std::string& text) {
  Fault fault;
  const std::size_t colon = text.find(':');
  const std::string point = text.substr(0, colon);
  if (point == "write") {
    fault.point = dosfile::FaultPoint::kWrite;
  } else if (point == "flush") {
    fault.point = dosfile::FaultPoint::kFileFlush;
  } else if (point == "rename") {
    fault.point = dosfile::FaultPoint::kRename;
  } else if (point == "folder") {
    fault.point = dosfile::FaultPoint::kFolderFlush;
  } else if (point == "link") {
    fault.point = dosfile::FaultPoint::kLink;
  } else if (point == "open") {
    fault.point = dosfile::FaultPoint::kOpen;
  } else if (point == "resolve") {
    fault.point = dosfile::FaultPoint::kResolve;
  } else if (point == "check") {
    fault.point = dosfile::FaultPoint::kCheck;
  } else if (point == "read") {
    fault.point = dosfile::FaultPoint::kRead;
  } else if (point == "lock") {
    fault.point = dosfile::FaultPoint::kLock;
  } else if (point == "mode") {
    fault.point = dosfile::FaultPoint::kMode;
  } else if (point == "gap") {
    fault.point = dosfile::FaultPoint::kGap;
  } else if (point == "lookback") {
    fault.point = dosfile::FaultPoint::kLookBack;
  } else if (point == "journal") {
    fault.point = dosfile::FaultPoint::kJournal;
  } else if (point == "remove") {
    fault.point = dosfile::FaultPoint::kRemove;
  } else {
    Refuse(text);
  }
  // A read's answer is its length: by default none.
  if (fault.point == dosfile::FaultPoint::kRead) fault.error = -1;
  if (colon == std::string::npos) {
    fault.calls_left = 1;
    return fault;
  }
  const std::size_t second = text.find(':', colon + 1);
  const std::string call = text.substr(colon + 1, second - colon - 1);
  if (call == "*") {
    fault.every_call = true;
  } else {
    char* end = nullptr;
    fault.calls_left = std::strtol(call.c_str(), &end, 10);
    if (call.empty() || *end != '\0' || fault.calls_left <= 0) Refuse(text);
  }
  if (second == std::string::npos) return fault;
  const std::string how = text.substr(second + 1);
  if (how == "kill" && !fault.every_call) {
    fault.kills = true;
  } else if (fault.point == dosfile::FaultPoint::kRead && how != "pause") {
    char* end = nullptr;
    fault.error = how == "end"
                      ? -1
                      : static_cast<int>(std::strtol(how.c_str(), &end, 10));
    if (how != "end" && (how.empty() || *end != '\0' || fault.error <= 0)) {
      Refuse(text);
    }
  } else if (how == "pause" && !fault.every_call) {
    fault.pauses = true;
  } else if (how == "EIO") {
    fault.error = EIO;
  } else if (how == "EPERM") {
    fault.error = EPERM;
  } else if (how == "EOPNOTSUPP") {
    fault.error = EOPNOTSUPP;
  } else if (how == "EINVAL") {
    fault.error = EINVAL;
  } else if (how == "ENOLCK") {
    fault.error = ENOLCK;
  } else if (how == "ENOSYS") {
    fault.error = ENOSYS;
  } else {
    Refuse(text);
  }
  return fault;
}

void InstallFromEnvironment() {
  const char* setting = std::getenv("KORVANTE_FAULT");
  if (setting == nullptr) return;
  const std::string text(setting);
  for (std::size_t start = 0; start <= text.size();) {
    std::size_t comma = text.find(',', start);
    if (comma == std::string::npos) comma = text.size();
    faults.push_back(ParseFault(text.substr(start, comma - start)));
    start = comma + 1;
  }
  dosfile::SetFaultHook(FailTheChosenCall);
}

}  // namespace

int main(int argc, char* argv[]) {
  InstallFromEnvironment();
  if (const char* bytes = std::getenv("KORVANTE_FAIL_LARGE_ALLOCATIONS")) {
    fail_allocations_from = std::strtoull(bytes, nullptr, 10);
  }
  return run::RunTrapped(argc, argv);
}
