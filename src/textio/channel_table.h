#ifndef KORVANTE_TEXTIO_CHANNEL_TABLE_H_
#define KORVANTE_TEXTIO_CHANNEL_TABLE_H_

// The channel table that record files and text input share. Internal to
// textio.

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "dosfile/host_file.h"
#include "textio/record_file.h"
#include "textio/sha256.h"

namespace textio {

enum class ChannelKind { kClosed, kRecords, kText };

struct Channel {
  ChannelKind kind = ChannelKind::kClosed;
  std::string name;  // as the caller gave it, for error lines
  dosfile::HostFile file;
  int record_length = 0;
  std::string buffer;  // records: the record buffer
  std::int32_t current_record = 0;
  std::uint32_t generation = 0;  // unique per opening; fields compare it
  // Text: the read-ahead block, not cleared (only the bytes a read gave are
  // looked at), the bytes it holds and those consumed.
  std::unique_ptr<char[]> block;
  std::size_t block_end = 0;
  std::size_t block_used = 0;
  bool at_end = false;     // text: the end or a Ctrl-Z was met
  char last_byte = '\0';   // text: the byte taken last
  bool bare_lf = false;    // text: an LF without a CR before it was read
  Sha256* hash = nullptr;  // text: takes every block as it is read
  std::int64_t hashed_bytes = 0;

  // Records: a window of whole records from the file, read ahead and written
  // behind. Bytes [0, window_known) are the file's content from
  // window_start, the ones in [dirty_begin, dirty_end) not yet written.
  bool writable = false;  // opened with write access
  bool scratch = false;   // RecordOpenOptions::scratch
  // RecordOpenOptions::before_read
  std::function<void(std::int64_t)> before_read;
  std::unique_ptr<char[]> window;
  int window_capacity = 0;
  std::int64_t window_start = 0;
  int window_known = 0;
  bool window_reaches_end = false;  // the file ends at window_known
  int dirty_begin = 0;
  int dirty_end = 0;
  // Records: where the furthest bytes that a read has given end.
  std::int64_t read_end = 0;
  // Bytes written back since the disk was last handed them, a run from
  // unhanded_start.
  std::int64_t unhanded_start = 0;
  std::int64_t unhanded = 0;
  // Records: the window last handed to the writer thread, which writes
  // [handed_start, handed_start + handed_length) from it; its result, which
  // the writer sets, is read only after the writer is done with it.
  std::unique_ptr<char[]> handed;
  std::int64_t handed_start = 0;
  int handed_length = 0;
  int handed_error = 0;
};

[[noreturn]] void FailNoSuchChannel(int channel);

// Channel `channel`; throws RunError outside 1 to kMaxChannel. Inline: a
// pass looks a channel up a dozen times a line.
inline Channel& ChannelAt(int channel) {
  static std::array<Channel, kMaxChannel + 1> table;
  if (channel < 1 || channel > kMaxChannel) FailNoSuchChannel(channel);
  return table[static_cast<std::size_t>(channel)];
}

[[noreturn]] void FailNotOpenAs(int channel, ChannelKind kind,
                                std::string_view what);

// Channel `channel`, which must be open as `kind`; else throws RunError
// "<what>: channel N is not open for <records | text input>".
inline Channel& ChannelOfKind(int channel, ChannelKind kind,
                              std::string_view what) {
  Channel& entry = ChannelAt(channel);
  if (entry.kind != kind) FailNotOpenAs(channel, kind, what);
  return entry;
}

// A text channel's blocks go into its digest on a thread of their own
// while the run reads them. Waits for the block in hand to be hashed: the
// channel's block is read anew only after it. EndHashing also ends the
// thread, as the channel closes.
void AwaitHashing(Channel& entry);
void EndHashing(Channel& entry);

// Opens `dos_name` on the closed `channel`; `record_length` is the buffer
// size. Records: read-write, else write-only, else read-only, a missing file
// created. Text: reading only, a missing file an error.
void OpenChannel(int channel, std::string_view dos_name, ChannelKind kind,
                 int record_length, RecordOpenOptions options = {});

}  // namespace textio

#endif  // KORVANTE_TEXTIO_CHANNEL_TABLE_H_
