/*
 * Checks how a button's text effect, margin and appearance objects store, copy and report their
 * values, and how text painted through their painters looks pixel by pixel. A test hangs a
 * recorder on an object, acts on it, and then reads how many notices came and from whom; nested
 * objects are expected to report under the name of the object that holds them. Order matters for
 * the states: apart from Raised they are built from Raised on first read, so the fixture sets
 * Raised up before a test touches another one. Painting tests draw into small bitmaps on a flat
 * background and compare them with a second drawing or look for ink by colour. The last test
 * repeats painting and measuring for the six states and compares handle counts before and after.
 */
#include "gui/controls/GsButton.h"

#include "PixelTools.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

using namespace rendertest;
using namespace gs;

namespace {

// DT_VCENTER works only together with DT_SINGLELINE, so the three flags belong together.
constexpr UINT kCentred = DT_CENTER | DT_VCENTER | DT_SINGLELINE;

// Counts notices and remembers their senders.
struct Notices {
  // The lambda keeps this object's address, so a Notices has to stay where it is for as long as a
  // notice can still arrive.
  TNotifyEvent Handler() {
    return [this](TObject* sender) { senders.push_back(sender); };
  }
  size_t Count() const { return senders.size(); }
  // In order of arrival. The pointers are only compared, never owned or followed.
  std::vector<TObject*> senders;
};

// Compares five attributes by value, so two separate font objects can match. Tests that care about
// identity compare the pointers as well.
bool SameFont(TFont* a, TFont* b) {
  return a->Name() == b->Name() && a->Height() == b->Height() && a->Color() == b->Color() &&
         a->Style() == b->Style() && a->Charset() == b->Charset();
}

// Runs the assignment and turns an EConvertError into its text. When nothing is thrown the marker
// text comes back, so the comparison fails with a readable message; other exception types pass
// through to the test framework.
std::wstring AssignErrorText(const std::function<void()>& assign) {
  try {
    assign();
  } catch (const EConvertError& e) {
    return e.Message();
  }
  return L"(no error)";
}

// ===========================================================================
// GsTextRadiationEffect

TEST(GsTextRadiationEffect, StartsWithTheDefaultCaptionStyle) {
  GsTextRadiationEffect effect;
  TFont fresh;
  EXPECT_EQ(effect.Opacity(), 255);
  EXPECT_EQ(effect.Radius(), 0u);
  EXPECT_EQ(effect.Spread(), 0);
  // A TColor holds its bytes as blue, green, red from high to low, so this is red 255, green 255,
  // blue 191: a pale yellow.
  EXPECT_EQ(effect.Color(), static_cast<TColor>(0x00BFFFFF));
  EXPECT_EQ(effect.RadiationX(), 0);
  EXPECT_EQ(effect.RadiationY(), 0);
  EXPECT_EQ(effect.OffsetX(), 0);
  EXPECT_EQ(effect.OffsetY(), 0);
  EXPECT_TRUE(SameFont(effect.Font(), &fresh));
  EXPECT_NE(effect.GetPainter(), nullptr);
}

// One property seen from three sides: writing the value a new effect already has, writing a
// different one, and asking whether the different one has arrived. The name only labels failures.
struct SetterCase {
  const char* name;
  std::function<void(GsTextRadiationEffect&)> setSame;
  std::function<void(GsTextRadiationEffect&)> setOther;
  std::function<bool(GsTextRadiationEffect&)> holdsOther;
};

TEST(GsTextRadiationEffect, ReportsRealChangesOnlyAndKeepsGlowValuesInItsPainter) {
  // The setSame values repeat the constructor defaults, such as 255 for opacity, so they count as
  // equal only on an untouched effect. The first six rows also look into the glow painter, because
  // the effect and the painter that draws must not disagree; the two offsets are asked of the
  // effect alone.
  const SetterCase cases[] = {
      {"Opacity", [](auto& e) { e.SetOpacity(255); }, [](auto& e) { e.SetOpacity(10); },
       [](auto& e) { return e.Opacity() == 10 && e.GetGlowPainter()->Opacity == 10; }},
      {"Radius", [](auto& e) { e.SetRadius(0); }, [](auto& e) { e.SetRadius(4); },
       [](auto& e) { return e.Radius() == 4 && e.GetGlowPainter()->Radius == 4; }},
      {"Spread", [](auto& e) { e.SetSpread(0); }, [](auto& e) { e.SetSpread(99); },
       [](auto& e) { return e.Spread() == 99 && e.GetGlowPainter()->Spread == 99; }},
      {"Color", [](auto& e) { e.SetColor(0x00BFFFFF); }, [](auto& e) { e.SetColor(clRed); },
       [](auto& e) { return e.Color() == clRed && e.GetGlowPainter()->GlowColor == clRed; }},
      {"RadiationX", [](auto& e) { e.SetRadiationX(0); }, [](auto& e) { e.SetRadiationX(-3); },
       [](auto& e) { return e.RadiationX() == -3 && e.GetGlowPainter()->Radiation.x == -3; }},
      {"RadiationY", [](auto& e) { e.SetRadiationY(0); }, [](auto& e) { e.SetRadiationY(5); },
       [](auto& e) { return e.RadiationY() == 5 && e.GetGlowPainter()->Radiation.y == 5; }},
      {"OffsetX", [](auto& e) { e.SetOffsetX(0); }, [](auto& e) { e.SetOffsetX(2); },
       [](auto& e) { return e.OffsetX() == 2; }},
      {"OffsetY", [](auto& e) { e.SetOffsetY(0); }, [](auto& e) { e.SetOffsetY(-1); },
       [](auto& e) { return e.OffsetY() == -1; }},
  };
  for (const SetterCase& c : cases) {
    Notices notices;
    // A new effect for each row keeps the defaults in place for setSame and lets the count start
    // at zero.
    GsTextRadiationEffect effect(notices.Handler());
    c.setSame(effect);
    EXPECT_EQ(notices.Count(), 0u) << c.name << ": an equal value is no change";
    c.setOther(effect);
    EXPECT_EQ(notices.Count(), 1u) << c.name;
    EXPECT_TRUE(c.holdsOther(effect)) << c.name;
    // Stops here when nothing was reported, since the next line reads the first element.
    ASSERT_FALSE(notices.senders.empty());
    EXPECT_EQ(notices.senders[0], &effect) << c.name;
  }
}

TEST(GsTextRadiationEffect, WritingAFontCopiesItButEditsInPlaceAreNotReported) {
  Notices notices;
  GsTextRadiationEffect effect(notices.Handler());
  // Taken before the write, so the later comparison shows that SetFont copied into the existing
  // font and did not swap the object. Pointers handed out earlier therefore stay good.
  TFont* own = effect.Font();
  TFont other;
  UseTestFont(&other, clLime);
  effect.SetFont(&other);
  EXPECT_EQ(effect.Font(), own);
  EXPECT_TRUE(SameFont(own, &other));
  EXPECT_EQ(notices.Count(), 1u);
  // Writing the effect's own font back is no change, and a colour set through Font() does not go
  // through SetFont, so the count stays at 1. Code that edits the font in place cannot rely on a
  // notice.
  effect.SetFont(own);
  effect.Font()->SetColor(clRed);
  EXPECT_EQ(notices.Count(), 1u);
}

TEST(GsTextRadiationEffect, AssignCopiesEverythingAndReportsOnceAtTheDestination) {
  Notices sourceNotices, destNotices;
  GsTextRadiationEffect source(sourceNotices.Handler());
  source.SetOpacity(17);
  source.SetRadius(6);
  source.SetSpread(80);
  source.SetColor(clBlue);
  source.SetRadiationX(3);
  source.SetRadiationY(-2);
  source.SetOffsetX(1);
  source.SetOffsetY(4);
  UseTestFont(source.Font(), clFuchsia);
  // The setters above have already reported to the source's recorder. Remembering the count here
  // lets the test show that being copied from adds nothing to it.
  const size_t sourceBefore = sourceNotices.Count();

  GsTextRadiationEffect dest(destNotices.Handler());
  TFont* destFont = dest.Font();
  dest.Assign(&source);

  // Eight values and a font are copied, yet one notice arrives: a listener sees the finished copy
  // once and not a series of half-copied stages.
  EXPECT_EQ(destNotices.Count(), 1u);
  EXPECT_EQ(destNotices.senders[0], &dest);
  EXPECT_EQ(sourceNotices.Count(), sourceBefore);
  EXPECT_EQ(dest.Opacity(), 17);
  EXPECT_EQ(dest.Radius(), 6u);
  EXPECT_EQ(dest.Spread(), 80);
  EXPECT_EQ(dest.Color(), clBlue);
  EXPECT_EQ(dest.RadiationX(), 3);
  EXPECT_EQ(dest.RadiationY(), -2);
  EXPECT_EQ(dest.OffsetX(), 1);
  EXPECT_EQ(dest.OffsetY(), 4);
  EXPECT_EQ(dest.Font(), destFont);
  EXPECT_TRUE(SameFont(dest.Font(), source.Font()));
}

TEST(PropertyObjects, AssignFromNothingOrFromAStrangerIsTheAssignmentError) {
  GsTextRadiationEffect effect;
  TFont font;
  GsTextMargins margins;
  GsButtonOuterGlowTextEffect textEffect;
  GsButtonAppearance appearance;
  // The message names the class of the source first, or nil when there is none, and then the class
  // of the destination. The pairs below run in both directions to show that the two names are not
  // mixed up.
  EXPECT_EQ(AssignErrorText([&] { effect.Assign(nullptr); }), L"Cannot assign a nil to a GsTextRadiationEffect");
  EXPECT_EQ(AssignErrorText([&] { effect.Assign(&font); }), L"Cannot assign a TFont to a GsTextRadiationEffect");
  EXPECT_EQ(AssignErrorText([&] { font.Assign(&effect); }), L"Cannot assign a GsTextRadiationEffect to a TFont");
  EXPECT_EQ(AssignErrorText([&] { effect.Assign(&margins); }),
            L"Cannot assign a GsTextMargins to a GsTextRadiationEffect");
  EXPECT_EQ(AssignErrorText([&] { margins.Assign(&textEffect); }),
            L"Cannot assign a GsButtonOuterGlowTextEffect to a GsTextMargins");
  EXPECT_EQ(AssignErrorText([&] { textEffect.Assign(&appearance); }),
            L"Cannot assign a GsButtonAppearance to a GsButtonOuterGlowTextEffect");
  EXPECT_EQ(AssignErrorText([&] { appearance.Assign(nullptr); }), L"Cannot assign a nil to a GsButtonAppearance");
}

// ===========================================================================
// GsButtonOuterGlowTextEffect

class TextEffectStates : public ::testing::Test {
 protected:
  // Only Raised is touched here, so no other state has been made when a test body begins. OffsetY
  // is left at its default, and the values differ from the defaults so that a copy can be told
  // from a new effect.
  TextEffectStates() {
    GsTextRadiationEffect* raised = effects.Raised();
    UseTestFont(raised->Font(), clNavy);
    raised->SetRadius(4);
    raised->SetSpread(30);
    raised->SetOpacity(200);
    raised->SetColor(clYellow);
    raised->SetRadiationX(1);
    raised->SetRadiationY(2);
    raised->SetOffsetX(-1);
  }
  // Compares with the literal numbers from the constructor, not with the current values of Raised.
  // The font is left to the callers, because Disabled changes its colour.
  static void ExpectCopyOfRaised(GsTextRadiationEffect* e, GsTextRadiationEffect* raised) {
    EXPECT_NE(e, raised);
    EXPECT_EQ(e->Radius(), 4u);
    EXPECT_EQ(e->Spread(), 30);
    EXPECT_EQ(e->Opacity(), 200);
    EXPECT_EQ(e->Color(), clYellow);
    EXPECT_EQ(e->RadiationX(), 1);
    EXPECT_EQ(e->RadiationY(), 2);
    EXPECT_EQ(e->OffsetX(), -1);
    EXPECT_EQ(e->OffsetY(), 0);
  }
  GsButtonOuterGlowTextEffect effects;
};

TEST_F(TextEffectStates, SunkenTakesRaisedFontMovesByTwoAndKeepsDefaultGlow) {
  GsTextRadiationEffect* sunken = effects.Sunken();
  EXPECT_TRUE(SameFont(sunken->Font(), effects.Raised()->Font()));
  // The offset is 2 in its own right and is not added to the one in Raised: -1 + 2 would give 1.
  // The glow values that follow are those of a new effect, so only the font comes from Raised.
  EXPECT_EQ(sunken->OffsetX(), 2);
  EXPECT_EQ(sunken->OffsetY(), 2);
  EXPECT_EQ(sunken->Radius(), 0u);
  EXPECT_EQ(sunken->Spread(), 0);
  EXPECT_EQ(sunken->Opacity(), 255);
  EXPECT_EQ(sunken->Color(), static_cast<TColor>(0x00BFFFFF));
  EXPECT_EQ(sunken->RadiationX(), 0);
  EXPECT_EQ(sunken->RadiationY(), 0);
  EXPECT_EQ(effects.Sunken(), sunken) << "made once";
}

TEST_F(TextEffectStates, HoveredFocusedActiveAreCopiesAndDisabledIsGreyed) {
  for (GsTextRadiationEffect* e : {effects.Hovered(), effects.Focused(), effects.Active()}) {
    ExpectCopyOfRaised(e, effects.Raised());
    EXPECT_TRUE(SameFont(e->Font(), effects.Raised()->Font()));
  }
  // Disabled is a full copy with one difference, the font colour. The last check of this test
  // shows that greying it did not reach back into the font of Raised.
  GsTextRadiationEffect* disabled = effects.Disabled();
  ExpectCopyOfRaised(disabled, effects.Raised());
  EXPECT_EQ(disabled->Font()->Color(), clGrayText);
  EXPECT_EQ(disabled->Font()->Name(), effects.Raised()->Font()->Name());
  EXPECT_EQ(effects.Raised()->Font()->Color(), clNavy);
}

TEST_F(TextEffectStates, AStateIsACopyTakenAtItsFirstRead) {
  GsTextRadiationEffect* hovered = effects.Hovered();
  // Hovered has been read by now, so its navy font and radius 4 are fixed. Focused has not been
  // read, so it will pick up radius 9.
  effects.Raised()->Font()->SetColor(clMaroon);
  effects.Raised()->SetRadius(9);
  EXPECT_EQ(effects.Hovered(), hovered);
  EXPECT_EQ(hovered->Font()->Color(), clNavy);
  EXPECT_EQ(hovered->Radius(), 4u);
  EXPECT_EQ(effects.Focused()->Radius(), 9u) << "read for the first time after the change";
}

TEST_F(TextEffectStates, StatePaintersFollowTheStateAndFallBackToRaised) {
  TTextPainter* raised = effects.Raised()->GetPainter();
  EXPECT_EQ(effects.GetStatePainter(gsRaised), raised);
  // State numbers outside the known range, above or below, get the painter of Raised and raise no
  // error.
  EXPECT_EQ(effects.GetStatePainter(7), raised);
  EXPECT_EQ(effects.GetStatePainter(-1), raised);
  EXPECT_EQ(effects.GetStatePainter(gsSunken), effects.Sunken()->GetPainter());
  EXPECT_EQ(effects.GetStatePainter(gsHovered), effects.Hovered()->GetPainter());
  EXPECT_EQ(effects.GetStatePainter(gsDisabled), effects.Disabled()->GetPainter());
  EXPECT_EQ(effects.GetStatePainter(gsFocused), effects.Focused()->GetPainter());
  EXPECT_EQ(effects.GetStatePainter(gsActive), effects.Active()->GetPainter());
  // Without this the comparisons above would also hold if every state shared one painter.
  EXPECT_NE(effects.GetStatePainter(gsActive), raised);
}

TEST_F(TextEffectStates, WritingAStateCopiesIntoItsOwnEffect) {
  Notices notices;
  effects.SetOnChange(notices.Handler());
  GsTextRadiationEffect given;
  given.SetRadius(11);
  effects.SetHovered(&given);
  EXPECT_NE(effects.Hovered(), &given);
  EXPECT_EQ(effects.Hovered()->Radius(), 11u);
  // Only the last sender is looked at, so the test does not depend on how many notices one write
  // produces.
  ASSERT_FALSE(notices.senders.empty());
  EXPECT_EQ(notices.senders.back(), &effects) << "reported as a change of the text effect";
  const size_t before = notices.Count();
  // Here source and destination are the same object. The write has to notice this and leave
  // without a report.
  effects.SetHovered(effects.Hovered());
  EXPECT_EQ(notices.Count(), before) << "writing the stored object does nothing";
  EXPECT_EQ(AssignErrorText([&] { effects.SetSunken(nullptr); }),
            L"Cannot assign a nil to a GsTextRadiationEffect");
}

TEST_F(TextEffectStates, ChangesOfAStateAreReportedAsChangesOfTheWhole) {
  Notices notices;
  effects.SetOnChange(notices.Handler());
  effects.Raised()->SetRadius(1);
  effects.Active()->SetOffsetY(3);
  // A lower bound, because making Active on first read may report as well. What is fixed is the
  // sender: listeners see the outer object and never the inner effect.
  ASSERT_GE(notices.Count(), 2u);
  for (TObject* sender : notices.senders) EXPECT_EQ(sender, &effects);
}

TEST_F(TextEffectStates, AssignCopiesEveryStateMakingMissingOnes) {
  GsButtonOuterGlowTextEffect dest;
  // Makes the destination's Sunken early and gives it an odd value, so the copy has to overwrite
  // an existing state. The source has no Sunken yet; reading it during the copy builds one with
  // offset 2, which must replace the 9.
  dest.Sunken()->SetOffsetX(9);
  dest.Assign(&effects);
  ExpectCopyOfRaised(dest.Raised(), effects.Raised());
  EXPECT_EQ(dest.Sunken()->OffsetX(), 2) << "the source's Sunken, made on demand";
  EXPECT_EQ(dest.Disabled()->Font()->Color(), clGrayText);
  EXPECT_EQ(dest.Active()->Radius(), 4u);
}

// ===========================================================================
// GsTextMargins

TEST(GsTextMargins, EveryWriteReportsAndAssignReportsOnce) {
  Notices notices;
  GsTextMargins margins;
  // The OR of the four values is zero only when each of them is zero.
  EXPECT_EQ(margins.Left() | margins.Right() | margins.Top() | margins.Bottom(), 0);
  margins.SetOnChange(notices.Handler());
  // The margins still hold 0, so this write and the one to Top change nothing. They are counted
  // all the same, unlike in GsTextRadiationEffect, where an equal value stays silent.
  margins.SetLeft(0);
  margins.SetRight(5);
  margins.SetTop(0);
  margins.SetBottom(6);
  EXPECT_EQ(notices.Count(), 4u) << "an equal value reports too";

  Notices destNotices;
  GsTextMargins dest;
  dest.SetOnChange(destNotices.Handler());
  margins.SetLeft(3);
  dest.Assign(&margins);
  // Four values are copied but one report arrives, with the destination as its sender.
  EXPECT_EQ(destNotices.Count(), 1u);
  EXPECT_EQ(destNotices.senders[0], &dest);
  EXPECT_EQ(dest.Left(), 3);
  EXPECT_EQ(dest.Right(), 5);
  EXPECT_EQ(dest.Top(), 0);
  EXPECT_EQ(dest.Bottom(), 6);
}

// ===========================================================================
// GsButtonAppearance

struct Reports {
  GsAppearanceChangeEvent Handler() {
    return [this](TObject* sender, int state) {
      senders.push_back(sender);
      states.push_back(state);
    };
  }
  std::vector<TObject*> senders;
  std::vector<int> states;
};

TEST(GsButtonAppearance, EmptyStatesFallBackAlongTheChain) {
  // Describes which pictures are loaded, the state asked for, and the number of the state whose
  // picture should be used.
  struct Case {
    bool hovered;  // Raised is always loaded
    int state;
    int used;
  };
  // With only Raised loaded, every request ends at 0. Once Hovered has a picture, empty Sunken,
  // Focused and Active stop at 2 on their way to Raised, while Disabled and unknown numbers go
  // straight to 0.
  const Case cases[] = {
      {false, gsRaised, 0},   {false, gsSunken, 0}, {false, gsHovered, 0}, {false, gsDisabled, 0},
      {false, gsFocused, 0},  {false, gsActive, 0}, {false, 7, 0},         {false, -1, 0},
      {true, gsSunken, 2},    {true, gsFocused, 2}, {true, gsActive, 2},   {true, gsHovered, 2},
      {true, gsDisabled, 0},  {true, 6, 0},
  };
  for (const Case& c : cases) {
    GsButtonAppearance appearance;
    appearance.Raised()->SetSize(8, 4);
    if (c.hovered) appearance.Hovered()->SetSize(8, 4);
    appearance.Disabled()->SetSize(8, 0);  // no height: still empty
    // A number that no row expects, so an output that was never written shows up as a failure.
    int used = -99;
    TBitmap* got = appearance.GetStateBitmap(c.state, used);
    EXPECT_EQ(used, c.used) << "state " << c.state << " hovered " << c.hovered;
    // The returned bitmap and the reported number have to name the same state, since a caller may
    // rely on either.
    EXPECT_EQ(got, c.used == 2 ? appearance.Hovered() : appearance.Raised());
  }
}

TEST(GsButtonAppearance, LoadedStatesAnswerForThemselves) {
  GsButtonAppearance appearance;
  for (int state = gsRaised; state <= gsActive; ++state) {
    // Pictures pile up from round to round: by the time Active is asked for, the five states
    // before it are loaded too. A state with its own picture must still answer for itself.
    appearance.Raised()->SetSize(4, 4);
    if (state != gsRaised) {
      TBitmap* bmp = state == gsSunken ? appearance.Sunken()
                     : state == gsDisabled ? appearance.Disabled()
                     : state == gsFocused  ? appearance.Focused()
                     : state == gsActive   ? appearance.Active()
                                           : appearance.Hovered();
      bmp->SetSize(3, 3);
    }
    int used = -1;
    appearance.GetStateBitmap(state, used);
    EXPECT_EQ(used, state);
  }
}

TEST(GsButtonAppearance, WithNothingLoadedTheChainEndsAtRaised) {
  GsButtonAppearance appearance;
  int used = -1;
  // Raised is the end of the chain even when it is empty, so a caller gets its bitmap and has to
  // expect one without a picture.
  EXPECT_EQ(appearance.GetStateBitmap(gsActive, used), appearance.Raised());
  EXPECT_EQ(used, 0);
}

TEST(GsButtonAppearance, ReportsLoadsWritesAndCopiesByState) {
  Reports reports;
  GsButtonAppearance appearance(reports.Handler());
  appearance.Raised()->SetSize(10, 6);  // a picture loaded straight into Raised
  // At least one report must exist before its last entry is read. How many a resize causes is left
  // open.
  ASSERT_FALSE(reports.states.empty());
  EXPECT_EQ(reports.states.back(), 0);
  EXPECT_EQ(reports.senders.back(), &appearance);

  reports.states.clear();
  auto picture = MakeBitmap(5, 5, pf32bit, Bgra{1, 2, 3, 4});
  appearance.SetHovered(picture.get());
  EXPECT_EQ(reports.states, (std::vector<int>{2, 2})) << "once by the copy, once by the write";
  EXPECT_NE(appearance.Hovered(), picture.get());
  // The far corner shows that the whole picture was copied, and the fourth number that its alpha
  // came along.
  EXPECT_EQ(Get(appearance.Hovered(), 4, 4), (Bgra{1, 2, 3, 4}));

  reports.states.clear();
  // A null picture empties the state and is reported, whereas Assign with null on the whole
  // appearance is an error.
  appearance.SetHovered(nullptr);
  EXPECT_TRUE(appearance.Hovered()->Empty());
  EXPECT_FALSE(reports.states.empty());
  EXPECT_EQ(reports.states.back(), 2);

  Reports destReports;
  GsButtonAppearance dest(destReports.Handler());
  appearance.SetActive(picture.get());
  dest.Assign(&appearance);
  EXPECT_EQ(dest.Raised()->Width(), 10);
  EXPECT_EQ(Get(dest.Active(), 0, 0), (Bgra{1, 2, 3, 4}));
  // Searches the reports because neither the order nor the number of them during a copy is fixed.
  // State 5 is Active and 0 is Raised, the two that hold pictures here.
  EXPECT_NE(std::find(destReports.states.begin(), destReports.states.end(), 5), destReports.states.end());
  EXPECT_NE(std::find(destReports.states.begin(), destReports.states.end(), 0), destReports.states.end());
}

// ===========================================================================
// GsOuterGlowTextEffectPainter

class EffectPainter : public ::testing::Test {
 protected:
  // The bitmap is larger than the text rectangle, by 10 pixels left and right and 5 above and
  // below, so that paint spilling over the rectangle can be seen.
  static constexpr int W = 170, H = 50;
  // All three colours sit at 40, so a channel above 40 means that something was painted there.
  const Bgra background{40, 40, 40, 255};
  const TRect rect = Rect(10, 5, 160, 45);

