#include "update/work_list.h"

#include <bit>
#include <cstring>

#include "console/screens.h"
#include "textio/run_error.h"
#include "textio/split_path.h"
#include "textio/text.h"
#include "textio/text_reader.h"
#include "update/guards.h"
#include "update/run_report.h"

namespace update {
namespace {

void DeclareWorkLayout(WorkRecord& work) {
  textio::DeclareLayout(kWorkChannel, {{&work.WorkName, kNameWidth},
                                       {&work.WorkCount, kCountWidth},
                                       {&work.WorkEol, 2}});
}

std::uint64_t HashName(std::string_view name) {
  // Every name is 13 bytes: two overlapping 8-byte words cover it.
  std::uint64_t head = 0;
  std::uint64_t tail = 0;
  std::memcpy(&head, name.data(), sizeof head);
  std::memcpy(&tail, name.data() + name.size() - sizeof tail, sizeof tail);
  const std::uint64_t hash =
      head * 0x9E3779B97F4A7C15ull ^ (tail + 0x632BE59BD9B4E019ull) *
                                         0xC2B2AE3D27D4EB4Full;
  return hash ^ (hash >> 31);
}

void NoCountCause(const std::string& name, std::string& cause) {
  if (name.empty()) {
    cause = "an empty line after the last pair reads as a name without a count";
  } else {
    cause.assign(name);
    cause += " has no count";
  }
}

}  // namespace

bool HasDownloadList(const update::RunConfig& config) {
  return textio::UpperCase(config.DLList) != "NONE";
}

std::string DollarName(std::string_view name) {
  std::string path(name);
  std::string dirPart;
  std::string baseName;
  std::string extension;
  textio::SplitPath(path, dirPart, baseName, extension, -1);
  return textio::Join(textio::Join(dirPart, baseName), ".$$$");
}

std::int32_t BuildWorkList(const update::RunConfig& config,
                           const std::string& WorkDLList, WorkRecord& work) {
  console::ShowTraceLines(WorkDLList, config.DLList);
  if (config.report) config.report->BeginList();
  // Emptied first: the records of an earlier, longer list must not count.
  textio::OpenAndCountRecords(kWorkChannel, WorkDLList, kWorkRecordLength,
                              {.no_follow = true, .empty_first = true});
  DeclareWorkLayout(work);
  textio::OpenTextInput(kListChannel, config.DLList);
  const std::string eol = textio::CharFromCode(13) + textio::CharFromCode(10);
  std::string no_count;  // reused: the cause if the list ends after a name
  while (!textio::AtEndOfFile(kListChannel)) {
    textio::ThrowIfStopped();
    const std::string name = textio::ReadItem(kListChannel);
    NoCountCause(name, no_count);
    const std::string count = textio::ReadItem(kListChannel, no_count);
    CheckListedCount(config, kListChannel, name, count);
    textio::AssignField(work.WorkName, name);
    if (config.report) config.report->Listed(textio::FieldText(work.WorkName));
    textio::AssignField(work.WorkCount, count);
    textio::AssignField(work.WorkEol, eol);
    textio::WriteNextRecord(kWorkChannel);
  }
  textio::CloseChannel(kWorkChannel);
  textio::CloseChannel(kListChannel);
  const std::int32_t count = textio::OpenAndCountRecords(
      kWorkChannel, WorkDLList, kWorkRecordLength, {.no_follow = true});
  DeclareWorkLayout(work);
  return count;
}

void WorkIndex::Load(const WorkRecord& work, std::int32_t count) {
  names_.clear();
  counts_.clear();
  last_name_.clear();
  const auto records = static_cast<std::size_t>(count);
  names_.reserve(records * kNameWidth);
  counts_.reserve(records * kCountWidth);
  // At most two thirds full, so probes stay short.
  table_.assign(std::bit_ceil(records + records / 2 + 1), 0);
  const std::size_t mask = table_.size() - 1;
  for (std::int32_t record = 1; record <= count; ++record) {
    textio::ReadRecord(kWorkChannel, record);
    const std::string_view name = textio::FieldText(work.WorkName);
    std::size_t slot = HashName(name) & mask;
    while (table_[slot] != 0 && NameAt(table_[slot]) != name) {
      slot = (slot + 1) & mask;
    }
    if (table_[slot] == 0) {
      names_.append(name);
      counts_.append(textio::FieldText(work.WorkCount));
      table_[slot] = static_cast<std::uint32_t>(names_.size() / kNameWidth);
    }
    if (record == count) last_name_ = name;
  }
}

std::string_view WorkIndex::NameAt(std::uint32_t entry) const {
  return std::string_view(names_).substr((entry - 1) * kNameWidth, kNameWidth);
}

std::string_view WorkIndex::Find(std::string_view name) const {
  if (names_.empty() || name.size() != kNameWidth) return {};
  const std::size_t mask = table_.size() - 1;
  for (std::size_t slot = HashName(name) & mask; table_[slot] != 0;
       slot = (slot + 1) & mask) {
    if (NameAt(table_[slot]) == name) {
      return std::string_view(counts_).substr(
          (table_[slot] - 1) * static_cast<std::size_t>(kCountWidth),
          kCountWidth);
    }
  }
  return {};
}

}  // namespace update
