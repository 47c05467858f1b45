#include "run/start.h"

#include <cstdio>
#include <exception>

#include "console/console.h"
#include "console/screens.h"
#include "dosfile/file_services.h"
#include "textio/number_text.h"
#include "textio/record_file.h"
#include "textio/run_error.h"
#include "textio/text.h"
#include "textio/text_reader.h"
#include "update/chain.h"
#include "update/run_config.h"
#include "update/work_list.h"

namespace run {
namespace {

constexpr char kDefaultConfig[] = "KORVANTE.CFG";
constexpr int kTextChannel = 1;
// The record length must stay a 16-bit value: the line plus its CR LF.
constexpr std::size_t kMaxFirstLine = textio::kMaxTextLength - 2;

// Every way out closes the channels and ends the last line.
void EndSequence() {
  textio::CloseAllChannels();
  console::WriteLine("");
  console::StopConsole();
}

bool Exists(std::string_view name) {
  int error = 0;
  dosfile::FindFirst(name, 0, error);
  return error == 0;
}

void ReadConfiguration(update::RunConfig& config) {
  textio::OpenTextInput(kTextChannel, config.ConfigFile);
  config.InputFile = textio::ReadLine(kTextChannel);
  const std::string width = textio::ReadLine(kTextChannel);
  config.DLList = textio::ReadLine(kTextChannel);
  config.OutputFile = textio::ReadLine(kTextChannel);
  textio::CloseChannel(kTextChannel);
  const double value = textio::TextToNumber(textio::TrimLeft(width));
  if (!(value >= -32768.5 && value < 32767.5)) {
    textio::Fail("width", config.ConfigFile,
                 width + " is outside -32768 to 32767");
  }
  config.DescWidth = textio::RoundToInt16(value);
}

void FixRecordLength(update::RunConfig& config) {
  textio::OpenTextInput(kTextChannel, config.InputFile);
  const std::string first_line = textio::ReadLine(kTextChannel);
  textio::CloseChannel(kTextChannel);
  if (first_line.size() > kMaxFirstLine) {
    textio::Fail("first line", config.InputFile, "longer than 32765 bytes");
  }
  config.RecordLength = static_cast<std::int16_t>(first_line.size() + 2);
  config.InPlace = config.DescWidth + 39 < config.RecordLength ? 1 : 0;
}

// Names the configuration file and reads it. False, with the message shown,
// when the configuration file or the download list is missing.
bool ReadyToStart(int argc, const char* const* argv,
                  update::RunConfig& config) {
  const std::string tail = CommandTail(argc, argv);
  config.ConfigFile = tail.empty() ? kDefaultConfig : tail;
  if (!Exists(config.ConfigFile)) {
    if (tail.empty()) {
      console::ShowUsage();
    } else {
      console::ShowConfigMissing(config.ConfigFile);
    }
    return false;
  }
  // Every open on this host is the shared (deny-none) form: no open locks
  // another program out, so the answer is kept as a setting of the run and
  // chooses no open mode.
  dosfile::GetSharingPresent(config.SharingPresent);
  ReadConfiguration(config);
  if (update::HasDownloadList(config) && !Exists(config.DLList)) {
    console::ShowDataFileMissing(config.DLList);
    return false;
  }
  return true;
}

}  // namespace

std::string CommandTail(int argc, const char* const* argv) {
  std::string joined;
  for (int i = 1; i < argc; ++i) {
    if (i > 1) joined += ' ';
    joined += argv[i];
  }
  const std::size_t start = joined.find_first_not_of(' ');
  if (start == std::string::npos) return {};
  std::string tail = joined.substr(start);
  tail = tail.substr(0, tail.find_first_of(std::string_view("\r\0", 2)));
  return textio::UpperCase(tail);
}

int Start(int argc, const char* const* argv) {
  console::StartConsole();
  update::RunConfig config;
  if (!ReadyToStart(argc, argv, config)) {
    console::StopConsole();
    return kExitNotStarted;
  }
  FixRecordLength(config);
  console::DrawHeader({.ConfigFile = config.ConfigFile,
                       .InputFile = config.InputFile,
                       .OutputFile = config.OutputFile,
                       .DLList = config.DLList,
                       .in_place = update::IsInPlace(config)});
  update::RunChain(config);
  EndSequence();
  return kExitDone;
}

int RunTrapped(int argc, const char* const* argv) {
  // The one error trap: every failure of the run ends through ErrorExit.
  try {
    return Start(argc, argv);
  } catch (const std::exception& error) {
    return ErrorExit(error.what());
  }
}

int ErrorExit(std::string_view what) {
  // A failure inside the end sequence must not lead back into it.
  static bool running = false;
  if (!running) {
    running = true;
    textio::DiscardAllChannels();
    EndSequence();
    running = false;
  }
  std::fprintf(stderr, "korvante: %s\n", EscapeForTerminal(what).c_str());
  return kExitError;
}

std::string EscapeForTerminal(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string escaped;
  escaped.reserve(text.size());
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte > 0x7E) {
      escaped += "\\x";
      escaped += kHex[byte >> 4];
      escaped += kHex[byte & 0xF];
    } else {
      escaped += c;
    }
  }
  return escaped;
}

}  // namespace run
