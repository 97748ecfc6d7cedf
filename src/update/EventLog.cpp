/*
 * Reports one finished run to the Application event log. WriteRunEvent first has StableMessageFile
 * bring a copy of the running executable up to date, then registers the event source with that
 * copy, then sends the event through ReportEventSeam. The first two steps supply only the texts,
 * so their failure does not stop the third. Files and registry values are compared before they are
 * written, so a repeated run with the same executable leaves both as they are.
 */
#include "update/EventLog.h"

#include <objbase.h>

#include <cstring>
#include <memory>
#include <optional>
#include <vector>

#include "platform/Handles.h"
#include "update/CmTraceLog.h"
#include "update/MachineRecord.h"

namespace update {

std::wstring EventSourceKey = L"SYSTEM\\CurrentControlSet\\Services\\EventLog\\Application\\BIOSUpdate";
// When this holds no function, WriteRunEvent returns false instead of calling it.
ReportEventFn ReportEventSeam = RealReportEvent;

namespace {

// The flags are 1, 2 and 4, together 7. The registration passes this constant by address with its
// size, so it must stay a DWORD, the four bytes a REG_DWORD holds.
constexpr DWORD AllEventTypes = EVENTLOG_ERROR_TYPE | EVENTLOG_WARNING_TYPE | EVENTLOG_INFORMATION_TYPE;

// A code not listed here, including one added to the enum later, is reported as an error.
WORD EventTypeOf(ExitCode Code) {
  switch (Code) {
    case ExitCode::Success:
    case ExitCode::RestartStarted:
    case ExitCode::RestartNeeded:
    case ExitCode::NoUpdateRecorded:
      return EVENTLOG_INFORMATION_TYPE;
    case ExitCode::MeUpdateFailed:
    case ExitCode::MeStateUnknown:
    case ExitCode::AnotherUpdateRunning:
    case ExitCode::RestartFirst:
      return EVENTLOG_WARNING_TYPE;
    default:
      return EVENTLOG_ERROR_TYPE;
  }
}

// The full path of the running executable; empty when it cannot be had.
std::wstring ExecutablePath() {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (length == 0) {
      return L"";
    }
    // A path that does not fit is cut and the returned length equals the buffer size, so only a
    // smaller length proves the path whole. The buffer doubles from 260 up to 33280 characters,
    // the first size past the 32768 limit, before the loop gives up.
    if (length < path.size()) {
      path.resize(length);
      return path;
    }
    if (path.size() >= 32768) {
      return L"";
    }
    path.resize(path.size() * 2);
  }
}

// A value of the registration as it is now, type and bytes.
bool ValueIs(HKEY Key, const wchar_t* Name, DWORD WantedType, const void* Wanted, DWORD WantedBytes) {
  DWORD type = 0;
  DWORD bytes = 0;
  // Asking for type and size first lets a value of the wrong kind or length fail before its data
  // is read.
  if (RegQueryValueExW(Key, Name, nullptr, &type, nullptr, &bytes) != ERROR_SUCCESS || type != WantedType ||
      bytes != WantedBytes) {
    return false;
  }
  std::vector<BYTE> data(bytes);
  // The value can change between the two queries, so the size is checked again before the bytes
  // are compared.
  if (RegQueryValueExW(Key, Name, nullptr, &type, data.data(), &bytes) != ERROR_SUCCESS || bytes != WantedBytes) {
    return false;
  }
  return std::memcmp(data.data(), Wanted, bytes) == 0;
}

bool SetValueIfDifferent(HKEY Key, const wchar_t* Name, DWORD Type, const void* Data, DWORD Bytes) {
  if (ValueIs(Key, Name, Type, Data, Bytes)) {
    return true;
  }
  return RegSetValueExW(Key, Name, 0, Type, static_cast<const BYTE*>(Data), Bytes) == ERROR_SUCCESS;
}

// The whole of a file, or nothing when it cannot be read.
std::optional<std::vector<char>> FileBytes(const std::wstring& Path) {
  // A reparse point is opened itself, not followed to its target. Sharing only reads makes the
  // open fail while another handle has the file open for writing.
  const UniqueHandle file(CreateFileW(Path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                      FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  LARGE_INTEGER size = {};
  // The 256 MiB limit also keeps the size within the DWORD that ReadFile takes.
  if (!file || !GetFileSizeEx(file.get(), &size) || size.QuadPart > 256 * 1024 * 1024) {
    return std::nullopt;
  }
  std::vector<char> bytes(static_cast<std::size_t>(size.QuadPart));
  DWORD read = 0;
  // An empty file gives an empty vector, which differs from the nullopt of a failure; a short read
  // counts as a failure.
  if (!bytes.empty() &&
      (!ReadFile(file.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &read, nullptr) || read != bytes.size())) {
    return std::nullopt;
  }
  return bytes;
}

std::wstring OrNone(const std::wstring& Text) {
  return Text.empty() ? L"(none)" : Text;
}

}  // namespace

std::wstring StableMessageFile(const std::wstring& Executable) {
  if (Executable.empty()) {
    return L"";
  }
  // ...\Corvault\BIOSUpdate\Logs\BIOSUpdate.log: the tool's folder is the
  // log folder's parent.
  const std::wstring log = CmTraceLog::DefaultPath();
  const std::size_t logFolderEnd = log.find_last_of(L'\\');
  // Position 0 is refused because subtracting 1 from it below would wrap round and search the
  // whole path.
  if (log.empty() || logFolderEnd == std::wstring::npos || logFolderEnd == 0) {
    return L"";
  }
  const std::size_t toolFolderEnd = log.find_last_of(L'\\', logFolderEnd - 1);
  if (toolFolderEnd == std::wstring::npos) {
    return L"";
  }
  const std::wstring target = log.substr(0, toolFolderEnd) + L"\\EventMessages.exe";
  const std::optional<std::vector<char>> wanted = FileBytes(Executable);
  if (!wanted) {
    return L"";
  }
  // A missing or unreadable target gives nullopt, which never equals the bytes held in wanted, so
  // the copy is then made.
  if (FileBytes(target) == wanted) {
    return target;
  }
  GUID guid = {};
  wchar_t name[40] = {};
  // The GUID text takes 38 characters and its NUL, so 40 are enough.
  if (CoCreateGuid(&guid) != S_OK || StringFromGUID2(guid, name, 40) == 0) {
    return L"";
  }
  const std::wstring temporary = target + L"." + name + L".new";
  if (!CopyFileW(Executable.c_str(), temporary.c_str(), TRUE)) {
    return L"";
  }
  // The temporary file lies in the target's own folder, so this is a rename and no half-written
  // copy appears under the final name.
  if (!MoveFileExW(temporary.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING)) {
    // Event Viewer may hold the old copy open: its texts stay until the
    // next run replaces it.
    DeleteFileW(temporary.c_str());
    return FileBytes(target) ? target : L"";
  }
  return target;
}

bool RealReportEvent(WORD Type, DWORD EventId, const std::vector<std::wstring>& Strings) {
  HANDLE opened = RegisterEventSourceW(nullptr, EventSourceName);
  if (opened == nullptr) {
    return false;
  }
  // Closes the source on every way out, also when filling the vector throws.
  const std::unique_ptr<void, decltype(&DeregisterEventSource)> source(opened, &DeregisterEventSource);
  // These pointers borrow the text of Strings, which must stay unchanged until ReportEventW
  // returns. Their order decides which string becomes %1, %2 and %3.
  std::vector<LPCWSTR> pointers;
  for (const std::wstring& text : Strings) {
    pointers.push_back(text.c_str());
  }
  return ReportEventW(source.get(), Type, 0, EventId, nullptr, static_cast<WORD>(pointers.size()), 0,
                      pointers.data(), nullptr) != FALSE;
}

bool RegisterRunEventSource(const std::wstring& MessageFile) {
  try {
    if (MessageFile.empty()) {
      return false;
    }
    HKEY key = nullptr;
    // The Services key is not redirected for 32-bit programs; the flag only
    // keeps both builds on the same view.
    if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, EventSourceKey.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                        KEY_QUERY_VALUE | KEY_SET_VALUE | KEY_WOW64_64KEY, nullptr, &key, nullptr) != ERROR_SUCCESS) {
      return false;
    }
    UniqueHKey source(key);
    // Counts bytes with the closing NUL: a path of 10 characters gives 22. A stored value without
    // that NUL therefore counts as different and is written again.
    const DWORD fileBytes = static_cast<DWORD>((MessageFile.size() + 1) * sizeof(wchar_t));
    const bool file =
        SetValueIfDifferent(source.get(), L"EventMessageFile", REG_EXPAND_SZ, MessageFile.c_str(), fileBytes);
    const bool types =
        SetValueIfDifferent(source.get(), L"TypesSupported", REG_DWORD, &AllEventTypes, sizeof(AllEventTypes));
    // Both values have been tried by now, so a failure of the first does not keep the second from
    // being written.
    return file && types;
  } catch (...) {
    return false;
  }
}

bool WriteRunEvent(const RunRecord& Record) {
  try {
    // A failed registration leaves only the texts out of Event Viewer; the
    // event itself still goes to the log.
    const std::wstring messageFile = StableMessageFile(ExecutablePath());
    // An empty path skips the registration, so an earlier one keeps its message file.
    if (!messageFile.empty()) {
      RegisterRunEventSource(messageFile);
    }
    const std::vector<std::wstring> strings = {OutcomeSentence(Record.Code, Record.Mode), OrNone(Record.Capsule),
                                               OrNone(Record.CapsuleSha256)};
    // The exit code serves as event id unchanged: RestartNeeded gives id 3010 with the information
    // type.
    return ReportEventSeam && ReportEventSeam(EventTypeOf(Record.Code), static_cast<DWORD>(Record.Code), strings);
  } catch (...) {
    return false;
  }
}

}  // namespace update
