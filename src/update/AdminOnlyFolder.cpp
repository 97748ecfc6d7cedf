/*
 * Decides whether a folder, judged by its owner and DACL, can be changed by administrators alone,
 * and makes or repairs one so that it is. MakeAdminOnlyFolder creates the folder, then checks and
 * repairs it through a single handle; IsAdminOnlyFolder reads the descriptor behind a handle and
 * leaves the verdict to DescriptorIsAdminOnly. What cannot be read or is not understood gets the
 * answer false, which sends MakeAdminOnlyFolder on to set the owner and DACL anew.
 */
#include "update/AdminOnlyFolder.h"

#include <aclapi.h>
#include <sddl.h>

#include "platform/Handles.h"
#include "platform/SecurityDescriptor.h"

namespace update {

namespace {

// Every right by which an entry could change what the folder holds or who
// may: writing or appending (for a folder: adding a file or a folder),
// extended attributes and attributes, deleting it or its children, and
// rewriting its DACL or owner; and the generic rights that include them.
constexpr ACCESS_MASK WritingRights = FILE_WRITE_DATA | FILE_APPEND_DATA | FILE_WRITE_EA | FILE_DELETE_CHILD |
                                      FILE_WRITE_ATTRIBUTES | DELETE | WRITE_DAC | WRITE_OWNER | GENERIC_WRITE |
                                      GENERIC_ALL | MAXIMUM_ALLOWED;

// Text must be a SID in string form; one that cannot be converted counts as no match, so a failure
// here does not widen who is accepted.
bool IsSidText(PSID Sid, const wchar_t* Text) {
  PSID known = nullptr;
  if (!ConvertStringSidToSidW(Text, &known)) {
    return false;
  }
  const bool same = EqualSid(Sid, known) != FALSE;
  LocalFree(known);
  return same;
}

// The narrower of the two lists: an owner must be on it, because an owner can rewrite the DACL
// whatever the entries say.
bool IsAdministration(PSID Sid) {
  return IsSidText(Sid, L"S-1-5-18") || IsSidText(Sid, L"S-1-5-32-544");
}

bool MayWrite(PSID Sid) {
  return IsAdministration(Sid) || IsSidText(Sid, L"S-1-3-0") ||
         IsSidText(Sid, L"S-1-5-80-956008885-3418522649-1831038044-1853292631-2271478464");
}

}  // namespace

bool DescriptorIsAdminOnly(PSECURITY_DESCRIPTOR Descriptor) {
  if (Descriptor == nullptr) {
    return false;
  }
  PSID owner = nullptr;
  BOOL defaulted = FALSE;
  if (!GetSecurityDescriptorOwner(Descriptor, &owner, &defaulted) || owner == nullptr || !IsAdministration(owner)) {
    return false;
  }
  BOOL present = FALSE;
  PACL dacl = nullptr;
  if (!GetSecurityDescriptorDacl(Descriptor, &present, &dacl, &defaulted) || !present || dacl == nullptr) {
    // No DACL at all lets everyone do everything.
    return false;
  }
  // An empty DACL passes without a turn of this loop, since it grants nothing to anyone.
  for (DWORD i = 0; i < dacl->AceCount; ++i) {
    void* entry = nullptr;
    if (!GetAce(dacl, i, &entry)) {
      return false;
    }
    const auto* header = static_cast<const ACE_HEADER*>(entry);
    if (header->AceType == ACCESS_DENIED_ACE_TYPE) {
      continue;
    }
    if (header->AceType != ACCESS_ALLOWED_ACE_TYPE) {
      // Object and callback entries are not made by the tool: not trusted.
      return false;
    }
    auto* allowed = static_cast<ACCESS_ALLOWED_ACE*>(entry);
    // One writing bit is enough: an entry for Users with FILE_READ_DATA passes, the same entry
    // with FILE_APPEND_DATA added does not.
    if ((allowed->Mask & WritingRights) != 0 && !MayWrite(reinterpret_cast<PSID>(&allowed->SidStart))) {
      return false;
    }
  }
  return true;
}

bool IsAdminOnlyFolder(HANDLE Folder) {
  BY_HANDLE_FILE_INFORMATION information = {};
  if (!GetFileInformationByHandle(Folder, &information) ||
      (information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0 ||
      (information.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
    return false;
  }
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (GetSecurityInfo(Folder, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION, nullptr,
                      nullptr, nullptr, nullptr, &descriptor) != ERROR_SUCCESS) {
    return false;
  }
  const bool adminOnly = DescriptorIsAdminOnly(descriptor);
  LocalFree(descriptor);
  return adminOnly;
}

bool MakeAdminOnlyFolder(const String& Folder, DWORD& LastError) {
  const platform::SecurityDescriptor descriptor(AdminOnlySecurity);
  SECURITY_ATTRIBUTES attributes = {};
  attributes.nLength = sizeof(attributes);
  attributes.lpSecurityDescriptor = descriptor.Get();
  if (descriptor.Get() == nullptr) {
    LastError = GetLastError();
    return false;
  }
  // A folder already there keeps its own descriptor, as the attributes apply only to a new one;
  // that is why the checks below run in both cases.
  if (!CreateDirectoryW(Folder.c_str(), &attributes) && GetLastError() != ERROR_ALREADY_EXISTS) {
    LastError = GetLastError();
    return false;
  }
  // WRITE_DAC and WRITE_OWNER are asked for now so that the folder checked is the very one
  // repaired; FILE_FLAG_BACKUP_SEMANTICS is what lets CreateFileW open a folder.
  const UniqueHandle folder(CreateFileW(Folder.c_str(), READ_CONTROL | WRITE_DAC | WRITE_OWNER | FILE_READ_ATTRIBUTES,
                                        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                        FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  if (!folder) {
    LastError = GetLastError();
    return false;
  }
  BY_HANDLE_FILE_INFORMATION information = {};
  if (!GetFileInformationByHandle(folder.get(), &information) ||
      (information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0 ||
      (information.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
    LastError = ERROR_DIRECTORY;
    return false;
  }
  if (IsAdminOnlyFolder(folder.get())) {
    LastError = ERROR_SUCCESS;
    return true;
  }
  PSID owner = nullptr;
  PACL dacl = nullptr;
  BOOL present = FALSE;
  BOOL defaulted = FALSE;
  GetSecurityDescriptorOwner(descriptor.Get(), &owner, &defaulted);
  GetSecurityDescriptorDacl(descriptor.Get(), &present, &dacl, &defaulted);
  // SetSecurityInfo returns its error instead of leaving it for GetLastError. owner and dacl point
  // into descriptor, which must live until this call is done.
  LastError = SetSecurityInfo(folder.get(), SE_FILE_OBJECT,
                              OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION |
                                  PROTECTED_DACL_SECURITY_INFORMATION,
                              owner, nullptr, dacl, nullptr);
  return LastError == ERROR_SUCCESS;
}

}  // namespace update
