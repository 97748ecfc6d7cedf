#include "update/MachineRecord.h"

#include <windows.h>
#include <objbase.h>

#include <cstdio>

#include "platform/Handles.h"
#include "update/BiosUpdateStatus.h"

namespace update {

std::wstring MachineRecordKey = L"SOFTWARE\\Corvault\\BIOSUpdate";

namespace {

// The 64-bit view also from the 32-bit tool; 32-bit Windows ignores the flag.
constexpr REGSAM View = KEY_WOW64_64KEY;
constexpr const wchar_t* BootSubkey = L"Boot";

UniqueHKey OpenRecordKey(REGSAM Access) {
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, MachineRecordKey.c_str(), 0, Access | View, &key) != ERROR_SUCCESS) {
    return UniqueHKey();
  }
  return UniqueHKey(key);
}

bool SetText(HKEY Key, const wchar_t* Name, const std::wstring& Value) {
  const DWORD bytes = static_cast<DWORD>((Value.size() + 1) * sizeof(wchar_t));
  return RegSetValueExW(Key, Name, 0, REG_SZ, reinterpret_cast<const BYTE*>(Value.c_str()), bytes) ==
         ERROR_SUCCESS;
}

bool SetNumber(HKEY Key, const wchar_t* Name, DWORD Value) {
  return RegSetValueExW(Key, Name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&Value), sizeof(Value)) ==
         ERROR_SUCCESS;
}

// A REG_SZ value; nothing when it is missing or of another type.
bool ReadText(HKEY Key, const wchar_t* Name, std::wstring& Value) {
  DWORD type = 0;
  DWORD bytes = 0;
  if (RegQueryValueExW(Key, Name, nullptr, &type, nullptr, &bytes) != ERROR_SUCCESS || type != REG_SZ) {
    return false;
  }
  std::wstring text(bytes / sizeof(wchar_t) + 1, L'\0');
  bytes = static_cast<DWORD>(text.size() * sizeof(wchar_t));
  if (RegQueryValueExW(Key, Name, nullptr, &type, reinterpret_cast<BYTE*>(text.data()), &bytes) != ERROR_SUCCESS ||
      type != REG_SZ) {
    return false;
  }
  text.resize(bytes / sizeof(wchar_t));
  while (!text.empty() && text.back() == L'\0') {
    text.pop_back();
  }
  Value = text;
  return true;
}

bool ReadNumber(HKEY Key, const wchar_t* Name, DWORD& Value) {
  DWORD type = 0;
  DWORD bytes = sizeof(Value);
  return RegQueryValueExW(Key, Name, nullptr, &type, reinterpret_cast<BYTE*>(&Value), &bytes) == ERROR_SUCCESS &&
         type == REG_DWORD;
}

// A fresh GUID, "{...}". CoCreateGuid rather than advapi32's RtlGenRandom,
// which Windows forwards to cryptbase.dll: a library the loader may take from
// the tool's own folder before the search is restricted.
std::wstring NewBootId() {
  GUID guid = {};
  wchar_t text[40] = {};
  if (CoCreateGuid(&guid) != S_OK || StringFromGUID2(guid, text, 40) == 0) {
    return L"";
  }
  return text;
}

// Whether Key lives in memory only: RegCreateKeyEx with REG_OPTION_VOLATILE
// opens a key that already exists as it is, and only a volatile key refuses
// a lasting subkey (ERROR_CHILD_MUST_BE_VOLATILE). Key needs
// KEY_CREATE_SUB_KEY; a key it cannot be asked of is not proven volatile.
bool ProvenVolatile(HKEY Key) {
  constexpr const wchar_t* Probe = L"LastingProbe";
  HKEY child = nullptr;
  const LONG made =
      RegCreateKeyExW(Key, Probe, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_READ | View, nullptr, &child, nullptr);
  if (made == ERROR_CHILD_MUST_BE_VOLATILE) {
    return true;
  }
  if (made == ERROR_SUCCESS) {
    RegCloseKey(child);
    RegDeleteKeyExW(Key, Probe, View, 0);
  }
  return false;
}

// The Boot subkey of Record, volatile: one that lasts across restarts (left
// by hand, or by an older copy) would make every start look like the one
// that flashed, and keep a restart pending for ever; it is removed and made
// anew.
UniqueHKey OpenVolatileBootKey(HKEY Record) {
  constexpr REGSAM Access = KEY_QUERY_VALUE | KEY_SET_VALUE | KEY_CREATE_SUB_KEY | View;
  for (int attempt = 0; attempt < 2; ++attempt) {
    HKEY key = nullptr;
    DWORD disposition = 0;
    if (RegCreateKeyExW(Record, BootSubkey, 0, nullptr, REG_OPTION_VOLATILE, Access, nullptr, &key, &disposition) !=
        ERROR_SUCCESS) {
      return UniqueHKey();
    }
    UniqueHKey boot(key);
    if (disposition == REG_CREATED_NEW_KEY || ProvenVolatile(boot.get())) {
      return boot;
    }
    boot.reset();
    HKEY lasting = nullptr;
    if (RegOpenKeyExW(Record, BootSubkey, 0, DELETE | KEY_ENUMERATE_SUB_KEYS | KEY_QUERY_VALUE | View, &lasting) !=
        ERROR_SUCCESS) {
      return UniqueHKey();
    }
    RegDeleteTreeW(lasting, nullptr);
    RegCloseKey(lasting);
    if (RegDeleteKeyExW(Record, BootSubkey, View, 0) != ERROR_SUCCESS) {
      return UniqueHKey();
    }
  }
  return UniqueHKey();
}

