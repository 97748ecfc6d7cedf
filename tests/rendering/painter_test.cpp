/*
 * Checks the text painters by drawing short captions into small bitmaps and comparing pixels,
 * extents and measured rectangles. The usual yardstick is the plain painter: drawn white on black
 * it gives the coverage of the text, and drawn into a rectangle reduced by hand it shows where a
 * glowing caption should put its text. The glow painters add their radius, and for the outer glow
 * a displacement, around that text. Layered drawing leaves colour and alpha in a 32-bit bitmap,
 * while other drawing blends over the background. The fonts come from one shared helper, so
 * captions drawn on different bitmaps can be compared.
 */
#include "gui/Painter/TextPainter.h"

#include "PixelTools.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <random>
#include <string>

using namespace rendertest;

namespace {

// Vertical centring works only together with the single-line flag, so the three belong together.
constexpr UINT kCentred = DT_CENTER | DT_VCENTER | DT_SINGLELINE;

// Painters made with new are given up through their own Release instead of delete. Tests that
// declare a painter on the stack leave it to its destructor and must not put it in such a pointer.
struct ReleasePainter {
  void operator()(TTextPainter* p) const { p->Release(); }
};
template <class P>
using PainterPtr = std::unique_ptr<P, ReleasePainter>;

PainterPtr<TRadiateTextPainter> Radiate(uint32_t radius) {
  PainterPtr<TRadiateTextPainter> p(new TRadiateTextPainter);
  p->Radius = radius;
  return p;
}

PainterPtr<TOuterGlowTextPainter> OuterGlow(uint32_t radius, TPoint radiation, TColor glow) {
  PainterPtr<TOuterGlowTextPainter> p(new TOuterGlowTextPainter);
  p->Radius = radius;
  p->Radiation = radiation;
  p->GlowColor = glow;
  return p;
}

// The painters take the text colour from the font of the target's canvas, so the colour is set
// here and not on the painter.
std::unique_ptr<TBitmap> Target(int w, int h, TPixelFormat format, TColor fontColor, Bgra fill = {}) {
  auto bmp = MakeBitmap(w, h, format, fill);
  UseTestFont(bmp->Canvas()->Font(), fontColor);
  return bmp;
}

// Where plain text lands, drawn white on black: its coverage per pixel.
std::unique_ptr<TBitmap> Coverage(int w, int h, const wchar_t* text, const TRect& rect, UINT format) {
  // With white on black, a pixel's luminance is its coverage from 0 to 255, which later tests
  // compare directly with alpha.
  auto bmp = Target(w, h, pf24bit, clWhite);
  TTextPainter plain;
  plain.DrawText(bmp.get(), text, &rect, format, FALSE);
  return bmp;
}

// ---------------------------------------------------------------------------
// Plain text

TEST(TTextPainter, DrawsInTheFontColourInsideTheRectangle) {
  auto bmp = Target(160, 50, pf24bit, clRed);
  TTextPainter plain;
  const TRect rect = Rect(20, 5, 140, 45);
  plain.DrawText(bmp.get(), L"Hello", &rect, kCentred, FALSE);
  // The rectangle goes in by pointer, and drawing must leave it as it was.
  EXPECT_EQ(rect, Rect(20, 5, 140, 45));

  const TRect ink = Extent(bmp.get(), [](Bgra p) { return p.r > 0; });
  // Red text on black can only leave red, so green or blue anywhere would mean a wrong colour or
  // mixed-up channels.
  const TRect other = Extent(bmp.get(), [](Bgra p) { return p.g > 0 || p.b > 0; });
  ASSERT_FALSE(ink.IsEmpty());
  EXPECT_TRUE(other.IsEmpty()) << "only red was drawn";
  EXPECT_GE(ink.Left, rect.Left);
  EXPECT_LE(ink.Right, rect.Right);
  EXPECT_NEAR((ink.Left + ink.Right) / 2.0, (rect.Left + rect.Right) / 2.0, 2.0);
  // The vertical tolerance is wider because centring uses the height of the whole line, including
  // the room for descenders that \"Hello\" does not have.
  EXPECT_NEAR((ink.Top + ink.Bottom) / 2.0, (rect.Top + rect.Bottom) / 2.0, 4.0);
}

TEST(TTextPainter, LayeredBitmapCarriesTheCoverageAsAlphaInTheFontColour) {
  const TRect rect = Rect(10, 4, 150, 46);
  auto cover = Coverage(160, 50, L"Hello", rect, kCentred);
  // A TColor holds blue, green and red from high to low, so 0x305070 reads in the same order as
  // the Bgra values below. The fill of 9 makes it visible whether the rectangle is cleared.
  auto bmp = Target(160, 50, pf32bit, static_cast<TColor>(0x305070), Bgra{9, 9, 9, 9});
  TTextPainter plain;
  plain.DrawText(bmp.get(), L"Hello", &rect, kCentred, TRUE);

  IntPlane luma = nullptr;
  ReadLuminance(cover.get(), rect, luma);
  int inked = 0;
  for (int y = rect.Top; y < rect.Bottom; ++y) {
    for (int x = rect.Left; x < rect.Right; ++x) {
      const int32_t a = luma[y - rect.Top][x - rect.Left];
      // Where there is no coverage the old 9s must give way to transparent black. Elsewhere the
      // colour is the full font colour, not scaled by alpha, and only the alpha carries the smooth
      // edge.
      const Bgra want = a == 0 ? Bgra{0, 0, 0, 0} : Bgra{0x30, 0x50, 0x70, static_cast<uint8_t>(a)};
      ASSERT_EQ(Get(bmp.get(), x, y), want) << x << "," << y;
      inked += a > 0;
    }
  }
  FreeIntPlane(luma, rect.Height());
  // Without a minimum, a painter that drew nothing would pass, as an empty coverage plane matches
  // a cleared bitmap.
  EXPECT_GT(inked, 50);
  EXPECT_EQ(Get(bmp.get(), 0, 0), (Bgra{9, 9, 9, 9})) << "outside the rectangle";
  // The font still has the caller's colour after the call, so the canvas can be used again without
  // setting it anew.
  EXPECT_EQ(bmp->Canvas()->Font()->Color(), static_cast<TColor>(0x305070));
}

// ---------------------------------------------------------------------------
// Every slot: narrow and wide agree, canvas and bitmap agree

enum class Kind { Plain, Radiate, OuterGlow };

// Wraps the different painter types in one pointer to the base type, so the slot tests can treat
// them alike. The outer glow is the default branch, which gives the function a return on every
// path.
std::unique_ptr<TTextPainter, ReleasePainter> MakePainter(Kind kind) {
  switch (kind) {
    case Kind::Plain:
      return std::unique_ptr<TTextPainter, ReleasePainter>(new TTextPainter);
    case Kind::Radiate: {
      auto p = Radiate(3);
      // This release belongs to the smart pointer and only hands over the address. The painter's
      // own Release runs later, once, from the returned pointer.
      return std::unique_ptr<TTextPainter, ReleasePainter>(p.release());
    }
    default: {
      auto p = OuterGlow(3, Point(2, 1), static_cast<TColor>(0x00C864));
      return std::unique_ptr<TTextPainter, ReleasePainter>(p.release());
    }
  }
}

struct SlotCase {
  Kind kind;
  bool layered;
};

std::string SlotName(const ::testing::TestParamInfo<SlotCase>& info) {
  // The names are looked up by the enum's number, so they have to stay in the order of Kind.
  static const char* const names[] = {"Plain", "Radiate", "OuterGlow"};
  return std::string(names[static_cast<int>(info.param.kind)]) + (info.param.layered ? "Layered" : "Over");
}

// Runs a drawing call on a fresh bitmap with a fresh painter, so results from different overloads
// can be compared byte for byte. Start has to give the same picture on each call, and Draw relies
// on that.
class EverySlot : public ::testing::TestWithParam<SlotCase> {
 protected:
  // Layered results are compared on transparent black, the rest on noise.
  std::unique_ptr<TBitmap> Start() {
    const SlotCase& c = GetParam();
    if (c.layered) return Target(120, 40, pf32bit, clBlue);
    // The generator is seeded anew on each call. A shared one would fill the next bitmap with
    // different noise, and no two results would match.
    std::mt19937 rng(99);
    auto bmp = Target(120, 40, pf24bit, clBlue);
    FillRandom(bmp.get(), rng);
    return bmp;
  }
  std::unique_ptr<TBitmap> Draw(const std::function<void(TTextPainter&, TBitmap*)>& draw) {
    auto bmp = Start();
    auto painter = MakePainter(GetParam().kind);
    draw(*painter, bmp.get());
    return bmp;
  }
};

TEST_P(EverySlot, NarrowAndWideTextGiveTheSameBytes) {
  const SlotCase& c = GetParam();
  // Wide enough for the text: Wine centres text wider than its rectangle
  // with a rounding that depends on where the rectangle lies.
  const TRect rect = Rect(6, 3, 114, 37);
  const BOOL layered = c.layered ? TRUE : FALSE;
  auto untouched = Start();
  // The type of the literal and of the target picks the overload, which gives four ways to draw
  // the same caption. The canvas forms draw on a bitmap's canvas, so their pixels can be read back
  // in the same way.
  auto narrowBmp = Draw([&](TTextPainter& p, TBitmap* b) { p.DrawText(b, "Ab 12", &rect, kCentred, layered); });
  auto wideBmp = Draw([&](TTextPainter& p, TBitmap* b) { p.DrawText(b, L"Ab 12", &rect, kCentred, layered); });
  auto narrowCv = Draw([&](TTextPainter& p, TBitmap* b) { p.DrawText(b->Canvas(), "Ab 12", &rect, kCentred, layered); });
  auto wideCv = Draw([&](TTextPainter& p, TBitmap* b) { p.DrawText(b->Canvas(), L"Ab 12", &rect, kCentred, layered); });
  // Guards the comparisons below, which would also hold if none of the four calls drew anything.
  EXPECT_NE(Pixels(narrowBmp.get()), Pixels(untouched.get())) << "something was drawn";
  EXPECT_EQ(Pixels(narrowBmp.get()), Pixels(wideBmp.get()));
  EXPECT_EQ(Pixels(narrowCv.get()), Pixels(wideCv.get()));
  EXPECT_EQ(Pixels(narrowCv.get()), Pixels(narrowBmp.get())) << "canvas and bitmap forms agree";


  auto measureOn = Start();
  auto painter = MakePainter(c.kind);
  // CalcRect writes its result into the rectangle, so each call needs its own copy of the starting
  // one.
  TRect narrowRect = rect;
  TRect wideRect = rect;
  painter->CalcRect(measureOn->Canvas(), "Ab 12", &narrowRect, kCentred);
  painter->CalcRect(measureOn->Canvas(), L"Ab 12", &wideRect, kCentred);
  EXPECT_EQ(narrowRect, wideRect);
}

INSTANTIATE_TEST_SUITE_P(Painters, EverySlot,
                         ::testing::Values(SlotCase{Kind::Plain, false}, SlotCase{Kind::Plain, true},
                                           SlotCase{Kind::Radiate, false}, SlotCase{Kind::Radiate, true},
                                           SlotCase{Kind::OuterGlow, false}, SlotCase{Kind::OuterGlow, true}),
                         SlotName);

// ---------------------------------------------------------------------------
// Measuring

TEST(CalcRect, GrowsByTwiceTheRadiusAndThenByTheRadiation) {
  auto bmp = Target(10, 10, pf24bit, clBlack);
  TTextPainter plain;
  auto radiate = Radiate(3);
  auto glow = OuterGlow(3, Point(2, 2), clWhite);
  for (const wchar_t* text : {L"Caption", L"W"}) {
    TRect base = Rect(0, 0, 400, 100);
    // Measuring starts from a generous rectangle that the call shrinks to the text. The plain
    // result is the base to which the glow painters' margins are added.
    plain.CalcRect(bmp->Canvas(), text, &base, DT_SINGLELINE);
    ASSERT_GT(base.Width(), 0);
    ASSERT_GT(base.Height(), 0);
    TRect r = Rect(0, 0, 400, 100);
    radiate->CalcRect(bmp->Canvas(), text, &r, DT_SINGLELINE);
    // Radius 3 adds 3 on both sides, so 6 in each direction. The growth goes to the right and
    // bottom while the left and top edges stay.
    EXPECT_EQ(r, Rect(base.Left, base.Top, base.Right + 6, base.Bottom + 6));
    TRect g = Rect(0, 0, 400, 100);
    glow->CalcRect(bmp->Canvas(), text, &g, DT_SINGLELINE);
    // The outer glow adds its radiation once on top of the doubled radius: 2 * 3 + 2 = 8.
    EXPECT_EQ(g, Rect(base.Left, base.Top, base.Right + 8, base.Bottom + 8));
    const std::wstring wide(text);
    // Copying character by character is enough here, because the captions are plain ASCII.
    const std::string narrowText(wide.begin(), wide.end());
    TRect narrow = Rect(0, 0, 400, 100);
    glow->CalcRect(bmp->Canvas(), narrowText.c_str(), &narrow, DT_SINGLELINE);
    EXPECT_EQ(narrow, g);
  }
}

TEST(CalcRect, NothingMeasuredGrowsNothing) {
  auto bmp = Target(10, 10, pf24bit, clBlack);
  TTextPainter plain;
  TRect base = Rect(5, 5, 400, 100);
  plain.CalcRect(bmp->Canvas(), L"", &base, DT_SINGLELINE);
  ASSERT_EQ(base.Width(), 0);
  auto glow = OuterGlow(3, Point(2, 2), clWhite);
  TRect r = Rect(5, 5, 400, 100);
  glow->CalcRect(bmp->Canvas(), L"", &r, DT_SINGLELINE);
  // An empty text keeps zero width. The 8 pixels that radius and radiation would otherwise add
  // must not turn it into a visible area.
  EXPECT_EQ(r, base);
}

// ---------------------------------------------------------------------------
// The glow

TEST(TOuterGlowTextPainter, GlowSurroundsTheTextInGlowColourDisplacedByRadiation) {
  const int w = 200, h = 70;
  // The three values differ, so swapping the axes, or radius and radiation, would shift the
  // result. The text rectangle below becomes 5,5 to 191,62, from 200 - 5 - 4 and 70 - 5 - 3.
  const LONG R = 5, X = 4, Y = 3;
  const TRect rect = Rect(0, 0, w, h);
  const TColor glowColor = static_cast<TColor>(0x64C800);  // blue 100, green 200, red 0
  // Where the text alone goes: the rectangle less R on each side, less the
  // radiation at the right and bottom.
  auto cover = Coverage(w, h, L"HI", Rect(R, R, w - R - X, h - R - Y), kCentred);
  const TRect text = Extent(cover.get(), [](Bgra p) { return p.r > 0; });
  ASSERT_FALSE(text.IsEmpty());

  auto bmp = Target(w, h, pf24bit, clRed);
  auto glow = OuterGlow(R, Point(X, Y), glowColor);
  glow->DrawText(bmp.get(), L"HI", &rect, kCentred, FALSE);

  // Green marks the glow, since the text is pure red and has none of it.
  const TRect halo = Extent(bmp.get(), [](Bgra p) { return p.g > 0; });
  // Centred on the text moved by the radiation, reaching less than R beyond it.
  EXPECT_NEAR((halo.Left + halo.Right) / 2.0, (text.Left + text.Right) / 2.0 + X, 1.0);
  EXPECT_NEAR((halo.Top + halo.Bottom) / 2.0, (text.Top + text.Bottom) / 2.0 + Y, 1.0);
  // The glow adds between 3 and 4 pixels on each side for radius 5, so the width grows by 6 to 8.
  // The displacement moves the halo but does not widen it.
  EXPECT_GE(halo.Width() - text.Width(), 2 * (R - 2));
  EXPECT_LE(halo.Width() - text.Width(), 2 * (R - 1));
  EXPECT_GE(halo.Height() - text.Height(), 2 * (R - 2));
  EXPECT_LE(halo.Height() - text.Height(), 2 * (R - 1));

  int glowOnly = 0;
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      const Bgra ink = Get(cover.get(), x, y);
      // Pixels touched by the text mix both colours, so the colour check is limited to those the
      // text leaves empty.
      if (ink.r != 0 || ink.g != 0 || ink.b != 0) continue;
      const Bgra p = Get(bmp.get(), x, y);
      // Glow colour over black: red stays 0, green is twice blue (each truncated).
      ASSERT_EQ(p.r, 0) << x << "," << y;
      // Truncating each channel separately breaks the exact ratio: at a weight of 0.019, green 3.8
      // becomes 3 and blue 1.9 becomes 1, so 3 stands against 2.
      ASSERT_NEAR(p.g, 2 * p.b, 2) << x << "," << y;
      glowOnly += p.g > 0;
    }
  }
  EXPECT_GT(glowOnly, 100);
  // The text itself is drawn in its own colour on top.
  const TRect red = Extent(bmp.get(), [](Bgra p) { return p.r > 0; });
  // The displacement applies to the glow alone, so the red text has to sit exactly where the plain
  // painter put it.
  EXPECT_EQ(red, text);
}

