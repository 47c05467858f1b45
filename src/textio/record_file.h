#ifndef KORVANTE_TEXTIO_RECORD_FILE_H_
#define KORVANTE_TEXTIO_RECORD_FILE_H_

// Fixed-length record files on numbered channels (1 to 255), shared with the
// text reader. Every failure throws RunError; nothing returns a code.
//
// A record channel reads ahead and writes behind through a window of whole
// records of its own, one transfer a window. What it holds back is written
// when a read or write leaves the window, at FileLength and at
// CloseChannel, so a file is complete on disk before anything that goes by
// its name (a copy, a flush, a rename, another opening) can look at it. A
// file open on two channels at once sees one channel's writes on the other
// only after that.

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <string_view>

namespace textio {

inline constexpr int kMaxChannel = 255;

// A fixed-width slice of one channel's record buffer. Declared by
// DeclareLayout; detached (reads as "") once that channel is closed.
struct Field {
  int channel = 0;
  std::uint32_t generation = 0;  // the channel opening it was declared on
  int offset = 0;
  int width = 0;
};

struct FieldWidth {
  Field* field;
  int width;
};

struct RecordOpenOptions {
  // For files the program names itself: never opened or created through a
  // symbolic link at the last component.
  bool no_follow = false;
  // Empties the file before use (never a read-only one).
  bool empty_first = false;
  // A file the run removes at its end: what is written is never handed to
  // the disk early, so it costs the disk nothing if it goes in time.
  bool scratch = false;
  // Called before each read of the file with the offset where the bytes it
  // may look at end: a file that another thread is still filling is read
  // only as far as it is filled. May throw RunError.
  std::function<void(std::int64_t)> before_read = nullptr;
};

// Closes `channel`, then opens `dos_name` for records of `record_length`
// (1 to 32767) bytes: read-write, else write-only, else read-only. Creates a
// missing file empty; never shortens one unless options.empty_first.
void OpenRecordFile(int channel, std::string_view dos_name, int record_length,
                    RecordOpenOptions options = {});

// Throws RunError "open: <name>: longer than 2147483647 bytes" for a file of
// `length` bytes, not all of which lie at 32-bit record offsets.
void CheckRecordFileLength(std::string_view dos_name, std::int64_t length);

// OpenRecordFile, then the record count: the length divided by the record
// length, a short last record counting as one.
std::int32_t OpenAndCountRecords(int channel, std::string_view dos_name,
                                 int record_length,
                                 RecordOpenOptions options = {});

// Replaces the channel's layout: the fields in order from byte 0. Throws for
// a channel not open for records, a negative width, or widths past the
// record length.
void DeclareLayout(int channel, std::initializer_list<FieldWidth> layout);

// Reads record `record` (1 or more) into the buffer; bytes past the end of
// the file read as 0x00. Returns how many bytes the file held for it: the
// record length, fewer for a short last record, 0 past the end.
int ReadRecord(int channel, std::int32_t record);

// Writes the whole buffer, or its first `length` bytes, as record `record`:
// into the window, or straight to the file when the channel could only be
// opened for reading (the write then fails as the system refuses it). The
// transfer that writes the window back may fail for a record written
// earlier; a full disk closes the channel, then throws.
void WriteRecord(int channel, std::int32_t record);
void WriteRecord(int channel, std::int32_t record, int length);

// WriteRecord of the record after the one last read or written (1 after
// opening).
void WriteNextRecord(int channel);
void WriteNextRecord(int channel, int length);

// Left-justified: the first bytes of `text`, the rest of the field blanks.
// A detached field ignores the assignment.
void AssignField(const Field& field, std::string_view text);

// The field's bytes; "" when detached. Valid until the channel's buffer
// next changes.
std::string_view FieldText(const Field& field);

// The whole record buffer, and a raw copy into it from byte 0 (for bytes
// that no field covers, such as a stray tail).
std::string_view RecordBytes(int channel);
void AssignRecordBytes(int channel, std::string_view bytes);
// The same from byte `offset` of the buffer.
void AssignRecordBytes(int channel, int offset, std::string_view bytes);

// The file's length in bytes, the window written first. Throws when the
// channel is not open.
std::int64_t FileLength(int channel);

// Where the furthest bytes that ReadRecord has given on this opening end:
// after a pass over every record, the file's length.
std::int64_t BytesRead(int channel);

// The bytes of record `record` when the window holds all of them, else an
// empty view; reads nothing. Valid until the channel's next read or write.
std::string_view RecordInWindow(int channel, std::int32_t record);

// Whole records straight in the window, for a pass that goes through a
// file in order and would otherwise copy every record in and out of the
// buffer. PeekRecords gives the bytes of record `record` and of the whole
// records after it that the window holds (read in first when it does not
// hold `record`), at most `count` of them; `count` becomes how many, 0
// when the file holds no whole record there. They may be changed in place;
// TakeRecords then counts the first `count` of them as read (and, when
// `changed`, as written back). RoomForRecords gives room for at most
// `count` whole records after the one last read or written, `count`
// becoming how many fit (0 on a channel opened for reading only);
// WroteRecords counts the first `count` of them as written, once filled.
// Each view is valid until the channel's next call.
char* PeekRecords(int channel, std::int32_t record, std::int32_t& count);
void TakeRecords(int channel, std::int32_t record, std::int32_t count,
                 bool changed);
char* RoomForRecords(int channel, std::int32_t& count);
void WroteRecords(int channel, std::int32_t count);

// Writes the window back, closes the channel and detaches its fields; a
// closed channel is passed over. The channel is closed also when the write
// fails, and then it throws. CloseAllChannels drops the remaining windows
// once one fails.
void CloseChannel(int channel);
void CloseAllChannels();

// Closes every channel without writing what the windows hold back: for the
// error exit, which removes the files they belong to.
void DiscardAllChannels();

}  // namespace textio

#endif  // KORVANTE_TEXTIO_RECORD_FILE_H_
