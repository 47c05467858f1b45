#include "run/options.h"

#include <string_view>

#include "dosfile/drive_map.h"
#include "run/version.h"

namespace run {
namespace {

constexpr std::string_view kDrive = "--drive";
constexpr char kSeeHelp[] = " (korvante --help lists them)";

// "C=/srv/bbs": a drive letter, "=", a folder.
bool ParseDrive(std::string_view text, std::pair<char, std::string>& drive) {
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
  int i = 1;
  for (; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg.substr(0, 2) != "--") break;
    if (arg == "--") {
      ++i;
      break;
    }
    if (arg == "--help") {
      options.help = true;
      return options;
    }
    if (arg == "--version") {
      options.version = true;
      return options;
    }
    if (arg == "--dry-run") {
      options.dry_run = true;
    } else if (arg == "--report") {
      options.report = true;
    } else if (arg == "--again") {
      options.again = true;
    } else if (arg == kDrive ||
               arg.substr(0, kDrive.size() + 1) == "--drive=") {
      std::string_view value;
      if (arg.size() > kDrive.size()) {
        value = arg.substr(kDrive.size() + 1);
      } else if (i + 1 < argc) {
        value = argv[++i];
      }
      std::pair<char, std::string> drive;
      if (!ParseDrive(value, drive)) {
        options.error =
            "option --drive needs a drive letter and a folder, "
            "as in --drive C=/srv/bbs" +
            std::string(kSeeHelp);
        return options;
      }
      options.drives.push_back(std::move(drive));
    } else {
      options.error = "unknown option " + std::string(arg) + kSeeHelp;
      return options;
    }
  }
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
         "  4  the output file of copy mode\n"
         "\n"
         "Options come before CONFIGFILE; -- ends them.\n"
         "  --dry-run         do the whole run on temporary copies but "
         "replace nothing,\n"
         "                    then print the report\n"
         "  --report          after a good run, print what was stamped, the "
         "list entries\n"
         "                    that matched no line and the names listed more "
         "than once\n"
         "  --drive C=FOLDER  drive C: is the host folder FOLDER (repeatable; "
         "also\n"
         "                    KORVANTE_DRIVES=\"C=/srv/bbs;D=/mnt/cd\", the "
         "option wins)\n"
         "  --again           apply a download list that the run history "
         "(KORVANTE.HST)\n"
         "                    records as applied once more\n"
         "  --help            print this text\n"
         "  --version         print the version and how it was built\n"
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

std::string VersionText() {
  return "korvante " KORVANTE_VERSION "\n" KORVANTE_BUILD_FACTS "\n";
}

}  // namespace run
