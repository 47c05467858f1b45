#include "update/chain.h"

#include <algorithm>
#include <cstdint>
#include <ctime>
#include <map>
#include <utility>
#include <vector>

#include "console/screens.h"
#include "dosfile/dos_error.h"
#include "dosfile/file_services.h"
#include "dosfile/host_ops.h"
#include "dosfile/run_files.h"
#include "dosfile/stop_request.h"
#include "textio/record_file.h"
#include "textio/run_error.h"
#include "textio/split_path.h"
#include "textio/text.h"
#include "textio/text_reader.h"
#include "update/guards.h"
#include "update/pass.h"
#include "update/run_history.h"
#include "update/work_list.h"

namespace update {
namespace {

using textio::Fail;
using textio::FailWith;

// One directory file of an in-place chain and the names beside it.
struct ChainFile {
  std::string InputFile;
  std::string TempFile;
  // During the renames a second name for the old file, to put it back from.
  std::string BackupFile;
  dosfile::FileIdentity before;  // taken when the walk read the file
  bool backed_up = false;
};

// Every file of one run, found before anything is written.
struct RunPlan {
  std::vector<ChainFile> chain;  // in place; empty in copy mode
  std::string WorkDLList;        // "" without a download list
  std::string OutputTemp;        // copy mode
  std::string History;           // "" for a run that keeps none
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
    for (const bool by_path : {true, false}) {
      if (files[i].by_path && !by_path) continue;
      std::string key;
      const int error = dosfile::HostFileKey(files[i].name, by_path, key);
      if (error != 0) FailWith("names", files[i].name, error);
      const auto [found, added] = first_with_key.emplace(key, i);
      if (!added && found->second != i) {
        const NamedFile& first = files[found->second];
        Fail("names", first.name,
             "the " + first.role + " is the same file as the " + files[i].role +
                 " " + files[i].name);
      }
    }
  }
}

void CheckNotLink(std::string_view name) {
  bool is_link = false;
  const int error = dosfile::IsSymbolicLink(name, is_link);
  if (error != 0) FailWith("open", name, error);
  if (is_link) Fail("open", name, "is a symbolic link");
}

bool Exists(std::string_view name) {
  dosfile::FileIdentity identity;
  bool is_link = false;
  return dosfile::GetFileIdentity(name, identity) == 0 ||
         (dosfile::IsSymbolicLink(name, is_link) == 0 && is_link);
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

dosfile::FileIdentity Identity(std::string_view name) {
  dosfile::FileIdentity identity;
  const int error = dosfile::GetFileIdentity(name, identity);
  if (error != 0) FailWith("status", name, error);
  return identity;
}

std::string HostPath(std::string_view name) {
  std::string host_path;
  const int error = dosfile::ResolveHostPath(name, host_path);
  if (error != 0) FailWith("open", name, error);
  return host_path;
}

std::string FirstLine(std::string_view name) {
  textio::OpenTextInput(kDirectoryChannel, name);
  std::string first_line = textio::ReadLine(kDirectoryChannel);
  textio::CloseChannel(kDirectoryChannel);
  return first_line;
}

// Follows the chain from the first directory file and collects every file
// of the run, reading only first lines.
std::vector<ChainFile> WalkChain(const update::RunConfig& config) {
  std::vector<ChainFile> chain;
  std::vector<std::string> walked;  // host paths, links resolved
  std::string name = config.InputFile;
  for (;;) {
    const std::string host_path = HostPath(name);
    // A chain that comes back would add its counts twice.
    if (std::find(walked.begin(), walked.end(), host_path) != walked.end()) {
      break;
    }
    const std::string first_line = FirstLine(name);
    ChainFile file;
    // Split like the list's name: the checks, the copy and the replacement
    // name the directory file in that form.
    file.InputFile = textio::SplitPathForm(name);
    file.TempFile = DollarName(file.InputFile);
    file.BackupFile = DollarName(file.InputFile, ".$$B");
    file.before = Identity(file.InputFile);
    // Every file is read with the first one's record length: another line
    // length would have its count columns stamped in the wrong place.
    if (first_line.size() + kLineEndWidth !=
        static_cast<std::size_t>(config.RecordLength)) {
      Fail("first line", name,
           std::to_string(first_line.size()) +
               " bytes long, unlike the first directory file's " +
               std::to_string(config.RecordLength - kLineEndWidth));
    }
    textio::CheckRecordFileLength(name, file.before.size);
    chain.push_back(std::move(file));
    walked.push_back(host_path);
    name = ChainedName(first_line);
    if (name.empty()) break;
  }
  return chain;
}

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
    CheckNotLink(plan.WorkDLList);
  }
  if (IsInPlace(config)) {
    plan.chain = WalkChain(config);
    for (const ChainFile& file : plan.chain) {
      files.push_back({"directory file", file.InputFile});
      files.push_back({"temporary copy", file.TempFile});
      files.push_back({"backup name", file.BackupFile, true});
      CheckWritable(file.InputFile);
      CheckNotLink(file.TempFile);
      CheckSameFileSystem(file.InputFile, file.TempFile);
      // A backup name left by a killed run is a second link of its file
      // until it is removed under the lock.
      if (!Exists(file.BackupFile)) CheckReplaceable(file.InputFile);
    }
    if (HasDownloadList(config)) {
      plan.History = HistoryName(plan.chain.front().InputFile);
      files.push_back({"run history", plan.History});
      CheckNotLink(plan.History);
    }
  } else {
    textio::CheckRecordFileLength(config.InputFile,
                                  Identity(config.InputFile).size);
    plan.OutputTemp = DollarName(config.OutputFile, ".$$O");
    files.push_back({"directory file", config.InputFile});
    files.push_back({"output file", config.OutputFile});
    files.push_back({"output temporary file", plan.OutputTemp});
    CheckNotLink(plan.OutputTemp);
    dosfile::FileIdentity output;
    if (dosfile::GetFileIdentity(config.OutputFile, output) == 0) {
      CheckWritable(config.OutputFile);
      CheckReplaceable(config.OutputFile);
    }
    CheckSameFileSystem(config.OutputFile, plan.OutputTemp);
  }
  CheckNamesDiffer(files);
  return plan;
}

