/*
 * Reads the run's options from KORVANTE_DRIVES and the command line, and builds the texts of
 * --help and --version. One table serves both sides: ParseOptions finds an argument's row through
 * FindOption and acts on its effect, while OptionLines prints the same rows. The environment is
 * read before the arguments, and both add to one list of drives. A wrong value leaves its reason
 * in `error` and ends the reading there, so a caller must look at `error` before it uses the rest.
 */
#include "run/options.h"

#include <algorithm>
#include <optional>
#include <string_view>

#include "dosfile/drive_map.h"
#include "run/version.h"

namespace run {
namespace {

constexpr char kSeeHelp[] = " (korvante --help lists them)";

// What ParseOptions does for a row; a new kind of option needs its effect here and a case in the
// switch there.
enum class Effect {
  kHelp,
  kVersion,
  kDryRun,
  kReport,
  kConvert,
  kAgain,
  kSummary,
  kDrive
};

// Every option, in the order --help lists them.
struct OptionRow {
  std::string_view name;
  std::string_view value;  // the value's name in --help; "" for none
  Effect effect;
  std::string_view help;  // lines ending in LF
};

constexpr OptionRow kOptions[] = {
    {"--dry-run", "", Effect::kDryRun,
     "do the whole run on temporary copies but replace nothing,\n"
     "then print the report\n"},
    {"--report", "", Effect::kReport,
     "after a good run, print what was stamped, the list entries\n"
     "that matched no line and the names listed more than once,\n"
     "then the summary line\n"},
    {"--summary", "", Effect::kSummary,
     "after a good run, print the report's summary line alone\n"},
    {"--convert", "", Effect::kConvert,
     "give every directory file of the chain the count column,\n"
     "as copy mode makes it, and replace the chain with them;\n"
     "files that have one are left as they are\n"},
    {"--drive", "C=FOLDER", Effect::kDrive,
     "drive C: is the host folder FOLDER (repeatable; also\n"
     "KORVANTE_DRIVES=\"C=/srv/bbs;D=/mnt/cd\", the option wins)\n"},
    {"--again", "", Effect::kAgain,
     "apply a download list that the run history (KORVANTE.HST)\n"
     "records as applied once more\n"},
    {"--help", "", Effect::kHelp, "print this text\n"},
    {"--version", "", Effect::kVersion,
     "print the version and how it was built\n"},
};

// The row `arg` names, with the value written into it ("--drive=C=...") in
// `value`; nullptr when none does.
const OptionRow* FindOption(std::string_view arg,
                            std::optional<std::string_view>& value) {
  // Without a "=" this is npos, which equals no row's length, so the substr calls below see a real
  // position only.
  const std::size_t equals = arg.find('=');
  for (const OptionRow& row : kOptions) {
    if (arg == row.name) return &row;
    // "--drive=C=/srv/bbs" has its first "=" at 7, the length of "--drive", and gives the value
    // "C=/srv/bbs". A row without a value does not match this way, so "--help=x" is an unknown
    // option.
    if (!row.value.empty() && equals == row.name.size() &&
        arg.substr(0, equals) == row.name) {
      value = arg.substr(equals + 1);
      return &row;
    }
  }
  return nullptr;
}

// The table's lines of --help: name and value, then the text from the
// 21st column on.
std::string OptionLines() {
  constexpr std::size_t kTextColumn = 20;
  std::string lines;
  for (const OptionRow& row : kOptions) {
    std::string head = "  " + std::string(row.name);
    if (!row.value.empty()) head += " " + std::string(row.value);
    // At least two spaces part the head from its text: "  --dry-run" has 11 characters and is
    // padded to 20, while "  --drive C=FOLDER" has 18 and just reaches 20. A longer head would
    // push its first help line to the right.
    head.resize(std::max(head.size() + 2, kTextColumn), ' ');
    std::string_view help = row.help;
    for (bool first = true; !help.empty(); first = false) {
      // Each help text must end in LF: without one, find gives npos, `end` wraps to 0 and the loop
      // never gets any further.
      const std::size_t end = help.find('\n') + 1;
      lines += first ? head : std::string(kTextColumn, ' ');
      lines += help.substr(0, end);
      help.remove_prefix(end);
    }
  }
  return lines;
}

// "C=/srv/bbs": a drive letter, "=", a folder.
bool ParseDrive(std::string_view text, std::pair<char, std::string>& drive) {
  // The folder needs at least one character, so "C=" is refused; whether it exists is not looked
  // at here.
  if (text.size() < 3 || !dosfile::IsDriveLetter(text[0]) || text[1] != '=') {
    return false;
  }
  drive = {text[0], std::string(text.substr(2))};
  return true;
}

bool ParseDrivesVariable(std::string_view value, Options& options) {
  while (!value.empty()) {
    const std::size_t end = value.find(';');
    const std::string_view entry = value.substr(0, end);
    value = end == std::string_view::npos ? std::string_view()
                                          : value.substr(end + 1);
    // Empty entries are passed over, so "C=/srv/bbs;;D=/mnt/cd;" gives two drives.
    if (entry.empty()) continue;
    std::pair<char, std::string> drive;
    if (!ParseDrive(entry, drive)) {
      options.error = "KORVANTE_DRIVES: \"" + std::string(entry) +
                      "\" is not a drive mapping such as C=/srv/bbs";
      return false;
    }
    options.drives.push_back(std::move(drive));
  }
  return true;
}

}  // namespace

Options ParseOptions(int argc, const char* const* argv,
                     const char* drives_variable) {
  Options options;
  if (drives_variable != nullptr &&
      !ParseDrivesVariable(drives_variable, options)) {
    return options;
  }
  // Taken before any --drive is added: Start checks that the folders from this index on exist, and
  // leaves the environment's unchecked.
  options.first_option_drive = options.drives.size();
  int i = 1;
  for (; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg.substr(0, 2) != "--") break;
    // The "--" itself is passed over, so that a configuration name starting with "--" can follow
    // it.
    if (arg == "--") {
      ++i;
      break;
    }
    std::optional<std::string_view> value;
    const OptionRow* row = FindOption(arg, value);
    if (row == nullptr) {
      options.error = "unknown option " + std::string(arg) + kSeeHelp;
      return options;
    }
    switch (row->effect) {
      case Effect::kHelp:
        options.help = true;
        return options;
      case Effect::kVersion:
        options.version = true;
        return options;
      case Effect::kDryRun:
        options.dry_run = true;
        break;
      case Effect::kReport:
        options.report = true;
        break;
      case Effect::kConvert:
        options.convert = true;
        break;
      case Effect::kAgain:
        options.again = true;
        break;
      case Effect::kSummary:
        options.summary = true;
        break;
      case Effect::kDrive: {
        // Only a bare --drive takes the next argument, whatever it looks like. "--drive=" keeps
        // its empty value and is refused below, as is a --drive that ends the command line.
        if (!value && i + 1 < argc) value = argv[++i];
        std::pair<char, std::string> drive;
        if (!ParseDrive(value.value_or(""), drive)) {
          options.error =
              "option --drive needs a drive letter and a folder, "
              "as in --drive C=/srv/bbs" +
              std::string(kSeeHelp);
          return options;
        }
        options.drives.push_back(std::move(drive));
        break;
      }
    }
  }
  // With options alone this is argc, so CommandTail has nothing to join and the default
  // configuration name is used.
  options.first_name_argument = i;
  return options;
}

