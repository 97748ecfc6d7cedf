#include "update/UpdateRun.h"

#include <memory>

#include "update/FlashGuards.h"
#include "update/MachineRecord.h"
#include "update/MakerFiles.h"
#include "update/PrivateCapsule.h"
#include "update/PrivateRun.h"
#include "update/ProcessTree.h"
#include "update/RomAnswer.h"
#include "update/StayAwake.h"
#include "update/WindowsSystem.h"
#include "platform/ComCtrls.h"

namespace {

// The ROM tool takes the file as one argument; a path with spaces must not
// reach it as several. Windows paths hold no quote character.
String Quoted(const String& Path) {
  return L"\"" + Path + L"\"";
}

}  // namespace

std::optional<DWORD> RunAndWait(const String& Program, const String& Directory,
                                const String& Parameters) {
  const StepResult result = RunStep(Program, Directory, Parameters, NoTimeLimit);
  if (result.Ending != StepEnding::Exited) {
    return std::nullopt;
  }
  return result.ExitCode;
}

bool RemoveStaleFile(const String& Path) {
  if (DeleteFileW(Path.c_str())) {
    return true;
  }
  const DWORD error = GetLastError();
  if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) {
    return true;
  }
  return GetFileAttributesW(Path.c_str()) == INVALID_FILE_ATTRIBUTES &&
         (GetLastError() == ERROR_FILE_NOT_FOUND || GetLastError() == ERROR_PATH_NOT_FOUND);
}

StepTimeLimits StepLimits;

MeProbeAnswer::MeProbeAnswer() : FAnswered(CreateEventW(nullptr, TRUE, FALSE, nullptr)) {}

MeProbeAnswer::~MeProbeAnswer() {
  if (FAnswered != nullptr) {
    CloseHandle(FAnswered);
  }
}

void MeProbeAnswer::Set(MeDecision Decision) {
  // The decision is written before the event is set; readers wait for the event.
  FDecision = Decision;
  SetEvent(FAnswered);
}

bool MeProbeAnswer::Answered() const {
  return WaitForSingleObject(FAnswered, 0) == WAIT_OBJECT_0;
}

MeDecision MeProbeAnswer::Wait(DWORD TimeoutMs) const {
  return WaitForSingleObject(FAnswered, TimeoutMs) == WAIT_OBJECT_0 ? FDecision : MeDecision::Unknown;
}

namespace {

// A step before the flash: one that passed its limit has been ended with
// everything it started.
bool TimedOut(const StepResult& Step) {
  return Step.Ending == StepEnding::TimedOut;
}

}  // namespace

