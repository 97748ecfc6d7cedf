#include "update/WindowsSystem.h"

#include "platform/Handles.h"
#include "platform/Seams.h"

namespace {
IsWow64ProcessFn LookUpIsWow64Process() {
  HMODULE kernel = GetModuleHandleW(L"kernel32");
  if (kernel == nullptr) {
    return nullptr;
  }
  return reinterpret_cast<IsWow64ProcessFn>(
      reinterpret_cast<void*>(GetProcAddress(kernel, "IsWow64Process")));
}
}  // namespace

IsWow64ProcessFn IsWow64ProcessEntry = LookUpIsWow64Process();

bool IsRunningOnWow64() {
  if (IsWow64ProcessEntry == nullptr) {
    return false;
  }
  // The call's own result is not looked at: a failed call leaves the flag false.
  BOOL wow64 = FALSE;
  IsWow64ProcessEntry(GetCurrentProcess(), &wow64);
  return wow64 != FALSE;
}

DWORD RestartWindows() {
  const auto failed = [] {
    const DWORD error = GetLastError();
    return error != ERROR_SUCCESS ? error : static_cast<DWORD>(ERROR_GEN_FAILURE);
  };
  HANDLE token = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY, &token)) {
    return failed();
  }
  UniqueHandle owner(token);
  TOKEN_PRIVILEGES privileges = {};
  privileges.PrivilegeCount = 1;
  privileges.Privileges[0].Attributes = SE_PRIVILEGE_ENABLED;
  LookupPrivilegeValueW(nullptr, SE_SHUTDOWN_NAME, &privileges.Privileges[0].Luid);
  AdjustTokenPrivileges(token, FALSE, &privileges, 0, nullptr, nullptr);
  // AdjustTokenPrivileges succeeds even when the privilege is not held; only
  // the last error (ERROR_NOT_ALL_ASSIGNED) tells.
  if (GetLastError() != ERROR_SUCCESS) {
    return failed();
  }
  SetLastError(ERROR_SUCCESS);
  return platform::seams::RequestRestart() ? static_cast<DWORD>(ERROR_SUCCESS) : failed();
}

bool RunsElevated() {
  HANDLE token = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) {
    return false;
  }
  UniqueHandle owner(token);
  TOKEN_ELEVATION elevation = {};
  DWORD size = 0;
  if (GetTokenInformation(token, TokenElevation, &elevation, sizeof(elevation), &size) &&
      elevation.TokenIsElevated != 0) {
    return true;
  }
  // Without UAC (or where the token says no elevation at all) the
  // administrators group decides, as long as it is enabled in the token.
  SID_IDENTIFIER_AUTHORITY authority = SECURITY_NT_AUTHORITY;
  PSID administrators = nullptr;
  if (!AllocateAndInitializeSid(&authority, 2, SECURITY_BUILTIN_DOMAIN_RID, DOMAIN_ALIAS_RID_ADMINS, 0, 0, 0, 0, 0,
                                0, &administrators)) {
    return false;
  }
  BOOL member = FALSE;
  const BOOL checked = CheckTokenMembership(nullptr, administrators, &member);
  FreeSid(administrators);
  return checked && member;
}
