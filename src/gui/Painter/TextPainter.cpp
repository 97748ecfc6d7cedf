/*
 * Draws text in three ways that build on each other: plain, as a glow in the shape of the text,
 * and as plain text on top of such a glow. A glow starts as white text on black, whose luminance
 * is read into a plane, spread outwards by a weighted maximum filter and written back as the alpha
 * of a solid colour. Each painter accepts a canvas or a bitmap, and its layered mode leaves colour
 * with alpha instead of blending at once. The CalcRect methods enlarge the measured text by the
 * margins that the drawing methods later take off, so the two sides must change together. Colours
 * travel through the font of the canvas, which is why several steps change that font and put it
 * back.
 */
#include "gui/Painter/TextPainter.h"

#include "platform/Assert.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <memory>
#include <new>
#include <typeinfo>
#include <vector>

namespace {

// Scales 0 to 255 down to 0 to 1; ComputeGlow turns Spread and Opacity into ratios with it.
constexpr double kInv255 = 1.0 / 255;

// Frees a plane on every path out of a drawing step.
class PlaneGuard {
 public:
  // Takes over the plane. The row count must be the one it was allocated with, since FreeIntPlane
  // needs it to release the rows.
  PlaneGuard(IntPlane plane, int rows) : plane_(plane), rows_(rows) {}
  ~PlaneGuard() { FreeIntPlane(plane_, rows_); }
  PlaneGuard(const PlaneGuard&) = delete;
  PlaneGuard& operator=(const PlaneGuard&) = delete;
  IntPlane Get() const { return plane_; }
  // Hands the plane to the caller, who must free it from then on; the guard keeps only a null
  // pointer.
  IntPlane Take() {
    IntPlane p = plane_;
    plane_ = nullptr;
    return p;
  }

 private:
  IntPlane plane_;
  int rows_;
};

// A null text is drawn as an empty one. The length -1 makes Windows read up to the terminating
// zero.
int SystemDrawText(HDC dc, const char* text, RECT* rect, UINT format) {
  return ::DrawTextA(dc, text ? text : "", -1, rect, format);
}
int SystemDrawText(HDC dc, const wchar_t* text, RECT* rect, UINT format) {
  return ::DrawTextW(dc, text ? text : L"", -1, rect, format);
}

// Text over whatever the canvas holds, without a background box.
template <class Char>
void PlainDraw(TCanvas* canvas, const Char* text, const TRect& rect, UINT format) {
  HDC dc = canvas->Handle();
  ::SetBkMode(dc, TRANSPARENT);
  // DrawText works on a copy, so the caller's rectangle stays as it is whatever the format flags.
  RECT r = {rect.Left, rect.Top, rect.Right, rect.Bottom};
  SystemDrawText(dc, text, &r, format);
}

// The canvas keeps this brush afterwards; callers that need their own brush must set it again.
void FillSolid(TCanvas* canvas, const TRect& rect, TColor color) {
  canvas->Brush()->SetStyle(bsSolid);
  canvas->Brush()->SetColor(color);
  canvas->FillRect(rect);
}

// A 32-bit bitmap of w x h, transparent black, drawing in `font`.
std::unique_ptr<TBitmap> NewLayer(int w, int h, TFont* font) {
  // Callers turn away widths and heights of 0 or less beforehand: a negative width would become a
  // huge byte count in the memset below.
  auto layer = std::make_unique<TBitmap>();
  layer->SetPixelFormat(pf32bit);
  layer->SetSize(w, h);
  for (int y = 0; y < h; ++y) std::memset(layer->ScanLine(y), 0, static_cast<size_t>(w) * 4);
  // Assign brings the colour along with the face and size, and DrawTextLayer later takes the text
  // colour from there.
  layer->Canvas()->Font()->Assign(font);
  return layer;
}

// The mask a glow is computed from: black, with the text to be drawn in white
// in the canvas's font.
std::unique_ptr<TBitmap> NewMask(TCanvas* canvas, int w, int h) {
  // White on black makes a pixel's luminance equal to how much of it the text covers, whatever
  // colour the caller's font has.
  auto mask = NewLayer(w, h, canvas->Font());
  FillSolid(mask->Canvas(), Rect(0, 0, w, h), clBlack);
  mask->Canvas()->Font()->SetColor(clWhite);
  return mask;
}

// Leaves the text colour in the rectangle with the text's coverage as alpha.
template <class Char>
void DrawTextLayer(TBitmap* bitmap, const Char* text, const TRect& rect, UINT format) {
  // Draws the text twice over, in effect: first white on black to learn the coverage, then as a
  // full rectangle of the text colour that gets its shape from the alpha alone. Whatever the
  // rectangle held before is lost.
  TCanvas* canvas = bitmap->Canvas();
  const TColor color = canvas->Font()->Color();
  FillSolid(canvas, rect, clBlack);
  canvas->Font()->SetColor(clWhite);
  PlainDraw(canvas, text, rect, format);
  IntPlane coverage = nullptr;
  // The plane that comes back here belongs to this function, so the guard takes it at once.
  ReadLuminance(bitmap, rect, coverage);
  PlaneGuard guard(coverage, std::max<int>(rect.Bottom - rect.Top, 0));
  canvas = bitmap->Canvas();
  // The fill has to come between reading the coverage and writing the alpha: earlier it would wipe
  // out the white text, later GDI would not keep the alpha bytes.
  FillSolid(canvas, rect, color);
  // The caller's font keeps its colour; the white was only for the coverage.
  canvas->Font()->SetColor(color);
  WriteAlpha(bitmap, rect, coverage);
}

// Signed, so a rectangle with swapped edges gives a negative size; callers test for <= 0 or clamp
// to 0.
inline LONG Width(const TRect& r) { return r.Right - r.Left; }
inline LONG Height(const TRect& r) { return r.Bottom - r.Top; }

}  // namespace

