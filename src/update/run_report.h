#ifndef KORVANTE_UPDATE_RUN_REPORT_H_
#define KORVANTE_UPDATE_RUN_REPORT_H_

// What a run did, for the operator: the lines stamped in each directory
// file, the list entries that found no line, the names listed twice.
// Filled by the work list and the pass when RunConfig::report is set.

#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace update {

class RunReport {
 public:
  // The list, entry by entry, as each pass's work list is built from it.
  void BeginList();
  void Listed(std::string_view WorkName);

  // One directory file's pass, and each line it stamped or looked up in
  // vain. Names are the 13-byte columns; `old_count` is "" in copy mode.
  // `replaced_text`: the column held text, not a count, that the new count
  // replaced.
  void BeginFile(std::string_view InputFile, bool in_place);
  void Stamped(std::string_view NameCol, std::string_view old_count,
               std::string_view new_count, bool replaced_text = false);
  void Missed(std::string_view NameCol);

  // The report's lines, without line ends and unescaped.
  std::vector<std::string> Lines(bool dry_run) const;

 private:
  // Keeps the first line whose name matches a listed one ignoring case.
  void NoteCase(std::string_view NameCol);

  struct Stamp {
    std::string name;
    std::string old_count;
    std::string new_count;
    bool replaced_text = false;
  };
  struct File {
    std::string name;
    bool in_place = false;
    std::vector<Stamp> stamps;
  };

  std::vector<File> files_;
  std::vector<std::string> listed_;  // every entry's 13-byte name, in order
  std::unordered_set<std::string> folded_listed_;
  std::unordered_set<std::string> stamped_;
  // Folded name -> "NAME in FILE" of the first line that matches a listed
  // name only when letter case is ignored.
  std::unordered_map<std::string, std::string> case_hints_;
};

}  // namespace update

#endif  // KORVANTE_UPDATE_RUN_REPORT_H_
