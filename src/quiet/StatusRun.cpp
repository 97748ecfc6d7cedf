/*
 * Answers whether the last BIOS flash took, in one pass: the firmware's identity is read, the
 * update state is derived from it, and that state becomes the exit code. A single record gathers
 * the answer on the way and is what the result file and the event are written from. The order
 * matters at both ends: the record targets are checked before the log is opened, and the code and
 * end time are stored before the record is written out.
 */
#include "quiet/StatusRun.h"

#include "quiet/QuietRun.h"

#include "update/BiosUpdateStatus.h"
#include "update/CmTraceLog.h"
#include "update/EventLog.h"
#include "update/FirmwareRecords.h"
#include "update/RunRecords.h"
#include "update/RunResult.h"
#include "update/Version.h"

namespace quiet {

using update::ExitCode;
using update::LogType;

namespace {

// Widens char by char without a code page, so Name must be plain ASCII, and not null.
std::wstring Widened(const char* Name) {
  return std::wstring(Name, Name + std::char_traits<char>::length(Name));
}

}  // namespace

ExitCode RunStatus(const Options& Parsed) {
  SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX | SEM_NOOPENFILEERRORBOX);
  update::RunRecord record;
  record.Mode = L"status";
  // Checked before the log is constructed, because the /log: path may itself be the refused
  // target; the empty path passed below keeps it out of use.
  const std::wstring refused = RecordTargetRefusal(Parsed);
  if (!refused.empty()) {
    RecordEndedBeforeRun(std::wstring(), L"status", ExitCode::BadArguments, refused);
    return ExitCode::BadArguments;
  }
  record.ToolVersion = BIOSUPDATE_VERSION_WTEXT;
  record.StartUtc = NowUtc();
  update::CmTraceLog log(Parsed.LogFile.empty() ? update::CmTraceLog::DefaultPath() : Parsed.LogFile);
  log.Write(LogType::Information, LogComponent, L"BIOSUpdate " + record.ToolVersion + L" status started");
  // Stands when a read throws before a state is known: the catch logs it, and the run still ends
  // with a record and a code.
  ExitCode code = ExitCode::BiosUnreadable;
  try {
    record.Firmware = update::ReadFirmwareIdentity();
    log.Write(LogType::Information, LogComponent, L"running " + FirmwareLogText(record.Firmware));
    const update::BiosUpdateStatus status = update::ReadBiosUpdateStatus(record.Firmware);
    record.BiosUpdateStatus = update::BiosUpdateStateName(status.State);
    record.ReplacedBios = status.ReplacedBios;
    code = update::StatusExitCode(status.State);
    log.Write(status.State == update::BiosUpdateState::NotApplied ? LogType::Error : LogType::Information,
              LogComponent,
              L"BIOS update status: " + record.BiosUpdateStatus +
                  (status.ReplacedBios.empty() ? L"" : L"; the last flash replaced \"" + status.ReplacedBios + L"\""));
  } catch (...) {
    log.Write(LogType::Error, LogComponent, L"unexpected error while reading the status");
  }
  record.Code = code;
  record.EndUtc = NowUtc();
  std::wstring refusal;
  // A result that cannot be written costs only a warning; the exit code keeps telling the BIOS
  // state.
  if (!Parsed.ResultFile.empty() && !update::WriteRunResult(Parsed.ResultFile, record, refusal)) {
    log.Write(LogType::Warning, LogComponent,
              L"the result could not be written to " + Parsed.ResultFile + (refusal.empty() ? L"" : L": " + refusal));
  }
  log.Write(code == ExitCode::BiosNotApplied ? LogType::Error : LogType::Information, LogComponent,
            L"ended: exit code " + std::to_wstring(static_cast<unsigned>(code)) + L" (" +
                Widened(update::ExitCodeName(code)) + L")");
  // The machine's record stays the last update's; only a BIOS that was not
  // taken is worth an event of its own.
  if (code == ExitCode::BiosNotApplied) {
    update::WriteRunEvent(record);
  }
  return code;
}

}  // namespace quiet
