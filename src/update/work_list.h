#ifndef KORVANTE_UPDATE_WORK_LIST_H_
#define KORVANTE_UPDATE_WORK_LIST_H_

// The download list's work file: 20-byte records of a name and a count,
// written beside the list, and the index a pass looks names up in.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <exception>
#include <string>
#include <string_view>
#include <vector>

#include "dosfile/table_memory.h"
#include "textio/helper_thread.h"
#include "textio/record_file.h"
#include "update/directory_line.h"
#include "update/run_config.h"

namespace update {

inline constexpr int kWorkChannel = 3;
inline constexpr int kListChannel = 4;
inline constexpr int kWorkRecordLength =
    kNameWidth + kCountWidth + kLineEndWidth;

struct WorkRecord {
  textio::Field WorkName;
  textio::Field WorkCount;
  textio::Field WorkEol;
};

// True unless DLList is "NONE" in any letter case.
bool HasDownloadList(const update::RunConfig& config);

// The name of one of a file's own run files: its folder and base name with
// `extension` (C:\BBS\DIR1.DIR and ".$$$" give C:\BBS\DIR1.$$$), split
// from a copy of `name`. The work file is DollarName(DLList).
std::string DollarName(std::string_view name,
                       std::string_view extension = ".$$$");

class WorkIndex;

// The download list as the run read it: what tells one list from another.
struct ListFacts {
  std::int64_t size = 0;
  std::int64_t write_ns = 0;  // last-write time, nanoseconds since 1970
  std::string sha256;         // of every byte, as 64 lower-case hex digits
};

// Shows the trace lines, writes every name and count item of the download
// list into `WorkDLList` (emptied first, never through a symbolic link)
// and into `index`, and leaves the work file reopened on the work channel
// with `work` declared and the list's channel closed. The list is read once,
// its digest taken from the same reads; `facts`, when given, receives it.
// Returns WorkRecCount. Throws RunError for an odd number of items, a file
// that can't be read or written, or a list that changed while it was read.
std::int32_t BuildWorkList(const update::RunConfig& config,
                           const std::string& WorkDLList, WorkRecord& work,
                           WorkIndex& index, ListFacts* facts = nullptr);

// The work list's records in memory, keyed by their 13-byte names; the
// first record of a name wins. Built from the records as they are written,
// so the work file is never read back.
class WorkIndex {
 public:
  // Empties the index and sizes it for a list of `list_bytes` bytes.
  void Reset(std::int64_t list_bytes);

  // The next record: a name and a count item, each left-justified and cut
  // to its width as in the work file.
  // Records go in by the thousand, beside the caller where a thread can be
  // had; Finish puts in the last ones, waits for them and comes before the
  // first Find. A failure to put records in (no memory to grow) is thrown
  // by the Add or Finish that follows it.
  void Add(std::string_view name, std::string_view count);
  void Finish();

  // The 5-byte WorkCount of the first record named `name`, or an empty view.
  // Each name found is noted for Found and Unfound.
  std::string_view Find(std::string_view name) const;
  // The same with the name's HashOf, for a pass that took it to load the
  // slot ahead. Inline, as the pass's every line asks.
  std::string_view Find(std::string_view name, std::uint64_t hash) const {
    if (records_ == 0 || name.size() != kNameWidth) return {};
    const std::uint16_t tag = TagOf(hash);
    for (std::size_t at = BucketOf(hash);;
         at = at + 1 == bucket_count_ ? 0 : at + 1) {
      Bucket& bucket = buckets_[at];
      for (std::size_t i = 0; i < kSlotsPerBucket; ++i) {
        if (bucket.tags[i] == 0) return {};
        if (bucket.tags[i] == tag &&
            std::memcmp(bucket.records[i], name.data(), kNameWidth) == 0) {
          bucket.hits = static_cast<std::uint8_t>(bucket.hits | 1u << i);
          ++found_;
          return {bucket.records[i] + kNameWidth, kCountWidth};
        }
      }
      if (bucket.passed == 0) return {};
    }
  }
  static std::uint64_t HashOf(std::string_view name) {
    // Every name is 13 bytes: two overlapping 8-byte words cover it.
    std::uint64_t head = 0;
    std::uint64_t tail = 0;
    std::memcpy(&head, name.data(), sizeof head);
    std::memcpy(&tail, name.data() + name.size() - sizeof tail, sizeof tail);
    const std::uint64_t hash =
        head * 0x9E3779B97F4A7C15ull ^
        (tail + 0x632BE59BD9B4E019ull) * 0xC2B2AE3D27D4EB4Full;
    return hash ^ (hash >> 31);
  }

