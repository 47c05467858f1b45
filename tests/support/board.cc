/*
 * Builds the files of a test board as strings in memory, with no disk access and no shared state.
 * Pad cuts or fills each column, the line and header functions join columns into records, and
 * BoardOf gathers whole files under their names together with a matching configuration. The two
 * chain functions build ready boards on top of these.
 */
#include "support/board.h"

namespace testing_support {

std::string Pad(std::string_view text, std::size_t width) {
  std::string padded(text.substr(0, width));
  padded.resize(width, ' ');
  return padded;
}

std::string Line(std::string_view name, std::string_view count,
                 std::string_view description) {
  // 13 + 9 + 11 + 46 + 5 + 3 = 87 bytes; the count starts at offset 79.
  return Pad(name, 13) + Pad("123456", 9) + Pad("03-14-93", 11) +
         Pad(description, 46) + Pad(count, 5) + "xyz" + kCrLf;
}

std::string CopyLine(std::string_view name, std::string_view description) {
  return Pad(name, 13) + Pad("123456", 9) + Pad("03-14-93", 11) +
         Pad(description, 46) + "xyz" + kCrLf;
}

std::string Header(std::string_view text, std::size_t length) {
  // The leading blank counts towards `length`, so at most length - 1 bytes of `text` fit.
  return Pad(std::string(" ") + std::string(text), length) + kCrLf;
}

std::string Config(std::string_view input, std::string_view list,
                   std::string_view output, std::string_view width) {
  // The order in the file is input, width, list, output, not that of the parameters.
  return std::string(input) + kCrLf + std::string(width) + kCrLf +
         std::string(list) + kCrLf + std::string(output) + kCrLf;
}

Files BoardOf(const std::vector<std::string>& directories,
              const std::string& list) {
  Files board;
  for (std::size_t i = 0; i < directories.size(); ++i) {
    board["DIR" + std::to_string(i + 1) + ".DIR"] = directories[i];
  }
  board["DLLIST.TXT"] = list;
  board["KORVANTE.CFG"] = Config("DIR1.DIR", "DLLIST.TXT");
  return board;
}

std::vector<std::pair<std::string, std::string>> SnapshotOf(
    const Files& files) {
  return {files.begin(), files.end()};
}

std::string DirName(int file) { return "DIR" + std::to_string(file) + ".DIR"; }

Files TwoFileChain() {
  return BoardOf({Header("Files CH(DIR2.DIR)") + Line("A.ZIP", "00010"),
                  Header("More") + Line("B.ZIP", "00020")},
                 "A.ZIP,1\r\nB.ZIP,2\r\n");
}

Files ChainOfOneLineFiles(int files) {
  std::vector<std::string> directories;
  std::string list;
  for (int f = 1; f <= files; ++f) {
    // The last file gets no CH(...), which ends the chain.
    const std::string next = f < files ? " CH(" + DirName(f + 1) + ")" : "";
    const std::string name = "F" + std::to_string(f) + ".ZIP";
    directories.push_back(Header("Files" + next) + Line(name, "00010"));
    list += name + ",1\r\n";
  }
  return BoardOf(directories, list);
}

}  // namespace testing_support
