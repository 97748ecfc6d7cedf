/*
 * Turns what a run did into one update::RunRecord and matching log lines, then hands the finished
 * record to the machine record and the event log. While the run goes on, the RunRecorder methods
 * put steps, the ROM tool's answer, guards and ME versions into FRecord and log each through FLog.
 * RecordOutcome then adds what only the end can tell, above all the exit code from ExitCodeFor,
 * and FinishRecords closes the record. That order matters: FinishRecords reads Record.Code, which
 * stays UnexpectedError until something sets it. A run that ends before its work starts takes the
 * short way through RecordEndedBeforeRun.
 */
#include "update/RunRecords.h"

#include <string>

#include "update/EventLog.h"
#include "update/MachineRecord.h"
#include "update/SystemError.h"
#include "update/Version.h"

using update::ExitCode;
using update::LogType;

namespace {

// Each char is widened by itself, with no code page involved, so the text must be plain ASCII and
// end with a null.
std::wstring Widened(const char* Ascii) {
  return std::wstring(Ascii, Ascii + std::char_traits<char>::length(Ascii));
}

// The switch has no default, so a compiler can warn when a new ending is left out; a value it does
// not list reads as "not started", never as "exited".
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

// Both ways in which BitLocker is not properly suspended share one exit code. A refusal of None
// gives UnexpectedError, so a run reported as refused without a reason cannot pass for success.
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

const wchar_t* BitLockerActionName(BitLockerAction Action) {
  switch (Action) {
    case BitLockerAction::Suspended:
      return L"suspended for one restart";
    case BitLockerAction::StaysSuspended:
      return L"left suspended by the user";
    case BitLockerAction::Resumed:
      return L"suspended, then resumed: nothing was flashed";
    case BitLockerAction::None:
      break;
  }
  return L"none";
}

}  // namespace

const wchar_t* MeDecisionName(MeDecision Decision) {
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

SYSTEMTIME NowUtc() {
  SYSTEMTIME now = {};
  GetSystemTime(&now);
  return now;
}

// The result decides first, and only Failed goes on to the cause. For example, Completed with an
// Unknown ME decision gives MeStateUnknown, while Failed with the cause TimedOut gives TimedOut.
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
    case RunResult::FlashedBefore:
      // Done but for the restart, as the flash that did it said.
      return ExitCode::RestartNeeded;
    case RunResult::RestartFirst:
      return ExitCode::RestartFirst;
    case RunResult::WrongFile:
      return ExitCode::WrongFile;
    case RunResult::GuardRefused:
      return RefusalCode(Outcome.Refusal);
    case RunResult::Failed:
      break;
  }
  // Reached only for a failed run. A cause of None ends as UnexpectedError, so a failure without a
  // known cause still has a failing code.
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
    case RunCause::RestartPending:
      return ExitCode::RestartFirst;
    case RunCause::None:
      break;
  }
  return ExitCode::UnexpectedError;
}

void RunRecorder::StepEnded(const wchar_t* Name, const String& CommandLine, const StepResult& Result) {
  update::StepRecord step;
  step.Name = Name;
  step.CommandLine = CommandLine;
  step.Ending = EndingName(Result.Ending);
  // The code is kept only for a step that exited. StepResult starts with ExitCode 0, which would
  // otherwise make a step that timed out or never started look successful in the records.
  if (Result.Ending == StepEnding::Exited) {
    step.ExitCode = Result.ExitCode;
  }
  step.DurationMs = Result.ElapsedMs;
  // Copied, not moved: the log line below still reads the strings in step.
  FRecord.Steps.push_back(step);
  const bool good = Result.Ending == StepEnding::Exited && Result.ExitCode == 0;
  FLog.Write(good ? LogType::Information : LogType::Warning, LogComponent,
             step.Name + L": " + step.CommandLine + L" " + step.Ending +
                 (step.ExitCode ? L" with exit code " + std::to_wstring(*step.ExitCode) : L"") +
                 (Result.StartError != 0 ? L" (" + update::SystemErrorText(Result.StartError) + L")" : L"") +
                 L" after " +
                 std::to_wstring(step.DurationMs) + L" ms");
}

// All three values are replaced together, so after several answers the record holds the last one.
// An answer that was not plain arrives as empty strings and clears what was there.
void RunRecorder::AnswerRead(const RomAnswerValues& Values) {
  FRecord.BoardModel = Values.BoardModel;
  FRecord.FileModel = Values.FileModel;
  FRecord.CheckStatus = Values.CheckStatus;
  FLog.Write(LogType::Information, LogComponent,
             L"the ROM tool's answer: board model \"" + FRecord.BoardModel + L"\", file model \"" +
                 FRecord.FileModel + L"\", check status \"" + FRecord.CheckStatus + L"\"");
}

void RunRecorder::GuardsRead(const FlashGuardResult& Guards) {
  for (const GuardReading& reading : Guards.Readings) {
    AddGuard(reading.Name.c_str(), reading.Refused ? L"refused" : L"passed", reading.Reading);
  }
  // A refusal can stand although the last reading passed. With power and BitLocker both passed and
  // Refusal at BitLockerNotSuspended, this adds a third, refused entry, so the guard list shows
  // why the flash did not go ahead.
  if (Guards.Refusal != FlashRefusal::None && (Guards.Readings.empty() || !Guards.Readings.back().Refused)) {
    AddGuard(L"BitLocker suspension", L"refused", L"not suspended for one restart");
  }
}

