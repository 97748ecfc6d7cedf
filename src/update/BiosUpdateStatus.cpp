/*
 * Keeps the outcome of the last BIOS flash in registry values and works out from them whether the
 * new BIOS took. WriteFirmwareValues stores the facts when a run ends; ReadFacts gathers them
 * again together with the running BIOS, and JudgeBiosUpdate decides from those facts alone,
 * without touching the registry. ReadBiosUpdateStatus returns that judgement live, while
 * SettleBiosUpdate also stores it in place of "pending restart". Of the stored status texts only
 * "failed" sways the judgement; the others are worked out afresh from the boot ids and BIOS texts.
 */
#include "update/BiosUpdateStatus.h"

#include <cstdio>

#include "platform/Handles.h"
#include "update/MachineRecord.h"

namespace update {

namespace {

// Without this flag a 32-bit build would be redirected to the 32-bit registry view and miss the
// record.
constexpr REGSAM View = KEY_WOW64_64KEY;

bool SetText(HKEY Key, const wchar_t* Name, const std::wstring& Value) {
  // REG_SZ sizes are in bytes and include the terminating null: "failed" gives (6 + 1) * 2 = 14.
  const DWORD bytes = static_cast<DWORD>((Value.size() + 1) * sizeof(wchar_t));
  return RegSetValueExW(Key, Name, 0, REG_SZ, reinterpret_cast<const BYTE*>(Value.c_str()), bytes) ==
         ERROR_SUCCESS;
}

// Asks for type and size first, then for the data. A value that is missing, not REG_SZ or over
// 4096 bytes reads as empty, so callers cannot tell these from a stored empty text.
std::wstring ReadText(HKEY Key, const wchar_t* Name) {
  DWORD type = 0;
  DWORD bytes = 0;
  if (RegQueryValueExW(Key, Name, nullptr, &type, nullptr, &bytes) != ERROR_SUCCESS || type != REG_SZ ||
      bytes > 4096) {
    return L"";
  }
  // The extra character covers an odd byte count: 15 bytes give 8 characters, 16 bytes of room. A
  // value that outgrows the buffer between the two calls fails the second one and reads as empty.
  std::wstring text(bytes / sizeof(wchar_t) + 1, L'\0');
  bytes = static_cast<DWORD>(text.size() * sizeof(wchar_t));
  if (RegQueryValueExW(Key, Name, nullptr, &type, reinterpret_cast<BYTE*>(text.data()), &bytes) != ERROR_SUCCESS ||
      type != REG_SZ) {
    return L"";
  }
  text.resize(bytes / sizeof(wchar_t));
  // The registry may hold a string with or without its null; a leftover one would break the
  // comparisons with == later.
  while (!text.empty() && text.back() == L'\0') {
    text.pop_back();
  }
  return text;
}

UniqueHKey OpenKey(const std::wstring& Path, REGSAM Access) {
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, Path.c_str(), 0, Access | View, &key) != ERROR_SUCCESS) {
    return UniqueHKey();
  }
  return UniqueHKey(key);
}

// A run that set out to update and failed before or in its flash; a check
// changes nothing and says nothing about the last update.
bool FailedUpdate(const RunRecord& Record) {
  if (Record.Mode == L"check" || Record.Mode == L"status") {
    return false;
  }
  // A code not listed here counts as a failed update, so a new exit code that says nothing against
  // the BIOS must be added to this list.
  switch (Record.Code) {
    case ExitCode::Success:
    case ExitCode::RestartNeeded:
    case ExitCode::RestartStarted:
    case ExitCode::MeUpdateFailed:
    case ExitCode::MeStateUnknown:
    case ExitCode::AnotherUpdateRunning:
      return false;
    default:
      return true;
  }
}

FlashFacts ReadFacts(const FirmwareIdentity& Running) {
  FlashFacts facts;
  facts.RunningBios = Running.BiosText();
  const UniqueHKey record = OpenKey(MachineRecordKey, KEY_QUERY_VALUE);
  // With only RunningBios filled in, the judgement is NoneRecorded.
  if (!record) {
    return facts;
  }
  facts.RecordedStatus = ReadText(record.get(), L"BiosUpdateStatus");
  facts.FlashedBootId = ReadText(record.get(), L"FlashedBootId");
  facts.ReplacedBios = ReadText(record.get(), L"ReplacedBios");
  // Read, never made: a missing Boot key is itself a new start of Windows.
  if (const UniqueHKey boot = OpenKey(MachineRecordKey + L"\\Boot", KEY_QUERY_VALUE)) {
    facts.CurrentBootId = ReadText(boot.get(), L"BootId");
  }
  return facts;
}

}  // namespace

const wchar_t* BiosUpdateStateName(BiosUpdateState State) {
  switch (State) {
    case BiosUpdateState::NoneRecorded: return L"none";
    case BiosUpdateState::PendingRestart: return L"pending restart";
    case BiosUpdateState::Applied: return L"applied";
    case BiosUpdateState::NotApplied: return L"not applied";
    case BiosUpdateState::Unknown: return L"unknown";
    case BiosUpdateState::Failed: return L"failed";
  }
  return L"unknown";
}

