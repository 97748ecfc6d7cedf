#include "app/FlashGuards.h"

#include <atomic>

#include "app/Texts.h"
#include "app/UpdateEvents.h"

using platform::seams::BitLockerState;
using platform::seams::BitLockerSuspension;

namespace {

// Written by the worker before it arms the event, read by the UI thread.
std::atomic<FlashRefusal> lastRefusal{FlashRefusal::None};
std::atomic<bool> bitLockerSuspended{false};
std::atomic<bool> bitLockerLeftSuspended{false};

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

bool PassFlashGuards(HWND Window) {
  bitLockerSuspended.store(false);
  bitLockerLeftSuspended.store(false);
  SYSTEM_POWER_STATUS power = {};
  const bool read = platform::seams::ReadPowerStatus(power);
  FlashRefusal refusal = JudgePower(read, power);
  if (refusal == FlashRefusal::None) {
    const BitLockerState state = platform::seams::ReadBitLockerState();
    refusal = JudgeBitLockerState(state);
    // The suspension changes the machine: the last step before the flash.
    if (state == BitLockerState::Protected) {
      const BitLockerSuspension suspension = platform::seams::SuspendBitLockerForOneRestart();
      bitLockerSuspended.store(suspension == BitLockerSuspension::Suspended);
      bitLockerLeftSuspended.store(suspension == BitLockerSuspension::AlreadySuspended);
      refusal = JudgeBitLocker(suspension);
    }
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
  bitLockerLeftSuspended.store(false);
}

FlashRefusal LastFlashRefusal() {
  return lastRefusal.load();
}

bool BitLockerSuspendedUntilRestart() {
  return bitLockerSuspended.load();
}

const wchar_t* BitLockerNote() {
  if (bitLockerSuspended.load()) {
    return texts::BitLockerSuspended;
  }
  if (bitLockerLeftSuspended.load()) {
    return texts::BitLockerStaysSuspended;
  }
  return nullptr;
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
