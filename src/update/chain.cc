#include "update/chain.h"

#include <algorithm>
#include <cstdint>
#include <utility>
#include <vector>

#include "dosfile/file_services.h"
#include "dosfile/host_ops.h"
#include "textio/record_file.h"
#include "textio/run_error.h"
#include "textio/split_path.h"
#include "textio/text.h"
#include "textio/text_reader.h"
#include "update/pass.h"
#include "update/work_list.h"

namespace update {
namespace {

using textio::Fail;
using textio::FailWith;

struct NamedFile {
  const char* role;
  std::string name;
};

// Two roles on one host file would have one overwrite the other (a
// directory named DIR1.$$$, a list FILES.TXT beside FILES.DIR, an output
// file that is the input).
void CheckNamesDiffer(const std::vector<NamedFile>& files) {
  for (std::size_t i = 0; i < files.size(); ++i) {
    for (std::size_t j = i + 1; j < files.size(); ++j) {
      bool same = false;
      const int error =
          dosfile::SameHostFile(files[i].name, files[j].name, same);
      if (error == 0 && same) {
        Fail("names", files[i].name,
             std::string("the ") + files[i].role + " is the same file as the " +
                 files[j].role + " " + files[j].name);
      }
    }
  }
}

void CheckNotLink(std::string_view name) {
  bool is_link = false;
  const int error = dosfile::IsSymbolicLink(name, is_link);
  if (error == 0 && is_link) Fail("open", name, "is a symbolic link");
}

// A rename would bypass a read-only file's protection.
void CheckWritable(std::string_view name) {
  bool read_only = false;
  const int error = dosfile::IsReadOnlyFile(name, read_only);
  if (error != 0) FailWith("open", name, error);
  if (read_only) Fail("update", name, "read-only file");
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
  return error == 0 ? host_path : std::string();
}

// The files of one directory's pass, each in its role.
std::vector<NamedFile> RunFiles(const update::RunConfig& config,
                                const std::string& TempFile,
                                const std::string& WorkDLList) {
  std::vector<NamedFile> files = {{"configuration file", config.ConfigFile},
                                  {"directory file", config.InputFile}};
  if (IsInPlace(config)) {
    files.push_back({"temporary copy", TempFile});
  } else {
    files.push_back({"output file", config.OutputFile});
  }
  if (!WorkDLList.empty()) {
    files.push_back({"download list", config.DLList});
    files.push_back({"work file", WorkDLList});
  }
  return files;
}

// Copies the directory file to its temporary file and opens that for the
// pass; `before` is the directory's identity just before the copy.
std::int32_t OpenInPlace(const update::RunConfig& config,
                         const std::string& TempFile, DirectoryRecord& input,
                         dosfile::FileIdentity& before) {
  CheckWritable(config.InputFile);
  CheckNotLink(TempFile);
  before = Identity(config.InputFile);
  int error = 0;
  dosfile::CopyFile(config.InputFile, TempFile, error,
                    {.no_follow_destination = true});
  if (error != 0) FailWith("copy", config.InputFile, error);
  const std::int32_t count = textio::OpenAndCountRecords(
      kDirectoryChannel, TempFile, config.RecordLength, {.no_follow = true});
  DeclareInPlaceLayout(kDirectoryChannel, config.DescWidth, input);
  return count;
}

// Opens the directory file and the output file for a copy-mode pass.
std::int32_t OpenCopy(const update::RunConfig& config, DirectoryRecord& input,
                      DirectoryRecord& output) {
  const std::int32_t count = textio::OpenAndCountRecords(
      kDirectoryChannel, config.InputFile, config.RecordLength);
  DeclareCopyInputLayout(kDirectoryChannel, config.DescWidth, input);
  // Its old contents never count, whatever their length.
  textio::OpenRecordFile(kOutputChannel, config.OutputFile,
                         config.RecordLength + kCountWidth);
  DeclareOutputLayout(kOutputChannel, config.DescWidth, output);
  return count;
}

// Puts the updated copy in the directory file's place, unless another
// program changed the directory file since the copy was taken.
void Replace(const std::string& InputFile, const std::string& TempFile,
             const dosfile::FileIdentity& before) {
  dosfile::FileIdentity now;
  int error = dosfile::GetFileIdentity(InputFile, now);
  if (error != 0 || !(now == before)) {
    int ignored = 0;
    dosfile::DeleteFile(TempFile, ignored);
    Fail("update", InputFile,
         error != 0 ? "removed by another program during the pass"
                    : "changed by another program during the pass; left as "
                      "it was");
  }
  error = dosfile::ReplaceFile(TempFile, InputFile);
  if (error != 0) {
    int ignored = 0;
    dosfile::DeleteFile(TempFile, ignored);
    FailWith("replace", InputFile, error);
  }
}

}  // namespace

std::string ChainedName(std::string_view first_line) {
  const int open = textio::FindText(first_line, "CH(");
  if (open == 0) return {};
  const int close = textio::FindText(open, first_line, ")");
  if (close == 0) return {};
  return textio::MidPart(first_line, open + 3, close - open - 3);
}

void RunChain(update::RunConfig& config, const BeforeReplace& before_replace) {
  const bool in_place = IsInPlace(config);
  const bool has_list = HasDownloadList(config);
  std::string WorkDLList;
  if (has_list) {
    // The path split gives the list's name its upper-case form for the
    // trace line and every open.
    config.DLList = textio::SplitPathForm(config.DLList);
    WorkDLList = DollarName(config.DLList);
  }
  std::vector<std::string> processed;  // host paths, links resolved
  WorkRecord work;
  WorkIndex index;
  DirectoryRecord input;
  DirectoryRecord output;
  for (;;) {
    const std::string host_path = HostPath(config.InputFile);
    // A chain that comes back would add its counts twice.
    if (!host_path.empty() &&
        std::find(processed.begin(), processed.end(), host_path) !=
            processed.end()) {
      break;
    }
    textio::OpenTextInput(kDirectoryChannel, config.InputFile);
    const std::string first_line = textio::ReadLine(kDirectoryChannel);
    textio::CloseChannel(kDirectoryChannel);
    const std::string NextFile = ChainedName(first_line);

    std::string TempFile;
    if (in_place) {
      // Split like the list's name: the checks, the copy and the
      // replacement name the directory file in that form.
      config.InputFile = textio::SplitPathForm(config.InputFile);
      TempFile = DollarName(config.InputFile);
    }
    CheckNamesDiffer(RunFiles(config, TempFile, WorkDLList));
    if (has_list) CheckNotLink(WorkDLList);

    dosfile::FileIdentity before;
    const std::int32_t record_count =
        in_place ? OpenInPlace(config, TempFile, input, before)
                 : OpenCopy(config, input, output);
    if (has_list) BuildWorkList(config, WorkDLList, work, index);
    if (!in_place) {
      // Emptied only now that the list has been read: an older, longer
      // output must not trail the new one, and a bad list must not cost the
      // old output.
      textio::OpenAndCountRecords(kOutputChannel, config.OutputFile,
                                  config.RecordLength + kCountWidth,
                                  {.empty_first = true});
      DeclareOutputLayout(kOutputChannel, config.DescWidth, output);
    }
    RunPass(config, record_count, index, input, output);
    textio::CloseAllChannels();
    if (!in_place) break;

    if (before_replace) before_replace(config.InputFile);
    Replace(config.InputFile, TempFile, before);
    processed.push_back(host_path.empty() ? HostPath(config.InputFile)
                                          : host_path);
    if (NextFile.empty()) break;
    config.InputFile = NextFile;
  }
  if (has_list) {
    int ignored = 0;
    dosfile::DeleteFile(WorkDLList, ignored);
  }
}

}  // namespace update
