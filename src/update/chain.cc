#include "update/chain.h"

#include <algorithm>
#include <cstdint>
#include <ctime>
#include <exception>
#include <functional>
#include <map>
#include <optional>
#include <utility>
#include <vector>

#include "console/console.h"
#include "console/screens.h"
#include "dosfile/dos_error.h"
#include "dosfile/file_services.h"
#include "dosfile/host_ops.h"
#include "dosfile/journal_file.h"
#include "dosfile/resolved_name.h"
#include "dosfile/run_files.h"
#include "dosfile/standard_streams.h"
#include "dosfile/stop_request.h"
#include "textio/helper_thread.h"
#include "textio/number_text.h"
#include "textio/record_file.h"
#include "textio/run_error.h"
#include "textio/split_path.h"
#include "textio/text.h"
#include "textio/text_reader.h"
#include "update/copy_beside.h"
#include "update/guards.h"
#include "update/journal.h"
#include "update/pass.h"
#include "update/run_history.h"
#include "update/run_report.h"
#include "update/work_list.h"

namespace update {
namespace {

using textio::Fail;
using textio::FailWith;

// One directory file of an in-place chain and the names beside it, each
// resolved once by the walk.
struct ChainFile {
  std::string InputFile;
  std::string TempFile;
  // During the renames a second name for the old file, to put it back from.
  std::string BackupFile;
  const dosfile::ResolvedName* input = nullptr;
  const dosfile::ResolvedName* temp = nullptr;
  const dosfile::ResolvedName* backup = nullptr;
  // Taken when the walk found the file; once the backup name is made,
  // through it.
  dosfile::FileIdentity before;
  // The updated copy, ready to replace the file.
  dosfile::FileIdentity replacement;
  bool backed_up = false;
  // Its own first line's: under --convert copy mode's (`converts`: it gets
  // copy mode's pass) or the in-place one, else the first file's.
  std::int16_t RecordLength = 0;
  bool converts = false;
};

// Every file of one run, found before anything is written.
struct RunPlan {
  std::vector<ChainFile> chain;  // in place; empty in copy mode
  std::string WorkDLList;        // "" without a download list
  std::string OutputTemp;        // copy mode
  const dosfile::ResolvedName* output = nullptr;
  const dosfile::ResolvedName* output_temp = nullptr;
  std::string History;    // "" for a run that keeps none
  std::string FirstFile;  // the chain's first file, whatever is replaced
  std::string Journal;    // in place: the replacement's journal
};

struct NamedFile {
  std::string role;
  std::string name;
  // A name whose present file the run removes (a killed run's backup
  // name): only its path may not be another role's.
  bool by_path = false;
};

// Two roles on one host file would have one overwrite the other (a
// directory named DIR1.$$$, a list FILES.TXT beside FILES.DIR, an output
// file that is the input, a chained file that is the work file).
void CheckNamesDiffer(const std::vector<NamedFile>& files) {
  std::map<std::string, std::size_t> first_with_key;
  for (std::size_t i = 0; i < files.size(); ++i) {
    std::string path_key;
    std::string file_key;
    const int error = dosfile::HostFileKeys(files[i].name, path_key, file_key);
    if (error != 0) FailWith("names", files[i].name, error);
    for (const std::string* key : {&path_key, &file_key}) {
      if (files[i].by_path && key == &file_key) continue;
      const auto [found, added] = first_with_key.emplace(*key, i);
      if (!added && found->second != i) {
        const NamedFile& first = files[found->second];
        Fail("names", first.name,
             "the " + first.role + " is the same file as the " + files[i].role +
                 " " + files[i].name);
      }
    }
  }
}

// Resolves `name` once for the run: its folder held, its links followed
// only under the link rule (or, for `kKeep`, kept as the entry).
// `cause`, if any, follows the reason of a name that cannot be resolved.
const dosfile::ResolvedName& Resolve(std::string_view name,
                                     dosfile::LastLink last,
                                     std::string_view cause = {}) {
  const dosfile::ResolvedName* resolved = nullptr;
  std::string link_owner;
  const int error = dosfile::ResolveRunName(name, last, resolved, link_owner);
  if (error == dosfile::kLinkNotFollowed) {
    Fail("update", name,
         "a symbolic link of " + link_owner +
             " in a folder others can write: not followed");
  }
  if (error != 0) FailWith("open", name, error, cause);
  return *resolved;
}

// A file the run must find, resolved.
const dosfile::ResolvedName& ResolveExisting(std::string_view name,
                                             std::string_view cause = {}) {
  const dosfile::ResolvedName& resolved =
      Resolve(name, dosfile::LastLink::kFollow, cause);
  if (!resolved.exists) FailWith("open", name, dosfile::kFileNotFound, cause);
  return resolved;
}

// One of the run's own files: never a link.
const dosfile::ResolvedName& ResolveRunFile(std::string_view name) {
  const dosfile::ResolvedName& resolved =
      Resolve(name, dosfile::LastLink::kKeep);
  if (resolved.is_link) Fail("open", name, "is a symbolic link");
  return resolved;
}

// Whether anything, a link included, is at the name now.
bool ExistsNow(const dosfile::ResolvedName& resolved, std::string_view name) {
  dosfile::FileIdentity identity;
  bool exists = false;
  bool is_link = false;
  const int error = dosfile::IdentityNow(resolved, identity, exists, is_link);
  if (error != 0) FailWith("status", name, error);
  return exists;
}

// A rename would bypass a read-only file's protection.
void CheckWritable(std::string_view name) {
  bool read_only = false;
  const int error = dosfile::IsReadOnlyFile(name, read_only);
  if (error != 0) FailWith("open", name, error);
  if (read_only) Fail("update", name, "read-only file");
}

// What a rename over `target` could not keep of it (owner, attributes,
// other hard links) refuses the run.
void CheckReplaceable(std::string_view target) {
  std::string refusal;
  const int error = dosfile::CheckReplaceable(target, refusal);
  if (error != 0) FailWith("update", target, error);
  if (!refusal.empty()) Fail("update", target, refusal);
}

// A rename cannot cross file systems: `temp` must lie on the one that holds
// `target` (which may be a link to another).
void CheckSameFileSystem(std::string_view target, std::string_view temp) {
  std::uint64_t target_device = 0;
  std::uint64_t temp_device = 0;
  int error = dosfile::FileSystemOf(target, target_device);
  if (error != 0) FailWith("update", target, error);
  error = dosfile::FileSystemOf(temp, temp_device);
  if (error != 0) FailWith("update", temp, error);
  if (target_device != temp_device) {
    Fail("update", target,
         "lies on another file system than " + std::string(temp));
  }
}

std::string FirstLine(std::string_view name) {
  textio::OpenTextInput(kDirectoryChannel, name);
  std::string first_line = textio::ReadLine(kDirectoryChannel);
  textio::CloseChannel(kDirectoryChannel);
  CheckFirstLineEnd(name, first_line);
  return first_line;
}

// --convert: whether lines of `length` bytes (no CR LF) are copy mode's,
// to convert, rather than in place's; refuses any other length.
bool IsConvertedLength(const update::RunConfig& config, std::string_view name,
                       std::size_t length) {
  if (length + kLineEndWidth >
      static_cast<std::size_t>(textio::kMaxTextLength)) {
    Fail("first line", name,
         "longer than " +
             std::to_string(textio::kMaxTextLength - kLineEndWidth) + " bytes");
  }
  CheckLineFits(config, name, static_cast<int>(length));
  return static_cast<int>(length) == CopyLineLength(config.DescWidth);
}

// Follows the chain from the first directory file and collects every file
// of the run, reading only first lines; only a header names a next file.
std::vector<ChainFile> WalkChain(const update::RunConfig& config) {
  std::vector<ChainFile> chain;
  std::string name = config.InputFile;
  for (;;) {
    // Split like the list's name: the checks, the copy and the replacement
    // name the directory file in that form.
    const std::string split = textio::SplitPathForm(name);
    // A name the operator never typed: say where it came from.
    const std::string named_by =
        chain.empty() ? "" : "named by CH() in " + chain.back().InputFile;
    const dosfile::ResolvedName& input = ResolveExisting(name, named_by);
    // A chain that comes back would add its counts twice.
    if (std::any_of(chain.begin(), chain.end(), [&](const ChainFile& done) {
          return done.before.device == input.identity.device &&
                 done.before.inode == input.identity.inode;
        })) {
      break;
    }
    const std::string first_line = FirstLine(split);
    ChainFile file;
    file.InputFile = split;
    file.TempFile = DollarName(file.InputFile);
    file.BackupFile = DollarName(file.InputFile, ".$$B");
    file.input = &input;
    file.before = input.identity;
    // Every file is read with the first one's record length: another line
    // length would have its count columns stamped in the wrong place.
    // Converting, each file's own length gives its columns.
    if (config.convert) {
      file.converts = IsConvertedLength(config, name, first_line.size());
    } else if (first_line.size() + kLineEndWidth !=
               static_cast<std::size_t>(config.RecordLength)) {
      Fail("first line", name,
           std::to_string(first_line.size()) +
               " bytes long, unlike the first directory file's " +
               std::to_string(config.RecordLength - kLineEndWidth));
    }
    file.RecordLength =
        static_cast<std::int16_t>(first_line.size() + kLineEndWidth);
    textio::CheckRecordFileLength(name, file.before.size);
    chain.push_back(std::move(file));
    name = IsHeaderLine(first_line) ? ChainedName(first_line) : "";
    if (name.empty()) break;
  }
  return chain;
}

}  // namespace

std::string StreamOnBoard(std::string_view ConfigFile) {
  for (const int stream : {1, 2}) {
    bool regular = false;
    dosfile::FileIdentity identity;
    if (dosfile::StandardStreamFile(stream, regular, identity) != 0 ||
        !regular) {
      continue;
    }
    std::string name;
    if (const dosfile::ResolvedName* resolved =
            dosfile::ResolvedFileOf(identity.device, identity.inode)) {
      name = textio::SplitPathForm(resolved->host_path);
    } else {
      dosfile::FileIdentity config;
      if (!ConfigFile.empty() &&
          dosfile::GetFileIdentity(ConfigFile, config) == 0 &&
          config.device == identity.device && config.inode == identity.inode) {
        name = ConfigFile;
      }
    }
    if (name.empty()) continue;
    console::BarStream(stream);
    return std::string(stream == 1 ? "standard output" : "standard error") +
           " is " + name + ", a file of this board";
  }
  return {};
}

namespace {

// Every check that can refuse the run, all before anything is written.
RunPlan PlanRun(update::RunConfig& config) {
  RunPlan plan;
  std::vector<NamedFile> files = {{"configuration file", config.ConfigFile}};
  if (HasDownloadList(config)) {
    // The path split gives the list's name its upper-case form for the
    // trace line and every open.
    config.DLList = textio::SplitPathForm(config.DLList);
    plan.WorkDLList = DollarName(config.DLList);
    files.push_back({"download list", config.DLList});
    files.push_back({"work file", plan.WorkDLList});
    ResolveExisting(config.DLList);
    ResolveRunFile(plan.WorkDLList);
  }
  if (IsInPlace(config)) {
    plan.chain = WalkChain(config);
    for (ChainFile& file : plan.chain) {
      files.push_back({"directory file", file.InputFile});
      files.push_back({"temporary copy", file.TempFile});
      files.push_back({"backup name", file.BackupFile, true});
      CheckWritable(file.InputFile);
      file.temp = &ResolveRunFile(file.TempFile);
      file.backup = &Resolve(file.BackupFile, dosfile::LastLink::kKeep);
      CheckSameFileSystem(file.InputFile, file.TempFile);
      // A backup name left by a killed run is a second link of its file
      // until it is removed under the lock.
      if (!file.backup->exists) CheckReplaceable(file.InputFile);
    }
    plan.Journal = JournalName(plan.chain.front().InputFile);
    files.push_back({"journal", plan.Journal});
    ResolveRunFile(plan.Journal);
    if (HasDownloadList(config)) {
      plan.FirstFile = plan.chain.front().InputFile;
      plan.History = HistoryName(plan.FirstFile);
      files.push_back({"run history", plan.History});
      ResolveRunFile(plan.History);
    }
  } else {
    textio::CheckRecordFileLength(
        config.InputFile, ResolveExisting(config.InputFile).identity.size);
    plan.OutputTemp = DollarName(config.OutputFile, ".$$O");
    files.push_back({"directory file", config.InputFile});
    files.push_back({"output file", config.OutputFile});
    files.push_back({"output temporary file", plan.OutputTemp});
    plan.output_temp = &ResolveRunFile(plan.OutputTemp);
    plan.output = &Resolve(config.OutputFile, dosfile::LastLink::kFollow);
    if (plan.output->exists) {
      CheckWritable(config.OutputFile);
      CheckReplaceable(config.OutputFile);
    }
    CheckSameFileSystem(config.OutputFile, plan.OutputTemp);
  }
  CheckNamesDiffer(files);
  // Every file of the run is known now, the chain's too: what the run
  // would write to its standard streams waited until here.
  const std::string on_board = StreamOnBoard(config.ConfigFile);
  if (!on_board.empty()) throw textio::RunError(on_board);
  console::ReleaseOutput();
  return plan;
}

// Locks the run file `name`, made beside the board's file `beside`.
void Lock(std::string_view name, std::string_view beside) {
  dosfile::Leftover leftover = dosfile::Leftover::kNone;
  const int error = dosfile::LockRunFile(name, leftover);
  if (error == 0) return;
  if (error == dosfile::kLockViolation) {
    Fail("lock", name, "in use by another korvante run");
  }
  if (error == dosfile::kNoLocks) {
    Fail("lock", name,
         "the file system of " + std::string(beside) + " takes no locks");
  }
  if (leftover == dosfile::Leftover::kNotReplaceable) {
    Fail("lock", name,
         "left by an earlier run, and this folder does not let this user "
         "replace it");
  }
  if (leftover == dosfile::Leftover::kUnreadable) {
    Fail("lock", name,
         "left by an earlier run of another user, which this user may not "
         "read; remove it when no run of that user is working");
  }
  if (error == dosfile::kAccessDenied || error == dosfile::kWriteProtected) {
    FailWith("lock", name, error,
             "the folder of " + textio::QuotedName(beside) +
                 " is not writable: korvante writes " +
                 textio::QuotedName(name) + " beside it");
  }
  FailWith("lock", name, error);
}

// A dry run touches nothing: what a stopped run left at the names of the
// run's own files, which a run would clear, it names instead. "" when
// nothing is there.
std::string LeftoversNamed(const RunPlan& plan) {
  std::vector<std::string> left;
  const auto look = [&](const dosfile::ResolvedName* name,
                        const std::string& shown) {
    if (name != nullptr && ExistsNow(*name, shown)) left.push_back(shown);
  };
  for (const ChainFile& file : plan.chain) {
    look(file.backup, file.BackupFile);
    look(file.temp, file.TempFile);
  }
  if (!plan.WorkDLList.empty()) {
    look(dosfile::FindResolved(plan.WorkDLList), plan.WorkDLList);
  }
  if (!plan.OutputTemp.empty()) look(plan.output_temp, plan.OutputTemp);
  if (left.empty()) return {};
  std::string names;
  for (const std::string& name : left) {
    if (!names.empty()) names += ", ";
    names += name;
  }
  return names + ": left by another run; a run would remove " +
         (left.size() == 1 ? "it" : "them") +
         " first (or stop, if that run is still at work); nothing done "
         "(--dry-run)";
}

// Takes the locks of every file the run writes, then clears what a killed
// run left at the backup names.
void LockRunFiles(const update::RunConfig& config, RunPlan& plan) {
  for (const ChainFile& file : plan.chain) Lock(file.TempFile, file.InputFile);
  // Made now and held to its removal, so that a run that finds it while
  // this one works is refused; written only before the renames.
  if (!plan.Journal.empty() && !config.dry_run) {
    Lock(plan.Journal, plan.chain.front().InputFile);
  }
  if (!plan.WorkDLList.empty()) Lock(plan.WorkDLList, config.DLList);
  if (!plan.OutputTemp.empty()) Lock(plan.OutputTemp, config.OutputFile);
  for (ChainFile& file : plan.chain) {
    if (!ExistsNow(*file.backup, file.BackupFile)) continue;
    const int error = dosfile::RemoveAt(*file.backup);
    if (error != 0) FailWith("remove", file.BackupFile, error);
    // Removing a second name of the file changes its status time: that
    // change is this run's own, not another program's, so the snapshot
    // takes it where nothing else of the file has changed.
    dosfile::FileIdentity now;
    bool exists = false;
    bool is_link = false;
    const int looked = dosfile::IdentityNow(*file.input, now, exists, is_link);
    if (looked != 0) FailWith("status", file.InputFile, looked);
    dosfile::FileIdentity unchanged = now;
    unchanged.change_ns = file.before.change_ns;
    if (unchanged == file.before) file.before = now;
    CheckReplaceable(file.InputFile);
  }
}

// Copies the directory file into its temporary copy (locked, so made by
// this run) and opens that for the pass.
std::int32_t OpenInPlace(const update::RunConfig& config, const ChainFile& file,
                         DirectoryRecord& input) {
  int error = 0;
  textio::NoteStep("copying", file.InputFile);
  dosfile::CopyFile(file.InputFile, file.TempFile, error,
                    {.no_follow_destination = true});
  if (error != 0) FailWith("copy", file.InputFile, error);
  const std::int32_t count =
      textio::OpenAndCountRecords(kDirectoryChannel, file.TempFile,
                                  config.RecordLength, {.no_follow = true});
  DeclareInPlaceLayout(kDirectoryChannel, config.DescWidth, input);
  return count;
}

// Opens the directory file and the output's temporary file (converting,
// the directory file's temporary copy) for a copy-mode pass; the output
// file itself is only replaced at the end. `input_length`: the directory
// file's length as the pass found it.
std::int32_t OpenCopy(const update::RunConfig& config,
                      std::string_view output_temp, DirectoryRecord& input,
                      DirectoryRecord& output, std::int64_t& input_length) {
  const std::int32_t count = textio::OpenAndCountRecords(
      kDirectoryChannel, config.InputFile, config.RecordLength);
  input_length = textio::FileLength(kDirectoryChannel);
  DeclareCopyInputLayout(kDirectoryChannel, config.DescWidth, input);
  textio::OpenRecordFile(kOutputChannel, output_temp,
                         OutputRecordLength(config.RecordLength),
                         {.no_follow = true, .empty_first = true});
  DeclareOutputLayout(kOutputChannel, config.DescWidth, output);
  return count;
}

// A copy that stopped short (a file system whose reads end early) would
// replace the file with its first part: the copy must be as long as the
// directory file the walk found. `copied`: the copy's length.
void CheckWholeCopyOf(const ChainFile& file, std::int64_t copied) {
  if (copied != file.before.size) {
    // A file that grew or shrank since the walk is another program's
    // doing, and said so.
    dosfile::FileIdentity now;
    bool exists = false;
    bool is_link = false;
    const int error = dosfile::IdentityNow(*file.input, now, exists, is_link);
    if (error != 0) FailWith("update", file.InputFile, error);
    if (!dosfile::HowChanged(file.before, exists, is_link, now).empty()) {
      Fail("update", file.InputFile,
           "changed by another program during the pass; left as it was");
    }
    FailShort(file.InputFile, "copied", copied, file.before.size);
  }
}

// Files this large are copied beside their pass (CopyBeside), smaller ones
// before it: their pass would only wait for the copy.
constexpr std::int64_t kCopiedBesideBytes = std::int64_t{1} << 20;

// OpenInPlace for a file copied beside its pass: the pass reads each
// window of the copy once the copy has passed it, and a copy that failed or
// ended short ends the run there, as it would before the pass.
std::int32_t OpenInPlaceBeside(const update::RunConfig& config,
                               const ChainFile& file, DirectoryRecord& input,
                               CopyBeside& copy) {
  textio::NoteStep("copying", file.InputFile);
  textio::CheckRecordFileLength(file.TempFile, file.before.size);
  textio::OpenRecordFile(
      kDirectoryChannel, file.TempFile, config.RecordLength,
      {.no_follow = true, .before_read = [&copy, &file](std::int64_t end) {
         if (copy.AwaitUpTo(std::min(end, file.before.size))) {
           CheckWholeCopyOf(file, copy.Finish());
         }
       }});
  DeclareInPlaceLayout(kDirectoryChannel, config.DescWidth, input);
  // Started once the channel is open: while it copies, the run looks up no
  // names.
  copy.Start(file.InputFile, file.TempFile);
  return static_cast<std::int32_t>(
      (file.before.size + config.RecordLength - 1) / config.RecordLength);
}

// The pass must have read all of the copy it updated.
void CheckPassReadAll(const ChainFile& file) {
  const std::int64_t copied = textio::FileLength(kDirectoryChannel);
  const std::int64_t read = textio::BytesRead(kDirectoryChannel);
  if (read != copied) FailShort(file.InputFile, "the pass read", read, copied);
}

// Copy mode: the output holds every byte of the input, and each of its
// `lines` gained a count column.
void CheckWholeCopy(const update::RunConfig& config, std::int64_t input_length,
                    std::int64_t lines) {
  const std::int64_t read = textio::BytesRead(kDirectoryChannel);
  if (read != input_length) {
    FailShort(config.InputFile, "the pass read", read, input_length);
  }
  const std::int64_t wanted = input_length + lines * kCountWidth;
  const std::int64_t written = textio::FileLength(kOutputChannel);
  if (written != wanted) {
    FailShort(config.InputFile, "copied", written, wanted);
  }
}

// The download list is read once, before the first pass: the list
// applied to every file of the chain is the one whose digest the history
// records.
void ReadListOnce(const update::RunConfig& config, const RunPlan& plan,
                  WorkIndex& index, ListFacts& facts) {
  textio::ThrowIfStopped();
  if (plan.WorkDLList.empty()) return;
  WorkRecord work;
  textio::NoteStep("building the work list from", config.DLList);
  // Only a run that keeps a history needs the list's digest.
  BuildWorkList(config, plan.WorkDLList, work, index,
                plan.History.empty() ? nullptr : &facts);
  textio::CloseAllChannels();
  // --convert stamps counts only into files that have none, so it doubles
  // nothing: it is recorded (an in-place run of the same list would), not
  // refused.
  if (!plan.History.empty() && !config.again && !config.convert) {
    CheckNotApplied(plan.History, plan.FirstFile, config, facts);
  }
}

void RunOnePass(const update::RunConfig& config, const RunPlan& plan,
                const ChainFile* file, const WorkIndex& index, bool first_pass,
                PassFindings& findings) {
  textio::ThrowIfStopped();
  DirectoryRecord input;
  DirectoryRecord output;
  // Each pass shows the list's trace lines, as when each built it anew.
  if (!plan.WorkDLList.empty() && !first_pass) {
    console::ShowTraceLines(plan.WorkDLList, config.DLList);
  }
  // Copy mode, and --convert's files, write the copy-mode output.
  const bool copies = file == nullptr || !IsInPlace(config);
  const bool beside = !copies && file->before.size >= kCopiedBesideBytes;
  CopyBeside copy;
  std::int64_t input_length = 0;
  std::int32_t record_count = 0;
  if (copies) {
    record_count =
        OpenCopy(config, file == nullptr ? plan.OutputTemp : file->TempFile,
                 input, output, input_length);
  } else if (beside) {
    record_count = OpenInPlaceBeside(config, *file, input, copy);
  } else {
    record_count = OpenInPlace(config, *file, input);
    CheckWholeCopyOf(*file, textio::FileLength(kDirectoryChannel));
  }
  textio::NoteStep("updating", config.InputFile);
  const std::int64_t lines_before = findings.lines;
  RunPass(config, record_count, index, input, output, findings);
  if (copies) {
    CheckWholeCopy(config, input_length, findings.lines - lines_before);
  } else {
    if (beside) CheckWholeCopyOf(*file, copy.Finish());
    CheckPassReadAll(*file);
  }
  textio::CloseAllChannels();
}

// Reads a directory file found converted for the checks a pass makes; it
// is not replaced, so it is neither copied nor written.
void JudgeConverted(const update::RunConfig& config, PassFindings& findings) {
  DirectoryRecord input;
  const std::int32_t record_count = textio::OpenAndCountRecords(
      kDirectoryChannel, config.InputFile, config.RecordLength);
  DeclareInPlaceLayout(kDirectoryChannel, config.DescWidth, input);
  JudgeLines(config, record_count, input, findings);
  textio::CloseAllChannels();
}

std::string BoardWidthNotice(std::string_view file, int DescWidth) {
  return std::string(file) + ": a width of " + std::to_string(DescWidth) +
         " gives descriptions of " + std::to_string(DescWidth + kCountWidth) +
         " characters with the count column; the board software reads "
         "description widths up to " +
         std::to_string(kBoardMaxDescWidth) + " only (a width of " +
         std::to_string(kBoardMaxDescWidth - kCountWidth) + " or less)";
}

// --convert: each file at copy mode's length gets copy mode's pass into its
// temporary copy and its checks; one at the in-place length has its count
// columns judged as in place, each file on its own lines, and is left as it
// is. Leaves in plan.chain the files to replace; false when there are none.
bool RunConversionPasses(update::RunConfig& config, RunPlan& plan,
                         WorkIndex& index, PassFindings& findings) {
  const std::int16_t first_length = config.RecordLength;
  std::vector<ChainFile> converting;
  bool first_pass = true;
  for (const ChainFile& file : plan.chain) {
    config.InputFile = file.InputFile;
    config.RecordLength = file.RecordLength;
    config.InPlace = file.converts ? 0 : 1;
    PassFindings own;
    if (file.converts) {
      RunOnePass(config, plan, &file, index, first_pass, own);
      first_pass = false;
      CheckNoCountColumn(config, own.vote);
      converting.push_back(file);
      config.converted.push_back(file.InputFile);
    } else {
      JudgeConverted(config, own);
      CheckWidthHolds(config, file.InputFile, own.vote);
      config.found_converted.push_back(file.InputFile);
    }
    findings.notices.insert(findings.notices.end(), own.notices.begin(),
                            own.notices.end());
  }
  config.InPlace = 1;
  config.RecordLength = first_length;
  plan.chain = std::move(converting);
  if (!plan.chain.empty() && !BoardReadsCopyOutput(config.DescWidth)) {
    findings.notices.push_back(
        BoardWidthNotice(plan.chain.front().InputFile, config.DescWidth));
  }
  return !plan.chain.empty();
}

// The names of the list that no line matched, for the history line. The
// whole index is looked over for them (some 8 ms on a million names), so
// the scan is started as the replacement begins and done beside the flush
// of the copies, which waits for the disk; the index is only read meanwhile.
class UnmatchedNames {
 public:
  UnmatchedNames(const WorkIndex& index, bool wanted) : index_(index) {
    if (wanted && !helper_.Start(this, [this] { Scan(); })) Scan();
  }