  // Red text and a blue glow can be told apart by channel. Both offsets stay at 0 until a test
  // sets them.
  EffectPainter() {
    UseTestFont(effect.Font(), clRed);
    effect.SetRadius(3);
    effect.SetColor(static_cast<TColor>(0xFF0000));  // blue glow
    effect.SetRadiationX(1);
    effect.SetRadiationY(1);
  }
  // A bitmap with its own font, which the effect's must replace.
  std::unique_ptr<TBitmap> Canvas32() {
    auto bmp = MakeBitmap(W, H, pf32bit, background);
    bmp->Canvas()->Font()->SetName(L"Courier New");
    bmp->Canvas()->Font()->SetColor(clLime);
    return bmp;
  }
  GsTextRadiationEffect effect;
};

TEST_F(EffectPainter, OffsetMovesTextAndGlowTogetherInsideTheCallersRectangle) {
  GsTextRadiationEffect still;
  // A copy of the effect without offset draws the reference picture, so the two drawings differ by
  // nothing but the shift.
  still.Assign(&effect);
  still.SetOffsetX(0);
  still.SetOffsetY(0);
  auto expected = Canvas32();
  still.GetPainter()->DrawText(expected.get(), L"Sunk", &rect, kCentred, FALSE);

  effect.SetOffsetX(2);
  effect.SetOffsetY(2);
  auto moved = Canvas32();
  effect.GetPainter()->DrawText(moved.get(), L"Sunk", &rect, kCentred, FALSE);

  EXPECT_EQ(moved->PixelFormat(), pf32bit) << "painted on a copy";
  // With an offset the target's own font must survive the drawing; without one it is replaced, as
  // a later test shows.
  EXPECT_EQ(moved->Canvas()->Font()->Name(), L"Courier New");
  EXPECT_EQ(moved->Canvas()->Font()->Color(), clLime);
  int red = 0, blue = 0;
  for (int y = 0; y < H; ++y) {
    for (int x = 0; x < W; ++x) {
      Bgra got = Get(moved.get(), x, y);
      // Outside the rectangle even the alpha must be untouched. Inside, the alpha is set to zero
      // on both sides and only the colours are compared.
      if (!rect.Contains(Point(x, y))) {
        ASSERT_EQ(got, background) << "outside " << x << "," << y;
        continue;
      }
      got.a = 0;
      // The first two columns and rows have nothing to receive, because their origin would lie
      // outside the rectangle. They must show plain background.
      if (x < rect.Left + 2 || y < rect.Top + 2) {
        ASSERT_EQ(got, (Bgra{40, 40, 40, 0})) << "strip " << x << "," << y;
        continue;
      }
      // Each pixel comes from two to the left and two up: (12, 7) must equal (10, 5) in the
      // reference.
      Bgra want = Get(expected.get(), x - 2, y - 2);
      want.a = 0;
      ASSERT_EQ(got, want) << x << "," << y;
      // Two empty pictures would agree as well, so text and glow pixels are counted. The upper
      // limit on green keeps the caller's lime from passing as red text.
      red += got.r > 40 && got.g <= 40;
      blue += got.b > 40 && got.r <= 40;
    }
  }
  EXPECT_GT(red, 20) << "the text, in the effect's colour";
  EXPECT_GT(blue, 20) << "its glow";
}

TEST_F(EffectPainter, OffsetTextIsCutAtTheRectanglesRightEdge) {
  // Left-aligned text that just fits: moved right by 6 it must end at the edge.
  effect.SetRadius(0);
  effect.SetRadiationX(0);
  effect.SetRadiationY(0);
  auto bmp = Canvas32();
  TRect fit = Rect(0, 0, 400, 100);
  effect.GetPainter()->CalcRect(bmp->Canvas(), L"WWW", &fit, DT_SINGLELINE);
  // Exactly as wide as the text. After the shift by 6 the last 6 columns would pass the right
  // edge, so they have to be cut off.
  const TRect tight = Rect(20, 5, 20 + fit.Width(), 45);
  effect.SetOffsetX(6);
  effect.GetPainter()->DrawText(bmp.get(), L"WWW", &tight, DT_SINGLELINE | DT_VCENTER, FALSE);
  const TRect ink = Extent(bmp.get(), [](Bgra p) { return p.r > 40; });
  ASSERT_FALSE(ink.IsEmpty());
  EXPECT_LE(ink.Right, tight.Right);
  EXPECT_GE(ink.Left, tight.Left + 6);
}

TEST_F(EffectPainter, WithoutOffsetTheTargetKeepsTheEffectsFont) {
  effect.SetRadius(0);
  auto bmp = Canvas32();
  effect.GetPainter()->DrawText(bmp.get(), L"Plain", &rect, kCentred, FALSE);
  // Drawing without an offset leaves the effect's font selected in the target. A caller that still
  // needs its own font has to set it again.
  EXPECT_TRUE(SameFont(bmp->Canvas()->Font(), effect.Font()));
  const TRect ink = Extent(bmp.get(), [](Bgra p) { return p.r > 40; });
  // The background's green is exactly 40 and neither red nor blue raises it, so more green could
  // only come from the lime of the caller.
  const TRect lime = Extent(bmp.get(), [](Bgra p) { return p.g > 40; });
  EXPECT_FALSE(ink.IsEmpty());
  EXPECT_TRUE(lime.IsEmpty()) << "the caller's colour has no effect";
}

TEST_F(EffectPainter, CanvasTargetsIgnoreTheOffset) {
  auto plain = Canvas32();
  // Passes the canvas and not the bitmap. This way of drawing does not apply the offset, so both
  // pictures must be identical.
  effect.GetPainter()->DrawText(plain->Canvas(), L"Canvas", &rect, kCentred, FALSE);
  effect.SetOffsetX(2);
  effect.SetOffsetY(2);
  auto withOffset = Canvas32();
  effect.GetPainter()->DrawText(withOffset->Canvas(), L"Canvas", &rect, kCentred, FALSE);
  EXPECT_EQ(Pixels(withOffset.get()), Pixels(plain.get()));
  // Makes sure that something was drawn, as two blank bitmaps would also be equal.
  EXPECT_NE(Pixels(plain.get()), Pixels(Canvas32().get()));
}

TEST_F(EffectPainter, MeasuresInTheEffectsFontWhateverTheOffset) {
  auto bmp = Canvas32();
  TRect base = Rect(0, 0, 400, 100);
  // A plain painter measuring the same text in the test font gives the size without any glow.
  TTextPainter plain;
  UseTestFont(bmp->Canvas()->Font(), clRed);
  plain.CalcRect(bmp->Canvas(), L"Measure", &base, DT_SINGLELINE);

  auto other = Canvas32();
  TRect still = Rect(0, 0, 400, 100);
  effect.GetPainter()->CalcRect(other->Canvas(), L"Measure", &still, DT_SINGLELINE);
  effect.SetOffsetX(5);
  effect.SetOffsetY(7);
  TRect moved = Rect(0, 0, 400, 100);
  // Uses the narrow string form, which must measure the same as the wide one.
  effect.GetPainter()->CalcRect(other->Canvas(), "Measure", &moved, DT_SINGLELINE);
  // Radius 3 needs 3 pixels on either side, 6 in all, and the radiation of 1 adds one more on each
  // axis: text of 50 by 16 would measure 57 by 23. The canvas font is Courier New and plays no
  // part.
  EXPECT_EQ(still, Rect(0, 0, base.Right + 6 + 1, base.Bottom + 6 + 1));
  EXPECT_EQ(moved, still);
}

// ===========================================================================
// Handles

TEST(RenderingHandles, PaintersAndEffectsGiveBackEveryHandle) {
  const auto before = HandleCounts::Snapshot();
  {
    // Everything lives in this inner block, so the destructors have run before the second snapshot
    // is taken.
    GsButtonOuterGlowTextEffect effects;
    effects.Raised()->SetRadius(2);
    auto bmp = MakeBitmap(80, 30, pf32bit);
    const TRect rect = Rect(0, 0, 80, 30);
    for (int state = gsRaised; state <= gsActive; ++state) {
      TTextPainter* painter = effects.GetStatePainter(state);
      // Covers both values of the layered flag with a bitmap and with a canvas as target, and wide
      // as well as narrow text.
      for (BOOL layered : {FALSE, TRUE}) {
        painter->DrawText(bmp.get(), L"Leak", &rect, kCentred, layered);
        painter->DrawText(bmp->Canvas(), "Leak", &rect, kCentred, layered);
      }
      // CalcRect writes its result into the rectangle, so it gets a copy.
      TRect r = rect;
      painter->CalcRect(bmp->Canvas(), L"Leak", &r, DT_SINGLELINE);
    }
  }
  EXPECT_EQ(HandleCounts::Difference(before, HandleCounts::Snapshot()), L"");
}

}  // namespace
