/*
 * Collects what the update passes did and turns it into readable lines and a closing summary.
 * Stamps and listed names go as fixed-width records through memory buffers into scratch files, so
 * their number does not have to fit in memory; counts, marks and case hints stay in members. The
 * list must be announced and its names given first, then each file before its stamps. After the
 * last pass EndPasses reads the list back and appends records for names without a line and names
 * listed repeatedly, and Write then prints the records in the order they were kept.
 */
#include "update/run_report.h"

#include <algorithm>
#include <cstring>

#include "textio/run_error.h"
#include "textio/text.h"
#include "update/directory_line.h"
#include "update/work_list.h"

namespace update {
namespace {

constexpr auto kName = static_cast<std::size_t>(kNameWidth);
constexpr auto kCount = static_cast<std::size_t>(kCountWidth);
// name, old count, new count, kind: one line of the report.
constexpr std::size_t kRecordSize = kName + 2 * kCount + 1;
// Serves both as the fill level at which a buffer is written out and as the upper bound of the
// buffer for reading back.
constexpr std::size_t kBufferSize = 1 << 16;

// Stored as the last byte of a record, where Write finds it to choose the wording.
enum Kind : char {
  kStamp = 'S',
  kStampReplacedText = 'T',
  kMissing = 'M',
  kTwice = 'D',  // the times in place of the counts
};

// Bits kept for each slot of the work index, so equal names in the list share one mark.
enum Mark : std::uint8_t {
  kStamped = 1,  // or left as it was: the name has a line
  kSeen = 2,     // in the list, when its order is read back
  kShownTwice = 4,
};

// The name as ShownName shows it, without a copy.
std::string_view Trimmed(std::string_view name) {
  const std::size_t end = name.find_last_not_of(' ');
  if (end == std::string_view::npos) return "(blank name)";
  return name.substr(0, end + 1);
}

// A quick first test for a folded name among few: one bit of 2^16 for
// each, by a hash of its bytes.
std::size_t FilterBit(std::string_view folded) {
  std::uint32_t hash = 2166136261u;
  for (const char c : folded) {
    hash = (hash ^ static_cast<unsigned char>(c)) * 16777619u;
  }
  // Folds the upper half of the hash into the lower, giving 0 to 65535, the size of
  // `lower_filter_`. Two names on one bit merely cost an extra look-up; a name that was entered is
  // never missed.
  return (hash ^ (hash >> 16)) & 0xFFFF;
}

// Names that differ only in ASCII letter case fold to one key.
std::string Folded(std::string_view name) { return textio::UpperCase(name); }

bool HasLowerCase(std::string_view name) {
  return std::any_of(name.begin(), name.end(),
                     [](char c) { return c >= 'a' && c <= 'z'; });
}

std::string Plural(std::int64_t n, std::string_view one,
                   std::string_view many) {
  return std::to_string(n) + " " + std::string(n == 1 ? one : many);
}

}  // namespace

// A list is kept only if none was kept before. At a later call `keeping_list_` turns false and
// Listed ignores the names, so a list read again is not counted twice.
void RunReport::BeginList(std::string_view DLList) {
  keeping_list_ = !list_kept_;
  list_kept_ = true;
  if (keeping_list_ && !list_.is_open()) {
    // Must be set before the open: OpenScratch takes its place from it, and a failure names it.
    scratch_beside_ = DLList;
    OpenScratch(list_);
  }
}

void RunReport::Listed(std::string_view WorkName) {
  if (!keeping_list_) return;
  // ReadBack cuts the file every kName bytes. A longer name is cut here, but a shorter one is not
  // filled up and would shift every name after it, so callers must pass the full column width.
  Keep(list_, list_buffer_, WorkName.substr(0, kName));
  // Only names with a lower-case letter go into the set and the filter; the others are found
  // through the index itself in NoteCase.
  if (HasLowerCase(WorkName)) {
    std::string folded = Folded(WorkName);
    if (lower_filter_.empty()) lower_filter_.assign(1 << 16, false);
    lower_filter_[FilterBit(folded)] = true;
    folded_lower_listed_.insert(std::move(folded));
  }
}

// Later stamps are credited to the file added last, so this must come before them. All files share
// one scratch file, opened beside the first.
void RunReport::BeginFile(std::string_view InputFile, bool in_place) {
  files_.push_back({std::string(InputFile), in_place, 0});
  if (!summary_only_ && !lines_.is_open()) {
    scratch_beside_ = InputFile;
    OpenScratch(lines_);
  }
}

void RunReport::Stamped(std::string_view NameCol, std::string_view old_count,
                        std::string_view new_count, bool replaced_text,
                        const WorkIndex& index) {
  if (files_.empty()) return;
  ++files_.back().stamps;
  ++stamped_;
  if (replaced_text) ++texts_replaced_;
  if (!summary_only_) {
    KeepRecord(NameCol, old_count, new_count,
               replaced_text ? kStampReplacedText : kStamp);
  }
  // `marks_` is sized on first use, since the slot count comes from the index. The marks stay
  // valid only while a name keeps its slot, so the index must not change between the passes and
  // EndPasses.
  const std::size_t slot = index.SlotOfName(NameCol);
  if (slot != WorkIndex::kNoSlot) {
    if (marks_.size() < index.Slots()) marks_.resize(index.Slots(), 0);
    marks_[slot] |= kStamped;
  }
  // A stamped line can still explain another listed name: with "A.ZIP" and "a.zip" both listed,
  // the line "A.ZIP" is stamped and also serves as the hint for "a.zip".
  NoteCase(NameCol, index);
}

void RunReport::Missed(std::string_view NameCol, const WorkIndex& index) {
  NoteCase(NameCol, index);
}

// Adds to the summary's count alone; no record is kept, so the detailed lines do not show this
// column.
void RunReport::LeftAsItWas(std::string_view NameCol, const WorkIndex& index) {
  ++left_;
  // It has its line: not a name that matched nothing.
  const std::size_t slot = index.SlotOfName(NameCol);
  if (slot != WorkIndex::kNoSlot) {
    if (marks_.size() < index.Slots()) marks_.resize(index.Slots(), 0);
    marks_[slot] |= kStamped;
  }
}

// Only a name with a lower-case letter on either side can match a listed
// name ignoring case without matching it exactly, so the common board of
// upper-case names costs no look-up here.
void RunReport::NoteCase(std::string_view NameCol, const WorkIndex& index) {
  if (files_.empty()) return;
  const bool lower = HasLowerCase(NameCol);
  // A name without lower-case letters is its own folded form, so the filter can be asked before a
  // string is built.
  if (!lower && (lower_filter_.empty() || !lower_filter_[FilterBit(NameCol)])) {
    return;
  }
  std::string folded = Folded(NameCol);
  // Covers both directions: a line with lower-case letters whose folded name is listed, and a
  // listed name with lower-case letters that folds to the same key. An exact match may be noted
  // too, which does no harm, as hints are shown only for names without a line.
  const bool listed = (lower && !index.Find(folded).empty()) ||
                      folded_lower_listed_.count(folded) != 0;
  if (!listed || case_hints_.count(folded) != 0) return;
  // The first line found for a key is the one kept. The file is held by its index, which stays
  // valid when `files_` grows.
  case_hints_.emplace(std::move(folded),
                      Hint{std::string(Trimmed(NameCol)), files_.size() - 1});
}

// Must run once, after the last pass and before Write. The kSeen marks remain, so a second run
// would take every name for a repeated one.
void RunReport::EndPasses(const WorkIndex& index) {
  if (!list_.is_open()) return;
  // Names still in the buffer must reach the file first, because ReadBack reuses that buffer.
  Flush(list_, list_buffer_);
  if (marks_.size() < index.Slots()) marks_.resize(index.Slots(), 0);
  // Names listed twice are few: their times are counted apart.
  std::unordered_map<std::size_t, std::uint32_t> times;
  // The names without a line first, then those listed twice, each in the
  // order of its first entry.
  for (const bool first_pass : {true, false}) {
    ReadBack(list_, list_buffer_, kName, &index, [&](std::string_view name) {
      const std::size_t slot = index.SlotOfName(name);
      if (slot == WorkIndex::kNoSlot) return;
      std::uint8_t& mark = marks_[slot];
      if (first_pass) {
        if ((mark & kSeen) != 0) {
          // The second appearance enters 2 and each later one adds 1: a name listed three times is
          // marked seen, entered with 2, then raised to 3.
          auto [counted, added] = times.emplace(slot, 2);
          if (!added && counted->second != UINT32_MAX) ++counted->second;
          return;
        }
        // Set before the test for a line, so that repeated entries of stamped names are counted as
        // well. A name without a line is reported as missing once, however often it is listed.
        mark |= kSeen;
        if ((mark & kStamped) != 0) return;
        ++missing_;
        if (!summary_only_) KeepRecord(name, {}, {}, kMissing);
        return;
      }
      const auto counted = times.find(slot);
      // The mark limits the record to the name's first entry, although the list is read through to
      // its end.
      if (counted == times.end() || (mark & kShownTwice) != 0) return;
      mark |= kShownTwice;
      ++twice_;
      if (!summary_only_) {
        char digits[kCount * 2];
        std::memset(digits, ' ', sizeof digits);
        // The number travels as raw bytes across the two count fields. These lie side by side in
        // the record, so Write can copy it back from the start of the first; the text in between
        // must not be treated as digits.
        std::memcpy(digits, &counted->second, sizeof counted->second);
        KeepRecord(name, {digits, kCount}, {digits + kCount, kCount}, kTwice);
      }
    });
  }
}

void RunReport::Write(bool dry_run,
                      const std::function<void(std::string_view)>& line) {
  const std::string would = dry_run ? " would be" : "";
  if (!summary_only_) {
    std::size_t file = 0;
    std::int64_t left_in_file = 0;
    std::string text;
    // Each file's heading, before its stamps; a file without a stamp has
    // its heading alone.
    auto next_headings = [&] {
      // Prints headings until one has stamps to follow. With stamps 2, 0 and 1, the first record
      // prints heading one; the third record finds nothing left and prints headings two and three.
      while (file < files_.size() && left_in_file == 0) {
        const File& heading = files_[file++];
        line(heading.name + ": " + Plural(heading.stamps, "line", "lines") +
             would + " stamped");
        left_in_file = heading.stamps;
      }
    };
    auto visit = [&](std::string_view record) {
      const char kind = record.back();
      const std::string_view name = record.substr(0, kName);
      if (kind == kStamp || kind == kStampReplacedText) {
        next_headings();
        const std::string_view old_count = record.substr(kName, kCount);
        text.assign(Trimmed(name));
        text += "  ";
        // `file` already points past the current heading, hence the - 1. The old count is shown
        // for files stamped in place.
        if (files_[file - 1].in_place) {
          text += old_count;
          text += ' ';
        }
        text += "-> ";
        text += record.substr(kName + kCount, kCount);
        if (kind == kStampReplacedText) {
          text += " (replaced the text \"";
          text += old_count;
          text += "\")";
        }
        line(text);
        --left_in_file;
        return;
      }
      // Records of missing and repeated names come after all stamps, so this prints the headings
      // of the remaining files ahead of them.
      next_headings();
      if (kind == kMissing) {
        text.assign(Trimmed(name));
        text += ": no line";
        const auto hint = case_hints_.find(Folded(name));
        if (hint != case_hints_.end()) {
          text += "; " + hint->second.name + " in " +
                  files_[hint->second.file].name + " differs only in case";
        }
        line(text);
      } else {
        std::uint32_t times = 0;
        // Copied instead of read through a pointer, because the bytes in the record need not be
        // aligned for a 32-bit number.
        std::memcpy(&times, &record[kName], sizeof times);
        text.assign(Trimmed(name));
        text += ": listed " + std::to_string(times) +
                " times; only the first entry was used";
        line(text);
      }
    };
    if (lines_.is_open()) {
      Flush(lines_, lines_buffer_);
      ReadBack(lines_, lines_buffer_, kRecordSize, nullptr, visit);
    }
    // Needed when the last files have no stamps and no further record came to bring out their
    // headings.
    next_headings();
  }
  line("summary: " +
       Plural(static_cast<std::int64_t>(files_.size()), "file", "files") +
       would + " replaced, " + Plural(stamped_, "line", "lines") + would +
       " stamped, " + Plural(texts_replaced_, "text", "texts") + would +
       " replaced, " +
       Plural(left_, "column left as it was", "columns left as they were") +
       ", " +
       Plural(missing_, "name matched no line", "names matched no line") +
       ", " +
       Plural(twice_, "name listed more than once",
              "names listed more than once"));
}

std::vector<std::string> RunReport::Lines(bool dry_run) {
  std::vector<std::string> lines;
  // Each line is copied, since Write reuses the string behind the view for the next one.
  Write(dry_run, [&lines](std::string_view line) { lines.emplace_back(line); });
  return lines;
}

void RunReport::OpenScratch(dosfile::ScratchFile& file) {
  const int error = file.Open(scratch_beside_);
  if (error != 0) FailScratch(error);
}

void RunReport::FailScratch(int error) const {
  textio::FailWith("report", scratch_beside_, error,
                   "the report waits in a file without a name beside it");
}

// Fields of fixed width, blank-filled.
void RunReport::KeepRecord(std::string_view name, std::string_view old_count,
                           std::string_view new_count, char kind) {
  // Cuts a long text and fills a short one with blanks, so that every record is exactly
  // kRecordSize long and its parts can be found by offset.
  const auto field = [this](std::string_view text, std::size_t width) {
    text = text.substr(0, width);
    lines_buffer_.append(text);
    lines_buffer_.append(width - text.size(), ' ');
  };
  field(name, kName);
  field(old_count, kCount);
  field(new_count, kCount);
  lines_buffer_ += kind;
  if (lines_buffer_.size() >= kBufferSize) Flush(lines_, lines_buffer_);
}

// Adds the record as it is, without the filling KeepRecord does; its width is the caller's duty.
void RunReport::Keep(dosfile::ScratchFile& file, std::string& buffer,
                     std::string_view record) {
  buffer += record;
  if (buffer.size() >= kBufferSize) Flush(file, buffer);
}

void RunReport::Flush(dosfile::ScratchFile& file, std::string& buffer) {
  if (buffer.empty()) return;
  const int error = file.Write(buffer.data(), buffer.size());
  if (error != 0) FailScratch(error);
  // Cleared only after the write succeeded; on an empty buffer nothing is written at all.
  buffer.clear();
}

// Hands each whole record to `visit`. The buffer must have been flushed, as its contents are
// overwritten; `visit` may keep records for another scratch file, but not for this one. A view it
// receives is good only during the call.
void RunReport::ReadBack(dosfile::ScratchFile& file, std::string& buffer,
                         std::size_t record_size, const WorkIndex* names,
                         const std::function<void(std::string_view)>& visit) {
  int error = file.Rewind();
  if (error != 0) FailScratch(error);
  // Rounded down to whole records: with 24-byte records 65536 becomes 65520, that is 2730 of them,
  // so a full buffer ends on a record boundary.
  buffer.assign(kBufferSize - kBufferSize % record_size, '\0');
  std::size_t held = 0;
  for (;;) {
    std::size_t got = 0;
    error = file.Read(buffer.data() + held, buffer.size() - held, got);
    if (error != 0) FailScratch(error);
    held += got;
    std::size_t at = 0;
    const std::string_view bytes(buffer.data(), held);
    // Names of the list are looked up many at a time, so that their waits
    // for memory overlap.
    constexpr std::size_t kAhead = 16;
    for (; at + record_size <= held; at += record_size) {
      // The record to fetch early must lie wholly in the buffer. It ends 17 records after `at`,
      // hence kAhead + 1.
      if (names != nullptr && at + (kAhead + 1) * record_size <= held) {
        names->Prefetch(bytes.substr(at + kAhead * record_size, record_size));
      }
      visit(bytes.substr(at, record_size));
    }
    // A read may end in the middle of a record; the piece left over moves to the front and the
    // next read completes it. It is shorter than a record, so there is room to read more.
    std::memmove(buffer.data(), buffer.data() + at, held - at);
    held -= at;
    // Zero bytes read means the end of the file, tested after the records in hand were visited.
    if (got == 0) break;
  }
  // Left empty so that the buffer can gather records again.
  buffer.clear();
}

}  // namespace update
