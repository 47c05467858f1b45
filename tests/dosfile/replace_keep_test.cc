// What the replacement keeps of a file, and what it refuses: owners, ACLs
// and attributes need root and a second user, so most of these run as root
// and act as that user in a child process.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <ostream>
#include <string>
#include <vector>

#include "dosfile/dos_error.h"
#include "dosfile/host_ops.h"
#include "support/as_user.h"
#include "support/temp_folder.h"

namespace dosfile {
namespace {

using testing_support::AclValue;
using testing_support::Attributes;
using testing_support::GroupName;
using testing_support::HostUser;
using testing_support::kAclGroupObj;
using testing_support::kAclMask;
using testing_support::kAclOther;
using testing_support::kAclUser;
using testing_support::kAclUserObj;
using testing_support::kBoardGid;
using testing_support::kBoardUid;
using testing_support::RunAs;
using testing_support::SetAttribute;
using testing_support::UserName;

// SetUp either fills user_ or skips the test, so the bodies use user_ without checking it.
class ReplaceKeepTest : public testing_support::TempFolderTest {
 protected:
  // The base class goes first because dir_ is used right after it. The skip leaves SetUp at once,
  // and gtest then does not run the body.
  void SetUp() override {
    TempFolderTest::SetUp();
    if (const auto why = testing_support::WhyNoKeepTests(dir_, &user_)) {
      GTEST_SKIP() << *why;
    }
    // The second user makes its copies here.
    ASSERT_EQ(0, chmod(dir_.c_str(), 0777));
  }

  // An ACL with these owner, group and other bits that also lets the
  // second user write.
  std::string AclForUser(int owner, int group, int other) const {
    return testing_support::AclWritableBy(user_, owner, group, other);
  }

  // The owner is set before the mode because Linux clears the set-user-ID bit on chown; the other
  // way round, 06640 would not survive. A failed ASSERT here leaves only this helper, not the test
  // that called it.
  void MakeFile(const std::string& name, uid_t uid, gid_t gid, mode_t mode) {
    Write(name, "old");
    ASSERT_EQ(0, chown(Path(name).c_str(), uid, gid));
    ASSERT_EQ(0, chmod(Path(name).c_str(), mode));
  }

