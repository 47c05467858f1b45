#ifndef KORVANTE_UPDATE_RUN_CONFIG_H_
#define KORVANTE_UPDATE_RUN_CONFIG_H_

#include <cstdint>
#include <string>
#include <vector>

namespace update {

class RunReport;

// The run's settings: filled at start-up, read by the update passes. The
// chain replaces InputFile with each chained name and gives InputFile and
// DLList the path split's form (textio::SplitPathForm) where it splits them.
struct RunConfig {
  std::string ConfigFile;
  std::string InputFile;
  std::int16_t DescWidth = 0;
  std::string DLList;
  std::string OutputFile;
  int SharingPresent = 0;         // -1 true, 0 false
  std::int16_t RecordLength = 0;  // first directory line + CR LF
  int InPlace = 0;                // 1 in-place mode, 0 copy mode
  // A dry run does everything but replace the directory files and the
  // copy-mode output.
  bool dry_run = false;
  // Applies a download list that the run history records as applied.
  bool again = false;
  RunReport* report = nullptr;  // filled when set
  // --convert: the chain is walked and replaced as in place, but each file
  // at copy mode's length gets copy mode's pass; one that has its count
  // column is left as it is. The chain's files in each group, for the
  // run's last lines.
  bool convert = false;
  std::vector<std::string> converted;
  std::vector<std::string> found_converted;
  // Lines for standard error that do not end the run, filled by a run that
  // succeeds; the entry writes them after the run's last line end.
  std::vector<std::string> notices;
};

inline bool IsInPlace(const RunConfig& config) { return config.InPlace == 1; }

}  // namespace update

#endif  // KORVANTE_UPDATE_RUN_CONFIG_H_
