#include "app/FlashGuards.h"

#include <atomic>

#include "app/Texts.h"
#include "app/UpdateEvents.h"

using platform::seams::BitLockerSuspension;

namespace {

// Written by the worker before it arms the event, read by the UI thread.
std::atomic<FlashRefusal> lastRefusal{FlashRefusal::None};
std::atomic<bool> bitLockerSuspended{false};

// SYSTEM_POWER_STATUS values (winbase.h has no names for them).
constexpr BYTE AcOffline = 0;
constexpr BYTE AcOnline = 1;
constexpr BYTE NoSystemBattery = 128;
constexpr BYTE UnknownBatteryFlag = 255;
constexpr BYTE UnknownPercent = 255;

}  // namespace

FlashRefusal JudgePower(bool Read, const SYSTEM_POWER_STATUS& Status) {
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
  if (Status.BatteryLifePercent < MinimumBatteryPercent) {
    return FlashRefusal::BatteryLow;
  }
  return FlashRefusal::None;
}

FlashRefusal JudgeBitLocker(BitLockerSuspension Suspension) {
  switch (Suspension) {
    case BitLockerSuspension::NoInterface:
    case BitLockerSuspension::NotProtected:
    case BitLockerSuspension::Suspended:
      return FlashRefusal::None;
    case BitLockerSuspension::Refused:
      return FlashRefusal::BitLockerNotSuspended;
    case BitLockerSuspension::Unreadable:
      break;
  }
  return FlashRefusal::BitLockerUnreadable;
}

bool PassFlashGuards(HWND Window) {
  bitLockerSuspended.store(false);
  SYSTEM_POWER_STATUS power = {};
  const bool read = platform::seams::ReadPowerStatus(power);
  FlashRefusal refusal = JudgePower(read, power);
  if (refusal == FlashRefusal::None) {
    const BitLockerSuspension suspension = platform::seams::SuspendBitLocker();
    bitLockerSuspended.store(suspension == BitLockerSuspension::Suspended);
    refusal = JudgeBitLocker(suspension);
  }
  lastRefusal.store(refusal);
  if (refusal == FlashRefusal::None) {
    return true;
  }
  RaiseEvent(Window, GuardRefusedTimer);
  return false;
}

void ResetFlashGuards() {
  lastRefusal.store(FlashRefusal::None);
  bitLockerSuspended.store(false);
}

FlashRefusal LastFlashRefusal() {
  return lastRefusal.load();
}

bool BitLockerSuspendedUntilRestart() {
  return bitLockerSuspended.load();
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
  }
  return nullptr;
}
