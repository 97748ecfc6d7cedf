#include "app/FlashGuards.h"

#include <algorithm>

#include "app/Texts.h"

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

FlashGuardResult PassFlashGuards(int MinimumBattery, bool ReadOnly) {
  FlashGuardResult result;
  SYSTEM_POWER_STATUS power = {};
  const bool read = platform::seams::ReadPowerStatus(power);
  result.Refusal = JudgePower(read, power, MinimumBattery);
  result.PowerReading = PowerText(read, power);
  if (result.Refusal != FlashRefusal::None) {
    return result;
  }
  const BitLockerState state = platform::seams::ReadBitLockerState();
  result.Refusal = JudgeBitLockerState(state);
  result.BitLockerReading = BitLockerText(state);
  if (ReadOnly) {
    // The update would suspend a protected volume for one restart.
    if (state == BitLockerState::Protected) {
      result.Refusal = FlashRefusal::None;
    }
    return result;
  }
  // The suspension changes the machine: the last step before the flash.
  if (state == BitLockerState::Protected) {
    const BitLockerSuspension suspension = platform::seams::SuspendBitLockerForOneRestart();
    if (suspension == BitLockerSuspension::Suspended) {
      result.BitLockerNote = texts::BitLockerSuspended;
    } else if (suspension == BitLockerSuspension::AlreadySuspended) {
      result.BitLockerNote = texts::BitLockerStaysSuspended;
    }
    result.Refusal = JudgeBitLocker(suspension);
  }
  return result;
}

const wchar_t* RefusalText(FlashRefusal Refusal) {
  switch (Refusal) {
    case FlashRefusal::None:
      break;
    case FlashRefusal::OnBattery:
      return texts::OnBattery;
    case FlashRefusal::BatteryLow:
      return texts::BatteryLow;
    case FlashRefusal::PowerUnreadable:
      return texts::PowerUnreadable;
    case FlashRefusal::BitLockerNotSuspended:
      return texts::BitLockerNotSuspended;
    case FlashRefusal::BitLockerUnreadable:
      return texts::BitLockerUnreadable;
    case FlashRefusal::BitLockerNoRestartCount:
      return texts::BitLockerNoRestartCount;
  }
  return nullptr;
}