RunOutcome RunUpdate(const UpdateJob& Job, RunObserver& Observer) {
  // Every program of the run in a named job its record names: a later copy
  // sees it running should this one be killed. A step whose job cannot be
  // recorded does not run.
  const auto step = [&Observer](const wchar_t* Name, const String& Program, const String& Directory,
                                const String& Parameters, DWORD TimeLimitMs) {
    String jobName;
    const StepResult result =
        NextStepJob(jobName) ? RunStep(Program, Directory, Parameters, TimeLimitMs, jobName) : StepResult();
    Observer.StepEnded(Name, L"\"" + Program + L"\"" + (Parameters.empty() ? L"" : L" " + Parameters), result);
    return result;
  };
  // From before the first of the board maker's programs until the last has
  // ended: an idle sleep must not fall into the flash, in the window or quiet.
  const update::StayAwake awake;
  RunOutcome outcome;
  const auto ended = [&outcome](RunResult Result, RunCause Cause) {
    outcome.Result = Result;
    outcome.Cause = Cause;
    return outcome;
  };

  // Every path is the folder (which ends with a backslash), a backslash and
  // the place the board maker's description gives; the doubled backslash is
  // accepted by the system.
  const String& folder = Job.Folder;
  const String installer = folder + L"\\" + maker::DriverInstaller;
  const String installerDirectory = installer.substr(0, installer.rfind(L'\\'));
  const String romTool = folder + L"\\" + maker::RomTool;
  const String resultFile = folder + L"\\" + maker::RomAnswerFile;
  const String meTool = folder + L"\\" + (Job.Wow64 ? maker::MeUpdateTool64 : maker::MeUpdateTool);

  // A result file left from an earlier run must not stand in for this run's
  // answer; one that cannot be deleted (read-only, locked) ends the run
  // before any tool is asked.
  if (!RemoveStaleFile(resultFile)) {
    return ended(RunResult::Failed, RunCause::StaleAnswer);
  }

  // The ROM tool checks and flashes a copy that only administrators can
  // change: the chosen file may sit on a stick that is pulled, or in a
  // folder where a sync client or any program of the user's can replace it.
  const std::unique_ptr<PrivateCapsule> capsule = PrivateCapsule::Make(Job.BiosFile);
  if (!capsule) {
    return ended(RunResult::Failed, RunCause::CapsuleCopy);
  }
  const String biosFile = Quoted(capsule->Path());
  outcome.CapsuleSha256 = capsule->HashHex();

  // A flash waits for its restart: flashing again before it would write the
  // chip twice in one boot, and an ME decision made now would read the ME
  // firmware that is still running. The same capsule is done but for the
  // restart; another one must wait for it. No program is run either way.
  if (const std::optional<String> pending = update::PendingFlashSha256()) {
    return ended(*pending == outcome.CapsuleSha256 ? RunResult::FlashedBefore : RunResult::RestartFirst,
                 RunCause::RestartPending);
  }

  MeDecision me = Job.Me;
  if (Job.ProbeInRun) {
    TRichEdit delivered(nullptr);
    TRichEdit installed(nullptr);
    ProbeStepReport probeStep;
    me = ProbeMeVersions(&delivered, &installed, &probeStep);
    if (probeStep.Result.Ending != StepEnding::NotStarted || !probeStep.CommandLine.empty()) {
      Observer.StepEnded(L"ME probe", probeStep.CommandLine, probeStep.Result);
    }
    Observer.MeVersionsRead(NamedVersionText(installed.Text()), NamedVersionText(delivered.Text()), me);
  } else if (Job.Probe) {
    // The probe has its own limit; this wait only covers a probe thread
    // that never answers at all.
    me = Job.Probe->Wait(StepLimits.ProbeMs + 60 * 1000);
  }
  outcome.Me = me;
  const bool largeBiosFile = capsule->Size() > LargeBiosFileLimit;
  const String meParameters =
      String(maker::MeImageSwitch) + L" " + (largeBiosFile ? maker::MeImageLarge : maker::MeImage);

  if (TimedOut(step(L"driver installer", installer, installerDirectory, L"", StepLimits.DriverInstallerMs)) ||
      TimedOut(step(L"GetROMInfo", romTool, folder, maker::RomInfoSwitch, StepLimits.RomInfoMs)) ||
      TimedOut(step(L"GetFileInfo", romTool, folder, maker::FileInfoSwitch + (L" " + biosFile),
                        StepLimits.FileInfoMs))) {
    DeleteFileW(resultFile.c_str());
    return ended(RunResult::Failed, RunCause::TimedOut);
  }

  RomAnswerValues answer;
  const RomVerdict verdict = JudgeRomAnswer(resultFile, answer);
  DeleteFileW(resultFile.c_str());
  Observer.AnswerRead(answer);
  if (verdict == RomVerdict::WrongFile) {
    return ended(RunResult::WrongFile, RunCause::RomAnswer);
  }
  if (verdict != RomVerdict::FitToFlash) {
    return ended(RunResult::Failed, RunCause::RomAnswer);
  }

  // Guards before the flash: mains power, and BitLocker suspended for one
  // restart, the suspension last, after the copy was found unchanged, so
  // that no later check can leave protection suspended. Nothing is flashed
  // after a refusal. A check reads them and stops before anything changes.
  FlashGuardResult guards = ReadFlashGuards(Job.MinimumBattery);
  if (Job.CheckOnly) {
    // A check answers what the update would answer before its flash.
    PlanSuspensionForCheck(guards);
  }
  outcome.BitLocker = guards.BitLocker;
  if (guards.Refusal != FlashRefusal::None || Job.CheckOnly) {
    Observer.GuardsRead(guards);
    outcome.Refusal = guards.Refusal;
    return ended(guards.Refusal != FlashRefusal::None ? RunResult::GuardRefused : RunResult::CheckPassed,
                 RunCause::None);
  }

  // What is flashed is what was checked: the copy is held read-only from
  // its writing until the run ends; only a copy that could not be held
  // unchanged from then on is hashed again here.
  if (!capsule->StillMatches()) {
    Observer.GuardsRead(guards);
    return ended(RunResult::Failed, RunCause::CapsuleChanged);
  }

  SuspendForFlash(guards);
  Observer.GuardsRead(guards);
  outcome.BitLocker = guards.BitLocker;
  if (guards.Refusal != FlashRefusal::None) {
    outcome.Refusal = guards.Refusal;
    return ended(RunResult::GuardRefused, RunCause::None);
  }

  Observer.FlashStarting();
  // A flash that could not be started or that the ROM tool reports as failed
  // (exit code other than 0, a crash included) ends the run as a failure,
  // before the ME update. One that never started wrote nothing: a suspension
  // made for it is taken back. One that ran may have written part of the
  // chip, and the suspension stays for the restart.
  const StepResult flashed = step(L"flash", romTool, folder, maker::FlashSwitch + (L" " + biosFile), NoTimeLimit);
  if (flashed.Ending == StepEnding::Exited) {
    outcome.FlashExitCode = flashed.ExitCode;
  } else {
    ResumeWithoutFlash(outcome.BitLocker);
  }
  if (flashed.Ending != StepEnding::Exited || flashed.ExitCode != 0) {
    Observer.FlashEnded();
    return ended(RunResult::Failed, RunCause::FlashFailed);
  }
  // The BIOS is flashed from here on: whatever the ME update does, the
  // user must restart to finish it. An ME update that is needed but cannot
  // be started, or whose outcome cannot be read, has not happened.
  if (me == MeDecision::Needed) {
    const StepResult meUpdated = step(L"ME update", meTool, folder, meParameters, NoTimeLimit);
    if (meUpdated.Ending == StepEnding::Exited) {
      outcome.MeExitCode = meUpdated.ExitCode;
    }
    if (meUpdated.Ending != StepEnding::Exited || meUpdated.ExitCode != 0) {
      Observer.FlashEnded();
      return ended(RunResult::MeUpdateFailed, RunCause::MeUpdateFailed);
    }
  }
  Observer.FlashEnded();
  return ended(RunResult::Completed, RunCause::None);
}