// ---------------------------------------------------------------------------
// Glow filters
// ---------------------------------------------------------------------------

Filter::~Filter() = default;

// Takes over the kernel, which must have 2 * rowRadius + 1 rows of 2 * colRadius + 1 cells. The
// divisor must not be 0.
NeighborWeightedFilter::NeighborWeightedFilter(IntPlane kernel, int32_t rowRadius, int32_t colRadius,
                                               int32_t divisor)
    : Kernel(kernel), Divisor(divisor), RowRadius(rowRadius), ColRadius(colRadius) {}

NeighborWeightedFilter::~NeighborWeightedFilter() { FreeIntPlane(Kernel, 2 * RowRadius + 1); }

// The result is the largest product of a source value and its weight in the window around the
// cell, not their sum, so overlapping strokes do not add up to a brighter glow. With divisor 256,
// a source of 255 under a weight of 128 gives 32640 / 256 = 127.
int32_t NeighborWeightedFilter::Apply(IntPlane source, int rowOffset, int columnOffset, int rows,
                                      int columns, int row, int column) {
  // Window cells outside the region contribute nothing; the loops start and
  // stop at the region's edges instead of testing every cell.
  const int drFirst = std::max(-RowRadius, -row);
  // In a region of 10 rows with radius 3, row 8 looks from dr = -3 to min(3, 1) = 1, which is the
  // last row.
  const int drLast = std::min(RowRadius, rows - 1 - row);
  const int dcFirst = std::max(-ColRadius, -column);
  const int dcLast = std::min(ColRadius, columns - 1 - column);
  int32_t best = 0;
  for (int dr = drFirst; dr <= drLast; ++dr) {
    const int32_t* src = source[rowOffset + row + dr] + columnOffset + column;
    // Points at the middle of the kernel row, so that dc can run from -ColRadius to ColRadius as
    // an index.
    const int32_t* weight = Kernel[RowRadius + dr] + ColRadius;
    for (int dc = dcFirst; dc <= dcLast; ++dc) {
      // A 32-bit product; computed unsigned so that a wrap is defined.
      const int32_t v = static_cast<int32_t>(static_cast<uint32_t>(src[dc]) *
                                             static_cast<uint32_t>(weight[dc]));
      // Because the maximum starts at 0, a product that wrapped to a negative number is never
      // chosen.
      if (v > best) best = v;
    }
  }
  return best / Divisor;
}

FilterFactory::~FilterFactory() = default;

// The factory owns the cached filter, so filters it handed out from the cache must not be used
// after it is gone.
OuterGlowFilterFactory::~OuterGlowFilterFactory() { delete CachedFilter; }

