/*
 * Gives the contract tests facts about their process and short-lived places to work in. The
 * queries and file helpers report failure through their return value and do not throw. The folder
 * and key classes clear leftovers at their path, create it afresh and remove it in the destructor,
 * so a test needs no cleanup of its own.
 */
#include "Contracts.h"

#include <gtest/gtest.h>

#include <shellapi.h>

#include <cwchar>

namespace contracts {

bool UnderWine() {
  const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

std::string WineCannotShow(const char* What) {
  return std::string("Wine cannot show this: ") + What + " (the test pack runs it on Windows)";
}

bool Elevated() {
  HANDLE token = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) {
    return false;
  }
  TOKEN_ELEVATION elevation = {};
  DWORD size = 0;
  const BOOL read = GetTokenInformation(token, TokenElevation, &elevation, sizeof(elevation), &size);
  CloseHandle(token);
  return read && elevation.TokenIsElevated != 0;
}

std::wstring OwnPath() {
  // Room for the longest path Windows allows; the string is then cut to the returned length, which
  // is 0 on failure and leaves it empty.
  std::wstring path(32768, L'\0');
  const DWORD n = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
  path.resize(n);
  return path;
}

bool WriteText(const std::wstring& Path, const std::string& Text) {
  HANDLE file = CreateFileW(Path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    return false;
  }
  DWORD written = 0;
  const BOOL ok = WriteFile(file, Text.data(), static_cast<DWORD>(Text.size()), &written, nullptr);
  CloseHandle(file);
  return ok && written == Text.size();
}

bool FileExists(const std::wstring& Path) {
  const DWORD attributes = GetFileAttributesW(Path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

namespace {

// Works depth first, because RemoveDirectoryW takes only an empty folder. Errors are ignored, and
// a missing folder is no problem.
void RemoveTree(const std::wstring& Folder) {
  WIN32_FIND_DATAW data = {};
  HANDLE find = FindFirstFileW((Folder + L"\\*").c_str(), &data);
  if (find != INVALID_HANDLE_VALUE) {
    do {
      const std::wstring name = data.cFileName;
      if (name == L"." || name == L"..") {
        continue;
      }
      const std::wstring path = Folder + L"\\" + name;
      if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
        RemoveTree(path);
      } else {
        // DeleteFileW refuses a read-only file, so the attribute is cleared first.
        SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
        DeleteFileW(path.c_str());
      }
    } while (FindNextFileW(find, &data));
    FindClose(find);
  }
  RemoveDirectoryW(Folder.c_str());
}

}  // namespace

ScratchFolder::ScratchFolder() {
  wchar_t temp[MAX_PATH + 1] = {};
  GetTempPathW(MAX_PATH + 1, temp);
  const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
  std::wstring name = L"contract-";
  for (const char* c = test ? test->name() : "test"; *c != '\0'; ++c) {
    name += static_cast<wchar_t>(*c == '/' ? '_' : *c);
  }
  // The process id keeps parallel runs apart. Two objects alive in one test would share this path,
  // and the second would wipe the first's files. A parameterized name such as Reads/0 has become
  // Reads_0, as a slash would split the path.
  FPath = std::wstring(temp) + name + L"-" + std::to_wstring(GetCurrentProcessId());
  RemoveTree(FPath);
  CreateDirectoryW(FPath.c_str(), nullptr);
}

ScratchFolder::~ScratchFolder() {
  RemoveTree(FPath);
}

TestKey::TestKey(const wchar_t* Name, REGSAM View) : FPath(std::wstring(L"SOFTWARE\\Corvault\\") + Name), FView(View) {
  RegDeleteTreeW(HKEY_LOCAL_MACHINE, FPath.c_str());  // what a killed run left
  if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, FPath.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                      KEY_ALL_ACCESS | FView, nullptr, &FKey, nullptr) != ERROR_SUCCESS) {
    // Null makes Get() report the failure and the destructor skip the close.
    FKey = nullptr;
  }
}

TestKey::~TestKey() {
  if (FKey != nullptr) {
    RegCloseKey(FKey);
  }
  HKEY corvault = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Corvault", 0, KEY_ALL_ACCESS | FView, &corvault) ==
      ERROR_SUCCESS) {
    // The last path component, looked up below the parent opened in the same registry view; the
    // parent itself stays.
    const std::wstring name = FPath.substr(FPath.find_last_of(L'\\') + 1);
    RegDeleteTreeW(corvault, name.c_str());
    RegDeleteKeyExW(corvault, name.c_str(), FView, 0);
    RegCloseKey(corvault);
  }
}

}  // namespace contracts
