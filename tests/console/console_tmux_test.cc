// The console on a real terminal: the driver program runs in an 80 by 25
// tmux pane of a private server, and the pane's screen is read back.

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr auto kPollStep = std::chrono::milliseconds(10);
constexpr int kPollSteps = 2000;  // 20 s at most for anything to happen

std::string Quoted(const std::string& text) {
  std::string quoted = "'";
  for (const char c : text) {
    if (c == '\'') {
      quoted += "'\\''";
    } else {
      quoted += c;
    }
  }
  return quoted + "'";
}

class TmuxPaneTest : public testing::Test {
 protected:
  void SetUp() override {
    const std::string name =
        "korvante-console-test-" + std::to_string(getpid());
    tmux_ = "env -u TMUX LC_ALL=C.UTF-8 tmux -L " + name + " -f /dev/null";
    marker_ =
        (std::filesystem::temp_directory_path() / (name + ".marker")).string();
    RemoveMarkers();
    int status = 0;
    const std::string started =
        Tmux("new-session -d -s k -x 80 -y 25 'sleep 600'", status);
    if (status != 0) GTEST_SKIP() << "tmux cannot start here: " << started;
    server_started_ = true;
    for (const char* option :
         {"status off", "remain-on-exit on", "remain-on-exit-format ''"}) {
      Tmux(std::string("set-option -g ") + option, status);
      ASSERT_EQ(0, status) << option;
    }
    ASSERT_EQ("80x25\n", Display("#{pane_width}x#{pane_height}"));
  }

  void TearDown() override {
    int status = 0;
    if (server_started_) Tmux("kill-server", status);
    RemoveMarkers();
  }

  void RemoveMarkers() {
    for (const char* suffix : {"", ".child", ".ended"}) {
      std::filesystem::remove(marker_ + suffix);
    }
  }

  // The first line of the file, once the driver has made it.
  std::string AwaitFile(const std::string& name) {
    std::string line;
    for (int step = 0; step < kPollSteps && line.empty(); ++step) {
      std::ifstream in(name);
      if (in && std::getline(in, line) && line.empty()) line = "(empty)";
      if (line.empty()) std::this_thread::sleep_for(kPollStep);
    }
    return line;
  }

  std::string Tmux(const std::string& command, int& status) {
    std::string output;
    FILE* pipe = popen((tmux_ + " " + command + " 2>&1").c_str(), "r");
    if (pipe == nullptr) {
      status = -1;
      return "popen failed";
    }
    char chunk[4096];
    std::size_t got = 0;
    while ((got = fread(chunk, 1, sizeof chunk, pipe)) > 0) {
      output.append(chunk, got);
    }
    status = pclose(pipe);
    return output;
  }

  std::string Display(const std::string& format) {
    int status = 0;
    return Tmux("display-message -p -t k " + Quoted(format), status);
  }

  // The pane's rows, or those of `range` ("-S - -E -1": the history);
  // with escapes, each capture starts from the terminal's default colours.
  std::vector<std::string> Capture(bool with_escapes,
                                   const std::string& range = "") {
    int status = 0;
    const std::string screen = Tmux(std::string("capture-pane -p -t k") +
                                        (with_escapes ? " -e " : " ") + range,
                                    status);
    std::vector<std::string> rows;
    std::size_t start = 0;
    for (std::size_t end; (end = screen.find('\n', start)) != std::string::npos;
         start = end + 1) {
      rows.push_back(screen.substr(start, end - start));
    }
    return rows;
  }

  struct Outcome {
    std::string report;  // the driver's marker: how the run ended, cursor
    std::string cursor_flag;
    std::string scroll_region;
    std::vector<std::string> text;
    std::vector<std::string> escaped;
    std::vector<std::string> history;
    std::string after_run;  // the row the driver wrote to after the run
  };

  void StartDriver(const std::string& mode) {
    int status = 0;
    Tmux("respawn-pane -k -t k " + Quoted(Quoted(KORVANTE_TMUX_DRIVER) + " " +
                                          mode + " " + Quoted(marker_)),
         status);
    ASSERT_EQ(0, status);
  }

