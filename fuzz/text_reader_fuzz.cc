// ReadLine and ReadItem over arbitrary bytes: no crash, no hang, and every
// byte before the first Ctrl-Z is accounted for by the lines read.

#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>
#include <string_view>

#include "textio/record_file.h"
#include "textio/run_error.h"
#include "textio/text_reader.h"

namespace {

const std::string& ScratchFile() {
  static const std::string name =
      "/tmp/korvante-fuzz-reader-" + std::to_string(getpid());
  return name;
}

void Write(std::string_view bytes) {
  std::ofstream out(ScratchFile(), std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// The lines must spell the input up to a Ctrl-Z, NULs dropped, with a CR
// after each line but the last, and an LF right after that CR consumed too.
void CheckLines(std::string_view input) {
  const std::string_view raw = input.substr(0, input.find('\x1A'));
  std::size_t at = 0;
  auto skip_nuls = [&] {
    while (at < raw.size() && raw[at] == '\0') ++at;
  };
  textio::OpenTextInput(1, ScratchFile());
  while (!textio::AtEndOfFile(1)) {
    for (const char c : textio::ReadLine(1)) {
      skip_nuls();
      if (at >= raw.size() || raw[at] != c) std::abort();
      ++at;
    }
    skip_nuls();
    if (at < raw.size()) {
      if (raw[at] != '\r') std::abort();
      ++at;
      if (at < raw.size() && raw[at] == '\n') ++at;
    }
  }
  skip_nuls();
  if (at != raw.size()) std::abort();
  textio::CloseChannel(1);
}

void CheckItems(std::size_t size) {
  textio::OpenTextInput(1, ScratchFile());
  std::size_t items = 0;
  try {
    while (!textio::AtEndOfFile(1)) {
      textio::ReadItem(1);
      if (++items > size + 1) std::abort();  // each item consumes a byte
    }
  } catch (const textio::RunError&) {
    // Only blanks were left: the end met before an item.
  }
  textio::CloseChannel(1);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  Write(input);
  try {
    CheckLines(input);
  } catch (const textio::RunError&) {
    textio::CloseAllChannels();  // a line past the text limit
  }
  CheckItems(size);
  unlink(ScratchFile().c_str());
  return 0;
}
