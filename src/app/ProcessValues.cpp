#include "app/ProcessValues.h"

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

String SelectedBiosFile;
bool LargeBiosFile = false;
int FlashProgress = 0;
int FinishProgress = 0;
bool FinishProgressCaptured = false;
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
