/*
 * Composes the program's fixed screens from the console's drawing calls, relying on the colour and
 * cursor each call leaves for the next. DrawHeader sets up the page, and the two progress
 * functions then overwrite names on the row where it left the cursor.
 */
#include "console/screens.h"

#include "console/console.h"
#include "textio/text.h"

namespace console {
namespace {

constexpr std::string_view kTitleLine =
    "KORVANTE v1.1 * RBBS/Vexo FMS Manager"
    " (c) KORVANTE contributors";

// The colours go back to 7 on 0 before the last line end, because a scroll fills the new row with
// the current colours and would otherwise leave a band of background 4.
void ShowMissing(std::string_view what, std::string_view name) {
  WriteLine("");
  SetColour(15, 4);
  WriteText(what);
  WriteText(name);
  WriteText(" Not Found! ");
  SetColour(7, 0);
  WriteLine("");
}

// Label and dot leader take 18 columns, so every value starts in column 19.
void HeaderRow(std::string_view label, std::string_view leader,
               std::string_view value) {
  // A new label needs a leader that keeps the sum: "Config File" is 11 bytes and its leader 7,
  // "Data File" 9 and 9.
  SetColour(9);
  WriteText(label);
  SetColour(11);
  WriteText(leader);
  SetColour(14);
  WriteLine(value);
}

}  // namespace

void ShowUsage() {
  SetColour(15);
  WriteLine("");
  WriteLine(kTitleLine);
  SetColour(9);
  WriteLine("USEAGE:");
  SetColour(11);
  WriteLine("KORVANTE filename.ext      (filename.ext = KORVANTE config file)");
}

void ShowConfigMissing(std::string_view ConfigFile) {
  ShowMissing(" ERROR! Configuration File ", ConfigFile);
}

void ShowDataFileMissing(std::string_view DLList) {
  ShowMissing(" ERROR! DATA File ", DLList);
}

void DrawHeader(const HeaderNames& names) {
  // Must come before the clear, which fills the window with the current colours.
  SetColour(7, 0);
  ClearWindow();
  SetColour(15);
  WriteLine(kTitleLine);
  WriteLine("");
  HeaderRow("Config File", "...... ", names.ConfigFile);
  HeaderRow("Input File", "....... ", names.InputFile);
  HeaderRow("OutPut File", "...... ",
            names.in_place ? names.InputFile : names.OutputFile);
  HeaderRow("Data File", "........ ", names.DLList);
  WriteLine("");
  SetColour(10);
  WriteLine("(Press <ESC> to abort)");
  WriteLine("");
  SetColour(2, 0);
  WriteText("SearchName");
  SetColour(3);
  // Has to match the column ShowComparedName writes to, so that the heading stands above its
  // names.
  SetColumn(15);
  WriteLine("MatchName");
  SetColour(15);
  WriteLine(textio::RepeatChar(26, "-"));
}

void ShowTraceLines(std::string_view WorkDLList, std::string_view DLList) {
  WriteText("WorkDLList$=");
  WriteLine(WorkDLList);
  WriteText("DLList$=");
  WriteLine(DLList);
}

// A stream gets no progress line: thousands of overwritten names are an
// animation for the eye, not a log.
void ShowSearchName(std::string_view NameCol) {
  // Without this test a stream would receive the bare names run together, since WriteTextAt passes
  // it the text with no line end.
  if (!ConsoleShowsProgress()) return;
  // Only the cells NameCol covers change: after a 13-byte name, an 8-byte one leaves columns 9 to
  // 13 as they were.
  WriteTextAt(10, 1, NameCol);
}

void ShowComparedName(std::string_view WorkName) {
  if (!ConsoleShowsProgress()) return;
  WriteTextAt(11, 15, WorkName);
}

}  // namespace console
