#include "update/work_list.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <utility>

#include "console/screens.h"
#include "dosfile/host_ops.h"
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
                                       {&work.WorkEol, kLineEndWidth}});
}

void NoCountCause(const std::string& name, std::string& cause) {
  if (name.empty()) {
    cause = "an empty line after the last pair reads as a name without a count";
  } else {
    cause.assign(name);
    cause += " has no count";
  }
}

// Pairs taken from the block at once, between two looks for a stop.
constexpr std::size_t kPairsAtOnce = 256;

// `length` bytes, from sizeof(Word) to twice that, as a move of a Word at
// each end (the two may overlap).
template <typename Word>
[[gnu::always_inline]] inline void MoveEnds(char* to, const char* from,
                                            std::size_t length) {
  Word head;
  Word tail;
  std::memcpy(&head, from, sizeof head);
  std::memcpy(&tail, from + length - sizeof tail, sizeof tail);
  std::memcpy(to, &head, sizeof head);
  std::memcpy(to + length - sizeof tail, &tail, sizeof tail);
}

// `length` bytes, at most 16, from `from` to `to` as at most two moves
// that may overlap: an item is a few bytes long, and a call of memcpy
// would cost more than the move.
[[gnu::always_inline]] inline void CopyItem(char* to, const char* from,
                                            std::size_t length) {
  if (length >= 8) {
    MoveEnds<std::uint64_t>(to, from, length);
  } else if (length >= 4) {
    MoveEnds<std::uint32_t>(to, from, length);
  } else if (length > 0) {
    to[0] = from[0];
    to[length / 2] = from[length / 2];
    to[length - 1] = from[length - 1];
  }
}
static_assert(kNameWidth <= 16 && kCountWidth <= 16);

// A pair as the work file's record holds it: each item left-justified and
// cut to its width, name then count.
[[gnu::always_inline]] inline void FillItems(char* record,
                                             std::string_view name,
                                             std::string_view count) {
  std::memset(record, ' ', kNameWidth + kCountWidth);
  CopyItem(record, name.data(), std::min<std::size_t>(name.size(), kNameWidth));
  CopyItem(record + kNameWidth, count.data(),
           std::min<std::size_t>(count.size(), kCountWidth));
}

// The work file's record of a pair: its items as their three fields would
// take them, then CR LF.
void FillRecord(char* record, std::string_view name, std::string_view count) {
  FillItems(record, name, count);
  record[kNameWidth + kCountWidth] = '\r';
  record[kNameWidth + kCountWidth + 1] = '\n';
}

// Writes the records straight into the work channel's window, as many as
// it has room for at a time, and puts each into the report and the index
// in the order a record's own write would.
// A record the window has no room for (a channel that could only be opened
// for reading, records past 32-bit offsets) is written alone, to fail as
// the record layer says.
class ListWriter {
 public:
  ListWriter(const update::RunConfig& config, WorkIndex& index)
      : config_(config), index_(index) {}

  void Write(std::string_view name, std::string_view count) {
    if (config_.report) {
      char shown[kWorkRecordLength];
      FillRecord(shown, name, count);
      config_.report->Listed({shown, kNameWidth});
    }
    // Made where it goes and again in the index, from the items both
    // times: a record copied from one made first is read back while its
    // bytes are still on their way to memory, and waits for them.
    if (used_ < room_ || MakeRoom()) {
      FillRecord(room_start_ + used_ * kWorkRecordLength, name, count);
      ++used_;
    } else {
      char record[kWorkRecordLength];
      FillRecord(record, name, count);
      textio::AssignRecordBytes(kWorkChannel, {record, sizeof record});
      textio::WriteNextRecord(kWorkChannel);
      ++written_;
    }
    index_.Add(name, count);
  }

  void Finish() { Flush(); }

 private:
  // The last record a 32-bit offset reaches.
  static constexpr std::int64_t kLastRecord =
      std::numeric_limits<std::int32_t>::max() / kWorkRecordLength + 1;

  void Flush() {
    if (used_ == 0) return;
    textio::WroteRecords(kWorkChannel, static_cast<std::int32_t>(used_));
    written_ += static_cast<std::int64_t>(used_);
    used_ = room_ = 0;
  }

  bool MakeRoom() {
    Flush();
    // Asked for only once the record is due, so a window that is written
    // back fails where a record's own write would.
    std::int32_t count = static_cast<std::int32_t>(
        std::min<std::int64_t>(kLastRecord - written_, 1 << 16));
    if (count <= 0) return false;
    room_start_ = textio::RoomForRecords(kWorkChannel, count);
    room_ = static_cast<std::size_t>(count);
    return room_ > 0;
  }

  const update::RunConfig& config_;
  WorkIndex& index_;
  char* room_start_ = nullptr;
  std::size_t room_ = 0;
  std::size_t used_ = 0;
  std::int64_t written_ = 0;
};

}  // namespace

bool HasDownloadList(const update::RunConfig& config) {
  return textio::UpperCase(config.DLList) != "NONE";
}

