#include "console/terminal_frames.h"

#include <algorithm>
#include <array>
#include <charconv>

namespace console {
namespace {

constexpr std::string_view kCsi = "\x1b[";
constexpr std::string_view kHideCursor = "\x1b[?25l";
constexpr std::string_view kShowCursor = "\x1b[?25h";
constexpr std::string_view kResetScrollRegion = "\x1b[r";
constexpr std::string_view kResetAttributes = "\x1b[0m";
constexpr char kScrollRegionFinal = 'r';    // CSI top ; bottom r
constexpr char kCursorPositionFinal = 'H';  // CSI row ; column H
constexpr char kColoursFinal = 'm';         // CSI foreground ; background m
// At the region's bottom a line feed scrolls the region alone, on every
// terminal that knows scrolling regions.
constexpr std::string_view kLineFeed = "\n";

// Longest CSI with two numbers: ESC [ 12345 ; 12345 H.
constexpr std::size_t kMaxSequence = 14;

// Code page 437 as Unicode. Byte 0 is a blank cell on the PC screen.
constexpr std::array<char16_t, 256> kCp437 = {
    0x0020, 0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022,
    0x25D8, 0x25CB, 0x25D9, 0x2642, 0x2640, 0x266A, 0x266B, 0x263C,
    0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7, 0x25AC, 0x21A8,
    0x2191, 0x2193, 0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC,
    0x0020, 0x0021, 0x0022, 0x0023, 0x0024, 0x0025, 0x0026, 0x0027,
    0x0028, 0x0029, 0x002A, 0x002B, 0x002C, 0x002D, 0x002E, 0x002F,
    0x0030, 0x0031, 0x0032, 0x0033, 0x0034, 0x0035, 0x0036, 0x0037,
    0x0038, 0x0039, 0x003A, 0x003B, 0x003C, 0x003D, 0x003E, 0x003F,
    0x0040, 0x0041, 0x0042, 0x0043, 0x0044, 0x0045, 0x0046, 0x0047,
    0x0048, 0x0049, 0x004A, 0x004B, 0x004C, 0x004D, 0x004E, 0x004F,
    0x0050, 0x0051, 0x0052, 0x0053, 0x0054, 0x0055, 0x0056, 0x0057,
    0x0058, 0x0059, 0x005A, 0x005B, 0x005C, 0x005D, 0x005E, 0x005F,
    0x0060, 0x0061, 0x0062, 0x0063, 0x0064, 0x0065, 0x0066, 0x0067,
    0x0068, 0x0069, 0x006A, 0x006B, 0x006C, 0x006D, 0x006E, 0x006F,
    0x0070, 0x0071, 0x0072, 0x0073, 0x0074, 0x0075, 0x0076, 0x0077,
    0x0078, 0x0079, 0x007A, 0x007B, 0x007C, 0x007D, 0x007E, 0x2302,
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7,
    0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192,
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,
    0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,
    0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,
};

struct Utf8 {
  std::array<char, 3> bytes{};
  std::size_t size = 0;
};

constexpr std::array<Utf8, 256> EncodeTable() {
  std::array<Utf8, 256> table{};
  for (std::size_t i = 0; i < table.size(); ++i) {
    const unsigned code = kCp437[i];
    Utf8& glyph = table[i];
    if (code < 0x80) {
      glyph.bytes[0] = static_cast<char>(code);
      glyph.size = 1;
    } else if (code < 0x800) {
      glyph.bytes[0] = static_cast<char>(0xC0 | (code >> 6));
      glyph.bytes[1] = static_cast<char>(0x80 | (code & 0x3F));
      glyph.size = 2;
    } else {
      glyph.bytes[0] = static_cast<char>(0xE0 | (code >> 12));
      glyph.bytes[1] = static_cast<char>(0x80 | ((code >> 6) & 0x3F));
      glyph.bytes[2] = static_cast<char>(0x80 | (code & 0x3F));
      glyph.size = 3;
    }
  }
  return table;
}

constexpr std::array<Utf8, 256> kGlyphs = EncodeTable();

// The PC palette counts blue as bit 0 and red as bit 2; SGR the other way.
int SgrBase(int colour) {
  return (colour & 2) | ((colour & 1) << 2) | ((colour & 4) >> 2);
}

void AppendNumber(int value, std::string& out) {
  char digits[12];
  const auto result = std::to_chars(digits, digits + sizeof digits, value);
  out.append(digits, result.ptr);
}

void AppendCsi(int first, int second, char final_byte, std::string& out) {
  out += kCsi;
  AppendNumber(first, out);
  out += ';';
  AppendNumber(second, out);
  out += final_byte;
}

}  // namespace

bool ParseCursorReport(std::string_view reply, int& row, int& column) {
  for (std::size_t start = reply.rfind(kCsi); start != std::string_view::npos;
       start = start == 0 ? std::string_view::npos
                          : reply.rfind(kCsi, start - 1)) {
    int numbers[2] = {0, 0};
    std::size_t at = start + kCsi.size();
    bool parsed = true;
    for (int i = 0; i < 2 && parsed; ++i) {
      const char* first = reply.data() + at;
      const auto result =
          std::from_chars(first, reply.data() + reply.size(), numbers[i]);
      const char want = i == 0 ? ';' : 'R';
      parsed = result.ec == std::errc() && numbers[i] > 0 &&
               result.ptr != reply.data() + reply.size() &&
               *result.ptr == want;
      at = static_cast<std::size_t>(result.ptr - reply.data()) + 1;
    }
    if (parsed) {
      row = numbers[0];
      column = numbers[1];
      return true;
    }
  }
  return false;
}

std::string_view Cp437Glyph(unsigned char byte) {
  const Utf8& glyph = kGlyphs[byte];
  return {glyph.bytes.data(), glyph.size};
}

int SgrForeground(int colour) {
  return (colour < 8 ? 30 : 90) + SgrBase(colour);
}

int SgrBackground(int colour) { return 40 + SgrBase(colour); }

TerminalFrames::TerminalFrames(const ConsoleScreen& screen)
    : rows_(screen.Rows()),
      columns_(screen.Columns()),
      shown_(static_cast<std::size_t>(rows_) *
             static_cast<std::size_t>(columns_)) {
  if (screen.ScrollCount() > 0) {
    earlier_rows_ = rows_ - 1;  // its start on the last row scrolls once
  } else {
    earlier_rows_ = screen.CursorColumn() > 1 ? screen.CursorRow()
                                              : screen.CursorRow() - 1;
  }
}

ConsoleCell& TerminalFrames::Shown(int row, int column) {
  return shown_[static_cast<std::size_t>(row - 1) *
                    static_cast<std::size_t>(columns_) +
                static_cast<std::size_t>(column - 1)];
}

std::size_t TerminalFrames::MaxBytes() const {
  const std::size_t cells = shown_.size();
  const std::size_t per_cell = 2 * kMaxSequence + 3;
  const std::size_t fixed = kHideCursor.size() + kShowCursor.size() +
                            kResetScrollRegion.size() + 4 * kMaxSequence +
                            static_cast<std::size_t>(rows_) * kLineFeed.size();
  return cells * per_cell + fixed;
}

void TerminalFrames::MoveTo(int row, int column, std::string& out) {
  if (cursor_known_ && cursor_row_ == row && cursor_column_ == column) return;
  AppendCsi(row, column, kCursorPositionFinal, out);
  cursor_known_ = true;
  cursor_row_ = row;
  cursor_column_ = column;
}

void TerminalFrames::SetColours(int foreground, int background,
                                std::string& out) {
  if (colours_known_ && foreground_ == foreground &&
      background_ == background) {
    return;
  }
  AppendCsi(SgrForeground(foreground), SgrBackground(background),
            kColoursFinal, out);
  colours_known_ = true;
  foreground_ = foreground;
  background_ = background;
}

void TerminalFrames::AppendStart(std::string& out) {
  out += kHideCursor;
  AppendCsi(1, rows_ - 1, kScrollRegionFinal, out);
  cursor_known_ = false;  // setting the region homes the cursor
}

void TerminalFrames::AppendFrame(const ConsoleScreen& screen,
                                 std::string& out) {
  const int window_rows = rows_ - 1;
  const std::uint64_t pending = screen.ScrollCount() - scrolls_sent_;
  const int replayed = static_cast<int>(
      std::min<std::uint64_t>(pending, static_cast<std::uint64_t>(window_rows)));
  // Each scroll takes a row of the earlier screen up into the scrollback
  // (the region starts at the top row); the first clear takes the rest.
  earlier_rows_ = std::max(0, earlier_rows_ - replayed);
  const int kept = screen.ClearCount() > 0 ? earlier_rows_ : 0;
  if (kept > 0) earlier_rows_ = 0;
  if (replayed + kept > 0) {
    const int scrolls = replayed + kept;
    MoveTo(window_rows, 1, out);
    for (int i = 0; i < scrolls; ++i) out += kLineFeed;
    cursor_known_ = false;
    const auto width = static_cast<std::ptrdiff_t>(columns_);
    const auto window_end = shown_.begin() + window_rows * width;
    std::copy(shown_.begin() + scrolls * width, window_end, shown_.begin());
    // The terminal's blanks may differ from the screen's: redraw them.
    std::fill(window_end - scrolls * width, window_end, ConsoleCell{});
    scrolls_sent_ = screen.ScrollCount();
  }
  for (int row = 1; row <= window_rows; ++row) {
    for (int column = 1; column <= columns_; ++column) {
      const ConsoleCell& cell = screen.Cell(row, column);
      ConsoleCell& shown = Shown(row, column);
      if (!cell.drawn || cell == shown) continue;
      MoveTo(row, column, out);
      SetColours(cell.foreground, cell.background, out);
      out += Cp437Glyph(cell.byte);
      shown = cell;
      // Past the last column no cell matches, so the next one moves there:
      // terminals differ in where a write into the last column leaves them.
      ++cursor_column_;
    }
  }
}

void TerminalFrames::AppendEnd(const ConsoleScreen& screen, std::string& out) {
  out += kResetScrollRegion;
  cursor_known_ = false;
  MoveTo(screen.CursorRow(), std::min(screen.CursorColumn(), columns_), out);
  // The shell's prompt must not come up in the run's last colours.
  out += kResetAttributes;
  colours_known_ = false;
  out += kShowCursor;
}

}  // namespace console
