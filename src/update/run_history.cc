/*
 * Turns one run into a single text line and back, and searches earlier lines to tell whether a
 * download list was already applied. Fields are separated by blanks and names in a list by commas,
 * so names are percent-escaped on the way out and restored on the way in; a closing word marks a
 * complete line. Times travel as nanoseconds since 1970 and are converted with calendar arithmetic
 * done here, which must round-trip exactly because the search compares them for equality. The
 * lookup belongs before the directory files are replaced and the append after it, which is why the
 * first throws and the second only returns a text.
 */
#include "update/run_history.h"

#include <cstdio>
#include <exception>

#include "dosfile/dos_error.h"
#include "dosfile/history_file.h"
#include "textio/split_path.h"
#include "textio/text.h"

namespace update {
namespace {

constexpr std::string_view kLastWord = "end";
constexpr char kHex[] = "0123456789ABCDEF";

bool IsSeparator(char c) { return c == '\\' || c == '/' || c == ':'; }

// Blanks and commas are escaped because the parser splits on them, and "%" because it starts an
// escape: "A B" becomes "A%20B". An "=" stays as it is, since the parser cuts a word at its first
// "=" only.
std::string Escaped(std::string_view text) {
  std::string escaped;
  for (const char c : text) {
    // Plain char may be signed; without the cast a byte such as 0xE4 would be negative, and the
    // range test and the table index below would go wrong.
    const auto byte = static_cast<unsigned char>(c);
    if (byte <= 0x20 || byte >= 0x7F || c == '%' || c == ',') {
      escaped += '%';
      escaped += kHex[byte >> 4];
      escaped += kHex[byte & 0xF];
    } else {
      escaped += c;
    }
  }
  return escaped;
}

// Takes lower-case digits too, although Escaped writes upper-case ones; -1 marks a character that
// is no hex digit.
int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// Undoes Escaped. On false, `plain` holds whatever was decoded before the bad escape, so callers
// must drop it.
bool Unescaped(std::string_view text, std::string& plain) {
  plain.clear();
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      plain += text[i];
      continue;
    }
    // Both digits must lie inside the text: "%41" passes with i + 2 = 2 and size 3, while "%4" is
    // refused with 2 and 2.
    if (i + 2 >= text.size()) return false;
    const int high = HexValue(text[i + 1]);
    const int low = HexValue(text[i + 2]);
    if (high < 0 || low < 0) return false;
    plain += static_cast<char>(high * 16 + low);
    i += 2;
  }
  return true;
}

std::string Joined(const std::vector<std::string>& names) {
  std::string joined;
  for (const std::string& name : names) {
    if (!joined.empty()) joined += ',';
    joined += Escaped(name);
  }
  return joined;
}

// Splits at the commas before unescaping, so a comma that belongs to a name, written as %2C, does
// not divide it.
bool SplitNames(std::string_view text, std::vector<std::string>& names) {
  names.clear();
  // Empty text means no names; without this test the loop would return one empty name.
  if (text.empty()) return true;
  for (;;) {
    const std::size_t comma = text.find(',');
    std::string name;
    if (!Unescaped(text.substr(0, comma), name)) return false;
    names.push_back(std::move(name));
    if (comma == std::string_view::npos) return true;
    text.remove_prefix(comma + 1);
  }
}

// Accepts digits alone, without sign or blanks. The limit of 18 digits keeps the largest value,
// 999999999999999999, below the 64-bit maximum of about 9.2 * 10^18, so the sum cannot overflow.
bool ParseNumber(std::string_view text, std::int64_t& value) {
  if (text.empty() || text.size() > 18) return false;
  value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + (c - '0');
  }
  return true;
}

// The file name of `name`, upper-cased: what one chain's first file is
// called in the folder its history lies in.
std::string LeafKey(std::string_view name) {
  // Walks back to the character after the last separator. The colon counts as one, so "C:DIR1.DIR"
  // and "C:\BBS\DIR1.DIR" both give "DIR1.DIR".
  std::size_t start = name.size();
  while (start > 0 && !IsSeparator(name[start - 1])) --start;
  return textio::UpperCase(name.substr(start));
}

