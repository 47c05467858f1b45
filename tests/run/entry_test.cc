// The command line's pieces in-process, one row per case, on both hosts:
// the options, the command tail that names the configuration and the
// escaping of what is written to the terminal.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "run/options.h"
#include "run/start.h"

namespace run {
namespace {

// argv of `args`, "korvante" first.
class Argv {
 public:
  // The pointers are taken only after the last word is in, because a vector that grows moves its
  // strings and would leave them dangling. words_ must not change afterwards.
  explicit Argv(const std::vector<std::string>& args) {
    words_.reserve(args.size() + 1);
    words_.emplace_back("korvante");
    words_.insert(words_.end(), args.begin(), args.end());
    for (const std::string& word : words_) pointers_.push_back(word.c_str());
  }
  // Counts the program name, so no arguments give 1. The array has no closing null pointer;
  // readers must go by this count.
  int argc() const { return static_cast<int>(pointers_.size()); }
  const char* const* argv() const { return pointers_.data(); }

 private:
  std::vector<std::string> words_;
  std::vector<const char*> pointers_;
};

// Every field of `options` in one line, so a row's failure shows them all.
std::string Describe(const Options& options) {
  // The flags come in this fixed order, not in the order given: --report --version reads "version
  // report".
  std::string text;
  if (options.help) text += "help ";
  if (options.version) text += "version ";
  if (options.dry_run) text += "dry-run ";
  if (options.report) text += "report ";
  // Mappings are listed in their stored order with repeated letters kept, which lets a row show
  // which of two comes last.
  for (const auto& [letter, folder] : options.drives) {
    text += std::string(1, letter) + "=" + folder + " ";
  }
  text += "name at " + std::to_string(options.first_name_argument);
  if (!options.error.empty()) text += "; " + options.error;
  return text;
}

// Compared with the whole text of Describe, so it fits only rows where no flag or mapping was
// taken before the error.
constexpr char kDriveError[] =
    "name at 1; option --drive needs a drive letter and a folder, as in "
    "--drive C=/srv/bbs (korvante --help lists them)";

TEST(OptionsTest, ParsedRowByRow) {
  struct Row {
    std::vector<std::string> args;
    // No value means that the variable is unset and passes a null pointer; "" passes a variable
    // that is set but empty.
    std::optional<std::string> drives_variable;
    std::string parsed;
  };
  // Parsing stops at the first word that is no option, so --report after NIGHTLY.CFG is not seen,
  // and "-x" counts as a name. "--" is stepped over, which puts the name at 2. --help and
  // --version also stop it: an unknown word after --help is no error, and --dry-run after
  // --version is not set. A bad KORVANTE_DRIVES is reported even with --help.
  const Row kRows[] = {
      {{}, {}, "name at 1"},
      {{"NIGHTLY.CFG", "--report"}, {}, "name at 1"},
      {{"-x"}, {}, "name at 1"},
      {{"--dry-run", "--report", "A.CFG"}, {}, "dry-run report name at 3"},
      {{"--report", "--report"}, {}, "report name at 3"},
      {{"--", "--odd.cfg"}, {}, "name at 2"},
      {{"--dry-run", "--", "--report"}, {}, "dry-run name at 3"},
      {{"--drive", "C=/srv/bbs", "A.CFG"}, {}, "C=/srv/bbs name at 3"},
      {{"--drive=c=/srv/bbs", "--drive", "D=/mnt/cd"},
       {},
       "c=/srv/bbs D=/mnt/cd name at 4"},
      {{"--drive", "C==x"}, {}, "C==x name at 3"},
      // The environment's mappings come first, so the command line wins.
      {{"--drive", "C=/c"}, "C=/a;;D=/b;", "C=/a D=/b C=/c name at 3"},
      {{}, "", "name at 1"},
      {{"--help", "--word"}, {}, "help name at 1"},
      {{"--report", "--version", "--dry-run"}, {}, "version report name at 1"},
      {{"--word"},
       {},
       "name at 1; unknown option --word (korvante --help lists them)"},
      {{"--dry-run=yes"},
       {},
       "name at 1; unknown option --dry-run=yes (korvante --help lists "
       "them)"},
      {{"--drivex=C=/a"},
       {},
       "name at 1; unknown option --drivex=C=/a (korvante --help lists "
       "them)"},
      {{"--drive"}, {}, kDriveError},
      {{"--drive="}, {}, kDriveError},
      {{"--drive=C:/srv/bbs"}, {}, kDriveError},
      {{"--drive", "C="}, {}, kDriveError},
      {{"--drive", "1=/srv"}, {}, kDriveError},
      {{"--drive", "--report"}, {}, kDriveError},
      {{"--help"},
       "C=/srv/bbs;/mnt/cd",
       "C=/srv/bbs name at 1; KORVANTE_DRIVES: \"/mnt/cd\" is not a drive "
       "mapping such "
       "as C=/srv/bbs"},
  };
  for (const Row& row : kRows) {
    const Argv argv(row.args);
    const Options options = ParseOptions(
        argv.argc(), argv.argv(),
        row.drives_variable ? row.drives_variable->c_str() : nullptr);
    EXPECT_EQ(row.parsed, Describe(options))
        << ::testing::PrintToString(row.args)
        << " KORVANTE_DRIVES=" << row.drives_variable.value_or("(unset)");
  }
}

TEST(OptionsTest, HelpListsEveryOptionTheParserTakes) {
  const std::string help = HelpText();
  // Kept by hand: a new option has to be added here to be checked.
  for (const char* option :
       {"--dry-run", "--report", "--drive", "--help", "--version"}) {
    // The line start and the closing blank keep a longer option, or a mention inside a sentence,
    // from matching.
    const std::string line = std::string("\n  ") + option + " ";
    EXPECT_NE(std::string::npos, help.find(line)) << option;
    // "C=/a" is the value that --drive needs; for the flags it is just a name.
    const Argv argv({option, "C=/a"});
    EXPECT_EQ("", ParseOptions(argv.argc(), argv.argv(), nullptr).error)
        << option;
  }
  // Steps from line to line; end is set first thing in each pass. The limit of 79 does not count
  // the LF.
  for (std::size_t at = 0, end; at < help.size(); at = end + 1) {
    end = help.find('\n', at);
    ASSERT_NE(std::string::npos, end) << "the text ends in LF";
    EXPECT_LE(end - at, 79u) << help.substr(at, end - at);
  }
}

TEST(CommandTailTest, JoinedTrimmedCutAndUpperCased) {
  struct Row {
    std::vector<std::string> args;
    // An index into argv, where 0 is the program name. With one argument, 2 is past the end and
    // gives an empty tail.
    int first;
    std::string tail;
  };
  // Words are joined by one blank each, so an empty word between two others leaves two blanks.
  // Blanks are trimmed at the front only. A CR ends the tail and drops the later words too. Only
  // ASCII letters change case; the bytes of the UTF-8 letter stay as they are.
  const Row kRows[] = {
      {{}, 1, ""},
      {{"   "}, 1, ""},
      {{"nightly.cfg"}, 1, "NIGHTLY.CFG"},
      {{"  my", "board.cfg "}, 1, "MY BOARD.CFG "},
      {{"a", "", "b"}, 1, "A  B"},
      {{"", "a"}, 1, "A"},
      {{"c:\\bbs\\x.cfg"}, 1, "C:\\BBS\\X.CFG"},
      {{"x.cfg\rjunk", "more"}, 1, "X.CFG"},
      {{"a\r", "b"}, 1, "A"},
      {{"\xc3\xa4x.cfg"}, 1, "\xc3\xa4X.CFG"},
      {{"--dry-run", "x.cfg"}, 2, "X.CFG"},
      {{"--dry-run"}, 2, ""},
  };
  for (const Row& row : kRows) {
    const Argv argv(row.args);
    EXPECT_EQ(row.tail, CommandTail(argv.argc(), argv.argv(), row.first))
        << ::testing::PrintToString(row.args) << " from " << row.first;
  }
}

TEST(EscapeForTerminalTest, EveryByteOutsideTheVisibleRangeAsHex) {
  struct Row {
    // A view with a length, so that a row can hold a NUL byte.
    std::string_view text;
    std::string escaped;
  };
  // Blank to "~" (0x20 to 0x7E) passes unchanged, and 0x7F is the first byte above that to be
  // escaped. A backslash is not escaped itself, so the text "\x41" comes out as it went in. Bytes
  // are taken singly: a two-byte UTF-8 letter becomes two escapes.
  const Row kRows[] = {
      {"", ""},
      {" DIR1.DIR: ~ok", " DIR1.DIR: ~ok"},
      {"\x1b[2J", "\\x1B[2J"},
      {"a\nb\r\t", "a\\x0Ab\\x0D\\x09"},
      {std::string_view("a\0b", 3), "a\\x00b"},
      {"\x1f\x7f", "\\x1F\\x7F"},
      {"\x80\xc3\xa4\xff", "\\x80\\xC3\\xA4\\xFF"},
      {"\\x41", "\\x41"},
  };
  for (const Row& row : kRows) {
    EXPECT_EQ(row.escaped, EscapeForTerminal(row.text))
        << ::testing::PrintToString(std::string(row.text));
  }
}

}  // namespace
}  // namespace run
