#include "support/clean_run_state.h"

#include "console/console.h"
#include "dosfile/drive_map.h"
#include "dosfile/run_files.h"
#include "textio/record_file.h"

namespace testing_support {

void CleanRunStateTest::EndTheRun() {
  // Closes every channel even when a write back fails, and then throws.
  EXPECT_NO_THROW(textio::CloseAllChannels());
  dosfile::RemoveRunFiles();
}

void CleanRunStateTest::TearDown() {
  EndTheRun();
  dosfile::ClearDriveFolders();
  console::StopConsole();
}

}  // namespace testing_support
