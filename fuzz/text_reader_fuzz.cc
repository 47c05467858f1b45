// ReadLine and ReadItem over arbitrary bytes: no crash, no hang, and every
// byte before the first Ctrl-Z is accounted for by the lines read; the
// whole pairs TakeSimplePairs takes are the items TryReadItem gives.

#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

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

// The items of the list as TakeSimplePairs and TryReadItem give them in
// turn, or TryReadItem alone; an error ends them with its text.
std::vector<std::string> ListItems(bool whole_pairs) {
  std::vector<std::string> items;
  textio::OpenTextInput(1, ScratchFile());
  try {
    textio::SimplePair pairs[4];
    while (!textio::AtEndOfFile(1)) {
      const std::size_t taken =
          whole_pairs ? textio::TakeSimplePairs(1, pairs, 4) : 0;
      for (std::size_t i = 0; i < taken; ++i) {
        items.emplace_back(pairs[i].first);
        items.emplace_back(pairs[i].second);
      }
      if (taken > 0) continue;
      std::string item;
      for (int i = 0; i < 2; ++i) {
        items.push_back(textio::TryReadItem(1, item) ? item : "<end>");
      }
    }
  } catch (const textio::RunError& error) {
    items.emplace_back(error.what());
  }
  items.push_back(textio::LineEndCause(1));
  textio::CloseChannel(1);
  return items;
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
  if (ListItems(true) != ListItems(false)) std::abort();
  unlink(ScratchFile().c_str());
  return 0;
}
