#include "quiet/QuietRun.h"

#include <windows.h>

#include <memory>
#include <string>

#include "app/MachineUpdateLock.h"
#include "app/MePreChecks.h"
#include "app/ProcessValues.h"
#include "app/Texts.h"
#include "app/Version.h"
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

constexpr const wchar_t* Component = L"BIOSUpdate";

std::wstring Widened(const char* Ascii) {
  return std::wstring(Ascii, Ascii + std::char_traits<char>::length(Ascii));
}

// The version named after "FW Version:" in a version file, for the records.
std::wstring VersionNamed(const String& Text) {
  const std::size_t marker = Text.find(L"FW Version:");
  if (marker == String::npos) {
    return std::wstring();
  }
  std::size_t begin = marker + 11;
  std::size_t end = Text.find_first_of(L"\r\n", begin);
  if (end == String::npos) {
    end = Text.size();
  }
  while (begin < end && (Text[begin] == L' ' || Text[begin] == L'\t')) {
    ++begin;
  }
  return (Text.substr(begin, end - begin));
}

const wchar_t* DecisionName(MeDecision Decision) {
  switch (Decision) {
    case MeDecision::Needed:
      return L"needed";
    case MeDecision::NotNeeded:
      return L"not needed";
    case MeDecision::Unknown:
      break;
  }
  return L"unknown";
}

const wchar_t* EndingName(StepEnding Ending) {
  switch (Ending) {
    case StepEnding::Exited:
      return L"exited";
    case StepEnding::TimedOut:
      return L"timed out";
    case StepEnding::NotStarted:
      break;
  }
  return L"not started";
}

// Writes what the run does into the log and the record as it goes.
class RecordingObserver : public RunObserver {
public:
  RecordingObserver(update::CmTraceLog& Log, update::RunRecord& Record) : FLog(Log), FRecord(Record) {}

  void StepEnded(const wchar_t* Name, const String& CommandLine, const StepResult& Result) override {
    update::StepRecord step;
    step.Name = Name;
    step.CommandLine = (CommandLine);
    step.Ending = EndingName(Result.Ending);
    if (Result.Ending == StepEnding::Exited) {
      step.ExitCode = Result.ExitCode;
    }
    step.DurationMs = Result.ElapsedMs;
    FRecord.Steps.push_back(step);
    const bool good = Result.Ending == StepEnding::Exited && Result.ExitCode == 0;
    FLog.Write(good ? LogType::Information : LogType::Warning, Component,
               step.Name + L": " + step.CommandLine + L" " + step.Ending +
                   (step.ExitCode ? L" with exit code " + std::to_wstring(*step.ExitCode) : L"") + L" after " +
                   std::to_wstring(step.DurationMs) + L" ms");
  }

  void AnswerRead(const RomAnswerValues& Values) override {
    FRecord.BoardModel = (Values.BoardModel);
    FRecord.FileModel = (Values.FileModel);
    FRecord.CheckStatus = (Values.CheckStatus);
    FLog.Write(LogType::Information, Component,
               L"the ROM tool's answer: board model \"" + FRecord.BoardModel + L"\", file model \"" +
                   FRecord.FileModel + L"\", check status \"" + FRecord.CheckStatus + L"\"");
  }

  void GuardsRead(const FlashGuardResult& Guards) override {
    const bool powerRefused = Guards.Refusal == FlashRefusal::OnBattery ||
                              Guards.Refusal == FlashRefusal::BatteryLow ||
                              Guards.Refusal == FlashRefusal::PowerUnreadable;
    AddGuard(L"power", powerRefused ? L"refused" : L"passed", Guards.PowerReading);
    if (!powerRefused) {
      AddGuard(L"BitLocker", Guards.Refusal == FlashRefusal::None ? L"passed" : L"refused", Guards.BitLockerReading);
    }
  }

private:
  void AddGuard(const wchar_t* Name, const wchar_t* Status, const String& Detail) {
    FRecord.Guards.push_back({Name, Status, (Detail)});
    FLog.Write(std::wstring(Status) == L"passed" ? LogType::Information : LogType::Error, Component,
               std::wstring(L"guard ") + Name + L": " + (Detail) + L": " + Status);
  }

  update::CmTraceLog& FLog;
  update::RunRecord& FRecord;
};

