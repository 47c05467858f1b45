// How long BuildWorkList takes over a download list: the work file, the
// index and the list's digest, as a run with a history builds them. Prints
// each run's milliseconds and their median, and a fingerprint of the last
// run's index (the slot and count of every listed name, in list order) to
// compare builds by.
//
// usage: work_list_bench LIST [RUNS]   (the work file goes beside LIST)

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "textio/record_file.h"
#include "textio/run_error.h"
#include "update/run_config.h"
#include "update/work_list.h"

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: work_list_bench LIST [RUNS]\n");
    return 2;
  }
  const int runs = argc > 2 ? std::atoi(argv[2]) : 7;
  update::RunConfig config;
  config.DLList = argv[1];
  const std::string work_name = update::DollarName(config.DLList);
  std::vector<double> ms;
  update::WorkIndex index;
  try {
    for (int run = 0; run < runs; ++run) {
      update::WorkRecord work;
      update::ListFacts facts;
      const auto start = std::chrono::steady_clock::now();
      const std::int32_t records =
          update::BuildWorkList(config, work_name, work, index, &facts);
      textio::CloseAllChannels();
      ms.push_back(std::chrono::duration<double, std::milli>(
                       std::chrono::steady_clock::now() - start)
                       .count());
      std::fprintf(stderr, "run %d: %d records, %.2f ms, %s\n", run + 1,
                   records, ms.back(), facts.sha256.c_str());
    }
  } catch (const textio::RunError& error) {
    std::fprintf(stderr, "work_list_bench: %s\n", error.what());
    return 1;
  }
  std::string records;
  if (std::FILE* in = std::fopen(work_name.c_str(), "rb")) {
    char block[1 << 16];
    std::size_t got = 0;
    while ((got = std::fread(block, 1, sizeof block, in)) > 0) {
      records.append(block, got);
    }
    std::fclose(in);
  }
  std::uint64_t fingerprint = 14695981039346656037ull;
  auto fold = [&fingerprint](std::uint64_t value) {
    fingerprint = (fingerprint ^ value) * 1099511628211ull;
  };
  for (std::size_t at = 0; at + update::kWorkRecordLength <= records.size();
       at += update::kWorkRecordLength) {
    const std::string_view name(records.data() + at, update::kNameWidth);
    fold(index.SlotOfName(name));
    for (const char c : index.Find(name)) fold(static_cast<unsigned char>(c));
  }
  fold(index.Slots());
  for (const char c : index.LastName()) fold(static_cast<unsigned char>(c));
  std::sort(ms.begin(), ms.end());
  std::printf("BuildWorkList: median %.2f ms of %d runs (fastest %.2f ms)\n",
              ms[ms.size() / 2], runs, ms.front());
  std::printf("index fingerprint %016llx\n",
              static_cast<unsigned long long>(fingerprint));
  return 0;
}
