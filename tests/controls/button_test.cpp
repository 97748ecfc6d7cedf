// The skinned button on a real window: which state bitmap it shows for each
// combination of flags, focus and enabled state; the caption in the effect of
// the state actually painted; the blend over the window background; the
// caption's place from margins, alignment and layout; sizing to the Raised
// bitmap; clicks handing ModalResult to the form; and what a screen reader
// reads of the button.
#include "gui/controls/GsButton.h"

#include "ControlTools.h"

#include <oleacc.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

using namespace controltest;

namespace {

// Six distinct colours in the order of the state numbers 0 to 5, so that reading a single pixel
// tells which bitmap was painted. Changing one to match another, or to match a caption colour used
// below, would make checks pass for the wrong state.
constexpr TColor kRaised = clRed;
constexpr TColor kSunken = clLime;
constexpr TColor kHovered = clBlue;
constexpr TColor kDisabled = clBlack;
constexpr TColor kFocused = clYellow;
constexpr TColor kActive = clAqua;

// Counts how often a caption painter is asked for.
class CountingButton : public gs::GsButton {
 public:
  using GsButton::GsButton;
  int PainterRequests = 0;

 protected:
  // Counts the request and passes it on to the base class, so the caption is painted as usual and
  // the count starts at construction, with the first paint in MakeButton included.
  TTextPainter* GetCaptionPainter(int State) override {
    ++PainterRequests;
    return GsButton::GetCaptionPainter(State);
  }
};

// Tests put their buttons on the one shared form. The form outlives each test, so what a test
// changes on it, such as ModalResult, focus, capture or keyboard cues, carries over unless it is
// reset.
class ButtonTest : public ::testing::Test {
 protected:
  void SetUp() override {
    form = SharedForm();
    form->SetModalResult(mrNone);
  }
  void TearDown() override {
    // Some tests end with the mouse button still down, so the capture is given up before the
    // controls are freed. The final Pump empties the queue so that no message is left for the next
    // test.
    ReleaseCapture();
    for (TControl* c : made) delete c;
    Pump();
  }

  // A 40 x 20 button at (20, 30) with the given state bitmaps (clNone: none).
  template <class T = gs::GsButton>
  T* MakeButton(std::vector<TColor> states = {kRaised, kSunken, kHovered, kDisabled, kFocused, kActive}) {
    auto* b = new T(nullptr);
    // Listed at once, because the button is created without an owner and this list is what frees
    // it, also when an assertion ends the test early.
    made.push_back(b);
    b->SetParent(form);
    b->SetLeft(20);
    b->SetTop(30);
    // The index in the vector is the state number, so {clNone} gives a button without any bitmap
    // and a four-colour list leaves states 4 and 5 without one. The bitmap passed in lives until
    // the end of this statement.
    for (int s = 0; s < static_cast<int>(states.size()); ++s)
      if (states[s] != clNone) b->Appearance()->SetStateBitmap(s, SolidBitmap(40, 20, states[s]).get());
    Settle(form);
    return b;
  }

  // Frees a control before the next one of a loop takes its place: a sibling
  // window left above would hide the new one.
  void Drop(TControl* c) {
    // Taken off the list before it is deleted, or TearDown would delete it a second time.
    made.erase(std::remove(made.begin(), made.end(), c), made.end());
    delete c;
    Pump();
  }

