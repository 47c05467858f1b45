#ifndef KORVANTE_RUN_OPTIONS_H_
#define KORVANTE_RUN_OPTIONS_H_

// The command line's options. They come first: the first argument that does
// not start with "--" and every one after it name the configuration file,
// so a command line without options means what it always meant.

#include <string>
#include <utility>
#include <vector>

namespace run {

struct Options {
  bool help = false;
  bool version = false;
  bool dry_run = false;
  bool report = false;
  bool convert = false;
  bool again = false;  // apply a list the run history records once more
  bool summary = false;
  // Upper-case letter and folder, in the order given; the command line's
  // after the environment's, so it wins for a letter given in both.
  std::vector<std::pair<char, std::string>> drives;
  std::size_t first_option_drive = 0;  // drives[this...] are --drive's
  int first_name_argument = 1;         // where the configuration name starts
  std::string error;                   // the reason the run cannot start, or ""
};

// Reads the options of argv[1...] up to the configuration name, with
// `drives_variable` the value of KORVANTE_DRIVES (nullptr when unset).
// Stops at the first --help, --version or error.
Options ParseOptions(int argc, const char* const* argv,
                     const char* drives_variable);

// The texts of --help and --version, lines ending in LF.
std::string HelpText();
std::string VersionText();

}  // namespace run

#endif  // KORVANTE_RUN_OPTIONS_H_