void RunRecorder::MeVersionsRead(const String& Installed, const String& Delivered, MeDecision Decision) {
  FRecord.MeInstalled = Installed;
  FRecord.MeDelivered = Delivered;
  FRecord.MeDecision = MeDecisionName(Decision);
  FLog.Write(Decision == MeDecision::Unknown ? LogType::Warning : LogType::Information, LogComponent,
             L"ME firmware: installed \"" + Installed + L"\", delivered \"" + Delivered + L"\": update " +
                 FRecord.MeDecision);
}

void RunRecorder::AddGuard(const wchar_t* Name, const wchar_t* Status, const String& Detail) {
  FRecord.Guards.push_back({Name, Status, Detail});
  // Compared as a wstring because == on two wide pointers would compare addresses, not text.
  FLog.Write(std::wstring(Status) == L"passed" ? LogType::Information : LogType::Error, LogComponent,
             std::wstring(L"guard ") + Name + L": " + Detail + L": " + Status);
}

void RecordOutcome(const RunOutcome& Outcome, update::CmTraceLog& Log, update::RunRecord& Record) {
  Record.CapsuleSha256 = Outcome.CapsuleSha256;
  Record.BitLockerAction = BitLockerActionName(Outcome.BitLocker);
  Record.Code = ExitCodeFor(Outcome);
  Record.RestartNeeded = Outcome.RestartNeeded();
  Record.Flashed = Outcome.Flashed();
  // A decision already recorded by MeVersionsRead stays, "unknown" included; the outcome's own
  // fills in only when no versions were reported.
  if (Record.MeDecision.empty()) {
    Record.MeDecision = MeDecisionName(Outcome.Me);
  }
  // Tests whether there is a code, not its value: a flash that ended with 0 is logged too, as
  // information.
  if (Outcome.FlashExitCode) {
    Log.Write(*Outcome.FlashExitCode == 0 ? LogType::Information : LogType::Error, LogComponent,
              L"the flash ended with exit code " + std::to_wstring(*Outcome.FlashExitCode));
  }
  if (Outcome.MeExitCode) {
    Log.Write(*Outcome.MeExitCode == 0 ? LogType::Information : LogType::Error, LogComponent,
              L"the ME update ended with exit code " + std::to_wstring(*Outcome.MeExitCode));
  }
  if (Outcome.BitLocker != BitLockerAction::None) {
    Log.Write(LogType::Information, LogComponent, L"BitLocker: " + Record.BitLockerAction);
  }
  if (Outcome.Result == RunResult::FlashedBefore) {
    Log.Write(LogType::Information, LogComponent,
              L"this capsule was flashed earlier in this start of Windows and waits for its restart: nothing was "
              L"run");
  } else if (Outcome.Result == RunResult::RestartFirst) {
    Log.Write(LogType::Error, LogComponent,
              L"another capsule was flashed earlier in this start of Windows and waits for its restart: nothing "
              L"was run; restart, then run again");
  }
}

void FinishRecords(update::CmTraceLog& Log, update::RunRecord& Record) {
  // A year of 0 marks an end time not set yet, as GetSystemTime never returns one; a time the
  // caller has set is kept.
  if (Record.EndUtc.wYear == 0) {
    Record.EndUtc = NowUtc();
  }
  const ExitCode code = Record.Code;
  // RestartNeeded and RestartStarted count as good endings. MeStateUnknown does not, so a
  // completed flash with an unread ME state closes the log with an error line.
  const bool failed = code != ExitCode::Success && code != ExitCode::RestartNeeded && code != ExitCode::RestartStarted;
  Log.Write(failed ? LogType::Error : LogType::Information, LogComponent,
            L"ended: exit code " + std::to_wstring(static_cast<unsigned>(code)) + L" (" +
                Widened(update::ExitCodeName(code)) + L")");
  // These two endings leave the machine record untouched; the event below is written for them as
  // well.
  if (code != ExitCode::AnotherUpdateRunning && code != ExitCode::BadArguments) {
    update::WriteMachineRecord(Record);
  }
  update::WriteRunEvent(Record);
}

// Uses a log and record of its own, so no RunRecorder is needed. EndUtc stays zero for
// FinishRecords to fill. With AnotherUpdateRunning the log gets a warning with the reason, then
// the error line with the exit code.
void RecordEndedBeforeRun(const std::wstring& LogFile, const wchar_t* Mode, ExitCode Code, const std::wstring& Why) {
  update::CmTraceLog log(LogFile.empty() ? update::CmTraceLog::DefaultPath() : LogFile);
  update::RunRecord record;
  record.Mode = Mode;
  record.Code = Code;
  record.ToolVersion = BIOSUPDATE_VERSION_WTEXT;
  record.StartUtc = NowUtc();
  log.Write(Code == ExitCode::AnotherUpdateRunning ? LogType::Warning : LogType::Error, LogComponent,
            Why + L": nothing was done");
  FinishRecords(log, record);
}
