// Compositing costs, each against a peer measured in the same run.
//
// 1. BlendLayer of a 512 x 512 layer with per-pixel alpha over a 24-bit
//    background, against the system's AlphaBlend (msimg32) blending a
//    premultiplied copy of the same layer onto a 24-bit DIB of the same size.
//    Goal: ours at most half of AlphaBlend's time. Our bytes are also
//    checked against the blend formula (trunc(s c + d (1 - c)) in double with
//    the 1/255 reciprocal), so speed is never bought with other results.
// 2. A radius-8 glow of a 160 x 40 caption through TOuterGlowTextPainter
//    (the wide bitmap form the skinned button uses), against the same painter
//    whose filter computes the weighted neighbourhood the straightforward
//    way (every kernel cell for every pixel); the bytes must match. Goal: at
//    most half its time (it has run at about a quarter). The caption drawn
//    plainly is shown beside it.
#include "BenchClock.h"
#include "gui/Painter/TextPainter.h"
#include "gui/graphics/image.h"

#include <windows.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <random>

namespace {

uint8_t Biased(std::mt19937& rng) {
  const unsigned pick = rng() % 8;
  if (pick < 2) return 0;
  if (pick < 4) return 255;
  return static_cast<uint8_t>(rng() % 256);
}

uint8_t* Row(TBitmap* bmp, int y) { return static_cast<uint8_t*>(bmp->ScanLine(y)); }

std::unique_ptr<TBitmap> NewBitmap(int w, int h, TPixelFormat format) {
  auto bmp = std::make_unique<TBitmap>();
  bmp->SetPixelFormat(format);
  bmp->SetSize(w, h);
  return bmp;
}

void FillRandom(TBitmap* bmp, std::mt19937& rng) {
  const int bpp = bmp->PixelFormat() == pf32bit ? 4 : 3;
  for (int y = 0; y < bmp->Height(); ++y) {
    uint8_t* p = Row(bmp, y);
    for (int i = 0; i < bmp->Width() * bpp; ++i) p[i] = Biased(rng);
  }
}

void CopyPixels(TBitmap* to, TBitmap* from) {
  for (int y = 0; y < from->Height(); ++y) std::memcpy(Row(to, y), Row(from, y), from->Stride());
}

// Count of bytes in which `got` differs from the blend formula applied to
// `before` and `layer`.
long FormulaMismatches(TBitmap* got, TBitmap* before, TBitmap* layer) {
  long bad = 0;
  for (int y = 0; y < got->Height(); ++y) {
    const uint8_t* g = Row(got, y);
    const uint8_t* b = Row(before, y);
    const uint8_t* s = Row(layer, y);
    for (int x = 0; x < got->Width(); ++x) {
      const double c = (255 * (1.0 / 255)) * (s[x * 4 + 3] * (1.0 / 255));
      for (int k = 0; k < 3; ++k) {
        const int want = static_cast<int>(std::trunc(s[x * 4 + k] * c + b[x * 3 + k] * (1 - c)));
        bad += g[x * 3 + k] != want;
      }
    }
  }
  return bad;
}

int MaxDifference(TBitmap* a, TBitmap* b) {
  int worst = 0;
  for (int y = 0; y < a->Height(); ++y) {
    const uint8_t* p = Row(a, y);
    const uint8_t* q = Row(b, y);
    for (int i = 0; i < a->Width() * 3; ++i) worst = std::max(worst, std::abs(p[i] - q[i]));
  }
  return worst;
}

constexpr int kBlendRounds = 15;
constexpr double kBlendGoal = 0.5;
constexpr double kGlowGoal = 0.5;

void BenchBlend() {
  constexpr int kSize = 512;
  std::mt19937 rng(512);
  auto layer = NewBitmap(kSize, kSize, pf32bit);
  FillRandom(layer.get(), rng);
  auto start = NewBitmap(kSize, kSize, pf24bit);
  FillRandom(start.get(), rng);

  // AlphaBlend with AC_SRC_ALPHA wants premultiplied colour.
  auto premultiplied = NewBitmap(kSize, kSize, pf32bit);
  for (int y = 0; y < kSize; ++y) {
    const uint8_t* s = Row(layer.get(), y);
    uint8_t* p = Row(premultiplied.get(), y);
    for (int x = 0; x < kSize; ++x) {
      const int a = s[x * 4 + 3];
      for (int k = 0; k < 3; ++k) p[x * 4 + k] = static_cast<uint8_t>((s[x * 4 + k] * a + 127) / 255);
      p[x * 4 + 3] = static_cast<uint8_t>(a);
    }
  }

  auto ours = NewBitmap(kSize, kSize, pf24bit);
  auto system = NewBitmap(kSize, kSize, pf24bit);
  const TRect whole = Rect(0, 0, kSize, kSize);

  // One blend each from the same start, for the byte checks.
  CopyPixels(ours.get(), start.get());
  BlendLayer(ours.get(), whole, layer.get(), Point(0, 0), 255);
  CopyPixels(system.get(), start.get());
  HDC dst = system->Canvas()->Handle();
  HDC src = premultiplied->Canvas()->Handle();
  const BLENDFUNCTION blend = {AC_SRC_OVER, 0, 255, AC_SRC_ALPHA};
  AlphaBlend(dst, 0, 0, kSize, kSize, src, 0, 0, kSize, kSize, blend);
  GdiFlush();
  const long mismatches = FormulaMismatches(ours.get(), start.get(), layer.get());
  const int drift = MaxDifference(ours.get(), system.get());

  // Both blend again and again onto their own result: the same work per call.
  // Rounds alternate between the two; the median round of each counts.
  const int calls = 10;
  const auto seconds = bench::InterleavedMedianSecondsPerCall(
      kBlendRounds, calls,
      {[&] { BlendLayer(ours.get(), whole, layer.get(), Point(0, 0), 255); },
       [&] { AlphaBlend(dst, 0, 0, kSize, kSize, src, 0, 0, kSize, kSize, blend); }});
  const double ourUs = seconds[0] * 1e6;
  const double systemUs = seconds[1] * 1e6;
  const double ratio = ourUs / systemUs;
  std::printf("BlendLayer 512 x 512 (median of %d alternating rounds): ours %.1f us, AlphaBlend %.1f us\n",
              kBlendRounds, ourUs, systemUs);
  bench::PrintGoal("BlendLayer 512 x 512 / AlphaBlend", ratio, true, kBlendGoal);
  std::printf("  our bytes against the blend formula: %ld mismatches (%s); largest difference from AlphaBlend's "
              "premultiplied arithmetic: %d\n",
              mismatches, mismatches == 0 ? "exact" : "NOT EXACT", drift);
}

// The glow's filter the straightforward way: for every output cell, every
// kernel cell, the weighted value and the running maximum, as the filter is
// defined. Given to a painter instead of the factory's own filter, it makes
// the same glow by the plain route.
class StraightforwardFilter : public Filter {
 public:
  explicit StraightforwardFilter(const NeighborWeightedFilter* Weights) : FWeights(Weights) {}
  int32_t Apply(IntPlane source, int rowOffset, int columnOffset, int rows, int columns, int row,
                int column) override {
    const int rr = FWeights->RowRadius, cr = FWeights->ColRadius;
    int32_t best = 0;
    for (int dr = -rr; dr <= rr; ++dr)
      for (int dc = -cr; dc <= cr; ++dc) {
        if (row + dr < 0 || row + dr >= rows || column + dc < 0 || column + dc >= columns) continue;
        const int32_t v = source[rowOffset + row + dr][columnOffset + column + dc] * FWeights->Kernel[rr + dr][cr + dc];
        if (v > best) best = v;
      }
    return best / FWeights->Divisor;
  }