void Lock(std::string_view name) {
  dosfile::Leftover leftover = dosfile::Leftover::kNone;
  const int error = dosfile::LockRunFile(name, leftover);
  if (error == 0) return;
  if (error == dosfile::kLockViolation) {
    Fail("lock", name, "in use by another korvante run");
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
  FailWith("lock", name, error);
}

// Takes the locks of every file the run writes, then clears what a killed
// run left at the backup names.
void LockRunFiles(RunPlan& plan) {
  for (const ChainFile& file : plan.chain) Lock(file.TempFile);
  if (!plan.WorkDLList.empty()) Lock(plan.WorkDLList);
  if (!plan.OutputTemp.empty()) Lock(plan.OutputTemp);
  for (ChainFile& file : plan.chain) {
    if (!Exists(file.BackupFile)) continue;
    int error = 0;
    dosfile::DeleteFile(file.BackupFile, error);
    if (error != 0) FailWith("remove", file.BackupFile, error);
    // Removing a second name of the file changes its status time: that
    // change is this run's own, not another program's, so the snapshot
    // takes it where nothing else of the file has changed.
    const dosfile::FileIdentity now = Identity(file.InputFile);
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
  dosfile::CopyFile(file.InputFile, file.TempFile, error,
                    {.no_follow_destination = true});
  if (error != 0) FailWith("copy", file.InputFile, error);
  const std::int32_t count =
      textio::OpenAndCountRecords(kDirectoryChannel, file.TempFile,
                                  config.RecordLength, {.no_follow = true});
  DeclareInPlaceLayout(kDirectoryChannel, config.DescWidth, input);
  return count;
}

// Opens the directory file and the output's temporary file for a copy-mode
// pass; the output file itself is only replaced at the end.
std::int32_t OpenCopy(const update::RunConfig& config, const RunPlan& plan,
                      DirectoryRecord& input, DirectoryRecord& output) {
  const std::int32_t count = textio::OpenAndCountRecords(
      kDirectoryChannel, config.InputFile, config.RecordLength);
  DeclareCopyInputLayout(kDirectoryChannel, config.DescWidth, input);
  textio::OpenRecordFile(kOutputChannel, plan.OutputTemp,
                         OutputRecordLength(config.RecordLength),
                         {.no_follow = true, .empty_first = true});
  DeclareOutputLayout(kOutputChannel, config.DescWidth, output);
  return count;
}

// The download list is read once, before the first pass: the list
// applied to every file of the chain is the one whose digest the history
// records.
void ReadListOnce(const update::RunConfig& config, const RunPlan& plan,
                  WorkIndex& index, ListFacts& facts) {
  textio::ThrowIfStopped();
  if (plan.WorkDLList.empty()) return;
  WorkRecord work;
  // Only a run that keeps a history needs the list's digest.
  BuildWorkList(config, plan.WorkDLList, work, index,
                plan.History.empty() ? nullptr : &facts);
  textio::CloseAllChannels();
  if (!plan.History.empty() && !config.again) {
    CheckNotApplied(plan.History, plan.chain.front().InputFile, config, facts);
  }
}

void RunOnePass(const update::RunConfig& config, const RunPlan& plan,
                const ChainFile* file, const WorkIndex& index,
                bool first_pass) {
  textio::ThrowIfStopped();
  DirectoryRecord input;
  DirectoryRecord output;
  // Each pass shows the list's trace lines, as when each built it anew.
  if (!plan.WorkDLList.empty() && !first_pass) {
    console::ShowTraceLines(plan.WorkDLList, config.DLList);
  }
  const std::int32_t record_count = file != nullptr
                                        ? OpenInPlace(config, *file, input)
                                        : OpenCopy(config, plan, input, output);
  RunPass(config, record_count, index, input, output);
  textio::CloseAllChannels();
}

// The run's history line, made before the renames so that nothing after
// them has to make it.
std::string HistoryLine(const update::RunConfig& config, const RunPlan& plan,
                        const ListFacts& facts, const WorkIndex& index) {
  HistoryEntry entry;
  entry.when = LocalTimeText(std::time(nullptr));
  entry.config = config.ConfigFile;
  entry.first = plan.chain.front().InputFile;
  entry.list = config.DLList;
  entry.facts = facts;
  for (const ChainFile& file : plan.chain) {
    entry.replaced.push_back(file.InputFile);
  }
  entry.stamped = index.Found();
  for (const std::string& name :
       index.Unfound(kUnmatchedKept, entry.unmatched_count)) {
    entry.unmatched.push_back(ShownName(name));
  }
  return FormatHistoryLine(entry);
}

// After the renames: a folder whose flush failed leaves the board updated
// but perhaps not on disk, which the run can only report.
std::string FlushFolders(const std::vector<std::string>& names) {
  for (const std::string& name : names) {
    std::string folder;
    std::string reason;
    if (dosfile::FlushFolderOf(name, folder, reason) != 0) {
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
    int ignored = 0;
    dosfile::DeleteFile(file.BackupFile, ignored);
    file.backed_up = false;
  }
}

// The rename of chain[failed] failed after those before it were done: puts
// them back from their backup names, then ends the run.
[[noreturn]] void PutBack(std::vector<ChainFile>& chain, std::size_t failed,
                          int error) {
  std::vector<std::string> lost;
  for (std::size_t i = failed; i-- > 0;) {
    ChainFile& file = chain[i];
    if (file.backed_up &&
        dosfile::RenameOver(file.BackupFile, file.InputFile) == 0) {
      file.backed_up = false;
    } else {
      lost.push_back(file.InputFile);
    }
  }
  for (std::size_t i = 0; i < failed; ++i) {
    static_cast<void>(dosfile::SyncFolderOf(chain[i].InputFile));
  }
  RemoveBackups(chain);
  const std::string reason = dosfile::DosErrorText(error);
  if (lost.empty()) FailWith("replace", chain[failed].InputFile, error);
  std::string names;
  for (auto it = lost.rbegin(); it != lost.rend(); ++it) {
    if (!names.empty()) names += ", ";
    names += *it;
  }
  Fail("replace", chain[failed].InputFile,
       reason + "; already replaced: " + names);
}

// Puts every updated copy in its directory file's place, unless another
// program changed one of them since the walk read it. Returns what failed
// after the renames, or "".
std::string ReplaceChain(std::vector<ChainFile>& chain, bool dry_run,
                         const BeforeReplace& before_replace) {
  // The slow part first (the flush of each copy), so that the change check
  // comes as close to the renames as it can.
  for (const ChainFile& file : chain) {
    const int error =
        dosfile::PrepareReplacement(file.TempFile, file.InputFile);
    if (error != 0) FailWith("replace", file.InputFile, error);
  }
  for (const ChainFile& file : chain) {
    if (before_replace) before_replace(file.InputFile);
  }
  for (const ChainFile& file : chain) {
    dosfile::FileIdentity now;
    const int error = dosfile::GetFileIdentity(file.InputFile, now);
    if (error != 0 || !(now == file.before)) {
      Fail("update", file.InputFile,
           error != 0 ? "removed by another program during the pass"
                      : "changed by another program during the pass; left "
                        "as it was");
    }
  }
  // A dry run has passed every check a real one makes.
  if (dry_run) return {};
  textio::ThrowIfStopped();
  const StopsHeld held;
  for (ChainFile& file : chain) {
    const int error = dosfile::LinkBackup(file.InputFile, file.BackupFile);
    if (error == dosfile::kNotSupported) continue;
    if (error != 0) {
      RemoveBackups(chain);
      FailWith("replace", file.InputFile, error);
    }
    file.backed_up = true;
  }
  for (std::size_t i = 0; i < chain.size(); ++i) {
    const int error =
        dosfile::RenameOver(chain[i].TempFile, chain[i].InputFile);
    if (error != 0) PutBack(chain, i, error);
  }
  // The replacements have happened; a folder that cannot be flushed does
  // not undo them.
  std::vector<std::string> names;
  for (const ChainFile& file : chain) names.push_back(file.InputFile);
  std::string trouble = FlushFolders(names);
  RemoveBackups(chain);
  return trouble;
}

std::string ReplaceOutput(const update::RunConfig& config,
                          const RunPlan& plan) {
  int error = dosfile::PrepareReplacement(plan.OutputTemp, config.OutputFile);
  if (error != 0) FailWith("replace", config.OutputFile, error);
  if (config.dry_run) return {};
  textio::ThrowIfStopped();
  const StopsHeld held;
  error = dosfile::RenameOver(plan.OutputTemp, config.OutputFile);
  if (error != 0) FailWith("replace", config.OutputFile, error);
  return FlushFolders({config.OutputFile});
}

}  // namespace

std::string ChainedName(std::string_view first_line) {
  const int open = textio::FindText(first_line, "CH(");
  if (open == 0) return {};
  const int close = textio::FindText(open, first_line, ")");
  if (close == 0) return {};
  return textio::MidPart(first_line, open + 3, close - open - 3);
}

ChainOutcome RunChain(update::RunConfig& config,
                      const BeforeReplace& before_replace) {
  // The checks of the run's settings that need no file of the chain go
  // first, here, before the walk.
  CheckLineFits(config);

  // 1. The whole chain is walked and checked, then its files locked: a run
  // that would fail on a later file, or that another run is working on,
  // ends before it has written anything.
  RunPlan plan = PlanRun(config);
  textio::ThrowIfStopped();
  LockRunFiles(plan);

  // 2. The list, once, and every pass, each into its own temporary copy
  // (or the output's).
  WorkIndex index;
  ListFacts facts;
  ReadListOnce(config, plan, index, facts);
  if (plan.chain.empty()) {
    RunOnePass(config, plan, nullptr, index, true);
  }
  for (const ChainFile& file : plan.chain) {
    config.InputFile = file.InputFile;
    RunOnePass(config, plan, &file, index, &file == &plan.chain.front());
  }

  // 3. Only now is anything of the board replaced, all of it at once.
  textio::ThrowIfStopped();
  const bool records = !plan.History.empty() && !config.dry_run;
  const std::string history_line =
      records ? HistoryLine(config, plan, facts, index) : std::string();
  ChainOutcome outcome;
  if (plan.chain.empty()) {
    outcome.trouble = ReplaceOutput(config, plan);
  } else {
    outcome.trouble = ReplaceChain(plan.chain, config.dry_run, before_replace);
  }
  outcome.replaced = !config.dry_run;
  if (records) {
    // Held, so that a stop noted now still finds the run recorded.
    const StopsHeld held;
    const std::string failed = AppendToHistory(plan.History, history_line);
    if (outcome.trouble.empty()) outcome.trouble = failed;
  }
  dosfile::RemoveRunFiles();
  return outcome;
}

}  // namespace update
