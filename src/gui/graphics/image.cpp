#include "gui/graphics/image.h"

#include "platform/Assert.h"

#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include <algorithm>
#include <cstring>
#include <memory>

// Pixel-format checks report the expression in the words the pixel code uses
// for it (a property, not a call), so the text differs from the C++ condition.
#define IMAGE_ASSERT(cond, text) \
  ((cond) ? static_cast<void>(0) : ::platform::AssertFailed(text, __FILE__, __LINE__))

namespace {

// Multiplied in rather than divided by: the blend's results are defined with
// this reciprocal, and dividing by 255 can differ in the last bit.
constexpr double kInv255 = 1.0 / 255;

// Half-open range [first, last) of indices k < count for which both
// destStart + k and srcStart + k lie inside their bitmaps.
struct Span {
  int first;
  int last;
  bool Empty() const { return last <= first; }
};

Span CommonSpan(int count, int destStart, int destLimit, int srcStart, int srcLimit) {
  int64_t first = 0;
  int64_t last = count;
  first = std::max<int64_t>(first, -int64_t{destStart});
  first = std::max<int64_t>(first, -int64_t{srcStart});
  last = std::min<int64_t>(last, int64_t{destLimit} - destStart);
  last = std::min<int64_t>(last, int64_t{srcLimit} - srcStart);
  if (last < first) last = first;
  return {static_cast<int>(first), static_cast<int>(last)};
}

inline uint8_t* Row(TBitmap* bitmap, int y) { return static_cast<uint8_t*>(bitmap->ScanLine(y)); }

// One row of BlendLayer: for each pixel c = op * (alpha * 1/255) and, per
// colour, d = trunc(s * c + d * (1 - c)), all in double precision. Alpha 0
// and alpha 255 at full opacity need no special case: c = 0 leaves d and
// c = 1 gives s exactly.
#ifdef __SSE2__
// The same double operations, two colours per instruction and two pixels per
// step, without branches, so the cost does not depend on how the alpha values
// alternate. The products, sums and truncations are the scalar ones.
void BlendRow(const uint8_t* s, uint8_t* d, int count, double op) {
  const __m128i zero = _mm_setzero_si128();
  const __m128d inv = _mm_set1_pd(kInv255);
  const __m128d opacity = _mm_set1_pd(op);
  const __m128d one = _mm_set1_pd(1.0);
  int j = 0;
  for (; j + 2 <= count; j += 2, s += 8, d += 6) {
    // Two layer pixels: b0 g0 r0 a0 | b1 g1 r1 a1.
    const __m128i s16 = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(s)), zero);
    const __m128i s0 = _mm_unpacklo_epi16(s16, zero);
    const __m128i s1 = _mm_unpackhi_epi16(s16, zero);
    const __m128d sBG0 = _mm_cvtepi32_pd(s0);
    const __m128d sRA0 = _mm_cvtepi32_pd(_mm_srli_si128(s0, 8));
    const __m128d sBG1 = _mm_cvtepi32_pd(s1);
    const __m128d sRA1 = _mm_cvtepi32_pd(_mm_srli_si128(s1, 8));
    // Two background pixels: b0 g0 r0 b1 | g1 r1 (six bytes, never more).
    uint32_t dLow;
    uint16_t dHigh;
    std::memcpy(&dLow, d, 4);
    std::memcpy(&dHigh, d + 4, 2);
    const __m128i d8 = _mm_unpacklo_epi32(_mm_cvtsi32_si128(static_cast<int>(dLow)), _mm_cvtsi32_si128(dHigh));
    const __m128i d16 = _mm_unpacklo_epi8(d8, zero);
    const __m128i dLo = _mm_unpacklo_epi16(d16, zero);
    const __m128i dHi = _mm_unpackhi_epi16(d16, zero);
    const __m128d dA = _mm_cvtepi32_pd(dLo);                     // b0 g0
    const __m128d dB = _mm_cvtepi32_pd(_mm_srli_si128(dLo, 8));  // r0 b1
    const __m128d dC = _mm_cvtepi32_pd(dHi);                     // g1 r1
    // The layer colours in the same order as the background's.
    const __m128d sB = _mm_shuffle_pd(sRA0, sBG1, 0);  // r0 b1
    const __m128d sC = _mm_shuffle_pd(sBG1, sRA1, 1);  // g1 r1
    // c = op * (alpha * 1/255) for both pixels, then spread per colour.
    const __m128d c01 = _mm_mul_pd(opacity, _mm_mul_pd(_mm_unpackhi_pd(sRA0, sRA1), inv));
    const __m128d k01 = _mm_sub_pd(one, c01);
    const __m128d c00 = _mm_unpacklo_pd(c01, c01);
    const __m128d c11 = _mm_unpackhi_pd(c01, c01);
    const __m128d k00 = _mm_unpacklo_pd(k01, k01);
    const __m128d k11 = _mm_unpackhi_pd(k01, k01);
    const __m128d rA = _mm_add_pd(_mm_mul_pd(sBG0, c00), _mm_mul_pd(dA, k00));
    const __m128d rB = _mm_add_pd(_mm_mul_pd(sB, c01), _mm_mul_pd(dB, k01));
    const __m128d rC = _mm_add_pd(_mm_mul_pd(sC, c11), _mm_mul_pd(dC, k11));
    // Truncation toward zero; every result lies within 0..255.
    const __m128i iAB = _mm_unpacklo_epi64(_mm_cvttpd_epi32(rA), _mm_cvttpd_epi32(rB));
    const __m128i bytes = _mm_packus_epi16(_mm_packs_epi32(iAB, _mm_cvttpd_epi32(rC)), zero);
    const uint32_t outLow = static_cast<uint32_t>(_mm_cvtsi128_si32(bytes));
    const uint16_t outHigh = static_cast<uint16_t>(_mm_extract_epi16(bytes, 2));
    std::memcpy(d, &outLow, 4);
    std::memcpy(d + 4, &outHigh, 2);
  }
  if (j < count) {
    const double c = op * (s[3] * kInv255);
    const double k = 1.0 - c;
    d[0] = static_cast<uint8_t>(static_cast<int>(s[0] * c + d[0] * k));
    d[1] = static_cast<uint8_t>(static_cast<int>(s[1] * c + d[1] * k));
    d[2] = static_cast<uint8_t>(static_cast<int>(s[2] * c + d[2] * k));
  }
}
#else
void BlendRow(const uint8_t* s, uint8_t* d, int count, double op) {
  for (int j = 0; j < count; ++j, s += 4, d += 3) {
    const double c = op * (s[3] * kInv255);
    const double k = 1.0 - c;
    d[0] = static_cast<uint8_t>(static_cast<int>(s[0] * c + d[0] * k));
    d[1] = static_cast<uint8_t>(static_cast<int>(s[1] * c + d[1] * k));
    d[2] = static_cast<uint8_t>(static_cast<int>(s[2] * c + d[2] * k));
  }
}
#endif

}  // namespace

