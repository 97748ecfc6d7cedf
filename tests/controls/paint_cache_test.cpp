// The pictures a skinned button keeps between paints: after every kind of
// change, in every state, what a paint puts on the window is byte for byte
// what composing the state anew gives. Each change is checked to alter some
// state's picture, so a kept picture that missed it would show.
#include "gui/controls/GsButton.h"

#include "ControlTools.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

using namespace controltest;

namespace {

// The using-declarations make ComposeButton and Paint callable from the tests, so a paint can be
// started directly and a composition asked for on its own.
class KeepingButton : public gs::GsButton {
 public:
  using GsButton::ComposeButton;
  using GsButton::GsButton;
  using GsButton::Paint;
};

// A translucent state face with a horizontal ramp, so that where the caption
// lands and which background shows through both matter.
std::unique_ptr<TBitmap> Face(int w, int h, TColor color, uint8_t alpha) {
  auto bmp = SolidBitmap(w, h, color, alpha);
  for (int y = 0; y < h; ++y) {
    auto* row = static_cast<uint8_t*>(bmp->ScanLine(y));
    // Only the alpha byte changes: with alpha 220 it falls from 220 to 181 over 40 columns, then
    // starts again at 220. An alpha below 39 would wrap around in the cast; the callers here pass
    // 200 or more.
    for (int x = 0; x < w; ++x) row[x * 4 + 3] = static_cast<uint8_t>(alpha - x % 40);
  }
  return bmp;
}

std::unique_ptr<TBitmap> Backdrop(int seed) {
  auto bmp = SolidBitmap(300, 200, clBlack, 255, pf24bit);
  for (int y = 0; y < 200; ++y) {
    auto* row = static_cast<uint8_t*>(bmp->ScanLine(y));
    for (int x = 0; x < 300; ++x) {
      // Blue follows the column, green the row and red the seed, so a shifted position or the
      // other backdrop gives other bytes. Seeds 1 and 2 give red 40 and 80. The casts wrap, for
      // example green returns to 0 at row 128.
      row[x * 3 + 0] = static_cast<uint8_t>(x + seed);
      row[x * 3 + 1] = static_cast<uint8_t>(y * 2);
      row[x * 3 + 2] = static_cast<uint8_t>(seed * 40);
    }
  }
  return bmp;
}

// Every pixel's colour (alpha left out), whatever the bitmap's depth.
std::vector<TColor> Colours(TBitmap* bmp) {
  std::vector<TColor> out;
  for (int y = 0; y < bmp->Height(); ++y)
    for (int x = 0; x < bmp->Width(); ++x) out.push_back(PixelOf(bmp, x, y));
  return out;
}

enum class Look { Raised, Sunken, Hovered, Disabled, Focused, Active };
const Look kLooks[] = {Look::Raised, Look::Sunken, Look::Hovered, Look::Disabled, Look::Focused, Look::Active};

// Gives each test a new button on the shared form. The button has no owner, so TearDown deletes
// it; the two backgrounds are members and are destroyed after that, so they outlive the button
// that was handed one of them.
class PaintCacheTest : public ::testing::Test {
 protected:
  void SetUp() override {
    form = SharedForm();
    background = Backdrop(1);
    otherBackground = Backdrop(2);
    b = new KeepingButton(nullptr);
    b->SetParent(form);
    b->SetLeft(20);
    b->SetTop(30);
    const TColor colours[] = {clRed, clLime, clBlue, clGray, clYellow, clAqua};
    for (int s = 0; s < 6; ++s) b->Appearance()->SetStateBitmap(s, Face(64, 26, colours[s], 220).get());
    b->Font()->SetName(L"Tahoma");
    b->Font()->SetHeight(-14);
    b->Font()->SetStyle(fsBold);
    b->Font()->SetColor(clWhite);
    b->SetInputBkgnd(background.get());
    b->SetCaption(L"Wq");
    Settle(form);
  }
  void TearDown() override {
    // Capture and focus are taken off the button before it is deleted, since the last look shown,
    // Active, leaves it focused.
    ReleaseCapture();
    SetFocus(form->Handle());
    delete b;
    Pump();
  }

  // From no interaction at all to the look asked for.
  void Show(Look look) {
    ReleaseCapture();
    SetFocus(form->Handle());
    SendMessageW(b->Handle(), WM_MOUSELEAVE, 0, 0);
    // This must come before SetFocus: a disabled window cannot take the focus, and kLooks has
    // Focused right after Disabled.
    b->SetEnabled(look != Look::Disabled);
    if (look == Look::Focused || look == Look::Active) b->SetFocus();
    // Sunken is a hover followed by a press, and Active is focus and hover together. No button-up
    // is sent for the press; the ReleaseCapture at the start of the next Show has to end it.
    if (look == Look::Sunken || look == Look::Hovered || look == Look::Active) SendMouse(b, WM_MOUSEMOVE, 0, 5, 5);
    if (look == Look::Sunken) SendMouse(b, WM_LBUTTONDOWN, MK_LBUTTON, 5, 5);
    Pump();
  }

  // Draws into a new local bitmap instead of the window, which gives the reference that the
  // painted result is held against. The value left in used is not looked at.
  std::vector<TColor> Composed() {
    TBitmap picture;
    int used = 0;
    b->ComposeButton(&picture, used);
    return Colours(&picture);
  }

