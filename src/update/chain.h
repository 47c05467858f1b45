#ifndef KORVANTE_UPDATE_CHAIN_H_
#define KORVANTE_UPDATE_CHAIN_H_

// The chain driver: one pass per directory file, the in-place replacement,
// and the move to the file that the first line's "CH(...)" names.

#include <functional>
#include <string>
#include <string_view>

#include "update/run_config.h"

namespace update {

// The name between the first "CH(" of `first_line` and the first ")" after
// it; "" when there is no complete marker.
std::string ChainedName(std::string_view first_line);

// Runs just before an updated copy replaces its directory file, with the
// directory file's name. A seam for tests that change the file then.
using BeforeReplace = std::function<void(const std::string& InputFile)>;

// Processes the first directory file (copy mode) or the whole chain (in
// place), then deletes the work file. Throws RunError on any failure; in
// place the directory file being processed is then as it was.
void RunChain(update::RunConfig& config,
              const BeforeReplace& before_replace = {});

}  // namespace update

#endif  // KORVANTE_UPDATE_CHAIN_H_
