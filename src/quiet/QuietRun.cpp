#include "quiet/QuietRun.h"

#include <windows.h>

#include <memory>
#include <string>

#include "update/MachineUpdateLock.h"
#include "update/MePreChecks.h"
#include "update/FirmwareRecords.h"
#include "update/PrivateRun.h"
#include "update/RunRecords.h"
#include "quiet/StatusRun.h"
#include "update/StayAwake.h"
#include "update/WindowsSystem.h"
#include "update/Version.h"
#include "platform/ComCtrls.h"
#include "platform/Seams.h"
#include "update/CmTraceLog.h"
#include "update/EventLog.h"
#include "update/MachineRecord.h"
#include "update/RunRecord.h"
#include "update/RunResult.h"

namespace quiet {

using update::ExitCode;
using update::LogType;

namespace {

// The run from the lock on; the lock is held until the process ends.
ExitCode RunLocked(const Options& Parsed, bool LibrarySearchRestricted, update::CmTraceLog& Log,
                   update::RunRecord& Record, std::unique_ptr<MachineUpdateLock>& Lock,
                   std::unique_ptr<PrivateRun>& Private) {
  if (!RunsElevated()) {
    Log.Write(LogType::Error, LogComponent, L"not started as administrator: nothing was done");
    return ExitCode::NotElevated;
  }
  if (!LibrarySearchRestricted) {
    Log.Write(LogType::Error, LogComponent,
              L"the library search could not be restricted to the system folder (this Windows lacks "
              L"SetDefaultDllDirectories): nothing was done");
    return ExitCode::UnexpectedError;
  }
  Lock = std::make_unique<MachineUpdateLock>();
  if (Lock->State() == LockState::Unavailable) {
    // Not "another copy" (which engines retry for ever): the real reason.
    Log.Write(LogType::Error, LogComponent, Lock->Reason() + L": nothing was done");
    return ExitCode::UnexpectedError;
  }
  // A killed copy's flash that still goes on counts as another copy.
  EarlierRuns earlier;
  const PrivateRunStart started =
      Lock->Held() ? PrivateRun::Begin(platform::seams::ToolFolder(), Private, earlier)
                   : PrivateRunStart::EarlierRunGoesOn;
  LogEarlierRuns(Log, LogComponent, earlier);
  if (started == PrivateRunStart::EarlierRunGoesOn) {
    Log.Write(LogType::Error, LogComponent, L"another BIOS update is running on this machine: nothing was done");
    return ExitCode::AnotherUpdateRunning;
  }
  if (started != PrivateRunStart::Ready) {
    Log.Write(LogType::Error, LogComponent, PrivateRunStartText(started) + L": nothing was done");
    return ExitCode::UnexpectedError;
  }
  const DWORD attributes = GetFileAttributesW(Parsed.Capsule.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    Log.Write(LogType::Error, LogComponent, L"no capsule at " + Parsed.Capsule + L": nothing was done");
    return ExitCode::CapsuleMissing;
  }
  if (!IsMeDriverInstalled()) {
    Log.Write(LogType::Error, LogComponent,
              L"the Intel Management Engine Interface driver is not installed: nothing was done");
    return ExitCode::NoMeDriver;
  }

  // The version probe is the first of the board maker's programs a quiet
  // run starts; the run holds the machine awake again for its own steps.
  const update::StayAwake awake;
  TRichEdit delivered(nullptr);
  TRichEdit installed(nullptr);
  const MeDecision me = ProbeMeVersions(&delivered, &installed);
  Record.MeDelivered = NamedVersionText(delivered.Text());
  Record.MeInstalled = NamedVersionText(installed.Text());
  Record.MeDecision = MeDecisionName(me);
  Log.Write(me == MeDecision::Unknown ? LogType::Warning : LogType::Information, LogComponent,
            L"ME firmware: installed \"" + Record.MeInstalled + L"\", delivered \"" + Record.MeDelivered +
                L"\": update " + Record.MeDecision);

  UpdateJob job;
  job.Folder = Private->Folder();
  job.BiosFile = Parsed.Capsule;
  job.Wow64 = IsRunningOnWow64();
  job.Me = me;
  job.CheckOnly = Parsed.RunMode == Mode::Check;
  job.MinimumBattery = Parsed.MinimumBattery;
  RunRecorder observer(Log, Record);
  const RunOutcome outcome = RunUpdate(job, observer);
  RecordOutcome(outcome, Log, Record);
  ExitCode code = Record.Code;
  if (Record.RestartNeeded && Parsed.Restart) {
    // Only when asked: the engine decides when a machine restarts.
    if (RestartWindows()) {
      code = ExitCode::RestartStarted;
      Log.Write(LogType::Information, LogComponent, L"the restart was started");
    } else {
      Log.Write(LogType::Warning, LogComponent, L"the restart was refused; it is still needed");
    }
  }
  return code;
}

}  // namespace

ExitCode RunQuiet(const Options& Parsed, bool LibrarySearchRestricted) {
  // Nothing may wait for a person: no critical-error or fault boxes.
  SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX | SEM_NOOPENFILEERRORBOX);
  update::RunRecord record;
  record.Mode = Parsed.RunMode == Mode::Check ? L"check" : L"install";
  record.ToolVersion = BIOSUPDATE_VERSION_WTEXT;
  record.Capsule = Parsed.Capsule;
  record.StartUtc = NowUtc();
  update::CmTraceLog log(Parsed.LogFile.empty() ? update::CmTraceLog::DefaultPath() : Parsed.LogFile);
  log.Write(LogType::Information, LogComponent,
            L"BIOSUpdate " + record.ToolVersion + L" " + record.Mode + L" of " + Parsed.Capsule + L" started");
  std::unique_ptr<MachineUpdateLock> lock;
  // Made after the lock and gone before it (declared after it).
  std::unique_ptr<PrivateRun> privateRun;
  ExitCode code = ExitCode::UnexpectedError;
  try {
    RecordFirmwareAtStart(log, record);
    code = RunLocked(Parsed, LibrarySearchRestricted, log, record, lock, privateRun);
  } catch (...) {
    log.Write(LogType::Error, LogComponent, L"unexpected error: nothing more was done");
    code = ExitCode::UnexpectedError;
  }
  record.Code = code;
  if (!Parsed.ResultFile.empty() && !update::WriteRunResult(Parsed.ResultFile, record)) {
    log.Write(LogType::Warning, LogComponent, L"the result could not be written to " + Parsed.ResultFile);
  }
  FinishRecords(log, record);
  return code;
}

int QuietMain(const std::vector<std::wstring>& Arguments, bool LibrarySearchRestricted) {
  const ParseResult parsed = ParseArguments(Arguments);
  if (!parsed.Parsed) {
    // The log the engine asked for, where the arguments name one.
    const std::wstring logFile = LogFileNamed(Arguments);
    update::CmTraceLog log(logFile.empty() ? update::CmTraceLog::DefaultPath() : logFile);
    log.Write(LogType::Error, LogComponent,
              L"bad arguments: " + parsed.Error + L": nothing was done; exit code 2 (BadArguments)");
    return static_cast<int>(ExitCode::BadArguments);
  }
  if (parsed.Parsed->RunMode == Mode::Usage) {
    platform::seams::ShowMessageBox(nullptr, UsageText(), L"BIOS update tool", MB_OK | MB_ICONINFORMATION);
    return static_cast<int>(ExitCode::Success);
  }
  if (parsed.Parsed->RunMode == Mode::Status) {
    return static_cast<int>(RunStatus(*parsed.Parsed));
  }
  return static_cast<int>(RunQuiet(*parsed.Parsed, LibrarySearchRestricted));
}

}  // namespace quiet
