#include "update/run_report.h"

#include <cstddef>

#include "textio/text.h"
#include "update/directory_line.h"

namespace update {
namespace {

std::string Trimmed(std::string_view name) {
  const std::string text = ShownName(name);
  return text.empty() ? "(blank name)" : text;
}

// Names that differ only in ASCII letter case fold to one key.
std::string Folded(std::string_view name) { return textio::UpperCase(name); }

std::string Plural(std::size_t n, std::string_view one, std::string_view many) {
  return std::to_string(n) + " " + std::string(n == 1 ? one : many);
}

}  // namespace

void RunReport::BeginList() {
  listed_.clear();
  folded_listed_.clear();
}

void RunReport::Listed(std::string_view WorkName) {
  listed_.emplace_back(WorkName);
  folded_listed_.insert(Folded(WorkName));
}

void RunReport::BeginFile(std::string_view InputFile, bool in_place) {
  files_.push_back({std::string(InputFile), in_place, {}});
}

void RunReport::Stamped(std::string_view NameCol, std::string_view old_count,
                        std::string_view new_count, bool replaced_text) {
  if (files_.empty()) return;
  files_.back().stamps.push_back({std::string(NameCol), std::string(old_count),
                                  std::string(new_count), replaced_text});
  stamped_.emplace(NameCol);
  NoteCase(NameCol);
}

void RunReport::Missed(std::string_view NameCol) { NoteCase(NameCol); }

void RunReport::NoteCase(std::string_view NameCol) {
  if (files_.empty()) return;
  std::string folded = Folded(NameCol);
  if (folded_listed_.count(folded) == 0 || case_hints_.count(folded) != 0) {
    return;
  }
  case_hints_.emplace(std::move(folded),
                      Trimmed(NameCol) + " in " + files_.back().name);
}

std::vector<std::string> RunReport::Lines(bool dry_run) const {
  std::vector<std::string> lines;
  for (const File& file : files_) {
    lines.push_back(file.name + ": " +
                    Plural(file.stamps.size(), "line", "lines") +
                    (dry_run ? " would be stamped" : " stamped"));
    for (const Stamp& stamp : file.stamps) {
      std::string line = Trimmed(stamp.name) + "  ";
      if (file.in_place) line += stamp.old_count + " ";
      line += "-> " + stamp.new_count;
      if (stamp.replaced_text) {
        line += " (replaced the text \"" + stamp.old_count + "\")";
      }
      lines.push_back(line);
    }
  }
  std::unordered_map<std::string, int> times;
  for (const std::string& name : listed_) ++times[name];
  std::unordered_set<std::string> shown;
  for (const std::string& name : listed_) {
    if (stamped_.count(name) != 0 || !shown.insert(name).second) continue;
    std::string line = Trimmed(name) + ": no line";
    const auto hint = case_hints_.find(Folded(name));
    if (hint != case_hints_.end()) {
      line += "; " + hint->second + " differs only in case";
    }
    lines.push_back(line);
  }
  shown.clear();
  for (const std::string& name : listed_) {
    const int n = times[name];
    if (n < 2 || !shown.insert(name).second) continue;
    lines.push_back(Trimmed(name) + ": listed " + std::to_string(n) +
                    " times; only the first entry was used");
  }
  return lines;
}

}  // namespace update
