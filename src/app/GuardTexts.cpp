#include "app/GuardTexts.h"

#include "app/Texts.h"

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

const wchar_t* BitLockerNoteText(BitLockerAction Action) {
  switch (Action) {
    case BitLockerAction::Suspended:
      return texts::BitLockerSuspended;
    case BitLockerAction::StaysSuspended:
      return texts::BitLockerStaysSuspended;
    case BitLockerAction::Resumed:
      return texts::BitLockerResumed;
    case BitLockerAction::None:
      break;
  }
  return nullptr;
}
