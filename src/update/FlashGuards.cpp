#include "update/FlashGuards.h"

#include <algorithm>


using platform::seams::BitLockerState;
using platform::seams::BitLockerSuspension;

namespace {

// SYSTEM_POWER_STATUS values (winbase.h has no names for them).
constexpr BYTE AcOffline = 0;
constexpr BYTE AcOnline = 1;
constexpr BYTE NoSystemBattery = 128;
constexpr BYTE UnknownBatteryFlag = 255;
constexpr BYTE UnknownPercent = 255;

String PowerText(bool Read, const SYSTEM_POWER_STATUS& Status) {
  if (!Read) {
    return L"unreadable";
  }
  if (Status.BatteryFlag != UnknownBatteryFlag && (Status.BatteryFlag & NoSystemBattery) != 0) {
    return L"no system battery";
  }
  const String line = Status.ACLineStatus == AcOnline    ? L"AC online"
                      : Status.ACLineStatus == AcOffline ? L"on battery"
                                                         : L"AC unknown";
  const String level =
      Status.BatteryLifePercent == UnknownPercent ? L"level unknown" : std::to_wstring(Status.BatteryLifePercent) + L" %";
  return line + L", battery " + level;
}

String BitLockerText(BitLockerState State) {
  switch (State) {
    case BitLockerState::NoInterface:
      return L"no BitLocker interface";
    case BitLockerState::NotProtected:
      return L"not protected";
    case BitLockerState::Protected:
      return L"protected";
    case BitLockerState::Unreadable:
      break;
  }
  return L"unreadable";
}

}  // namespace

FlashRefusal JudgePower(bool Read, const SYSTEM_POWER_STATUS& Status, int MinimumBattery) {
  if (!Read || Status.BatteryFlag == UnknownBatteryFlag) {
    return FlashRefusal::PowerUnreadable;
  }
  // A desktop runs on mains whatever the AC line reports.
  if ((Status.BatteryFlag & NoSystemBattery) != 0) {
    return FlashRefusal::None;
  }
  if (Status.ACLineStatus == AcOffline) {
    return FlashRefusal::OnBattery;
  }
  if (Status.ACLineStatus != AcOnline || Status.BatteryLifePercent == UnknownPercent) {
    return FlashRefusal::PowerUnreadable;
  }
  // An adapter can fail during a flash: the battery must carry it to the end.
  if (Status.BatteryLifePercent < std::max(MinimumBattery, MinimumBatteryPercent)) {
    return FlashRefusal::BatteryLow;
  }
  return FlashRefusal::None;
}

FlashRefusal JudgeBitLockerState(BitLockerState State) {
  switch (State) {
    case BitLockerState::NoInterface:
    case BitLockerState::NotProtected:
      return FlashRefusal::None;
    case BitLockerState::Protected:
      return FlashRefusal::BitLockerNotSuspended;
    case BitLockerState::Unreadable:
      break;
  }
  return FlashRefusal::BitLockerUnreadable;
}

FlashRefusal JudgeBitLocker(BitLockerSuspension Suspension) {
  switch (Suspension) {
    case BitLockerSuspension::Suspended:
    case BitLockerSuspension::AlreadySuspended:
      return FlashRefusal::None;
    case BitLockerSuspension::Refused:
      return FlashRefusal::BitLockerNotSuspended;
    case BitLockerSuspension::RefusedNoRestartCount:
      return FlashRefusal::BitLockerNoRestartCount;
    case BitLockerSuspension::Unreadable:
      break;
  }
  return FlashRefusal::BitLockerUnreadable;
}

namespace {

// What the checks learn that the preparing step needs.
struct GuardContext {
  int MinimumBattery = MinimumBatteryPercent;
  bool BitLockerProtected = false;
};

// A check before the flash: it only reads, and answers a refusal (None to
// pass) with what it read.
struct GuardCheck {
  const wchar_t* Name;
  FlashRefusal (*Check)(GuardContext& Context, String& Reading);
};

FlashRefusal CheckPower(GuardContext& Context, String& Reading) {
  SYSTEM_POWER_STATUS power = {};
  const bool read = platform::seams::ReadPowerStatus(power);
  Reading = PowerText(read, power);
  return JudgePower(read, power, Context.MinimumBattery);
}

FlashRefusal CheckBitLocker(GuardContext& Context, String& Reading) {
  const BitLockerState state = platform::seams::ReadBitLockerState();
  Reading = BitLockerText(state);
  // A protected volume passes the check: the preparing step suspends it.
  Context.BitLockerProtected = state == BitLockerState::Protected;
  return Context.BitLockerProtected ? FlashRefusal::None : JudgeBitLockerState(state);
}

// The checks in their order; a new guard is one entry here (and its
// refusal's text in the window's RefusalText).
constexpr GuardCheck GuardChecks[] = {
    {L"power", CheckPower},
    {L"BitLocker", CheckBitLocker},
};

// The one step that changes the machine, after every check passed: a
// protected volume's BitLocker suspended for one restart.
FlashRefusal PrepareForFlash(FlashGuardResult& Result) {
  if (!Result.BitLockerToSuspend) {
    return FlashRefusal::None;
  }
  const BitLockerSuspension suspension = platform::seams::SuspendBitLockerForOneRestart();
  if (suspension == BitLockerSuspension::Suspended) {
    Result.BitLocker = BitLockerAction::Suspended;
  } else if (suspension == BitLockerSuspension::AlreadySuspended) {
    Result.BitLocker = BitLockerAction::StaysSuspended;
  }
  return JudgeBitLocker(suspension);
}

}  // namespace

FlashGuardResult ReadFlashGuards(int MinimumBattery) {
  FlashGuardResult result;
  GuardContext context;
  context.MinimumBattery = MinimumBattery;
  for (const GuardCheck& guard : GuardChecks) {
    GuardReading reading;
    reading.Name = guard.Name;
    result.Refusal = guard.Check(context, reading.Reading);
    reading.Refused = result.Refusal != FlashRefusal::None;
    result.Readings.push_back(reading);
    if (reading.Refused) {
      return result;
    }
  }
  result.BitLockerToSuspend = context.BitLockerProtected;
  return result;
}

void SuspendForFlash(FlashGuardResult& Result) {
  if (Result.Refusal == FlashRefusal::None) {
    Result.Refusal = PrepareForFlash(Result);
  }
}

void PlanSuspensionForCheck(FlashGuardResult& Result) {
  if (Result.Refusal == FlashRefusal::None && Result.BitLockerToSuspend) {
    Result.Refusal = JudgeBitLocker(platform::seams::PlanBitLockerSuspension());
  }
}

FlashGuardResult PassFlashGuards(int MinimumBattery, bool ReadOnly) {
  FlashGuardResult result = ReadFlashGuards(MinimumBattery);
  // A check (ReadOnly) changes nothing: it ends with the reads, and answers
  // what the suspension would, where that is known without suspending (a
  // system whose suspension takes no restart count refuses).
  if (!ReadOnly) {
    SuspendForFlash(result);
  } else {
    PlanSuspensionForCheck(result);
  }
  return result;
}

void ResumeWithoutFlash(BitLockerAction& Action) {
  if (Action == BitLockerAction::Suspended && platform::seams::ResumeBitLocker()) {
    Action = BitLockerAction::Resumed;
  }
}
