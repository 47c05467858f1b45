#ifndef KORVANTE_UPDATE_RUN_REPORT_H_
#define KORVANTE_UPDATE_RUN_REPORT_H_

// What a run did, for the operator: the lines stamped in each directory
// file, the list entries that found no line, the names listed twice, and a
// summary of it all. Filled by the work list and the pass when
// RunConfig::report is set. A board's report may be as long as the board,
// so its lines are not kept in memory: they wait in scratch files of the
// run (dosfile::ScratchFile) as fixed records, and what stays in memory is
// a byte a slot of the list's index and the counts.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "dosfile/scratch_file.h"

namespace update {

class WorkIndex;

class RunReport {
 public:
  // `summary_only`: only the summary is wanted, so no line is kept.
  explicit RunReport(bool summary_only = false) : summary_only_(summary_only) {}

  // The list `DLList`, entry by entry, as each pass's work list is built
  // from it; only the first pass's entries are kept.
  void BeginList(std::string_view DLList);
  void Listed(std::string_view WorkName);

  // One directory file's pass, and each line it stamped or looked up in
  // vain, with the pass's index of the list. Names are the 13-byte columns;
  // `old_count` is "" in copy mode. `replaced_text`: the column held text,
  // not a count, that the new count replaced.
  void BeginFile(std::string_view InputFile, bool in_place);
  void Stamped(std::string_view NameCol, std::string_view old_count,
               std::string_view new_count, bool replaced_text,
               const WorkIndex& index);
  void Missed(std::string_view NameCol, const WorkIndex& index);
  // The listed line `NameCol`, whose count column holds text, was left as
  // it was.
  void LeftAsItWas(std::string_view NameCol, const WorkIndex& index);

  // After the last pass, while its index of the list is still there: finds
  // the names that matched no line and those listed twice.
  void EndPasses(const WorkIndex& index);

  // Gives each line of the report in order, without line end and
  // unescaped: the report, then its summary; the summary alone when only
  // it is wanted. Throws RunError when the scratch files cannot be read.
  void Write(bool dry_run,
             const std::function<void(std::string_view line)>& line);
  // Write's lines, in a list.
  std::vector<std::string> Lines(bool dry_run);

 private:
  struct File {
    std::string name;
    bool in_place = false;
    std::int64_t stamps = 0;
  };
  // A hint for a listed name: the first line that matches it only when
  // letter case is ignored.
  struct Hint {
    std::string name;  // trimmed
    std::size_t file = 0;
  };

  void NoteCase(std::string_view NameCol, const WorkIndex& index);
  void Keep(dosfile::ScratchFile& file, std::string& buffer,
            std::string_view record);
  void Flush(dosfile::ScratchFile& file, std::string& buffer);
  // Calls `visit` with each record of `file`, `record_size` bytes each.
  // `names`, when given, is the index the records' names are looked up in.
  void ReadBack(dosfile::ScratchFile& file, std::string& buffer,
                std::size_t record_size, const WorkIndex* names,
                const std::function<void(std::string_view)>& visit);
  void KeepRecord(std::string_view name, std::string_view old_count,
                  std::string_view new_count, char kind);
  void OpenScratch(dosfile::ScratchFile& file);
  [[noreturn]] void FailScratch(int error) const;

  bool summary_only_;
  std::string scratch_beside_;  // the name whose folder holds the scratch
  std::vector<File> files_;

  // The first pass's list, 13 bytes an entry, in list order.
  dosfile::ScratchFile list_;
  std::string list_buffer_;
  bool list_kept_ = false;
  bool keeping_list_ = false;
  // The stamps of every file in order, then the names without a line and
  // the names listed twice: kRecordSize bytes each.
  dosfile::ScratchFile lines_;
  std::string lines_buffer_;

  // By slot of the list's index: kStamped, kSeen, kShownTwice.
  std::vector<std::uint8_t> marks_;

  // Folded names of listed names that hold a lower-case letter, and the
  // hints found, by folded name.
  std::unordered_set<std::string> folded_lower_listed_;
  std::vector<bool> lower_filter_;  // by FilterBit, once there is such a name
  std::unordered_map<std::string, Hint> case_hints_;

  std::int64_t stamped_ = 0;
  std::int64_t texts_replaced_ = 0;
  std::int64_t left_ = 0;
  std::int64_t missing_ = 0;
  std::int64_t twice_ = 0;
};

}  // namespace update

#endif  // KORVANTE_UPDATE_RUN_REPORT_H_