  // Reads the live pane's cursor and scrolling region once the run is over,
  // the screen once the pane is dead.
  void FinishDriver(Outcome& outcome) {
    outcome.report = AwaitFile(marker_);
    ASSERT_FALSE(outcome.report.empty()) << "the driver never reported";
    outcome.cursor_flag = Display("#{cursor_flag}");
    outcome.scroll_region =
        Display("#{scroll_region_upper} #{scroll_region_lower}");
    std::filesystem::remove(marker_);
    bool dead = false;
    for (int step = 0; step < kPollSteps && !dead; ++step) {
      dead = Display("#{pane_dead}") == "1\n";
      if (!dead) std::this_thread::sleep_for(kPollStep);
    }
    ASSERT_TRUE(dead) << "the pane never ended";
    outcome.text = Capture(false);
    outcome.escaped = Capture(true);
    outcome.history = Capture(false, "-S - -E -1");
    const std::vector<std::string> after_run = Capture(true, "-S 14 -E 14");
    ASSERT_EQ(25u, outcome.text.size());
    ASSERT_EQ(25u, outcome.escaped.size());
    ASSERT_EQ(1u, after_run.size());
    outcome.after_run = after_run[0];
  }

  void RunDriver(const std::string& mode, Outcome& outcome) {
    StartDriver(mode);
    if (HasFatalFailure()) return;
    FinishDriver(outcome);
  }

  // What a shell writes after the run comes in the terminal's own colours,
  // and the screen from before the run is in the scrollback, in order.
  void ExpectTerminalGivenBack(const Outcome& outcome) {
    // The rest of the row still holds the run's blanks.
    EXPECT_EQ(0u, outcome.after_run.rfind("AFTER THE RUN", 0))
        << "escapes before it: " << outcome.after_run;
    std::string history;
    for (const std::string& row : outcome.history) history += row + "\n";
    EXPECT_NE(std::string::npos,
              history.find("EARLIER LINE 1\nEARLIER LINE 2\nEARLIER LINE 3\n"))
        << "history:\n"
        << history;
  }

  std::vector<std::string> ExpectedScreen(const std::string& progress) {
    std::vector<std::string> rows = {
        "KORVANTE v1.1 * RBBS/Vexo FMS Manager (c) KORVANTE contributors",
        "",
        "Config File...... KORVANTE.CFG",
        "Input File....... C:\\BBS\\DIR1.DIR",
        "OutPut File...... C:\\BBS\\DIR1.NEW",
        "Data File........ C:\\BBS\\DLLIST.TXT",
        "",
        "(Press <ESC> to abort)",
        "",
        "SearchName    MatchName",
        std::string(26, '-'),
        "WorkDLList$=C:\\BBS\\DLLIST.$$$",
        "DLList$=C:\\BBS\\DL←[2JLIST.TXT",
        progress,
        "AFTER THE RUN"};
    rows.resize(24);
    rows.push_back("LAST ROW STAYS");
    return rows;
  }

  // The pane's text, row by row, against the run's screen with `progress`
  // as its last progress line.
  void ExpectScreen(const Outcome& outcome, const std::string& progress) {
    const std::vector<std::string> expected = ExpectedScreen(progress);
    for (std::size_t row = 0; row < expected.size(); ++row) {
      EXPECT_EQ(expected[row], outcome.text[row]) << "row " << row + 1;
    }
  }

  std::string tmux_;
  std::string marker_;
  bool server_started_ = false;
};