std::string DollarName(std::string_view name, std::string_view extension) {
  std::string path(name);
  std::string dirPart;
  std::string baseName;
  std::string own_extension;
  textio::SplitPath(path, dirPart, baseName, own_extension, -1);
  return textio::Join(textio::Join(dirPart, baseName), extension);
}

std::int32_t BuildWorkList(const update::RunConfig& config,
                           const std::string& WorkDLList, WorkRecord& work,
                           WorkIndex& index, ListFacts* facts) {
  console::ShowTraceLines(WorkDLList, config.DLList);
  if (config.report) config.report->BeginList(config.DLList);
  // Emptied first: the records of an earlier, longer list must not count.
  // The run removes the work file at its end: it never has to reach the
  // disk.
  textio::OpenAndCountRecords(
      kWorkChannel, WorkDLList, kWorkRecordLength,
      {.no_follow = true, .empty_first = true, .scratch = true});
  DeclareWorkLayout(work);
  textio::OpenTextInput(kListChannel, config.DLList);
  textio::Sha256 hash;
  dosfile::FileIdentity before;
  if (facts != nullptr) {
    textio::HashTextInput(kListChannel, hash);
    const int error = dosfile::GetFileIdentity(config.DLList, before);
    if (error != 0) textio::FailWith("status", config.DLList, error);
  }
  index.Reset(textio::FileLength(kListChannel));
  ListWriter writer(config, index);
  // Reused from pair to pair.
  std::string name;
  std::string count;
  std::array<textio::SimplePair, kPairsAtOnce> pairs;
  while (!textio::AtEndOfFile(kListChannel)) {
    textio::ThrowIfStopped();
    const std::size_t taken =
        textio::TakeSimplePairs(kListChannel, pairs.data(), pairs.size());
    for (std::size_t i = 0; i < taken; ++i) {
      const textio::SimplePair& pair = pairs[i];
      CheckListedCount(config, kListChannel, pair.first, pair.second);
      writer.Write(pair.first, pair.second);
    }
    if (taken > 0) continue;
    // Any other pair byte by byte.
    if (!textio::TryReadItem(kListChannel, name)) {
      textio::FailItemAtEnd(kListChannel, {});
    }
    if (!textio::TryReadItem(kListChannel, count)) {
      std::string no_count;
      NoCountCause(name, no_count);
      textio::FailItemAtEnd(kListChannel, no_count);
    }
    CheckListedCount(config, kListChannel, name, count);
    writer.Write(name, count);
  }
  writer.Finish();
  index.Finish();
  if (facts != nullptr) {
    const std::int64_t hashed = textio::HashRestOfInput(kListChannel);
    // The digest must be that of the list the items came from: one whole
    // file, not an editor's save halfway through.
    dosfile::FileIdentity after;
    const int error = dosfile::GetFileIdentity(config.DLList, after);
    if (error != 0) textio::FailWith("status", config.DLList, error);
    if (!(after == before) || hashed != after.size) {
      textio::Fail("read", config.DLList,
                   "changed by another program while it was read");
    }
    facts->size = after.size;
    facts->write_ns = after.write_ns;
    facts->sha256 = hash.HexDigest();
  }
  textio::CloseChannel(kWorkChannel);
  textio::CloseChannel(kListChannel);
  const std::int32_t records =
      textio::OpenAndCountRecords(kWorkChannel, WorkDLList, kWorkRecordLength,
                                  {.no_follow = true, .scratch = true});
  DeclareWorkLayout(work);
  return records;
}

void WorkIndex::Reset(std::int64_t list_bytes) {
  // What an earlier list left half put in is dropped with it.
  helper_.Await(this);
  batch_error_ = nullptr;
  // A bucket of three slots for every 34 bytes of the list keeps the index
  // under twice the list's size (64 bytes a bucket). Pairs of file names and
  // counts with their commas and line ends average more than 12 bytes, so
  // the slots stay under 15/16 used; lists of shorter pairs make the index
  // grow.
  constexpr std::int64_t kListBytesPerBucket = 34;
  Allocate(static_cast<std::size_t>(
      std::max<std::int64_t>(8, list_bytes / kListBytesPerBucket)));
  found_ = 0;
  pending_.resize(kPendingRecords * kRecordBytes);
  pending_count_ = 0;
  records_ = 0;
}

void WorkIndex::Allocate(std::size_t buckets) {
  table_.Allocate(buckets * sizeof(Bucket), offsetof(Bucket, unused));
  buckets_ = reinterpret_cast<Bucket*>(table_.data());
  bucket_count_ = buckets;
  slots_ = buckets * kSlotsPerBucket;
  used_ = 0;
}

void WorkIndex::Add(std::string_view name, std::string_view count) {
  FillItems(&pending_[pending_count_ * kRecordBytes], name, count);
  ++records_;
  if (++pending_count_ == kPendingRecords) HandOver();
}

void WorkIndex::Finish() {
  HandOver();
  AwaitBatch();
  // Nothing more to put in: no thread is kept for it.
  helper_.Stop();
}

void WorkIndex::AwaitBatch() {
  helper_.Await(this);
  if (batch_error_) std::rethrow_exception(std::exchange(batch_error_, {}));
}

