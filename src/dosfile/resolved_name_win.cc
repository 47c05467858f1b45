// The Windows twin of resolved_name. Win32 has no calls relative to a
// folder handle, so the name keeps its final path, and the folder that holds
// it is held open without delete sharing from the walk to the end of the
// run: it cannot be renamed or removed under the run. Reparse points met on
// the way are followed only under the link rule, their owner SID against the
// run's user and the Administrators group; whether others may write the
// folder is not read from its ACL, so only links of those owners and of the
// folder's owner are followed. Right before each replacement the file ID at
// the name, its reparse point not followed, is compared with the walk's.

#include "dosfile/resolved_name.h"

#include <aclapi.h>
#include <sddl.h>

#include <cerrno>
#include <string>
#include <vector>

#include "dosfile/cp437.h"
#include "dosfile/dos_error.h"
#include "dosfile/fault_seam.h"
#include "dosfile/host_io_win.h"
#include "dosfile/host_path.h"
#include "dosfile/resolved_name_host.h"

namespace dosfile {
namespace {

HANDLE FolderHandle(const ResolvedName& name) {
  return reinterpret_cast<HANDLE>(name.folder->native);
}

void SplitFinal(const std::string& path, std::string& folder,
                std::string& leaf) {
  const std::size_t separator = path.find_last_of("\\:");
  if (separator == std::string::npos) {
    folder = ".";
    leaf = path;
  } else {
    folder = path.substr(0, separator + 1);
    leaf = path.substr(separator + 1);
  }
}

// The owner SID of the entry at `wide`, its reparse point not followed.
int OwnerOf(const std::wstring& wide, std::vector<BYTE>& owner) {
  UniqueHandle handle(CreateFileW(
      wide.c_str(), READ_CONTROL, kShareAll, nullptr, OPEN_EXISTING,
      FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  if (!handle.valid()) return LastDosError();
  PSID sid = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (GetSecurityInfo(handle.get(), SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION,
                      &sid, nullptr, nullptr, nullptr,
                      &descriptor) != ERROR_SUCCESS) {
    return kAccessDenied;
  }
  const DWORD length = GetLengthSid(sid);
  owner.assign(static_cast<BYTE*>(sid), static_cast<BYTE*>(sid) + length);
  LocalFree(descriptor);
  return 0;
}

bool SameSid(std::vector<BYTE>& a, PSID b) {
  return !a.empty() && b != nullptr && EqualSid(a.data(), b);
}

std::vector<BYTE> RunUserSid() {
  std::vector<BYTE> sid;
  HANDLE token = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return sid;
  DWORD needed = 0;
  GetTokenInformation(token, TokenUser, nullptr, 0, &needed);
  std::vector<BYTE> buffer(needed);
  if (needed != 0 &&
      GetTokenInformation(token, TokenUser, buffer.data(), needed, &needed)) {
    const PSID user = reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid;
    sid.assign(static_cast<BYTE*>(user),
               static_cast<BYTE*>(user) + GetLengthSid(user));
  }
  CloseHandle(token);
  return sid;
}

std::string AccountName(std::vector<BYTE>& sid) {
  wchar_t name[256];
  wchar_t domain[256];
  DWORD name_length = 256;
  DWORD domain_length = 256;
  SID_NAME_USE use;
  std::string bytes;
  if (LookupAccountSidW(nullptr, sid.data(), name, &name_length, domain,
                        &domain_length, &use) &&
      Utf16ToCp437(std::wstring_view(name, name_length), bytes)) {
    return bytes;
  }
  LPWSTR text = nullptr;
  if (ConvertSidToStringSidW(sid.data(), &text)) {
    Utf16ToCp437(text, bytes);
    LocalFree(text);
  }
  return bytes;
}

// Applies the link rule to every reparse point on the way to `host_path`
// (the last part only with `follow_last`).
int CheckLinksOnTheWay(const std::string& host_path, bool follow_last,
                       std::string& link_owner) {
  std::wstring wide;
  int error = WidePath(host_path, wide);
  if (error != 0) return error;
  // Past the \\?\C:\ or \\?\UNC\server\share\ root.
  std::size_t at = wide.rfind(L"\\\\?\\UNC\\", 0) == 0 ? 8 : 7;
  if (at == 8) {
    for (int skip = 0; skip < 2 && at != std::wstring::npos; ++skip) {
      at = wide.find(L'\\', at + 1);
    }
  }
  const std::vector<BYTE> run_user = RunUserSid();
  while (at != std::wstring::npos && at < wide.size()) {
    const std::size_t end = wide.find(L'\\', at + 1);
    const std::wstring prefix = wide.substr(0, end);
    const std::wstring parent = wide.substr(0, at);
    at = end;
    const bool last = end == std::wstring::npos;
    if (last && !follow_last) break;
    const DWORD attributes = GetFileAttributesW(prefix.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES ||
        (attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0) {
      continue;
    }
    std::vector<BYTE> owner;
    std::vector<BYTE> folder_owner;
    error = OwnerOf(prefix, owner);
    if (error == 0) error = OwnerOf(parent, folder_owner);
    if (error != 0) return error;
    const LinkFacts facts{
        .owner_privileged =
            IsWellKnownSid(owner.data(), WinBuiltinAdministratorsSid) ||
            IsWellKnownSid(owner.data(), WinLocalSystemSid),
        .owner_is_run_user =
            !run_user.empty() &&
            EqualSid(owner.data(), const_cast<BYTE*>(run_user.data())),
        .owner_owns_folder = SameSid(owner, folder_owner.data()),
        .others_may_write_folder = true};
    if (!MayFollowLink(facts)) {
      link_owner = AccountName(owner);
      return kLinkNotFollowed;
    }
  }
  return 0;
}

int IdentityOfHandle(HANDLE handle, FileIdentity& identity, bool& is_link) {
  BY_HANDLE_FILE_INFORMATION info;
  FILE_BASIC_INFO basic;
  if (!GetFileInformationByHandle(handle, &info) ||
      !GetFileInformationByHandleEx(handle, FileBasicInfo, &basic,
                                    sizeof basic)) {
    return LastDosError();
  }
  identity = IdentityFrom(info, basic);
  is_link = (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
  return 0;
}

}  // namespace

int RenameOver(const ResolvedName& from, const ResolvedName& to) {
  std::wstring from_wide;
  std::wstring to_wide;
  int error = WidePath(from.host_path, from_wide);
  if (error == 0) error = WidePath(to.host_path, to_wide);
  if (error != 0) return error;
  ReleaseRunFile(from.host_path);
  if (GetFileAttributesW(to_wide.c_str()) == INVALID_FILE_ATTRIBUTES) {
    return MoveFileExW(from_wide.c_str(), to_wide.c_str(),
                       MOVEFILE_WRITE_THROUGH)
               ? 0
               : LastDosError();
  }
  return ReplaceFileW(to_wide.c_str(), from_wide.c_str(), nullptr,
                      REPLACEFILE_IGNORE_MERGE_ERRORS, nullptr, nullptr)
             ? 0
             : LastDosError();
}

HeldFolder::~HeldFolder() {
  const HANDLE handle = reinterpret_cast<HANDLE>(native);
  if (handle != INVALID_HANDLE_VALUE && handle != nullptr) CloseHandle(handle);
}

int ResolveOnce(std::string_view dos_name, LastLink last, ResolvedName& name,
                std::string& link_owner) {
  if (const int injected = InjectedFault(FaultPoint::kResolve)) {
    return DosErrorFromErrno(injected);
  }
  std::string host_path;
  int error = ResolveDosName(dos_name, host_path);
  if (error != 0) return error;
  error = CheckLinksOnTheWay(host_path, last == LastLink::kFollow, link_owner);
  if (error != 0) return error;
  // The final path: the file's, links followed, or for a name not there
  // yet (or a kept link) its folder's with the name as spelled.
  UniqueHandle handle;
  error = OpenForInformation(host_path, last == LastLink::kKeep, handle);
  std::string final_path;
  if (error == 0) {
    error = IdentityOfHandle(handle.get(), name.identity, name.is_link);
    if (error == 0) error = FinalPath(handle.get(), final_path);
    if (error != 0) return error;
    name.exists = true;
  } else if (error == kFileNotFound) {
    std::string folder;
    std::string leaf;
    SplitFinal(host_path, folder, leaf);
    UniqueHandle folder_handle;
    error = OpenForInformation(folder, false, folder_handle);
    if (error == 0) error = FinalPath(folder_handle.get(), final_path);
    if (error != 0) return error == kFileNotFound ? kPathNotFound : error;
    final_path = JoinHostPath(final_path, leaf);
  } else {
    return error;
  }
  std::string folder;
  SplitFinal(final_path, folder, name.leaf);
  std::wstring folder_wide;
  error = WidePath(folder, folder_wide);
  if (error != 0) return error;
  // No delete sharing: nobody renames or removes the folder under the run.
  const HANDLE held =
      CreateFileW(folder_wide.c_str(), FILE_LIST_DIRECTORY,
                  FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                  FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (held == INVALID_HANDLE_VALUE) return LastDosError();
  name.folder =
      std::make_shared<const HeldFolder>(reinterpret_cast<std::intptr_t>(held));
  // A run file keeps the path its lock was taken by, so that the lock can
  // be let go for its move.
  name.host_path = last == LastLink::kKeep ? host_path : final_path;
  return 0;
}

int IdentityNow(const ResolvedName& name, FileIdentity& identity, bool& exists,
                bool& is_link) {
  exists = false;
  is_link = false;
  if (const int injected = InjectedFault(FaultPoint::kCheck)) {
    return DosErrorFromErrno(injected);
  }
  UniqueHandle handle;
  const int error = OpenForInformation(name.host_path, true, handle);
  if (error == kFileNotFound) return 0;
  if (error != 0) return error;
  exists = true;
  return IdentityOfHandle(handle.get(), identity, is_link);
}

int LinkBackupAt(const ResolvedName& target, const ResolvedName& backup) {
  if (const int injected = InjectedFault(FaultPoint::kLink)) {
    return injected == EPERM || injected == EOPNOTSUPP
               ? kNotSupported
               : DosErrorFromErrno(injected);
  }
  std::wstring target_wide;
  std::wstring backup_wide;
  int error = WidePath(target.host_path, target_wide);
  if (error == 0) error = WidePath(backup.host_path, backup_wide);
  if (error != 0) return error;
  return CreateHardLinkW(backup_wide.c_str(), target_wide.c_str(), nullptr)
             ? 0
             : LastDosError();
}

int PathThroughFolder(const ResolvedName& name, std::string& path) {
  path = name.host_path;
  return 0;
}

int RemoveAt(const ResolvedName& name) {
  if (const int injected = InjectedFault(FaultPoint::kRemove)) {
    return DosErrorFromErrno(injected);
  }
  std::wstring wide;
  const int error = WidePath(name.host_path, wide);
  if (error != 0) return error;
  return DeleteFileW(wide.c_str()) ? 0 : LastDosError();
}

// Windows has no flush of a folder's entries, as SyncFolderOf says.
int FlushFolderAt(const ResolvedName& name, std::string& folder,
                  std::string& reason) {
  static_cast<void>(FolderHandle(name));
  if (const int injected = InjectedFault(FaultPoint::kFolderFlush)) {
    const std::size_t slash = name.host_path.find_last_of("\\/");
    folder = slash == std::string::npos ? "." : name.host_path.substr(0, slash);
    const int error = DosErrorFromErrno(injected);
    reason = DosErrorText(error);
    return error;
  }
  return 0;
}

}  // namespace dosfile
