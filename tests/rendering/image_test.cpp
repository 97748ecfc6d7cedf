/*
 * Checks the pixel routines that blend, copy, clip and convert bitmaps against values worked out
 * by hand or recomputed in the test. Typically a test builds small bitmaps, sets a few pixels or
 * fills them from a fixed seed, calls one routine and reads back pixels inside the rectangle and
 * just beyond it. The blend tests share one formula: the layer's weight is opacity/255 times
 * alpha/255, and the mix is truncated to a byte. Several routines change a bitmap's format in
 * place, so format checks go with the pixel checks. Luminance and alpha travel in integer planes,
 * which the test frees with their row count.
 */
#include "gui/graphics/image.h"

#include "gui/graphics/BlendRows.h"

#include "PixelTools.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

using namespace rendertest;

namespace {

// ---------------------------------------------------------------------------
// BlendLayer

struct BlendCase {
  const char* name;
  Bgra layer;  // colour and alpha
  Bgra background;
  uint8_t opacity;
  // The alpha here stays 0, because the result is read from a 24-bit bitmap, for which Get reports
  // alpha 0.
  Bgra expected;
};

class BlendLayerBytes : public ::testing::TestWithParam<BlendCase> {};

// Blends a single pixel, taken from (2,3) in the layer and put at (1,1) in the background. The two
// positions differ, so a blend that confused the layer's origin with the destination would read
// the wrong pixel.
TEST_P(BlendLayerBytes, MatchesTheTruncatedDoubleBlend) {
  const BlendCase& c = GetParam();
  auto bg = MakeBitmap(3, 2, pf24bit, Bgra{7, 7, 7, 0});
  Put(bg.get(), 1, 1, c.background);
  auto layer = MakeBitmap(4, 4, pf32bit);
  Put(layer.get(), 2, 3, c.layer);

  BlendLayer(bg.get(), Rect(1, 1, 2, 2), layer.get(), Point(2, 3), c.opacity);

  EXPECT_EQ(Get(bg.get(), 1, 1), c.expected) << c.name;
  EXPECT_EQ(Get(bg.get(), 0, 0), (Bgra{7, 7, 7, 0})) << "outside the rectangle";
}

// The case names contain spaces, which a test name may not, so the generator builds names from the
// index and the descriptive text appears only in the failure message.
INSTANTIATE_TEST_SUITE_P(
    Cases, BlendLayerBytes,
    ::testing::Values(
        BlendCase{"alpha 255 at opacity 255 replaces", {10, 20, 30, 255}, {200, 150, 100, 0}, 255, {10, 20, 30, 0}},
        BlendCase{"alpha 0 keeps", {10, 20, 30, 0}, {200, 150, 100, 0}, 255, {200, 150, 100, 0}},
        BlendCase{"opacity 0 keeps", {255, 255, 255, 200}, {1, 2, 3, 0}, 0, {1, 2, 3, 0}},
        // 127.918 -> 127, 38.22 -> 38, 83.0 -> 83
        BlendCase{"fractions are truncated", {131, 33, 85, 249}, {0, 255, 0, 0}, 255, {127, 38, 83, 0}},
        // 85 * 33/255 is 11 exactly, but with the reciprocal multiplied in the
        // double product lies just below 11.
        BlendCase{"reciprocal product truncated", {85, 0, 131, 33}, {0, 0, 0, 0}, 255, {10, 0, 16, 0}},
        // c = 128/255 * 128/255: 125.196, 190.749, 64.251
        BlendCase{"opacity and alpha multiply", {200, 0, 255, 128}, {100, 255, 0, 0}, 128, {125, 190, 64, 0}}),
    [](const auto& info) { return "Case" + std::to_string(info.index); });

TEST(BlendLayer, SeededPixelsFollowTheBlendFormula) {
  std::mt19937 rng(20240611);
  auto layer = MakeBitmap(37, 23, pf32bit);
  auto bg = MakeBitmap(41, 29, pf24bit);
  FillRandom(layer.get(), rng);
  FillRandom(bg.get(), rng);
  // Keeps the untouched background, which serves both as the starting point for each opacity and
  // as an input to the expected value.
  auto before = std::make_unique<TBitmap>();
  before->Assign(bg.get());
  // The area lies within both bitmaps: it ends at 34,24 in the 41 by 29 background, and at 36,22
  // in the 37 by 23 layer. Nothing is clipped, so the formula applies to the whole rectangle.
  const TRect dest = Rect(3, 4, 3 + 31, 4 + 20);  // an odd width: pairs and a last single pixel
  const TPoint origin = Point(5, 2);
  for (uint8_t opacity : {uint8_t{255}, uint8_t{0}, uint8_t{1}, uint8_t{254}, uint8_t{128}}) {
    // Without this reset the second opacity would blend over the first one's result and no longer
    // match the values taken from the saved copy.
    bg->Assign(before.get());
    BlendLayer(bg.get(), dest, layer.get(), origin, opacity);
    for (int y = 0; y < bg->Height(); ++y) {
      for (int x = 0; x < bg->Width(); ++x) {
        const Bgra was = Get(before.get(), x, y);
        // Outside the rectangle the old pixel is the expected one, so the same loop also catches
        // writes beyond the edges.
        Bgra want = was;
        if (x >= dest.Left && x < dest.Right && y >= dest.Top && y < dest.Bottom) {
          const Bgra s = Get(layer.get(), origin.x + x - dest.Left, origin.y + y - dest.Top);
          // The reciprocals are multiplied in this order on purpose. Dividing by 255, or grouping
          // the factors differently, can move a product across a whole number, and truncation then
          // gives another byte.
          const double c = (opacity * (1.0 / 255)) * (s.a * (1.0 / 255));
          auto mix = [&](uint8_t sv, uint8_t dv) {
            return static_cast<uint8_t>(std::trunc(sv * c + dv * (1 - c)));
          };
          want = Bgra{mix(s.b, was.b), mix(s.g, was.g), mix(s.r, was.r), 0};
          // The exact fraction and the result are never more than one apart.
          const double exact = (s.g * (opacity * s.a) + was.g * (65025.0 - opacity * s.a)) / 65025.0;
          // Checks the formula itself against integer weights over 255 * 255 = 65025. The bound is
          // inclusive because a full step does occur: value 85 with alpha 33 at opacity 255 over 0
          // is exactly 11, while the truncated product gives 10.
          ASSERT_LE(std::abs(exact - Get(bg.get(), x, y).g), 1.0);
        }
        ASSERT_EQ(Get(bg.get(), x, y), want) << "opacity " << int(opacity) << " at " << x << "," << y;
      }
    }
  }
}

// Every row loop, not only the one this machine's BlendLayer picks, gives
// the formula's bytes: rows of every length up to a few steps of the widest
// loop (so each loop's last, partial step is met), at the opacities that
// matter, on seeded pixels biased toward 0 and 255.
TEST(BlendLayer, EveryRowLoopFollowsTheBlendFormula) {
  struct Loop {
    const char* name;
    blendrows::RowFunction row;
  };
  std::vector<Loop> loops{{"plain", &blendrows::Plain}};
  // The SSE2 and AVX2 entries are pointers that may be null, and a null one is left out of the
  // run. AVX2 also needs the processor check, since its instructions would fault on a machine that
  // lacks them.
  if (blendrows::Sse2 != nullptr) loops.push_back({"SSE2", blendrows::Sse2});
  if (blendrows::Avx2 != nullptr && blendrows::ProcessorHasAvx2()) loops.push_back({"AVX2", blendrows::Avx2});
  std::mt19937 rng(20251217);
  // Of the eight picks, two give 0, two give 255 and four give a random byte. So about half the
  // bytes sit at the ends of the range, where a weight of exactly none or all is most likely to go
  // wrong.
  auto biased = [&] {
    const unsigned pick = rng() % 8;
    return static_cast<uint8_t>(pick < 2 ? 0 : pick < 4 ? 255 : rng() % 256);
  };
  for (const Loop& loop : loops) {
    // Starts at 0, where the layer is empty and the row holds nothing but its guard byte, so a
    // loop that handles one pixel before testing the count is caught.
    for (int count = 0; count <= 13; ++count) {
      for (uint8_t opacity : {uint8_t{255}, uint8_t{0}, uint8_t{1}, uint8_t{128}, uint8_t{254}}) {
        // A layer pixel takes four bytes and a row pixel three. The extra byte at the end of the
        // row is a guard that shows whether a loop stores past its last pixel.
        std::vector<uint8_t> layer(count * 4), row(count * 3 + 1);
        for (uint8_t& v : layer) v = biased();
        for (uint8_t& v : row) v = biased();
        const std::vector<uint8_t> before = row;
        // The row functions take the opacity already scaled to a fraction, so the test has to
        // scale it with the same reciprocal that its expected values use.
        const double op = opacity * (1.0 / 255);
        loop.row(layer.data(), row.data(), count, op);
        for (int j = 0; j < count; ++j) {
          const double c = op * (layer[j * 4 + 3] * (1.0 / 255));
          for (int k = 0; k < 3; ++k) {
            const int want = static_cast<int>(std::trunc(layer[j * 4 + k] * c + before[j * 3 + k] * (1 - c)));
            ASSERT_EQ(row[j * 3 + k], want) << loop.name << ", " << count << " pixels, opacity " << int(opacity)
                                            << ", pixel " << j << ", byte " << k;
          }
        }
        EXPECT_EQ(row.back(), before.back()) << loop.name << ": the byte after the row is not the row's";
      }
    }
  }
}

TEST(BlendLayer, ThirtyTwoBitBackgroundBecomesTwentyFourBitWithItsPicture) {
  auto bg = MakeBitmap(4, 3, pf32bit, Bgra{9, 8, 7, 99});
  // The far corner gets its own colour, so a conversion that shifted rows or columns would show up
  // there. Its alpha 4 is lost along with the alpha byte.
  Put(bg.get(), 3, 2, Bgra{1, 2, 3, 4});
  auto layer = MakeBitmap(1, 1, pf32bit, Bgra{50, 60, 70, 255});

  BlendLayer(bg.get(), Rect(0, 0, 1, 1), layer.get(), Point(0, 0), 255);

  EXPECT_EQ(bg->PixelFormat(), pf24bit);
  EXPECT_EQ(Get(bg.get(), 0, 0), (Bgra{50, 60, 70, 0}));
  EXPECT_EQ(Get(bg.get(), 3, 2), (Bgra{1, 2, 3, 0}));
  EXPECT_EQ(Get(bg.get(), 1, 0), (Bgra{9, 8, 7, 0}));
}

TEST(BlendLayer, AreaOutsideEitherBitmapIsLeftOut) {
  // The caller's promise is broken here; the blend must still stay in bounds.
  auto bg = MakeBitmap(4, 4, pf24bit, Bgra{1, 1, 1, 0});
  auto layer = MakeBitmap(2, 2, pf32bit, Bgra{200, 200, 200, 255});
  // The rectangle asks for 6 by 6 pixels, but the background has only (3,3) left and the layer is
  // 2 by 2. One pixel remains, and it is replaced outright at full alpha and opacity.
  BlendLayer(bg.get(), Rect(3, 3, 9, 9), layer.get(), Point(0, 0), 255);
  EXPECT_EQ(Get(bg.get(), 3, 3), (Bgra{200, 200, 200, 0}));
  EXPECT_EQ(Get(bg.get(), 2, 2), (Bgra{1, 1, 1, 0}));
}

TEST(BlendLayerDeathTest, LayerWithoutAlphaIsAProgrammingError) {
  // The threadsafe style runs the test program again for the child process instead of continuing
  // from a bare fork, so the statement starts from a fresh state.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  auto bg = MakeBitmap(2, 2, pf24bit);
  auto layer = MakeBitmap(2, 2, pf24bit);
  // The child has to end with exit code 3 and print the failed condition, so rewording that
  // assertion, or renaming its variable, also means changing the text matched here.
  EXPECT_EXIT(BlendLayer(bg.get(), Rect(0, 0, 2, 2), layer.get(), Point(0, 0), 255),
              ::testing::ExitedWithCode(3), "src->PixelFormat == pf32bit");
}

// ---------------------------------------------------------------------------
// ReadLuminance / WriteAlpha

struct LumaCase {
  Bgra pixel;
  int32_t expected;
};

// The weights are 0.299 for red, 0.587 for green and 0.114 for blue, with a half added before
// truncation. Pure blue gives 29.57 and so 29, and pure green gives 150.185 and so 150.
TEST(ReadLuminance, RoundsThroughHalfAndTruncation) {
  const LumaCase cases[] = {
      {{255, 255, 255, 0}, 255},
      {{0, 0, 0, 0}, 0},
      {{0, 0, 255, 0}, 76},   // red: 76.245 + 0.5
      {{0, 255, 0, 0}, 150},  // green: 149.685 + 0.5
      {{255, 0, 0, 0}, 29},   // blue: 29.07 + 0.5
  };
  for (TPixelFormat format : {pf24bit, pf32bit}) {
    auto bmp = MakeBitmap(7, 3, format);
    for (int i = 0; i < 5; ++i) Put(bmp.get(), i + 1, 1, cases[i].pixel);
    IntPlane plane = nullptr;
    // ReadLuminance sets the plane through its last argument and the caller has to free it. Cells
    // are counted from the rectangle's corner, so plane[0][0] is pixel (1,1), and the row count
    // for freeing is the rectangle's height, here 1.
    ReadLuminance(bmp.get(), Rect(1, 1, 6, 2), plane);
    for (int i = 0; i < 5; ++i) EXPECT_EQ(plane[0][i], cases[i].expected) << "format " << format << " case " << i;
    FreeIntPlane(plane, 1);
  }
}

TEST(ReadLuminance, OtherFormatsAreReadAsTwentyFourBit) {
  auto bmp = std::make_unique<TBitmap>();
  bmp->SetPixelFormat(pf16bit);
  bmp->SetSize(2, 1);
  bmp->Canvas()->SetPixels(1, 0, clRed);
  // Makes sure that setting the size and drawing have not already changed the format, since
  // otherwise the conversion checked below would prove nothing.
  ASSERT_EQ(bmp->PixelFormat(), pf16bit);
  IntPlane plane = nullptr;
  ReadLuminance(bmp.get(), Rect(0, 0, 2, 1), plane);
  EXPECT_EQ(bmp->PixelFormat(), pf24bit);
  EXPECT_EQ(plane[0][1], 76);
  FreeIntPlane(plane, 1);
}

TEST(ReadLuminance, CellsOutsideTheBitmapReadBlack) {
  auto bmp = MakeBitmap(2, 2, pf24bit, Bgra{255, 255, 255, 0});
  IntPlane plane = nullptr;
  // The plane keeps the full 3 by 2 size of the rectangle. Column 0 stands for x = -1 and row 1
  // for y = 2, both off the bitmap, while columns 1 and 2 of row 0 are the real pixels (0,1) and
  // (1,1).
  ReadLuminance(bmp.get(), Rect(-1, 1, 2, 3), plane);
  EXPECT_EQ(plane[0][0], 0);
  EXPECT_EQ(plane[0][1], 255);
  EXPECT_EQ(plane[0][2], 255);
  EXPECT_EQ(plane[1][1], 0);
  FreeIntPlane(plane, 2);
}

TEST(WriteAlpha, ClampsAndBlackensTransparentPixels) {
  auto bmp = MakeBitmap(5, 2, pf32bit, Bgra{10, 20, 30, 77});
  // The arguments are rows, then columns. The plane has to match the rectangle passed to
  // WriteAlpha, here one row of four cells.
  IntPlane plane = NewIntPlane(1, 4);
  // 300 is stored as 255. The 0 in the next cell clears the colour as well as the alpha, whereas
  // 128 and 255 leave the colour alone.
  plane[0][0] = 300;
  plane[0][1] = 0;
  plane[0][2] = 128;
  plane[0][3] = 255;
  WriteAlpha(bmp.get(), Rect(1, 1, 5, 2), plane);
  FreeIntPlane(plane, 1);
  EXPECT_EQ(Get(bmp.get(), 1, 1), (Bgra{10, 20, 30, 255}));
  EXPECT_EQ(Get(bmp.get(), 2, 1), (Bgra{0, 0, 0, 0}));
  EXPECT_EQ(Get(bmp.get(), 3, 1), (Bgra{10, 20, 30, 128}));
  EXPECT_EQ(Get(bmp.get(), 4, 1), (Bgra{10, 20, 30, 255}));
  EXPECT_EQ(Get(bmp.get(), 0, 1), (Bgra{10, 20, 30, 77}));
  EXPECT_EQ(Get(bmp.get(), 1, 0), (Bgra{10, 20, 30, 77}));
}

TEST(WriteAlpha, GivesATwentyFourBitBitmapAnAlphaByte) {
  auto bmp = MakeBitmap(2, 1, pf24bit, Bgra{10, 20, 30, 0});
  IntPlane plane = NewIntPlane(1, 1);
  plane[0][0] = 40;
  WriteAlpha(bmp.get(), Rect(1, 0, 2, 1), plane);
  FreeIntPlane(plane, 1);
  ASSERT_EQ(bmp->PixelFormat(), pf32bit);
  EXPECT_EQ(Get(bmp.get(), 1, 0), (Bgra{10, 20, 30, 40}));
  // The pixel outside the rectangle becomes opaque when the alpha byte is added, so a bitmap that
  // had no alpha keeps its visible picture.
  EXPECT_EQ(Get(bmp.get(), 0, 0), (Bgra{10, 20, 30, 255}));
}

// ---------------------------------------------------------------------------
// ClipLayerRect

struct ClipCase {
  const char* name;
  TRect dest;
  TPoint origin;
  int layerW, layerH, bgW, bgH;
  TRect expected;
  TPoint expectedOrigin;
};

TEST(ClipLayerRect, KeepsTheBlendInsideBothBitmaps) {
  // Moving the left or top edge moves the origin by the same amount: from -5 to 0 takes the origin
  // to 5, and the layer's 20 - 5 = 15 columns then end at 15. In the second case 10 - 3 = 7
  // columns are left, so the right edge is 2 + 7 = 9. An origin beyond the layer gives an empty
  // rectangle with right equal to left, not a negative width.
  const ClipCase cases[] = {
      {"left edge off the background", Rect(-5, 0, 15, 10), Point(0, 0), 20, 10, 30, 10, Rect(0, 0, 15, 10), Point(5, 0)},
      {"layer narrower than the rest", Rect(2, 0, 30, 10), Point(3, 0), 10, 10, 30, 10, Rect(2, 0, 9, 10), Point(3, 0)},
      {"negative origin moves the rect", Rect(0, 0, 10, 10), Point(-2, -3), 20, 20, 30, 30, Rect(2, 3, 10, 10), Point(0, 0)},
      {"bottom limited by the background", Rect(0, 5, 10, 40), Point(0, 0), 20, 50, 30, 12, Rect(0, 5, 10, 12), Point(0, 0)},
      {"origin beyond the layer", Rect(0, 0, 10, 10), Point(25, 0), 20, 20, 30, 30, Rect(0, 0, 0, 10), Point(25, 0)},
  };
  for (const ClipCase& c : cases) {
    auto bg = MakeBitmap(c.bgW, c.bgH, pf24bit);
    auto layer = MakeBitmap(c.layerW, c.layerH, pf32bit);
    // ClipLayerRect changes its origin argument, so it gets a copy and the table stays constant.
    TPoint origin = c.origin;
    EXPECT_EQ(ClipLayerRect(bg.get(), c.dest, layer.get(), origin), c.expected) << c.name;
    EXPECT_EQ(origin, c.expectedOrigin) << c.name;
  }
}

TEST(AlphaBlendClipped, BlendsOnlyTheClippedPartAndKeepsTheCallersOrigin) {
  auto bg = MakeBitmap(6, 2, pf24bit, Bgra{0, 0, 0, 0});
  auto layer = MakeBitmap(4, 2, pf32bit);
  for (int x = 0; x < 4; ++x) Put(layer.get(), x, 0, Bgra{uint8_t(10 * (x + 1)), 0, 0, 255});
  const TPoint origin = Point(0, 0);
  // Two columns fall off the left, so layer column 2 with blue 30 lands at x = 0 and column 3 with
  // blue 40 at x = 1. The layer ends there, and x = 2 stays black although the rectangle reaches
  // to 4.
  AlphaBlendClipped(bg.get(), Rect(-2, 0, 4, 1), layer.get(), origin, 255);
  EXPECT_EQ(origin, Point(0, 0));
  EXPECT_EQ(Get(bg.get(), 0, 0).b, 30);
  EXPECT_EQ(Get(bg.get(), 1, 0).b, 40);
  EXPECT_EQ(Get(bg.get(), 2, 0).b, 0);
}

TEST(AlphaBlendBitmap, SmallerLayerBlendsTheCommonAreaOnly) {
  auto bg = MakeBitmap(5, 4, pf32bit, Bgra{1, 2, 3, 200});
  auto layer = MakeBitmap(3, 2, pf32bit, Bgra{100, 110, 120, 255});
  AlphaBlendBitmap(bg.get(), layer.get(), 255);
  EXPECT_EQ(bg->PixelFormat(), pf24bit);
  EXPECT_EQ(Get(bg.get(), 2, 1), (Bgra{100, 110, 120, 0}));
  // This pixel and the next one checked lie one step beyond the layer, to the right and below.
  // They keep their colour but lose alpha 200, because the whole background becomes 24-bit.
  EXPECT_EQ(Get(bg.get(), 3, 1), (Bgra{1, 2, 3, 0}));
  EXPECT_EQ(Get(bg.get(), 2, 2), (Bgra{1, 2, 3, 0}));
}

// ---------------------------------------------------------------------------
// Canvas copies and blends

TEST(CopyBitmapToCanvas, CarriesAlphaBetweenThirtyTwoBitBitmaps) {
  auto src = MakeBitmap(4, 4, pf32bit);
  Put(src.get(), 2, 1, Bgra{10, 20, 30, 40});
  auto dst = MakeBitmap(5, 5, pf32bit, Bgra{1, 1, 1, 1});
  // Target pixel (2,2) comes from source (2,1). This is a plain copy, not a blend: the source
  // pixel at (1,0) has alpha 0 and still overwrites the target with zeros.
  CopyBitmapRect(dst.get(), Rect(1, 1, 3, 3), src.get(), Point(1, 0));
  EXPECT_EQ(Get(dst.get(), 2, 2), (Bgra{10, 20, 30, 40}));
  EXPECT_EQ(Get(dst.get(), 1, 1), (Bgra{0, 0, 0, 0}));
  EXPECT_EQ(Get(dst.get(), 3, 3), (Bgra{1, 1, 1, 1}));
}

TEST(CopyCanvasToBitmap, SizesTheBitmapToTheSourceRect) {
  auto src = MakeBitmap(6, 6, pf24bit);
  Put(src.get(), 4, 3, Bgra{5, 6, 7, 0});
  // Leaves an XOR copy mode on the source canvas, so the last check can show that the call sets it
  // to SRCCOPY.
  src->Canvas()->SetCopyMode(SRCINVERT);
  auto snap = MakeBitmap(1, 1, pf24bit);
  CopyCanvasToBitmap(src->Canvas(), snap.get(), Rect(2, 2, 5, 4));
  EXPECT_EQ(snap->Width(), 3);
  EXPECT_EQ(snap->Height(), 2);
  EXPECT_EQ(Get(snap.get(), 2, 1), (Bgra{5, 6, 7, 0}));
  EXPECT_EQ(src->Canvas()->CopyMode(), static_cast<DWORD>(SRCCOPY));
}

TEST(AlphaBlendCanvas, GivesTheSameBytesAsABitmapBlend) {
  std::mt19937 rng(7);
  auto layer = MakeBitmap(12, 9, pf32bit);
  FillRandom(layer.get(), rng);
  auto target = MakeBitmap(20, 15, pf24bit);
  FillRandom(target.get(), rng);
  auto expected = std::make_unique<TBitmap>();
  expected->Assign(target.get());

  // The rectangle is 16 by 12, but from origin (2,1) the layer has only 10 by 8 pixels left. The
  // comparison therefore covers clipping as well as blending.
  AlphaBlendCanvas(target->Canvas(), Rect(4, 3, 20, 15), layer.get(), Point(2, 1), 200);
  AlphaBlendClipped(expected.get(), Rect(4, 3, 20, 15), layer.get(), Point(2, 1), 200);

  EXPECT_EQ(Pixels(target.get()), Pixels(expected.get()));
}

// ---------------------------------------------------------------------------
// OverlayLayer

TEST(OverlayLayer, CopiesEveryPixelWithAlphaUnblended) {
  auto bg = MakeBitmap(4, 2, pf32bit, Bgra{9, 9, 9, 9});
  auto layer = MakeBitmap(3, 1, pf32bit);
  Put(layer.get(), 0, 0, Bgra{200, 100, 50, 1});
  Put(layer.get(), 1, 0, Bgra{200, 100, 50, 0});
  Put(layer.get(), 2, 0, Bgra{1, 2, 3, 255});
  // Alpha decides only whether a pixel is copied: at 1 the whole pixel replaces the background,
  // alpha included, and at 0 the background stays as it was.
  OverlayLayer(bg.get(), Rect(1, 1, 4, 2), layer.get(), Point(0, 0));
  EXPECT_EQ(Get(bg.get(), 1, 1), (Bgra{200, 100, 50, 1}));
  EXPECT_EQ(Get(bg.get(), 2, 1), (Bgra{9, 9, 9, 9}));
  EXPECT_EQ(Get(bg.get(), 3, 1), (Bgra{1, 2, 3, 255}));
  EXPECT_EQ(Get(bg.get(), 1, 0), (Bgra{9, 9, 9, 9}));
}

TEST(OverlayLayerDeathTest, BothBitmapsMustCarryAlpha) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // Only the background lacks alpha here, which is enough to fail the joint condition.
  auto bg = MakeBitmap(2, 2, pf24bit);
  auto layer = MakeBitmap(2, 2, pf32bit);
  EXPECT_EXIT(OverlayLayer(bg.get(), Rect(0, 0, 2, 2), layer.get(), Point(0, 0)),
              ::testing::ExitedWithCode(3),
              "backgnd->PixelFormat == pf32bit && layer->PixelFormat == pf32bit");
}

}  // namespace

namespace {

// The blends and kernels round every product before adding: a build that
// fused multiply-adds (-mfma or -march with contraction on) would change
// their bytes. (1 + 2^-30)^2 is 1 + 2^-29 + 2^-60; rounded first, the 2^-60
// is gone before the subtraction.
TEST(Arithmetic, ProductsAreRoundedBeforeTheyAreAdded) {
  // Reading through volatile keeps the compiler from working out the result at build time, which
  // would hide how the running code rounds. A fused multiply-add would leave 2^-60 here instead of
  // 0.
  volatile double a = 1.0 + std::ldexp(1.0, -30);
  volatile double c = 1.0 + std::ldexp(1.0, -29);
  const double x = a;
  const double y = c;
  EXPECT_EQ(x * x - y, 0.0);
}

}  // namespace