// The order of the tests matters. "failed" comes first because a failed run leaves an earlier
// flash's boot id in place; the empty id comes before the comparison because two empty ids would
// otherwise match as PendingRestart.
BiosUpdateState JudgeBiosUpdate(const FlashFacts& Facts) {
  if (Facts.RecordedStatus == L"failed") {
    return BiosUpdateState::Failed;
  }
  if (Facts.FlashedBootId.empty()) {
    return BiosUpdateState::NoneRecorded;
  }
  if (Facts.FlashedBootId == Facts.CurrentBootId) {
    return BiosUpdateState::PendingRestart;
  }
  if (Facts.ReplacedBios.empty() || Facts.RunningBios.empty()) {
    return BiosUpdateState::Unknown;
  }
  // Any difference in the text counts as applied, an older version too.
  return Facts.RunningBios == Facts.ReplacedBios ? BiosUpdateState::NotApplied : BiosUpdateState::Applied;
}

BiosUpdateStatus ReadBiosUpdateStatus(const FirmwareIdentity& Running) {
  try {
    const FlashFacts facts = ReadFacts(Running);
    return {JudgeBiosUpdate(facts), facts.ReplacedBios, facts.RecordedStatus};
  } catch (...) {
    // Unknown rather than NoneRecorded, so that an exception is not reported as no update.
    return {BiosUpdateState::Unknown, L"", L""};
  }
}

ExitCode StatusExitCode(BiosUpdateState State) {
  switch (State) {
    case BiosUpdateState::Applied: return ExitCode::Success;
    case BiosUpdateState::PendingRestart: return ExitCode::RestartNeeded;
    case BiosUpdateState::NotApplied: return ExitCode::BiosNotApplied;
    case BiosUpdateState::Failed: return ExitCode::LastUpdateFailed;
    case BiosUpdateState::NoneRecorded: return ExitCode::NoUpdateRecorded;
    case BiosUpdateState::Unknown: return ExitCode::BiosUnreadable;
  }
  return ExitCode::BiosUnreadable;
}

bool WriteFirmwareValues(HKEY RecordKey, const RunRecord& Record, bool Flashed, const std::wstring& BootId) {
  const FirmwareIdentity& firmware = Record.Firmware;
  // &= evaluates its right side even after a failure, so one value that cannot be written does not
  // keep the rest from being tried.
  bool written = SetText(RecordKey, L"BiosVendor", firmware.BiosVendor);
  written &= SetText(RecordKey, L"BiosVersion", firmware.BiosVersion);
  written &= SetText(RecordKey, L"BiosReleaseDate", firmware.BiosReleaseDate);
  written &= SetText(RecordKey, L"SystemManufacturer", firmware.SystemManufacturer);
  written &= SetText(RecordKey, L"SystemProduct", firmware.SystemProduct);
  written &= SetText(RecordKey, L"SystemSerialNumber", firmware.SerialNumber);
  written &= SetText(RecordKey, L"HostName", firmware.HostName);
  if (Flashed) {
    // A second answer in the same start of Windows (the same capsule again)
    // flashes nothing: the BIOS the first flash replaced stays recorded.
    if (ReadText(RecordKey, L"FlashedBootId") != BootId || BootId.empty()) {
      written &= SetText(RecordKey, L"ReplacedBios", firmware.BiosText());
      written &= SetText(RecordKey, L"FlashedBootId", BootId);
    }
    // Also overwrites a "failed" left by an earlier run, which would otherwise outrank this flash
    // in JudgeBiosUpdate.
    written &= SetText(RecordKey, L"BiosUpdateStatus", BiosUpdateStateName(BiosUpdateState::PendingRestart));
  } else if (FailedUpdate(Record)) {
    written &= SetText(RecordKey, L"BiosUpdateStatus", BiosUpdateStateName(BiosUpdateState::Failed));
  }
  return written;
}

BiosUpdateState SettleBiosUpdate(const FirmwareIdentity& Running) {
  try {
    const FlashFacts facts = ReadFacts(Running);
    if (facts.RecordedStatus != BiosUpdateStateName(BiosUpdateState::PendingRestart)) {
      return BiosUpdateState::NoneRecorded;
    }
    const BiosUpdateState state = JudgeBiosUpdate(facts);
    if (state == BiosUpdateState::PendingRestart || state == BiosUpdateState::NoneRecorded) {
      return BiosUpdateState::NoneRecorded;
    }
    // Opened for writing only once there is a verdict. If opening or writing fails, "pending
    // restart" stays and a later start tries again.
    const UniqueHKey record = OpenKey(MachineRecordKey, KEY_SET_VALUE);
    if (!record || !SetText(record.get(), L"BiosUpdateStatus", BiosUpdateStateName(state))) {
      return BiosUpdateState::NoneRecorded;
    }
    return state;
  } catch (...) {
    return BiosUpdateState::NoneRecorded;
  }
}

}  // namespace update
