#ifndef KORVANTE_TESTS_SUPPORT_CLEAN_RUN_STATE_H_
#define KORVANTE_TESTS_SUPPORT_CLEAN_RUN_STATE_H_

// A fixture for tests that drive the run's global state in-process: the
// channels, the run's own files, the drive mappings and the console. Its
// TearDown leaves each as a fresh process has it, also after a test that
// threw halfway, so no test sees another's leftovers.

#include <gtest/gtest.h>

#include "support/temp_folder.h"

namespace testing_support {

class CleanRunStateTest : public ::testing::Test {
 protected:
  // Closes the channels and removes the run's own files, as a run's end
  // does; for a test that checks what a failed run leaves. TearDown does
  // it too.
  void EndTheRun();

  // Before folder_ goes, so the channels' windows are written back first.
  void TearDown() override;

  TempFolder folder_;
};

}  // namespace testing_support

#endif  // KORVANTE_TESTS_SUPPORT_CLEAN_RUN_STATE_H_
