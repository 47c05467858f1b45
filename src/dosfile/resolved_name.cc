// The part of resolved_name that does not touch the host: the link rule,
// the run's table of resolved names, the checks before a rename and the
// description of a change.

#include "dosfile/resolved_name.h"

#include <map>
#include <utility>

#include "dosfile/dos_error.h"
#include "dosfile/fault_seam.h"
#include "dosfile/host_path.h"
#include "dosfile/resolved_name_host.h"

namespace dosfile {
namespace {

// Keyed by the name with its case folded and its separators one: DOS names
// ignore case, and a name that two entries match is refused when resolved.
std::map<std::string, ResolvedName>& Table() {
  static std::map<std::string, ResolvedName> table;
  return table;
}

std::string Key(std::string_view dos_name) {
  std::string key;
  for (const char c : dos_name) {
    key += c == '/' ? '\\' : static_cast<char>(LowerAscii(c));
  }
  // "DIR1.DIR\" names what "DIR1.DIR" does, as the path split has it.
  while (key.size() > 1 && key.back() == '\\') key.pop_back();
  return key;
}

}  // namespace

bool MayFollowLink(const LinkFacts& facts) {
  return facts.owner_privileged || facts.owner_is_run_user ||
         facts.owner_owns_folder || !facts.others_may_write_folder;
}

int ResolveRunName(std::string_view dos_name, LastLink last,
                   const ResolvedName*& name, std::string& link_owner) {
  const std::string key = Key(dos_name);
  auto found = Table().find(key);
  if (found == Table().end()) {
    ResolvedName resolved;
    const int error = ResolveOnce(dos_name, last, resolved, link_owner);
    if (error != 0) return error;
    found = Table().emplace(key, std::move(resolved)).first;
  }
  name = &found->second;
  return 0;
}

ResolvedName* FindResolved(std::string_view dos_name) {
  const auto found = Table().find(Key(dos_name));
  return found == Table().end() ? nullptr : &found->second;
}

const ResolvedName* ResolvedFileOf(std::uint64_t device, std::uint64_t inode) {
  for (const auto& [key, name] : Table()) {
    if (name.exists && !name.is_link && name.identity.device == device &&
        name.identity.inode == inode) {
      return &name;
    }
  }
  return nullptr;
}

void ForgetResolvedNames() { Table().clear(); }

int RenameIfUnchanged(const ResolvedName& temp, const ResolvedName& target,
                      const FileIdentity* expected, Changed& changed,
                      std::string& what) {
  changed = Changed::kNothing;
  what.clear();
  if (const int injected = InjectedFault(FaultPoint::kRename)) {
    return DosErrorFromErrno(injected);
  }
  // The run's own copy first: the look at the target is the last step
  // before the rename, so the stretch in which another program's write can
  // slip past it is two system calls long.
  FileIdentity now;
  bool exists = false;
  bool is_link = false;
  int error = IdentityNow(temp, now, exists, is_link);
  if (error != 0) return error;
  // Its size and times are the pass's; only which file it is counts.
  what = HowChanged(temp.identity, exists, is_link, now, false);
  if (what == "changed") what.clear();
  if (!what.empty()) {
    changed = Changed::kTemp;
    return kFileChanged;
  }
  error = IdentityNow(target, now, exists, is_link);
  if (error != 0) return error;
  if (expected == nullptr) {
    if (exists) what = "made by another program";
  } else {
    what = HowChanged(*expected, exists, is_link, now);
  }
  if (!what.empty()) {
    changed = Changed::kTarget;
    return kFileChanged;
  }
  if (const int injected = InjectedFault(FaultPoint::kGap)) {
    return DosErrorFromErrno(injected);
  }
  return RenameOver(temp, target);
}

int RenameAt(const ResolvedName& from, const ResolvedName& to) {
  if (const int injected = InjectedFault(FaultPoint::kRename)) {
    return DosErrorFromErrno(injected);
  }
  return RenameOver(from, to);
}

int LookBack(const ResolvedName& backup, const FileIdentity& before,
             std::string& what) {
  what.clear();
  if (const int injected = InjectedFault(FaultPoint::kLookBack)) {
    return DosErrorFromErrno(injected);
  }
  FileIdentity now;
  bool exists = false;
  bool is_link = false;
  const int error = IdentityNow(backup, now, exists, is_link);
  if (error != 0) return error;
  what = HowChanged(before, exists, is_link, now, false);
  return 0;
}

std::string HowChanged(const FileIdentity& before, bool exists, bool is_link,
                       const FileIdentity& now, bool compare_times) {
  if (!exists) return "removed";
  if (is_link) return "replaced by a symbolic link";
  if (now.device != before.device || now.inode != before.inode) {
    return "replaced by another file";
  }
  if (now.size != before.size || now.write_ns != before.write_ns ||
      (compare_times && now.change_ns != before.change_ns)) {
    return "changed";
  }
  return "";
}

}  // namespace dosfile