ExitCode RefusalCode(FlashRefusal Refusal) {
  switch (Refusal) {
    case FlashRefusal::OnBattery:
      return ExitCode::OnBattery;
    case FlashRefusal::BatteryLow:
      return ExitCode::BatteryLow;
    case FlashRefusal::PowerUnreadable:
      return ExitCode::PowerUnreadable;
    case FlashRefusal::BitLockerNotSuspended:
    case FlashRefusal::BitLockerNoRestartCount:
      return ExitCode::BitLockerNotSuspended;
    case FlashRefusal::BitLockerUnreadable:
      return ExitCode::BitLockerUnreadable;
    case FlashRefusal::None:
      break;
  }
  return ExitCode::UnexpectedError;
}

const wchar_t* BitLockerAction(const RunOutcome& Outcome) {
  if (Outcome.BitLockerNote == nullptr) {
    return L"none";
  }
  return Outcome.BitLockerNote == texts::BitLockerSuspended ? L"suspended for one restart"
                                                            : L"left suspended by the user";
}

SYSTEMTIME NowUtc() {
  SYSTEMTIME now = {};
  GetSystemTime(&now);
  return now;
}

}  // namespace

ExitCode ExitCodeFor(const RunOutcome& Outcome) {
  switch (Outcome.Result) {
    case RunResult::CheckPassed:
      return ExitCode::Success;
    case RunResult::Completed:
      // The BIOS is new either way; an ME state that could not be read is
      // told apart, as the ME firmware was not looked after.
      return Outcome.Me == MeDecision::Unknown ? ExitCode::MeStateUnknown : ExitCode::RestartNeeded;
    case RunResult::MeUpdateFailed:
      return ExitCode::MeUpdateFailed;
    case RunResult::WrongFile:
      return ExitCode::WrongFile;
    case RunResult::GuardRefused:
      return RefusalCode(Outcome.Refusal);
    case RunResult::Failed:
      break;
  }
  switch (Outcome.Cause) {
    case RunCause::CapsuleCopy:
      return ExitCode::CapsuleMissing;
    case RunCause::TimedOut:
      return ExitCode::TimedOut;
    case RunCause::CapsuleChanged:
      return ExitCode::CapsuleChanged;
    case RunCause::FlashFailed:
      return ExitCode::FlashFailed;
    case RunCause::StaleAnswer:
    case RunCause::RomAnswer:
      return ExitCode::CheckFailed;
    case RunCause::MeUpdateFailed:
      return ExitCode::MeUpdateFailed;
    case RunCause::None:
      break;
  }
  return ExitCode::UnexpectedError;
}

namespace {

// The run from the lock on; the lock is held until the process ends.
ExitCode RunLocked(const Options& Parsed, update::CmTraceLog& Log, update::RunRecord& Record,
                   std::unique_ptr<MachineUpdateLock>& Lock) {
  if (!RunsElevated()) {
    Log.Write(LogType::Error, Component, L"not started as administrator: nothing was done");
    return ExitCode::NotElevated;
  }
  Lock = std::make_unique<MachineUpdateLock>();
  if (!Lock->Held()) {
    Log.Write(LogType::Error, Component, L"another BIOS update is running on this machine: nothing was done");
    return ExitCode::AnotherUpdateRunning;
  }
  const DWORD attributes = GetFileAttributesW(Parsed.Capsule.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    Log.Write(LogType::Error, Component, L"no capsule at " + Parsed.Capsule + L": nothing was done");
    return ExitCode::CapsuleMissing;
  }
  if (!IsMeDriverInstalled()) {
    Log.Write(LogType::Error, Component,
              L"the Intel Management Engine Interface driver is not installed: nothing was done");
    return ExitCode::NoMeDriver;
  }

  TRichEdit delivered(nullptr);
  TRichEdit installed(nullptr);
  const MeDecision me = ProbeMeVersions(&delivered, &installed);
  Record.MeDelivered = VersionNamed(delivered.Text());
  Record.MeInstalled = VersionNamed(installed.Text());
  Record.MeDecision = DecisionName(me);
  Log.Write(me == MeDecision::Unknown ? LogType::Warning : LogType::Information, Component,
            L"ME firmware: installed \"" + Record.MeInstalled + L"\", delivered \"" + Record.MeDelivered +
                L"\": update " + Record.MeDecision);

  UpdateJob job;
  job.Folder = platform::seams::ToolFolder();
  job.BiosFile = Parsed.Capsule;
  job.Wow64 = IsRunningOnWow64();
  job.Me = me;
  job.CheckOnly = Parsed.RunMode == Mode::Check;
  job.MinimumBattery = Parsed.MinimumBattery;
  RecordingObserver observer(Log, Record);
  const RunOutcome outcome = RunUpdate(job, observer);
  Record.CapsuleSha256 = (outcome.CapsuleSha256);
  Record.BitLockerAction = BitLockerAction(outcome);
  if (outcome.FlashExitCode) {
    Log.Write(*outcome.FlashExitCode == 0 ? LogType::Information : LogType::Error, Component,
              L"the flash ended with exit code " + std::to_wstring(*outcome.FlashExitCode));
  }
  ExitCode code = ExitCodeFor(outcome);
  Record.RestartNeeded = outcome.Flashed();
  if (Record.RestartNeeded && Parsed.Restart) {
    // Only when asked: the engine decides when a machine restarts.
    if (RestartWindows()) {
      code = ExitCode::RestartStarted;
      Log.Write(LogType::Information, Component, L"the restart was started");
    } else {
      Log.Write(LogType::Warning, Component, L"the restart was refused; it is still needed");
    }
  }
  return code;
}

}  // namespace

