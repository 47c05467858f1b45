#ifndef KORVANTE_TESTS_TEXTIO_RECORD_FILE_FIXTURE_H_
#define KORVANTE_TESTS_TEXTIO_RECORD_FILE_FIXTURE_H_

// The record file tests' folder, with every channel closed after each test;
// shared by the host-neutral cases and each host's own.

#include "support/temp_folder.h"
#include "textio/record_file.h"

namespace textio {

class RecordFileTest : public testing_support::TempFolderTest {
 protected:
  void TearDown() override {
    CloseAllChannels();
    TempFolderTest::TearDown();
  }
};

}  // namespace textio

#endif  // KORVANTE_TESTS_TEXTIO_RECORD_FILE_FIXTURE_H_