TEST_F(TmuxPaneTest, RunLeavesItsScreenAndGivesTheTerminalBack) {
  Outcome outcome;
  RunDriver("run", outcome);
  EXPECT_EQ("exit 0 mode-kept 15 1", outcome.report);
  EXPECT_EQ("1\n", outcome.cursor_flag) << "cursor still hidden";
  ExpectScreen(outcome, "FILE2999.ZIP  WORK3001.ZIP");
  struct Colours {
    std::size_t row;
    const char* escaped;
  };
  const Colours kColours[] = {
      {1, "\x1b[97m\x1b[40mKORVANTE v1.1"},
      {3, "\x1b[94mConfig File\x1b[96m...... \x1b[93mKORVANTE.CFG"},
      {8, "\x1b[92m(Press <ESC> to abort)"},
      {10, "\x1b[32mSearchName\x1b[37m    \x1b[36mMatchName"},
      {14, "\x1b[92mFILE2999.ZIP \x1b[37m \x1b[96mWORK3001.ZIP"},
  };
  for (const Colours& want : kColours) {
    EXPECT_NE(std::string::npos,
              outcome.escaped[want.row - 1].find(want.escaped))
        << "row " << want.row << ": " << outcome.escaped[want.row - 1];
  }
  // Still in the terminal's default colours, which the console never sets.
  EXPECT_EQ("\x1b[39m\x1b[49mLAST ROW STAYS", outcome.escaped[24]);
  ExpectTerminalGivenBack(outcome);
}

TEST_F(TmuxPaneTest, SigtermEndsTheRunAsItsErrorExitDoes) {
  Outcome outcome;
  RunDriver("sigterm", outcome);
  EXPECT_EQ("exit 1 mode-kept 15 1", outcome.report);
  EXPECT_EQ("1\n", outcome.cursor_flag) << "cursor still hidden";
  ExpectScreen(outcome, "FILE1500.ZIP  WORK1502.ZIP");
  ExpectTerminalGivenBack(outcome);
}

// Asleep and not woken for a while: a writer held by Ctrl-S. The driver's
// child never sleeps otherwise.
bool Blocked(pid_t pid) {
  std::string last;
  int same = 0;
  for (int step = 0; step < kPollSteps; ++step) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string pid_text, name, state;
    stat >> pid_text >> name >> state;
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::stringstream switches;
    for (std::string line; std::getline(status, line);) {
      if (line.rfind("voluntary_ctxt_switches:", 0) == 0) switches << line;
    }
    const std::string now = state + switches.str();
    same = state == "S" && now == last ? same + 1 : 0;
    if (same >= 30) return true;  // 300 ms
    last = now;
    std::this_thread::sleep_for(kPollStep);
  }
  return false;
}

TEST_F(TmuxPaneTest, SigtermWhileHeldByCtrlSStillGivesTheTerminalBack) {
  StartDriver("until-stop");
  ASSERT_FALSE(HasFatalFailure());
  const std::string child = AwaitFile(marker_ + ".child");
  ASSERT_FALSE(child.empty()) << "the driver never started its run";
  bool drawing = false;
  for (int step = 0; step < kPollSteps && !drawing; ++step) {
    drawing = Capture(false)[9].rfind("SearchName", 0) == 0;
    if (!drawing) std::this_thread::sleep_for(kPollStep);
  }
  ASSERT_TRUE(drawing) << "the run never drew its progress";
  int status = 0;
  Tmux("send-keys -t k C-s", status);
  ASSERT_EQ(0, status);
  const pid_t pid = std::stoi(child);
  ASSERT_TRUE(Blocked(pid)) << "Ctrl-S never held the output";
  ASSERT_EQ(0, kill(pid, SIGTERM));
  // Ended with its output still held: the stop does not wait for Ctrl-Q.
  EXPECT_FALSE(AwaitFile(marker_ + ".ended").empty());
  Tmux("send-keys -t k C-q", status);
  ASSERT_EQ(0, status);
  Outcome outcome;
  FinishDriver(outcome);
  EXPECT_EQ("exit 1 mode-kept 15 1", outcome.report);
  EXPECT_EQ("1\n", outcome.cursor_flag) << "cursor still hidden";
  EXPECT_EQ("0 24\n", outcome.scroll_region) << "scrolling region still set";
  EXPECT_EQ("KORVANTE v1.1 * RBBS/Vexo FMS Manager (c) KORVANTE contributors",
            outcome.text[0]);
  ExpectTerminalGivenBack(outcome);
}

}  // namespace