TEST(TOuterGlowTextPainter, RadiusZeroDrawsOnlyTheTextInTheReducedRectangle) {
  const TRect rect = Rect(3, 2, 120, 40);
  for (BOOL layered : {FALSE, TRUE}) {
    auto withGlow = Target(130, 44, pf32bit, clRed);
    auto plainOnly = Target(130, 44, pf32bit, clRed);
    auto glow = OuterGlow(0, Point(5, 4), clLime);
    glow->DrawText(withGlow.get(), L"Text", &rect, kCentred, layered);
    TTextPainter plain;
    // With radius 0 only the radiation is taken off, at the right and bottom: 120 - 5 = 115 and 40
    // - 4 = 36.
    const TRect reduced = Rect(3, 2, 115, 36);
    plain.DrawText(plainOnly.get(), L"Text", &reduced, kCentred, layered);
    EXPECT_EQ(Pixels(withGlow.get()), Pixels(plainOnly.get())) << "layered " << layered;
    // No glow is blended at radius 0, so the bitmap keeps its 32-bit format even when drawing is
    // not layered.
    EXPECT_EQ(withGlow->PixelFormat(), pf32bit);
  }
}

TEST(TOuterGlowTextPainter, LayeredResultHoldsTextOverGlowWithStraightAlpha) {
  const int w = 140, h = 50;
  const LONG R = 3, X = 2, Y = 2;
  const TColor glowColor = static_cast<TColor>(0x10E0F0);
  const TRect rect = Rect(0, 0, w, h);
  // This is the rectangle the caption's text should use: 3,3 to 140 - 2 - 3 = 135 and 50 - 2 - 3 =
  // 45.
  auto cover = Coverage(w, h, L"Glow", Rect(R, R, w - X - R, h - Y - R), kCentred);
  for (bool onCanvas : {false, true}) {
    auto bmp = Target(w, h, pf32bit, static_cast<TColor>(0x203040));
    auto glow = OuterGlow(R, Point(X, Y), glowColor);
    if (onCanvas)
      glow->DrawText(bmp->Canvas(), L"Glow", &rect, kCentred, TRUE);
    else
      glow->DrawText(bmp.get(), L"Glow", &rect, kCentred, TRUE);
    ASSERT_EQ(bmp->PixelFormat(), pf32bit);
    IntPlane luma = nullptr;
    ReadLuminance(cover.get(), rect, luma);
    int glowPixels = 0;
    for (int y = 0; y < h; ++y) {
      for (int x = 0; x < w; ++x) {
        const Bgra p = Get(bmp.get(), x, y);
        const int32_t coverage = luma[y][x];
        if (coverage > 0) {
          // Text replaces the glow beneath it instead of mixing with it, so even a faint edge
          // pixel has the pure text colour and its own coverage as alpha.
          ASSERT_EQ(p, (Bgra{0x20, 0x30, 0x40, static_cast<uint8_t>(coverage)})) << x << "," << y;
        } else if (p.a > 0) {
          // Only the colour of the glow is fixed here. Its strength is taken from the pixel
          // itself, so a change in falloff would not fail this check.
          ASSERT_EQ(p, (Bgra{0x10, 0xE0, 0xF0, p.a})) << x << "," << y;
          ++glowPixels;
        } else {
          ASSERT_EQ(p, (Bgra{0, 0, 0, 0})) << x << "," << y;
        }
      }
    }
    FreeIntPlane(luma, h);
    EXPECT_GT(glowPixels, 100) << "canvas " << onCanvas;
  }
}

