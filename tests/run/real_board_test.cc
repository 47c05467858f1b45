// The built binary on boards laid out as the board software writes them:
// width 40 (the board's own description width 45 with the count column),
// lines of 81 bytes, headers "\FMS ..." padded to the line length, new
// uploads with blank count columns, category codes after the count column.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "support/board.h"
#include "support/run_korvante.h"

namespace korvante_test {
namespace {

namespace fs = std::filesystem;

// The count excludes CR LF: 33 bytes of name, size and date, 40 of description, 5 of count, 1 of
// category and 2 blanks make 81. A width W fits such lines in place when W + 41 is their length;
// in copy mode, whose lines have no count column yet, it is W + 36, hence the 45 in the messages
// below.
constexpr std::size_t kLength = 81;  // width 40 + 41
// A char array, not a single char, so that it joins onto strings with + and can also start a
// concatenation with one.
constexpr char kEndMark[] = "\x1A";

// A file line: name, size, date, the description padded to 40, the count
// column, the category code; blank-padded to `length`.
std::string FileLine(std::string_view name, std::string_view count,
                     std::string_view description = "Some program",
                     std::size_t length = kLength) {
  // The name takes 13 bytes and the size and date text 20, so the description starts at byte 34,
  // the count column covers bytes 74-78 and the category code is byte 79. The outer Pad fills up
  // to `length`, and CR LF is added after it, so a test that passes 83 gets 85 bytes in the file.
  return Pad(std::string(Pad(name, 13)) + "   148223 02-11-94  " +
                 Pad(description, 40) + Pad(count, 5) + "1",
             length) +
         kCrLf;
}

// What the board writes for an upload: the count column left blank.
std::string Upload(std::string_view name,
                   std::string_view description = "New upload",
                   std::size_t length = kLength) {
  // Five blanks are not the same as "00000": a listed upload is stamped from nothing, while an
  // unlisted one must keep its blanks in place.
  return FileLine(name, "     ", description, length);
}

// The header has to be as long as the lines below it, so a test that changes the length of its
// file lines passes the same `length` here. A chain marker such as CH(DIR2.DIR) goes in as part of
// `words`.
std::string BoardHeader(std::string_view words, std::size_t length = kLength) {
  return Pad("\\FMS " + std::string(words), length) + kCrLf;
}

// Continues the description of the file line above. The 33 blanks cover the name, size and date
// columns, so the text starts at byte 34, where descriptions start; the run must carry such a line
// over unchanged.
std::string Extended(std::string_view text) {
  return Pad(std::string(33, ' ') + std::string(text), kLength) + kCrLf;
}

// The blank after the backslash is what sets a comment apart from a "\FMS" header, and the chain
// test depends on that difference.
std::string Comment(std::string_view text) {
  return Pad("\\ " + std::string(text), kLength) + kCrLf;
}

// A board of directory files DIR1.DIR, DIR2.DIR, ..., the list and a
// configuration of `width`.
Files RealBoard(const std::vector<std::string>& directories,
                const std::string& list, std::string_view width = "40",
                std::string_view output = "DIR1.NEW") {
  // The configuration always starts the chain at DIR1.DIR. Later directories are reached only if a
  // header in `directories` names them, so a test can lay a DIR2.DIR that the run must not touch.
  Files files;
  for (std::size_t i = 0; i < directories.size(); ++i) {
    // Names count from 1 while the vector counts from 0: directories[1] becomes DIR2.DIR, the name
    // the CH(DIR2.DIR) headers use.
    files["DIR" + std::to_string(i + 1) + ".DIR"] = directories[i];
  }
  files["DLLIST.TXT"] = list;
  files["KORVANTE.CFG"] = Config("DIR1.DIR", "DLLIST.TXT", output, width);
  return files;
}

// One run: the board before it, and what must hold after it. `err` is compared whole, so an empty
// string demands a silent standard error, while `report_part` need only occur somewhere in
// standard output.
struct Row {
  const char* name;
  Files files;
  int status;
  std::string err;
  // An empty map is the strongest demand: all files laid must keep their bytes, which is how the
  // refused runs are checked.
  Files want;  // the files that change; every other one stays as it was
  std::string report_part;  // "" for none
};

// Lays each board in a fresh folder, runs the binary on it and compares status, standard error and
// files. No configuration file is named on the command line, so each row's board must hold a
// KORVANTE.CFG.
void RunRows(const std::vector<Row>& rows) {
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    TempFolder folder;
    Lay(folder, row.files);
    const RunResult result = RunKorvante(folder.path(), {"--report"});
    EXPECT_EQ(row.status, result.exit_status) << result.err;
    EXPECT_EQ(row.err, result.err);
    for (const auto& [name, bytes] : row.files) {
      const auto changed = row.want.find(name);
      // A laid file missing from `want` is compared with its own starting bytes, so a row fails on
      // a change it did not announce, even in a file it does not mention.
      EXPECT_EQ(changed == row.want.end() ? bytes : changed->second,
                ReadFile(folder / name))
          << name;
    }
    // Covers files the run has to create, such as FILES.NEW in copy mode; the loop above sees only
    // names that were laid before the run.
    for (const auto& [name, bytes] : row.want) {
      if (row.files.count(name) == 0) {
        // A failed ASSERT returns from RunRows, so the remaining rows are not run; the EXPECTs let
        // them go on.
        ASSERT_TRUE(fs::exists(folder / name)) << name;
        EXPECT_EQ(bytes, ReadFile(folder / name)) << name;
      }
    }
    // RealBoard names DIR1.NEW as output by default, and an in-place run or a refused one must not
    // create it. A copy mode row that succeeds therefore needs another output name, which is why
    // those rows use FILES.NEW.
    EXPECT_FALSE(fs::exists(folder / "DIR1.NEW"));
    if (!row.report_part.empty()) {
      EXPECT_NE(std::string::npos, result.out.find(row.report_part))
          << result.out;
    }
  }
}

// The count column as the board leaves it: a count, blanks on a new upload,
// or text where a description fills its whole area; and a width that puts
// the column anywhere else.
TEST(RealBoardTest, CountColumnsOfNewUploadsAndFullDescriptions) {
  const std::string head = BoardHeader("TOP");
  const std::string arcpak = FileLine("ARCPAK25.ZIP", "00412", "ArcPak 2.5");
  const std::string dskchk = FileLine("DSKCHK31.ZIP", "00097", "Disk checker");
  const std::string memmap = FileLine("MEMMAP.ZIP", "01203", "Memory map");
  // Three file lines with true counts, enough to outnumber the one or two texts that some rows
  // add. The extended line and the comment between them must not be taken for file lines.
  const std::string body = arcpak + Extended("| needs 512K") +
                           Comment("Older versions: ask the sysop") + dskchk +
                           memmap;
  // " DOS5" is the end of a description that runs on through the count column. It does not read as
  // a number, so a listed line has it replaced, counting from 0; " 1995" in a later row does read
  // as one and is left alone.
  const std::string dos5 =
      FileLine("DOSUTIL.ZIP", " DOS5", "Utilities for the command line, needs");
  // ARCPAK25.ZIP goes from 00412 to 00413, and NEWGAME.ZIP, whose column is blank, starts from 0
  // and gets 00003.
  const std::string list = "ARCPAK25.ZIP,1\r\nNEWGAME.ZIP,3\r\n";
  const std::string fits = " (the width is line 2 of KORVANTE.CFG)\n";
  // Texts are weighed against counts over the file lines: one or two texts beside three counts
  // pass, three texts beside one count end the run. At width 39 the column is read one byte early,
  // at bytes 73-77, so "00412" after a blank shows as " 0041" and none of the three is a count. At
  // width 35 it falls on bytes 69-73, blanks inside the descriptions, so the line length has to
  // reveal the mistake.
  std::vector<Row> rows = {
      {"blanks on a new upload",
       RealBoard({head + body + Upload("NEWGAME.ZIP") + kEndMark}, list),
       0,
       "",
       {{"DIR1.DIR",
         head + FileLine("ARCPAK25.ZIP", "00413", "ArcPak 2.5") +
             Extended("| needs 512K") +
             Comment("Older versions: ask the sysop") + dskchk + memmap +
             FileLine("NEWGAME.ZIP", "00003", "New upload") + kEndMark}},
       "NEWGAME.ZIP        -> 00003\r\n"},
      {"a description whose last characters stand in the count column",
       RealBoard({head + body + dos5}, "DOSUTIL.ZIP,2\r\n"),
       0,
       "",
       {{"DIR1.DIR", head + body +
                         FileLine("DOSUTIL.ZIP", "00002",
                                  "Utilities for the command line, needs")}},
       "DOSUTIL.ZIP   DOS5 -> 00002 (replaced the text \" DOS5\")\r\n"},
      {"text that reads as a number is left as it is",
       RealBoard({head + body + FileLine("TAXES.ZIP", " 1995", "Tax forms of") +
                  FileLine("DOORS.ZIP", "   12", "Door kit")},
                 "TAXES.ZIP,4\r\nDOORS.ZIP,5\r\nMEMMAP.ZIP,1\r\n"),
       0,
       "korvante: count column of TAXES.ZIP in DIR1.DIR holds \" 1995\", not "
       "a count: the line is left as it is\n"
       "korvante: count column of DOORS.ZIP in DIR1.DIR holds \"   12\", not "
       "a count: the line is left as it is\n",
       {{"DIR1.DIR", head + arcpak + Extended("| needs 512K") +
                         Comment("Older versions: ask the sysop") + dskchk +
                         FileLine("MEMMAP.ZIP", "01204", "Memory map") +
                         FileLine("TAXES.ZIP", " 1995", "Tax forms of") +
                         FileLine("DOORS.ZIP", "   12", "Door kit")}},
       "MEMMAP.ZIP  01203 -> 01204\r\n"},
      {"text on most lines",
       RealBoard({head + FileLine("A.ZIP", "  ABC") + dos5 +
                  FileLine("B.ZIP", "XXXXX") + arcpak},
                 list),
       1,
       "korvante: columns: DIR1.DIR: at width 40 the count column holds text "
       "on 3 file lines and a count on 1 (A.ZIP: \"  ABC\"): lines of 81 "
       "bytes fit width 40 in place, 45 in copy mode" +
           fits,
       {},
       ""},
      {"width one too small",
       RealBoard({head + body + Upload("NEWGAME.ZIP")}, list, "39"),
       1,
       "korvante: columns: DIR1.DIR: at width 39 the count column holds text "
       "on 3 file lines and a count on 0 (ARCPAK25.ZIP: \" 0041\"): lines of "
       "81 bytes fit width 40 in place, 45 in copy mode" +
           fits,
       {},
       ""},
      {"width one too large",
       RealBoard({head + body + Upload("NEWGAME.ZIP")}, list, "41"),
       1,
       "korvante: columns: DIR1.DIR: lines of 81 bytes do not fit width 41; "
       "they fit width 40 in place, 45 in copy mode" +
           fits,
       {},
       ""},
      {"width five too small, descriptions ending in blanks",
       RealBoard({head + body + Upload("NEWGAME.ZIP")}, list, "35"),
       1,
       "korvante: columns: DIR1.DIR: at width 35 no file line holds a count, "
       "and lines of 81 bytes put the count column inside the descriptions: "
       "lines of 81 bytes fit width 40 in place, 45 in copy mode" +
           fits,
       {},
       ""},
      {"a chain whose second file holds only new uploads",
       RealBoard({BoardHeader("CH(DIR2.DIR)") + body,
                  head + Upload("NEWGAME.ZIP") + Upload("OTHER.ZIP")},
                 list),
       0,
       "",
       {{"DIR1.DIR", BoardHeader("CH(DIR2.DIR)") +
                         FileLine("ARCPAK25.ZIP", "00413", "ArcPak 2.5") +
                         Extended("| needs 512K") +
                         Comment("Older versions: ask the sysop") + dskchk +
                         memmap},
        {"DIR2.DIR", head + FileLine("NEWGAME.ZIP", "00003", "New upload") +
                         Upload("OTHER.ZIP")}},
       ""},
      {"every column blank, lines of W + 43",
       RealBoard({BoardHeader("TOP", 83) + Upload("ARCPAK25.ZIP", "A", 83) +
                  Upload("NEWGAME.ZIP", "B", 83)},
                 list),
       0,
       "",
       {{"DIR1.DIR", BoardHeader("TOP", 83) +
                         FileLine("ARCPAK25.ZIP", "00001", "A", 83) +
                         FileLine("NEWGAME.ZIP", "00003", "B", 83)}},
       ""},
      {"every column blank, lines of W + 48",
       RealBoard({BoardHeader("TOP", 88) + Upload("ARCPAK25.ZIP", "A", 88) +
                  Upload("NEWGAME.ZIP", "B", 88)},
                 list),
       1,
       "korvante: columns: DIR1.DIR: at width 40 no file line holds a count, "
       "and lines of 88 bytes put the count column inside the descriptions: "
       "lines of 88 bytes fit width 47 in place, 52 in copy mode" +
           fits,
       {},
       ""},
  };
  // The last two boards hold no count at all, so the line length decides. At width 40, lines of 83
  // bytes are accepted and lines of 88 are refused, with 47 (88 - 41) and 52 (88 - 36) offered
  // instead.
  RunRows(rows);
}

// The board follows a chain only from its header: a first line that is a
// file line or a comment names no next file, whatever its text holds.
TEST(RealBoardTest, TheChainMarkerIsInTheHeaderOnly) {
  // The target of a possible chain. Its count of 00001 shows whether the run came here: it becomes
  // 00003 if the file is followed and stays if not.
  const std::string dir2 =
      BoardHeader("TOP") + FileLine("ARCPAK25.ZIP", "00001", "ArcPak 2.5");
  // ARCPAK25.ZIP stands only in DIR2.DIR and is listed in all three rows, so a chain followed by
  // mistake would change that file and fail the row.
  const std::string list = "ARCPAK25.ZIP,2\r\nMATCHER.ZIP,1\r\n";
  // "MATCH(pattern)" contains the letters "CH(", so a plain search of the first line would find a
  // marker there. The last row is the counterpart: the same marker in a real header, after other
  // words, must be followed.
  const std::vector<Row> rows = {
      {"a file line whose description holds MATCH(...)",
       RealBoard({FileLine("MATCHER.ZIP", "00004", "Finds MATCH(pattern) in") +
                      FileLine("OTHER.ZIP", "00001"),
                  dir2},
                 list),
       0,
       "",
       {{"DIR1.DIR",
         FileLine("MATCHER.ZIP", "00005", "Finds MATCH(pattern) in") +
             FileLine("OTHER.ZIP", "00001")}},
       ""},
      {"a comment line",
       RealBoard({Comment("the games are in CH(DIR2.DIR)") +
                      FileLine("MATCHER.ZIP", "00004"),
                  dir2},
                 list),
       0,
       "",
       {{"DIR1.DIR", Comment("the games are in CH(DIR2.DIR)") +
                         FileLine("MATCHER.ZIP", "00005")}},
       ""},
      {"the board's header",
       RealBoard({BoardHeader("TOP NOSORT CH(DIR2.DIR)") +
                      FileLine("MATCHER.ZIP", "00004"),
                  dir2},
                 list),
       0,
       "",
       {{"DIR1.DIR", BoardHeader("TOP NOSORT CH(DIR2.DIR)") +
                         FileLine("MATCHER.ZIP", "00005")},
        {"DIR2.DIR",
         BoardHeader("TOP") + FileLine("ARCPAK25.ZIP", "00003", "ArcPak 2.5")}},
       ""},
  };
  RunRows(rows);
}

// Every record is a whole line: one line of another length, LF line ends
// or bytes after the end mark end the run with nothing replaced; only the
// last line may lack its CR LF, and Ctrl-Z bytes may follow it.
TEST(RealBoardTest, EveryLineIsAWholeLineOrNothingChanges) {
  const std::string head = BoardHeader("TOP");
  const std::string a = FileLine("A.ZIP", "00001");
  const std::string b = FileLine("B.ZIP", "00002");
  std::string b_cut = b;
  // Offsets 79 and 80 are the two blanks after the category code. The CR LF moves up behind it,
  // leaving a line of 79 bytes.
  b_cut.erase(79, 2);  // trailing blanks lost in an edit
  std::string b_long = b;
  // Two more blanks before the CR LF give 83 bytes, so the line is wrong in length only and all
  // its columns are still in place.
  b_long.insert(79, "  ");
  std::string b_open = b;
  b_open.resize(kLength);  // no CR LF
  // Drops the CR of each CR LF pair. The search restarts from the beginning every time and ends
  // because a pair that lost its CR no longer matches.
  auto lf_only = [](std::string text) {
    for (std::size_t at; (at = text.find("\r\n")) != std::string::npos;) {
      text.erase(at, 1);
    }
    return text;
  };
  // In the rows that succeed, A.ZIP goes from 1 to 2 and B.ZIP from 2 to 12. Both names are listed
  // in the refused rows too, so a partial update would show there.
  const std::string list = "A.ZIP,1\r\nB.ZIP,10\r\n";
  const std::string shifts =
      ": a line of another length shifts every line after it\n";
  const std::string lf_cause =
      ": the file has LF line ends; KORVANTE reads DOS CR LF lines: convert "
      "it, for example with unix2dos\n";
  std::string copy_b = CopyLine("B.ZIP");
  // A copy mode line at width 46 is 82 bytes (46 + 36) before its CR LF; without its last two it
  // is 80, the length the message gives.
  copy_b.erase(80, 2);
  // The faulty line is sometimes in the second file of the chain, with DIR1.DIR sound and holding
  // a listed name. DIR1.DIR must stay unchanged even then, so the whole chain has to be checked
  // before any file is replaced. The 200 end marks are longer than a record with its CR LF (83
  // bytes), so they cannot be taken for one short last line.
  const std::vector<Row> rows = {
      {"a line that lost its trailing blanks",
       RealBoard({head + a + b_cut + FileLine("C.ZIP", "00003")}, list),
       1,
       "korvante: line 3 of DIR1.DIR is 79 bytes long, not 81" + shifts,
       {},
       ""},
      {"a longer line in the second file",
       RealBoard({BoardHeader("CH(DIR2.DIR)") + a, head + b_long + a}, list),
       1,
       "korvante: line 2 of DIR2.DIR is 83 bytes long, not 81" + shifts,
       {},
       ""},
      {"a line cut short in copy mode",
       {{"KORVANTE.CFG", Config("FILES.DIR", "DLLIST.TXT", "DIR1.NEW")},
        {"FILES.DIR", CopyLine("A.ZIP") + copy_b + CopyLine("C.ZIP")},
        {"DLLIST.TXT", list}},
       1,
       "korvante: line 2 of FILES.DIR is 80 bytes long, not 82" + shifts,
       {},
       ""},
      {"stray bytes after the last line",
       RealBoard({head + a + "B.ZIP  xx"}, list),
       1,
       "korvante: line 3 of DIR1.DIR is 9 bytes long, not 81" + shifts,
       {},
       ""},
      {"bytes after the end mark",
       RealBoard({head + a + kEndMark + b}, list),
       1,
       "korvante: line 3 of DIR1.DIR holds bytes after a Ctrl-Z, the DOS end "
       "mark, which only ends a file\n",
       {},
       ""},
      {"a first file with LF line ends",
       RealBoard({lf_only(head + a + b)}, list),
       1,
       "korvante: line 1 of DIR1.DIR ends in LF alone" + lf_cause,
       {},
       ""},
      {"a chained file with LF line ends",
       RealBoard({BoardHeader("CH(DIR2.DIR)") + a, lf_only(head + a + b)},
                 list),
       1,
       "korvante: line 1 of DIR2.DIR ends in LF alone" + lf_cause,
       {},
       ""},
      {"a line with LF alone among CR LF lines",
       RealBoard({head + a + lf_only(b) + a}, list),
       1,
       "korvante: line 3 of DIR1.DIR ends in LF alone" + lf_cause,
       {},
       ""},
      {"a last line without CR LF, then a Ctrl-Z",
       RealBoard({head + a + b_open + kEndMark}, list),
       0,
       "",
       {{"DIR1.DIR", head + FileLine("A.ZIP", "00002") +
                         FileLine("B.ZIP", "00012").substr(0, kLength) +
                         kEndMark}},
       "B.ZIP  00002 -> 00012\r\n"},
      {"end marks filling more than a record",
       RealBoard({head + a + b_open + std::string(200, '\x1A')}, list),
       0,
       "",
       {{"DIR1.DIR", head + FileLine("A.ZIP", "00002") +
                         FileLine("B.ZIP", "00012").substr(0, kLength) +
                         std::string(200, '\x1A')}},
       ""},
      {"copy mode keeps the end marks",
       {{"KORVANTE.CFG", Config("FILES.DIR", "DLLIST.TXT", "FILES.NEW")},
        {"FILES.DIR", CopyLine("A.ZIP") + CopyLine("B.ZIP").substr(0, 82) +
                          std::string(100, '\x1A')},
        {"DLLIST.TXT", list}},
       0,
       "korvante: FILES.NEW: a width of 46 gives descriptions of 51 "
       "characters with the count column; the board software reads "
       "description widths up to 46 only (a width of 41 or less)\n",
       {{"FILES.NEW", CopyLine("A.ZIP").insert(79, "00001") +
                          CopyLine("B.ZIP").substr(0, 82).insert(79, "00010") +
                          std::string(100, '\x1A')}},
       ""},
  };
  RunRows(rows);
}

// The board's own description width (45, with the count column) on line 2
// of an in-place board gives copy mode; line 4, unused in place, names
// another directory file of the board.
TEST(RealBoardTest, AWidthThatTurnsAnInPlaceBoardIntoCopyModeIsRefused) {
  const std::string dir2 = BoardHeader("TOP") + FileLine("GAME.ZIP", "00007");
  // Lines of 81 bytes fit width 45 exactly in copy mode (45 + 36), so the length raises no
  // objection. What gives the board away is the counts already standing at bytes 74-78, right
  // after 33 + 40 bytes.
  Row row{"the board's description width",
          RealBoard({BoardHeader("CH(DIR2.DIR)") +
                         FileLine("ARCPAK25.ZIP", "00412", "ArcPak 2.5") +
                         Upload("NEWGAME.ZIP") +
                         FileLine("DSKCHK31.ZIP", "00097", "Disk checker"),
                     dir2},
                    "ARCPAK25.ZIP,1\r\n", "45", "DIR2.DIR"),
          1,
          "korvante: DIR1.DIR already has a count column (columns 74-78): in "
          "place its width is 40 (line 2 of KORVANTE.CFG is the board's "
          "description width less 5)\n",
          {},
          ""};
  RunRows({row});
}

// Width and length refusals say what fits; copy mode past what the board
// reads says so and still writes its output.
TEST(RealBoardTest, WidthAndLengthMessagesSayWhatFits) {
  // A copy mode line for width 40: 33 + 40 bytes, then the category code and two blanks with no
  // count column between, 76 in all.
  const std::string copy_line =
      Pad("ARCPAK25.ZIP    148223 02-11-94  ArcPak 2.5", 73) + "1  \r\n";
  // In the second row the run succeeds and still writes to standard error: 46 + 5 is 51, over the
  // limit of 46. The count goes in at offset 79 (33 + 46), and B.ZIP, which is not listed, gets
  // 00000, since copy mode gives each file line a count.
  const std::vector<Row> rows = {
      {"a header not padded to the line length",
       {{"KORVANTE.CFG", Config("FILES.DIR", "NONE", "DIR1.NEW", "40")},
        {"FILES.DIR", "\\FMS TOP\r\n" + copy_line + copy_line}},
       1,
       "korvante: first line: FILES.DIR: 8 bytes long, shorter than line 2 "
       "(76 bytes): a header is padded with blanks to the length of the other "
       "lines\n",
       {},
       ""},
      {"copy mode past the description widths the board reads",
       {{"KORVANTE.CFG", Config("FILES.DIR", "DLLIST.TXT", "FILES.NEW")},
        {"FILES.DIR", CopyLine("A.ZIP") + CopyLine("B.ZIP")},
        {"DLLIST.TXT", "A.ZIP,3\r\n"}},
       0,
       "korvante: FILES.NEW: a width of 46 gives descriptions of 51 "
       "characters with the count column; the board software reads "
       "description widths up to 46 only (a width of 41 or less)\n",
       {{"FILES.NEW", CopyLine("A.ZIP").insert(79, "00003") +
                          CopyLine("B.ZIP").insert(79, "00000")}},
       ""},
  };
  RunRows(rows);
}

// Copy mode: a header keeps its bytes together, a restricted entry is
// counted by its name in bytes 2-13, in place too.
TEST(RealBoardTest, HeadersStayWholeAndRestrictedEntriesAreCounted) {
  // The marker takes bytes 58-76, across offset 73, where file lines get their count at width 40.
  // Five bytes put in there would cut the name into "CHAINED2.D" and "IR)", so the header gets its
  // five blanks at the end.
  const std::string header = Pad("\\FMS TOP", 57) + "CH(..\\CHAINED2.DIR)";
  // Guards the arithmetic above: the header must be as long as the file lines, 40 + 36 bytes, or
  // the run would be refused for another reason.
  ASSERT_EQ(76u, header.size());
  // The "=" takes byte 1 and pushes the name to bytes 2-13; one blank fewer follows, so the size,
  // date and description keep their columns.
  const std::string sysop =
      Pad("=SYSOPKIT.ZIP   148223 02-11-94  5 Sysop tools", 73) + "1  ";
  const std::string game =
      Pad("GAME.ZIP        148223 02-11-94  A game", 73) + "1  ";
  // The names are listed without the "=", so SYSOPKIT.ZIP matches only if the mark is skipped when
  // the line's name is read.
  const std::string list = "SYSOPKIT.ZIP,4\r\nGAME.ZIP,2\r\n";
  // "=SYSOPKIT.ZIP" is exactly 13 characters, the full name field of FileLine, so the later
  // columns do not shift.
  auto restricted = [](std::string_view count) {
    return FileLine("=SYSOPKIT.ZIP", count, "5 Sysop tools");
  };
  // Copy mode starts from no count and writes 00004 and 00002; in place the listed numbers are
  // added, 10 + 4 and 1 + 2. The copy mode board holds no CHAINED2.DIR, yet the run succeeds: the
  // marker is carried over, not followed.
  const std::vector<Row> rows = {
      {"copy mode",
       {{"KORVANTE.CFG", Config("FILES.DIR", "DLLIST.TXT", "FILES.NEW", "40")},
        {"FILES.DIR", header + kCrLf + sysop + kCrLf + game + kCrLf},
        {"DLLIST.TXT", list}},
       0,
       "",
       {{"FILES.NEW", header + "     " + kCrLf + sysop.substr(0, 73) + "00004" +
                          sysop.substr(73) + kCrLf + game.substr(0, 73) +
                          "00002" + game.substr(73) + kCrLf}},
       "SYSOPKIT.ZIP  -> 00004\r\n"},
      {"in place",
       RealBoard({BoardHeader("TOP") + restricted("00010") +
                  FileLine("GAME.ZIP", "00001")},
                 list),
       0,
       "",
       {{"DIR1.DIR", BoardHeader("TOP") + restricted("00014") +
                         FileLine("GAME.ZIP", "00003")}},
       "SYSOPKIT.ZIP  00010 -> 00014\r\n"},
  };
  RunRows(rows);
}

}  // namespace
}  // namespace korvante_test
