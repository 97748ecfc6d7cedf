// One update run, the engine both front ends share.
//
// It runs the board maker's tools in Folder (the run's private copy of
// them, PrivateRun.h) one after another, hidden, each to its end (every process it started included): the I/O
// driver installer, the ROM tool (board model, file model and check, flash)
// and, when the delivered ME image is newer, Intel's ME update tool. The
// capsule the user chose is first copied into a private folder; the ROM tool
// checks and flashes that copy, whose hash must not change in between. The
// steps before the flash have time limits; the flash and the ME update never
// have one: an interrupted flash leaves a board that cannot start.
//
// RunUpdate runs on the caller's thread, reports through a RunObserver and
// returns what became of the run (RunOutcome). It knows no window, timer or
// thread of a front end.
#pragma once

#include <windows.h>

#include <memory>
#include <optional>

#include "update/FlashGuards.h"
#include "update/MePreChecks.h"
#include "update/ProcessTree.h"
#include "update/RomAnswer.h"
#include "platform/Types.h"

// Runs Program hidden in Directory with Parameters and waits without a time
// limit until it and every process it started have ended (RunStep with
// NoTimeLimit, ProcessTree.h). Returns the program's own exit code, or
// nothing when it did not run (missing, not startable, or its tree could not
// be watched; silently: no error box).
std::optional<DWORD> RunAndWait(const String& Program, const String& Directory,
                                const String& Parameters);

// Deletes a file that an earlier run may have left. True when it is gone
// (deleted now, or never there); false when it still exists (read-only,
// locked, a folder of that name), so it could pass for a new answer.
bool RemoveStaleFile(const String& Path);

// How long each step before the flash may take. A slow machine must pass:
// these are minutes, far beyond what the board maker's tools need. Past a
// limit the step's processes are ended and nothing is flashed. The flash and
// the ME update have no limit.
struct StepTimeLimits {
  DWORD DriverInstallerMs = 10 * 60 * 1000;  // installs a driver: the slowest
  DWORD RomInfoMs = 5 * 60 * 1000;           // -GetROMInfo
  DWORD FileInfoMs = 5 * 60 * 1000;          // -GetFileInfo: reads and checks the capsule
  DWORD ProbeMs = 5 * 60 * 1000;             // the ME version probe
};
// The limits in force; tests shorten them with platform::seams::ScopedSeam.
extern StepTimeLimits StepLimits;

// The ME version probe's answer, shared by the thread that probes (started
// when the window opens) and the run that needs it (started by Yes).
class MeProbeAnswer {
public:
  MeProbeAnswer();
  ~MeProbeAnswer();
  MeProbeAnswer(const MeProbeAnswer&) = delete;
  MeProbeAnswer& operator=(const MeProbeAnswer&) = delete;
  // Called once by the probe.
  void Set(MeDecision Decision);
  bool Answered() const;
  // Waits at most TimeoutMs for the answer; Unknown when none came.
  MeDecision Wait(DWORD TimeoutMs) const;

private:
  HANDLE FAnswered;  // manual-reset event, owned
  MeDecision FDecision = MeDecision::Unknown;
};

// Everything one run works with, copied when the run starts, so a later
// Browse does not change a running update.
struct UpdateJob {
  String Folder;                // where the maker's programs run from (MakerFolder()), with its closing backslash
  String BiosFile;              // the chosen firmware file
  bool Wow64 = false;           // picks the 64-bit ME update tool
  // The ME decision: from the probe when there is one (the run waits for
  // it before any tool runs), else Me as given.
  std::shared_ptr<const MeProbeAnswer> Probe;
  MeDecision Me = MeDecision::Unknown;
  // The run probes the ME versions itself, as a step of its own, once it
  // knows no restart is pending (the quiet run; the window probes while it
  // opens). Overrides Probe and Me.
  bool ProbeInRun = false;
  // A check that changes nothing: the file check and the guards' reads,
  // then the run ends (CheckPassed) before the BitLocker suspension.
  bool CheckOnly = false;
  // A fleet's battery floor; never below MinimumBatteryPercent.
  int MinimumBattery = MinimumBatteryPercent;
};

enum class RunResult {
  Completed,       // flashed, and the ME firmware updated when it was older
  WrongFile,       // "BIOS file is not correct.": nothing flashed
  Failed,          // "BIOS update fail.": nothing flashed, or the flash failed
  GuardRefused,    // a guard before the flash refused it: nothing flashed
  MeUpdateFailed,  // the BIOS was flashed, the ME update that followed failed
  CheckPassed,     // CheckOnly: the file fits and every guard passes; nothing changed
  FlashedBefore,   // this capsule was flashed in this start of Windows and waits for its
                   // restart: nothing was run, the restart is still needed
  RestartFirst,    // another capsule was flashed in this start of Windows and waits for its
                   // restart: nothing was run; restart, then run again
};

// Why a run ended as it did, beyond its result.
enum class RunCause {
  None,
  StaleAnswer,     // an earlier BIOSInfo.ini survived its delete
  CapsuleCopy,     // the capsule could not be copied into the private folder
  TimedOut,        // a step before the flash passed its time limit
  RomAnswer,       // the ROM tool's answer refused the file (or gave none)
  CapsuleChanged,  // the private copy changed between the check and the flash
  FlashFailed,     // the flash could not start, crashed or exited non-zero
  MeUpdateFailed,  // the ME update could not start, crashed or exited non-zero
  RestartPending,  // an earlier flash in this start of Windows waits for its restart
};

struct RunOutcome {
  RunResult Result = RunResult::Failed;
  RunCause Cause = RunCause::None;
  FlashRefusal Refusal = FlashRefusal::None;  // with GuardRefused
  BitLockerAction BitLocker = BitLockerAction::None;  // what became of BitLocker, for every later view
  MeDecision Me = MeDecision::Unknown;        // what the run knew of the ME firmware
  String CapsuleSha256;                       // of the private copy, once made
  std::optional<DWORD> FlashExitCode;         // the ROM tool's, when the flash ran
  std::optional<DWORD> MeExitCode;            // the ME update tool's, when it ran
  bool Flashed() const { return Result == RunResult::Completed || Result == RunResult::MeUpdateFailed; }
  // The machine waits for a restart that finishes a flash, this run's or an earlier one's.
  bool RestartNeeded() const { return Flashed() || Result == RunResult::FlashedBefore; }
};

// What a front end hears while a run goes on.
class RunObserver {
public:
  virtual ~RunObserver() = default;
  virtual void FlashStarting() {}
  virtual void FlashEnded() {}
  // Each of the board maker's programs, once it has ended (or not started).
  virtual void StepEnded(const wchar_t* /*Name*/, const String& /*CommandLine*/, const StepResult& /*Result*/) {}
  // The ROM tool's answer, as far as it was plain.
  virtual void AnswerRead(const RomAnswerValues& /*Values*/) {}
  // What the guards read and decided.
  virtual void GuardsRead(const FlashGuardResult& /*Guards*/) {}
  // The ME versions a probe run by the run itself read (ProbeInRun), as named in their files.
  virtual void MeVersionsRead(const String& /*Installed*/, const String& /*Delivered*/, MeDecision /*Decision*/) {}
};

// One whole run, on the calling thread.
RunOutcome RunUpdate(const UpdateJob& Job, RunObserver& Observer);
