// The exit codes of BIOSUpdate.exe, for the deployment engines that run it
// (Intune, Configuration Manager, Ansible, PSAppDeployToolkit) and read only
// this number. None is negative, none is above 65535 and no failure is 0.
// The installers' own
// conventions are kept where they exist: 3010 restart needed, 1641 restart
// started, 1618 another installation is running (the engines retry it).
#pragma once

#include <cstdint>

namespace update {

enum class ExitCode : std::uint32_t {
  Success = 0,               // /check: the capsule fits and every guard passes; window: left without a run
  UnexpectedError = 1,       // something the tool did not foresee; nothing flashed
  BadArguments = 2,          // the command line cannot be read, or its /log: or /result: is refused; nothing touched
  NotElevated = 5,           // not started as administrator; nothing touched
  CapsuleMissing = 10,       // the capsule named is not there or cannot be read or copied
  WrongFile = 11,            // the capsule is not for this board
  CheckFailed = 12,          // the ROM tool's check failed or gave no usable answer
  OnBattery = 13,            // a laptop on battery
  BatteryLow = 14,           // on the adapter, the battery below the floor
  PowerUnreadable = 15,      // the power state could not be read
  BitLockerNotSuspended = 16,  // BitLocker protects the drive and could not be suspended for one restart
  BitLockerUnreadable = 17,  // whether BitLocker protects the drive could not be read
  TimedOut = 18,             // a step before the flash passed its time limit; nothing flashed
  FlashFailed = 19,          // the flash could not start, crashed or failed (its code in the log)
  MeUpdateFailed = 20,       // the BIOS was flashed, the ME update failed: restart still needed
  MeStateUnknown = 21,       // the BIOS was flashed, the ME version unreadable: ME not updated, restart needed
  NoMeDriver = 22,           // the Intel ME interface driver is not installed; nothing flashed
  CapsuleChanged = 23,       // the copy of the capsule changed between the check and the flash; nothing flashed
  RestartFirst = 24,         // another capsule was flashed in this start of Windows and waits for its restart;
                             // nothing was run: restart, then run again
  // What /status answers about the last flash (the other codes never come from /status,
  // but 3010 for a flash that waits for its restart and 0 for one that took):
  BiosNotApplied = 30,       // flashed and restarted, but the machine still runs the BIOS the flash replaced
  LastUpdateFailed = 31,     // the last update run failed (its own code in LastExitCode and the result)
  NoUpdateRecorded = 32,     // no flash recorded on this machine; the result names the BIOS that runs
  BiosUnreadable = 33,       // flashed and restarted, but the running BIOS could not be read to compare
  AnotherUpdateRunning = 1618,  // another copy of the tool holds the machine-wide lock
  RestartStarted = 1641,     // flashed, and the restart has been started (/restart)
  RestartNeeded = 3010,      // flashed; the restart finishes the update
};

// Every code, in the order of the table above.
inline constexpr ExitCode AllExitCodes[] = {
    ExitCode::Success,         ExitCode::UnexpectedError,   ExitCode::BadArguments,
    ExitCode::NotElevated,     ExitCode::CapsuleMissing,    ExitCode::WrongFile,
    ExitCode::CheckFailed,     ExitCode::OnBattery,         ExitCode::BatteryLow,
    ExitCode::PowerUnreadable, ExitCode::BitLockerNotSuspended, ExitCode::BitLockerUnreadable,
    ExitCode::TimedOut,        ExitCode::FlashFailed,       ExitCode::MeUpdateFailed,
    ExitCode::MeStateUnknown,  ExitCode::NoMeDriver,        ExitCode::CapsuleChanged,
    ExitCode::RestartFirst,
    ExitCode::BiosNotApplied,  ExitCode::LastUpdateFailed,  ExitCode::NoUpdateRecorded,
    ExitCode::BiosUnreadable,
    ExitCode::AnotherUpdateRunning, ExitCode::RestartStarted, ExitCode::RestartNeeded,
};

// The code's name as logs and results spell it ("RestartNeeded").
const char* ExitCodeName(ExitCode Code);

}  // namespace update