TEST(TRadiateTextPainter, RadiusOneCopiesTheTextShapeWithoutAHalo) {
  const TRect rect = Rect(4, 4, 124, 44);
  auto glow = Target(128, 48, pf32bit, clLime);
  auto radiate = Radiate(1);
  // A large spread must make no difference at radius 1, where the result equals plain text in a
  // rectangle one pixel smaller on each side.
  radiate->Spread = 200;
  radiate->DrawText(glow.get(), L"Shape", &rect, kCentred, TRUE);
  auto text = Target(128, 48, pf32bit, clLime);
  TTextPainter plain;
  const TRect inner = Rect(5, 5, 123, 43);
  plain.DrawText(text.get(), L"Shape", &inner, kCentred, TRUE);
  EXPECT_EQ(Pixels(glow.get()), Pixels(text.get()));
}

TEST(TRadiateTextPainter, GlowsInTheTargetFontColourAndDrawsNoText) {
  auto bmp = Target(150, 50, pf24bit, clLime);
  auto radiate = Radiate(4);
  const TRect rect = Rect(0, 0, 150, 50);
  radiate->DrawText(bmp.get(), L"Lime", &rect, kCentred, FALSE);
  const TRect green = Extent(bmp.get(), [](Bgra p) { return p.g > 0; });
  // The font colour is pure green on black, so red or blue would show that the glow took its
  // colour from somewhere else.
  const TRect other = Extent(bmp.get(), [](Bgra p) { return p.r > 0 || p.b > 0; });
  EXPECT_FALSE(green.IsEmpty());
  EXPECT_TRUE(other.IsEmpty());
}

