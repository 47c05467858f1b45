// The Terminal's steps that are the same on every host.

#include "console/terminal.h"

#include <algorithm>

#include "console/terminal_host.h"

namespace console {
namespace {

constexpr auto kFrameTime = std::chrono::milliseconds(1000 / 30);
// A pass makes millions of changes: the clock, dearer than a change, is read
// at every 32nd.
constexpr unsigned kChangesPerClockRead = 32;
constexpr int kFallbackRows = 25;
constexpr int kFallbackColumns = 80;

ConsoleScreen TakeOver() {
  int rows = 0;
  int columns = 0;
  if (!WindowSize(rows, columns) || rows <= 1 || columns <= 0) {
    rows = kFallbackRows;
    columns = kFallbackColumns;
  }
  int cursor_row = rows;
  int cursor_column = 1;
  TakeOverTerminal(rows, columns, cursor_row, cursor_column);
  return ConsoleScreen(rows, columns, cursor_row, cursor_column);
}

}  // namespace

// Descriptor 1 is standard output on both hosts.
Terminal::Terminal() : Terminal(1, TakeOver(), true) {}

Terminal::Terminal(int fd, int rows, int columns)
    : Terminal(fd, ConsoleScreen(rows, columns, 1, 1), false) {}

Terminal::Terminal(int fd, const ConsoleScreen& screen, bool owns_terminal)
    : out_fd_(fd),
      owns_terminal_(owns_terminal),
      screen_(screen),
      frames_(screen_) {
  buffer_.reserve(frames_.MaxBytes());
  // Claimed before the cursor is hidden, so that a stop from here on gets
  // the restore through.
  if (owns_terminal_) ClaimOutput();
  frames_.AppendStart(buffer_);
  Send();
}

Terminal::~Terminal() { Close(); }

void Terminal::Changed() {
  if (++changes_since_clock_ % kChangesPerClockRead == 0 &&
      std::chrono::steady_clock::now() - last_frame_ >= kFrameTime) {
    Present();
  }
}

void Terminal::WriteTextAt(int foreground, int column, std::string_view text) {
  if (!Defer(foreground, column, text)) {
    Settle();
    screen_.WriteTextAt(foreground, column, text);
  }
  Changed();
}

bool Terminal::Defer(int foreground, int column, std::string_view text) {
  const std::size_t size = text.size();
  // Only writes that neither wrap, clamp nor throw: those change the
  // cells, cursor and colour alone, and the last one decides the latter.
  if (size > Pending::kBytes || foreground < 0 || foreground > 15 ||
      column < 1 ||
      static_cast<std::ptrdiff_t>(size) >
          static_cast<std::ptrdiff_t>(screen_.Columns()) - column + 1) {
    return false;
  }
  int index = pending_[0].column == column   ? 0
              : pending_[1].column == column ? 1
              : pending_[0].column == 0      ? 0
              : pending_[1].column == 0      ? 1
                                             : -1;
  if (index < 0) return false;
  Pending& slot = pending_[static_cast<std::size_t>(index)];
  const Pending& other = pending_[static_cast<std::size_t>(1 - index)];
  if (slot.column != 0 && slot.foreground != foreground) return false;
  // With the two column ranges apart, the order of their writes shows only
  // in the cursor and colour.
  const std::size_t covered = std::max(slot.covered, size);
  if (other.column != 0 &&
      column < other.column + static_cast<int>(other.covered) &&
      other.column < column + static_cast<int>(covered)) {
    return false;
  }
  slot.column = column;
  slot.foreground = foreground;
  slot.size = size;
  slot.covered = covered;
  std::copy_n(text.data(), size, slot.bytes.data());
  last_pending_ = index;
  return true;
}

void Terminal::SettlePending() {
  const auto last = static_cast<std::size_t>(last_pending_);
  last_pending_ = -1;
  for (const std::size_t index : {1 - last, last}) {
    Pending& slot = pending_[index];
    if (slot.column == 0) continue;
    const std::string_view bytes(slot.bytes.data(), slot.covered);
    screen_.WriteTextAt(slot.foreground, slot.column, bytes);
    // The cursor after the last write, which may be shorter.
    if (slot.size < slot.covered) {
      screen_.WriteTextAt(slot.foreground, slot.column,
                          bytes.substr(0, slot.size));
    }
    slot = Pending{};
  }
}

void Terminal::Present() {
  // The run is about to end: only the last frame, in Close, is worth the
  // time left.
  Settle();
  if (owns_terminal_ && StopNoted()) return;
  frames_.AppendFrame(screen_, buffer_);
  Send();
  last_frame_ = std::chrono::steady_clock::now();
}

void Terminal::Close() {
  if (closed_) return;
  closed_ = true;
  Settle();
  if (owns_terminal_) PrepareLastFrame();
  frames_.AppendFrame(screen_, buffer_);
  frames_.AppendEnd(screen_, buffer_);
  Send();
  if (owns_terminal_) GiveBackTerminal();
}

}  // namespace console
