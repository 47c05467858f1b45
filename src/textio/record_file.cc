#include "textio/record_file.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <string>

#include "dosfile/dos_error.h"
#include "textio/channel_table.h"
#include "textio/run_error.h"

namespace textio {
namespace {

constexpr int kMaxRecordLength = 32767;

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

}  // namespace

void OpenRecordFile(int channel, std::string_view dos_name, int record_length,
                    RecordOpenOptions options) {
  CloseChannel(channel);
  if (record_length < 1 || record_length > kMaxRecordLength) {
    Fail("open", dos_name, "record length " + std::to_string(record_length));
  }
  OpenChannel(channel, dos_name, ChannelKind::kRecords, record_length, options);
}

std::int32_t OpenAndCountRecords(int channel, std::string_view dos_name,
                                 int record_length,
                                 RecordOpenOptions options) {
  OpenRecordFile(channel, dos_name, record_length, options);
  const std::int64_t length = FileLength(channel);
  // Every byte must lie at a 32-bit offset: refused here, not mid-pass.
  if (length > std::numeric_limits<std::int32_t>::max()) {
    CloseChannel(channel);
    Fail("open", dos_name, "longer than 2147483647 bytes");
  }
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
  int got = 0;
  const int error = entry.file.ReadAt(offset, entry.buffer.data(),
                                      entry.record_length, got);
  if (error != 0) FailWith("read", entry.name, error);
  entry.buffer.replace(static_cast<std::size_t>(got), std::string::npos,
                       entry.buffer.size() - static_cast<std::size_t>(got),
                       '\0');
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
  // Positioned writes, no buffer: another program sees each record at once.
  const int error = entry.file.WriteAt(offset, entry.buffer.data(), length);
  if (error == dosfile::kDiskFull) {
    const std::string name = entry.name;
    CloseChannel(channel);
    FailWith("write", name, error);
  }
  if (error != 0) FailWith("write", entry.name, error);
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
  text.copy(slice, count);
  std::fill(slice + count, slice + width, ' ');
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
  Channel& entry = RecordChannel(channel, "record bytes");
  if (bytes.size() > entry.buffer.size()) {
    Fail("record bytes", entry.name,
         std::to_string(bytes.size()) + " bytes pass the record length " +
             std::to_string(entry.record_length));
  }
  bytes.copy(entry.buffer.data(), bytes.size());
}

std::int64_t FileLength(int channel) {
  Channel& entry = ChannelAt(channel);
  if (entry.kind == ChannelKind::kClosed) {
    throw RunError("file length: channel " + std::to_string(channel) +
                   " is not open");
  }
  std::int64_t length = 0;
  const int error = entry.file.Length(length);
  if (error != 0) FailWith("file length", entry.name, error);
  return length;
}

void CloseChannel(int channel) {
  Channel& entry = ChannelAt(channel);
  entry.file.Close();
  entry = Channel{};
}

void CloseAllChannels() {
  for (int channel = 1; channel <= kMaxChannel; ++channel) {
    CloseChannel(channel);
  }
}

}  // namespace textio
