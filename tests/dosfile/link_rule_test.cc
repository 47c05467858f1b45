// The link rule that both hosts apply to every link met in a run's names.

#include <gtest/gtest.h>

#include "dosfile/resolved_name.h"

namespace dosfile {
namespace {

TEST(LinkRuleTest, OnlyLinksNobodyElseCouldHavePlantedAreFollowed) {
  struct Row {
    const char* name;
    LinkFacts facts;
    bool followed;
  };
  const Row kRows[] = {
      {"root's (Administrators') link in a shared folder",
       {.owner_privileged = true},
       true},
      {"the run's own user's link in a shared folder",
       {.owner_is_run_user = true},
       true},
      {"the folder owner's link in its shared folder",
       {.owner_owns_folder = true},
       true},
      {"another user's link in a folder only it may write",
       {.others_may_write_folder = false},
       true},
      {"another user's link in a folder others may write", {}, false},
  };
  for (const Row& row : kRows) {
    EXPECT_EQ(row.followed, MayFollowLink(row.facts)) << row.name;
  }
}

}  // namespace
}  // namespace dosfile
