#include "update/MachineUpdateLock.h"

#include <objbase.h>
#include <shlobj.h>

#include "update/AdminOnlyFolder.h"

namespace {

String ParentOf(const String& Path) {
  const std::size_t separator = Path.find_last_of(L"\\/");
  return separator == String::npos ? String() : Path.substr(0, separator);
}

}  // namespace

String MachineUpdateLock::DefaultFolder() {
  PWSTR path = nullptr;
  String folder;
  if (SUCCEEDED(SHGetKnownFolderPath(FOLDERID_ProgramData, 0, nullptr, &path)) && path != nullptr) {
    folder = path;
  }
  CoTaskMemFree(path);
  while (!folder.empty() && (folder.back() == L'\\' || folder.back() == L'/')) {
    folder.pop_back();
  }
  return folder.empty() ? folder : folder + L"\\Corvault\\BIOSUpdate";
}

MachineUpdateLock::MachineUpdateLock(const String& Folder) {
  if (Folder.empty()) {
    FError = ERROR_PATH_NOT_FOUND;
    return;
  }
  FPath = Folder + L"\\" + FileName;
  // The folder and the one above it (Corvault): a user who could write the
  // parent could rename the tool's folder away and make another.
  for (const String& folder : {ParentOf(Folder), Folder}) {
    if (!update::MakeAdminOnlyFolder(folder, FError)) {
      FPath = folder;
      return;
    }
  }
  // No sharing: while this handle is open no other open of the file succeeds.
  FFile = CreateFileW(FPath.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS,
                      FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (FFile != INVALID_HANDLE_VALUE) {
    FState = LockState::Held;
    return;
  }
  FError = GetLastError();
  FState = FError == ERROR_SHARING_VIOLATION ? LockState::HeldElsewhere : LockState::Unavailable;
}

MachineUpdateLock::~MachineUpdateLock() {
  if (FFile != INVALID_HANDLE_VALUE) {
    CloseHandle(FFile);
  }
}

String MachineUpdateLock::Reason() const {
  return L"the lock " + FPath + L" cannot be opened (error " + std::to_wstring(FError) + L")";
}