// Keeps one filter and rebuilds it only for another radius. The returned pointer stays the
// factory's: a later call with a different radius, or a changed spread or opacity, deletes the
// object behind it.
Filter* OuterGlowFilterFactory::CreateFilter(uint32_t r, uint32_t c) {
  PLATFORM_ASSERT(r == c);
  if (CachedFilter && static_cast<uint32_t>(CachedFilter->RowRadius) == r) return CachedFilter;
  delete CachedFilter;
  // Cleared before building, so that an exception from BuildFilter does not leave a pointer to the
  // deleted filter.
  CachedFilter = nullptr;
  CachedFilter = BuildFilter(r);
  return CachedFilter;
}

// The cached filter survives its release and serves the next CreateFilter; any other filter is
// deleted.
void OuterGlowFilterFactory::ReleaseFilter(Filter* filter) {
  if (filter && filter != CachedFilter) delete filter;
}

// The spread is worked into the kernel's weights, so a new value makes the cached filter useless.
// An equal value keeps it, which saves rebuilding the kernel for each text drawn.
void OuterGlowFilterFactory::SetSpread(float value) {
  // Written as "not equal" so that a NaN on either side counts as a change.
  if (!(value == SpreadRatio)) {
    SpreadRatio = value;
    delete CachedFilter;
    CachedFilter = nullptr;
  }
}

// Opacity scales the weights as well and drops the cache in the same way.
void OuterGlowFilterFactory::SetOpacity(float value) {
  if (!(value == OpacityRatio)) {
    OpacityRatio = value;
    delete CachedFilter;
    CachedFilter = nullptr;
  }
}

// Makes a round kernel whose weights fall from the centre to 0 at the radius. With radius 2,
// spread 0 and opacity 1 the kernel is 5 x 5: the centre weighs 256, a direct neighbour (d = 0.5)
// weighs 0.25 * 256 = 64, a diagonal one 21, and cells two or more pixels away weigh 0.
NeighborWeightedFilter* OuterGlowFilterFactory::BuildFilter(uint32_t radius) const {
  // 2r + 1 rows of 2r + 1 cells must be countable in an int.
  if (radius > (INT_MAX - 1) / 2) throw std::bad_alloc();
  const int r = static_cast<int>(radius);
  const int n = 2 * r + 1;
  IntPlane kernel = NewIntPlane(n, n);
  const double s = SpreadRatio;
  const double o = OpacityRatio;
  // At opacity 1 this is 256, the same as the divisor passed below, so a source value passes
  // through unchanged.
  const int32_t full = static_cast<int32_t>(256 * o);
  // Radius 0 has a single cell and is handled apart because the distance below is divided by r.
  if (r == 0) {
    kernel[0][0] = full;
  } else {
    for (int i = 0; i < n; ++i) {
      for (int j = 0; j < n; ++j) {
        const double di = i - r;
        const double dj = j - r;
        const double d = std::sqrt(di * di + dj * dj) / r;
        int32_t w;
        // Tested first so that a spread of 1 never reaches the division by 1 - s: each distance is
        // then either within s or beyond 1.
        if (d <= s) {
          w = full;
        } else if (d >= 1) {
          w = 0;
        } else {
          // (1 - d)^2 divided once by (1 - s): crossing d = s the weight
          // drops from 256 o to 256 o (1 - s).
          w = static_cast<int32_t>((1 - d) * (1 - d) / (1 - s) * 256 * o);
        }
        kernel[i][j] = w;
      }
    }
  }
  // The filter owns the kernel only once it has been constructed; if the allocation fails, the
  // kernel has to be freed here.
  try {
    return new NeighborWeightedFilter(kernel, r, r, 256);
  } catch (...) {
    FreeIntPlane(kernel, n);
    throw;
  }
}

