// The stretch in which an upload can slip past the replacement: from one
// file's last check to its rename, inside the one call the replacement
// makes for it (RenameIfUnchanged: the look at the copy, the look at the
// name, the rename), from the start of the look at the name (the fault
// seam's last kCheck) to the rename's return. Each old file has its backup
// name, as in a run, so the rename frees nothing. Timed per file for chains of
// 3, 100 and 3,000 files, in a folder of their own and in one of 20,000 more
// entries; prints the median, the 99th percentile and the largest, in
// microseconds. Never run by ctest.
//
//   replace_window [folder]   (default: the system's temporary folder)

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "dosfile/fault_seam.h"
#include "dosfile/resolved_name.h"
#include "dosfile/run_files.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

Clock::time_point last_check;

int NoteCheck(dosfile::FaultPoint point) {
  if (point == dosfile::FaultPoint::kCheck) last_check = Clock::now();
  return 0;
}

void Touch(const fs::path& path, const std::string& bytes) {
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0) return;
  if (write(fd, bytes.data(), bytes.size()) < 0) std::perror("write");
  close(fd);
}

// The stretch of each of `files` renames in a folder holding `others` more
// entries, in microseconds; empty when a step failed.
std::vector<double> Measure(const fs::path& top, int files, int others) {
  const fs::path folder =
      top / ("replace-window-" + std::to_string(files) + "-" +
             std::to_string(others) + "-" + std::to_string(getpid()));
  fs::create_directories(folder);
  for (int i = 0; i < others; ++i) {
    Touch(folder / ("OTHER" + std::to_string(i) + ".TXT"), "x");
  }
  const std::string line(87, ' ');
  for (int i = 0; i < files; ++i) {
    Touch(folder / ("DIR" + std::to_string(i) + ".DIR"), line + "\r\n");
    fs::create_hard_link(folder / ("DIR" + std::to_string(i) + ".DIR"),
                         folder / ("DIR" + std::to_string(i) + ".$$B"));
    Touch(folder / ("DIR" + std::to_string(i) + ".$$$"), line + "\r\n1");
  }
  std::vector<double> stretches;
  const fs::path here = fs::current_path();
  fs::current_path(folder);
  std::vector<const dosfile::ResolvedName*> targets;
  std::vector<const dosfile::ResolvedName*> temps;
  bool resolved = true;
  for (int i = 0; i < files && resolved; ++i) {
    const dosfile::ResolvedName* target = nullptr;
    const dosfile::ResolvedName* temp = nullptr;
    std::string owner;
    resolved =
        dosfile::ResolveRunName("DIR" + std::to_string(i) + ".DIR",
                                dosfile::LastLink::kFollow, target,
                                owner) == 0 &&
        dosfile::ResolveRunName("DIR" + std::to_string(i) + ".$$$",
                                dosfile::LastLink::kKeep, temp, owner) == 0;
    targets.push_back(target);
    temps.push_back(temp);
  }
  for (int i = 0; i < files && resolved; ++i) {
    dosfile::Changed changed = dosfile::Changed::kNothing;
    std::string what;
    const int error = dosfile::RenameIfUnchanged(
        *temps[i], *targets[i], &targets[i]->identity, changed, what);
    const Clock::time_point end = Clock::now();
    if (error != 0) {
      std::fprintf(stderr, "rename %d failed: %d %s\n", i, error, what.c_str());
      stretches.clear();
      break;
    }
    stretches.push_back(
        std::chrono::duration<double, std::micro>(end - last_check).count());
  }
  dosfile::ForgetResolvedNames();
  fs::current_path(here);
  fs::remove_all(folder);
  return stretches;
}

double Percentile(std::vector<double> values, double fraction) {
  std::sort(values.begin(), values.end());
  const auto at = static_cast<std::size_t>(
      fraction * static_cast<double>(values.size() - 1) + 0.5);
  return values[std::min(at, values.size() - 1)];
}

}  // namespace

int main(int argc, char** argv) {
  const fs::path top = argc > 1 ? fs::path(argv[1]) : fs::temp_directory_path();
  dosfile::SetFaultHook(NoteCheck);
  std::printf("%-7s %-14s %10s %10s %10s  (microseconds, check to rename)\n",
              "files", "folder entries", "median", "p99", "max");
  for (const int files : {3, 100, 3000}) {
    for (const int others : {0, 20000}) {
      // Several rounds for the short chains, so the percentile has samples.
      std::vector<double> all;
      const int rounds = files < 100 ? 100 : files < 1000 ? 10 : 1;
      for (int round = 0; round < rounds; ++round) {
        const std::vector<double> some = Measure(top, files, others);
        if (some.empty()) return 1;
        all.insert(all.end(), some.begin(), some.end());
        if (others > 0) break;  // the large folder is slow to lay
      }
      std::printf("%-7d %-14d %10.1f %10.1f %10.1f\n", files,
                  files * 2 + others, Percentile(all, 0.5),
                  Percentile(all, 0.99), Percentile(all, 1.0));
    }
  }
  return 0;
}