  // The first kUnmatchedKept of them, by name, and how many there are.
  std::vector<std::string> Take(std::int64_t& total) {
    helper_.Await(this);
    helper_.Stop();
    if (error_) std::rethrow_exception(std::exchange(error_, {}));
    total = total_;
    return std::move(names_);
  }

 private:
  void Scan() {
    try {
      names_ = index_.Unfound(kUnmatchedKept, total_);
    } catch (...) {
      error_ = std::current_exception();
    }
  }

  const WorkIndex& index_;
  std::vector<std::string> names_;
  std::int64_t total_ = 0;
  std::exception_ptr error_;
  // Last: it waits for the scan before the rest goes.
  textio::HelperThread helper_;
};

// The run's history line, made before the renames so that nothing after
// them has to make it.
std::string HistoryLine(const update::RunConfig& config, const RunPlan& plan,
                        const ListFacts& facts, const WorkIndex& index,
                        UnmatchedNames& unmatched) {
  HistoryEntry entry;
  entry.when = LocalTimeText(std::time(nullptr));
  entry.config = config.ConfigFile;
  entry.first = plan.FirstFile;
  entry.list = config.DLList;
  entry.facts = facts;
  for (const ChainFile& file : plan.chain) {
    entry.replaced.push_back(file.InputFile);
  }
  entry.stamped = index.Found();
  for (const std::string& name : unmatched.Take(entry.unmatched_count)) {
    entry.unmatched.push_back(ShownName(name));
  }
  return FormatHistoryLine(entry);
}

// After the renames: a folder whose flush failed leaves the board updated
// but perhaps not on disk, which the run can only report.
std::string FlushFolders(
    const std::vector<const dosfile::ResolvedName*>& names) {
  for (const dosfile::ResolvedName* name : names) {
    std::string folder;
    std::string reason;
    if (dosfile::FlushFolderAt(*name, folder, reason) != 0) {
      return "flush of " + folder + " failed: " + reason +
             "; the board was updated but may not be on disk";
    }
  }
  return {};
}

// Holds a noted stop while the renames run, so that they all finish.
class StopsHeld {
 public:
  StopsHeld() { dosfile::HoldStops(true); }
  ~StopsHeld() { dosfile::HoldStops(false); }
  StopsHeld(const StopsHeld&) = delete;
  StopsHeld& operator=(const StopsHeld&) = delete;
};

void RemoveBackups(std::vector<ChainFile>& chain) {
  for (ChainFile& file : chain) {
    if (!file.backed_up) continue;
    static_cast<void>(dosfile::RemoveAt(*file.backup));
    file.backed_up = false;
  }
}

// Whether the name of `file`, already replaced, still holds the updated
// copy as the run left it: a writer that opened it since may have added to
// it, and putting the old file back would lose that. A look that fails
// counts as unchanged, as the board is all or nothing.
bool ReplacementUntouched(const ChainFile& file) {
  dosfile::FileIdentity now;
  bool exists = false;
  bool is_link = false;
  if (dosfile::IdentityNow(*file.input, now, exists, is_link) != 0) {
    return true;
  }
  return dosfile::HowChanged(file.replacement, exists, is_link, now, false)
      .empty();
}

// Ends the run with `reason` about chain[failed], once chain[0, replaced)
// (those whose rename happened) are put back from their backup names.
// `keep_backup`: the failed file's backup name is all that is left of the
// file the run read, so it stays. A file that cannot be put back keeps its
// backup name too, and the line names both.
[[noreturn]] void PutBack(std::vector<ChainFile>& chain, std::size_t replaced,
                          std::size_t failed, std::string reason,
                          bool keep_backup = false, int error = 0) {
  std::vector<std::string> lost;
  for (std::size_t i = replaced; i-- > 0;) {
    ChainFile& file = chain[i];
    if (file.backed_up && !ReplacementUntouched(file)) {
      file.backed_up = false;
      lost.push_back(file.InputFile +
                     " (written to since its replacement, so kept; the file "
                     "the run read kept as " +
                     file.BackupFile + ")");
    } else if (file.backed_up &&
               dosfile::RenameAt(*file.backup, *file.input) == 0) {
      file.backed_up = false;
    } else if (file.backed_up) {
      file.backed_up = false;
      lost.push_back(file.InputFile + " (the file the run read kept as " +
                     file.BackupFile + ")");
    } else {
      lost.push_back(file.InputFile);
    }
  }
  for (std::size_t i = 0; i < replaced; ++i) {
    std::string folder;
    std::string flush_failure;
    static_cast<void>(
        dosfile::FlushFolderAt(*chain[i].input, folder, flush_failure));
  }
  if (keep_backup && chain[failed].backed_up) {
    chain[failed].backed_up = false;
    reason += ", the file the run read kept as " + chain[failed].BackupFile;
  }
  RemoveBackups(chain);
  if (lost.empty() && error != 0) {
    FailWith("replace", chain[failed].InputFile, error);
  }
  if (!lost.empty()) {
    std::string names;
    for (auto it = lost.rbegin(); it != lost.rend(); ++it) {
      if (!names.empty()) names += ", ";
      names += *it;
    }
    reason += "; already replaced: " + names;
  }
  Fail("replace", chain[failed].InputFile, reason);
}

// Gives `file` its backup name and takes its identity through that name:
// the link changes the file's change time, and what it links must be the
// file the walk found.
void LinkBackup(std::vector<ChainFile>& chain, ChainFile& file) {
  int error = dosfile::LinkBackupAt(*file.input, *file.backup);
  if (error == dosfile::kNotSupported) return;
  if (error != 0) {
    RemoveBackups(chain);
    FailWith("replace", file.InputFile, error);
  }
  file.backed_up = true;
  dosfile::FileIdentity linked;
  bool exists = false;
  bool is_link = false;
  error = dosfile::IdentityNow(*file.backup, linked, exists, is_link);
  if (error != 0) {
    RemoveBackups(chain);
    FailWith("replace", file.InputFile, error);
  }
  const std::string changed =
      dosfile::HowChanged(file.before, exists, is_link, linked, false);
  if (!changed.empty()) {
    RemoveBackups(chain);
    Fail("replace", file.InputFile,
         changed + " by another program since the checks; left as it was");
  }
  file.before = linked;
}

// Before the first rename, with every copy flushed and every backup name
// made: the journal that lets the next run finish or put back a run
// stopped among the renames, on disk with its folder entry.
void WriteTheJournal(std::vector<ChainFile>& chain, const RunPlan& plan,
                     const std::function<const std::string&()>& history) {
  int error = 0;
  try {
    Journal journal;
    const std::string& history_line = history();
    if (!history_line.empty()) {
      journal.history_file = plan.History;
      journal.history = history_line.substr(0, history_line.find('\r'));
    }
    for (const ChainFile& file : chain) {
      journal.files.push_back({.input = file.InputFile,
                               .temp = file.TempFile,
                               .backup = file.BackupFile,
                               .linked = file.backed_up,
                               .old_file = file.before,
                               .updated = file.replacement});
    }
    error = dosfile::WriteJournal(plan.Journal, FormatJournal(journal));
  } catch (...) {
    RemoveBackups(chain);
    throw;
  }
  std::string folder;
  std::string reason;
  if (error == 0) {
    error = dosfile::FlushFolderAt(*dosfile::FindResolved(plan.Journal), folder,
                                   reason);
  }
  if (error != 0) {
    RemoveBackups(chain);
    FailWith("journal", plan.Journal, error);
  }
}

// Puts every updated copy in its directory file's place, unless another
// program changed one of them since the walk read it. Returns what failed
// after the renames, or "".
std::string ReplaceChain(std::vector<ChainFile>& chain, const RunPlan& plan,
                         bool dry_run, const BeforeReplace& before_replace,
                         const std::function<const std::string&()>& history) {
  // The slow part first (the flush of each copy), so that the change check
  // comes as close to the renames as it can.
  for (ChainFile& file : chain) {
    const int error =
        dosfile::PrepareReplacement(file.TempFile, file.InputFile);
    if (error != 0) FailWith("replace", file.InputFile, error);
    bool exists = false;
    bool is_link = false;
    const int looked =
        dosfile::IdentityNow(*file.temp, file.replacement, exists, is_link);
    if (looked != 0) FailWith("replace", file.TempFile, looked);
  }
  for (const ChainFile& file : chain) {
    if (before_replace) before_replace(file.InputFile);
  }
  for (const ChainFile& file : chain) {
    dosfile::FileIdentity now;
    bool exists = false;
    bool is_link = false;
    const int error = dosfile::IdentityNow(*file.input, now, exists, is_link);
    if (error != 0) FailWith("update", file.InputFile, error);
    const std::string changed =
        dosfile::HowChanged(file.before, exists, is_link, now);
    if (changed == "removed") {
      Fail("update", file.InputFile,
           "removed by another program during the pass");
    }
    if (!changed.empty()) {
      Fail("update", file.InputFile,
           "changed by another program during the pass; left as it was");
    }
  }
  // A dry run has passed every check a real one makes.
  if (dry_run) return {};
  textio::ThrowIfStopped();
  const StopsHeld held;
  // Every backup name first, so that between one file's check and its
  // rename nothing else happens: no look-up of a name, no listing of a
  // folder, no flush.
  for (ChainFile& file : chain) LinkBackup(chain, file);
  WriteTheJournal(chain, plan, history);
  for (std::size_t i = 0; i < chain.size(); ++i) {
    ChainFile& file = chain[i];
    dosfile::Changed changed = dosfile::Changed::kNothing;
    std::string what;
    const int error = dosfile::RenameIfUnchanged(*file.temp, *file.input,
                                                 &file.before, changed, what);
    if (changed == dosfile::Changed::kTarget) {
      // Removed or replaced, the name no longer holds the file the backup
      // name now holds alone.
      PutBack(chain, i, i, what + " since the checks; left as it was",
              what != "changed");
    }
    if (changed == dosfile::Changed::kTemp) {
      PutBack(chain, i, i, file.TempFile + " " + what + " by another program");
    }
    if (error != 0) {
      PutBack(chain, i, i, dosfile::DosErrorText(error), false, error);
    }
    // A writer that opened the file before the rename and wrote after its
    // check wrote to the old file, which only the backup name holds now.
    if (!file.backed_up) continue;
    const int looked = dosfile::LookBack(*file.backup, file.before, what);
    if (looked != 0) {
      PutBack(chain, i + 1, i, dosfile::DosErrorText(looked), false, looked);
    }
    if (!what.empty()) {
      PutBack(chain, i + 1, i,
              "changed by another program while it was replaced; left as it "
              "was");
    }
  }
  // The replacements have happened; a folder that cannot be flushed does
  // not undo them.
  std::vector<const dosfile::ResolvedName*> folders;
  for (const ChainFile& file : chain) folders.push_back(file.input);
  std::string trouble = FlushFolders(folders);
  // A backup name that stays is a second name of an old file; the next run
  // clears it, but this one says so.
  for (ChainFile& file : chain) {
    if (!file.backed_up) continue;
    file.backed_up = false;
    const int error = dosfile::RemoveAt(*file.backup);
    if (error != 0 && trouble.empty()) {
      trouble = "remove: " + file.BackupFile + ": " +
                dosfile::DosErrorReason(error, file.BackupFile) +
                "; the board was updated";
    }
  }
  // The backup names gone on disk too before the run is recorded: a journal
  // found then is one whose replacement is done.
  const std::string second = FlushFolders(folders);
  if (trouble.empty()) trouble = second;
  return trouble;
}

std::string ReplaceOutput(const update::RunConfig& config,
                          const RunPlan& plan) {
  int error = dosfile::PrepareReplacement(plan.OutputTemp, config.OutputFile);
  if (error != 0) FailWith("replace", config.OutputFile, error);
  if (config.dry_run) return {};
  textio::ThrowIfStopped();
  const StopsHeld held;
  dosfile::Changed changed = dosfile::Changed::kNothing;
  std::string what;
  error = dosfile::RenameIfUnchanged(
      *plan.output_temp, *plan.output,
      plan.output->exists ? &plan.output->identity : nullptr, changed, what);
  if (changed == dosfile::Changed::kTarget) {
    Fail("replace", config.OutputFile,
         what + " since the checks; left as it was");
  }
  if (changed == dosfile::Changed::kTemp) {
    Fail("replace", config.OutputFile,
         plan.OutputTemp + " " + what + " by another program");
  }
  if (error != 0) FailWith("replace", config.OutputFile, error);
  return FlushFolders({plan.output});
}

}  // namespace

std::string ChainedName(std::string_view first_line) {
  const int open = textio::FindText(first_line, "CH(");
  if (open == 0) return {};
  const int close = textio::FindText(open, first_line, ")");
  if (close == 0) return {};
  return textio::MidPart(first_line, open + 3, close - open - 3);
}

void ResolveFirstFile(std::string_view InputFile) {
  ResolveExisting(InputFile);
}

ChainOutcome RunChain(update::RunConfig& config,
                      const BeforeReplace& before_replace) {
  // The checks of the run's settings that need no file of the chain go
  // first, here, before the walk.
  CheckLineFits(config);

  // 1. The whole chain is walked and checked, then its files locked: a run
  // that would fail on a later file, or that another run is working on,
  // ends before it has written anything.
  textio::NoteStep("walking the chain from", config.InputFile);
  RunPlan plan = PlanRun(config);
  textio::ThrowIfStopped();
  if (config.dry_run) {
    const std::string left = LeftoversNamed(plan);
    if (!left.empty()) {
      dosfile::RemoveRunFiles();
      ChainOutcome stop;
      stop.dry_run_stop = left;
      return stop;
    }
  }
  LockRunFiles(config, plan);

  // 2. The list, once, and every pass, each into its own temporary copy
  // (or the output's).
  WorkIndex index;
  ListFacts facts;
  ReadListOnce(config, plan, index, facts);
  PassFindings findings;
  if (config.convert) {
    // A board whose every file has its count column: nothing to replace.
    if (!RunConversionPasses(config, plan, index, findings)) {
      dosfile::RemoveRunFiles();
      return {};
    }
  } else {
    if (plan.chain.empty()) {
      RunOnePass(config, plan, nullptr, index, true, findings);
    }
    for (const ChainFile& file : plan.chain) {
      config.InputFile = file.InputFile;
      RunOnePass(config, plan, &file, index, &file == &plan.chain.front(),
                 findings);
    }
    // The width is judged on every file line of the chain at once, before
    // anything is replaced.
    if (!plan.chain.empty()) {
      CheckWidthHolds(config, plan.chain.front().InputFile, findings.vote);
    } else {
      CheckNoCountColumn(config, findings.vote);
    }
  }
  if (config.report != nullptr) config.report->EndPasses(index);

  // 3. Only now is anything of the board replaced, all of it at once.
  textio::ThrowIfStopped();
  textio::NoteStep("replacing the board's files");
  const bool records = !plan.History.empty() && !config.dry_run;
  UnmatchedNames unmatched(index, records);
  std::optional<std::string> history_line;
  const auto history = [&]() -> const std::string& {
    if (!history_line) {
      history_line = records
                         ? HistoryLine(config, plan, facts, index, unmatched)
                         : std::string();
    }
    return *history_line;
  };
  ChainOutcome outcome;
  if (plan.chain.empty()) {
    history();
    outcome.trouble = ReplaceOutput(config, plan);
  } else {
    // The line is made for the journal, after the flush of the copies.
    outcome.trouble =
        ReplaceChain(plan.chain, plan, config.dry_run, before_replace, history);
  }
  outcome.replaced = !config.dry_run;
  bool recorded_nothing = false;
  if (records) {
    // Held, so that a stop noted now still finds the run recorded.
    const StopsHeld held;
    std::string failed = AppendToHistory(plan.History, history());
    if (!failed.empty() && !plan.Journal.empty()) {
      // Its line is in the journal: the next run records it.
      dosfile::KeepRunFile(plan.Journal);
      failed += "; the journal " + plan.Journal +
                " kept, so that the next run records it";
    }
    if (outcome.trouble.empty()) outcome.trouble = failed;
    if (!failed.empty()) recorded_nothing = true;
  }
  // Last: the run is on the board and in its history. Should the removal
  // fail, the next run finds the journal complete and removes it.
  if (!plan.Journal.empty() && outcome.replaced && !recorded_nothing) {
    static_cast<void>(dosfile::RemoveJournal(plan.Journal));
  }
  dosfile::RemoveRunFiles();
  config.notices = std::move(findings.notices);
  if (plan.chain.empty() && !BoardReadsCopyOutput(config.DescWidth)) {
    config.notices.push_back(
        BoardWidthNotice(config.OutputFile, config.DescWidth));
  }
  return outcome;
}

}  // namespace update