IntPlane NewIntPlane(int rows, int cols) {
  rows = std::max(rows, 0);
  cols = std::max(cols, 0);
  IntPlane plane = new int32_t*[rows];
  int made = 0;
  try {
    for (; made < rows; ++made) plane[made] = new int32_t[cols];
  } catch (...) {
    FreeIntPlane(plane, made);
    throw;
  }
  return plane;
}

void FreeIntPlane(IntPlane plane, int rows) {
  if (!plane) return;
  for (int i = 0; i < rows; ++i) delete[] plane[i];
  delete[] plane;
}

void ReadLuminance(TBitmap* bitmap, const TRect& rect, IntPlane& plane) {
  const int h = std::max<int>(rect.Bottom - rect.Top, 0);
  const int w = std::max<int>(rect.Right - rect.Left, 0);
  plane = NewIntPlane(h, w);
  if (bitmap->PixelFormat() != pf24bit && bitmap->PixelFormat() != pf32bit)
    bitmap->SetPixelFormat(pf24bit);
  const int bpp = bitmap->PixelFormat() == pf32bit ? 4 : 3;
  const int bw = bitmap->Width();
  const int bh = bitmap->Height();
  const Span cols = CommonSpan(w, rect.Left, bw, 0, w);
  for (int i = 0; i < h; ++i) {
    int32_t* out = plane[i];
    const int y = rect.Top + i;
    if (y < 0 || y >= bh || cols.Empty()) {
      std::fill(out, out + w, 0);
      continue;
    }
    std::fill(out, out + cols.first, 0);
    std::fill(out + cols.last, out + w, 0);
    const uint8_t* p = Row(bitmap, y) + static_cast<ptrdiff_t>(rect.Left + cols.first) * bpp;
    for (int j = cols.first; j < cols.last; ++j, p += bpp) {
      // Rounds to nearest through +0.5 and truncation; stays within 0..255.
      out[j] = static_cast<int32_t>(0.299 * p[2] + 0.587 * p[1] + 0.114 * p[0] + 0.5);
    }
  }
}

