/*
 * Turns an exit code into its fixed English name through one switch, without allocating or keeping
 * state.
 */
#include "update/ExitCodes.h"

namespace update {

const char* ExitCodeName(ExitCode Code) {
  // There is no default case, so a compiler that warns of unhandled enumerators points here when a
  // code is added to the enum without a name. The names are string literals: they last as long as
  // the program, and the caller must not free them.
  switch (Code) {
    case ExitCode::Success: return "Success";
    case ExitCode::UnexpectedError: return "UnexpectedError";
    case ExitCode::BadArguments: return "BadArguments";
    case ExitCode::NotElevated: return "NotElevated";
    case ExitCode::CapsuleMissing: return "CapsuleMissing";
    case ExitCode::WrongFile: return "WrongFile";
    case ExitCode::CheckFailed: return "CheckFailed";
    case ExitCode::OnBattery: return "OnBattery";
    case ExitCode::BatteryLow: return "BatteryLow";
    case ExitCode::PowerUnreadable: return "PowerUnreadable";
    case ExitCode::BitLockerNotSuspended: return "BitLockerNotSuspended";
    case ExitCode::BitLockerUnreadable: return "BitLockerUnreadable";
    case ExitCode::TimedOut: return "TimedOut";
    case ExitCode::FlashFailed: return "FlashFailed";
    case ExitCode::MeUpdateFailed: return "MeUpdateFailed";
    case ExitCode::MeStateUnknown: return "MeStateUnknown";
    case ExitCode::NoMeDriver: return "NoMeDriver";
    case ExitCode::CapsuleChanged: return "CapsuleChanged";
    case ExitCode::RestartFirst: return "RestartFirst";
    case ExitCode::BiosNotApplied: return "BiosNotApplied";
    case ExitCode::LastUpdateFailed: return "LastUpdateFailed";
    case ExitCode::NoUpdateRecorded: return "NoUpdateRecorded";
    case ExitCode::BiosUnreadable: return "BiosUnreadable";
    case ExitCode::AnotherUpdateRunning: return "AnotherUpdateRunning";
    case ExitCode::RestartStarted: return "RestartStarted";
    case ExitCode::RestartNeeded: return "RestartNeeded";
  }
  // Reached by a number cast to ExitCode that matches no enumerator, such as 7; it then reads the
  // same as code 1.
  return "UnexpectedError";
}

}  // namespace update
