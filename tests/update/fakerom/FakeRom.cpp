// A misbehaving ROM tool for the worker's tests: it answers -GetFileInfo
// with whatever result file the test prepared (fakerom-answer.ini in its
// working directory, copied to BIOSInfo.ini), so a test can hand the worker
// answers the board simulator never gives, such as a missing CheckStatus.
// Every other call does nothing and succeeds. Its runs are journalled like
// the simulator's: program, working directory, arguments, tab-separated.
#include <windows.h>

#include <cstdio>
#include <string>

namespace {
void Journal(int argc, wchar_t** argv, const std::wstring& folder) {
  std::wstring line = L"Romgate.exe\t" + folder;
  for (int i = 1; i < argc; ++i) {
    line += L"\t";
    line += argv[i];
  }
  line += L"\r\n";
  const int n = WideCharToMultiByte(CP_UTF8, 0, line.c_str(), -1, nullptr, 0, nullptr, nullptr);
  std::string bytes(static_cast<std::size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, line.c_str(), -1, bytes.data(), n, nullptr, nullptr);
  bytes.pop_back();
  HANDLE log = CreateFileW((folder + L"\\simulator.log").c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE,
                           nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (log != INVALID_HANDLE_VALUE) {
    DWORD written = 0;
    WriteFile(log, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
    CloseHandle(log);
  }
}
}  // namespace

int wmain(int argc, wchar_t** argv) {
  wchar_t current[MAX_PATH * 4] = {};
  GetCurrentDirectoryW(MAX_PATH * 4, current);
  const std::wstring folder = current;
  Journal(argc, argv, folder);
  if (argc >= 2 && lstrcmpiW(argv[1], L"-GetFileInfo") == 0) {
    CopyFileW((folder + L"\\fakerom-answer.ini").c_str(), (folder + L"\\BIOSInfo.ini").c_str(), FALSE);
  }
  return 0;
}
