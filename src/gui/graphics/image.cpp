/*
 * Reads and writes bitmap pixels row by row to extract brightness, set alpha and composite layers.
 * Rectangles may reach past a bitmap, so the pixel loops first cut them to the cells that exist on
 * both sides. A blend goes through ClipLayerRect, which moves the layer origin along with the
 * rectangle, then BlendLayer, which settles the format, clips again and gives each row to the loop
 * chosen for the processor. Drawing onto a canvas takes a detour through a bitmap, because the
 * blend needs rows in memory.
 */
#include "gui/graphics/image.h"

#include "gui/graphics/BlendRows.h"
#include "platform/Assert.h"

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

// The offset k is shared by both sides, so cutting one cuts the other. With count 10, destStart
// -3, destLimit 5, srcStart 0 and srcLimit 20, first becomes 3 and last 8: destination 0 to 4
// pairs with source 3 to 7. The sums are 64-bit so that negating or subtracting extreme
// coordinates cannot overflow.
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


}  // namespace

IntPlane NewIntPlane(int rows, int cols) {
  // A negative size would make new[] throw; it is treated as empty instead. Even a plane of no
  // rows is a real array that FreeIntPlane must release.
  rows = std::max(rows, 0);
  cols = std::max(cols, 0);
  IntPlane plane = new int32_t*[rows];
  // Counts the finished rows and lives outside the try so the handler can see it: if row 2 fails,
  // rows 0 and 1 are freed. Entries from there on are uninitialised pointers and must not be
  // deleted.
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
  // Pass the row count the plane was made with: a smaller one leaks rows, a larger one reads past
  // the row array.
  for (int i = 0; i < rows; ++i) delete[] plane[i];
  delete[] plane;
}

void ReadLuminance(TBitmap* bitmap, const TRect& rect, IntPlane& plane) {
  const int h = std::max<int>(rect.Bottom - rect.Top, 0);
  const int w = std::max<int>(rect.Right - rect.Left, 0);
  // The caller owns the new plane and frees it with the same height. Whatever pointer the variable
  // held before is overwritten, not freed.
  plane = NewIntPlane(h, w);
  if (bitmap->PixelFormat() != pf24bit && bitmap->PixelFormat() != pf32bit)
    bitmap->SetPixelFormat(pf24bit);
  const int bpp = bitmap->PixelFormat() == pf32bit ? 4 : 3;
  const int bw = bitmap->Width();
  const int bh = bitmap->Height();
  // The second pair of limits is the plane's own width, so only the bitmap cuts. With rect.Left
  // -2, w 5 and a bitmap 10 wide the span is [2, 5): columns 0 and 1 become 0, and column 2 reads
  // pixel 0.
  const Span cols = CommonSpan(w, rect.Left, bw, 0, w);
  for (int i = 0; i < h; ++i) {
    int32_t* out = plane[i];
    const int y = rect.Top + i;
    if (y < 0 || y >= bh || cols.Empty()) {
      std::fill(out, out + w, 0);
      continue;
    }
    // The margins need explicit zeros because NewIntPlane leaves its cells uninitialised.
    std::fill(out, out + cols.first, 0);
    std::fill(out + cols.last, out + w, 0);
    const uint8_t* p = Row(bitmap, y) + static_cast<ptrdiff_t>(rect.Left + cols.first) * bpp;
    // Bytes 2, 1 and 0 are red, green and blue; pure red gives 76.245 + 0.5, cut to 76.
    for (int j = cols.first; j < cols.last; ++j, p += bpp) {
      // Rounds to nearest through +0.5 and truncation; stays within 0..255.
      out[j] = static_cast<int32_t>(0.299 * p[2] + 0.587 * p[1] + 0.114 * p[0] + 0.5);
    }
  }
}

void WriteAlpha(TBitmap* bitmap, const TRect& rect, IntPlane plane) {
  // Comes before the clipping, so the format changes even when no cell falls inside the bitmap.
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
      // Larger values saturate: 300 becomes 255, where the cast alone would keep 44.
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
  // Done ahead of the empty-area return, so the format holds even when nothing is blended. The row
  // loops step through the background by three bytes and depend on it.
  if (background->PixelFormat() != pf24bit) background->SetPixelFormat(pf24bit);

  const Span rows = CommonSpan(dest.Bottom - dest.Top, dest.Top, background->Height(), origin.y,
                               src->Height());
  const Span cols = CommonSpan(dest.Right - dest.Left, dest.Left, background->Width(), origin.x,
                               src->Width());
  if (rows.Empty() || cols.Empty()) return;

  // Opacity 128 gives about 0.502. A layer pixel of alpha 128 then has c of about 0.252, and
  // colour 200 over 100 yields 125.2, stored as 125.
  const double op = opacity * kInv255;
  // Chosen on the first call and kept, so the processor is not asked again for each blend.
  static const blendrows::RowFunction blendRow = blendrows::Best();
  for (int i = rows.first; i < rows.last; ++i) {
    const uint8_t* s = Row(src, origin.y + i) + static_cast<ptrdiff_t>(origin.x + cols.first) * 4;
    uint8_t* d = Row(background, dest.Top + i) + static_cast<ptrdiff_t>(dest.Left + cols.first) * 3;
    // The length is in pixels, not bytes, since the two rows have different strides.
    blendRow(s, d, cols.last - cols.first, op);
  }
}

TRect ClipLayerRect(TBitmap* background, const TRect& dest, TBitmap* layer, TPoint& origin) {
  TRect r = dest;
  // The origin moves by the amount cut off. With Left -5, Right 20, origin.x 0 and a layer 12
  // wide, Left becomes 0, origin.x 5 and availW 7, so Right ends at 7 or at the background's width
  // if that is less.
  if (r.Left < 0) {
    origin.x -= r.Left;
    r.Left = 0;
  }
  // Left is at least 0 by now, so moving it right cannot undo the step above.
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
  // Right can end up left of Left, as when dest lies wholly left of the background. BlendLayer
  // takes that negative width as empty.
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
  // The mode is not put back: the canvas keeps SRCCOPY after the call.
  canvas->SetCopyMode(SRCCOPY);
  // CopyRect applies the destination canvas's mode, so that one must copy too.
  bitmap->Canvas()->SetCopyMode(SRCCOPY);
  bitmap->Canvas()->CopyRect(Rect(0, 0, w, h), canvas, src);
}

void CopyBitmapToCanvas(TCanvas* canvas, const TRect& dest, TBitmap* bitmap, const TPoint& origin) {
  // The source gets exactly dest's size, so CopyRect copies pixel for pixel without stretching.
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
  // The snapshot's (0, 0) is dest's top-left corner, so the rectangle is rebased while the layer
  // origin stays as given.
  AlphaBlendClipped(snapshot.get(), Rect(0, 0, dest.Right - dest.Left, dest.Bottom - dest.Top), layer,
                    origin, opacity);
  // The whole rectangle goes back; pixels the blend left alone return with the colour they were
  // read with.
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
      // Even alpha 1 replaces the pixel, alpha included, so an opaque background pixel can become
      // nearly transparent.
      if (s[3] != 0) std::copy(s, s + 4, d);
    }
  }
}
