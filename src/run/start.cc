#include "run/start.h"

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <new>
#include <vector>

#include "console/console.h"
#include "console/screens.h"
#include "console/terminal.h"
#include "dosfile/drive_map.h"
#include "dosfile/file_services.h"
#include "dosfile/host_ops.h"
#include "dosfile/run_files.h"
#include "dosfile/standard_streams.h"
#include "run/options.h"
#include "textio/number_text.h"
#include "textio/record_file.h"
#include "textio/run_error.h"
#include "textio/text.h"
#include "textio/text_reader.h"
#include "update/chain.h"
#include "update/directory_line.h"
#include "update/run_config.h"
#include "update/run_report.h"
#include "update/work_list.h"

namespace run {
namespace {

constexpr char kDefaultConfig[] = "KORVANTE.CFG";
constexpr int kTextChannel = 1;
// The record length must stay a 16-bit value: the line plus its CR LF.
constexpr std::size_t kMaxFirstLine = textio::kMaxTextLength - 2;

// The name of the configuration file once known, for the check of the
// standard streams at the error exit.
std::string& KnownConfigFile() {
  static std::string name;
  return name;
}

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

// Line `number` of the configuration; the cause names what is missing.
std::string ReadConfigurationLine(int number) {
  return textio::ReadLine(
      kTextChannel,
      "the configuration needs 4 lines; it has " + std::to_string(number - 1));
}

void ReadConfiguration(update::RunConfig& config) {
  textio::OpenTextInput(kTextChannel, config.ConfigFile);
  config.InputFile = ReadConfigurationLine(1);
  const std::string width = ReadConfigurationLine(2);
  config.DLList = ReadConfigurationLine(3);
  config.OutputFile = ReadConfigurationLine(4);
  textio::CloseChannel(kTextChannel);
  const double value = textio::TextToNumber(textio::TrimLeft(width));
  if (!(value >= -32768.5 && value < 32767.5)) {
    textio::Fail("width", config.ConfigFile,
                 width + " is outside -32768 to 32767");
  }
  config.DescWidth = textio::RoundToInt16(value);
}

void FixRecordLength(update::RunConfig& config) {
  update::ResolveFirstFile(config.InputFile);
  textio::OpenTextInput(kTextChannel, config.InputFile);
  const std::string first_line = textio::ReadLine(kTextChannel);
  textio::CloseChannel(kTextChannel);
  if (first_line.size() > kMaxFirstLine) {
    textio::Fail("first line", config.InputFile, "longer than 32765 bytes");
  }
  config.RecordLength = static_cast<std::int16_t>(first_line.size() + 2);
  config.InPlace =
      update::IsInPlaceLength(config.RecordLength, config.DescWidth) ? 1 : 0;
}

// Names the configuration file and reads it. False, with the message shown,
// when the configuration file or the download list is missing.
bool ReadyToStart(const std::string& tail, update::RunConfig& config) {
  config.ConfigFile = tail.empty() ? kDefaultConfig : tail;
  KnownConfigFile() = config.ConfigFile;
  textio::NoteStep("reading", config.ConfigFile);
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

// The one line on standard error of a run that failed or could not start;
// on standard output when standard error is a file of the board, nowhere
// when both are.
void WriteErrorLine(std::string_view what) {
  if (console::StreamBarred(2) && console::StreamBarred(1)) return;
  std::FILE* stream = console::StreamBarred(2) ? stdout : stderr;
  std::fprintf(stream, "korvante: %s\n", EscapeForTerminal(what).c_str());
  std::fflush(stream);
}

void WriteOut(const std::string& text) {
  // A reader that went away costs the text, not the exit status.
  console::IgnoreBrokenPipe();
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fflush(stdout);
}

// After the run's last line end, and plain on a terminal too.
void WriteReport(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) {
    text += EscapeForTerminal(line);
    text += "\r\n";
  }
  WriteOut(text);
}

}  // namespace

std::string CommandTail(int argc, const char* const* argv, int first) {
  std::string joined;
  for (int i = first; i < argc; ++i) {
    if (i > first) joined += ' ';
    joined += argv[i];
  }
  const std::size_t start = joined.find_first_not_of(' ');
  if (start == std::string::npos) return {};
  std::string tail = joined.substr(start);
  tail = tail.substr(0, tail.find_first_of(std::string_view("\r\0", 2)));
  return textio::UpperCase(tail);
}

int Start(int argc, const char* const* argv) {
  const Options options =
      ParseOptions(argc, argv, std::getenv("KORVANTE_DRIVES"));
  if (!options.error.empty()) {
    WriteErrorLine(options.error);
    return kExitNotStarted;
  }
  if (options.help || options.version) {
    WriteOut(options.help ? HelpText() : VersionText());
    return kExitDone;
  }
  for (const auto& [letter, folder] : options.drives) {
    dosfile::SetDriveFolder(letter, folder);
  }
  // A redirection may name a file of the board, which is known in full only
  // once the chain is walked: till then the screen's bytes wait.
  bool regular = false;
  dosfile::FileIdentity identity;
  if (dosfile::StandardStreamFile(1, regular, identity) == 0 && regular) {
    console::HoldOutput();
  }
  console::StartConsole();
  update::RunConfig config;
  config.dry_run = options.dry_run;
  update::RunReport report;
  if (options.report || options.dry_run) config.report = &report;
  if (!ReadyToStart(CommandTail(argc, argv, options.first_name_argument),
                    config)) {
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
  if (config.report != nullptr) WriteReport(report.Lines(config.dry_run));
  return kExitDone;
}

int RunTrapped(int argc, const char* const* argv) {
  // Before any file is opened: a closed descriptor would be given to the
  // first file, which would then receive the screen.
  if (const int error = dosfile::OpenClosedStandardStreams(); error != 0) {
    return kExitError;
  }
  // The one error trap: every failure of the run ends through ErrorExit.
  try {
    return Start(argc, argv);
  } catch (const std::bad_alloc&) {
    return ErrorExit("memory: out of memory while " + textio::NotedStep());
  } catch (const std::exception& error) {
    return ErrorExit(error.what());
  }
}

int ErrorExit(std::string_view what) {
  // A failure inside the end sequence must not lead back into it.
  static bool running = false;
  if (!running) {
    running = true;
    // A run that failed before the walk's check of its standard streams
    // checks them against what it has found so far.
    if (console::OutputHeld()) {
      static_cast<void>(update::StreamOnBoard(KnownConfigFile()));
    }
    textio::DiscardAllChannels();
    EndSequence();
    // The board is as it was, so the run's own files hold nothing of use.
    dosfile::RemoveRunFiles();
    running = false;
  }
  WriteErrorLine(what);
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
