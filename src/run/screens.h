#ifndef KORVANTE_RUN_SCREENS_H_
#define KORVANTE_RUN_SCREENS_H_

// Every screen the program shows, with its texts, colours and places.

#include <string_view>

#include "run/run_config.h"

namespace run {

void ShowUsage();
void ShowConfigMissing(std::string_view ConfigFile);
void ShowDataFileMissing(std::string_view DLList);

// Rows 1 to 11: title, the four files, the progress line's heading.
void DrawHeader(const RunConfig& config);

void ShowTraceLines(std::string_view WorkDLList, std::string_view DLList);

// The progress line: the directory line's name in columns 1-13, the work
// name compared with it in columns 15-27. Drawn on a terminal only.
void ShowSearchName(std::string_view NameCol);
void ShowComparedName(std::string_view WorkName);

}  // namespace run

#endif  // KORVANTE_RUN_SCREENS_H_