void WriteAlpha(TBitmap* bitmap, const TRect& rect, IntPlane plane) {
  if (bitmap->PixelFormat() != pf32bit) bitmap->SetPixelFormat(pf32bit);
  const int h = std::max<int>(rect.Bottom - rect.Top, 0);
  const int w = std::max<int>(rect.Right - rect.Left, 0);
  const Span rows = CommonSpan(h, rect.Top, bitmap->Height(), 0, h);
  const Span cols = CommonSpan(w, rect.Left, bitmap->Width(), 0, w);
  if (rows.Empty() || cols.Empty()) return;
  for (int i = rows.first; i < rows.last; ++i) {
    const int32_t* in = plane[i];
    uint8_t* p = Row(bitmap, rect.Top + i) + static_cast<ptrdiff_t>(rect.Left + cols.first) * 4;
    for (int j = cols.first; j < cols.last; ++j, p += 4) {
      const int32_t v = std::min<int32_t>(in[j], 255);
      p[3] = static_cast<uint8_t>(v);
      // A transparent pixel is black, so later straight-alpha copies never
      // carry a stray colour.
      if (v == 0) p[0] = p[1] = p[2] = 0;
    }
  }
}

void BlendLayer(TBitmap* background, const TRect& dest, TBitmap* layer, const TPoint& origin,
                uint8_t opacity) {
  TBitmap* src = layer;
  IMAGE_ASSERT(src->PixelFormat() == pf32bit, "src->PixelFormat == pf32bit");
  if (background->PixelFormat() != pf24bit) background->SetPixelFormat(pf24bit);

  const Span rows = CommonSpan(dest.Bottom - dest.Top, dest.Top, background->Height(), origin.y,
                               src->Height());
  const Span cols = CommonSpan(dest.Right - dest.Left, dest.Left, background->Width(), origin.x,
                               src->Width());
  if (rows.Empty() || cols.Empty()) return;

  const double op = opacity * kInv255;
  for (int i = rows.first; i < rows.last; ++i) {
    const uint8_t* s = Row(src, origin.y + i) + static_cast<ptrdiff_t>(origin.x + cols.first) * 4;
    uint8_t* d = Row(background, dest.Top + i) + static_cast<ptrdiff_t>(dest.Left + cols.first) * 3;
    BlendRow(s, d, cols.last - cols.first, op);
  }
}

TRect ClipLayerRect(TBitmap* background, const TRect& dest, TBitmap* layer, TPoint& origin) {
  TRect r = dest;
  if (r.Left < 0) {
    origin.x -= r.Left;
    r.Left = 0;
  }
  if (origin.x < 0) {
    r.Left -= origin.x;
    origin.x = 0;
  }
  if (r.Top < 0) {
    origin.y -= r.Top;
    r.Top = 0;
  }
  if (origin.y < 0) {
    r.Top -= origin.y;
    origin.y = 0;
  }
  const LONG availW = std::max<LONG>(layer->Width() - origin.x, 0);
  const LONG availH = std::max<LONG>(layer->Height() - origin.y, 0);
  r.Right = std::min({r.Right, static_cast<LONG>(background->Width()), r.Left + availW});
  r.Bottom = std::min({r.Bottom, static_cast<LONG>(background->Height()), r.Top + availH});
  return r;
}