// Row i still reads source rows above it, so the destination must not overlap the source, or
// finished results would be filtered again.
void NeighborWeightedFilter::ApplyRegion(IntPlane source, int rowOffset, int columnOffset, int rows,
                                         int columns, IntPlane destination, int destRow,
                                         int destColumn) const {
  // Per output row, each weight is applied along the whole row at once: the
  // same products and the same maximum as Apply, cell by cell, but in
  // contiguous runs the compiler can vectorise. A zero weight is skipped: its
  // product 0 never exceeds the running maximum, which starts at 0.
  std::vector<int32_t> best(static_cast<size_t>(std::max(columns, 0)));
  for (int i = 0; i < rows; ++i) {
    std::fill(best.begin(), best.end(), 0);
    const int drFirst = std::max(-RowRadius, -i);
    const int drLast = std::min(RowRadius, rows - 1 - i);
    for (int dr = drFirst; dr <= drLast; ++dr) {
      const int32_t* src = source[rowOffset + i + dr] + columnOffset;
      const int32_t* weights = Kernel[RowRadius + dr] + ColRadius;
      for (int dc = -ColRadius; dc <= ColRadius; ++dc) {
        const uint32_t w = static_cast<uint32_t>(weights[dc]);
        if (w == 0) continue;
        // These bounds keep j + dc inside the region. With 10 columns, dc = -3 runs j from 3 to 9
        // and dc = 3 runs it from 0 to 6; a dc beyond the width leaves the loop empty.
        const int jFirst = std::max(0, -dc);
        const int jLast = std::min(columns, columns - dc);
        const int32_t* in = src + dc;
        int32_t* out = best.data();
        for (int j = jFirst; j < jLast; ++j) {
          const int32_t v = static_cast<int32_t>(static_cast<uint32_t>(in[j]) * w);
          out[j] = v > out[j] ? v : out[j];
        }
      }
    }
    // Division comes after the maximum, as in Apply, so both paths round alike.
    int32_t* row = destination[destRow + i] + destColumn;
    for (int j = 0; j < columns; ++j) row[j] = best[j] / Divisor;
  }
}

// Filters a region of rows x columns cells and writes it at its own offset in the destination.
// Cells outside the source region are not passed on as input, even where the plane goes further.
// The filter must not be null.
void ApplyFilter(Filter* filter, IntPlane source, int sourceRowOffset, int sourceColumnOffset,
                 int rows, int columns, IntPlane destination, int destRow, int destColumn) {
  // Exactly this class (not a descendant that may answer differently) takes
  // the row-wise path; every other filter is asked cell by cell.
  if (typeid(*filter) == typeid(NeighborWeightedFilter)) {
    static_cast<NeighborWeightedFilter*>(filter)->ApplyRegion(
        source, sourceRowOffset, sourceColumnOffset, rows, columns, destination, destRow, destColumn);
    return;
  }
  for (int i = 0; i < rows; ++i) {
    int32_t* out = destination[destRow + i] + destColumn;
    for (int j = 0; j < columns; ++j)
      out[j] = filter->Apply(source, sourceRowOffset, sourceColumnOffset, rows, columns, i, j);
  }
}

// ---------------------------------------------------------------------------
// TTextPainter
// ---------------------------------------------------------------------------

namespace {

// A layered text is built in a bitmap of its own, in coordinates starting at 0, 0, and then copied
// to the rectangle with its alpha. An empty rectangle draws nothing in that mode.
template <class Char>
void TextOnCanvas(TCanvas* canvas, const Char* text, const TRect& rect, UINT format, BOOL layered) {
  if (!layered) {
    PlainDraw(canvas, text, rect, format);
    return;
  }
  const int w = Width(rect);
  const int h = Height(rect);
  if (w <= 0 || h <= 0) return;
  auto layer = NewLayer(w, h, canvas->Font());
  DrawTextLayer(layer.get(), text, Rect(0, 0, w, h), format);
  CopyBitmapToCanvas(canvas, rect, layer.get(), Point(0, 0));
}

// The bitmap can hold the alpha itself, so the layered text is made in place, without the extra
// bitmap that TextOnCanvas needs.
template <class Char>
void TextOnBitmap(TBitmap* bitmap, const Char* text, const TRect& rect, UINT format, BOOL layered) {
  if (!layered)
    PlainDraw(bitmap->Canvas(), text, rect, format);
  else
    DrawTextLayer(bitmap, text, rect, format);
}

// DT_CALCRECT draws nothing and adjusts the rectangle to the text. The width passed in still
// counts, as it is the limit for wrapping when the format asks for word breaks.
template <class Char>
int32_t MeasureText(TCanvas* canvas, const Char* text, TRect* rect, UINT format) {
  RECT r = {rect->Left, rect->Top, rect->Right, rect->Bottom};
  const int32_t height = SystemDrawText(canvas->Handle(), text, &r, format | DT_CALCRECT);
  *rect = Rect(r.left, r.top, r.right, r.bottom);
  return height;
}

}  // namespace