 private:
  const NeighborWeightedFilter* FWeights;
};

// The factory's kernel, handed out through the straightforward filter.
class StraightforwardFactory : public OuterGlowFilterFactory {
 public:
  Filter* CreateFilter(uint32_t rowRadius, uint32_t colRadius) override {
    auto* weights = static_cast<NeighborWeightedFilter*>(OuterGlowFilterFactory::CreateFilter(rowRadius, colRadius));
    return new StraightforwardFilter(weights);
  }
  void ReleaseFilter(Filter* filter) override { delete filter; }
};

void BenchGlow() {
  constexpr int kW = 160, kH = 40;
  const wchar_t* caption = L"Update BIOS";
  const TRect rect = Rect(0, 0, kW, kH);
  const UINT format = DT_CENTER | DT_VCENTER | DT_SINGLELINE;
  auto target = [&] {
    auto bmp = NewBitmap(kW, kH, pf24bit);
    TFont* font = bmp->Canvas()->Font();
    font->SetName(L"Tahoma");
    font->SetHeight(-16);
    font->SetStyle(fsBold);
    font->SetColor(clWhite);
    return bmp;
  };
  auto ours = target();
  auto peer = target();
  auto plainTarget = target();

  auto* glow = new TOuterGlowTextPainter;
  glow->Radius = 8;
  glow->Radiation = Point(1, 1);
  auto* straightforward = new TOuterGlowTextPainter;
  straightforward->Radius = 8;
  straightforward->Radiation = Point(1, 1);
  delete straightforward->Factory;
  straightforward->Factory = new StraightforwardFactory;
  TTextPainter plain;

  // The same glow both ways, byte for byte, before any timing.
  glow->DrawText(ours.get(), caption, &rect, format, FALSE);
  straightforward->DrawText(peer.get(), caption, &rect, format, FALSE);
  long differing = 0;
  for (int y = 0; y < kH; ++y)
    differing += std::memcmp(Row(ours.get(), y), Row(peer.get(), y), kW * 3) != 0;

  const auto us = bench::InterleavedMedianSecondsPerCall(
      9, 10,
      {[&] { glow->DrawText(ours.get(), caption, &rect, format, FALSE); },
       [&] { straightforward->DrawText(peer.get(), caption, &rect, format, FALSE); },
       [&] { plain.DrawText(plainTarget.get(), caption, &rect, format, FALSE); }});
  glow->Release();
  straightforward->Release();
  const double glowUs = us[0] * 1e6, peerUs = us[1] * 1e6, plainUs = us[2] * 1e6;
  std::printf("Glow radius 8, 160 x 40 (median of 9 alternating rounds): ours %.1f us, every kernel cell for "
              "every pixel %.1f us\n",
              glowUs, peerUs);
  bench::PrintGoal("glow r = 8 / every kernel cell", glowUs / peerUs, true, kGlowGoal);
  std::printf("  same glow both ways: %s; the caption drawn plainly takes %.1f us (ours %.1f times that)\n",
              differing == 0 ? "yes, byte for byte" : "NO", plainUs, glowUs / plainUs);
}

}  // namespace

int main() {
  BenchBlend();
  BenchGlow();
  return 0;
}
