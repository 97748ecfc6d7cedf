#include "StandIn.h"

#include "Journal.h"

#include <algorithm>
#include <cstdio>
#include <cwctype>

namespace sim {

std::string ToUtf8(std::wstring_view text) {
  if (text.empty()) return {};
  int n = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0,
                              nullptr, nullptr);
  std::string out(static_cast<std::size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n,
                      nullptr, nullptr);
  return out;
}

std::wstring FromUtf8(std::string_view text) {
  if (text.empty()) return {};
  int n = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring out(static_cast<std::size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n);
  return out;
}

bool EqualsNoCase(std::wstring_view a, std::wstring_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (std::towlower(a[i]) != std::towlower(b[i])) return false;
  return true;
}

std::wstring WithBackslash(std::wstring folder) {
  while (!folder.empty() && (folder.back() == L'\\' || folder.back() == L'/')) folder.pop_back();
  folder += L'\\';
  return folder;
}

std::wstring FullPath(const std::wstring& path) {
  DWORD n = GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
  if (n == 0) return path;
  std::wstring full(n, L'\0');
  n = GetFullPathNameW(path.c_str(), n, full.data(), nullptr);
  full.resize(n);
  return full;
}

std::wstring QuoteArgument(const std::wstring& argument) {
  if (!argument.empty() && argument.find_first_of(L" \t\"") == std::wstring::npos) return argument;
  // Backslashes count only before a quote: there they are doubled, and one
  // more escapes the quote itself; the closing quote follows the same rule.
  std::wstring out = L"\"";
  std::size_t backslashes = 0;
  for (wchar_t c : argument) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    if (c == L'"') {
      out.append(backslashes * 2 + 1, L'\\');
    } else {
      out.append(backslashes, L'\\');
    }
    out += c;
    backslashes = 0;
  }
  out.append(backslashes * 2, L'\\');
  out += L'"';
  return out;
}

namespace {

// Closes a kernel handle on every path out.
class FileHandle {
public:
  explicit FileHandle(HANDLE h) : FHandle(h) {}
  ~FileHandle() {
    if (Valid()) CloseHandle(FHandle);
  }
  FileHandle(const FileHandle&) = delete;
  FileHandle& operator=(const FileHandle&) = delete;
  bool Valid() const { return FHandle != INVALID_HANDLE_VALUE && FHandle != nullptr; }
  HANDLE Get() const { return FHandle; }

private:
  HANDLE FHandle;
};

bool WriteAll(HANDLE h, const void* data, std::size_t size) {
  auto p = static_cast<const std::uint8_t*>(data);
  while (size > 0) {
    DWORD chunk = size > (1u << 30) ? (1u << 30) : static_cast<DWORD>(size);
    DWORD written = 0;
    if (!WriteFile(h, p, chunk, &written, nullptr) || written == 0) return false;
    p += written;
    size -= written;
  }
  return true;
}

std::wstring ModulePath() {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    DWORD n = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (n < path.size()) {
      path.resize(n);
      return path;
    }
    path.resize(path.size() * 2);
  }
}

std::wstring CurrentDirectory() {
  DWORD n = GetCurrentDirectoryW(0, nullptr);
  std::wstring dir(n, L'\0');
  n = GetCurrentDirectoryW(n, dir.data());
  dir.resize(n);
  return dir;
}

// The journal is shared by every stand-in of the kit and they run one after
// another, but a caller may start two at once: each line goes out in one
// append-only write, so lines never interleave.
void AppendJournal(const std::wstring& kit, const std::wstring& line) {
  std::string bytes = ToUtf8(line);
  bytes += "\r\n";
  std::wstring path = kit + L"simulator.log";
  for (int attempt = 0; attempt < 50; ++attempt) {
    FileHandle h(CreateFileW(path.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE,
                             nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (h.Valid()) {
      WriteAll(h.Get(), bytes.data(), bytes.size());
      return;
    }
    if (GetLastError() != ERROR_SHARING_VIOLATION) return;
    Sleep(20);
  }
}

}  // namespace

bool ReadWholeFile(const std::wstring& path, std::vector<std::uint8_t>& data, DWORD& error,
                   std::uint64_t maxBytes) {
  data.clear();
  FileHandle h(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                           OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!h.Valid()) {
    error = GetLastError();
    return false;
  }
  LARGE_INTEGER size{};
  if (!GetFileSizeEx(h.Get(), &size)) {
    error = GetLastError();
    return false;
  }
  if (static_cast<std::uint64_t>(size.QuadPart) > maxBytes) {
    error = ERROR_FILE_TOO_LARGE;
    return false;
  }
  data.resize(static_cast<std::size_t>(size.QuadPart));
  std::size_t done = 0;
  while (done < data.size()) {
    DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(data.size() - done, 1u << 30));
    DWORD got = 0;
    if (!ReadFile(h.Get(), data.data() + done, chunk, &got, nullptr)) {
      error = GetLastError();
      return false;
    }
    if (got == 0) break;
    done += got;
  }
  data.resize(done);
  error = ERROR_SUCCESS;
  return true;
}

