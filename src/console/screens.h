#ifndef KORVANTE_CONSOLE_SCREENS_H_
#define KORVANTE_CONSOLE_SCREENS_H_

// Every screen the program shows, with its texts, colours and places.

#include <string_view>

namespace console {

void ShowUsage();
void ShowConfigMissing(std::string_view ConfigFile);
void ShowDataFileMissing(std::string_view DLList);

// The run's four files as the header shows them.
struct HeaderNames {
  std::string_view ConfigFile;
  std::string_view InputFile;
  std::string_view OutputFile;
  std::string_view DLList;
  bool in_place = false;  // the output row then names the input file
};

// Rows 1 to 11: title, the four files, the progress line's heading.
void DrawHeader(const HeaderNames& names);

void ShowTraceLines(std::string_view WorkDLList, std::string_view DLList);

// The progress line: the directory line's name in columns 1-13, the work
// name compared with it in columns 15-27. Drawn on a terminal only.
void ShowSearchName(std::string_view NameCol);
void ShowComparedName(std::string_view WorkName);

}  // namespace console

#endif  // KORVANTE_CONSOLE_SCREENS_H_
