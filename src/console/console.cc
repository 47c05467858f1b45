/*
 * Sends drawing operations to one of three targets: a terminal renderer, a screen model or a plain
 * byte stream. A drawing call starts the console if no target is set, then ChangeScreen alters the
 * model behind the terminal or the given screen, while text for a stream goes through Stream,
 * which appends, holds, drops or writes it. One process-wide Console records the target and the
 * signal handling to undo, and Held keeps the hold and bar state apart, so it outlasts a stop and
 * restart. StopConsole takes everything back to no target and also runs at exit.
 */
#include "console/console.h"

#include <cstdlib>
#include <memory>

#include "console/console_screen.h"
#include "console/terminal.h"

namespace console {
namespace {

constexpr std::string_view kStreamLineEnd = "\r\n";

enum class Target { kNone, kTerminal, kScreen, kStream };

// Owns the terminal but only borrows `screen` and `stream`, so the caller must keep those alive
// until StopConsole clears the pointers.
struct Console {
  Target target = Target::kNone;
  std::unique_ptr<Terminal> terminal;
  ConsoleScreen* screen = nullptr;
  std::string* stream = nullptr;  // null: standard output
  bool ignores_interrupt_keys = false;
  bool catches_stop_signals = false;
  bool keeps_signals = false;
};

// No guard to test on each of the millions of progress steps.
constinit Console g_console;

struct Held {
  bool holding = false;
  bool output_barred = false;
  bool error_barred = false;
  std::string bytes;
};

Held& TheHeld() {
  static Held held;
  return held;
}

Console& TheConsole() { return g_console; }

void StopAtExit() { StopConsole(); }

// A target set by one of the StartConsoleOn functions is kept; only kNone leads to StartConsole
// and its signal changes.
Console& Started() {
  Console& console = TheConsole();
  if (console.target == Target::kNone) StartConsole();
  return console;
}

enum class Show { kCoalesced, kNow };

// Line ends and clears are rare and come before file work that may take a
// while, so they go to the terminal at once; the rest is coalesced.
template <typename Change>
void ChangeScreen(Change change, Show show = Show::kCoalesced) {
  // On a stream target the change is dropped without a trace: colours, columns and clears have no
  // stream form, and text must be sent to Stream before getting here.
  Console& console = Started();
  if (console.target == Target::kTerminal) {
    change(console.terminal->Screen());
    if (show == Show::kNow) {
      console.terminal->Present();
    } else {
      console.terminal->Changed();
    }
  } else if (console.target == Target::kScreen) {
    change(*console.screen);
  }
}

void Stream(std::string_view bytes) {
  Console& console = TheConsole();
  // A caller's string takes the bytes before the hold and bar flags are looked at, so those govern
  // standard output only.
  if (console.stream != nullptr) {
    console.stream->append(bytes);
    return;
  }
  Held& held = TheHeld();
  if (held.output_barred) return;
  if (held.holding) {
    held.bytes.append(bytes);
  } else {
    WriteStandardOutput(bytes);
  }
}

}  // namespace

void StartConsole() {
  Console& console = TheConsole();
  if (console.target != Target::kNone) return;
  // A static, so the exit handler is registered once however often the console is stopped and
  // started again.
  static const bool registered = std::atexit(StopAtExit) == 0;
  static_cast<void>(registered);
  IgnoreInterruptKeys();
  console.ignores_interrupt_keys = true;
  // In both modes, and before the terminal is taken over: a stop noted
  // during the take-over still finds the terminal given back.
  CatchStopSignals();
  console.catches_stop_signals = true;
  if (StandardOutputIsTerminal()) {
    console.terminal = std::make_unique<Terminal>();
    console.target = Target::kTerminal;
  } else {
    console.stream = nullptr;
    console.target = Target::kStream;
  }
}

void StopConsole() {
  Console& console = TheConsole();
  // The order matters: the terminal draws its last frame and is given back first, then held output
  // is written, and the signals are restored last, so an interrupt key cannot cut the earlier
  // steps short.
  if (console.terminal) console.terminal->Close();
  console.terminal.reset();
  console.screen = nullptr;
  console.stream = nullptr;
  console.target = Target::kNone;
  ReleaseOutput();
  if (console.keeps_signals) return;
  // The flags are set only by StartConsole, so stopping a console started on a screen, string or
  // descriptor leaves the signal actions alone.
  if (console.ignores_interrupt_keys) RestoreInterruptKeys();
  console.ignores_interrupt_keys = false;
  if (console.catches_stop_signals) RestoreStopSignals();
  console.catches_stop_signals = false;
}

void HoldOutput() { TheHeld().holding = true; }

void ReleaseOutput() {
  Held& held = TheHeld();
  // Makes a second call harmless: without a hold there is nothing to write, even when StopConsole
  // runs again at exit.
  if (!held.holding) return;
  held.holding = false;
  if (!held.output_barred) WriteStandardOutput(held.bytes);
  held.bytes.clear();
  held.bytes.shrink_to_fit();
}

bool OutputHeld() { return TheHeld().holding; }

void BarStream(int stream) {
  Held& held = TheHeld();
  // Any number other than 2 is taken as standard output.
  if (stream == 2) {
    held.error_barred = true;
    return;
  }
  held.output_barred = true;
  // With the hold ended, a later ReleaseOutput returns at once; Stream tests the bar first, so
  // later bytes are neither kept nor written.
  held.holding = false;
  held.bytes.clear();
}

bool StreamBarred(int stream) {
  return stream == 2 ? TheHeld().error_barred : TheHeld().output_barred;
}

void KeepSignalsToTheEnd() { TheConsole().keeps_signals = true; }

void StartConsoleOnScreen(ConsoleScreen& screen) {
  // Stopping first closes any earlier terminal and clears the other pointers, so no two targets
  // are set at once.
  StopConsole();
  TheConsole().screen = &screen;
  TheConsole().target = Target::kScreen;
}

void StartConsoleOnStream(std::string& stream) {
  StopConsole();
  TheConsole().stream = &stream;
  TheConsole().target = Target::kStream;
}

void StartConsoleOnTerminal(int fd, int rows, int columns) {
  StopConsole();
  TheConsole().terminal = std::make_unique<Terminal>(fd, rows, columns);
  TheConsole().target = Target::kTerminal;
}

bool ConsoleShowsProgress() {
  constexpr int kProgressColumns = 27;
  const Console& console = Started();
  switch (console.target) {
    case Target::kTerminal:
      return console.terminal->Columns() >= kProgressColumns;
    case Target::kScreen:
      return console.screen->Columns() >= kProgressColumns;
    default:
      return false;
  }
}

void ClearWindow() {
  ChangeScreen([](ConsoleScreen& screen) { screen.ClearWindow(); }, Show::kNow);
}

void SetColour(int foreground) {
  ChangeScreen([=](ConsoleScreen& screen) { screen.SetColour(foreground); });
}

void SetColour(int foreground, int background) {
  ChangeScreen(
      [=](ConsoleScreen& screen) { screen.SetColour(foreground, background); });
}

void SetColumn(int column) {
  ChangeScreen([=](ConsoleScreen& screen) { screen.SetColumn(column); });
}

void WriteText(std::string_view text) {
  if (Started().target == Target::kStream) {
    Stream(text);
    return;
  }
  ChangeScreen([=](ConsoleScreen& screen) { screen.WriteText(text); });
}

void WriteTextAt(int foreground, int column, std::string_view text) {
  if (Started().target == Target::kStream) {
    Stream(text);
    return;
  }
  Console& console = TheConsole();
  if (console.target == Target::kTerminal) {
    // The terminal may defer this write and calls Changed itself; going through ChangeScreen would
    // count the step twice towards the next clock read.
    console.terminal->WriteTextAt(foreground, column, text);
  } else {
    ChangeScreen([=](ConsoleScreen& screen) {
      screen.WriteTextAt(foreground, column, text);
    });
  }
}

void WriteLine(std::string_view text) {
  if (Started().target == Target::kStream) {
    // Text and line end are joined so that they reach Stream in one call: "ab" becomes four bytes
    // in a single write.
    std::string line(text);
    line += kStreamLineEnd;
    Stream(line);
    return;
  }
  ChangeScreen([=](ConsoleScreen& screen) { screen.WriteLine(text); },
               Show::kNow);
}

}  // namespace console