void WorkIndex::HandOver() {
  if (pending_count_ == 0) return;
  std::memcpy(last_name_, &pending_[(pending_count_ - 1) * kRecordBytes],
              kNameWidth);
  AwaitBatch();
  batch_.swap(pending_);
  batch_count_ = std::exchange(pending_count_, 0);
  pending_.resize(kPendingRecords * kRecordBytes);
  if (!helper_.Start(this, [this] { InsertBatch(); })) {
    InsertBatch();
    AwaitBatch();
  }
}

void WorkIndex::InsertBatch() {
  try {
    batch_hashes_.resize(batch_count_);
    // Hashed in a loop of their own, then put in in list order while the
    // buckets of those kAhead further on load: many lookups wait for memory
    // at once, where one between the reads of the list waits alone. The
    // loads are written out here: a call of Prefetch from this file is
    // dropped by the compiler, which sees no effect in it.
    for (std::size_t i = 0; i < batch_count_; ++i) {
      batch_hashes_[i] = HashOf({&batch_[i * kRecordBytes], kNameWidth});
    }
    constexpr std::size_t kAhead = 16;
    for (std::size_t i = 0; i < batch_count_; ++i) {
      if (i + kAhead < batch_count_) {
        const std::size_t at = BucketOf(batch_hashes_[i + kAhead]);
        __builtin_prefetch(&buckets_[at], 1);
        // A full bucket sends the name on to the next.
        __builtin_prefetch(&buckets_[at + 1 == bucket_count_ ? 0 : at + 1], 1);
      }
      Insert(&batch_[i * kRecordBytes], batch_hashes_[i]);
    }
  } catch (...) {
    batch_error_ = std::current_exception();
  }
  batch_count_ = 0;
}

void WorkIndex::Insert(const char* record, std::uint64_t hash) {
  if ((used_ + 1) * 16 > slots_ * 15) Grow();
  const std::uint16_t tag = TagOf(hash);
  for (std::size_t at = BucketOf(hash);;
       at = at + 1 == bucket_count_ ? 0 : at + 1) {
    Bucket& bucket = buckets_[at];
    for (std::size_t i = 0; i < kSlotsPerBucket; ++i) {
      if (bucket.tags[i] == 0) {
        bucket.tags[i] = tag;
        std::memcpy(bucket.records[i], record, kRecordBytes);
        ++used_;
        return;
      }
      if (bucket.tags[i] == tag &&
          std::memcmp(bucket.records[i], record, kNameWidth) == 0) {
        return;  // an earlier record of the name wins
      }
    }
    bucket.passed = 1;
  }
}

void WorkIndex::Grow() {
  const dosfile::TableMemory old_table = std::move(table_);
  const Bucket* const old_buckets = buckets_;
  const std::size_t old_count = bucket_count_;
  Allocate(old_count * 2);
  for (std::size_t at = 0; at < old_count; ++at) {
    for (std::size_t i = 0; i < kSlotsPerBucket; ++i) {
      if (old_buckets[at].tags[i] == 0) continue;
      const char* const record = old_buckets[at].records[i];
      Insert(record, HashOf({record, kNameWidth}));
    }
  }
}

std::size_t WorkIndex::SlotOfName(std::string_view name) const {
  const std::string_view count = Find(name);
  if (count.empty()) return kNoSlot;
  const auto offset = static_cast<std::size_t>(
      count.data() - kNameWidth - reinterpret_cast<const char*>(buckets_));
  return offset / sizeof(Bucket) * kSlotsPerBucket +
         offset % sizeof(Bucket) / kRecordBytes;
}

std::string_view WorkIndex::Find(std::string_view name) const {
  if (name.size() != kNameWidth) return {};
  return Find(name, HashOf(name));
}

std::vector<std::string> WorkIndex::Unfound(std::size_t keep,
                                            std::int64_t& total) const {
  // A list of a million names may leave a good part of them unfound: only
  // the first few are kept, in order, as the slots are passed.
  std::vector<std::string_view> first;
  total = 0;
  for (std::size_t at = 0; at < bucket_count_; ++at) {
    const Bucket& bucket = buckets_[at];
    for (std::size_t i = 0; i < kSlotsPerBucket; ++i) {
      if (bucket.tags[i] == 0 || (bucket.hits >> i & 1u) != 0) continue;
      ++total;
      const std::string_view name(bucket.records[i], kNameWidth);
      if (first.size() == keep && (keep == 0 || !(name < first.back()))) {
        continue;
      }
      first.insert(std::upper_bound(first.begin(), first.end(), name), name);
      if (first.size() > keep) first.pop_back();
    }
  }
  return {first.begin(), first.end()};
}

void WorkIndex::Prefetch(std::string_view name) const {
  if (bucket_count_ == 0 || name.size() != kNameWidth) return;
  __builtin_prefetch(&buckets_[BucketOf(HashOf(name))]);
}

std::string_view WorkIndex::LastName() const {
  if (records_ == 0) return {};
  return {last_name_, kNameWidth};
}

}  // namespace update