TEST(TRadiateTextPainter, GlowOverABitmapLeavesItTwentyFourBit) {
  // Also when the rectangle has no area: the blend still happens, over nothing.
  struct Case {
    const char* name;
    TRect rect;
  };
  for (const Case& c : {Case{"whole bitmap", Rect(0, 0, 100, 40)}, Case{"no width", Rect(10, 0, 10, 40)},
                        Case{"inverted", Rect(50, 30, 20, 10)}}) {
    auto bmp = Target(100, 40, pf32bit, clWhite, Bgra{1, 2, 3, 255});
    auto radiate = Radiate(2);
    radiate->DrawText(bmp.get(), L"x", &c.rect, kCentred, FALSE);
    EXPECT_EQ(bmp->PixelFormat(), pf24bit) << c.name;
    // The bottom right corner keeps its colour in all three cases, and its alpha reads 0 because
    // the bitmap has become 24-bit.
    EXPECT_EQ(Get(bmp.get(), 99, 39), (Bgra{1, 2, 3, 0})) << c.name;
  }
  // The caption painter of the buttons takes the same rule through its glow.
  auto bmp = Target(100, 40, pf32bit, clWhite, Bgra{1, 2, 3, 255});
  auto glow = OuterGlow(3, Point(1, 1), clLime);
  const TRect none = Rect(5, 5, 5, 5);
  glow->DrawText(bmp.get(), L"x", &none, kCentred, FALSE);
  EXPECT_EQ(bmp->PixelFormat(), pf24bit);
}