// The id of this start of Windows, from the volatile Boot subkey of Record;
// the first caller in a boot makes the key and its id. Empty when neither
// works.
std::wstring CurrentBootId(HKEY Record) {
  const UniqueHKey boot = OpenVolatileBootKey(Record);
  if (!boot) {
    return L"";
  }
  std::wstring id;
  if (ReadText(boot.get(), L"BootId", id) && !id.empty()) {
    return id;
  }
  id = NewBootId();
  if (id.empty() || !SetText(boot.get(), L"BootId", id)) {
    return L"";
  }
  return id;
}

// The codes after which the BIOS is flashed and waits for a restart, whether
// or not the front end set the record's flag: a pending restart that reads
// as done would tell the fleet the update is in.
bool LeavesRestartPending(const RunRecord& Record) {
  switch (Record.Code) {
    case ExitCode::MeUpdateFailed:
    case ExitCode::MeStateUnknown:
    case ExitCode::RestartStarted:
    case ExitCode::RestartNeeded:
      return true;
    default:
      return Record.RestartNeeded;
  }
}

// "2026-12-16T12:33:52Z"; the end of the run, or now when the record has none.
std::wstring IsoUtc(const SYSTEMTIME& Recorded) {
  SYSTEMTIME time = Recorded;
  if (time.wYear == 0) {
    GetSystemTime(&time);
  }
  wchar_t text[32] = {};
  swprintf(text, 32, L"%04u-%02u-%02uT%02u:%02u:%02uZ", time.wYear, time.wMonth, time.wDay, time.wHour,
           time.wMinute, time.wSecond);
  return text;
}

std::wstring Widen(const char* Text) {
  return std::wstring(Text, Text + std::char_traits<char>::length(Text));
}

}  // namespace

std::wstring OutcomeSentence(ExitCode Code, const std::wstring& Mode) {
  switch (Code) {
    case ExitCode::Success:
      return Mode == L"check" ? L"The capsule fits this board and every check before a flash passed; nothing was "
                                L"changed."
                              : L"The tool ended without an update; nothing was changed.";
    case ExitCode::UnexpectedError:
      return L"The tool met an error it did not foresee; the BIOS was not flashed.";
    case ExitCode::BadArguments:
      return L"The command line could not be read; nothing was changed.";
    case ExitCode::NotElevated:
      return L"The tool was not started as administrator; nothing was changed.";
    case ExitCode::CapsuleMissing:
      return L"The capsule could not be found, read or copied; the BIOS was not flashed.";
    case ExitCode::WrongFile:
      return L"The capsule is not for this board; the BIOS was not flashed.";
    case ExitCode::CheckFailed:
      return L"The ROM tool's check of the capsule failed or gave no usable answer; the BIOS was not flashed.";
    case ExitCode::OnBattery:
      return L"The computer is running on battery; the BIOS was not flashed.";
    case ExitCode::BatteryLow:
      return L"The battery is below 10 %; the BIOS was not flashed.";
    case ExitCode::PowerUnreadable:
      return L"The power state could not be read; the BIOS was not flashed.";
    case ExitCode::BitLockerNotSuspended:
      return L"BitLocker protects the Windows drive and could not be suspended for one restart; the BIOS was not "
             L"flashed.";
    case ExitCode::BitLockerUnreadable:
      return L"Whether BitLocker protects the Windows drive could not be read; the BIOS was not flashed.";
    case ExitCode::TimedOut:
      return L"A step before the flash passed its time limit; the BIOS was not flashed.";
    case ExitCode::FlashFailed:
      return L"The flash could not start, crashed or failed; the log holds the ROM tool's code.";
    case ExitCode::MeUpdateFailed:
      return L"The BIOS was flashed but the ME firmware update failed; a restart is still needed.";
    case ExitCode::MeStateUnknown:
      return L"The BIOS was flashed; the ME firmware version could not be read, so the ME firmware was not "
             L"updated; a restart is needed.";
    case ExitCode::NoMeDriver:
      return L"The Intel ME interface driver is not installed; the BIOS was not flashed.";
    case ExitCode::CapsuleChanged:
      return L"The copy of the capsule changed between the check and the flash; the BIOS was not flashed.";
    case ExitCode::RestartFirst:
      return L"Another capsule was flashed and waits for the restart of Windows; nothing was run. Restart, then run "
             L"the update again.";
    case ExitCode::BiosNotApplied:
      return L"The BIOS was flashed and Windows has started again, but the machine still runs the BIOS the "
             L"flash replaced: the new BIOS was not taken.";
    case ExitCode::LastUpdateFailed:
      return L"The last update run failed; its exit code is in LastExitCode.";
    case ExitCode::NoUpdateRecorded:
      return L"No flash is recorded on this machine; nothing was changed.";
    case ExitCode::BiosUnreadable:
      return L"The BIOS was flashed and Windows has started again, but the running BIOS could not be read to "
             L"tell whether the new BIOS was taken.";
    case ExitCode::AnotherUpdateRunning:
      return L"Another copy of the tool is running an update; this one changed nothing.";
    case ExitCode::RestartStarted:
      return L"The BIOS was flashed and the restart that finishes the update has been started.";
    case ExitCode::RestartNeeded:
      return L"The BIOS was flashed; a restart finishes the update.";
  }
  return L"The tool ended with an exit code it does not know.";
}