bool WriteFileAtomically(const std::wstring& path, const void* data, std::size_t size) {
  std::wstring temp = path + L".writing";
  {
    FileHandle h(CreateFileW(temp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                             FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!h.Valid()) return false;
    if (!WriteAll(h.Get(), data, size) || !FlushFileBuffers(h.Get())) {
      DeleteFileW(temp.c_str());
      return false;
    }
  }
  if (!MoveFileExW(temp.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    DeleteFileW(temp.c_str());
    return false;
  }
  return true;
}

StandIn::StandIn(int argc, wchar_t** argv, int kitDepth, const char* role) {
  FModulePath = ModulePath();
  std::size_t slash = FModulePath.find_last_of(L"\\/");
  FName = FModulePath.substr(slash + 1);
  std::wstring folder = FModulePath.substr(0, slash);
  for (int i = 0; i < kitDepth; ++i) folder = folder.substr(0, folder.find_last_of(L"\\/"));
  // The tool runs the stand-ins from its private copy of them, where no board
  // lies: the kit's board is named by whoever started the tool (README).
  wchar_t board[MAX_PATH] = {};
  const DWORD named = GetEnvironmentVariableW(kBoardFolderVariable, board, MAX_PATH);
  if (named > 0 && named < MAX_PATH) folder = board;
  FKitFolder = WithBackslash(folder);
  FLoggedWorkingDir = CurrentDirectory();
  FWorkingFolder = WithBackslash(FLoggedWorkingDir);
  for (int i = 1; i < argc; ++i) FArgs.emplace_back(argv[i]);

  std::printf("%s (simulator): a stand-in for %s. It acts out the simulated board in "
              "board.ini and touches no hardware.\n",
              ToUtf8(FName).c_str(), role);
  std::fflush(stdout);

  JournalLine line = {FName, FLoggedWorkingDir};
  line.insert(line.end(), FArgs.begin(), FArgs.end());
  AppendJournal(FKitFolder, FormatJournalLine(line));
}

void StandIn::JournalEvent(const std::wstring& word, const std::vector<std::wstring>& details) const {
  JournalLine line = {FName, FLoggedWorkingDir, word};
  line.insert(line.end(), details.begin(), details.end());
  AppendJournal(FKitFolder, FormatJournalLine(line));
}

bool StandIn::StartCopy(const std::vector<std::wstring>& arguments, DWORD& error) const {
  std::wstring commandLine = QuoteArgument(FModulePath);
  for (const auto& a : arguments) commandLine += L' ' + QuoteArgument(a);
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  // No inherited handles, and a console of its own without a window: the
  // copy outlives this process and holds nothing of its caller's.
  if (!CreateProcessW(FModulePath.c_str(), commandLine.data(), nullptr, nullptr, FALSE,
                      CREATE_NO_WINDOW, nullptr, nullptr, &startup, &process)) {
    error = GetLastError();
    return false;
  }
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  error = ERROR_SUCCESS;
  return true;
}

int StandIn::Usage(const char* usage) const {
  std::fprintf(stderr, "usage: %s\n", usage);
  return kExitUsage;
}

void StandIn::Warn(const std::wstring& message) const {
  std::fprintf(stderr, "%s: %s\n", ToUtf8(FName).c_str(), ToUtf8(message).c_str());
}

int StandIn::Fail(int code, const std::wstring& message) const {
  Warn(message);
  return code;
}

}  // namespace sim
