/*
 * Puts the machine's firmware into a run's record and log as the run starts, then reports how an
 * earlier flash ended. One reading serves the log line, the settling of that flash and the status
 * behind its message. With no flash to settle, only the reading is logged.
 */
#include "update/FirmwareRecords.h"

#include "update/BiosUpdateStatus.h"
#include "update/EventLog.h"
#include "update/RunRecords.h"

namespace {

// A missing string keeps its place in the line: "BIOS Corvault, (unread), 03/14/2026".
std::wstring OrUnread(const std::wstring& Text) {
  return Text.empty() ? L"(unread)" : Text;
}

}  // namespace

std::wstring FirmwareLogText(const update::FirmwareIdentity& Firmware) {
  return L"BIOS " + OrUnread(Firmware.BiosVendor) + L", " + OrUnread(Firmware.BiosVersion) + L", " +
         OrUnread(Firmware.BiosReleaseDate) + L"; system " + OrUnread(Firmware.SystemManufacturer) + L" " +
         OrUnread(Firmware.SystemProduct) + L", serial " + OrUnread(Firmware.SerialNumber) + L"; host " +
         OrUnread(Firmware.HostName);
}

void RecordFirmwareAtStart(update::CmTraceLog& Log, update::RunRecord& Record) {
  using update::BiosUpdateState;
  using update::LogType;
  Record.Firmware = update::ReadFirmwareIdentity();
  // A warning needs vendor, version and date all missing; one of them is enough for Information.
  Log.Write(Record.Firmware.BiosText().empty() ? LogType::Warning : LogType::Information, LogComponent,
            L"running " + FirmwareLogText(Record.Firmware));
  const BiosUpdateState settled = update::SettleBiosUpdate(Record.Firmware);
  if (settled == BiosUpdateState::NoneRecorded) {
    return;
  }
  const update::BiosUpdateStatus status = update::ReadBiosUpdateStatus(Record.Firmware);
  const std::wstring replaced = L"the flash before this start of Windows replaced \"" + status.ReplacedBios + L"\"";
  switch (settled) {
    case BiosUpdateState::Applied:
      Log.Write(LogType::Information, LogComponent, L"the new BIOS was applied: " + replaced);
      break;
    case BiosUpdateState::NotApplied: {
      Log.Write(LogType::Error, LogComponent,
                L"the new BIOS was not applied: " + replaced + L" and the machine still runs it");
      // A separate record takes the failed flash's code to the event, so Record.Code stays free
      // for this run's own outcome.
      update::RunRecord notApplied;
      notApplied.Mode = Record.Mode;
      notApplied.Code = update::ExitCode::BiosNotApplied;
      update::WriteRunEvent(notApplied);
      break;
    }
    // Any state not named above lands here, including one added to the enum later.
    default:
      Log.Write(LogType::Warning, LogComponent,
                L"whether the new BIOS was applied is unknown: " + replaced + L"; the running BIOS could not be read");
      break;
  }
}
