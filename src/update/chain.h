#ifndef KORVANTE_UPDATE_CHAIN_H_
#define KORVANTE_UPDATE_CHAIN_H_

// The chain driver: the walk of the chain that the headers' "CH(...)"
// markers name, one pass per directory file, and the replacement of the
// whole chain (or of the copy-mode output) at the end, all or nothing.

#include <functional>
#include <string>
#include <string_view>

#include "update/run_config.h"

namespace update {

// The name between the first "CH(" of `first_line` and the first ")" after
// it; "" when there is no complete marker.
std::string ChainedName(std::string_view first_line);

// Resolves the first directory file once for the run, under the link rule,
// so that even its first line is read from the file the run will replace.
// Throws RunError for a link the rule refuses or a file that is not there.
void ResolveFirstFile(std::string_view InputFile);

// When standard output or standard error is a file the run has resolved
// (a directory file, the list, the output, one of the run's own files) or
// the configuration file: the error line for it ("standard output is
// DIR2.DIR, a file of this board"), with that stream barred from every
// later write. "" otherwise.
std::string StreamOnBoard(std::string_view ConfigFile);

// Runs for each directory file, with its name, after every pass and just
// before the check that no other program changed it. A seam for tests that
// change the file then.
using BeforeReplace = std::function<void(const std::string& InputFile)>;

// What a run that got through its replacement has to tell.
struct ChainOutcome {
  // The directory files (or the copy-mode output) were replaced: from here
  // on no failure may say that the board is as it was.
  bool replaced = false;
  // What failed after the replacement (a folder flush, the history), as
  // the error line gives it, or "".
  std::string trouble;
  // A dry run that found what another run left at the names of its own
  // files says so instead of its passes, and ends: "" otherwise.
  std::string dry_run_stop;
};

// Walks and checks the whole chain (in place) or the first directory file
// (copy mode), locks the run's own files, reads the download list once,
// refuses a list the run history records (unless config.again), runs every
// pass and only then replaces the directory files (or the output file),
// then records the run in the history. With config.convert the chain is
// walked and replaced as in place, but only its files at copy mode's
// length, each with copy mode's pass; they and the files found converted
// are named in config.converted and config.found_converted. Throws
// RunError on any failure before the replacement, with every file of the
// board as it was; dosfile::RemoveRunFiles then clears the run's own
// files, as the entry's error exit does. Nothing after the replacement
// throws.
ChainOutcome RunChain(update::RunConfig& config,
                      const BeforeReplace& before_replace = {});

}  // namespace update

#endif  // KORVANTE_UPDATE_CHAIN_H_