  static void Repaint(TWinControl* c) {
    // Invalidates the whole button and has it painted before the call returns. Settle differs: it
    // paints just what is already invalid, so it cannot force a fresh paint.
    RedrawWindow(c->Handle(), nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
  }

  // Borrowed from SharedForm and never freed here, unlike the controls in the list below it.
  TForm* form = nullptr;
  std::vector<TControl*> made;
};

using Action = std::function<void(gs::GsButton*)>;

// The actions send messages straight to the button's window, so the place of the real pointer does
// not matter. The point (5, 5) lies inside the 40 x 20 button.
const Action kMoveIn = [](gs::GsButton* b) { SendMouse(b, WM_MOUSEMOVE, 0, 5, 5); };
const Action kLeftDown = [](gs::GsButton* b) { SendMouse(b, WM_LBUTTONDOWN, MK_LBUTTON, 5, 5); };
// x = 90 is past the right edge at 40, and MK_LBUTTON says that the button is still held, which
// makes this a drag and not a plain leave.
const Action kDragOut = [](gs::GsButton* b) { SendMouse(b, WM_MOUSEMOVE, MK_LBUTTON, 90, 5); };
// Sends the key press without its release, so the button stays in its held state until the test
// ends the case.
const Action kSpace = [](gs::GsButton* b) { SendMessageW(b->Handle(), WM_KEYDOWN, VK_SPACE, 0); };
const Action kFocus = [](gs::GsButton* b) { b->SetFocus(); };
const Action kDisable = [](gs::GsButton* b) { b->SetEnabled(false); };

// The table fixes the precedence. Disabled wins over hover and press, and Space wins over focus. A
// mouse press on a focused button shows Active and not Sunken, while the same press without focus
// shows Sunken.
TEST_F(ButtonTest, TheStateComesFromTheFirstMatchingRule) {
  struct Case {
    const char* what;
    std::vector<Action> actions;
    TColor shown;
  };
  const Case cases[] = {
      {"idle", {}, kRaised},
      {"hovered", {kMoveIn}, kHovered},
      {"pressed", {kMoveIn, kLeftDown}, kSunken},
      {"pressed and dragged off", {kMoveIn, kLeftDown, kDragOut}, kRaised},
      {"Space held, pointer away", {kSpace}, kSunken},
      {"Space held, hovered", {kMoveIn, kSpace}, kSunken},
      {"focused", {kFocus}, kFocused},
      {"focused and hovered", {kFocus, kMoveIn}, kActive},
      {"focused, hovered and pressed", {kFocus, kMoveIn, kLeftDown}, kActive},
      {"focused, pressed and dragged off", {kFocus, kMoveIn, kLeftDown, kDragOut}, kFocused},
      // A key press looks like a press, focused or not.
      {"focused with Space held", {kFocus, kSpace}, kSunken},
      {"disabled while hovered and pressed", {kMoveIn, kLeftDown, kDisable}, kDisabled},
  };
  for (const Case& c : cases) {
    auto* b = MakeButton();
    for (const Action& a : c.actions) a(b);
    Pump();
    // Read twice: first what the actions left on screen, then the result of a forced full paint.
    // The two must agree, or the look would change at the next repaint. Pixel (2, 2) lies just
    // outside the dotted focus rectangle, which starts at (3, 3).
    EXPECT_EQ(ScreenPixel(b, 2, 2), c.shown) << c.what;
    Repaint(b);
    EXPECT_EQ(ScreenPixel(b, 2, 2), c.shown) << c.what << ", repainted";
    // Capture and focus go back before the button is dropped, so that the next case starts from an
    // idle button.
    ReleaseCapture();
    SetFocus(form->Handle());
    Drop(b);
  }
}

TEST_F(ButtonTest, InteractionIsDrawnAtOnceWithoutWaitingForAPaintMessage) {
  auto* b = MakeButton();
  // No Pump or Settle stands between a message and the pixel read after it. Adding one would let
  // an ordinary paint message hide a missing direct draw.
  SendMouse(b, WM_MOUSEMOVE, 0, 5, 5);
  EXPECT_EQ(ScreenPixel(b, 2, 2), kHovered);
  SendMouse(b, WM_LBUTTONDOWN, MK_LBUTTON, 5, 5);
  EXPECT_EQ(ScreenPixel(b, 2, 2), kSunken);
  SendMouse(b, WM_MOUSEMOVE, MK_LBUTTON, -3, 5);
  EXPECT_EQ(ScreenPixel(b, 2, 2), kRaised) << "the look returns while the button is still held";
  SendMouse(b, WM_MOUSEMOVE, MK_LBUTTON, 5, 5);
  EXPECT_EQ(ScreenPixel(b, 2, 2), kSunken);
  // The left button has not been released here, yet the notice that the pointer left is enough to
  // bring back the Raised look.
  SendMessageW(b->Handle(), WM_MOUSELEAVE, 0, 0);
  EXPECT_EQ(ScreenPixel(b, 2, 2), kRaised);
}

// A big bold caption so that strokes have solid cores in the font's colour.
void UseCaptionFont(gs::GsButton* b, TColor color) {
  b->Font()->SetName(L"Tahoma");
  // A negative height asks Windows for the character height without the internal leading, here 16
  // pixels.
  b->Font()->SetHeight(-16);
  b->Font()->SetStyle(fsBold);
  b->Font()->SetColor(color);
}

int CountPixels(TBitmap* bmp, const std::function<bool(TColor)>& pred) {
  int n = 0;
  for (int y = 0; y < bmp->Height(); ++y)
    for (int x = 0; x < bmp->Width(); ++x) n += pred(PixelOf(bmp, x, y)) ? 1 : 0;
  return n;
}

// The limits leave room for smoothed strokes but keep the skins out: yellow (255, 255, 0) fails
// IsWhite on blue and IsLime on red, and pure blue fails both.
bool IsWhite(TColor c) { return Red(c) > 220 && Green(c) > 220 && Blue(c) > 220; }
bool IsLime(TColor c) { return Green(c) > 220 && Red(c) < 40 && Blue(c) < 40; }

TEST_F(ButtonTest, AFocusedButtonWithFourBitmapsPaintsHoveredWithTheHoveredEffect) {
  // With four bitmaps the focused state has none of its own and falls back to Hovered. The caption
  // must follow the bitmap that was painted, so it is white from the Hovered effect and not lime
  // from the Focused one.
  for (bool sixBitmaps : {false, true}) {
    auto* b = MakeButton(sixBitmaps ? std::vector<TColor>{kRaised, kSunken, kHovered, kDisabled, kFocused, kActive}
                                    : std::vector<TColor>{kRaised, kSunken, kHovered, kDisabled});
    UseCaptionFont(b, clGray);
    b->TextEffect()->Hovered()->Font()->SetColor(clWhite);
    b->TextEffect()->Focused()->Font()->SetColor(clLime);
    b->SetCaption(L"WM");
    b->SetFocus();
    auto shot = ScreenOf(b);
    EXPECT_EQ(PixelOf(shot.get(), 1, 1), sixBitmaps ? kFocused : kHovered);
    const int white = CountPixels(shot.get(), IsWhite);
    const int lime = CountPixels(shot.get(), IsLime);
    if (sixBitmaps) {
      // More than 10 pixels proves that the caption was drawn without tying the test to one font's
      // shapes, while the colour of the other effect must not occur at all.
      EXPECT_GT(lime, 10);
      EXPECT_EQ(white, 0);
    } else {
      EXPECT_GT(white, 10);
      EXPECT_EQ(lime, 0);
    }
    SetFocus(form->Handle());
    Drop(b);
  }
}

TEST_F(ButtonTest, ADisabledButtonUsesTheDisabledEffectOnlyWithADisabledBitmap) {
  // Without a Disabled bitmap the disabled button paints Raised, and its caption keeps the white
  // of the button's font instead of turning gray.
  for (bool withDisabled : {true, false}) {
    auto* b = MakeButton(withDisabled ? std::vector<TColor>{kRaised, kSunken, kHovered, kDisabled}
                                      : std::vector<TColor>{kRaised, kSunken, kHovered});
    UseCaptionFont(b, clWhite);
    b->SetCaption(L"WM");
    const COLORREF gray = ColorToRGB(clGrayText);
    // The gray is a system colour that the user's settings can change. Were it white, the two
    // counts below could not be told apart.
    ASSERT_NE(gray, ColorToRGB(clWhite));
    b->SetEnabled(false);
    Settle(form);
    auto shot = ScreenOf(b);
    EXPECT_EQ(PixelOf(shot.get(), 1, 1), withDisabled ? kDisabled : kRaised);
    const int grayText = CountPixels(shot.get(), [&](TColor c) { return static_cast<COLORREF>(c) == gray; });
    const int white = CountPixels(shot.get(), [](TColor c) { return c == clWhite; });
    EXPECT_GT(withDisabled ? grayText : white, 10) << withDisabled;
    EXPECT_EQ(withDisabled ? white : grayText, 0) << withDisabled;
    Drop(b);
  }
}

TEST_F(ButtonTest, AnEmptyCaptionDrawsOnlyTheBitmap) {
  auto* b = MakeButton<CountingButton>();
  // Forces a paint, so that a count of zero means that no painter was wanted and not that nothing
  // was painted. The one-letter caption further down shows that the counter does work.
  Repaint(b);
  EXPECT_EQ(b->PainterRequests, 0);
  auto shot = ScreenOf(b);
  EXPECT_EQ(CountPixels(shot.get(), [](TColor c) { return c != kRaised; }), 0);
  b->SetCaption(L"x");
  Repaint(b);
  EXPECT_GT(b->PainterRequests, 0);
}

TEST_F(ButtonTest, TheButtonFontBecomesTheRaisedCaptionFont) {
  auto* b = MakeButton();
  UseCaptionFont(b, clLime);
  // UseCaptionFont touches just the button's own Font. Reading the values back from the Raised
  // effect shows that they arrive there without a call on the effect.
  EXPECT_EQ(b->TextEffect()->Raised()->Font()->Color(), clLime);
  EXPECT_EQ(b->TextEffect()->Raised()->Font()->Height(), -16);
  b->SetCaption(L"WM");
  Repaint(b);
  auto shot = ScreenOf(b);
  EXPECT_GT(CountPixels(shot.get(), IsLime), 10);
}

// --- Background blend -------------------------------------------------------

// A background whose every pixel tells where it is: blue = x, green = y.
std::unique_ptr<TBitmap> PositionBackground() {
  auto bmp = std::make_unique<TBitmap>();
  bmp->SetPixelFormat(pf24bit);
  // At 200 x 150 the largest coordinates are 199 and 149, so both fit in a byte without wrapping
  // and no two pixels are alike. A background taken one pixel off gives wrong colours everywhere.
  bmp->SetSize(200, 150);
  for (int y = 0; y < 150; ++y) {
    auto* row = static_cast<uint8_t*>(bmp->ScanLine(y));
    for (int x = 0; x < 200; ++x) {
      row[x * 3 + 0] = static_cast<uint8_t>(x);
      row[x * 3 + 1] = static_cast<uint8_t>(y);
      row[x * 3 + 2] = 100;
    }
  }
  return bmp;
}

// A red skin whose alpha grows along each row and down the columns (0 at
// the top-left corner), with the last column opaque.
std::unique_ptr<TBitmap> GradientSkin(TPixelFormat format) {
  auto bmp = SolidBitmap(40, 20, RGB(250, 20, 0), 255, format);
  if (format == pf32bit)
    for (int y = 0; y < 20; ++y) {
      auto* row = static_cast<uint8_t*>(bmp->ScanLine(y));
      // The largest value is 38 * 6 + 19 = 247, so the byte never wraps. The loop stops before
      // column 39, which keeps the 255 from SolidBitmap.
      for (int x = 0; x < 39; ++x) row[x * 4 + 3] = static_cast<uint8_t>(x * 6 + y);
    }
  return bmp;
}

uint8_t Blend(uint8_t s, uint8_t d, uint8_t alpha) {
  // The result is cut, not rounded. Red 250 over 100 with alpha 6 gives 5.88 + 97.65 = 103.53, so
  // 103. The test compares exactly, so reordering these floating-point steps could shift a pixel
  // by one level.
  const double c = 1.0 * (alpha * (1.0 / 255));
  return static_cast<uint8_t>(std::trunc(s * c + d * (1 - c)));
}

TEST_F(ButtonTest, ATranslucentSkinShowsTheWindowBackgroundUnderTheButton) {
  auto background = PositionBackground();
  auto skin = GradientSkin(pf32bit);
  auto* b = MakeButton({clNone});
  b->Appearance()->SetRaised(skin.get());
  Settle(form);
  // Set after the button is on screen: the new look shows at once.
  b->SetInputBkgnd(background.get());
  auto shot = ScreenOf(b);
  int wrong = 0;
  for (int y = 0; y < 20; ++y)
    for (int x = 0; x < 40; ++x) {
      const auto* s = static_cast<const uint8_t*>(skin->ScanLine(y)) + x * 4;
      // The button stands at (20, 30), so its pixel (x, y) covers background pixel (20 + x, 30 +
      // y). The last one read is (59, 49), well within the background.
      const auto* d = static_cast<const uint8_t*>(background->ScanLine(30 + y)) + (20 + x) * 3;
      const TColor expected =
          RGB(Blend(s[2], d[2], s[3]), Blend(s[1], d[1], s[3]), Blend(s[0], d[0], s[3]));
      // The count goes up for each wrong pixel, but just the first three are reported, so a wrong
      // blend does not flood the log with 800 failures. The hexadecimal values read blue, green,
      // red.
      if (PixelOf(shot.get(), x, y) != expected && ++wrong <= 3)
        ADD_FAILURE() << "pixel " << x << "," << y << ": " << std::hex << PixelOf(shot.get(), x, y)
                      << " instead of " << expected;
    }
  EXPECT_EQ(wrong, 0);
  // The appearance's own bitmap is left as it was.
  EXPECT_EQ(b->Appearance()->Raised()->PixelFormat(), pf32bit);
  // The top-left alpha began as 0. Any other value here would mean that the blend was written into
  // the stored skin, and a second paint would then blend twice.
  EXPECT_EQ(static_cast<const uint8_t*>(b->Appearance()->Raised()->ScanLine(0))[3], 0);
}

TEST_F(ButtonTest, WithoutBackgroundOrWithA24BitSkinTheBitmapIsDrawnUnchanged) {
  auto background = PositionBackground();
  for (TPixelFormat format : {pf32bit, pf24bit}) {
    auto* b = MakeButton({clNone});
    b->Appearance()->SetRaised(GradientSkin(format).get());
    // The 32-bit round leaves the background out on purpose. Even its pixels with alpha 0 must
    // then show the full skin colour, because there is nothing to blend with.
    if (format == pf24bit) b->SetInputBkgnd(background.get());
    Repaint(b);
    auto shot = ScreenOf(b);
    EXPECT_EQ(CountPixels(shot.get(), [](TColor c) { return c != static_cast<TColor>(RGB(250, 20, 0)); }), 0)
        << (format == pf32bit ? "32-bit without background" : "24-bit with background");
    Drop(b);
  }
}

// --- Caption layout ---------------------------------------------------------

// The ink of a white caption on a black button.
TRect CaptionInk(gs::GsButton* b) {
  Settle(b->Parent());
  RedrawWindow(b->Handle(), nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
  auto shot = ScreenOf(b);
  // Anything not pure black counts as ink, smoothed edges included. This holds as long as the skin
  // is black and the button is not focused, since a focus rectangle would count as ink too.
  return Extent(shot.get(), [](TColor c) { return c != clBlack; });
}

gs::GsButton* CaptionButton(std::vector<TControl*>& made, TWinControl* parent, int w, int h,
                            const wchar_t* caption) {
  auto* b = new gs::GsButton(nullptr);
  made.push_back(b);
  b->SetParent(parent);
  b->SetBounds(10, 10, w, h);
  // The bitmap gets the same size as the button because a Raised bitmap resizes the button to
  // itself. Another size would undo the bounds set just above.
  b->Appearance()->SetRaised(SolidBitmap(w, h, clBlack).get());
  UseCaptionFont(b, clWhite);
  b->SetCaption(caption);
  return b;
}

TEST_F(ButtonTest, MarginsMoveTheCaptionRectangle) {
  auto* b = CaptionButton(made, form, 100, 40, L"Hi");
  const TRect plain = CaptionInk(b);
  ASSERT_FALSE(plain.IsEmpty());
  auto centreX = [](const TRect& r) { return (r.Left + r.Right) / 2.0; };
  auto centreY = [](const TRect& r) { return (r.Top + r.Bottom) / 2.0; };

  // Left 30, right 10: centred between x = 30 and x = 90 instead of 0 and 100.
  b->TextMargins()->SetLeft(30);
  b->TextMargins()->SetRight(10);
  const TRect shifted = CaptionInk(b);
  // The centre moves from (0 + 100) / 2 = 50 to (30 + 90) / 2 = 60. The tolerance of 1 covers the
  // rounding to whole pixels.
  EXPECT_NEAR(centreX(shifted) - centreX(plain), 10, 1);
  EXPECT_EQ(shifted.Top, plain.Top);

  // A bottom margin of 6 lifts a single-line caption's centre by 3.
  b->TextMargins()->SetLeft(0);
  b->TextMargins()->SetRight(0);
  b->TextMargins()->SetBottom(6);
  const TRect lifted = CaptionInk(b);
  // The rectangle's height drops from 40 to 34 and its centre from 20 to 17. The side margins are
  // back at 0, so the left edge can be compared with the first shot.
  EXPECT_NEAR(centreY(lifted) - centreY(plain), -3, 1);
  EXPECT_EQ(lifted.Left, plain.Left);
}

TEST_F(ButtonTest, AlignmentPutsASingleLineAtTheSidesAndLayoutCannotMoveIt) {
  auto* b = CaptionButton(made, form, 100, 40, L"Hi");
  b->SetAlignment(taLeftJustify);
  const TRect left = CaptionInk(b);
  b->SetAlignment(taRightJustify);
  const TRect right = CaptionInk(b);
  EXPECT_LT(left.Left, 4);
  EXPECT_GT(right.Right, 96);
  // Without WordWrap a caption is always centred vertically.
  for (TTextLayout layout : {tlTop, tlBottom}) {
    b->SetLayout(layout);
    // The whole ink rectangle is compared, so a shift by one pixel in either direction fails.
    EXPECT_EQ(CaptionInk(b), right) << layout;
  }
}

// The height DrawText gives the caption wrapped within the button's width.
int WrappedHeight(gs::GsButton* b, int width) {
  UniqueDC dc(CreateCompatibleDC(nullptr));
  ScopedSelectObject font(dc.get(), b->TextEffect()->Raised()->Font()->Handle());
  RECT r{0, 0, width, 0};
  // DT_CALCRECT draws nothing and just sets the rectangle's bottom for the given width. The font
  // must be the Raised one, as that is what the caption is painted with.
  DrawTextW(dc.get(), b->Caption().c_str(), -1, &r, DT_CALCRECT | DT_WORDBREAK | DT_CENTER);
  return r.bottom - r.top;
}

TEST_F(ButtonTest, AWordWrappedCaptionIsMovedToTheMiddleOrTheBottom) {
  // Two words that do not fit 50 pixels side by side in any font the system
  // may pick for the caption.
  auto* b = CaptionButton(made, form, 50, 80, L"Abcd Efgh");
  b->SetWordWrap(true);
  const int measured = WrappedHeight(b, 50);
  // More than one and a half line heights means at least two lines. The next check makes sure that
  // there is spare height to share out, or the three layouts could not differ.
  ASSERT_GT(measured, b->Canvas()->TextHeight(L"A") * 3 / 2) << "the caption must wrap";
  ASSERT_LT(measured, 80);

  b->SetLayout(tlTop);
  const TRect top = CaptionInk(b);
  b->SetLayout(tlCenter);
  const TRect centre = CaptionInk(b);
  b->SetLayout(tlBottom);
  const TRect bottom = CaptionInk(b);
  // Comparing the tops of the ink cancels the empty space above the letters. For a measured height
  // of 39 the spare 41 pixels move the text by 20 in the middle and by 41 at the bottom; the half
  // is rounded down.
  EXPECT_EQ(centre.Top - top.Top, (80 - measured) / 2);
  EXPECT_EQ(bottom.Top - top.Top, 80 - measured);
  EXPECT_EQ(bottom.Left, top.Left);
  // Two lines: the ink is taller than one line.
  EXPECT_GT(bottom.Height(), measured / 2);
}

// --- Size -------------------------------------------------------------------

TEST_F(ButtonTest, ALargerRaisedBitmapResizesTheButtonAtOnceEvenWithoutAutoSize) {
  auto* b = MakeButton();
  EXPECT_EQ(b->BoundsRect(), Bounds(20, 30, 40, 20));
  b->SetAutoSize(false);
  // The bounds are read straight after the call, without handling messages, so the resize has to
  // happen inside it. Left and Top must stay where they are.
  b->Appearance()->SetRaised(SolidBitmap(64, 28, kRaised).get());
  EXPECT_EQ(b->BoundsRect(), Bounds(20, 30, 64, 28));
  // Other states do not size the button.
  b->Appearance()->SetHovered(SolidBitmap(90, 50, kHovered).get());
  EXPECT_EQ(b->BoundsRect(), Bounds(20, 30, 64, 28));
  // A picture loaded straight into the Raised bitmap counts too.
  b->Appearance()->Raised()->SetSize(70, 25);
  EXPECT_EQ(b->BoundsRect(), Bounds(20, 30, 70, 25));
}

TEST_F(ButtonTest, AutoSizeTakesTheRaisedBitmapsSize) {
  auto* b = MakeButton();
  b->SetAutoSize(false);
  b->SetBounds(20, 30, 10, 10);
  // With AutoSize off a size smaller than the Raised bitmap stays. This makes sure that the jump
  // back to 40 x 20 comes from turning AutoSize on.
  EXPECT_EQ(b->Width(), 10);
  b->SetAutoSize(true);
  EXPECT_EQ(b->BoundsRect(), Bounds(20, 30, 40, 20));
}

TEST_F(ButtonTest, OnlyAChangeToTheBitmapOnScreenRepaints) {
  auto* b = MakeButton();
  // The checks below mean something only if nothing waits for a paint yet. No messages may be
  // handled between a change and its check, because a paint would clear the pending area.
  ASSERT_FALSE(HasPendingPaint(b));
  b->Appearance()->SetHovered(SolidBitmap(40, 20, clWhite).get());
  EXPECT_FALSE(HasPendingPaint(b)) << "Hovered is not on screen";
  b->Appearance()->SetRaised(SolidBitmap(40, 20, clWhite).get());
  EXPECT_TRUE(HasPendingPaint(b));
  Settle(form);
  EXPECT_EQ(ScreenPixel(b, 2, 2), clWhite);
}

// --- Clicks -----------------------------------------------------------------

TEST_F(ButtonTest, AClickHandsTheButtonsModalResultToItsFormAlsoWhenItIsZero) {
  // The second round covers zero: the form holds mrCancel before the click and must end with
  // mrNone, so the button's value is handed over even when it is zero.
  for (TModalResult result : {mrOk, mrNone}) {
    auto* b = MakeButton();
    int clicks = 0;
    b->SetOnClick([&](TObject* sender) {
      EXPECT_EQ(sender, b);
      EXPECT_EQ(form->ModalResult(), result) << "set before OnClick";
      ++clicks;
    });
    b->SetModalResult(result);
    form->SetModalResult(mrCancel);
    SendMouse(b, WM_MOUSEMOVE, 0, 5, 5);
    SendMouse(b, WM_LBUTTONDOWN, MK_LBUTTON, 5, 5);
    SendMouse(b, WM_LBUTTONUP, 0, 5, 5);
    EXPECT_EQ(clicks, 1);
    EXPECT_EQ(form->ModalResult(), result);
    Drop(b);
  }
}

TEST_F(ButtonTest, ReleasingOutsideDoesNotClickAndSpaceClicksOnlyWhenReleased) {
  auto* b = MakeButton();
  int clicks = 0;
  b->SetOnClick([&](TObject*) { ++clicks; });
  b->SetModalResult(mrOk);
  SendMouse(b, WM_MOUSEMOVE, 0, 5, 5);
  SendMouse(b, WM_LBUTTONDOWN, MK_LBUTTON, 5, 5);
  // x = 45 is 5 pixels past the right edge. The release is sent to the button all the same, as
  // happens while it holds the capture, and must not count as a click.
  SendMouse(b, WM_MOUSEMOVE, MK_LBUTTON, 45, 5);
  SendMouse(b, WM_LBUTTONUP, 0, 45, 5);
  EXPECT_EQ(clicks, 0);
  EXPECT_EQ(form->ModalResult(), mrNone);
  SendMessageW(b->Handle(), WM_KEYDOWN, VK_SPACE, 0);
  EXPECT_EQ(ScreenPixel(b, 2, 2), kSunken) << "Space shows the pressed look";
  EXPECT_EQ(clicks, 0) << "nothing happens while the key is held";
  SendMessageW(b->Handle(), WM_KEYUP, VK_SPACE, 0);
  EXPECT_EQ(ScreenPixel(b, 2, 2), kRaised);
  EXPECT_EQ(clicks, 1);
  EXPECT_EQ(form->ModalResult(), mrOk);
}

TEST_F(ButtonTest, SpaceOrEnterReleasedAfterItsPressClicksOnce) {
  const auto down = [](WORD key) { return [key](gs::GsButton* b) { SendMessageW(b->Handle(), WM_KEYDOWN, key, 0); }; };
  const auto up = [](WORD key) {
    // Bits 30 and 31 are set in the release of a key that was down, as Windows sends it. The key
    // is captured by value because the returned action outlives this call.
    return [key](gs::GsButton* b) { SendMessageW(b->Handle(), WM_KEYUP, key, 0xC0000000); };
  };
  // A handler that sets the key to 0 has used it up, so the button must not click, yet it must
  // still drop its pressed look.
  const Action takeKeyUp = [](gs::GsButton* b) { b->SetOnKeyUp([](TObject*, WORD& key, TShiftState) { key = 0; }); };
  const Action loseFocus = [this](gs::GsButton* b) {
    b->SetFocus();
    SetFocus(form->Handle());
  };
  struct Case {
    const char* what;
    std::vector<Action> actions;
    int clicks;
  };
  const Case cases[] = {
      {"Space", {down(VK_SPACE), up(VK_SPACE)}, 1},
      {"Enter", {down(VK_RETURN), up(VK_RETURN)}, 1},
      {"held with auto-repeat", {down(VK_SPACE), down(VK_SPACE), down(VK_SPACE), up(VK_SPACE)}, 1},
      {"a release without its press", {up(VK_SPACE), up(VK_RETURN)}, 0},
      {"another key", {down('A'), up('A'), down(VK_ESCAPE), up(VK_ESCAPE)}, 0},
      {"the focus lost while held", {down(VK_SPACE), loseFocus, up(VK_SPACE)}, 0},
      {"disabled while held", {down(VK_SPACE), kDisable, up(VK_SPACE)}, 0},
      {"a release an OnKeyUp takes", {takeKeyUp, down(VK_SPACE), up(VK_SPACE)}, 0},
  };
  for (const Case& c : cases) {
    auto* b = MakeButton();
    int clicks = 0;
    b->SetOnClick([&](TObject*) { ++clicks; });
    for (const Action& a : c.actions) a(b);
    Pump();
    EXPECT_EQ(clicks, c.clicks) << c.what;
    // The cases end in different looks, such as Raised or Disabled, so the check is just that
    // Sunken is gone.
    EXPECT_NE(ScreenPixel(b, 2, 2), kSunken) << c.what << ": no pressed look is left behind";
    SetFocus(form->Handle());
    Drop(b);
  }
}

TEST_F(ButtonTest, EscClicksTheCancelButtonWhileItIsShownAndEnabled) {
  auto* cancel = MakeButton();
  auto* other = MakeButton();
  // Moved clear of the Cancel button, which covers x = 20 to 59.
  other->SetLeft(100);
  int clicks = 0;
  cancel->SetOnClick([&](TObject*) { ++clicks; });
  // Esc goes to the other button, so a click on the Cancel button shows that the key found its way
  // there through the form and not through the focus.
  const auto esc = [other] {
    other->SetFocus();
    SendMessageW(other->Handle(), WM_KEYDOWN, VK_ESCAPE, 0);
    SendMessageW(other->Handle(), WM_KEYUP, VK_ESCAPE, 0xC0000000);
  };
  esc();
  EXPECT_EQ(clicks, 0) << "not a Cancel button yet";
  cancel->SetCancel(true);
  cancel->SetModalResult(mrCancel);
  esc();
  EXPECT_EQ(clicks, 1);
  EXPECT_EQ(form->ModalResult(), mrCancel);
  cancel->SetEnabled(false);
  esc();
  // Enabled again before it is hidden, so that each of the two conditions is tested by itself.
  cancel->SetEnabled(true);
  cancel->Hide();
  esc();
  EXPECT_EQ(clicks, 1) << "a disabled or hidden Cancel button does nothing";
  cancel->Show();
  esc();
  EXPECT_EQ(clicks, 2);
  SetFocus(form->Handle());
}

// Every pixel, row by row.
std::vector<TColor> Pixels(TBitmap* bmp) {
  std::vector<TColor> out;
  for (int y = 0; y < bmp->Height(); ++y)
    for (int x = 0; x < bmp->Width(); ++x) out.push_back(PixelOf(bmp, x, y));
  return out;
}

TEST_F(ButtonTest, TheFocusShowsOnlyWhileTheWindowShowsKeyboardCues) {
  auto* b = MakeButton();
  // Sets the hidden cues explicitly, as an earlier test may have left the shared form in either
  // state. The test ends with the cues shown again, which the tests that look for the focused
  // colours need.
  SendMessageW(form->Handle(), WM_UPDATEUISTATE, MAKEWPARAM(UIS_SET, UISF_HIDEFOCUS), 0);
  const auto unfocused = ScreenOf(b);
  SendMouse(b, WM_MOUSEMOVE, 0, 5, 5);
  const auto hovered = ScreenOf(b);
  SendMessageW(b->Handle(), WM_MOUSELEAVE, 0, 0);
  // With the cues hidden, the focus changes no pixel: the mouse user's look.
  b->SetFocus();
  EXPECT_EQ(Pixels(ScreenOf(b).get()), Pixels(unfocused.get()));
  SendMouse(b, WM_MOUSEMOVE, 0, 5, 5);
  EXPECT_EQ(Pixels(ScreenOf(b).get()), Pixels(hovered.get()));
  SendMessageW(b->Handle(), WM_MOUSELEAVE, 0, 0);

  // The keyboard shows the cues: the focused look, with a dotted rectangle
  // inside the rim and nothing outside it.
  SendMessageW(form->Handle(), WM_CHANGEUISTATE, MAKEWPARAM(UIS_CLEAR, UISF_HIDEFOCUS), 0);
  auto shot = ScreenOf(b);
  EXPECT_EQ(PixelOf(shot.get(), 2, 2), kFocused);
  EXPECT_EQ(PixelOf(shot.get(), 20, 10), kFocused);
  int dotted = 0;
  // The row has 34 pixels, so a line with every other pixel set marks about 17. The range of 10 to
  // 24 allows other dot patterns but not a solid line.
  for (int x = 3; x < 37; ++x) dotted += PixelOf(shot.get(), x, 3) != kFocused ? 1 : 0;
  EXPECT_GE(dotted, 10);
  EXPECT_LE(dotted, 24) << "dotted, not solid";
  // The count goes on from the row above: 14 more pixels, about 7 of them dots, for a usual total
  // near 24.
  for (int y = 3; y < 17; ++y) dotted += PixelOf(shot.get(), 3, y) != kFocused ? 1 : 0;
  EXPECT_GE(dotted, 14);
  // Losing the focus takes the rectangle away.
  SetFocus(form->Handle());
  EXPECT_EQ(Pixels(ScreenOf(b).get()), Pixels(unfocused.get()));
  Drop(b);
}

TEST_F(ButtonTest, ARightButtonPressFiresOnMouseDownWithoutThePressedLook) {
  auto* b = MakeButton();
  std::vector<TMouseButton> downs;
  b->SetOnMouseDown([&](TObject*, TMouseButton button, TShiftState, int, int) { downs.push_back(button); });
  SendMouse(b, WM_MOUSEMOVE, 0, 5, 5);
  SendMouse(b, WM_RBUTTONDOWN, MK_RBUTTON, 5, 5);
  // Comparing the whole list also proves that the handler ran exactly once.
  EXPECT_EQ(downs, std::vector<TMouseButton>{mbRight});
  EXPECT_EQ(ScreenPixel(b, 2, 2), kHovered);
}

TEST_F(ButtonTest, RepeatedTurnsHoverNoticesIntoMouseDownsWhileTheButtonIsHeld) {
  auto* b = MakeButton();
  b->SetRepeated(true);
  int downs = 0;
  b->SetOnMouseDown([&](TObject*, TMouseButton, TShiftState, int, int) { ++downs; });
  SendMouse(b, WM_MOUSEMOVE, 0, 5, 5);
  SendMouse(b, WM_LBUTTONDOWN, MK_LBUTTON, 5, 5);
  // The real press gives one call and the four hover notices give four more, which makes the 5
  // expected below.
  for (int i = 0; i < 4; ++i) SendMouse(b, WM_MOUSEHOVER, MK_LBUTTON, 5, 5);
  EXPECT_EQ(downs, 5);
  EXPECT_EQ(ScreenPixel(b, 2, 2), kSunken);
  int enters = 0, leaves = 0;
  // Set after the press, so the first entry is not counted. The pointer is then dragged out,
  // brought back and reported as gone, and from all of this just one enter and one leave may be
  // reported.
  b->SetOnMouseEnter([&](TObject*) { ++enters; });
  b->SetOnMouseLeave([&](TObject*) { ++leaves; });
  SendMouse(b, WM_MOUSEMOVE, MK_LBUTTON, -5, 5);
  SendMouse(b, WM_MOUSEMOVE, MK_LBUTTON, 5, 5);
  SendMessageW(b->Handle(), WM_MOUSELEAVE, 0, 0);
  EXPECT_EQ(enters, 1);
  EXPECT_EQ(leaves, 1);
}

TEST_F(ButtonTest, ReadsAsAPushButtonWhoseDefaultActionClicksOnlyWhileEnabled) {
  // Succeeds also when COM was already started on this thread, and that success needs its own
  // CoUninitialize. A failure must not be balanced, hence the check at the end.
  const HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  auto* b = MakeButton();
  b->SetCaption(L"Yes");
  b->SetModalResult(mrYes);
  int clicks = 0;
  b->SetOnClick([&](TObject*) { ++clicks; });
  IAccessible* acc = nullptr;
  ASSERT_EQ(AccessibleObjectFromWindow(form->Handle(), static_cast<DWORD>(OBJID_CLIENT), __uuidof(IAccessible),
                                       reinterpret_cast<void**>(&acc)),
            S_OK);
  VARIANT id;
  VariantInit(&id);
  // The button is reached as a numbered child of the form's accessible object, not through an
  // object of its own.
  id.vt = VT_I4;
  id.lVal = b->AccessibleId();
  VARIANT role;
  ASSERT_EQ(acc->get_accRole(id, &role), S_OK);
  EXPECT_EQ(role.lVal, ROLE_SYSTEM_PUSHBUTTON);
  BSTR name = nullptr;
  ASSERT_EQ(acc->get_accName(id, &name), S_OK);
  EXPECT_EQ(std::wstring(name), L"Yes");
  SysFreeString(name);

  EXPECT_EQ(acc->accDoDefaultAction(id), S_OK);
  // Handles waiting messages before the count is read, so a click that is posted instead of made
  // inside the call is counted too. The disabled case does the same, so a late click could not
  // slip past.
  Pump();
  EXPECT_EQ(clicks, 1);
  EXPECT_EQ(form->ModalResult(), mrYes);

  b->SetEnabled(false);
  VARIANT state;
  ASSERT_EQ(acc->get_accState(id, &state), S_OK);
  // Tests the one bit, because the state may carry other flags as well.
  EXPECT_TRUE(state.lVal & STATE_SYSTEM_UNAVAILABLE);
  EXPECT_EQ(acc->accDoDefaultAction(id), E_FAIL);
  Pump();
  EXPECT_EQ(clicks, 1);
  // The interface has to be released before COM is shut down on this thread.
  acc->Release();
  if (SUCCEEDED(com)) CoUninitialize();
}

}  // namespace
