// The console on a real terminal: the driver program runs in an 80 by 25
// tmux pane of a private server, and the pane's screen is read back.

#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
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
    const std::string name = "korvante-console-test-" + std::to_string(getpid());
    tmux_ = "env -u TMUX LC_ALL=C.UTF-8 tmux -L " + name + " -f /dev/null";
    marker_ = (std::filesystem::temp_directory_path() / (name + ".marker"))
                  .string();
    std::filesystem::remove(marker_);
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
    std::filesystem::remove(marker_);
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

  std::vector<std::string> Capture(bool with_escapes) {
    int status = 0;
    const std::string screen = Tmux(
        std::string("capture-pane -p -t k") + (with_escapes ? " -e" : ""),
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
    std::vector<std::string> text;
    std::vector<std::string> escaped;
  };

  // Runs the driver in the pane; reads the live pane's cursor once the run
  // is over, the screen once the pane is dead.
  void RunDriver(const std::string& mode, Outcome& outcome) {
    int status = 0;
    Tmux("respawn-pane -k -t k " +
             Quoted(Quoted(KORVANTE_TMUX_DRIVER) + " " + mode + " " +
                    Quoted(marker_)),
         status);
    ASSERT_EQ(0, status);
    for (int step = 0; step < kPollSteps && outcome.report.empty(); ++step) {
      std::ifstream in(marker_);
      std::getline(in, outcome.report);
      if (outcome.report.empty()) std::this_thread::sleep_for(kPollStep);
    }
    ASSERT_FALSE(outcome.report.empty()) << "the driver never reported";
    outcome.cursor_flag = Display("#{cursor_flag}");
    std::filesystem::remove(marker_);
    bool dead = false;
    for (int step = 0; step < kPollSteps && !dead; ++step) {
      dead = Display("#{pane_dead}") == "1\n";
      if (!dead) std::this_thread::sleep_for(kPollStep);
    }
    ASSERT_TRUE(dead) << "the pane never ended";
    outcome.text = Capture(false);
    outcome.escaped = Capture(true);
    ASSERT_EQ(25u, outcome.text.size());
    ASSERT_EQ(25u, outcome.escaped.size());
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
        progress};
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
  struct Colours { std::size_t row; const char* escaped; };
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
}

TEST_F(TmuxPaneTest, SigtermDrawsTheLastFrameAndGivesTheTerminalBack) {
  Outcome outcome;
  RunDriver("sigterm", outcome);
  EXPECT_EQ("signal 15 mode-kept 14 28", outcome.report);
  EXPECT_EQ("1\n", outcome.cursor_flag) << "cursor still hidden";
  ExpectScreen(outcome, "FILE1500.ZIP  WORK1502.ZIP");
}

}  // namespace
