/*
 * Opens files on numbered channels and raises the errors for channels that are out of range or
 * open as the wrong kind. OpenChannel checks its arguments, opens the file, then fills in the
 * table entry that the record and text code work from.
 */
#include "textio/channel_table.h"

#include <string>
#include <utility>

#include "textio/run_error.h"

namespace textio {
namespace {

// One counter serves all channels, so reopening a channel changes its number. The first opening
// gets 1, apart from the 0 of an unused entry.
std::uint32_t NextGeneration() {
  static std::uint32_t last = 0;
  return ++last;
}

}  // namespace

void FailNoSuchChannel(int channel) {
  throw RunError("channel " + std::to_string(channel) +
                 " is not between 1 and 255");
}

void FailNotOpenAs(int channel, ChannelKind kind, std::string_view what) {
  throw RunError(std::string(what) + ": channel " + std::to_string(channel) +
                 (kind == ChannelKind::kText ? " is not open for text input"
                                             : " is not open for records"));
}

void OpenChannel(int channel, std::string_view dos_name, ChannelKind kind,
                 int record_length, RecordOpenOptions options) {
  Channel& entry = ChannelAt(channel);
  if (dos_name.empty()) throw RunError("open: empty file name");
  if (entry.kind != ChannelKind::kClosed) {
    Fail("open", dos_name,
         "channel " + std::to_string(channel) + " is already open");
  }
  // Opened into a local first, so a failed open leaves the table entry closed and unchanged.
  dosfile::HostFile file;
  int error = 0;
  bool writable = false;
  if (kind == ChannelKind::kText) {
    error = file.Open(dos_name, dosfile::Access::kRead,
                      {.no_follow = options.no_follow});
  } else {
    const dosfile::HostOpenOptions host_options{.create = true,
                                                .truncate = options.empty_first,
                                                .no_follow = options.no_follow};
    // A file refused for writing still opens for reading: only a later
    // record write fails.
    for (dosfile::Access access :
         {dosfile::Access::kReadWrite, dosfile::Access::kWrite,
          dosfile::Access::kRead}) {
      // For a file with read permission only, the first two attempts fail and the third succeeds
      // with writable left false. If all three fail, the last error is the one reported.
      error = file.Open(dos_name, access, host_options);
      if (error == 0) {
        writable = access != dosfile::Access::kRead;
        break;
      }
    }
  }
  if (error != 0) FailWith("open", dos_name, error);
  entry.kind = kind;
  entry.writable = writable;
  entry.scratch = options.scratch;
  entry.before_read = std::move(options.before_read);
  entry.name = std::string(dos_name);
  entry.file = std::move(file);
  entry.record_length = record_length;
  entry.buffer.assign(
      kind == ChannelKind::kText ? 0 : static_cast<std::size_t>(record_length),
      '\0');
  entry.current_record = 0;
  entry.generation = NextGeneration();
  // A text channel starts with its read-ahead block used up.
  entry.block_end = 0;
  entry.block_used = 0;
  entry.at_end = false;
  entry.last_byte = '\0';
  entry.bare_lf = false;
  // Opening attaches no digest, and clearing the pointer keeps one from the channel's earlier file
  // from taking this file's blocks.
  entry.hash = nullptr;
  entry.hashed_bytes = 0;
}

}  // namespace textio
