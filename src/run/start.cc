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
#include "dosfile/stop_request.h"
#include "dosfile/where_looked.h"
#include "run/options.h"
#include "textio/number_text.h"
#include "textio/record_file.h"
#include "textio/run_error.h"
#include "textio/text.h"
#include "textio/text_reader.h"
#include "update/chain.h"
#include "update/directory_line.h"
#include "update/guards.h"
#include "update/journal.h"
#include "update/run_config.h"
#include "update/run_history.h"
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

// What the run did first about a run stopped among its renames: said on
// standard error after the screen, before the run's own last words.
std::string& SettledNote() {
  static std::string note;
  return note;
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
  // An editor's mark, not part of the name: the name would not be found.
  if (config.InputFile.rfind("\xEF\xBB\xBF", 0) == 0) {
    textio::Fail("configuration", config.ConfigFile,
                 "starts with a UTF-8 byte order mark (EF BB BF): save it "
                 "as plain text without one");
  }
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
  update::CheckFirstLineEnd(config.InputFile, first_line);
  // A header that is not padded would set every line's length.
  if (!textio::AtEndOfFile(kTextChannel)) {
    update::CheckHeaderPadded(config.InputFile, first_line.size(),
                              textio::ReadLine(kTextChannel).size());
  }
  textio::CloseChannel(kTextChannel);
  if (first_line.size() > kMaxFirstLine) {
    textio::Fail("first line", config.InputFile, "longer than 32765 bytes");
  }
  config.RecordLength = static_cast<std::int16_t>(first_line.size() + 2);
  // Converting, the chain is walked and replaced as in place whatever the
  // first line's length; each file's own length chooses its pass.
  config.InPlace = config.convert || update::IsInPlaceLength(
                                         config.RecordLength, config.DescWidth)
                       ? 1
                       : 0;
}

// The line for standard error beside a "Not Found!" screen: `what`
// (the configuration file, the download list) named `name` was looked for
// at a host path, and the likely causes.
std::string NotFoundLine(std::string_view what, std::string_view name,
                         bool command_line_name) {
  const dosfile::WhereLooked where = dosfile::LookFor(name);
  std::vector<std::string> causes;
  if (command_line_name && name.find(" --") != std::string_view::npos) {
    causes.emplace_back("options come before the configuration name");
  }
  if (where.not_a_file) causes.emplace_back("what is there is not a file");
  const std::string drive = std::string(1, where.drive) + ":";
  if (where.drive_dropped) {
    causes.push_back("no --drive or KORVANTE_DRIVES maps drive " + drive +
                     ", so the letter is dropped");
  } else if (where.drive_mapped && where.drive_folder_missing) {
    causes.push_back("drive " + drive + " is mapped to " + where.drive_folder +
                     ", which is not a folder");
  }
  if (!where.missing_folder.empty()) {
    causes.push_back("there is no folder " + where.missing_folder);
  }
  if (where.relative && !where.not_a_file && !where.current_folder.empty()) {
    causes.push_back("names are relative to the current folder " +
                     where.current_folder);
  }
  std::string cause;
  for (const std::string& one : causes) {
    if (!cause.empty()) cause += "; ";
    cause += one;
  }
  return std::string(what) + ": " + textio::QuotedName(name) + ": " +
         textio::WithCause("not found at " + where.host_path, cause);
}

// Names the configuration file and reads it. False, with the message shown
// and `not_found` its line for standard error, when the configuration file
// or the download list is missing.
bool ReadyToStart(const std::string& tail, update::RunConfig& config,
                  std::string& not_found) {
  config.ConfigFile = tail.empty() ? kDefaultConfig : tail;
  KnownConfigFile() = config.ConfigFile;
  textio::NoteStep("reading", config.ConfigFile);
  if (!Exists(config.ConfigFile)) {
    if (tail.empty()) {
      console::ShowUsage();
    } else {
      console::ShowConfigMissing(config.ConfigFile);
    }
    not_found = NotFoundLine("configuration file", config.ConfigFile, true);
    return false;
  }
  // Every open on this host is the shared (deny-none) form: no open locks
  // another program out, so the answer is kept as a setting of the run and
  // chooses no open mode.
  dosfile::GetSharingPresent(config.SharingPresent);
  ReadConfiguration(config);
  // Before the list or any other file: a run stopped among its renames
  // left the board to finish or put back.
  SettledNote() = update::SettleStoppedRun(config);
  if (update::HasDownloadList(config) && !Exists(config.DLList)) {
    console::ShowDataFileMissing(config.DLList);
    not_found = NotFoundLine("download list", config.DLList, false);
    return false;
  }
  return true;
}

