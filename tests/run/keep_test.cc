// End-to-end runs on boards whose directory files have owners, ACLs,
// attributes and links that the replacement must keep. They need root (and
// run korvante as a second user where the test says so).

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/as_user.h"
#include "support/board.h"
#include "support/run_korvante.h"

namespace korvante_test {
namespace {

using testing_support::AclWritableBy;
using testing_support::Attributes;
using testing_support::HostUser;
using testing_support::kBoardGid;
using testing_support::kBoardUid;
using testing_support::SetAttribute;

// Runs the program on directory files with prepared owners, modes, ACLs, attributes and links, and
// checks that a run either keeps all of these or refuses and leaves the file as it was. Two tests
// take a Kept snapshot before the run and compare it with a second one afterwards; the hard link
// test checks the link count and the bytes under both names. A snapshot has to follow the test's
// own last chown, chmod or attribute change, or the comparison would blame the run for it.
struct Kept {
  uid_t uid;
  gid_t gid;
  mode_t mode;
  nlink_t links;
  std::vector<std::string> attributes;
  friend bool operator==(const Kept&, const Kept&) = default;
};

// GoogleTest calls this to show a snapshot when a comparison fails. An attribute is cut at its
// first '=', so two snapshots that differ in an attribute's value alone print alike.
void PrintTo(const Kept& kept, std::ostream* out) {
  *out << kept.uid << ":" << kept.gid << " " << std::oct << kept.mode
       << std::dec << " links " << kept.links;
  for (const std::string& attribute : kept.attributes) {
    *out << " [" << attribute.substr(0, attribute.find('=')) << "]";
  }
}

class KeepTest : public BoardTest {
 protected:
  void SetUp() override {
    // A returned reason means that this machine cannot run these tests. GTEST_SKIP leaves SetUp at
    // once, so no board is written and the test body does not run.
    if (const auto why =
            testing_support::WhyNoKeepTests(dir_.path().string(), &user_)) {
      GTEST_SKIP() << *why;
    }
    // The second user writes its temporary copy and work file here.
    ASSERT_EQ(0, chmod(dir_.path().c_str(), 0777));
    Write("KORVANTE.CFG", Config("DIR1.DIR", "DLLIST.TXT"));
    Write("DLLIST.TXT", "A.ZIP,7\r\n");
  }

  // A directory file of the board's user that lets the second user write
  // it through its ACL only: 0640 with the mask rw, shown as 0660.
  void MakeSharedDirectoryFile(const std::string& name,
                               const std::string& bytes) {
    Write(name, bytes);
    ASSERT_EQ(0, chown(Path(name).c_str(), kBoardUid, kBoardGid));
    ASSERT_EQ(0, chmod(Path(name).c_str(), 0640));
    // This has to follow the chmod: on a file with an ACL, chmod sets the mask from the group
    // bits, so a later 0640 would cut the mask to read and take away the second user's write
    // access. The 6, 4 and 0 repeat the 0640 for owner, group and others.
    ASSERT_TRUE(SetAttribute(Path(name), "system.posix_acl_access",
                             AclWritableBy(user_, 6, 4, 0)));
    ASSERT_TRUE(SetAttribute(Path(name), "user.area", "uploads"));
  }

  Kept KeptOf(const std::string& name) const {
    struct stat st {};
    // EXPECT, because an ASSERT cannot return from a function that yields a value. If stat fails,
    // st stays zeroed. The 07777 below drops the file type and keeps the permission bits.
    EXPECT_EQ(0, stat(Path(name).c_str(), &st)) << name;
    return {st.st_uid, st.st_gid, st.st_mode & 07777, st.st_nlink,
            Attributes(Path(name))};
  }

  // korvante as the second user: its exit status and standard error.
  std::string RunAsUser() {
    RunOptions options;
    options.run_as = user_.uid;
    options.run_as_group = user_.gid;
    const RunResult result =
        RunKorvante(dir_.path(), {"KORVANTE.CFG"}, options);
    // One string carries both results, so a refusal reads "1 korvante: ..." and a single prefix
    // check covers the status and the start of the message.
    return std::to_string(result.exit_status) + " " + result.err;
  }

  HostUser user_;
};

TEST_F(KeepTest, ARunKeepsOwnerModeAclAndAttributesOfEveryFile) {
  const std::string first =
      Header("Files CH(DIR2.DIR)") + Line("A.ZIP", "00030");
  MakeSharedDirectoryFile("DIR1.DIR", first);
  Write("DIR2.DIR", Header("More") + Line("A.ZIP", "00001"));
  // The run is root's, so a replacement file would belong to root unless the program hands it back
  // to the board's user. This second file has mode 0600 and gets no ACL, unlike the first.
  ASSERT_EQ(0, chown(Path("DIR2.DIR").c_str(), kBoardUid, kBoardGid));
  ASSERT_EQ(0, chmod(Path("DIR2.DIR").c_str(), 0600));
  const Kept first_before = KeptOf("DIR1.DIR");
  const Kept second_before = KeptOf("DIR2.DIR");

  const RunResult result = RunKorvante(dir_.path(), {"KORVANTE.CFG"});
  ASSERT_EQ(0, result.exit_status) << result.err;
  EXPECT_EQ(Header("Files CH(DIR2.DIR)") + Line("A.ZIP", "00037"),
            Read("DIR1.DIR"));
  EXPECT_EQ(Header("More") + Line("A.ZIP", "00008"), Read("DIR2.DIR"));
  EXPECT_EQ(first_before, KeptOf("DIR1.DIR"));
  EXPECT_EQ(second_before, KeptOf("DIR2.DIR"));
}

TEST_F(KeepTest, AnotherUserCannotTakeTheBoardsFileOver) {
  const std::string bytes = Header("Files") + Line("A.ZIP", "00030");
  MakeSharedDirectoryFile("DIR1.DIR", bytes);
  const Kept before = KeptOf("DIR1.DIR");
  // The ACL lets this user write the file, but a replacement created by this user could not be
  // given back to the board's owner. The run has to refuse, and leave no temporary copy behind.
  const std::string outcome = RunAsUser();
  EXPECT_EQ(0u, outcome.rfind("1 korvante: ", 0)) << outcome;
  EXPECT_NE(std::string::npos, outcome.find("DIR1.DIR")) << outcome;
  EXPECT_EQ(bytes, Read("DIR1.DIR"));
  EXPECT_EQ(before, KeptOf("DIR1.DIR"));
  EXPECT_FALSE(std::filesystem::exists(dir_ / "DIR1.$$$"));
}

TEST_F(KeepTest, AHardLinkedDirectoryFileIsNotSplit) {
  const std::string bytes = Header("Files") + Line("A.ZIP", "00030");
  Write("DIR1.DIR", bytes);
  // Putting a new file in place of one name would leave AREA1.DIR on the old bytes. Unchanged
  // bytes under both names and a link count of 2 show that the pair is still one file.
  ASSERT_EQ(0, link(Path("DIR1.DIR").c_str(), Path("AREA1.DIR").c_str()));
  const RunResult result = RunKorvante(dir_.path(), {"KORVANTE.CFG"});
  EXPECT_EQ(1, result.exit_status);
  EXPECT_EQ(0u, result.err.rfind("korvante: ", 0)) << result.err;
  EXPECT_NE(std::string::npos, result.err.find("DIR1.DIR")) << result.err;
  EXPECT_EQ(bytes, Read("DIR1.DIR"));
  EXPECT_EQ(bytes, Read("AREA1.DIR"));
  EXPECT_EQ(2u, KeptOf("DIR1.DIR").links);
}

}  // namespace
}  // namespace korvante_test
