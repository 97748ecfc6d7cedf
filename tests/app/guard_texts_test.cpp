// The window's words for what the guards decided: every refusal says why,
// each in its own words, and every BitLocker action has its note.
#include <gtest/gtest.h>

#include <set>

#include "app/GuardTexts.h"
#include "app/Texts.h"
#include "platform/Types.h"

namespace {

// Every refusal says why, each in its own words.
TEST(GuardTexts, EveryRefusalHasItsOwnText) {
  const FlashRefusal refusals[] = {FlashRefusal::OnBattery,           FlashRefusal::BatteryLow,
                                   FlashRefusal::PowerUnreadable,     FlashRefusal::BitLockerNotSuspended,
                                   FlashRefusal::BitLockerUnreadable, FlashRefusal::BitLockerNoRestartCount};
  std::set<String> shown;
  for (FlashRefusal refusal : refusals) {
    SCOPED_TRACE(static_cast<int>(refusal));
    ASSERT_NE(RefusalText(refusal), nullptr);
    EXPECT_TRUE(shown.insert(RefusalText(refusal)).second);
  }
  EXPECT_EQ(RefusalText(FlashRefusal::None), nullptr);
}

// What became of BitLocker is told in the note the window's texts give it.
TEST(GuardTexts, EachBitLockerActionHasItsNote) {
  EXPECT_EQ(BitLockerNoteText(BitLockerAction::None), nullptr);
  EXPECT_EQ(String(BitLockerNoteText(BitLockerAction::Suspended)), String(texts::BitLockerSuspended));
  EXPECT_EQ(String(BitLockerNoteText(BitLockerAction::StaysSuspended)), String(texts::BitLockerStaysSuspended));
  EXPECT_EQ(String(BitLockerNoteText(BitLockerAction::Resumed)), String(texts::BitLockerResumed));
}

}  // namespace