ExitCode RunQuiet(const Options& Parsed) {
  // Nothing may wait for a person: no critical-error or fault boxes.
  SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX | SEM_NOOPENFILEERRORBOX);
  update::RunRecord record;
  record.Mode = Parsed.RunMode == Mode::Check ? L"check" : L"install";
  record.ToolVersion = BIOSUPDATE_VERSION_WTEXT;
  record.Capsule = Parsed.Capsule;
  record.StartUtc = NowUtc();
  update::CmTraceLog log(Parsed.LogFile.empty() ? update::CmTraceLog::DefaultPath() : Parsed.LogFile);
  log.Write(LogType::Information, Component,
            L"BIOSUpdate " + record.ToolVersion + L" " + record.Mode + L" of " + Parsed.Capsule + L" started");
  std::unique_ptr<MachineUpdateLock> lock;
  ExitCode code = ExitCode::UnexpectedError;
  try {
    code = RunLocked(Parsed, log, record, lock);
  } catch (...) {
    log.Write(LogType::Error, Component, L"unexpected error: nothing more was done");
    code = ExitCode::UnexpectedError;
  }
  record.Code = code;
  record.EndUtc = NowUtc();
  const bool failed = code != ExitCode::Success && code != ExitCode::RestartNeeded &&
                      code != ExitCode::RestartStarted;
  log.Write(failed ? LogType::Error : LogType::Information, Component,
            L"ended: exit code " + std::to_wstring(static_cast<unsigned>(code)) + L" (" +
                Widened(update::ExitCodeName(code)) + L")");
  if (!Parsed.ResultFile.empty() && !update::WriteRunResult(Parsed.ResultFile, record)) {
    log.Write(LogType::Warning, Component, L"the result could not be written to " + Parsed.ResultFile);
  }
  // Another copy's record is its own.
  if (code != ExitCode::AnotherUpdateRunning) {
    update::WriteMachineRecord(record);
  }
  update::WriteRunEvent(record);
  return code;
}

int QuietMain(const std::vector<std::wstring>& Arguments) {
  const ParseResult parsed = ParseArguments(Arguments);
  if (!parsed.Parsed) {
    // The log the engine asked for, where the arguments name one.
    std::wstring logFile = update::CmTraceLog::DefaultPath();
    for (const std::wstring& argument : Arguments) {
      if (argument.size() > 5 && (argument[0] == L'/' || argument[0] == L'-') &&
          _wcsnicmp(argument.c_str() + 1, L"log", 3) == 0 && (argument[4] == L':' || argument[4] == L'=')) {
        logFile = argument.substr(5);
      }
    }
    update::CmTraceLog log(logFile);
    log.Write(LogType::Error, Component,
              L"bad arguments: " + parsed.Error + L": nothing was done; exit code 2 (BadArguments)");
    return static_cast<int>(ExitCode::BadArguments);
  }
  if (parsed.Parsed->RunMode == Mode::Usage) {
    platform::seams::ShowMessageBox(nullptr, UsageText(), L"BIOS update tool", MB_OK | MB_ICONINFORMATION);
    return static_cast<int>(ExitCode::Success);
  }
  return static_cast<int>(RunQuiet(*parsed.Parsed));
}

}  // namespace quiet
