// The record file's counts, windows, layouts, short records and held-back
// writes: the same on every host.

#include "textio/record_file.h"

#include <gtest/gtest.h>

#include <climits>
#include <filesystem>
#include <functional>
#include <random>
#include <string>

#include "textio/record_file_fixture.h"
#include "textio/run_error.h"
#include "textio/text_reader.h"

namespace textio {
namespace {

// Records are bytes: a Ctrl-Z or CR LF inside a record ends nothing.
TEST_F(RecordFileTest, CountsAndReadsRecordsAsBytes) {
  // The literal is split so that the D is not read as part of the hex escape. Its 10 bytes make
  // two records of 4 and a short one of 2. The name opened below differs in case and must still
  // find this file.
  Write("dir1.dir",
        "AB\r\n\x1A"
        "D\r\nEF");
  ASSERT_EQ(3, OpenAndCountRecords(1, Path("DIR1.DIR"), 4));
  struct Row {
    std::int32_t record;
    int found;
    std::string bytes;
  };
  const Row kRows[] = {{2, 4,
                        "\x1A"
                        "D\r\n"},
                       {3, 2, std::string("EF\0\0", 4)},
                       {1, 4, "AB\r\n"}};
  for (const Row& row : kRows) {
    SCOPED_TRACE(row.record);
    EXPECT_EQ(row.found, ReadRecord(1, row.record));
    EXPECT_EQ(row.bytes, RecordBytes(1));
  }
}

// A partial record at the end counts as one: 65 bytes at length 20 are 4 records. Channel 3 is
// opened again without a close in between, and a missing file is created with a count of 0.
TEST_F(RecordFileTest, CountsShortLastRecordAsOne) {
  constexpr int kLength = 20;
  struct Row {
    int bytes;
    std::int32_t records;
  };
  const Row kRows[] = {{0, 0}, {3 * kLength, 3}, {3 * kLength + 5, 4}};
  for (const Row& row : kRows) {
    SCOPED_TRACE(row.bytes);
    Write("work.$$$", std::string(static_cast<std::size_t>(row.bytes), 'w'));
    EXPECT_EQ(row.records, OpenAndCountRecords(3, Path("WORK.$$$"), kLength));
  }
  EXPECT_EQ(0, OpenAndCountRecords(3, Path("NEW.$$$"), kLength));
  EXPECT_TRUE(Exists("NEW.$$$"));
}

TEST_F(RecordFileTest, FileBeyond32BitOffsetsIsRefusedAtOpen) {
  Write("big.dir", "");
  std::filesystem::resize_file(Path("big.dir"), 3ULL << 30);  // sparse
  EXPECT_THROW(OpenAndCountRecords(1, Path("BIG.DIR"), 100), RunError);
  EXPECT_THROW(FileLength(1), RunError);  // the channel is closed again
}

TEST_F(RecordFileTest, ShortAndMissingRecordsReadAsZeros) {
  Write("dir1.dir", "AAAABBBBCC");
  ASSERT_EQ(3, OpenAndCountRecords(1, Path("DIR1.DIR"), 4));
  struct Row {
    std::int32_t record;
    int found;
    std::string bytes;
  };
  // Record 3 starts at byte 8 and has 2 of its 4 bytes, record 4 has none; zeros fill the rest and
  // nothing is raised. Reading record 2 last shows that no zeros stay behind.
  const Row kRows[] = {
      {3, 2, std::string("CC\0\0", 4)},
      {4, 0, std::string(4, '\0')},
      {2, 4, "BBBB"},
  };
  for (const Row& row : kRows) {
    SCOPED_TRACE(row.record);
    EXPECT_EQ(row.found, ReadRecord(1, row.record));
    EXPECT_EQ(row.bytes, RecordBytes(1));
  }
  EXPECT_THROW(ReadRecord(1, 0), RunError);
  EXPECT_THROW(WriteRecord(1, 0), RunError);
  // Records count from 1, so this one would start at 536870912 * 4 = 2^31, just past the signed
  // 32-bit range. The record before it starts at 2^31 - 4 and simply reads as missing.
  EXPECT_THROW(ReadRecord(1, 536870913), RunError);  // offset 2^31
  EXPECT_EQ(0, ReadRecord(1, 536870912));
}

TEST_F(RecordFileTest, WritesLandAtTheirRecordsAndNeverShorten) {
  Write("dir1.dir", "0000111122223333444455");
  OpenRecordFile(1, Path("DIR1.DIR"), 4);
  Field name;
  DeclareLayout(1, {{&name, 4}});
  // Reading makes record 2 the current one, so the next WriteNextRecord goes to record 3. Assigned
  // text is padded with blanks or cut to the field's width: "cdefg" becomes "cdef".
  ReadRecord(1, 2);
  AssignField(name, "ab");
  WriteNextRecord(1);  // record 3
  AssignField(name, "cdefg");
  // Puts only "cd" at bytes 20 and 21. Record 7 starts at byte 24, and the two bytes skipped
  // between them become zeros.
  WriteRecord(1, 6, 2);          // the short last record at its own length
  WriteNextRecord(1);            // record 7
  EXPECT_EQ(28, FileLength(1));  // the window written first
  EXPECT_EQ(std::string("00001111ab  33334444cd\0\0cdef", 28),
            Read("dir1.dir"));
  EXPECT_THROW(WriteRecord(1, 1, 5), RunError);
  EXPECT_THROW(WriteRecord(1, 1, 0), RunError);
}

TEST_F(RecordFileTest, LayoutsStartAtByteZeroAndStayInsideTheRecord) {
  Write("work.$$$", "FILE1.ZIP    00012\r\n");
  OpenRecordFile(3, Path("WORK.$$$"), 20);
  Field work_name, work_count, work_eol, empty;
  DeclareLayout(3, {{&work_name, 13}, {&work_count, 5}, {&work_eol, 2}});
  ReadRecord(3, 1);
  EXPECT_EQ("00012", FieldText(work_count));
  // A new layout starts at byte 0 again, so work_count moves from bytes 13 to 17 to bytes 0 to 4.
  // work_eol is not named here and keeps its place.
  DeclareLayout(3, {{&work_count, 5}, {&empty, 0}});
  EXPECT_EQ("FILE1", FieldText(work_count));
  EXPECT_EQ("", FieldText(empty));
  EXPECT_EQ("\r\n", FieldText(work_eol));  // an earlier layout's field stays

  Field extra;
  EXPECT_THROW(
      DeclareLayout(
          3, {{&work_name, 13}, {&work_count, 5}, {&work_eol, 2}, {&extra, 1}}),
      RunError);
  EXPECT_THROW(DeclareLayout(3, {{&extra, -1}}), RunError);
  EXPECT_THROW(DeclareLayout(3, {{&work_name, 10}, {&extra, INT_MAX}}),
               RunError);  // a sum that would overflow
  EXPECT_THROW(DeclareLayout(4, {{&extra, 1}}), RunError);

  AssignField(work_count, "");
  EXPECT_EQ("     ", FieldText(work_count));
  // Closing detaches the fields: they read as empty and ignore assignments. Opening the same file
  // on the same channel again does not bring them back.
  CloseChannel(3);
  EXPECT_EQ("", FieldText(work_count));
  AssignField(work_count, "x");  // detached: ignored, no throw
  OpenRecordFile(3, Path("WORK.$$$"), 20);
  ReadRecord(3, 1);
  EXPECT_EQ("", FieldText(work_count));  // declared on the earlier opening
  CloseChannel(200);
  EXPECT_THROW(CloseChannel(256), RunError);
  EXPECT_THROW(FileLength(200), RunError);
}

TEST_F(RecordFileTest, ErrorLinesNameWhatFailedTheFileAndTheReason) {
  Write("dir1.dir", "AAAABBBB");
  Write("big.dir", "");
  std::filesystem::resize_file(Path("big.dir"), 3ULL << 30);  // sparse
  const std::string dir = Path("DIR1.DIR");
  OpenRecordFile(1, dir, 4);
  Field field;
  struct Row {
    // Held as a function so that the call runs, and throws, inside the try block below.
    std::function<void()> fail;
    std::string message;
  };
  // The failures must leave channel 1 open, since later rows count on it: the one that opens a
  // text input expects to find the channel in use.
  const Row kRows[] = {
      {[&] { ReadRecord(1, 0); }, "read: " + dir + ": record number 0"},
      {[&] { WriteRecord(1, 536870913); },
       "write: " + dir + ": record 536870913 lies past 32-bit offsets"},
      {[&] { WriteRecord(1, 1, 5); }, "write: " + dir + ": record of 5 bytes"},
      {[&] {
         DeclareLayout(1, {{&field, -1}});
       },
       "layout: " + dir + ": negative field width"},
      {[&] {
         DeclareLayout(1, {{&field, 3}, {&field, 2}});
       },
       "layout: " + dir + ": fields pass the record length 4"},
      {[&] { AssignRecordBytes(1, "12345"); },
       "record bytes: " + dir + ": 5 bytes pass the record length 4"},
      {[&] { OpenTextInput(1, dir); },  // records open on 1
       "open: " + dir + ": channel 1 is already open"},
      {[&] { OpenRecordFile(2, dir, 0); },
       "open: " + dir + ": record length 0"},
      {[&] { OpenAndCountRecords(2, Path("BIG.DIR"), 100); },
       "open: " + Path("BIG.DIR") + ": longer than 2147483647 bytes"},
  };
  for (const Row& row : kRows) {
    SCOPED_TRACE(row.message);
    try {
      row.fail();
      ADD_FAILURE() << "no error";
    } catch (const RunError& error) {
      EXPECT_EQ(row.message, error.what());
    }
  }
}

// Random reads, writes (whole and short), FileLength and reopenings over
// three windows' worth of records, against the record-at-a-time rules: every
// read gives the bytes and count the file would hold, and the file ends as
// those writes leave it.
TEST_F(RecordFileTest, WindowedRecordsBehaveAsRecordAtATime) {
  for (const int length : {7, 1000, 32767}) {
    SCOPED_TRACE("record length " + std::to_string(length));
    // Three times 262144 bytes is 112347 records of 7 bytes or 786 of 1000; at 32767 it would be
    // 24, and 30 go a little further.
    const int records = length == 32767 ? 30 : 3 * 262144 / length;
    // The file starts with half the records and 3 bytes of a further one, so the steps meet full
    // records, a short one and the space past the end.
    std::string model(static_cast<std::size_t>(records / 2) * length + 3, 'o');
    Write("model.dir", model);
    std::mt19937 random(static_cast<unsigned>(length));
    auto pick = [&](int low, int high) {
      return std::uniform_int_distribution<int>(low, high)(random);
    };
    OpenRecordFile(1, Path("MODEL.DIR"), length);
    // The record the channel should count as its current one; 0 after opening, so that the next is
    // record 1.
    std::int32_t current = 0;
    int mismatches = 0;
    for (int step = 0; step < 4000 && mismatches < 5; ++step) {
      const int what = pick(0, 99);
      // Mostly in order, as a pass goes, with jumps now and then.
      const std::int32_t record =
          pick(0, 3) == 0 ? pick(1, records + 3) : current + 1;
      const auto offset = static_cast<std::size_t>(record - 1) * length;
      if (what < 15) {
        // Whole records straight in the window, some changed in place.
        std::int32_t count = pick(1, 300);
        // count goes in as the number wanted and comes back as the number of whole records found
        // at the returned pointer.
        char* bytes = PeekRecords(1, record, count);
        std::size_t whole = 0;
        // The division drops a short last record: with 393003 bytes and length 1000, record 393
        // starts at byte 392000, and the 1003 bytes left hold one whole record.
        if (offset < model.size()) {
          whole = std::min<std::size_t>((model.size() - offset) / length,
                                        static_cast<std::size_t>(count));
        }
        // The window may end before the file does, never after it.
        if (static_cast<std::size_t>(count) > whole ||
            (count == 0) != (whole == 0)) {
          ++mismatches;
          ADD_FAILURE() << "step " << step << ": " << count << " of " << whole
                        << " records from " << record;
        }
        const std::size_t span = static_cast<std::size_t>(count) * length;
        // With no records, offset may lie past the model's end, where substr would throw.
        if (span > 0 &&
            std::string(bytes, span) != model.substr(offset, span)) {
          ++mismatches;
          ADD_FAILURE() << "step " << step << ": records from " << record;
        }
        const bool change = count > 0 && pick(0, 1) == 0;
        if (change) {
          // The byte is changed in the window itself and copied to the model; TakeRecords is then
          // told of the change, and later reads and the file must show it.
          bytes[span - 1] = static_cast<char>('a' + step % 26);
          model[offset + span - 1] = bytes[span - 1];
        }
        TakeRecords(1, record, count, change);
        if (count > 0) current = record + count - 1;
      } else if (what < 25) {
        // These records follow the current one, so no record number is passed. The data is copied
        // straight into the window, and WroteRecords then reports how many records were filled.
        std::int32_t count = pick(1, 300);
        char* room = RoomForRecords(1, count);
        const std::size_t span = static_cast<std::size_t>(count) * length;
        const std::string data(span, static_cast<char>('a' + step % 26));
        if (span > 0) data.copy(room, span);
        WroteRecords(1, count);
        const auto at = static_cast<std::size_t>(current) * length;
        // resize fills a gap with zeros, which is what the file must hold between its old end and
        // a record written beyond it.
        if (model.size() < at + span) model.resize(at + span);
        model.replace(at, span, data);
        current += count;
      } else if (what < 45) {
        const int got = ReadRecord(1, record);
        const std::size_t held =
            offset < model.size()
                ? std::min<std::size_t>(length, model.size() - offset)
                : 0;
        std::string want = model.substr(std::min(offset, model.size()), held);
        want.resize(static_cast<std::size_t>(length), '\0');
        if (got != static_cast<int>(held) || RecordBytes(1) != want) {
          ++mismatches;
          ADD_FAILURE() << "step " << step << ": record " << record;
        }
        current = record;
      } else if (what < 95) {
        // One write in five picks its own size. The model replaces just those bytes and grows only
        // when they pass its end, so a short write inside the file leaves the rest of the record
        // as it was.
        const int bytes = pick(0, 4) == 0 ? pick(1, length) : length;
        const std::string data(static_cast<std::size_t>(bytes),
                               static_cast<char>('A' + step % 26));
        AssignRecordBytes(1, data);
        if (what < 70) {
          WriteRecord(1, record, bytes);
        } else {
          WriteNextRecord(1, bytes);
        }
        const auto at =
            what < 70 ? offset : static_cast<std::size_t>(current) * length;
        if (model.size() < at + data.size()) model.resize(at + data.size());
        model.replace(at, data.size(), data);
        current = what < 70 ? record : current + 1;
      } else if (what < 98) {
        EXPECT_EQ(static_cast<std::int64_t>(model.size()), FileLength(1));
      } else {
        // Reopening must write out what the window still held, so the file is compared right after
        // it.
        OpenRecordFile(1, Path("MODEL.DIR"), length);  // closes first
        current = 0;
        EXPECT_EQ(model, Read("model.dir")) << "step " << step;
      }
    }
    CloseChannel(1);
    EXPECT_EQ(model, Read("model.dir"));
  }
}

// What the window holds is on disk for every other look at the file: a
// second channel after a close, the text reader, and a copy of the bytes
// by name after FileLength. Discarding drops it.
TEST_F(RecordFileTest, HeldBackWritesReachTheFileOnlyWhenWritten) {
  OpenRecordFile(2, Path("OUT.DIR"), 6, {.empty_first = true});
  for (const char* line : {"ABCD\r\n", "EFGH\r\n"}) {
    AssignRecordBytes(2, line);
    WriteNextRecord(2);
  }
  EXPECT_EQ("", Read("OUT.DIR"));  // held back
  // Asking for the length writes the held records out, so the same Read now finds both.
  EXPECT_EQ(12, FileLength(2));
  EXPECT_EQ("ABCD\r\nEFGH\r\n", Read("OUT.DIR"));
  AssignRecordBytes(2, "IJ");
  WriteNextRecord(2, 2);  // a short last record
  CloseChannel(2);
  OpenTextInput(4, Path("OUT.DIR"));
  EXPECT_EQ("ABCD", ReadLine(4));
  EXPECT_EQ("EFGH", ReadLine(4));
  EXPECT_EQ("IJ", ReadLine(4));
  CloseChannel(4);

  ASSERT_EQ(3, OpenAndCountRecords(2, Path("OUT.DIR"), 6));
  EXPECT_EQ(2, ReadRecord(2, 3));
  EXPECT_EQ(std::string("IJ\0\0\0\0", 6), RecordBytes(2));
  AssignRecordBytes(2, "KL\r\n");
  // Writes 4 bytes over a record that had 2, which takes the file from 14 bytes to 16.
  WriteRecord(2, 3, 4);
  AssignRecordBytes(2, "MNOP\r\n");
  WriteRecord(2, 1);  // before the window: record 3 is written on leaving it
  // Only record 1 is still held back here, so MNOP is dropped while KL, already written, stays in
  // the file.
  DiscardAllChannels();
  EXPECT_EQ("ABCD\r\nEFGH\r\nKL\r\n", Read("OUT.DIR"));
  EXPECT_THROW(FileLength(2), RunError);
}

}  // namespace
}  // namespace textio