  // How many Finds found their name: the lines a pass stamped.
  std::int64_t Found() const { return found_; }
  // How many names no Find has found, and the first `keep` of them (13-byte
  // columns) in byte order.
  std::vector<std::string> Unfound(std::size_t keep, std::int64_t& total) const;

  // Starts loading the slot where Find(name) looks first.
  void Prefetch(std::string_view name) const;
  void Prefetch(std::uint64_t hash) const {
    if (bucket_count_ != 0) __builtin_prefetch(&buckets_[BucketOf(hash)]);
  }

  bool empty() const { return records_ == 0; }

  // The slot that holds `name`, below Slots(), or kNoSlot. An index built
  // from the same list has every name in the same slot.
  static constexpr std::size_t kNoSlot = static_cast<std::size_t>(-1);
  std::size_t SlotOfName(std::string_view name) const;
  std::size_t Slots() const { return slots_; }
  // The WorkName of the list's last record.
  std::string_view LastName() const;

 private:
  // The slots lie three to a bucket of one cache line: their names with
  // their counts side by side, a 16-bit hash tag for each (0 for an empty
  // slot) and the hit marks. A lookup compares a name only where its tag
  // matches, and most lookups end in their own bucket: one line from
  // memory, loaded ahead by Prefetch.
  static constexpr std::size_t kRecordBytes = kNameWidth + kCountWidth;
  static constexpr std::size_t kSlotsPerBucket = 3;
  struct Bucket {
    char records[kSlotsPerBucket][kRecordBytes];
    std::uint16_t tags[kSlotsPerBucket];
    // Bit i set once a Find found slot i's name: a lookup's mark.
    std::uint8_t hits;
    // Set once a name went on past the full bucket to the next: a lookup
    // that finds no name here need look no further unless it is set (most
    // names not listed end in their own bucket).
    std::uint8_t passed;
    char unused[64 - kSlotsPerBucket * (kRecordBytes + 2) - 2];
  };
  static_assert(sizeof(Bucket) == dosfile::TableMemory::kLine);
  static constexpr std::size_t kPendingRecords = 4096;

  // The top 16 bits of a name's hash, never 0 (the tag of an empty slot);
  // the low half places the name.
  static std::uint16_t TagOf(std::uint64_t hash) {
    return static_cast<std::uint16_t>((hash >> 48) | 1);
  }
  std::size_t BucketOf(std::uint64_t hash) const {
    // The low half of the hash spread over the buckets.
    return static_cast<std::size_t>(((hash & 0xFFFFFFFFull) * bucket_count_) >>
                                    32);
  }
  void Insert(const char* record, std::uint64_t hash);
  void Allocate(std::size_t buckets);
  void Grow();
  // Hands the filled records to the helper, after the ones before them.
  void HandOver();
  void InsertBatch();
  void AwaitBatch();

  // What the helper works on while the caller adds records: kept off the
  // cache lines that the caller writes for every record.
  alignas(64) dosfile::TableMemory table_;
  Bucket* buckets_ = nullptr;
  std::size_t bucket_count_ = 0;
  std::size_t slots_ = 0;
  std::size_t used_ = 0;  // distinct names
  // The records being put in by the helper, their names' hashes, and what
  // stopped them; the caller's again once AwaitBatch returns.
  std::vector<char> batch_;
  std::vector<std::uint64_t> batch_hashes_;
  std::size_t batch_count_ = 0;
  std::exception_ptr batch_error_;
  // The caller's own.
  alignas(64) std::int64_t records_ = 0;  // records added
  std::vector<char> pending_;  // records not yet handed over, in list order
  std::size_t pending_count_ = 0;
  char last_name_[kNameWidth] = {};
  mutable std::int64_t found_ = 0;
  // Last: it waits for its job before the rest goes.
  textio::HelperThread helper_;
};

}  // namespace update

#endif  // KORVANTE_UPDATE_WORK_LIST_H_
