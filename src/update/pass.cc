#include "update/pass.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "console/console.h"
#include "console/screens.h"
#include "textio/number_text.h"
#include "textio/run_error.h"
#include "textio/split_path.h"
#include "textio/text.h"
#include "update/guards.h"
#include "update/run_report.h"

namespace update {
namespace {

constexpr std::string_view kZeroCount = "00000";

// "count of <name> in <directory file> <reason>", the name as the operator
// knows it. The line is about a listed count as much as about a file, so it
// does not take Fail's shape.
[[noreturn]] void FailCount(std::string_view NameCol,
                            std::string_view InputFile,
                            std::string_view reason) {
  std::string line = "count of " + textio::QuotedName(ShownName(NameCol));
  if (!InputFile.empty()) line += " in " + textio::QuotedName(InputFile);
  throw textio::RunError(line + " " + std::string(reason));
}

// Lines ahead of the pass whose index slots are loaded early, so a lookup
// rarely waits for memory.
constexpr std::int32_t kPrefetchLines = 16;

// A count column's five bytes as one word, the last in the lowest byte, so
// that a carry from a digit goes to the one before it; and the same byte
// in each of the five.
std::uint64_t CountWord(const char* text) {
  const std::uint64_t last = static_cast<unsigned char>(text[4]);
  if constexpr (std::endian::native == std::endian::little) {
    std::uint32_t first = 0;
    std::memcpy(&first, text, sizeof first);
    return std::uint64_t{__builtin_bswap32(first)} << 8 | last;
  }
  const auto byte = [text](int at) -> std::uint64_t {
    return static_cast<unsigned char>(text[at]);
  };
  return byte(0) << 32 | byte(1) << 24 | byte(2) << 16 | byte(3) << 8 | last;
}
constexpr std::uint64_t kEachByte = 0x01'01'01'01'01;
constexpr std::uint64_t kHighBits = kEachByte * 0x80;
static_assert(kCountWidth == 5);

// The value of a plain count (blanks, 1 to 5 digits, then blanks only) as
// its digits, one a byte, the last in the lowest byte and 0 before the
// first: the count read all five bytes at once, as every line the pass
// stamps holds one or two. False for any other text.
[[gnu::always_inline]] inline bool PlainDigits(const char* text,
                                               std::uint64_t& value) {
  const std::uint64_t digits = CountWord(text) ^ kEachByte * '0';
  // High where a byte is not 0 to 9, or not a blank; no carry leaves a byte.
  const std::uint64_t not_digit =
      (((digits & kEachByte * 0x7F) + kEachByte * 0x76) | digits) & kHighBits;
  const std::uint64_t blanks = digits ^ kEachByte * (' ' ^ '0');
  const std::uint64_t not_blank =
      (((blanks & kEachByte * 0x7F) + kEachByte * 0x7F) | blanks) & kHighBits;
  const std::uint64_t found = not_digit ^ kHighBits;
  if ((not_digit & not_blank) != 0 || found == 0) return false;
  // One run of digit bytes: its ones times 0xFF, plus 1, are a power of 2.
  const int last = std::countr_zero(found) & ~7;
  const std::uint64_t run = (found >> last >> 7) * 0xFF + 1;
  if ((run & (run - 1)) != 0) return false;
  value = (digits & (found >> 7) * 0xFF) >> last;
  return true;
}

// The five bytes of `value`'s digits at `placed`, zero-filled.
void PlaceDigits(std::uint64_t value, char* placed) {
  value |= kEachByte * '0';
  placed[4] = static_cast<char>(value & 0xFF);
  if constexpr (std::endian::native == std::endian::little) {
    const std::uint32_t first =
        __builtin_bswap32(static_cast<std::uint32_t>(value >> 8));
    std::memcpy(placed, &first, sizeof first);
    return;
  }
  placed[0] = static_cast<char>(value >> 32 & 0xFF);
  placed[1] = static_cast<char>(value >> 24 & 0xFF);
  placed[2] = static_cast<char>(value >> 16 & 0xFF);
  placed[3] = static_cast<char>(value >> 8 & 0xFF);
}

// The value of a count as the work file and the count column usually hold
// it: blanks, 1 to 5 digits, then blanks only; -1 for any other text.
// Where it is not -1 it equals TextToNumber of the text.
int PlainCount(std::string_view text) {
  std::size_t at = 0;
  while (at < text.size() && text[at] == ' ') ++at;
  const std::size_t digits = at;
  int value = 0;
  for (; at < text.size() && text[at] >= '0' && text[at] <= '9'; ++at) {
    if (at - digits == static_cast<std::size_t>(kCountWidth)) return -1;
    value = value * 10 + (text[at] - '0');
  }
  if (at == digits) return -1;
  for (; at < text.size(); ++at) {
    if (text[at] != ' ') return -1;
  }
  return value;
}

// PlaceWholeCount for the counts its words do not take: other lengths, or
// texts that are not plain counts.
[[gnu::noinline]] bool PlaceOtherWholeCount(std::string_view WorkCount,
                                            std::string_view old_count,
                                            bool in_place, char* placed) {
  const int listed = PlainCount(WorkCount);
  const int old_value = !in_place               ? 0
                        : old_count == kNoCount ? 0
                                                : PlainCount(old_count);
  if (listed < 0 || old_value < 0 || listed + old_value > 99999) return false;
  auto value = static_cast<unsigned>(listed + old_value);
  for (int at = kCountWidth - 1; at >= 0; --at, value /= 10) {
    placed[at] = static_cast<char>('0' + value % 10);
  }
  return true;
}

// NewCount's usual case, written into the five bytes at `placed`: whole
// counts whose result fits the column give the sum's digits, zero-filled
// to five (the general rule's result). False, writing nothing, otherwise.
bool PlaceWholeCount(std::string_view WorkCount, std::string_view old_count,
                     bool in_place, char* placed) {
  constexpr auto kWidth = static_cast<std::size_t>(kCountWidth);
  std::uint64_t listed = 0;
  if (WorkCount.size() != kWidth || !PlainDigits(WorkCount.data(), listed)) {
    return PlaceOtherWholeCount(WorkCount, old_count, in_place, placed);
  }
  // A count column of kNoCount reads as 0.
  std::uint64_t old_value = 0;
  if (in_place && old_count != kNoCount &&
      (old_count.size() != kWidth ||
       !PlainDigits(old_count.data(), old_value))) {
    return PlaceOtherWholeCount(WorkCount, old_count, in_place, placed);
  }
  // Added digit by digit: a byte of 9 + 9 + 1 + 0xF6 carries to the next
  // and is left the sum's digit; one that does not carry is left 0xF6
  // above it. A carry out of the first digit would be a sixth.
  std::uint64_t sum = listed + old_value + kEachByte * 0xF6;
  if ((sum >> 8 * kWidth) != 0) return false;
  sum -= ((sum & kHighBits) >> 7) * 0xF6;
  PlaceDigits(sum, placed);
  return true;
}

}  // namespace

std::string NewCount(std::string_view WorkCount, std::string_view old_count,
                     bool in_place, std::string_view NameCol,
                     std::string_view InputFile) {
  std::string placed(kZeroCount);
  if (PlaceWholeCount(WorkCount, old_count, in_place, placed.data())) {
    return placed;
  }
  std::string count(WorkCount);
  if (in_place) {
    count = textio::TrimLeft(textio::NumberToText(
        textio::TextToNumber(count) + textio::TextToNumber(old_count)));
  }
  textio::TrimBlanks(count);
  const int length = static_cast<int>(count.size());
  if (length == 0) FailCount(NameCol, InputFile, "is empty");
  if (length > kCountWidth) {
    FailCount(NameCol, InputFile,
              "does not fit its column: " + count +
                  " (the count column holds 5 characters)");
  }
  textio::OverwriteAt(placed, kCountWidth + 1 - length, length, count);
  return placed;
}

namespace {

void ReportStamp(const update::RunConfig& config, std::string_view NameCol,
                 const DirectoryRecord& input, std::string_view count,
                 bool replaced_text, const WorkIndex& index) {
  config.report->Stamped(
      NameCol, IsInPlace(config) ? textio::FieldText(input.CountCol) : "",
      count, replaced_text, index);
}

}  // namespace

namespace {

// Copy mode: the end marks after the last line, passed on as they are.
void CopyEndMarks(const update::RunConfig& config, std::int64_t count) {
  const int record = OutputRecordLength(config.RecordLength);
  while (count > 0) {
    const int bytes = static_cast<int>(std::min<std::int64_t>(count, record));
    textio::AssignRecordBytes(
        kOutputChannel, std::string(static_cast<std::size_t>(bytes), kEndMark));
    textio::WriteNextRecord(kOutputChannel, bytes);
    count -= bytes;
  }
}

// The length of the line that starts record `record` and holds no line end
// there: up to the next LF (its CR not counted) or the end of the file.
std::int64_t LengthOfLongLine(std::int32_t record, std::int32_t record_count) {
  std::int64_t length = 0;
  char last = '\0';
  for (std::int32_t at = record; at <= record_count; ++at) {
    const int found = textio::ReadRecord(kDirectoryChannel, at);
    const std::string_view bytes =
        textio::RecordBytes(kDirectoryChannel).substr(0, found);
    const std::size_t lf = bytes.find('\n');
    if (lf != std::string_view::npos) {
      const char before = lf > 0 ? bytes[lf - 1] : last;
      return length + static_cast<std::int64_t>(lf) - (before == '\r' ? 1 : 0);
    }
    length += found;
    if (found > 0) last = bytes.back();
  }
  return length;
}

}  // namespace

void FailShort(std::string_view name, std::string_view done, std::int64_t got,
               std::int64_t wanted) {
  textio::Fail("update", name,
               std::string(done) + " " + textio::GroupedNumber(got) + " of " +
                   textio::GroupedNumber(wanted) + " bytes");
}

namespace {

// Reads record `record` of the directory channel and ends the run unless it
// is a whole line, the last line or end marks, which it says.
RecordCheck ReadWholeRecord(const update::RunConfig& config,
                            std::int32_t record, std::int32_t record_count,
                            bool& in_tail, int& found) {
  found = textio::ReadRecord(kDirectoryChannel, record);
  // Only the last record may be short; before it, the read stopped early.
  if (found < config.RecordLength && record < record_count) {
    FailShort(config.InputFile, "the pass read",
              textio::BytesRead(kDirectoryChannel),
              textio::FileLength(kDirectoryChannel));
  }
  const RecordCheck check =
      CheckRecord(textio::RecordBytes(kDirectoryChannel).substr(0, found),
                  config.RecordLength, in_tail);
  if (check.shape == RecordShape::kBroken) {
    FailLine(config, record, check,
             check.length >= 0 ? check.length
                               : LengthOfLongLine(record, record_count));
  }
  in_tail = check.shape != RecordShape::kLine;
  return check;
}

// Copy mode: a header keeps its bytes together (its chain marker may reach
// past the wide column) and gains its new bytes as blanks before its end.
void CopyHeader(const update::RunConfig& config, int found) {
  const auto line = static_cast<std::size_t>(
      std::min(found, config.RecordLength - kLineEndWidth));
  const std::string_view bytes =
      textio::RecordBytes(kDirectoryChannel).substr(0, found);
  std::string header(bytes.substr(0, line));
  header.append(static_cast<std::size_t>(kCountWidth), ' ');
  header += bytes.substr(line);
  textio::AssignRecordBytes(kOutputChannel, header);
  textio::WriteNextRecord(kOutputChannel, OutputRecordLength(found));
}

// Copy mode: the output line is the input's columns with a count column
// that is "00000" for a file line and kNoCount for any other. Both layouts
// have their columns side by side in the same widths, so the columns before
// the count column and those after it go over as two runs of bytes.
void CopyColumns(const DirectoryRecord& input, const DirectoryRecord& output) {
  const std::string_view bytes = textio::RecordBytes(kDirectoryChannel);
  const auto head = static_cast<std::size_t>(input.Col3.offset);
  const auto tail =
      static_cast<std::size_t>(input.LineEnd.offset + input.LineEnd.width) -
      head;
  textio::AssignRecordBytes(kOutputChannel, bytes.substr(0, head));
  textio::AssignRecordBytes(kOutputChannel, output.Col3.offset,
                            bytes.substr(head, tail));
  const char first = bytes.empty() ? '\0' : bytes.front();
  textio::AssignField(output.CountCol,
                      first == ' ' || first == '\\' ? kNoCount : kZeroCount);
}

// The count column's kind and, for a file line, its vote: in place the
// count column, in copy mode the last characters of the wide column, where
// a board that already has counts keeps them.
CountColumnKind VoteOnLine(const update::RunConfig& config,
                           const DirectoryRecord& input, bool file_line,
                           PassFindings& findings) {
  const bool in_place = IsInPlace(config);
  std::string_view column = textio::FieldText(input.CountCol);
  if (!in_place) {
    const std::string_view wide = textio::FieldText(input.WideCol);
    if (wide.size() < static_cast<std::size_t>(kCountWidth)) {
      return CountColumnKind::kText;
    }
    column = wide.substr(wide.size() - kCountWidth);
  }
  const CountColumnKind kind = KindOfCountColumn(column);
  if (!file_line) return kind;
  CountColumnVote& vote = findings.vote;
  vote.Add(kind);
  if (kind == CountColumnKind::kText && vote.texts == 1) {
    vote.text_file = config.InputFile;
    vote.text_name = ShownName(textio::FieldText(input.NameCol));
    vote.text = column;
  }
  return kind;
}

// Looks a file line up and, when it is listed, sets its count column.
void StampLine(const update::RunConfig& config, const WorkIndex& index,
               const DirectoryRecord& input, const DirectoryRecord& output,
               CountColumnKind kind, PassFindings& findings) {
  const bool in_place = IsInPlace(config);
  std::string restricted;
  const std::string_view line_name = textio::FieldText(input.NameCol);
  const std::string_view name = LookupName(
      line_name, KindOfLine(line_name.empty() ? ' ' : line_name.front()),
      restricted);
  console::ShowSearchName(name);
  const std::string_view listed = index.Find(name);
  if (!index.empty()) {
    console::ShowComparedName(listed.empty() ? index.LastName() : name);
  }
  if (listed.empty()) {
    if (config.report) config.report->Missed(name, index);
    return;
  }
  const std::string_view column = textio::FieldText(input.CountCol);
  bool replaced_text = false;
  if (in_place && kind == CountColumnKind::kText) {
    if (!TextReadsAsZero(column)) {
      findings.notices.push_back("count column of " + ShownName(name) + " in " +
                                 config.InputFile + " holds \"" +
                                 std::string(column) +
                                 "\", not a count: the line is left as it is");
      if (config.report) config.report->LeftAsItWas(name, index);
      return;
    }
    replaced_text = true;
  }
  const bool add_to_column = in_place && kind == CountColumnKind::kCount;
  const std::string count =
      NewCount(listed, column, add_to_column, name, config.InputFile);
  if (config.report) {
    ReportStamp(config, name, input, count, replaced_text, index);
  }
  textio::AssignField(in_place ? input.CountCol : output.CountCol, count);
}

// The usual lines of a pass, straight in the channels' windows: from
// `record` on, before `last`, every whole line whose count column needs
// neither a notice nor the chain's first text vote. Does for each what the
// steps line by line below do, with no report to keep, and stops before
// the first other line. Returns how many records it took.
std::int32_t StampUsualLines(const update::RunConfig& config,
                             std::int32_t record, std::int32_t last,
                             const WorkIndex& index,
                             const DirectoryRecord& input,
                             const DirectoryRecord& output,
                             PassFindings& findings) {
  const bool in_place = IsInPlace(config);
  // Copy mode: a first line may be a header, and a wide column too narrow
  // for a vote has none.
  if (!in_place && (record == 1 || input.WideCol.width < kCountWidth)) {
    return 0;
  }
  const int length = config.RecordLength;
  const auto line_length = static_cast<std::size_t>(length);
  std::int32_t count = last - record;
  char* const lines = textio::PeekRecords(kDirectoryChannel, record, count);
  char* out = nullptr;
  if (!in_place) out = textio::RoomForRecords(kOutputChannel, count);
  const auto count_at = static_cast<std::size_t>(
      in_place ? input.CountCol.offset : output.CountCol.offset);
  const auto vote_at = static_cast<std::size_t>(
      in_place ? input.CountCol.offset
               : input.WideCol.offset + input.WideCol.width - kCountWidth);
  const auto out_length = static_cast<std::size_t>(OutputRecordLength(length));
  CountColumnVote& vote = findings.vote;
  const bool progress = console::ConsoleShowsProgress();
  std::string restricted;
  bool changed = false;
  // Whole lines hold no end mark: the lines are looked over for one a
  // stretch at a time, so a pass that comes back after each odd line does
  // not look at the same bytes again.
  constexpr std::int32_t kStretch = 64;
  std::int32_t clear_to = 0;
  auto hash_at = [&](std::int32_t at) {
    return WorkIndex::HashOf(
        {lines + static_cast<std::ptrdiff_t>(at) * length, kNameWidth});
  };
  std::uint64_t ahead[kPrefetchLines];
  for (std::int32_t at = 0; at < kPrefetchLines && at < count; ++at) {
    ahead[at] = hash_at(at);
    index.Prefetch(ahead[at]);
  }
  std::int32_t done = 0;
  for (; done < count; ++done) {
    char* const line = lines + static_cast<std::ptrdiff_t>(done) * length;
    if (done == clear_to) {
      const std::int32_t stretch = std::min(kStretch, count - done);
      const auto* const mark = static_cast<const char*>(std::memchr(
          line, kEndMark, static_cast<std::size_t>(stretch) * line_length));
      clear_to = mark == nullptr
                     ? done + stretch
                     : done + static_cast<std::int32_t>((mark - line) / length);
      if (clear_to == done) break;
    }
    // Each name is hashed once, when its slot is loaded ahead.
    const std::uint64_t hash = ahead[done % kPrefetchLines];
    if (done + kPrefetchLines < count) {
      ahead[done % kPrefetchLines] = hash_at(done + kPrefetchLines);
      index.Prefetch(ahead[done % kPrefetchLines]);
    }
    // A whole line (CheckRecord's kLine): its only LF last, after a CR.
    if (line[length - 2] != '\r' ||
        std::memchr(line, '\n', line_length) != line + length - 1) {
      break;
    }
    const std::string_view bytes(line, line_length);
    const LineKind line_kind = KindOfLine(line[0]);
    CountColumnKind kind = CountColumnKind::kCount;
    if (line_kind == LineKind::kFile || in_place) {
      kind = KindOfCountColumn(bytes.substr(vote_at, kCountWidth));
    }
    if (line_kind == LineKind::kFile) {
      if (kind == CountColumnKind::kText && (in_place || vote.texts == 0)) {
        break;
      }
      vote.Add(kind);
    } else if (in_place && kind == CountColumnKind::kText &&
               line_kind != LineKind::kExtended) {
      break;
    }
    ++findings.lines;
    char* target = line;
    if (!in_place) {
      target = out + static_cast<std::ptrdiff_t>(done) * out_length;
      std::memcpy(target, line, count_at);
      std::memcpy(target + count_at + kCountWidth, line + count_at,
                  line_length - count_at);
      const std::string_view placed =
          line[0] == ' ' || line[0] == '\\' ? kNoCount : kZeroCount;
      std::memcpy(target + count_at, placed.data(), kCountWidth);
    }
    if (line_kind == LineKind::kExtended) continue;
    const std::string_view name =
        LookupName(bytes.substr(0, kNameWidth), line_kind, restricted);
    if (progress) console::ShowSearchName(name);
    const std::string_view listed = line_kind == LineKind::kRestricted
                                        ? index.Find(name)
                                        : index.Find(name, hash);
    if (progress && !index.empty()) {
      console::ShowComparedName(listed.empty() ? index.LastName() : name);
    }
    if (listed.empty()) continue;
    const std::string_view column =
        in_place ? bytes.substr(count_at, kCountWidth) : std::string_view();
    const bool add = in_place && kind == CountColumnKind::kCount;
    if (!PlaceWholeCount(listed, column, add, target + count_at)) {
      const std::string placed =
          NewCount(listed, column, add, name, config.InputFile);
      std::memcpy(target + count_at, placed.data(), kCountWidth);
    }
    changed = true;
  }
  textio::TakeRecords(kDirectoryChannel, record, done, in_place && changed);
  if (!in_place) textio::WroteRecords(kOutputChannel, done);
  return done;
}

}  // namespace

void RunPass(const update::RunConfig& config, std::int32_t record_count,
             const WorkIndex& index, const DirectoryRecord& input,
             const DirectoryRecord& output, PassFindings& findings) {
  const bool in_place = IsInPlace(config);
  if (config.report) config.report->BeginFile(config.InputFile, in_place);
  bool in_tail = false;
  std::int64_t end_marks = 0;  // after the last line
  const bool usual = config.report == nullptr;
  for (std::int32_t record = 1; record <= record_count; ++record) {
    textio::ThrowIfStopped();
    // The last record may be short, and what follows a last line is the
    // tail's: both are left to the steps line by line.
    if (usual && !in_tail && record < record_count) {
      const std::int32_t taken = StampUsualLines(
          config, record, record_count, index, input, output, findings);
      if (taken > 0) {
        record += taken - 1;
        continue;
      }
    }
    int found = 0;
    const RecordCheck check =
        ReadWholeRecord(config, record, record_count, in_tail, found);
    if (record_count - record >= kPrefetchLines) {
      index.Prefetch(
          textio::RecordInWindow(kDirectoryChannel, record + kPrefetchLines)
              .substr(0, kNameWidth));
    }
    if (check.shape == RecordShape::kEndMarks) {
      end_marks += found;
      continue;
    }
    ++findings.lines;
    if (!in_place && record == 1 &&
        IsHeaderLine(textio::FieldText(input.NameCol))) {
      CopyHeader(config, found);
      continue;
    }
    if (!in_place) CopyColumns(input, output);
    const std::string_view name = textio::FieldText(input.NameCol);
    const LineKind kind = KindOfLine(name.empty() ? ' ' : name.front());
    // A last line without its CR LF may be cut short by hand: no vote.
    const CountColumnKind column = VoteOnLine(
        config, input,
        kind == LineKind::kFile && check.shape == RecordShape::kLine, findings);
    if (kind != LineKind::kExtended) {
      StampLine(config, index, input, output, column, findings);
    }
    if (in_place) {
      textio::WriteRecord(kDirectoryChannel, record, found);
    } else {
      textio::WriteNextRecord(kOutputChannel, OutputRecordLength(found));
    }
  }
  // In place the end marks stay where they are.
  if (!in_place) CopyEndMarks(config, end_marks);
}

void JudgeLines(const update::RunConfig& config, std::int32_t record_count,
                const DirectoryRecord& input, PassFindings& findings) {
  bool in_tail = false;
  for (std::int32_t record = 1; record <= record_count; ++record) {
    textio::ThrowIfStopped();
    int found = 0;
    const RecordCheck check =
        ReadWholeRecord(config, record, record_count, in_tail, found);
    if (check.shape == RecordShape::kEndMarks) continue;
    const std::string_view name = textio::FieldText(input.NameCol);
    VoteOnLine(
        config, input,
        KindOfLine(name.empty() ? ' ' : name.front()) == LineKind::kFile &&
            check.shape == RecordShape::kLine,
        findings);
  }
}

}  // namespace update