std::string HelpText() {
  return "Usage: korvante [OPTION]... [CONFIGFILE]\n"
         "Stamps the download counts of a download list into the count "
         "column of a\n"
         "board's FMS directory files: in place, adding to the counts of a "
         "chain of\n"
         "directory files, or into a copy of a directory file that gains "
         "the column.\n"
         "\n"
         "CONFIGFILE (KORVANTE.CFG by default) holds four lines ending in CR "
         "LF:\n"
         "  1  the first directory file, such as C:\\BBS\\DIR1.DIR\n"
         "  2  the width of the description column, such as 46\n"
         "  3  the download list (name,count pairs), or NONE\n"
         "  4  the output file of copy mode (not used by --convert)\n"
         "\n"
         "Options come before CONFIGFILE; -- ends them.\n" +
         OptionLines() +
         "\n"
         "Exit status: 0 the run completed; 1 it ended with an error, said on "
         "standard\n"
         "error, the board unchanged; 2 it could not start (usage screen, "
         "missing\n"
         "configuration file or download list, or a wrong option); 3 the "
         "board was\n"
         "updated but something after that failed (the report, a flush, the "
         "history);\n"
         "4 the download list was applied already (see --again).\n";
}

// Adjacent literals are joined at compile time, so both macros must expand to string literals.
std::string VersionText() {
  return "korvante " KORVANTE_VERSION "\n" KORVANTE_BUILD_FACTS "\n";
}

}  // namespace run
