#ifndef KORVANTE_TESTS_SUPPORT_BOARD_H_
#define KORVANTE_TESTS_SUPPORT_BOARD_H_

// The lines and configuration files of small boards, at description width
// 46 unless a test says otherwise.

#include <cstddef>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace testing_support {

inline constexpr char kCrLf[] = "\r\n";

// The first `width` bytes of `text`, blank-filled to `width`.
std::string Pad(std::string_view text, std::size_t width);

// A line of the in-place layout: 87 bytes and CR LF.
std::string Line(std::string_view name, std::string_view count = "00000",
                 std::string_view description = "Some program");

// A line without the count column: 82 bytes and CR LF.
std::string CopyLine(std::string_view name,
                     std::string_view description = "Some program");

// A header line of either layout, not a file line (it starts with a blank).
std::string Header(std::string_view text, std::size_t length = 87);

// A four-line configuration file.
std::string Config(std::string_view input, std::string_view list,
                   std::string_view output = "OUT.DIR",
                   std::string_view width = "46");

// A board's files by name, with their bytes.
using Files = std::map<std::string, std::string>;

// `directories` as DIR1.DIR, DIR2.DIR, ... (their headers chain them or
// not), `list` as DLLIST.TXT and the KORVANTE.CFG that starts at DIR1.DIR.
Files BoardOf(const std::vector<std::string>& directories,
              const std::string& list);

// Files as a folder's Snapshot() lists them, to compare with one.
std::vector<std::pair<std::string, std::string>> SnapshotOf(const Files& files);

// "DIR<file>.DIR".
std::string DirName(int file);

// DIR1.DIR chaining to DIR2.DIR (A.ZIP 00010, B.ZIP 00020), listing A.ZIP 1
// and B.ZIP 2.
Files TwoFileChain();

// `files` chained files, DIR<f>.DIR holding F<f>.ZIP at 00010, each listed
// once.
Files ChainOfOneLineFiles(int files);

}  // namespace testing_support

#endif  // KORVANTE_TESTS_SUPPORT_BOARD_H_
