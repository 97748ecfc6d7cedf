// Did the new BIOS take? What the last flash left in the machine's record,
// held against the BIOS the machine runs now.
//
// A flash records the BIOS it replaced and the start of Windows it ran in
// (the boot id of MachineRecord.h). Until Windows starts again the flash
// waits for its restart; after that a BIOS other than the replaced one is
// the new one taken, the same one means the firmware kept or restored its
// old image. So a capsule of the very version already running reads as not
// applied: a fleet flashes only newer versions.
//
// Values under the tool's key, beside the last run's record (64-bit view):
//   BiosVendor, BiosVersion, BiosReleaseDate, SystemManufacturer,
//   SystemProduct, SystemSerialNumber, HostName
//                        REG_SZ  what the machine ran at the last run's start
//   ReplacedBios         REG_SZ  the BIOS the last flash replaced, "vendor, version, date"
//   FlashedUtc           REG_SZ  when that flash's run ended (the machine record writes it
//                                with the detection value)
//   FlashedBootId        REG_SZ  the start of Windows it ran in
//   BiosUpdateStatus     REG_SZ  "pending restart" after a flash, "failed" after an update run
//                                that failed, "applied" / "not applied" / "unknown" once a later
//                                start of the tool compared; /status answers the same live
//
// Class index:
//   BiosUpdateState, BiosUpdateStateName   the answers
//   FlashFacts, JudgeBiosUpdate            the judgement, on facts read elsewhere
//   ReadBiosUpdateStatus                   the facts from the record and the running BIOS
//   StatusExitCode                         what /status answers for a state
//   WriteFirmwareValues                    the values above, for the record writer
//   SettleBiosUpdate                       a later start writes down the verdict once
#pragma once

#include <windows.h>

#include <string>

#include "update/ExitCodes.h"
#include "update/FirmwareIdentity.h"
#include "update/RunRecord.h"

namespace update {

enum class BiosUpdateState {
  NoneRecorded,    // no flash recorded, and no failed update since
  PendingRestart,  // flashed in this start of Windows
  Applied,         // flashed, restarted, the BIOS changed
  NotApplied,      // flashed, restarted, the BIOS the flash replaced still runs
  Unknown,         // flashed, restarted, the BIOS could not be read then or now
  Failed,          // the last update run failed (after the last flash, if any)
};

// "none", "pending restart", "applied", "not applied", "unknown", "failed".
const wchar_t* BiosUpdateStateName(BiosUpdateState State);

struct FlashFacts {
  std::wstring RecordedStatus;  // BiosUpdateStatus as the last run wrote it
  std::wstring FlashedBootId;   // empty: no flash recorded
  std::wstring ReplacedBios;    // empty: unreadable when the flash ran
  std::wstring CurrentBootId;   // empty: no run in this start of Windows made one
  std::wstring RunningBios;     // empty: unreadable now
};

BiosUpdateState JudgeBiosUpdate(const FlashFacts& Facts);

struct BiosUpdateStatus {
  BiosUpdateState State = BiosUpdateState::NoneRecorded;
  std::wstring ReplacedBios;
  std::wstring Recorded;  // BiosUpdateStatus as the registry holds it
};

// Reads the record (changes nothing, the Boot key included) and judges it
// against Running.
BiosUpdateStatus ReadBiosUpdateStatus(const FirmwareIdentity& Running);

ExitCode StatusExitCode(BiosUpdateState State);

// Writes Record's firmware values into the open record key; with Flashed, the
// flash's values too (BootId: this start of Windows), else "failed" for a
// failed update run. A run that neither flashed nor failed leaves the flash's
// values as they were.
bool WriteFirmwareValues(HKEY RecordKey, const RunRecord& Record, bool Flashed, const std::wstring& BootId);

// At a start of the tool after a restart: when the record still says
// "pending restart" and Windows has started again, writes the verdict
// (applied, not applied, unknown) and returns it; else returns nothing to do
// (NoneRecorded) and changes nothing.
BiosUpdateState SettleBiosUpdate(const FirmwareIdentity& Running);

}  // namespace update
