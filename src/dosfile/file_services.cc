/*
 * Runs DOS-style file searches and hands out the entry found as DOS words. FindFirst resolves the
 * folder and gathers the candidate names into one shared area; Advance then examines them in turn,
 * for FindFirst and each later FindNext, until one passes the attribute mask. The Found functions
 * read the entry that Advance stored last. There is one search at a time: a new FindFirst with a
 * name replaces it.
 */
#include "dosfile/file_services.h"

#include <algorithm>
#include <string_view>
#include <utility>
#include <vector>

#include "dosfile/dos_error.h"
#include "dosfile/file_services_host.h"
#include "dosfile/host_path.h"

namespace dosfile {
namespace {

// The search state lives here, not in the caller's hands, so other file
// work between FindFirst and FindNext leaves it alone.
struct FindArea {
  std::string folder;
  std::vector<std::string> candidates;
  std::size_t next = 0;
  int attributes = 0;
  // Written only when an entry is reported, so it still holds the last match after FindNext has
  // run out.
  FoundEntry found;
};

FindArea& Area() {
  static FindArea area;
  return area;
}

bool GlobMatches(std::string_view pattern, std::string_view name) {
  // On a mismatch the latest '*' takes one more character and matching restarts behind it. "*AB"
  // against "AAB": the star first takes nothing, 'B' fails on the second 'A', the star takes the
  // first 'A', and "AB" then fits.
  std::size_t p = 0;
  std::size_t n = 0;
  std::size_t star = std::string_view::npos;
  std::size_t resume = 0;
  while (n < name.size()) {
    if (p < pattern.size() &&
        (pattern[p] == '?' || LowerAscii(pattern[p]) == LowerAscii(name[n]))) {
      ++p;
      ++n;
    } else if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      resume = n;
    } else if (star != std::string_view::npos) {
      p = star + 1;
      n = ++resume;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

// As DOS has it, "NAME.*" also matches a name without any extension.
bool WildcardMatches(std::string_view pattern, std::string_view name) {
  if (GlobMatches(pattern, name)) return true;
  // "README.*" fails on "README" at the dot, so the pattern is tried again as "README". A name
  // with a dot gets no second try.
  return pattern.size() >= 2 && pattern.substr(pattern.size() - 2) == ".*" &&
         name.find('.') == std::string_view::npos &&
         GlobMatches(pattern.substr(0, pattern.size() - 2), name);
}

int ListMatches(const std::string& folder, std::string_view pattern,
                std::vector<std::string>& names) {
  const int error = ListFolder(
      folder,
      [&](std::string_view name) {
        if (name == "." || name == "..") return;
        if (WildcardMatches(pattern, name)) names.emplace_back(name);
      },
      FolderOpenFailure);
  if (error != 0) return error;
  // Makes the order of results independent of the order in which the host lists the folder.
  std::sort(names.begin(), names.end());
  return 0;
}

// Moves the search to the next candidate that the attribute mask lets
// through; `none_left` when there is none.
int Advance(int none_left) {
  FindArea& area = Area();
  while (area.next < area.candidates.size()) {
    // The index moves on before the entry is examined, so a FindNext after an error continues with
    // the following name.
    const std::string& name = area.candidates[area.next++];
    FoundEntry entry;
    bool skip = false;
    const int error =
        ExamineEntry(JoinHostPath(area.folder, name), entry, skip);
    if (error != 0) return error;
    if (skip) continue;
    const int special =
        entry.attribute & (kAttributeDirectory | kAttributeSystem);
    // Each special bit must be in the mask: a directory (16) passes under 16 but not under 0.
    // Regular files have neither bit and pass under any mask.
    if ((special & area.attributes) != special) continue;
    entry.name = name;
    area.found = std::move(entry);
    return 0;
  }
  return none_left;
}

}  // namespace

void PackDosTime(int year, int month, int day, int hour, int minute, int second,
                 int& time_word, int& date_word) {
  if (year < 1980) {
    time_word = 0;
    date_word = (1 << 5) | 1;
    return;
  }
  // The year has seven bits, and 1980 + 127 is 2107.
  if (year > 2107) {
    year = 2107;
    month = 12;
    day = 31;
    hour = 23;
    minute = 59;
    second = 58;
  }
  // Seconds are stored halved, so odd ones lose one: 13:45:31 gives 26624 + 1440 + 15 = 28079.
  time_word = (hour << 11) | (minute << 5) | (second / 2);
  date_word = ((year - 1980) << 9) | (month << 5) | day;
}

int IsSharingPresent() { return -1; }

void GetSharingPresent(int& present) { present = IsSharingPresent(); }

void FindFirst(std::string_view name, int attributes, int& error) {
  if (name.empty()) {
    error = kPathNotFound;
    return;
  }
  FindArea& area = Area();
  area.candidates.clear();
  area.next = 0;
  area.attributes = attributes & 0xFF;
  HostName host_name;
  error = ResolveFolder(name, true, host_name);
  if (error == 0) {
    area.folder = host_name.folder;
    if (HasWildcard(host_name.leaf)) {
      error = ListMatches(area.folder, host_name.leaf, area.candidates);
    } else {
      std::string entry;
      bool found = false;
      error = MatchEntry(area.folder, host_name.leaf, entry, found);
      if (found) area.candidates.push_back(entry);
    }
  }
  // Only a host whose file system keeps case has twins.
  if (error == kAmbiguousName) {
    // Present, so that the caller goes on to the open that names the
    // twins; there is no one entry to report.
    area.found = FoundEntry{};
    error = 0;
    return;
  }
  if (error != 0) return;
  // The same step serves both calls; only the number for an exhausted search differs, 2 here and
  // 18 in FindNext.
  error = Advance(kFileNotFound);
}

void FindNext(int& error) { error = Advance(kNoMoreFiles); }

void FoundAttribute(int& attribute) {
  attribute = static_cast<signed char>(Area().found.attribute);
}

void FoundName(std::string& name, int& length) {
  // The caller's string is a fixed field of at least 12 characters; a shorter one leaves both
  // outputs untouched. Longer names are cut to 12, and characters past `length` keep their old
  // contents.
  if (name.size() < 12) return;
  const std::string& found = Area().found.name;
  const std::size_t count = std::min<std::size_t>(12, found.size());
  name.replace(0, count, found, 0, count);
  length = static_cast<int>(count);
}

void FoundSizeWords(int& low, int& high) {
  const auto size = static_cast<std::uint32_t>(Area().found.size);
  // Both halves are signed 16-bit words: a size of 100000 (0x186A0) gives low -31072 and high 1.
  low = static_cast<std::int16_t>(size & 0xFFFF);
  high = static_cast<std::int16_t>(size >> 16);
}

void FoundSize(std::int32_t& size) {
  size =
      static_cast<std::int32_t>(static_cast<std::uint32_t>(Area().found.size));
}

void FoundTime(int& hours, int& minutes, int& seconds) {
  const int word = Area().found.time_word;
  hours = (word >> 11) & 0x1F;
  minutes = (word >> 5) & 0x3F;
  seconds = (word & 0x1F) * 2;
}

void FoundDate(int& month, int& day, int& year) {
  const int word = Area().found.date_word;
  month = (word >> 5) & 0x0F;
  day = word & 0x1F;
  year = ((word >> 9) & 0x7F) + 1980;
}

}  // namespace dosfile
