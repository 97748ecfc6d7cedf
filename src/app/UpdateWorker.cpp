#include "app/UpdateWorker.h"

#include <memory>
#include <mutex>

#include "update/FirmwareRecords.h"
#include "update/RunRecords.h"
#include "update/Version.h"

namespace {

std::mutex lastOutcomeLock;
RunOutcome lastOutcome;

// The window's flash creep follows the flash; the run's records are kept
// as in the quiet mode. This thread only posts to the window: its timers
// belong to the window's thread.
class WindowRunObserver : public RunRecorder {
public:
  WindowRunObserver(HWND Window, update::CmTraceLog& Log, update::RunRecord& Record)
      : RunRecorder(Log, Record), FWindow(Window) {}
  void FlashStarting() override { StartFlashCreep(FWindow); }
  void FlashEnded() override { StopFlashCreep(FWindow); }

private:
  HWND FWindow;
};

}  // namespace

RunOutcome LastRunOutcome() {
  std::lock_guard<std::mutex> lock(lastOutcomeLock);
  return lastOutcome;
}

void PublishRunOutcome(const RunOutcome& Outcome) {
  std::lock_guard<std::mutex> lock(lastOutcomeLock);
  lastOutcome = Outcome;
}

UpdateEvent EventFor(const RunOutcome& Outcome) {
  switch (Outcome.Result) {
    case RunResult::Completed:
    case RunResult::MeUpdateFailed:
    case RunResult::FlashedBefore:
      // All run the bar up and offer the restart; the text differs. A file
      // flashed earlier in this start of Windows needs only the restart.
      return FinishTimer;
    case RunResult::WrongFile:
      return WrongFileTimer;
    case RunResult::CheckPassed:  // the window never checks only
    case RunResult::GuardRefused:
    case RunResult::RestartFirst:  // says to restart first, then Yes may start again
      return GuardRefusedTimer;
    case RunResult::Failed:
      break;
  }
  return FailTimer;
}

DWORD WINAPI UpdateWorker(LPVOID Job) {
  const std::unique_ptr<WindowUpdateJob> job(static_cast<WindowUpdateJob*>(Job));
  update::CmTraceLog log(update::CmTraceLog::DefaultPath());
  update::RunRecord record;
  record.Mode = L"window";
  record.ToolVersion = BIOSUPDATE_VERSION_WTEXT;
  record.Capsule = job->Run.BiosFile;
  record.StartUtc = NowUtc();
  log.Write(update::LogType::Information, LogComponent,
            L"BIOSUpdate " + record.ToolVersion + L" window run of " + job->Run.BiosFile + L" started");
  RecordFirmwareAtStart(log, record);
  WindowRunObserver observer(job->Window, log, record);
  const RunOutcome outcome = RunUpdate(job->Run, observer);
  RecordOutcome(outcome, log, record);
  FinishRecords(log, record);
  // Published before the event: the window reads it when the event comes.
  PublishRunOutcome(outcome);
  // A post that fails finds the window gone or its thread no longer taking
  // messages; nothing else reaches it from here. The run is in the log and
  // the machine's record either way.
  RaiseEvent(job->Window, EventFor(outcome));
  return 0;
}
