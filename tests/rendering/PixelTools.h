// Small helpers for the rendering tests: bitmaps of a given format and
// content, byte access, seeded pixels biased toward 0 and 255, and the extent
// of what a drawing changed.
#pragma once

#include "PixelExtent.h"
#include "platform/Graphics.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <random>
#include <vector>

namespace rendertest {

struct Bgra {
  uint8_t b = 0, g = 0, r = 0, a = 0;
  friend bool operator==(const Bgra&, const Bgra&) = default;
};

inline int BytesPerPixel(TBitmap* bmp) { return bmp->PixelFormat() == pf32bit ? 4 : 3; }

inline uint8_t* PixelAt(TBitmap* bmp, int x, int y) {
  return static_cast<uint8_t*>(bmp->ScanLine(y)) + x * BytesPerPixel(bmp);
}

inline Bgra Get(TBitmap* bmp, int x, int y) {
  const uint8_t* p = PixelAt(bmp, x, y);
  Bgra c{p[0], p[1], p[2], 0};
  if (BytesPerPixel(bmp) == 4) c.a = p[3];
  return c;
}

inline void Put(TBitmap* bmp, int x, int y, Bgra c) {
  uint8_t* p = PixelAt(bmp, x, y);
  p[0] = c.b;
  p[1] = c.g;
  p[2] = c.r;
  if (BytesPerPixel(bmp) == 4) p[3] = c.a;
}

inline std::unique_ptr<TBitmap> MakeBitmap(int w, int h, TPixelFormat format, Bgra fill = {}) {
  auto bmp = std::make_unique<TBitmap>();
  bmp->SetPixelFormat(format);
  bmp->SetSize(w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) Put(bmp.get(), x, y, fill);
  return bmp;
}

// Bytes biased toward the extremes, where blends and clamps misbehave first.
inline uint8_t BiasedByte(std::mt19937& rng) {
  const unsigned pick = rng() % 8;
  if (pick < 2) return 0;
  if (pick < 4) return 255;
  return static_cast<uint8_t>(rng() % 256);
}

inline void FillRandom(TBitmap* bmp, std::mt19937& rng) {
  for (int y = 0; y < bmp->Height(); ++y)
    for (int x = 0; x < bmp->Width(); ++x)
      Put(bmp, x, y, Bgra{BiasedByte(rng), BiasedByte(rng), BiasedByte(rng), BiasedByte(rng)});
}

// Every pixel, row by row, without the row padding.
inline std::vector<Bgra> Pixels(TBitmap* bmp) {
  std::vector<Bgra> out;
  out.reserve(static_cast<size_t>(bmp->Width()) * bmp->Height());
  for (int y = 0; y < bmp->Height(); ++y)
    for (int x = 0; x < bmp->Width(); ++x) out.push_back(Get(bmp, x, y));
  return out;
}

// The smallest rectangle holding every pixel for which pred is true; empty
// (all zero) when there is none.
template <class Pred>
TRect Extent(TBitmap* bmp, Pred pred) {
  return pixeltest::ExtentWhere(bmp->Width(), bmp->Height(), [&](int x, int y) { return pred(Get(bmp, x, y)); });
}

// A font large and bold enough for strokes several pixels wide.
inline void UseTestFont(TFont* font, TColor color) {
  font->SetName(L"Tahoma");
  font->SetHeight(-22);
  font->SetStyle(fsBold);
  font->SetColor(color);
}

}  // namespace rendertest