  HostUser user_;
};

// What a replacement must carry over, compared as one value; contents and times are not part of
// it. Attributes compare in list order.
struct Kept {
  uid_t uid;
  gid_t gid;
  mode_t mode;
  std::vector<std::string> attributes;
  friend bool operator==(const Kept&, const Kept&) = default;
};

// Follows links, as stat does. It returns a value, so it can only use EXPECT: a failed stat is
// recorded and the zeroed st is returned.
Kept KeptOf(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(0, stat(path.c_str(), &st)) << path;
  // The mask removes the file type and leaves the set-id, sticky and permission bits.
  return {st.st_uid, st.st_gid, st.st_mode & 07777, Attributes(path)};
}

// gtest calls this by its name when a comparison of two Kept values fails.
void PrintTo(const Kept& kept, std::ostream* out) {
  *out << kept.uid << ":" << kept.gid << " " << std::oct << kept.mode
       << std::dec;
  // Only the part before "=" is printed, since an ACL's value is binary. Two sides that print
  // alike therefore differ in an attribute's value.
  for (const std::string& attribute : kept.attributes) {
    *out << " [" << attribute.substr(0, attribute.find('=')) << "]";
  }
}

TEST_F(ReplaceKeepTest, CopyTakesOwnerModeAclAndEveryAttribute) {
  // The set-id bits show whether the owner was set before the mode.
  MakeFile("dir1.dir", kBoardUid, kBoardGid, 06640);
  // Set after the mode, because a new access ACL rewrites the group bits: 06640 becomes 06660,
  // though the owning group's own entry is still 4.
  ASSERT_TRUE(SetAttribute(Path("dir1.dir"), "system.posix_acl_access",
                           AclForUser(6, 4, 0)));
  ASSERT_TRUE(SetAttribute(Path("dir1.dir"), "user.note", "uploads"));
  ASSERT_TRUE(SetAttribute(Path("dir1.dir"), "trusted.board", "t"));
  ASSERT_TRUE(SetAttribute(Path("dir1.dir"), "security.board", "s"));
  const Kept target = KeptOf(Path("dir1.dir"));
  ASSERT_EQ(06660u, target.mode);  // the ACL's mask shows as group bits

  Write("dir1.$$$", "new");
  ASSERT_EQ(0, chmod(Path("dir1.$$$").c_str(), 0600));
  // user.stale is on the copy alone and must go; user.note is on both and must end as "uploads".
  // The one comparison with target covers both.
  ASSERT_TRUE(SetAttribute(Path("dir1.$$$"), "user.stale", "x"));
  ASSERT_TRUE(SetAttribute(Path("dir1.$$$"), "user.note", "other"));
  // The names are upper case and the files lower case, so the call has to find both regardless of
  // case.
  EXPECT_EQ(0, PrepareReplacement(Path("DIR1.$$$"), Path("DIR1.DIR")));
  EXPECT_EQ(target, KeptOf(Path("dir1.$$$")));
  // Preparing changes the copy only; the rename is a separate step, so the target still has its
  // old contents.
  EXPECT_EQ("old", Read("dir1.dir"));
}

TEST_F(ReplaceKeepTest, AnAclTheCopyInheritedIsDropped) {
  // Made before the folder has a default ACL, so the target inherits none. Made later, it would
  // have one as well, and the last comparison would not show that anything was dropped.
  MakeFile("dir1.dir", kBoardUid, kBoardGid, 0640);
  ASSERT_TRUE(SetAttribute(dir_, "system.posix_acl_default",
                           AclValue({{kAclUserObj, 7},
                                     {kAclUser, 7, user_.uid},
                                     {kAclGroupObj, 5},
                                     {kAclMask, 7},
                                     {kAclOther, 5}})));
  const int fd = open(Path("dir1.$$$").c_str(), O_CREAT | O_WRONLY, 0600);
  ASSERT_LE(0, fd);
  close(fd);
  // Proves that the copy did inherit something; without this the test could pass with nothing to
  // drop.
  ASSERT_NE(std::vector<std::string>{}, Attributes(Path("dir1.$$$")));
  EXPECT_EQ(0, PrepareReplacement(Path("DIR1.$$$"), Path("DIR1.DIR")));
  EXPECT_EQ(KeptOf(Path("dir1.dir")), KeptOf(Path("dir1.$$$")));
}

// What PrepareReplacement gives as the second user, who made the copy.
struct AsUserRow {
  std::string target;
  uid_t uid;
  gid_t gid;
  std::string acl;        // "" for none
  std::string attribute;  // "name=value" or ""
  int error;
};

TEST_F(ReplaceKeepTest, WhatTheUserCannotKeepIsAnError) {
  const uid_t nobody = user_.uid;
  const gid_t nogroup = user_.gid;
  const AsUserRow kRows[] = {
      // Writable through its ACL, but another user's file.
      {"acl.dir", kBoardUid, kBoardGid, AclForUser(6, 4, 0), "", kAccessDenied},
      // The user's own file, in a group the user is not in.
      {"group.dir", nobody, 0, "", "", kAccessDenied},
      {"label.dir", nobody, nogroup, "", "security.board=s", kAccessDenied},
      // All of this the owner may set.
      {"own.dir", nobody, nogroup, AclForUser(6, 0, 0), "user.note=n", 0},
  };
  for (const AsUserRow& row : kRows) {
    SCOPED_TRACE(row.target);
    MakeFile(row.target, row.uid, row.gid, 0640);
    if (!row.acl.empty()) {
      ASSERT_TRUE(
          SetAttribute(Path(row.target), "system.posix_acl_access", row.acl));
    }
    if (!row.attribute.empty()) {
      const std::size_t equals = row.attribute.find('=');
      ASSERT_TRUE(SetAttribute(Path(row.target),
                               row.attribute.substr(0, equals),
                               row.attribute.substr(equals + 1)));
    }
    // Each row has its own copy name, because O_EXCL refuses a file that exists.
    const std::string temp = Path(row.target + ".$$$");
    // The child hands back only a string, and an EXPECT failing inside it would not fail this
    // test. So the error travels as text, and "no copy" can match no row's number.
    const std::string result = RunAs(user_, [&] {
      const int fd = open(temp.c_str(), O_CREAT | O_EXCL | O_WRONLY, 0600);
      if (fd < 0) return std::string("no copy");
      close(fd);
      return std::to_string(PrepareReplacement(temp, Path(row.target)));
    });
    EXPECT_EQ(std::to_string(row.error), result);
    // Only success promises a full match; the state of a refused copy is not checked.
    if (row.error == 0) {
      EXPECT_EQ(KeptOf(Path(row.target)), KeptOf(temp));
    }
  }
}

struct RefusalRow {
  std::string name;
  bool as_user;  // as the second user, else as root
  // Separate from the refusal: each row with a refusal text has error 0, while a missing folder
  // gives an error and no text.
  int error;
  std::string refusal;  // after the name the caller gave
};

TEST_F(ReplaceKeepTest, RefusalsNameTheirCause) {
  // Searches upward for a user id without an account, so that the message has to show the number.
  uid_t unnamed = 54321;
  while (getpwuid(unnamed) != nullptr) ++unnamed;
  MakeFile("PLAIN.DIR", kBoardUid, kBoardGid, 0644);
  MakeFile("TWIN.DIR", kBoardUid, kBoardGid, 0644);
  // The second name raises the file's link count to 2.
  ASSERT_EQ(0, link(Path("TWIN.DIR").c_str(), Path("TWIN2.DIR").c_str()));
  MakeFile("ACL.DIR", kBoardUid, kBoardGid, 0640);
  ASSERT_TRUE(SetAttribute(Path("ACL.DIR"), "system.posix_acl_access",
                           AclForUser(6, 4, 0)));
  // Anyone may write this file, so its refusal comes from the owner and not from a lack of write
  // access.
  MakeFile("ORPHAN.DIR", unnamed, kBoardGid, 0666);
  MakeFile("GROUP.DIR", user_.uid, 0, 0664);
  MakeFile("ROOTS.DIR", 0, user_.gid, 0666);
  MakeFile("OWN.DIR", user_.uid, user_.gid, 0640);
  ASSERT_TRUE(SetAttribute(Path("OWN.DIR"), "system.posix_acl_access",
                           AclForUser(6, 0, 0)));
  ASSERT_TRUE(SetAttribute(Path("OWN.DIR"), "user.note", "n"));
  MakeFile("LABEL.DIR", user_.uid, user_.gid, 0640);
  ASSERT_TRUE(SetAttribute(Path("LABEL.DIR"), "security.board", "s"));
  // The refusal for the link gives the link's own name but the cause found at its target. TWIN.DIR
  // also belongs to another user, so the row shows that hard links are reported before ownership.
  ASSERT_EQ(0, symlink("TWIN.DIR", Path("LINK.DIR").c_str()));

  const std::string board = UserName(kBoardUid);
  const std::string orphan = std::to_string(unnamed);
  const std::string root_group = GroupName(0);
  const RefusalRow kRows[] = {
      {"PLAIN.DIR", false, 0, ""},
      {"MISSING.DIR", true, 0, ""},
      {"OWN.DIR", true, 0, ""},
      {"TWIN.DIR", false, 0, " has 2 hard links: a rename would split them"},
      {"LINK.DIR", true, 0, " has 2 hard links: a rename would split them"},
      {"ACL.DIR", true, 0,
       " belongs to " + board + ": run korvante as " + board + " or as root"},
      {"ORPHAN.DIR", true, 0,
       " belongs to " + orphan + ": run korvante as " + orphan + " or as root"},
      {"ROOTS.DIR", true, 0,
       " belongs to " + UserName(0) + ": run korvante as " + UserName(0)},
      {"GROUP.DIR", true, 0,
       " belongs to the group " + root_group +
           ": run korvante as a member of " + root_group + " or as root"},
      {"LABEL.DIR", true, 0,
       " has the attribute security.board, which only root may set: run "
       "korvante as root"},
      {"NOWHERE\\X.DIR", true, kPathNotFound, ""},
  };
  for (const RefusalRow& row : kRows) {
    SCOPED_TRACE(row.name);
    const std::string name = Path(row.name);
    const auto check = [&name] {
      // Starts as a marker so that a row without a refusal also proves that CheckReplaceable
      // empties the string.
      std::string refusal = "unset";
      const int error = CheckReplaceable(name, refusal);
      return std::to_string(error) + " " + refusal;
    };
    // A row without a refusal expects "0 ", with the blank; TWIN.DIR expects "0 ", its full path
    // and then the text.
    const std::string expected =
        std::to_string(row.error) + " " +
        (row.refusal.empty() ? "" : name + row.refusal);
    EXPECT_EQ(expected, row.as_user ? RunAs(user_, check) : check());
  }
}

// Needs neither root nor a second user, so it uses its own folder instead of the fixture and is
// not skipped with the others.
TEST(ReplaceNewFileTest, ANewFileGetsTheModeOfANewFile) {
  testing_support::TempFolder folder;
  const std::string temp = (folder / "files.$$o").string();
  const std::string target = (folder / "FILES.NEW").string();
  const int fd = open(temp.c_str(), O_CREAT | O_WRONLY, 0600);
  ASSERT_LE(0, fd);
  close(fd);
  // Set once the copy exists, so it bears only on PrepareReplacement. With no target to take a
  // mode from, 0666 less 027 gives the 0640 expected below.
  const mode_t old_mask = umask(027);
  const int error = PrepareReplacement(temp, target);
  // umask can be read only by setting it: this call restores the test's mask and returns the one
  // PrepareReplacement left. It comes before the checks so that a failed ASSERT cannot leave 027
  // to later tests.
  const mode_t mask_after = umask(old_mask);
  EXPECT_EQ(0, error);
  EXPECT_EQ(027u, mask_after);
  struct stat st {};
  ASSERT_EQ(0, stat(temp.c_str(), &st));
  EXPECT_EQ(0640u, st.st_mode & 07777);
}

}  // namespace
}  // namespace dosfile
