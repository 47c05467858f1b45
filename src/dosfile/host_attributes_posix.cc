#include "dosfile/host_attributes_posix.h"

#include <sys/stat.h>
#include <sys/xattr.h>

#include <algorithm>
#include <cerrno>
#include <utility>

#include "dosfile/dos_error.h"
#include "dosfile/fault_seam.h"
#include "dosfile/host_io_posix.h"

namespace dosfile {
namespace {

// Another program may add to a list or a value between the call that sizes
// it and the call that reads it; a few rounds settle that.
constexpr int kSizingRounds = 8;

bool IsAcl(std::string_view name) {
  return name == "system.posix_acl_access" ||
         name == "system.posix_acl_default";
}

// Reads what `read(buffer, size)` gives, sized first with (nullptr, 0), as
// every xattr read call works. Returns 0 or the host's errno.
template <class Read>
int ReadSized(Read read, std::string& bytes) {
  for (int round = 0; round < kSizingRounds; ++round) {
    const ssize_t size = RetryOnEintr([&] { return read(nullptr, 0); });
    if (size < 0) return errno;
    bytes.resize(static_cast<std::size_t>(size));
    if (size == 0) return 0;
    const ssize_t got =
        RetryOnEintr([&] { return read(bytes.data(), bytes.size()); });
    if (got >= 0) {
      bytes.resize(static_cast<std::size_t>(got));
      return 0;
    }
    if (errno != ERANGE) return errno;
  }
  return ERANGE;
}

template <class List>
int ReadNames(List list, std::vector<std::string>& names) {
  names.clear();
  std::string bytes;
  const int failure = ReadSized(list, bytes);
  // A file system without attributes: a file there has none.
  if (failure == ENOTSUP) return 0;
  if (failure != 0) return DosErrorFromErrno(failure);
  for (std::size_t at = 0; at < bytes.size();) {
    const std::size_t end = bytes.find('\0', at);
    if (end == std::string::npos) break;
    if (end > at) names.push_back(bytes.substr(at, end - at));
    at = end + 1;
  }
  return 0;
}

template <class List, class Get>
int ReadAll(List list, Get get, std::vector<Attribute>& attributes) {
  attributes.clear();
  std::vector<std::string> names;
  const int error = ReadNames(list, names);
  if (error != 0) return error;
  for (std::string& name : names) {
    Attribute attribute{std::move(name), {}};
    const int failure = ReadSized(
        [&](char* buffer, std::size_t size) {
          return get(attribute.name.c_str(), buffer, size);
        },
        attribute.value);
    // Removed since it was listed: the file no longer has it.
    if (failure == ENODATA) continue;
    if (failure != 0) return DosErrorFromErrno(failure);
    attributes.push_back(std::move(attribute));
  }
  return 0;
}

int ReadAttributesOfFd(int fd, std::vector<Attribute>& attributes) {
  return ReadAll(
      [fd](char* buffer, std::size_t size) {
        return flistxattr(fd, buffer, size);
      },
      [fd](const char* name, char* buffer, std::size_t size) {
        return fgetxattr(fd, name, buffer, size);
      },
      attributes);
}

int SetAttribute(int fd, const Attribute& attribute) {
  return fsetxattr(fd, attribute.name.c_str(), attribute.value.data(),
                   attribute.value.size(), 0) == 0
             ? 0
             : DosErrorFromErrno(errno);
}

}  // namespace

int ReadAttributeNames(const std::string& host_path,
                       std::vector<std::string>& names) {
  return ReadNames(
      [&host_path](char* buffer, std::size_t size) {
        return listxattr(host_path.c_str(), buffer, size);
      },
      names);
}

int ReadAttributes(const std::string& host_path,
                   std::vector<Attribute>& attributes) {
  return ReadAll(
      [&host_path](char* buffer, std::size_t size) {
        return listxattr(host_path.c_str(), buffer, size);
      },
      [&host_path](const char* name, char* buffer, std::size_t size) {
        return getxattr(host_path.c_str(), name, buffer, size);
      },
      attributes);
}

bool OwnerMaySetAttribute(std::string_view name) {
  // A copy made beside the file is given its security label by the
  // system already; where it differs, setting it fails and says so.
  return name.starts_with("user.") || IsAcl(name) || name == "security.selinux";
}

int KeepAttributesAndMode(int fd, const std::vector<Attribute>& wanted,
                          mode_t mode) {
  std::vector<Attribute> present;
  int error = ReadAttributesOfFd(fd, present);
  if (error != 0) return error;
  const auto find = [](const std::vector<Attribute>& list,
                       const std::string& name) {
    return std::find_if(list.begin(), list.end(),
                        [&name](const Attribute& a) { return a.name == name; });
  };
  // An ACL inherited from the folder goes first, so that the mode below
  // is the file's own and not an ACL's mask.
  for (const Attribute& attribute : present) {
    if (find(wanted, attribute.name) != wanted.end()) continue;
    if (fremovexattr(fd, attribute.name.c_str()) != 0 && errno != ENODATA) {
      return DosErrorFromErrno(errno);
    }
  }
  // Before the mode: setting user attributes needs write permission, which
  // the mode may take from the owner.
  for (const Attribute& attribute : wanted) {
    if (IsAcl(attribute.name)) continue;
    const auto have = find(present, attribute.name);
    if (have != present.end() && have->value == attribute.value) continue;
    error = SetAttribute(fd, attribute);
    if (error != 0) return error;
  }
  int cause = InjectedFault(FaultPoint::kMode);
  if (cause == 0 && fchmod(fd, mode) != 0) cause = errno;
  // A file system without Unix modes refuses every change: the caller
  // compares the mode the copy ended up with.
  if (cause != 0 && cause != EPERM && cause != EOPNOTSUPP) {
    return DosErrorFromErrno(cause);
  }
  // Last: an ACL sets the group bits of the mode to its mask, as the
  // original's are.
  for (const Attribute& attribute : wanted) {
    if (!IsAcl(attribute.name)) continue;
    error = SetAttribute(fd, attribute);
    if (error != 0) return error;
  }
  return 0;
}

}  // namespace dosfile