// The overloads for both character types and both targets end in the same templates. Rect is
// dereferenced without a test and must not be null.
void TTextPainter::DrawText(TCanvas* Canvas, const char* Text, const TRect* Rect, UINT Format,
                            BOOL Layered) {
  TextOnCanvas(Canvas, Text, *Rect, Format, Layered);
}
void TTextPainter::DrawText(TCanvas* Canvas, const wchar_t* Text, const TRect* Rect, UINT Format,
                            BOOL Layered) {
  TextOnCanvas(Canvas, Text, *Rect, Format, Layered);
}
void TTextPainter::DrawText(TBitmap* Bitmap, const char* Text, const TRect* Rect, UINT Format,
                            BOOL Layered) {
  TextOnBitmap(Bitmap, Text, *Rect, Format, Layered);
}
void TTextPainter::DrawText(TBitmap* Bitmap, const wchar_t* Text, const TRect* Rect, UINT Format,
                            BOOL Layered) {
  TextOnBitmap(Bitmap, Text, *Rect, Format, Layered);
}
int32_t TTextPainter::CalcRect(TCanvas* Canvas, const char* Text, TRect* Rect, UINT Format) {
  return MeasureText(Canvas, Text, Rect, Format);
}
int32_t TTextPainter::CalcRect(TCanvas* Canvas, const wchar_t* Text, TRect* Rect, UINT Format) {
  return MeasureText(Canvas, Text, Rect, Format);
}
// Unlike the glow painters' Release, this one does not delete the object.
void TTextPainter::Release() {}
TTextPainter::~TTextPainter() = default;

// ---------------------------------------------------------------------------
// TRadiateTextPainter
// ---------------------------------------------------------------------------

TRadiateTextPainter::TRadiateTextPainter() : Factory(new OuterGlowFilterFactory) {}

// Takes the cached filter along, as the factory owns it.
TRadiateTextPainter::~TRadiateTextPainter() { delete Factory; }

// The painter must have been made with new, and nothing may touch it after this call.
void TRadiateTextPainter::Release() { delete this; }

// Expects white text on black in Rect and returns a new plane of alpha values of the same size,
// which the caller must free. The bitmap's contents are left for the caller to replace.
IntPlane TRadiateTextPainter::ComputeGlow(TBitmap* Bitmap, const TRect& Rect) {
  const int w = std::max<int>(Width(Rect), 0);
  const int h = std::max<int>(Height(Rect), 0);
  IntPlane maskPlane = nullptr;
  ReadLuminance(Bitmap, Rect, maskPlane);
  PlaneGuard mask(maskPlane, h);
  // Only this kind of factory knows spread and opacity; with another one the two have no effect.
  // They are set before CreateFilter because a change deletes the cached filter.
  if (auto* glow = dynamic_cast<OuterGlowFilterFactory*>(Factory)) {
    glow->SetSpread(static_cast<float>(Spread * kInv255));
    glow->SetOpacity(static_cast<float>(Opacity * kInv255));
  }
  // The radius is passed twice because the outer glow factory insists on a square window.
  Filter* filter = Factory->CreateFilter(Radius, Radius);
  try {
    // Allocated inside the try block, so the filter is released even when there is no memory for
    // the output.
    PlaneGuard output(NewIntPlane(h, w), h);
    ApplyFilter(filter, mask.Get(), 0, 0, h, w, output.Get(), 0, 0);
    Factory->ReleaseFilter(filter);
    return output.Take();
  } catch (...) {
    Factory->ReleaseFilter(filter);
    throw;
  }
}

void TRadiateTextPainter::PaintGlowLayer(TBitmap* Bitmap, const TRect& Rect, TColor Color) {
  // The glow must be computed before the fill, which erases the mask it is read from. The colour
  // then covers the whole rectangle and the alpha alone shows the glow.
  PlaneGuard glow(ComputeGlow(Bitmap, Rect), std::max<int>(Height(Rect), 0));
  FillSolid(Bitmap->Canvas(), Rect, Color);
  WriteAlpha(Bitmap, Rect, glow.Get());
}

