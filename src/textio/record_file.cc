#include "textio/record_file.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <string>
#include <utility>

#include "dosfile/dos_error.h"
#include "textio/channel_table.h"
#include "textio/helper_thread.h"
#include "textio/run_error.h"

namespace textio {
namespace {

constexpr int kMaxRecordLength = 32767;
// The channels are the program's own files, which nobody reads while a run
// works: whole windows are one transfer each instead of one a record.
constexpr int kWindowBytes = 256 * 1024;

// The written windows' writes, made beside the run.
HelperThread& Writer() {
  static HelperThread writer;
  return writer;
}

Channel& RecordChannel(int channel, std::string_view what) {
  return ChannelOfKind(channel, ChannelKind::kRecords, what);
}

// The byte offset of record `record`, which must fit 32 signed bits.
std::int64_t RecordOffset(const Channel& entry, std::int32_t record,
                          std::string_view what) {
  if (record < 1) {
    Fail(what, entry.name, "record number " + std::to_string(record));
  }
  const std::int64_t offset =
      static_cast<std::int64_t>(record - 1) * entry.record_length;
  if (offset > std::numeric_limits<std::int32_t>::max()) {
    Fail(what, entry.name,
         "record " + std::to_string(record) + " lies past 32-bit offsets");
  }
  return offset;
}

// A field of the channel's current opening, or nullptr when detached.
Channel* FieldChannel(const Field& field) {
  if (field.channel < 1 || field.channel > kMaxChannel) return nullptr;
  Channel& entry = ChannelAt(field.channel);
  if (entry.kind != ChannelKind::kRecords ||
      entry.generation != field.generation) {
    return nullptr;
  }
  return &entry;
}

// How many bytes a window of a channel holds: whole records, about
// kWindowBytes of them.
int WindowCapacity(int record_length) {
  return std::max(1, kWindowBytes / record_length) * record_length;
}

void EnsureWindow(Channel& entry) {
  if (entry.window != nullptr) return;
  entry.window_capacity = WindowCapacity(entry.record_length);
  // Not zeroed: only bytes read or written are ever looked at.
  entry.window = std::make_unique_for_overwrite<char[]>(
      static_cast<std::size_t>(entry.window_capacity));
  entry.window_known = 0;
  entry.window_reaches_end = false;
}

// Whether a read of `length` bytes at `offset` is answered by the window:
// the bytes are in it, or it knows the file ends before them.
bool WindowHolds(const Channel& entry, std::int64_t offset, int length) {
  if (entry.window == nullptr || offset < entry.window_start ||
      offset + length > entry.window_start + entry.window_capacity) {
    return false;
  }
  return entry.window_reaches_end ||
         offset + length <= entry.window_start + entry.window_known;
}

// Written windows are handed to the disk a few MiB at a time, while the
// run goes on: the flush before a file's rename then waits for the last
// ones only.
constexpr std::int64_t kHandOverBytes = std::int64_t{8} << 20;

// Notes `length` bytes written at `offset`; a run of them that has grown
// to kHandOverBytes, or that the new bytes do not continue, goes to the
// disk.
void NoteWritten(Channel& entry, std::int64_t offset, int length) {
  if (entry.scratch) return;
  if (entry.unhanded > 0 && offset != entry.unhanded_start + entry.unhanded) {
    entry.file.StartWriteback(entry.unhanded_start, entry.unhanded);
    entry.unhanded = 0;
  }
  if (entry.unhanded == 0) entry.unhanded_start = offset;
  entry.unhanded += length;
  if (entry.unhanded >= kHandOverBytes) {
    entry.file.StartWriteback(entry.unhanded_start, entry.unhanded);
    entry.unhanded = 0;
  }
}

// Waits for the window handed to the writer thread, if it is still being
// written; 0 or the DOS number its write failed with.
int AwaitHanded(Channel& entry) {
  if (entry.handed_length == 0) return 0;
  Writer().Await(&entry);
  entry.handed_length = 0;
  return std::exchange(entry.handed_error, 0);
}

// Writes what the window holds back, in one transfer, after the window
// handed over before it; 0 or a DOS number. On failure the bytes stay held
// back.
int WriteBehind(Channel& entry) {
  if (const int error = AwaitHanded(entry)) return error;
  if (entry.dirty_begin == entry.dirty_end) return 0;
  const std::int64_t offset = entry.window_start + entry.dirty_begin;
  const int length = entry.dirty_end - entry.dirty_begin;
  const int error = entry.file.WriteAt(
      offset, entry.window.get() + entry.dirty_begin, length);
  if (error == 0) {
    entry.dirty_begin = entry.dirty_end = 0;
    NoteWritten(entry, offset, length);
  }
  return error;
}

// Closes the channel without writing what it holds back; a window already
// handed over is written first.
void Discard(Channel& entry) {
  // A closed channel holds nothing: a run closes all 255 after each file.
  if (entry.kind == ChannelKind::kClosed) return;
  AwaitHanded(entry);
  EndHashing(entry);
  entry.file.Close();
  entry = Channel{};
}

// WriteBehind, or the write's failure: a full disk closes the channel
// first, as a record write that runs out of space does.
[[noreturn]] void FailWrite(Channel& entry, int error) {
  const std::string name = entry.name;
  if (error == dosfile::kDiskFull) Discard(entry);
  FailWith("write", name, error);
}

void FlushOrFail(Channel& entry) {
  if (const int error = WriteBehind(entry)) FailWrite(entry, error);
}

// FlushOrFail for a window about to be filled anew: where it can, the
// window goes to the writer thread as it is, and the channel goes on with
// the one written before it.
void HandOverOrFlush(Channel& entry) {
  if (entry.dirty_begin == entry.dirty_end) return;
  if (const int error = AwaitHanded(entry)) FailWrite(entry, error);
  if (entry.handed == nullptr) {
    try {
      entry.handed = std::make_unique_for_overwrite<char[]>(
          static_cast<std::size_t>(entry.window_capacity));
    } catch (const std::bad_alloc&) {
      // Without room for a second window the write is made here.
      return FlushOrFail(entry);
    }
  }
  const std::int64_t offset = entry.window_start + entry.dirty_begin;
  const int length = entry.dirty_end - entry.dirty_begin;
  const char* const data = entry.window.get() + entry.dirty_begin;
  Channel* const channel = &entry;
  const bool started = Writer().Start(channel, [channel, offset, data, length] {
    channel->handed_error = channel->file.WriteAt(offset, data, length);
    if (channel->handed_error == 0) NoteWritten(*channel, offset, length);
  });
  if (!started) return FlushOrFail(entry);
  entry.handed_start = offset;
  entry.handed_length = length;
  entry.window.swap(entry.handed);
  entry.dirty_begin = entry.dirty_end = 0;
  entry.window_known = 0;
  entry.window_reaches_end = false;
}

// Notes bytes [at, at + length) of the window as written, not yet on disk.
void MarkDirty(Channel& entry, int at, int length) {
  if (entry.dirty_begin == entry.dirty_end) {
    entry.dirty_begin = at;
    entry.dirty_end = at + length;
  } else {
    entry.dirty_begin = std::min(entry.dirty_begin, at);
    entry.dirty_end = std::max(entry.dirty_end, at + length);
  }
  entry.window_known = std::max(entry.window_known, at + length);
}

// Readies the window for `length` bytes written at `offset` and gives
// where in it they go: only right after the known bytes or inside them, so
// they stay one run; else what it holds back is written first and a new
// window starts at `offset`.
int WindowForWrite(Channel& entry, std::int64_t offset, int length) {
  const bool joins =
      entry.window != nullptr && offset >= entry.window_start &&
      offset <= entry.window_start + entry.window_known &&
      offset + length <= entry.window_start + entry.window_capacity;
  if (!joins) {
    HandOverOrFlush(entry);
    EnsureWindow(entry);
    entry.window_start = offset;
    entry.window_known = 0;
    // What follows on disk is not known, so a read there fills anew.
    entry.window_reaches_end = false;
  }
  return static_cast<int>(offset - entry.window_start);
}

// Writes back what the window holds, then reads a window from `offset`,
// after the write of a handed-over window that the read would meet.
void FillWindowAt(Channel& entry, std::int64_t offset) {
  HandOverOrFlush(entry);
  EnsureWindow(entry);
  if (entry.handed_length != 0 &&
      offset < entry.handed_start + entry.handed_length &&
      entry.handed_start < offset + entry.window_capacity) {
    FlushOrFail(entry);
  }
  if (entry.before_read) entry.before_read(offset + entry.window_capacity);
  int got = 0;
  const int error =
      entry.file.ReadAt(offset, entry.window.get(), entry.window_capacity, got);
  if (error != 0) FailWith("read", entry.name, error);
  entry.window_start = offset;
  entry.window_known = got;
  entry.window_reaches_end = got < entry.window_capacity;
}

}  // namespace

void OpenRecordFile(int channel, std::string_view dos_name, int record_length,
                    RecordOpenOptions options) {
  CloseChannel(channel);
  if (record_length < 1 || record_length > kMaxRecordLength) {
    Fail("open", dos_name, "record length " + std::to_string(record_length));
  }
  OpenChannel(channel, dos_name, ChannelKind::kRecords, record_length, options);
}

void CheckRecordFileLength(std::string_view dos_name, std::int64_t length) {
  if (length > std::numeric_limits<std::int32_t>::max()) {
    Fail("open", dos_name, "longer than 2147483647 bytes");
  }
}

std::int32_t OpenAndCountRecords(int channel, std::string_view dos_name,
                                 int record_length, RecordOpenOptions options) {
  OpenRecordFile(channel, dos_name, record_length, options);
  const std::int64_t length = FileLength(channel);
  // Refused here, not mid-pass.
  if (length > std::numeric_limits<std::int32_t>::max()) CloseChannel(channel);
  CheckRecordFileLength(dos_name, length);
  const std::int64_t count = (length + record_length - 1) / record_length;
  return static_cast<std::int32_t>(count);
}

void DeclareLayout(int channel, std::initializer_list<FieldWidth> layout) {
  Channel& entry = RecordChannel(channel, "layout");
  int total = 0;
  for (const FieldWidth& item : layout) {
    if (item.width < 0) {
      Fail("layout", entry.name, "negative field width");
    }
    // Compared before adding, so no sum of widths can overflow.
    if (item.width > entry.record_length - total) {
      Fail("layout", entry.name,
           "fields pass the record length " +
               std::to_string(entry.record_length));
    }
    total += item.width;
  }
  int offset = 0;
  for (const FieldWidth& item : layout) {
    *item.field = Field{channel, entry.generation, offset, item.width};
    offset += item.width;
  }
}

int ReadRecord(int channel, std::int32_t record) {
  Channel& entry = RecordChannel(channel, "read");
  const std::int64_t offset = RecordOffset(entry, record, "read");
  const int length = entry.record_length;
  if (!WindowHolds(entry, offset, length)) FillWindowAt(entry, offset);
  const auto at = static_cast<int>(offset - entry.window_start);
  const int got = std::clamp(entry.window_known - at, 0, length);
  std::memcpy(entry.buffer.data(), entry.window.get() + at,
              static_cast<std::size_t>(got));
  if (got < length) {
    std::memset(entry.buffer.data() + got, 0,
                static_cast<std::size_t>(length - got));
  }
  if (got > 0) entry.read_end = std::max(entry.read_end, offset + got);
  entry.current_record = record;
  return got;
}

void WriteRecord(int channel, std::int32_t record) {
  WriteRecord(channel, record, RecordChannel(channel, "write").record_length);
}

void WriteRecord(int channel, std::int32_t record, int length) {
  Channel& entry = RecordChannel(channel, "write");
  const std::int64_t offset = RecordOffset(entry, record, "write");
  if (length < 1 || length > entry.record_length) {
    Fail("write", entry.name, "record of " + std::to_string(length) + " bytes");
  }
  if (!entry.writable) {
    // Nothing to hold back: the system refuses the transfer, as it says.
    const int error = entry.file.WriteAt(offset, entry.buffer.data(), length);
    if (error != 0) FailWith("write", entry.name, error);
  } else {
    const int at = WindowForWrite(entry, offset, length);
    std::memcpy(entry.window.get() + at, entry.buffer.data(),
                static_cast<std::size_t>(length));
    MarkDirty(entry, at, length);
  }
  entry.current_record = record;
}

void WriteNextRecord(int channel) {
  WriteNextRecord(channel, RecordChannel(channel, "write").record_length);
}

void WriteNextRecord(int channel, int length) {
  const Channel& entry = RecordChannel(channel, "write");
  if (entry.current_record == std::numeric_limits<std::int32_t>::max()) {
    Fail("write", entry.name, "record number past 32 bits");
  }
  WriteRecord(channel, entry.current_record + 1, length);
}

void AssignField(const Field& field, std::string_view text) {
  Channel* entry = FieldChannel(field);
  if (entry == nullptr) return;
  const auto width = static_cast<std::size_t>(field.width);
  const std::size_t count = std::min(width, text.size());
  char* slice = entry->buffer.data() + field.offset;
  if (count > 0) std::memcpy(slice, text.data(), count);
  if (count < width) std::memset(slice + count, ' ', width - count);
}

std::string_view FieldText(const Field& field) {
  const Channel* entry = FieldChannel(field);
  if (entry == nullptr) return {};
  return std::string_view(entry->buffer)
      .substr(static_cast<std::size_t>(field.offset),
              static_cast<std::size_t>(field.width));
}

std::string_view RecordBytes(int channel) {
  return RecordChannel(channel, "record bytes").buffer;
}

void AssignRecordBytes(int channel, std::string_view bytes) {
  AssignRecordBytes(channel, 0, bytes);
}

void AssignRecordBytes(int channel, int offset, std::string_view bytes) {
  Channel& entry = RecordChannel(channel, "record bytes");
  if (offset < 0 || static_cast<std::size_t>(offset) > entry.buffer.size() ||
      bytes.size() > entry.buffer.size() - static_cast<std::size_t>(offset)) {
    Fail("record bytes", entry.name,
         std::to_string(bytes.size()) + " bytes" +
             (offset == 0 ? "" : " at " + std::to_string(offset)) +
             " pass the record length " + std::to_string(entry.record_length));
  }
  bytes.copy(entry.buffer.data() + offset, bytes.size());
}

std::int64_t FileLength(int channel) {
  Channel& entry = ChannelAt(channel);
  if (entry.kind == ChannelKind::kClosed) {
    throw RunError("file length: channel " + std::to_string(channel) +
                   " is not open");
  }
  FlushOrFail(entry);
  std::int64_t length = 0;
  const int error = entry.file.Length(length);
  if (error != 0) FailWith("file length", entry.name, error);
  return length;
}

std::int64_t BytesRead(int channel) {
  return RecordChannel(channel, "bytes read").read_end;
}

std::string_view RecordInWindow(int channel, std::int32_t record) {
  const Channel& entry = RecordChannel(channel, "record in window");
  if (record < 1) return {};
  const std::int64_t offset =
      static_cast<std::int64_t>(record - 1) * entry.record_length;
  if (entry.window == nullptr || offset < entry.window_start ||
      offset + entry.record_length > entry.window_start + entry.window_known) {
    return {};
  }
  return std::string_view(entry.window.get() + (offset - entry.window_start),
                          static_cast<std::size_t>(entry.record_length));
}

char* PeekRecords(int channel, std::int32_t record, std::int32_t& count) {
  Channel& entry = RecordChannel(channel, "read");
  const std::int64_t offset = RecordOffset(entry, record, "read");
  const int length = entry.record_length;
  if (!WindowHolds(entry, offset, length)) FillWindowAt(entry, offset);
  const auto at = static_cast<int>(offset - entry.window_start);
  const int whole = std::max(0, entry.window_known - at) / length;
  count = std::clamp(count, 0, whole);
  return entry.window.get() + at;
}

void TakeRecords(int channel, std::int32_t record, std::int32_t count,
                 bool changed) {
  if (count <= 0) return;
  Channel& entry = RecordChannel(channel, "read");
  const std::int64_t offset = RecordOffset(entry, record, "read");
  const int bytes = count * entry.record_length;
  const auto at = static_cast<int>(offset - entry.window_start);
  entry.read_end = std::max(entry.read_end, offset + bytes);
  entry.current_record = record + count - 1;
  if (!changed) return;
  if (!entry.writable) {
    const int error =
        entry.file.WriteAt(offset, entry.window.get() + at, bytes);
    if (error != 0) FailWith("write", entry.name, error);
    return;
  }
  MarkDirty(entry, at, bytes);
}

char* RoomForRecords(int channel, std::int32_t& count) {
  Channel& entry = RecordChannel(channel, "write");
  const int length = entry.record_length;
  if (!entry.writable ||
      entry.current_record == std::numeric_limits<std::int32_t>::max()) {
    count = 0;
    return nullptr;
  }
  const std::int64_t offset =
      RecordOffset(entry, entry.current_record + 1, "write");
  const int at = WindowForWrite(entry, offset, length);
  count = std::clamp(count, 0, (entry.window_capacity - at) / length);
  return entry.window.get() + at;
}

void WroteRecords(int channel, std::int32_t count) {
  if (count <= 0) return;
  Channel& entry = RecordChannel(channel, "write");
  const std::int64_t offset =
      RecordOffset(entry, entry.current_record + 1, "write");
  MarkDirty(entry, static_cast<int>(offset - entry.window_start),
            count * entry.record_length);
  entry.current_record += count;
}

void CloseChannel(int channel) {
  Channel& entry = ChannelAt(channel);
  if (entry.kind == ChannelKind::kClosed) return;
  // Closed whether or not the window could be written.
  const int error = WriteBehind(entry);
  const std::string name = error == 0 ? std::string() : entry.name;
  Discard(entry);
  if (error != 0) FailWith("write", name, error);
}

void CloseAllChannels() {
  for (int channel = 1; channel <= kMaxChannel; ++channel) {
    if (ChannelAt(channel).kind == ChannelKind::kClosed) continue;
    try {
      CloseChannel(channel);
    } catch (const RunError&) {
      // The run ends on this failure: what the others hold back is dropped
      // with it.
      DiscardAllChannels();
      throw;
    }
  }
  Writer().Stop();
}

void DiscardAllChannels() {
  for (int channel = 1; channel <= kMaxChannel; ++channel) {
    Discard(ChannelAt(channel));
  }
  Writer().Stop();
}

}  // namespace textio
