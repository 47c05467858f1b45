// The whole run over arbitrary configuration, directory and list bytes, in a
// scratch folder: it ends with status 0, 1 or 2, never crashes or hangs, and
// never shortens a file or changes a byte outside its count columns.
//
// Input: configuration, directory file and download list, separated by the
// bytes FE FE. Every file name in them is made plain (no drive, separators or
// "..") so that each run stays inside its folder.

#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "run/start.h"
#include "textio/number_text.h"
#include "textio/record_file.h"
#include "textio/run_error.h"
#include "textio/text.h"
#include "textio/text_reader.h"

namespace {

namespace fs = std::filesystem;

std::string Without(std::string_view text, std::string_view bytes) {
  std::string kept;
  for (const char c : text) {
    if (bytes.find(c) == std::string_view::npos) kept += c;
  }
  return kept;
}

// No drive, no separators, no "..": a name inside the scratch folder.
std::string Plain(std::string_view name) {
  std::string plain = Without(name, std::string_view("\\/:\0", 4));
  for (std::size_t at; (at = plain.find("..")) != std::string::npos;) {
    plain.erase(at, 1);
  }
  return plain;
}

std::vector<std::string> SplitInput(std::string_view input) {
  std::vector<std::string> parts;
  for (int i = 0; i < 2; ++i) {
    const std::size_t at = input.find("\xFE\xFE");
    if (at == std::string_view::npos) break;
    parts.emplace_back(input.substr(0, at));
    input.remove_prefix(at + 2);
  }
  parts.emplace_back(input);
  parts.resize(3);
  return parts;
}

// NULs go first, since the reader drops them and "C\0H(" reads as "CH(".
std::string PlainChainMarkers(std::string_view directory) {
  std::string text = Without(directory, std::string_view("\0", 1));
  for (std::size_t open = text.find("CH("); open != std::string::npos;
       open = text.find("CH(", open + 3)) {
    const std::size_t close = text.find(')', open);
    const std::size_t end = close == std::string::npos ? text.size() : close;
    text.replace(
        open + 3, end - open - 3,
        Plain(std::string_view(text).substr(open + 3, end - open - 3)));
  }
  return text;
}

// The configuration as plain CR LF lines, its file names made plain.
std::vector<std::string> ConfigLines(std::string_view text) {
  std::vector<std::string> lines(1);
  for (const char c : Without(text, std::string_view("\0\x1A", 2))) {
    if (c == '\r' || c == '\n') {
      lines.emplace_back();
    } else {
      lines.back() += c;
    }
  }
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const bool is_name = i == 0 || i == 2 || i == 3;
    if (is_name && textio::UpperCase(lines[i]) != "NONE") {
      lines[i] = Plain(lines[i]);
    }
    lines[i] = PlainChainMarkers(lines[i]);  // the file may be chained to
  }
  return lines;
}

std::string Read(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// False for a name the host can't take (too long, say).
bool Write(const fs::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
  return static_cast<bool>(out);
}

const fs::path& Scratch() {
  static const fs::path folder = [] {
    std::string pattern = "/tmp/korvante-fuzz-run-XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) std::abort();
    // The screens go nowhere; the error lines still reach standard error.
    const int null_out = open("/dev/null", O_WRONLY);
    dup2(null_out, STDOUT_FILENO);
    std::atexit([] {
      std::error_code ignored;
      fs::remove_all(Scratch(), ignored);
    });
    return fs::path(pattern);
  }();
  return folder;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  if (size > 65536) return 0;
  std::vector<std::string> parts = SplitInput(input);
  const std::vector<std::string> config = ConfigLines(parts[0]);
  std::string config_bytes;
  for (const std::string& line : config) config_bytes += line + "\r\n";

  fs::remove_all(Scratch());
  fs::create_directory(Scratch());
  std::vector<std::pair<fs::path, std::string>> written = {
      {Scratch() / "KORVANTE.CFG", config_bytes}};
  const std::string& directory_name = config[0];
  if (!directory_name.empty() && directory_name != "KORVANTE.CFG") {
    written.push_back(
        {Scratch() / directory_name, PlainChainMarkers(parts[1])});
  }
  if (config.size() > 2 && !config[2].empty() &&
      textio::UpperCase(config[2]) != "NONE" && config[2] != directory_name &&
      config[2] != "KORVANTE.CFG") {
    written.push_back({Scratch() / config[2], PlainChainMarkers(parts[2])});
  }
  std::erase_if(written, [](const auto& file) {
    return !Write(file.first, file.second);
  });

  // The record length and width the run will use, by the program's rules.
  int width = -1;
  std::size_t record_length = 1;
  try {
    if (config.size() > 1) {
      width = textio::RoundToInt16(
          textio::TextToNumber(textio::TrimLeft(config[1])));
    }
    textio::OpenTextInput(1, (Scratch() / directory_name).string());
    record_length = textio::ReadLine(1).size() + 2;
  } catch (const textio::RunError&) {
    width = -1;  // the run ends before it writes
  }
  textio::CloseAllChannels();

  const fs::path home = fs::current_path();
  fs::current_path(Scratch());
  const char* const argv[] = {"korvante", "KORVANTE.CFG", nullptr};
  int status = 0;
  try {
    status = run::Start(2, argv);
  } catch (const std::exception& error) {
    status = run::ErrorExit(error.what());
  }
  textio::CloseAllChannels();
  fs::current_path(home);
  if (status < 0 || status > 2) std::abort();

  // In place, only the count columns of a directory may change.
  for (const auto& [path, before] : written) {
    const std::string after = Read(path);
    if (after.size() != before.size()) std::abort();
    for (std::size_t i = 0; i < before.size(); ++i) {
      if (after[i] == before[i]) continue;
      const long column = static_cast<long>(i % record_length);
      if (width < 0 || column < 33 + width || column >= 38 + width) {
        std::abort();
      }
    }
  }
  return 0;
}