template <class Char>
void TRadiateTextPainter::RadiateOnCanvas(TCanvas* Canvas, const Char* Text, const TRect* Rect,
                                          UINT Format, BOOL Layered) {
  const int w = Width(*Rect);
  const int h = Height(*Rect);
  if (w <= 0 || h <= 0) return;
  const LONG r = static_cast<LONG>(Radius);
  auto mask = NewMask(Canvas, w, h);
  // Kept Radius pixels off every edge so that the glow fits the rectangle.
  PlainDraw(mask->Canvas(), Text, ::Rect(r, r, w - r, h - r), Format);
  // The colour comes from the target canvas, since the mask's own font was set to white.
  PaintGlowLayer(mask.get(), ::Rect(0, 0, w, h), Canvas->Font()->Color());
  if (Layered)
    CopyBitmapToCanvas(Canvas, *Rect, mask.get(), Point(0, 0));
  else
    AlphaBlendCanvas(Canvas, *Rect, mask.get(), Point(0, 0), 255);
}

template <class Char>
void TRadiateTextPainter::RadiateOnBitmap(TBitmap* Bitmap, const Char* Text, const TRect* Rect,
                                          UINT Format, BOOL Layered) {
  const int w = Width(*Rect);
  const int h = Height(*Rect);
  if (w <= 0 || h <= 0) {
    // Nothing to draw, but a glow blended over a bitmap leaves it 24-bit
    // whatever its size, and callers rely on that format afterwards.
    if (!Layered && Bitmap->PixelFormat() != pf24bit) Bitmap->SetPixelFormat(pf24bit);
    return;
  }
  const LONG r = static_cast<LONG>(Radius);
  if (!Layered) {
    // The mask is a separate bitmap here, so the target's pixels remain to be blended with.
    auto mask = NewMask(Bitmap->Canvas(), w, h);
    PlainDraw(mask->Canvas(), Text, ::Rect(r, r, w - r, h - r), Format);
    PaintGlowLayer(mask.get(), ::Rect(0, 0, w, h), Bitmap->Canvas()->Font()->Color());
    AlphaBlendClipped(Bitmap, *Rect, mask.get(), Point(0, 0), 255);
    return;
  }
  // Layered on a bitmap: the bitmap itself serves as the mask.
  TFont* font = Bitmap->Canvas()->Font();
  // Saved before the font turns white: PaintGlowLayer needs it as the glow colour, and the font
  // gets it back at the end.
  const TColor color = font->Color();
  FillSolid(Bitmap->Canvas(), *Rect, clBlack);
  font->SetColor(clWhite);
  PlainDraw(Bitmap->Canvas(), Text,
            ::Rect(Rect->Left + r, Rect->Top + r, Rect->Right - r, Rect->Bottom - r), Format);
  PaintGlowLayer(Bitmap, *Rect, color);
  Bitmap->Canvas()->Font()->SetColor(color);
}

void TRadiateTextPainter::DrawText(TCanvas* Canvas, const char* Text, const TRect* Rect,
                                   UINT Format, BOOL Layered) {
  RadiateOnCanvas(Canvas, Text, Rect, Format, Layered);
}
void TRadiateTextPainter::DrawText(TCanvas* Canvas, const wchar_t* Text, const TRect* Rect,
                                   UINT Format, BOOL Layered) {
  RadiateOnCanvas(Canvas, Text, Rect, Format, Layered);
}
void TRadiateTextPainter::DrawText(TBitmap* Bitmap, const char* Text, const TRect* Rect,
                                   UINT Format, BOOL Layered) {
  RadiateOnBitmap(Bitmap, Text, Rect, Format, Layered);
}
void TRadiateTextPainter::DrawText(TBitmap* Bitmap, const wchar_t* Text, const TRect* Rect,
                                   UINT Format, BOOL Layered) {
  RadiateOnBitmap(Bitmap, Text, Rect, Format, Layered);
}

namespace {
// Makes room for the margin that drawing takes off on each side: a text of 100 x 20 with radius 5
// becomes 110 x 30, and the inset by 5 leaves 100 x 20 again. Left and top stay, and an empty
// measurement does not grow.
void GrowByRadius(TRect* rect, uint32_t radius) {
  if (Width(*rect) > 0 && Height(*rect) > 0) {
    rect->Right += 2 * static_cast<LONG>(radius);
    rect->Bottom += 2 * static_cast<LONG>(radius);
  }
}
}  // namespace

// The return value is still the height of the bare text; the glow's margin shows in Rect alone.
int32_t TRadiateTextPainter::CalcRect(TCanvas* Canvas, const char* Text, TRect* Rect, UINT Format) {
  const int32_t height = TTextPainter::CalcRect(Canvas, Text, Rect, Format);
  GrowByRadius(Rect, Radius);
  return height;
}
int32_t TRadiateTextPainter::CalcRect(TCanvas* Canvas, const wchar_t* Text, TRect* Rect,
                                      UINT Format) {
  const int32_t height = TTextPainter::CalcRect(Canvas, Text, Rect, Format);
  GrowByRadius(Rect, Radius);
  return height;
}

