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
#include "platform/Handles.h"
#include "platform/Seams.h"
#include "update/AdminOnlyTarget.h"
#include "update/CmTraceLog.h"
#include "update/SystemError.h"
#include "update/EventLog.h"
#include "update/MachineRecord.h"
#include "update/RunRecord.h"
#include "update/RunResult.h"

namespace quiet {

using update::ExitCode;

bool WriteUsageToConsole(const std::wstring& Text) {
  // A GUI program has no console of its own; output redirected to a file or
  // pipe arrives as a standard handle, a cmd window through its console.
  HANDLE output = GetStdHandle(STD_OUTPUT_HANDLE);
  DWORD written = 0;
  const std::wstring text = Text + L"\r\n";
  if (output != nullptr && output != INVALID_HANDLE_VALUE && GetFileType(output) != FILE_TYPE_CHAR &&
      GetFileType(output) != FILE_TYPE_UNKNOWN) {
    const int bytes = WideCharToMultiByte(CP_UTF8, 0, text.c_str(), static_cast<int>(text.size()), nullptr, 0,
                                          nullptr, nullptr);
    std::string utf8(static_cast<std::size_t>(bytes), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.c_str(), static_cast<int>(text.size()), utf8.data(), bytes, nullptr,
                        nullptr);
    return WriteFile(output, utf8.data(), static_cast<DWORD>(utf8.size()), &written, nullptr) != FALSE;
  }
  if (!AttachConsole(ATTACH_PARENT_PROCESS) && GetLastError() != ERROR_ACCESS_DENIED) {
    return false;  // ERROR_ACCESS_DENIED: a console is already attached
  }
  const HANDLE opened = CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                    nullptr, OPEN_EXISTING, 0, nullptr);
  if (opened == INVALID_HANDLE_VALUE) {
    return false;
  }
  const UniqueHandle console(opened);
  // The prompt of the cmd that started the tool is on the current line.
  const std::wstring shown = L"\r\n" + text;
  return WriteConsoleW(console.get(), shown.c_str(), static_cast<DWORD>(shown.size()), &written, nullptr) != FALSE;
}

UsageOutputFn UsageToConsoleSeam = WriteUsageToConsole;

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

  UpdateJob job;
  job.Folder = Private->Folder();
  job.BiosFile = Parsed.Capsule;
  job.Wow64 = IsRunningOnWow64();
  // The probe is a step of the run: after the pending-restart check, so a
  // machine waiting for its restart runs none of the maker's programs.
  job.ProbeInRun = true;
  job.CheckOnly = Parsed.RunMode == Mode::Check;
  job.MinimumBattery = Parsed.MinimumBattery;
  RunRecorder observer(Log, Record);
  const RunOutcome outcome = RunUpdate(job, observer);
  RecordOutcome(outcome, Log, Record);
  return Record.Code;
}

}  // namespace

std::wstring RecordTargetRefusal(const Options& Parsed) {
  const struct {
    const wchar_t* Switch;
    const std::wstring& File;
  } targets[] = {{L"/log:", Parsed.LogFile}, {L"/result:", Parsed.ResultFile}};
  for (const auto& target : targets) {
    if (target.File.empty()) {
      continue;
    }
    const std::wstring refusal = update::AdminOnlyTarget::RefusalFor(target.File);
    if (!refusal.empty()) {
      return std::wstring(L"the file of ") + target.Switch + L" is refused (" + refusal + L")";
    }
  }
  return std::wstring();
}

ExitCode RunQuiet(const Options& Parsed, bool LibrarySearchRestricted) {
  // Nothing may wait for a person: no critical-error or fault boxes.
  SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX | SEM_NOOPENFILEERRORBOX);
  update::RunRecord record;
  record.Mode = Parsed.RunMode == Mode::Check ? L"check" : L"install";
  const std::wstring refused = RecordTargetRefusal(Parsed);
  if (!refused.empty()) {
    RecordEndedBeforeRun(std::wstring(), record.Mode.c_str(), ExitCode::BadArguments, refused);
    return ExitCode::BadArguments;
  }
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
  return FinishQuietRun(Parsed, log, record);
}

namespace {

void WriteAllRecords(const Options& Parsed, update::CmTraceLog& Log, update::RunRecord& Record) {
  Record.EndUtc = NowUtc();
  std::wstring refusal;
  if (!Parsed.ResultFile.empty() && !update::WriteRunResult(Parsed.ResultFile, Record, refusal)) {
    Log.Write(LogType::Warning, LogComponent,
              L"the result could not be written to " + Parsed.ResultFile + (refusal.empty() ? L"" : L": " + refusal));
  }
  FinishRecords(Log, Record);
}

}  // namespace

ExitCode FinishQuietRun(const Options& Parsed, update::CmTraceLog& Log, update::RunRecord& Record) {
  const bool restart = Parsed.Restart && Record.RestartNeeded;
  if (!restart) {
    WriteAllRecords(Parsed, Log, Record);
    return Record.Code;
  }
  // The restart can end this process at any moment once asked for: every
  // record says how the run ended before. Only a plain success becomes
  // "restart started"; 20 and 21 keep their codes, so the engine still
  // hears that the ME firmware was not looked after.
  const ExitCode flashedCode = Record.Code;
  if (Record.Code == ExitCode::RestartNeeded) {
    Record.Code = ExitCode::RestartStarted;
  }
  Log.Write(LogType::Information, LogComponent,
            L"Windows is asked to restart in " + std::to_wstring(platform::seams::RestartGraceSeconds) +
                L" s (planned, Hardware: Installation); exit code " +
                std::to_wstring(static_cast<unsigned>(Record.Code)));
  WriteAllRecords(Parsed, Log, Record);
  const DWORD refused = RestartWindows();
  if (refused == ERROR_SUCCESS) {
    return Record.Code;
  }
  // Refused: the records said 1641; they are written again with the truth.
  Record.Code = flashedCode;
  Record.EndUtc = {};
  Log.Write(LogType::Warning, LogComponent,
            L"the restart was refused: " + update::SystemErrorText(refused) + L"; it is still needed");
  WriteAllRecords(Parsed, Log, Record);
  return Record.Code;
}

int QuietMain(const std::vector<std::wstring>& Arguments, bool LibrarySearchRestricted) {
  const ParseResult parsed = ParseArguments(Arguments);
  if (!parsed.Parsed) {
    // The log the engine asked for, where the arguments name one.
    RecordEndedBeforeRun(LogFileNamed(Arguments), L"quiet", ExitCode::BadArguments,
                         L"bad arguments: " + parsed.Error);
    return static_cast<int>(ExitCode::BadArguments);
  }
  if (parsed.Parsed->RunMode == Mode::Usage) {
    // No box: under an engine nobody could close it. The console the tool
    // was started from, else the log.
    update::CmTraceLog log(parsed.Parsed->LogFile.empty() ? update::CmTraceLog::DefaultPath()
                                                          : parsed.Parsed->LogFile);
    if (!UsageToConsoleSeam(UsageText())) {
      log.Write(LogType::Information, LogComponent, std::wstring(L"usage (no console to show it): ") + UsageText());
    }
    return static_cast<int>(ExitCode::Success);
  }
  if (parsed.Parsed->RunMode == Mode::Status) {
    return static_cast<int>(RunStatus(*parsed.Parsed));
  }
  return static_cast<int>(RunQuiet(*parsed.Parsed, LibrarySearchRestricted));
}

}  // namespace quiet
