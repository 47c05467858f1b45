// The Windows twin of the terminal: the console API in place of termios and
// signals. Frames are the same VT sequences, drawn by the console's
// virtual-terminal mode; text goes to a console as UTF-16, to anything else
// as bytes.

#include "console/terminal.h"

#include <io.h>

#include <atomic>
#include <csignal>
#include <string>

#include "console/terminal_host.h"
#include "dosfile/stop_request.h"
#include "dosfile/windows_api.h"

namespace console {
namespace {

// Windows ends the process some seconds after a close, logoff or shutdown
// event (5 for a closed window); the handler waits this long at most.
constexpr DWORD kEndWaitMs = 4000;

// One console per process: what Close must put back.
struct Saved {
  bool restores_console = false;
  DWORD output_mode = 0;
  DWORD input_mode = 0;
  bool restores_input_mode = false;
  UINT output_code_page = 0;
  WORD attributes = 0;
};
Saved g_saved;

// One handler serves both: Ctrl-C and Ctrl-Break ignored, and the events
// that end a console (close, logoff, shutdown) noted as a stop.
bool g_handler_installed = false;
std::atomic<bool> g_interrupts_ignored{false};
std::atomic<bool> g_stops_caught{false};
std::atomic<bool> g_stop_noted{false};

HANDLE StandardOutput() { return GetStdHandle(STD_OUTPUT_HANDLE); }

bool IsConsole(HANDLE handle) {
  DWORD mode = 0;
  return handle != nullptr && handle != INVALID_HANDLE_VALUE &&
         GetConsoleMode(handle, &mode) != 0;
}

void WriteBytes(HANDLE handle, std::string_view bytes) {
  while (!bytes.empty()) {
    DWORD written = 0;
    if (!WriteFile(handle, bytes.data(), static_cast<DWORD>(bytes.size()),
                   &written, nullptr) ||
        written == 0) {
      return;
    }
    bytes.remove_prefix(written);
  }
}

// Frames are UTF-8; a console takes its text as UTF-16, whatever its code
// page.
void WriteText(HANDLE handle, std::string_view utf8) {
  if (utf8.empty()) return;
  if (!IsConsole(handle)) {
    WriteBytes(handle, utf8);
    return;
  }
  const int units = MultiByteToWideChar(
      CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
  if (units <= 0) return;
  std::wstring text(static_cast<std::size_t>(units), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()),
                      text.data(), units);
  std::wstring_view left = text;
  while (!left.empty()) {
    DWORD written = 0;
    if (!WriteConsoleW(handle, left.data(), static_cast<DWORD>(left.size()),
                       &written, nullptr) ||
        written == 0) {
      return;
    }
    left.remove_prefix(written);
  }
}

void GiveBackConsole() {
  if (!g_saved.restores_console) return;
  const HANDLE out = StandardOutput();
  SetConsoleTextAttribute(out, g_saved.attributes);
  SetConsoleMode(out, g_saved.output_mode);
  SetConsoleOutputCP(g_saved.output_code_page);
  if (g_saved.restores_input_mode) {
    SetConsoleMode(GetStdHandle(STD_INPUT_HANDLE), g_saved.input_mode);
    g_saved.restores_input_mode = false;
  }
  g_saved.restores_console = false;
}

// Runs on a thread of its own. Windows ends the process when a close,
// logoff or shutdown handler returns, so the handler notes the stop as
// SIGTERM does and then waits: the run reaches its error exit, whose end
// ends the process and this thread with it.
BOOL WINAPI OnConsoleEvent(DWORD event) {
  switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
      return g_interrupts_ignored ? TRUE : FALSE;
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT:
      if (!g_stops_caught) return FALSE;
      g_stop_noted = true;
      dosfile::RequestStop(SIGTERM);
      Sleep(kEndWaitMs);
      return TRUE;
    default:
      return FALSE;
  }
}

void UpdateHandler() {
  const bool wanted = g_interrupts_ignored || g_stops_caught;
  if (wanted == g_handler_installed) return;
  if (SetConsoleCtrlHandler(OnConsoleEvent, wanted ? TRUE : FALSE)) {
    g_handler_installed = wanted;
  }
}

}  // namespace

bool WindowSize(int& rows, int& columns) {
  CONSOLE_SCREEN_BUFFER_INFO info;
  if (!GetConsoleScreenBufferInfo(StandardOutput(), &info)) return false;
  rows = info.srWindow.Bottom - info.srWindow.Top + 1;
  columns = info.srWindow.Right - info.srWindow.Left + 1;
  return true;
}

void TakeOverTerminal(int rows, int columns, int& cursor_row,
                      int& cursor_column) {
  const HANDLE out = StandardOutput();
  CONSOLE_SCREEN_BUFFER_INFO info;
  if (GetConsoleScreenBufferInfo(out, &info)) {
    cursor_row = info.dwCursorPosition.Y - info.srWindow.Top + 1;
    cursor_column = info.dwCursorPosition.X - info.srWindow.Left + 1;
    if (cursor_row < 1 || cursor_row > rows) cursor_row = rows;
    if (cursor_column < 1 || cursor_column > columns) cursor_column = 1;
    g_saved.attributes = info.wAttributes;
  }
  if (GetConsoleMode(out, &g_saved.output_mode)) {
    g_saved.output_code_page = GetConsoleOutputCP();
    g_saved.restores_console = true;
    const DWORD vt = g_saved.output_mode | ENABLE_PROCESSED_OUTPUT |
                     ENABLE_VIRTUAL_TERMINAL_PROCESSING;
    // Deferred wrap as on a VT terminal where the console offers it.
    if (!SetConsoleMode(out, vt | DISABLE_NEWLINE_AUTO_RETURN)) {
      SetConsoleMode(out, vt);
    }
  }
  const HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
  if (GetConsoleMode(in, &g_saved.input_mode)) {
    // No echo, no line editing: keys pressed must not scribble on the
    // screen. Processed input stays, so Ctrl-C reaches the handler.
    const DWORD quiet =
        g_saved.input_mode &
        ~static_cast<DWORD>(ENABLE_ECHO_INPUT | ENABLE_LINE_INPUT);
    g_saved.restores_input_mode = SetConsoleMode(in, quiet) != 0;
  }
}

// The event handler leaves the console to Close: nothing to claim, and no
// held output to start before the last frame.
void ClaimOutput() {}

bool StopNoted() { return g_stop_noted; }

void PrepareLastFrame() {}

void GiveBackTerminal() { GiveBackConsole(); }

bool StandardOutputIsTerminal() { return IsConsole(StandardOutput()); }

void WriteStandardOutput(std::string_view bytes) {
  WriteBytes(StandardOutput(), bytes);
}

void IgnoreInterruptKeys() {
  g_interrupts_ignored = true;
  UpdateHandler();
}

void RestoreInterruptKeys() {
  g_interrupts_ignored = false;
  UpdateHandler();
}

// Windows has no such signal: a write to a closed pipe fails, and WriteFile's
// failure is dropped like any other.
void IgnoreBrokenPipe() {}

void CatchStopSignals() {
  g_stops_caught = true;
  UpdateHandler();
}

void RestoreStopSignals() {
  g_stops_caught = false;
  UpdateHandler();
}

void Terminal::Send() {
  // The program's own console is standard output; the benchmark's is any
  // descriptor it opened.
  const HANDLE out = owns_terminal_
                         ? StandardOutput()
                         : reinterpret_cast<HANDLE>(_get_osfhandle(out_fd_));
  WriteText(out, buffer_);
  buffer_.clear();
}

}  // namespace console