// ---------------------------------------------------------------------------
// TOuterGlowTextPainter
// ---------------------------------------------------------------------------

TOuterGlowTextPainter::TOuterGlowTextPainter()
    : GlowColor(static_cast<TColor>(0x00BFFFFF)), Radiation(Point(0, 0)) {}

TOuterGlowTextPainter::~TOuterGlowTextPainter() = default;

void TOuterGlowTextPainter::Release() { delete this; }

// The text rectangle and the glow's inner rectangle have the same size, so the
// alignment flags place the glowing copy exactly Radiation away from the text.
template <class Char>
void TOuterGlowTextPainter::GlowOnCanvas(TCanvas* Canvas, const Char* Text, const TRect* Rect,
                                         UINT Format, BOOL Layered) {
  const LONG r = static_cast<LONG>(Radius);
  const LONG x = Radiation.x;
  const LONG y = Radiation.y;
  const TRect& rc = *Rect;
  if (!Layered) {
    TFont* font = Canvas->Font();
    const TColor color = font->Color();
    // The radiating painter takes its colour from the canvas font, so the glow colour is lent to
    // the font for that step.
    font->SetColor(GlowColor);
    // For a rectangle of 120 x 40 at 0, 0 with radius 5 and Radiation 2, 3, the text gets 5, 5 to
    // 113, 32. The glow gets 2, 3 to 120, 40, which its own inset turns into 7, 8 to 115, 35: both
    // are 108 x 27, shifted by 2, 3.
    const TRect textRect = ::Rect(rc.Left + r, rc.Top + r, rc.Right - r - x, rc.Bottom - r - y);
    const TRect glowRect = ::Rect(rc.Left + x, rc.Top + y, rc.Right, rc.Bottom);
    // The glow goes first so that the text lies on top of it. A radius of 0 means no glow at all.
    if (r > 0) TRadiateTextPainter::DrawText(Canvas, Text, &glowRect, Format, FALSE);
    Canvas->Font()->SetColor(color);
    TTextPainter::DrawText(Canvas, Text, &textRect, Format, FALSE);
    return;
  }
  if (r == 0) {
    const TRect textRect = ::Rect(rc.Left, rc.Top, rc.Right - x, rc.Bottom - y);
    TTextPainter::DrawText(Canvas, Text, &textRect, Format, TRUE);
    return;
  }
  const int w = Width(rc);
  const int h = Height(rc);
  if (w <= 0 || h <= 0) return;
  // Glow and text are put together in a scratch layer and reach the canvas in a single copy. The
  // canvas font is not changed on this path, so the text layer below still gets the caller's
  // colour.
  auto scratch = NewLayer(w, h, Canvas->Font());
  scratch->Canvas()->Font()->SetColor(GlowColor);
  const TRect glowRect = ::Rect(x, y, w, h);
  TRadiateTextPainter::DrawText(scratch->Canvas(), Text, &glowRect, Format, TRUE);
  auto text = NewLayer(w, h, Canvas->Font());
  const TRect textRect = ::Rect(r, r, w - x - r, h - y - r);
  TTextPainter::DrawText(text->Canvas(), Text, &textRect, Format, TRUE);
  // Leaves out the last x columns and y rows, which belong to the shifted glow; the text layer has
  // nothing there, as its rectangle ends before them.
  OverlayLayer(scratch.get(), ::Rect(0, 0, w - x, h - y), text.get(), Point(0, 0));
  CopyBitmapToCanvas(Canvas, rc, scratch.get(), Point(0, 0));
}