void AlphaBlendClipped(TBitmap* background, const TRect& dest, TBitmap* layer, const TPoint& origin,
                       uint8_t opacity) {
  TPoint o = origin;
  const TRect r = ClipLayerRect(background, dest, layer, o);
  // Also called for an empty result: the background still ends up 24-bit,
  // which callers rely on after any blend.
  BlendLayer(background, r, layer, o, opacity);
}

void AlphaBlendBitmap(TBitmap* background, TBitmap* layer, uint8_t opacity) {
  TPoint o = Point(0, 0);
  const TRect r =
      ClipLayerRect(background, Rect(0, 0, background->Width(), background->Height()), layer, o);
  BlendLayer(background, r, layer, o, opacity);
}

void CopyCanvasToBitmap(TCanvas* canvas, TBitmap* bitmap, const TRect& src) {
  const int w = src.Right - src.Left;
  const int h = src.Bottom - src.Top;
  bitmap->SetSize(w, h);
  canvas->SetCopyMode(SRCCOPY);
  // CopyRect applies the destination canvas's mode, so that one must copy too.
  bitmap->Canvas()->SetCopyMode(SRCCOPY);
  bitmap->Canvas()->CopyRect(Rect(0, 0, w, h), canvas, src);
}

void CopyBitmapToCanvas(TCanvas* canvas, const TRect& dest, TBitmap* bitmap, const TPoint& origin) {
  const TRect src = Rect(origin.x, origin.y, origin.x + (dest.Right - dest.Left),
                         origin.y + (dest.Bottom - dest.Top));
  canvas->SetCopyMode(SRCCOPY);
  canvas->CopyRect(dest, bitmap->Canvas(), src);
}

void CopyBitmapRect(TBitmap* destination, const TRect& dest, TBitmap* source, const TPoint& origin) {
  CopyBitmapToCanvas(destination->Canvas(), dest, source, origin);
}

void AlphaBlendCanvas(TCanvas* canvas, const TRect& dest, TBitmap* layer, const TPoint& origin,
                      uint8_t opacity) {
  auto snapshot = std::make_unique<TBitmap>();
  snapshot->SetPixelFormat(pf24bit);
  CopyCanvasToBitmap(canvas, snapshot.get(), dest);
  AlphaBlendClipped(snapshot.get(), Rect(0, 0, dest.Right - dest.Left, dest.Bottom - dest.Top), layer,
                    origin, opacity);
  CopyBitmapToCanvas(canvas, dest, snapshot.get(), Point(0, 0));
}

void OverlayLayer(TBitmap* background, const TRect& dest, TBitmap* layer, const TPoint& origin) {
  TBitmap* backgnd = background;
  IMAGE_ASSERT(backgnd->PixelFormat() == pf32bit && layer->PixelFormat() == pf32bit,
               "backgnd->PixelFormat == pf32bit && layer->PixelFormat == pf32bit");
  const Span rows = CommonSpan(dest.Bottom - dest.Top, dest.Top, backgnd->Height(), origin.y,
                               layer->Height());
  const Span cols = CommonSpan(dest.Right - dest.Left, dest.Left, backgnd->Width(), origin.x,
                               layer->Width());
  if (rows.Empty() || cols.Empty()) return;
  for (int i = rows.first; i < rows.last; ++i) {
    const uint8_t* s = Row(layer, origin.y + i) + static_cast<ptrdiff_t>(origin.x + cols.first) * 4;
    uint8_t* d = Row(backgnd, dest.Top + i) + static_cast<ptrdiff_t>(dest.Left + cols.first) * 4;
    for (int j = cols.first; j < cols.last; ++j, s += 4, d += 4) {
      if (s[3] != 0) std::copy(s, s + 4, d);
    }
  }
}