  // Paints in every look and compares the window with a new composition;
  // returns the compositions.
  std::vector<std::vector<TColor>> CheckEveryLook(const std::string& after) {
    // One entry per look, in the order of kLooks, so two results can be compared as wholes. A
    // mismatch is an EXPECT, so the remaining looks are still checked.
    std::vector<std::vector<TColor>> pictures;
    for (Look look : kLooks) {
      Show(look);
      b->Paint();
      auto screen = ScreenOf(b);
      const auto composed = Composed();
      EXPECT_EQ(Colours(screen.get()), composed) << "after " << after << ", look " << static_cast<int>(look);
      pictures.push_back(composed);
    }
    return pictures;
  }

  TForm* form = nullptr;
  std::unique_ptr<TBitmap> background;
  std::unique_ptr<TBitmap> otherBackground;
  KeepingButton* b = nullptr;
};

TEST_F(PaintCacheTest, EveryChangeReachesThePaintedPicture) {
  using Change = std::function<void(KeepingButton*)>;
  struct Case {
    const char* name;
    Change change;
  };
  // The changes pile up on one button, so the order matters: the radius of 3 is set before the
  // other glow settings are tried, and the empty caption comes last because caption changes after
  // it would have nothing to show.
  const Case cases[] = {
      {"caption", [](KeepingButton* b) { b->SetCaption(L"Mx"); }},
      {"button font", [](KeepingButton* b) { b->Font()->SetColor(clFuchsia); }},
      {"a state's font edited in place", [](KeepingButton* b) { b->TextEffect()->Hovered()->Font()->SetHeight(-18); }},
      {"glow radius", [](KeepingButton* b) { b->TextEffect()->Raised()->SetRadius(3); }},
      {"glow colour", [](KeepingButton* b) { b->TextEffect()->Raised()->SetColor(clLime); }},
      {"glow opacity", [](KeepingButton* b) { b->TextEffect()->Raised()->SetOpacity(90); }},
      {"glow spread", [](KeepingButton* b) { b->TextEffect()->Raised()->SetSpread(200); }},
      {"glow radiation", [](KeepingButton* b) { b->TextEffect()->Raised()->SetRadiationX(2); }},
      {"caption offset", [](KeepingButton* b) { b->TextEffect()->Focused()->SetOffsetY(3); }},
      {"a state's effect assigned", [](KeepingButton* b) { b->TextEffect()->SetActive(b->TextEffect()->Sunken()); }},
      {"state bitmap replaced", [](KeepingButton* b) { b->Appearance()->SetHovered(Face(64, 26, clNavy, 250).get()); }},
      {"state bitmap pixels edited",
       [](KeepingButton* b) {
         auto* row = static_cast<uint8_t*>(b->Appearance()->Raised()->ScanLine(2));
         // Writes into the bitmap's memory without calling a setter. XOR with a non-zero mask is
         // certain to alter the byte: the green of the red face goes from 0 to 0x55.
         for (int x = 0; x < 30; ++x) row[x * 4 + 1] ^= 0x55;
       }},
      {"background pixels edited",
       [this](KeepingButton*) {
         // Column 25, rows 30 to 39 of the background lie under a button placed at 20, 30. The red
         // byte goes from 40 to 168.
         for (int y = 30; y < 40; ++y) static_cast<uint8_t*>(background->ScanLine(y))[25 * 3 + 2] ^= 0x80;
       }},
      {"another background", [this](KeepingButton* b) { b->SetInputBkgnd(otherBackground.get()); }},
      {"moved over the background", [](KeepingButton* b) { b->SetLeft(b->Left() + 7); }},
      {"resized by a larger Raised bitmap", [](KeepingButton* b) { b->Appearance()->SetRaised(Face(72, 28, clRed, 200).get()); }},
      {"text margins", [](KeepingButton* b) { b->TextMargins()->SetLeft(9); }},
      {"alignment", [](KeepingButton* b) { b->SetAlignment(taLeftJustify); }},
      {"word wrap at the bottom",
       [](KeepingButton* b) {
         // The space gives the wrap a place to break. The three setters count as one change, so a
         // failure here does not tell which of them was missed.
         b->SetCaption(L"W W");
         b->SetWordWrap(true);
         b->SetLayout(tlBottom);
       }},
      {"disabled caption colour", [](KeepingButton* b) { b->TextEffect()->Disabled()->Font()->SetColor(clMaroon); }},
      {"empty caption", [](KeepingButton* b) { b->SetCaption(L""); }},
  };
  auto before = CheckEveryLook("the first paints");
  for (const Case& c : cases) {
    c.change(b);
    const auto after = CheckEveryLook(c.name);
    EXPECT_NE(after, before) << c.name << " changes no picture: the check above could not fail";
    // The next change is measured against this state, not against the first paints.
    before = after;
  }
}

TEST_F(PaintCacheTest, AnUnchangedRepaintShowsTheSamePictureAgain) {
  for (Look look : kLooks) {
    Show(look);
    b->Paint();
    const auto first = Colours(ScreenOf(b).get());
    // Something else draws over the button; the repaint must restore it.
    UniqueWindowDC dc(b->Handle());
    // Without the blackout, a Paint that drew nothing would pass, as the old pixels would still be
    // on the window. 64 by 26 is the size of the faces from SetUp.
    PatBlt(dc.get(), 0, 0, 64, 26, BLACKNESS);
    b->Paint();
    EXPECT_EQ(Colours(ScreenOf(b).get()), first) << static_cast<int>(look);
  }
}

}  // namespace