template <class Char>
void TOuterGlowTextPainter::GlowOnBitmap(TBitmap* Bitmap, const Char* Text, const TRect* Rect,
                                         UINT Format, BOOL Layered) {
  // Uses the same rectangles as GlowOnCanvas, but the layered glow is made directly in the bitmap,
  // so just the text needs a layer.
  const LONG r = static_cast<LONG>(Radius);
  const LONG x = Radiation.x;
  const LONG y = Radiation.y;
  const TRect& rc = *Rect;
  if (!Layered) {
    const TColor color = Bitmap->Canvas()->Font()->Color();
    Bitmap->Canvas()->Font()->SetColor(GlowColor);
    const TRect textRect = ::Rect(rc.Left + r, rc.Top + r, rc.Right - r - x, rc.Bottom - r - y);
    const TRect glowRect = ::Rect(rc.Left + x, rc.Top + y, rc.Right, rc.Bottom);
    // Also called for an empty rectangle, where RadiateOnBitmap still brings the bitmap to 24
    // bits.
    if (r > 0) TRadiateTextPainter::DrawText(Bitmap, Text, &glowRect, Format, FALSE);
    Bitmap->Canvas()->Font()->SetColor(color);
    TTextPainter::DrawText(Bitmap, Text, &textRect, Format, FALSE);
    return;
  }
  if (r == 0) {
    const TRect textRect = ::Rect(rc.Left, rc.Top, rc.Right - x, rc.Bottom - y);
    TTextPainter::DrawText(Bitmap, Text, &textRect, Format, TRUE);
    return;
  }
  const int w = Width(rc);
  const int h = Height(rc);
  if (w <= 0 || h <= 0) return;
  const TColor color = Bitmap->Canvas()->Font()->Color();
  Bitmap->Canvas()->Font()->SetColor(GlowColor);
  const TRect glowRect = ::Rect(rc.Left + x, rc.Top + y, rc.Right, rc.Bottom);
  TRadiateTextPainter::DrawText(Bitmap, Text, &glowRect, Format, TRUE);
  // The font must have its colour back before NewLayer copies it, or the text would come out in
  // the glow colour.
  Bitmap->Canvas()->Font()->SetColor(color);
  auto text = NewLayer(w, h, Bitmap->Canvas()->Font());
  const TRect textRect = ::Rect(r, r, w - x - r, h - y - r);
  TTextPainter::DrawText(text.get(), Text, &textRect, Format, TRUE);
  OverlayLayer(Bitmap, ::Rect(rc.Left, rc.Top, rc.Right - x, rc.Bottom - y), text.get(), Point(0, 0));
}

void TOuterGlowTextPainter::DrawText(TCanvas* Canvas, const char* Text, const TRect* Rect,
                                     UINT Format, BOOL Layered) {
  GlowOnCanvas(Canvas, Text, Rect, Format, Layered);
}
void TOuterGlowTextPainter::DrawText(TCanvas* Canvas, const wchar_t* Text, const TRect* Rect,
                                     UINT Format, BOOL Layered) {
  GlowOnCanvas(Canvas, Text, Rect, Format, Layered);
}
void TOuterGlowTextPainter::DrawText(TBitmap* Bitmap, const char* Text, const TRect* Rect,
                                     UINT Format, BOOL Layered) {
  GlowOnBitmap(Bitmap, Text, Rect, Format, Layered);
}
void TOuterGlowTextPainter::DrawText(TBitmap* Bitmap, const wchar_t* Text, const TRect* Rect,
                                     UINT Format, BOOL Layered) {
  GlowOnBitmap(Bitmap, Text, Rect, Format, Layered);
}

namespace {
// Adds the shift that the drawing methods subtract. A text of 100 x 20 with radius 5 and Radiation
// 2, 3 measures 112 x 33 in the end, and taking off 2 * 5 + 2 and 2 * 5 + 3 gives back 100 x 20.
void GrowByRadiation(TRect* rect, const TPoint& radiation) {
  if (Width(*rect) != 0 && Height(*rect) != 0) {
    rect->Right += radiation.x;
    rect->Bottom += radiation.y;
  }
}
}  // namespace

// Each level adds its own share: the base measures the text, the radiating painter adds the glow's
// margin, and this one the shift. The height returned is still that of the text alone.
int32_t TOuterGlowTextPainter::CalcRect(TCanvas* Canvas, const char* Text, TRect* Rect,
                                        UINT Format) {
  const int32_t height = TRadiateTextPainter::CalcRect(Canvas, Text, Rect, Format);
  GrowByRadiation(Rect, Radiation);
  return height;
}
int32_t TOuterGlowTextPainter::CalcRect(TCanvas* Canvas, const wchar_t* Text, TRect* Rect,
                                        UINT Format) {
  const int32_t height = TRadiateTextPainter::CalcRect(Canvas, Text, Rect, Format);
  GrowByRadiation(Rect, Radiation);
  return height;
}