// What a --convert run did, and what the operator does next.
std::vector<std::string> ConvertLines(const update::RunConfig& config) {
  const std::string rest = "run korvante without --convert";
  if (config.converted.empty()) {
    return {
        "nothing to convert: every directory file of the chain has its "
        "count column (" +
        textio::NameList(config.found_converted) + "); " + rest};
  }
  const std::size_t count = config.converted.size();
  const std::string files =
      std::to_string(count) + (count == 1 ? " file" : " files");
  std::vector<std::string> lines = {
      (config.dry_run ? "would convert: " : "converted: ") +
      textio::NameList(config.converted)};
  if (!config.found_converted.empty()) {
    lines.push_back("found converted, left as they are: " +
                    textio::NameList(config.found_converted));
  }
  if (config.dry_run) {
    lines.push_back("would convert " + files + "; nothing was replaced");
  } else {
    lines.push_back("converted " + files +
                    "; the board's description width is now " +
                    std::to_string(config.DescWidth + update::kCountWidth) +
                    ": set it in the board software, then " + rest);
  }
  return lines;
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

void WriteSettledNote() {
  if (SettledNote().empty()) return;
  WriteErrorLine(SettledNote());
  SettledNote().clear();
}

void WriteOut(const std::string& text) {
  // A reader that went away costs the text, not the exit status.
  console::IgnoreBrokenPipe();
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fflush(stdout);
}

// Lines after the run's last line end, as WriteReport writes them, for a
// text that is short.
std::string WriteLines(const std::vector<std::string>& lines) {
  for (const std::string& line : lines) {
    if (const int stop = dosfile::PendingStop(); stop != 0) {
      const char* name = dosfile::StopSignalName(stop);
      return std::string(" by ") + (name != nullptr ? name : "a signal");
    }
    std::string reason;
    switch (dosfile::WriteToStandardOutput(EscapeForTerminal(line) + "\r\n",
                                           reason)) {
      case dosfile::OutputResult::kWritten:
        break;
      case dosfile::OutputResult::kReaderGone:
        return {};
      case dosfile::OutputResult::kFailed:
        return ": " + reason;
    }
  }
  return {};
}

// After the run's last line end, and plain on a terminal too, written in
// pieces, as a report may be as long as the board; a stop noted meanwhile
// ends it at a line end. Returns why it was cut short ("by SIGTERM",
// ": No space left on device"), or "" when it was written whole or its
// reader went away.
std::string WriteReport(update::RunReport& report, bool dry_run) {
  constexpr std::size_t kPiece = 1 << 16;
  std::string text;
  std::string cut;
  bool reader_gone = false;
  // False once nothing more is to be written.
  const auto write_out = [&] {
    std::string reason;
    switch (dosfile::WriteToStandardOutput(text, reason)) {
      case dosfile::OutputResult::kWritten:
        text.clear();
        return true;
      case dosfile::OutputResult::kReaderGone:
        reader_gone = true;
        return false;
      case dosfile::OutputResult::kFailed:
        cut = ": " + reason;
        return false;
    }
    return false;
  };
  try {
    text.reserve(kPiece + 1024);
    report.Write(dry_run, [&](std::string_view line) {
      if (reader_gone || !cut.empty()) return;
      if (const int stop = dosfile::PendingStop(); stop != 0) {
        if (write_out()) {
          const char* name = dosfile::StopSignalName(stop);
          cut = std::string(" by ") + (name != nullptr ? name : "a signal");
        }
        return;
      }
      AppendEscaped(text, line);
      text += "\r\n";
      if (text.size() >= kPiece) write_out();
    });
    if (!reader_gone && cut.empty()) write_out();
  } catch (const std::bad_alloc&) {
    if (cut.empty()) cut = ": out of memory";
  }
  return cut;
}

// After the replacement, whatever fails is reported with status 3: the
// board is updated and a second run would count twice.
int EndAfterReplacement(const update::RunConfig& config,
                        update::RunReport& report,
                        const update::ChainOutcome& outcome) {
  std::string trouble = outcome.trouble;
  try {
    EndSequence();
    // After the screen, so that no notice lands inside it.
    WriteSettledNote();
    for (const std::string& notice : config.notices) WriteErrorLine(notice);
    std::string cut;
    if (config.report != nullptr) cut = WriteReport(report, config.dry_run);
    if (cut.empty() && config.convert) cut = WriteLines(ConvertLines(config));
    if (!cut.empty()) {
      // A dry run whose report is lost has lost its whole result.
      if (!outcome.replaced) {
        WriteErrorLine("report cut short" + cut);
        return kExitError;
      }
      if (trouble.empty()) {
        trouble =
            "report cut short" + cut +
            (update::IsInPlace(config) ? "; the board was updated"
                                       : "; the output file was replaced");
      }
    }
  } catch (const std::exception& error) {
    if (!outcome.replaced) throw;
    if (trouble.empty()) {
      trouble = std::string(error.what()) + "; the board was updated";
    }
  }
  if (trouble.empty()) return kExitDone;
  WriteErrorLine(trouble);
  return kExitUpdatedIncomplete;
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
  // A folder typed on the command line that is not there is a typing
  // error; KORVANTE_DRIVES may name drives this run does not use.
  for (std::size_t i = options.first_option_drive; i < options.drives.size();
       ++i) {
    const auto& [letter, folder] = options.drives[i];
    if (!dosfile::IsHostFolder(folder)) {
      WriteErrorLine("option --drive " + std::string(1, letter) + "=" + folder +
                     ": there is no folder " + folder);
      return kExitNotStarted;
    }
  }
  for (const auto& [letter, folder] : options.drives) {
    dosfile::SetDriveFolder(letter, folder);
  }
  // A stop after the replacement must not end the program with the
  // board's new state unsaid.
  console::KeepSignalsToTheEnd();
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
  config.convert = options.convert;
  config.again = options.again;
  // --summary alone, also for a dry run; --report's report ends with it.
  update::RunReport report(options.summary && !options.report);
  if (options.report || options.dry_run || options.summary) {
    config.report = &report;
  }
  std::string not_found;
  if (!ReadyToStart(CommandTail(argc, argv, options.first_name_argument),
                    config, not_found)) {
    console::StopConsole();
    WriteSettledNote();
    WriteErrorLine(not_found);
    return kExitNotStarted;
  }
  // A dry run says what a run would do about the stopped one, whose files
  // it must not touch, and ends there.
  if (config.dry_run && !SettledNote().empty()) {
    EndSequence();
    SettledNote() += "; nothing else done (--dry-run)";
    WriteSettledNote();
    return kExitDone;
  }
  FixRecordLength(config);
  console::DrawHeader({.ConfigFile = config.ConfigFile,
                       .InputFile = config.InputFile,
                       .OutputFile = config.OutputFile,
                       .DLList = config.DLList,
                       .in_place = update::IsInPlace(config)});
  const update::ChainOutcome outcome = update::RunChain(config);
  if (!outcome.dry_run_stop.empty()) {
    EndSequence();
    WriteErrorLine(outcome.dry_run_stop);
    return kExitDone;
  }
  return EndAfterReplacement(config, report, outcome);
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
  } catch (const update::ListAlreadyApplied& refused) {
    return ErrorExit(refused.what(), kExitAlreadyApplied);
  } catch (const std::bad_alloc&) {
    return ErrorExit("memory: out of memory while " + textio::NotedStep());
  } catch (const std::exception& error) {
    return ErrorExit(error.what());
  }
}

int ErrorExit(std::string_view what, int status) {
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
  WriteSettledNote();
  WriteErrorLine(what);
  return status;
}

void AppendEscaped(std::string& out, std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte > 0x7E) {
      out += "\\x";
      out += kHex[byte >> 4];
      out += kHex[byte & 0xF];
    } else {
      out += c;
    }
  }
}

std::string EscapeForTerminal(std::string_view text) {
  std::string escaped;
  escaped.reserve(text.size());
  AppendEscaped(escaped, text);
  return escaped;
}

}  // namespace run
