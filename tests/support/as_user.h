#ifndef KORVANTE_TESTS_SUPPORT_AS_USER_H_
#define KORVANTE_TESTS_SUPPORT_AS_USER_H_

// Tests that need root and a second user, and raw extended attributes and
// ACLs, without any tool beyond the C library.

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/types.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <optional>
#include <string>
#include <vector>

#include "support/child.h"

namespace testing_support {

struct HostUser {
  uid_t uid = 0;
  gid_t gid = 0;
};

// A user without privileges that the test may run code as, when this
// process is root and such a user exists.
inline std::optional<HostUser> UnprivilegedUser() {
  if (geteuid() != 0) return std::nullopt;
  const struct passwd* entry = getpwnam("nobody");
  if (entry == nullptr || entry->pw_uid == 0) return std::nullopt;
  return HostUser{entry->pw_uid, entry->pw_gid};
}

// The name the system has for `uid`, or its number.
inline std::string UserName(uid_t uid) {
  const struct passwd* entry = getpwuid(uid);
  return entry != nullptr ? entry->pw_name : std::to_string(uid);
}

inline std::string GroupName(gid_t gid) {
  const struct group* entry = getgrgid(gid);
  return entry != nullptr ? entry->gr_name : std::to_string(gid);
}

// Makes this process `user`, without supplementary groups, for good.
inline bool BecomeUser(const HostUser& user) {
  return setgroups(0, nullptr) == 0 &&
         setresgid(user.gid, user.gid, user.gid) == 0 &&
         setresuid(user.uid, user.uid, user.uid) == 0;
}

// Runs `body` in a child process as `user` and returns what it returned;
// "child failed" when it did not finish.
inline std::string RunAs(const HostUser& user,
                         const std::function<std::string()>& body) {
  return InChild([&user] { return BecomeUser(user); }, body)
      .value_or("child failed");
}

// One entry of a POSIX ACL as the kernel stores it in
// system.posix_acl_access.
struct AclEntry {
  std::uint16_t tag;   // kAclUserObj, ...
  std::uint16_t perm;  // 4 read, 2 write, 1 execute
  std::uint32_t id = kAclUndefinedId;
  static constexpr std::uint32_t kAclUndefinedId = 0xffffffff;
};
inline constexpr std::uint16_t kAclUserObj = 0x01;
inline constexpr std::uint16_t kAclUser = 0x02;
inline constexpr std::uint16_t kAclGroupObj = 0x04;
inline constexpr std::uint16_t kAclGroup = 0x08;
inline constexpr std::uint16_t kAclMask = 0x10;
inline constexpr std::uint16_t kAclOther = 0x20;

// The attribute value of an ACL, entries in the kernel's order (by tag,
// then id); little-endian like the machines these tests run on.
inline std::string AclValue(std::initializer_list<AclEntry> entries) {
  std::string value;
  const auto put = [&value](std::uint32_t number, int bytes) {
    for (int i = 0; i < bytes; ++i) {
      value.push_back(static_cast<char>((number >> (8 * i)) & 0xff));
    }
  };
  put(2, 4);  // the format version
  for (const AclEntry& entry : entries) {
    put(entry.tag, 2);
    put(entry.perm, 2);
    put(entry.id, 4);
  }
  return value;
}

// An ACL with these owner, group and other bits that also lets `user`
// write, through the mask.
inline std::string AclWritableBy(const HostUser& user, int owner, int group,
                                 int other) {
  return AclValue({{kAclUserObj, static_cast<std::uint16_t>(owner)},
                   {kAclUser, 6, user.uid},
                   {kAclGroupObj, static_cast<std::uint16_t>(group)},
                   {kAclMask, 6},
                   {kAclOther, static_cast<std::uint16_t>(other)}});
}

inline bool SetAttribute(const std::string& path, const std::string& name,
                         const std::string& value) {
  return setxattr(path.c_str(), name.c_str(), value.data(), value.size(), 0) ==
         0;
}

// Every extended attribute of the file (links followed), sorted by name,
// each as "name=value"; the names this process may see.
inline std::vector<std::string> Attributes(const std::string& path) {
  std::vector<std::string> result;
  std::string names(65536, '\0');
  const ssize_t length = listxattr(path.c_str(), names.data(), names.size());
  if (length < 0) return {"listxattr failed"};
  for (std::size_t at = 0; at < static_cast<std::size_t>(length);) {
    const std::string name = names.c_str() + at;
    at += name.size() + 1;
    std::string value(65536, '\0');
    const ssize_t got =
        getxattr(path.c_str(), name.c_str(), value.data(), value.size());
    value.resize(got < 0 ? 0 : static_cast<std::size_t>(got));
    result.push_back(name + "=" + value);
  }
  std::sort(result.begin(), result.end());
  return result;
}

// Whether the file system of `path` (an existing file) takes user
// attributes and ACLs.
inline bool TakesAttributesAndAcls(const std::string& path) {
  const std::string acl =
      AclValue({{kAclUserObj, 6}, {kAclGroupObj, 4}, {kAclOther, 4}});
  return SetAttribute(path, "user.korvante-probe", "1") &&
         removexattr(path.c_str(), "user.korvante-probe") == 0 &&
         SetAttribute(path, "system.posix_acl_access", acl);
}

// The board's own user in these tests (daemon on Debian; any uid will do).
inline constexpr uid_t kBoardUid = 1;
inline constexpr gid_t kBoardGid = 1;

// Why the tests of owners, ACLs and attributes cannot run in `folder`, or
// nothing, with the second user they act as in `user`.
inline std::optional<std::string> WhyNoKeepTests(const std::string& folder,
                                                 HostUser* user) {
  const std::optional<HostUser> found = UnprivilegedUser();
  if (!found) return "needs root and the user nobody";
  *user = *found;
  const std::string probe = folder + "/probe";
  const int fd = open(probe.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd >= 0) close(fd);
  const bool takes = fd >= 0 && TakesAttributesAndAcls(probe);
  unlink(probe.c_str());
  if (!takes) return "the test folder takes no attributes or ACLs";
  return std::nullopt;
}

}  // namespace testing_support

#endif  // KORVANTE_TESTS_SUPPORT_AS_USER_H_
