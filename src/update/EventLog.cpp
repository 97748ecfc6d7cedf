#include "update/EventLog.h"

#include <cstring>
#include <memory>

#include "platform/Handles.h"
#include "update/MachineRecord.h"

namespace update {

std::wstring EventSourceKey = L"SYSTEM\\CurrentControlSet\\Services\\EventLog\\Application\\BIOSUpdate";
ReportEventFn ReportEventSeam = RealReportEvent;

namespace {

constexpr DWORD AllEventTypes = EVENTLOG_ERROR_TYPE | EVENTLOG_WARNING_TYPE | EVENTLOG_INFORMATION_TYPE;

WORD EventTypeOf(ExitCode Code) {
  switch (Code) {
    case ExitCode::Success:
    case ExitCode::RestartStarted:
    case ExitCode::RestartNeeded:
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
  if (RegQueryValueExW(Key, Name, nullptr, &type, nullptr, &bytes) != ERROR_SUCCESS || type != WantedType ||
      bytes != WantedBytes) {
    return false;
  }
  std::vector<BYTE> data(bytes);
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

std::wstring OrNone(const std::wstring& Text) {
  return Text.empty() ? L"(none)" : Text;
}

}  // namespace

bool RealReportEvent(WORD Type, DWORD EventId, const std::vector<std::wstring>& Strings) {
  HANDLE opened = RegisterEventSourceW(nullptr, EventSourceName);
  if (opened == nullptr) {
    return false;
  }
  const std::unique_ptr<void, decltype(&DeregisterEventSource)> source(opened, &DeregisterEventSource);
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
    const DWORD fileBytes = static_cast<DWORD>((MessageFile.size() + 1) * sizeof(wchar_t));
    const bool file =
        SetValueIfDifferent(source.get(), L"EventMessageFile", REG_EXPAND_SZ, MessageFile.c_str(), fileBytes);
    const bool types =
        SetValueIfDifferent(source.get(), L"TypesSupported", REG_DWORD, &AllEventTypes, sizeof(AllEventTypes));
    return file && types;
  } catch (...) {
    return false;
  }
}

bool WriteRunEvent(const RunRecord& Record) {
  try {
    // A failed registration leaves only the texts out of Event Viewer; the
    // event itself still goes to the log.
    RegisterRunEventSource(ExecutablePath());
    const std::vector<std::wstring> strings = {OutcomeSentence(Record.Code, Record.Mode), OrNone(Record.Capsule),
                                               OrNone(Record.CapsuleSha256)};
    return ReportEventSeam && ReportEventSeam(EventTypeOf(Record.Code), static_cast<DWORD>(Record.Code), strings);
  } catch (...) {
    return false;
  }
}

}  // namespace update