bool WriteMachineRecord(const RunRecord& Record) {
  try {
    HKEY key = nullptr;
    if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, MachineRecordKey.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                        KEY_QUERY_VALUE | KEY_SET_VALUE | KEY_CREATE_SUB_KEY | View, nullptr, &key,
                        nullptr) != ERROR_SUCCESS) {
      return false;
    }
    UniqueHKey record(key);
    // A run that did not flash in a boot whose restart is pending (a check,
    // a refusal, a wrong file) must not make that restart read as done.
    const bool pending = LeavesRestartPending(Record) || IsRestartPending();
    std::wstring bootId;
    if (pending) {
      bootId = CurrentBootId(record.get());
      // Without it IsRestartPending answers false; RestartPending still
      // says 1, the rest of the record is written, and the caller hears of it.
    }
    bool written = SetNumber(record.get(), L"LastExitCode", static_cast<DWORD>(Record.Code));
    written &= SetText(record.get(), L"LastExitCodeName", Widen(ExitCodeName(Record.Code)));
    written &= SetText(record.get(), L"LastOutcome", OutcomeSentence(Record.Code, Record.Mode));
    written &= SetText(record.get(), L"LastRunUtc", IsoUtc(Record.EndUtc));
    written &= SetText(record.get(), L"LastCapsuleSha256", Record.CapsuleSha256);
    written &= SetText(record.get(), L"LastMode", Record.Mode);
    written &= SetText(record.get(), L"ToolVersion", Record.ToolVersion);
    written &= SetNumber(record.get(), L"RestartPending", pending ? 1 : 0);
    written &= SetText(record.get(), L"RestartPendingBootId", bootId);
    written &= WriteFirmwareValues(record.get(), Record, Record.Flashed, bootId);
    if (Record.Flashed && !Record.CapsuleSha256.empty()) {
      written &= SetText(record.get(), L"FlashedCapsuleSha256", Record.CapsuleSha256);
      written &= SetText(record.get(), L"FlashedUtc", IsoUtc(Record.EndUtc));
    }
    return written && (!pending || !bootId.empty());
  } catch (...) {
    return false;
  }
}

bool IsRestartPending() {
  try {
    UniqueHKey record = OpenRecordKey(KEY_QUERY_VALUE);
    if (!record) {
      return false;
    }
    DWORD pending = 0;
    std::wstring pendingIn;
    if (!ReadNumber(record.get(), L"RestartPending", pending) || pending != 1 ||
        !ReadText(record.get(), L"RestartPendingBootId", pendingIn) || pendingIn.empty()) {
      return false;
    }
    // Read, not made: a missing Boot key is itself a new start of Windows.
    // A Boot key that lasts across restarts tells no start from another: it
    // proves nothing pending. One that cannot be asked (no right to make a
    // subkey) is read as it is.
    HKEY key = nullptr;
    if (RegOpenKeyExW(record.get(), BootSubkey, 0, KEY_QUERY_VALUE | KEY_CREATE_SUB_KEY | View, &key) ==
        ERROR_SUCCESS) {
      UniqueHKey probed(key);
      if (!ProvenVolatile(probed.get())) {
        return false;
      }
      key = nullptr;
    }
    if (RegOpenKeyExW(record.get(), BootSubkey, 0, KEY_QUERY_VALUE | View, &key) != ERROR_SUCCESS) {
      return false;
    }
    UniqueHKey boot(key);
    std::wstring current;
    return ReadText(boot.get(), L"BootId", current) && current == pendingIn;
  } catch (...) {
    return false;
  }
}

std::optional<std::wstring> PendingFlashSha256() {
  if (!IsRestartPending()) {
    return std::nullopt;
  }
  std::wstring flashed;
  try {
    UniqueHKey record = OpenRecordKey(KEY_QUERY_VALUE);
    if (!record || !ReadText(record.get(), L"FlashedCapsuleSha256", flashed)) {
      flashed.clear();
    }
  } catch (...) {
    flashed.clear();
  }
  return flashed;
}

}  // namespace update
