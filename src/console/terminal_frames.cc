#include "console/terminal_frames.h"

#include <algorithm>
#include <array>
#include <charconv>

#include "dosfile/cp437.h"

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

// The PC screen's glyphs of the control bytes and of 0x7F; byte 0 is a
// blank cell. Every other byte is code page 437's character.
constexpr std::array<char16_t, 32> kControlGlyphs = {
    0x0020, 0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022,
    0x25D8, 0x25CB, 0x25D9, 0x2642, 0x2640, 0x266A, 0x266B, 0x263C,
    0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7, 0x25AC, 0x21A8,
    0x2191, 0x2193, 0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC,
};
constexpr char16_t kDeleteGlyph = 0x2302;

constexpr char16_t ScreenCharacter(std::size_t byte) {
  if (byte < kControlGlyphs.size()) return kControlGlyphs[byte];
  if (byte == 0x7F) return kDeleteGlyph;
  if (byte < 0x80) return static_cast<char16_t>(byte);
  return dosfile::kCp437UpperHalf[byte - 0x80];
}

struct Utf8 {
  std::array<char, 3> bytes{};
  std::size_t size = 0;
};

constexpr std::array<Utf8, 256> EncodeTable() {
  std::array<Utf8, 256> table{};
  for (std::size_t i = 0; i < table.size(); ++i) {
    const unsigned code = ScreenCharacter(i);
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
               result.ptr != reply.data() + reply.size() && *result.ptr == want;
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
    earlier_rows_ =
        screen.CursorColumn() > 1 ? screen.CursorRow() : screen.CursorRow() - 1;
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
  AppendCsi(SgrForeground(foreground), SgrBackground(background), kColoursFinal,
            out);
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
  const int replayed = static_cast<int>(std::min<std::uint64_t>(
      pending, static_cast<std::uint64_t>(window_rows)));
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