TEST(TRadiateTextPainter, NothingToGlowLeavesTheTargetAsItWas) {
  struct Case {
    const char* name;
    uint8_t opacity;
    const wchar_t* text;
  };
  for (const Case& c : {Case{"opacity 0", 0, L"Text"}, Case{"empty text", 255, L""}}) {
    std::mt19937 rng(5);
    auto bmp = Target(100, 40, pf24bit, clWhite);
    // On noise, a stray write is far more likely to show than on a plain fill.
    FillRandom(bmp.get(), rng);
    const auto before = Pixels(bmp.get());
    auto radiate = Radiate(3);
    radiate->Opacity = c.opacity;
    const TRect rect = Rect(0, 0, 100, 40);
    radiate->DrawText(bmp.get(), c.text, &rect, kCentred, FALSE);
    // The canvas form follows on the same bitmap, so the single comparison below covers both
    // calls.
    radiate->DrawText(bmp->Canvas(), c.text, &rect, kCentred, FALSE);
    EXPECT_EQ(Pixels(bmp.get()), before) << c.name;
  }
}

TEST(TOuterGlowTextPainter, GlowBeyondTheBitmapIsClippedNotWrapped) {
  // The same caption drawn partly off a small bitmap and wholly on a large
  // one at the matching place: the small one must equal the large one's crop.
  const TColor glowColor = static_cast<TColor>(0x00FFFF);
  auto small = Target(100, 30, pf24bit, clBlue);
  auto large = Target(200, 100, pf24bit, clBlue);
  auto glow = OuterGlow(4, Point(1, 1), glowColor);
  const TRect offSmall = Rect(-30, -12, 110, 28);
  // Both rectangles are 140 by 40 and lie 50 across and 40 down from each other, so small pixel
  // (0,0) matches large pixel (50,40).
  const TRect onLarge = Rect(20, 28, 160, 68);
  glow->DrawText(small.get(), L"Edge", &offSmall, kCentred, FALSE);
  glow->DrawText(large.get(), L"Edge", &onLarge, kCentred, FALSE);
  int lit = 0;
  for (int y = 0; y < 30; ++y)
    for (int x = 0; x < 100; ++x) {
      ASSERT_EQ(Get(small.get(), x, y), Get(large.get(), x + 50, y + 40)) << x << "," << y;
      // Green counts the glow only, as the text is blue. A positive count shows that the compared
      // area really holds part of the glow.
      lit += Get(small.get(), x, y).g > 0;
    }
  EXPECT_GT(lit, 0);
  // The corner opposite the cut edges stays black, which it might not if the part beyond the left
  // or top came back on the other side.
  EXPECT_EQ(Get(small.get(), 99, 29), (Bgra{0, 0, 0, 0}));
}

}  // namespace
