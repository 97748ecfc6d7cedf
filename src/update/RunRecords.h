// The records of a run, the same for both front ends (the window and the
// quiet mode): the log as the run goes (RunRecorder, an observer of the
// run), the exit code of its outcome, and at its end the registry record
// and the Application event (FinishRecords).
#pragma once

#include <windows.h>

#include "update/UpdateRun.h"
#include "update/CmTraceLog.h"
#include "update/ExitCodes.h"
#include "update/RunRecord.h"

// The component the tool's log lines carry.
inline constexpr const wchar_t* LogComponent = L"BIOSUpdate";

// The exit code of a run that ended with Outcome (README: "Rolling out to
// many PCs").
update::ExitCode ExitCodeFor(const RunOutcome& Outcome);

const wchar_t* MeDecisionName(MeDecision Decision);
SYSTEMTIME NowUtc();

// Writes each step, the ROM tool's answer and the guards into the log and
// the record as the run goes.
class RunRecorder : public RunObserver {
public:
  RunRecorder(update::CmTraceLog& Log, update::RunRecord& Record) : FLog(Log), FRecord(Record) {}
  void StepEnded(const wchar_t* Name, const String& CommandLine, const StepResult& Result) override;
  void AnswerRead(const RomAnswerValues& Values) override;
  void GuardsRead(const FlashGuardResult& Guards) override;
  void MeVersionsRead(const String& Installed, const String& Delivered, MeDecision Decision) override;

private:
  void AddGuard(const wchar_t* Name, const wchar_t* Status, const String& Detail);
  update::CmTraceLog& FLog;
  update::RunRecord& FRecord;
};

// The outcome into the record: exit code, restart, capsule hash, BitLocker
// action; the flash's and the ME update's own codes into the log.
void RecordOutcome(const RunOutcome& Outcome, update::CmTraceLog& Log, update::RunRecord& Record);

// The end of a run: its last log line (with the exit code), the registry
// record (not for a copy that found another one running: the record is that
// one's; nor for a command line that could not be read) and the Application
// event. EndUtc is set when the record has none. A record that cannot be
// written stops nothing.
void FinishRecords(update::CmTraceLog& Log, update::RunRecord& Record);

// A run that ended before it began (bad arguments, another copy running, a
// window that could not start): one log line saying Why, the closing line
// and the event, in Log (the default log when empty).
void RecordEndedBeforeRun(const std::wstring& LogFile, const wchar_t* Mode, update::ExitCode Code,
                          const std::wstring& Why);