// Holds for 0 to 99 only; a larger value would give a character beyond '9'.
std::string TwoDigits(int value) {
  return std::string{static_cast<char>('0' + value / 10),
                     static_cast<char>('0' + value % 10)};
}

std::string DateTimeText(std::int64_t year, int month, int day, int hour,
                         int minute, int second, char between) {
  return std::to_string(year) + "-" + TwoDigits(month) + "-" + TwoDigits(day) +
         between + TwoDigits(hour) + ":" + TwoDigits(minute) + ":" +
         TwoDigits(second);
}

// Days since 1970-01-01 of a civil date (proleptic Gregorian), and back.
std::int64_t DaysFromCivil(std::int64_t year, int month, int day) {
  // Years are counted from March, which puts the leap day at the very end: January and February
  // belong to the year before.
  year -= month <= 2 ? 1 : 0;
  // Division truncates toward zero, so negative years are shifted first to round down; that keeps
  // `yoe` within 0 to 399.
  const std::int64_t era = (year >= 0 ? year : year - 399) / 400;
  const std::int64_t yoe = year - era * 400;
  const std::int64_t doy =
      (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
  const std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // A 400-year era has 146097 days, and 719468 days lie between 0000-03-01 and 1970-01-01. For
  // 1970-01-01: year 1969, era 4, yoe 369, doy 306, doe 135080, and 584388 + 135080 - 719468 = 0.
  return era * 146097 + doe - 719468;
}

// The inverse of DaysFromCivil. Day 0 gives z 719468, era 4, doe 135080, yoe 369, doy 306 and mp
// 10, which is January 1; the year is 369 + 1600 + 1 = 1970.
void CivilFromDays(std::int64_t days, std::int64_t& year, int& month,
                   int& day) {
  const std::int64_t z = days + 719468;
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const std::int64_t doe = z - era * 146097;
  // Takes the leap days out of the day number before dividing by 365; otherwise the last days of a
  // long stretch would slip into the next year.
  const std::int64_t yoe =
      (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const std::int64_t mp = (5 * doy + 2) / 153;
  day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  year = yoe + era * 400 + (month <= 2 ? 1 : 0);
}

constexpr std::int64_t kNsPerSecond = 1000000000;
constexpr std::int64_t kSecondsPerDay = 86400;

// UtcTimeText's form read back.
bool ParseUtcTime(std::string_view text, std::int64_t& ns) {
  // YYYY-MM-DDTHH:MM:SS.nnnnnnnnnZ, the year of four digits or more.
  const std::size_t t = text.find('T');
  // The order of the tests matters: t >= 10 keeps t - 6 inside the text, and the exact length
  // keeps t + 9 inside it. From "T" on there are 20 characters: T, eight of time, the point, nine
  // digits and Z.
  if (t == std::string_view::npos || t < 10 || text.size() != t + 20 ||
      text[t - 3] != '-' || text[t - 6] != '-' || text[t + 3] != ':' ||
      text[t + 6] != ':' || text[t + 9] != '.' || text.back() != 'Z') {
    return false;
  }
  std::int64_t year = 0;
  std::int64_t month = 0;
  std::int64_t day = 0;
  std::int64_t hour = 0;
  std::int64_t minute = 0;
  std::int64_t second = 0;
  std::int64_t fraction = 0;
  if (!ParseNumber(text.substr(0, t - 6), year) ||
      !ParseNumber(text.substr(t - 5, 2), month) ||
      !ParseNumber(text.substr(t - 2, 2), day) ||
      !ParseNumber(text.substr(t + 1, 2), hour) ||
      !ParseNumber(text.substr(t + 4, 2), minute) ||
      !ParseNumber(text.substr(t + 7, 2), second) ||
      !ParseNumber(text.substr(t + 10, 9), fraction) || month < 1 ||
      month > 12 || day < 1 || day > 31 || hour > 23 || minute > 59 ||
      second > 59) {
    return false;
  }
  const std::int64_t days =
      DaysFromCivil(year, static_cast<int>(month), static_cast<int>(day));
  // The nine digits are nanoseconds as they stand. They are added also for times before 1970,
  // matching UtcTimeText, which rounds the seconds down and keeps the fraction positive.
  ns = ((days * kSecondsPerDay) + hour * 3600 + minute * 60 + second) *
           kNsPerSecond +
       fraction;
  return true;
}

}  // namespace

std::string HistoryName(std::string_view InputFile) {
  std::string path(InputFile);
  std::string dirPart;
  std::string baseName;
  std::string extension;
  // Only the folder part is used; base name and extension are split off and dropped.
  textio::SplitPath(path, dirPart, baseName, extension, -1);
  return textio::Join(dirPart, kHistoryFileName);
}

std::string LocalTimeText(std::time_t time) {
  const std::tm* local = std::localtime(&time);
  // The fallback keeps the shape of date, blank and time, because ParseHistoryLine takes the first
  // two words as the time.
  if (local == nullptr) return "0000-00-00 00:00:00";
  return DateTimeText(local->tm_year + 1900, local->tm_mon + 1, local->tm_mday,
                      local->tm_hour, local->tm_min, local->tm_sec, ' ');
}

std::string UtcTimeText(std::int64_t ns) {
  std::int64_t seconds = ns / kNsPerSecond;
  std::int64_t fraction = ns % kNsPerSecond;
  // Division truncates toward zero, so a time before 1970 leaves a negative rest. For -1 ns the
  // fraction becomes 999999999 and the seconds -1, which reads 1969-12-31T23:59:59.999999999Z; the
  // day below is borrowed from in the same way.
  if (fraction < 0) {
    fraction += kNsPerSecond;
    --seconds;
  }
  std::int64_t days = seconds / kSecondsPerDay;
  std::int64_t in_day = seconds % kSecondsPerDay;
  if (in_day < 0) {
    in_day += kSecondsPerDay;
    --days;
  }
  std::int64_t year = 0;
  int month = 0;
  int day = 0;
  CivilFromDays(days, year, month, day);
  std::string digits = std::to_string(fraction);
  // Fills up to nine digits on the left: 5 ns must read "000000005", not "5", which would stand
  // for half a second.
  digits.insert(0, 9 - digits.size(), '0');
  return DateTimeText(year, month, day, static_cast<int>(in_day / 3600),
                      static_cast<int>(in_day / 60 % 60),
                      static_cast<int>(in_day % 60), 'T') +
         "." + digits + "Z";
}

// The time goes out unescaped and so makes two words, which the parser joins again. A key added
// here needs a branch in ParseHistoryLine to be read back.
std::string FormatHistoryLine(const HistoryEntry& entry) {
  std::string line = entry.when;
  line += " config=" + Escaped(entry.config);
  line += " first=" + Escaped(entry.first);
  line += " list=" + Escaped(entry.list);
  line += " size=" + std::to_string(entry.facts.size);
  line += " mtime=" + UtcTimeText(entry.facts.write_ns);
  line += " sha256=" + entry.facts.sha256;
  line += " replaced=" + Joined(entry.replaced);
  line += " stamped=" + std::to_string(entry.stamped);
  // The count is written apart from the names because it may exceed them: only the first
  // kUnmatchedKept names are kept in an entry.
  line += " unmatched=" + std::to_string(entry.unmatched_count) + ":" +
          Joined(entry.unmatched);
  line += " ";
  line += kLastWord;
  line += "\r\n";
  return line;
}

std::optional<HistoryEntry> ParseHistoryLine(std::string_view line) {
  std::vector<std::string_view> words;
  // Running while start <= size also yields the empty word after a trailing blank, so "end " does
  // not pass for a finished line.
  for (std::size_t start = 0; start <= line.size();) {
    std::size_t blank = line.find(' ', start);
    if (blank == std::string_view::npos) blank = line.size();
    words.push_back(line.substr(start, blank - start));
    start = blank + 1;
  }
  // The mark comes last: a line without it was cut short.
  if (words.size() < 3 || words.back() != kLastWord) return std::nullopt;
  HistoryEntry entry;
  entry.when = std::string(words[0]) + " " + std::string(words[1]);
  std::string mtime;
  // The keys a line must have: first, list, size, mtime, sha256 and stamped. The others may be
  // absent, but must be well-formed when present.
  bool has[6] = {};
  // Starts after the two words of the time and stops before the closing word, which has no "=".
  for (std::size_t i = 2; i + 1 < words.size(); ++i) {
    const std::size_t equals = words[i].find('=');
    if (equals == std::string_view::npos) return std::nullopt;
    const std::string_view key = words[i].substr(0, equals);
    const std::string_view value = words[i].substr(equals + 1);
    bool good = true;
    if (key == "config") {
      good = Unescaped(value, entry.config);
    } else if (key == "first") {
      good = has[0] = Unescaped(value, entry.first);
    } else if (key == "list") {
      good = has[1] = Unescaped(value, entry.list);
    } else if (key == "size") {
      good = has[2] = ParseNumber(value, entry.facts.size);
    } else if (key == "mtime") {
      mtime = std::string(value);
      good = has[3] = !mtime.empty();
    } else if (key == "sha256") {
      entry.facts.sha256 = std::string(value);
      // A SHA-256 digest is 64 hex digits; only the length is tested here.
      good = has[4] = value.size() == 64;
    } else if (key == "replaced") {
      good = SplitNames(value, entry.replaced);
    } else if (key == "stamped") {
      good = has[5] = ParseNumber(value, entry.stamped);
    } else if (key == "unmatched") {
      const std::size_t colon = value.find(':');
      // The colon test must come first: with no colon, `colon + 1` would wrap to 0 and the whole
      // value would be taken as names.
      good = colon != std::string_view::npos &&
             ParseNumber(value.substr(0, colon), entry.unmatched_count) &&
             SplitNames(value.substr(colon + 1), entry.unmatched);
    }
    // Keys of a later version are passed over.
    if (!good) return std::nullopt;
  }
  for (const bool present : has) {
    if (!present) return std::nullopt;
  }
  if (!ParseUtcTime(mtime, entry.facts.write_ns)) return std::nullopt;
  return entry;
}

// The list's own name is not compared, so a renamed list with the same size, time and digest is
// still found. Lines that do not parse are passed over.
std::optional<HistoryEntry> FindApplied(std::string_view history,
                                        std::string_view first,
                                        const ListFacts& facts) {
  const std::string key = LeafKey(first);
  std::optional<HistoryEntry> found;
  while (!history.empty()) {
    std::size_t end = history.find('\n');
    if (end == std::string_view::npos) end = history.size();
    std::string_view line = history.substr(0, end);
    // A last line without a line feed is taken to the end of the text; stepping one further would
    // go past it.
    history.remove_prefix(end == history.size() ? end : end + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    std::optional<HistoryEntry> entry = ParseHistoryLine(line);
    if (entry && LeafKey(entry->first) == key &&
        entry->facts.size == facts.size &&
        entry->facts.write_ns == facts.write_ns &&
        entry->facts.sha256 == facts.sha256) {
      // The search goes on after a match, so a later entry replaces an earlier one.
      found = std::move(entry);
    }
  }
  return found;
}

// Does not look at `config.again`; whoever calls it decides whether the check applies.
void CheckNotApplied(const std::string& history_name, std::string_view first,
                     const update::RunConfig& config, const ListFacts& facts) {
  std::string history;
  const int error = dosfile::ReadHistory(history_name, history);
  if (error != 0) textio::FailWith("read", history_name, error);
  const std::optional<HistoryEntry> applied =
      FindApplied(history, first, facts);
  if (!applied) return;
  throw ListAlreadyApplied(config.DLList + " was applied to " +
                           std::string(first) + " at " + applied->when + " (" +
                           history_name + "); --again applies it once more");
}

// An exception from the append, or from building its message, becomes a returned text, since one
// that left this noexcept function would end the program.
std::string AppendToHistory(const std::string& history_name,
                            const std::string& line) noexcept {
  try {
    const int error = dosfile::AppendHistory(history_name, line);
    if (error == 0) return {};
    return "history: " + history_name + ": " +
           dosfile::DosErrorReason(error, history_name) +
           "; the board was updated, but the run is not recorded";
  } catch (const std::exception&) {
    return "history: " + history_name +
           ": out of memory; the board was updated, but the run is not "
           "recorded";
  }
}

}  // namespace update
