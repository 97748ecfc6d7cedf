// Glow filters and text painters.
//
// Classes:
//   Filter                  - one output cell of a neighbourhood filter (abstract)
//   NeighborWeightedFilter  - weighted maximum over a square window
//   FilterFactory           - hands out filters of a radius (abstract)
//   OuterGlowFilterFactory  - glow kernels from spread and opacity, one cached
//   TTextPainter            - plain text through DrawTextA/DrawTextW
//   TRadiateTextPainter     - only the glow of a text, in the font's colour
//   TOuterGlowTextPainter   - a displaced glow in its own colour, text on top
// Function: ApplyFilter.
//
// All matrices are IntPlane values (gui/graphics/image.h).
#pragma once

#include "gui/graphics/image.h"
#include "platform/Graphics.h"

#include <windows.h>

#include <cstdint>

// windows.h maps DrawText to DrawTextA/DrawTextW; the painters' operations
// carry that name themselves, so the macro must not rewrite them. Code that
// includes this header calls ::DrawTextA or ::DrawTextW explicitly.
#ifdef DrawText
#undef DrawText
#endif

// ---------------------------------------------------------------------------
// Glow filters
//
// The glow of a text is a weighted dilation of its white-on-black luminance
// mask: each output cell takes the largest weighted value in a square window,
// so strokes keep their full strength and fade outwards without thinning.
// ---------------------------------------------------------------------------

class Filter {
 public:
  virtual ~Filter();
  // Value of output cell (row, column) of the rows x columns region that
  // starts at (rowOffset, columnOffset) of source.
  virtual int32_t Apply(IntPlane source, int rowOffset, int columnOffset, int rows, int columns,
                        int row, int column) = 0;
};

class NeighborWeightedFilter : public Filter {
 public:
  // Adopts the kernel: 2 * rowRadius + 1 rows by 2 * colRadius + 1 columns.
  NeighborWeightedFilter(IntPlane kernel, int32_t rowRadius, int32_t colRadius, int32_t divisor);
  ~NeighborWeightedFilter() override;
  NeighborWeightedFilter(const NeighborWeightedFilter&) = delete;
  NeighborWeightedFilter& operator=(const NeighborWeightedFilter&) = delete;

  // max over the window (cells outside the region left out, best starts at 0)
  // of source * weight, divided by Divisor with truncation toward zero.
  int32_t Apply(IntPlane source, int rowOffset, int columnOffset, int rows, int columns, int row,
                int column) override;
  // Apply for every cell of the region at once, written from (destRow,
  // destColumn) of destination; ApplyFilter's path for this class.
  void ApplyRegion(IntPlane source, int rowOffset, int columnOffset, int rows, int columns,
                   IntPlane destination, int destRow, int destColumn) const;

  IntPlane Kernel;
  int32_t Divisor;
  int32_t RowRadius;
  int32_t ColRadius;
};

class FilterFactory {
 public:
  virtual ~FilterFactory();
  virtual Filter* CreateFilter(uint32_t rowRadius, uint32_t colRadius) = 0;
  virtual void ReleaseFilter(Filter* filter) = 0;
};

// Builds glow kernels: weight 256 * o up to distance s (as a part of the
// radius), then (1 - d)^2 / (1 - s) * 256 * o, 0 from distance 1 on.
// The one filter it built last stays cached, and owned by the factory, until
// spread, opacity or the requested radius changes.
class OuterGlowFilterFactory : public FilterFactory {
 public:
  OuterGlowFilterFactory() = default;
  ~OuterGlowFilterFactory() override;
  OuterGlowFilterFactory(const OuterGlowFilterFactory&) = delete;
  OuterGlowFilterFactory& operator=(const OuterGlowFilterFactory&) = delete;

  // Only square windows exist: rowRadius must equal colRadius (asserted).
  Filter* CreateFilter(uint32_t rowRadius, uint32_t colRadius) override;
  // Deletes a filter that is not the cached one; the cached one stays.
  void ReleaseFilter(Filter* filter) override;

  // A different value (NaN counts as different) drops the cached filter.
  void SetSpread(float value);
  void SetOpacity(float value);

  float SpreadRatio = 0.0f;
  float OpacityRatio = 1.0f;
  NeighborWeightedFilter* CachedFilter = nullptr;

 private:
  NeighborWeightedFilter* BuildFilter(uint32_t radius) const;
};

// destination[destRow + i][destColumn + j] = filter->Apply(source, sourceRowOffset,
// sourceColumnOffset, rows, columns, i, j) for every i < rows, j < columns.
void ApplyFilter(Filter* filter, IntPlane source, int sourceRowOffset, int sourceColumnOffset,
                 int rows, int columns, IntPlane destination, int destRow, int destColumn);

// ---------------------------------------------------------------------------
// Text painters
//
// Every drawing operation takes a canvas or a bitmap target, a narrow
// (DrawTextA) or wide (DrawTextW) zero-terminated text, a rectangle the call
// does not change, DT_ flags passed through unchanged, and Layered: false
// draws over what the target holds, true leaves a 32-bit layer with alpha.
// Text is drawn with the target canvas's current font and its colour.
// A painter is created with new and disposed of with Release.
// ---------------------------------------------------------------------------

class TTextPainter {
 public:
  TTextPainter() = default;
  TTextPainter(const TTextPainter&) = delete;
  TTextPainter& operator=(const TTextPainter&) = delete;

  virtual void DrawText(TCanvas* Canvas, const char* Text, const TRect* Rect, UINT Format,
                        BOOL Layered);
  virtual void DrawText(TCanvas* Canvas, const wchar_t* Text, const TRect* Rect, UINT Format,
                        BOOL Layered);
  virtual void DrawText(TBitmap* Bitmap, const char* Text, const TRect* Rect, UINT Format,
                        BOOL Layered);
  virtual void DrawText(TBitmap* Bitmap, const wchar_t* Text, const TRect* Rect, UINT Format,
                        BOOL Layered);
  // Measures with DT_CALCRECT added; Rect receives the text's bounds. Returns
  // the system's text height.
  virtual int32_t CalcRect(TCanvas* Canvas, const char* Text, TRect* Rect, UINT Format);
  virtual int32_t CalcRect(TCanvas* Canvas, const wchar_t* Text, TRect* Rect, UINT Format);
  // The plain painter is not owned by anybody: Release does nothing.
  virtual void Release();
  virtual ~TTextPainter();
};

// Draws only the radiation of a text: the glow, in the target font's colour,
// of a mask of the text kept Radius pixels inside the rectangle.
class TRadiateTextPainter : public TTextPainter {
 public:
  TRadiateTextPainter();

  void DrawText(TCanvas* Canvas, const char* Text, const TRect* Rect, UINT Format,
                BOOL Layered) override;
  void DrawText(TCanvas* Canvas, const wchar_t* Text, const TRect* Rect, UINT Format,
                BOOL Layered) override;
  void DrawText(TBitmap* Bitmap, const char* Text, const TRect* Rect, UINT Format,
                BOOL Layered) override;
  void DrawText(TBitmap* Bitmap, const wchar_t* Text, const TRect* Rect, UINT Format,
                BOOL Layered) override;
  // The measured text grown by 2 * Radius in width and height.
  int32_t CalcRect(TCanvas* Canvas, const char* Text, TRect* Rect, UINT Format) override;
  int32_t CalcRect(TCanvas* Canvas, const wchar_t* Text, TRect* Rect, UINT Format) override;
  void Release() override;
  ~TRadiateTextPainter() override;

  uint8_t Opacity = 255;
  uint32_t Radius = 0;
  uint8_t Spread = 0;
  FilterFactory* Factory;  // owned

 protected:
  template <class Char>
  void RadiateOnCanvas(TCanvas* Canvas, const Char* Text, const TRect* Rect, UINT Format,
                       BOOL Layered);
  template <class Char>
  void RadiateOnBitmap(TBitmap* Bitmap, const Char* Text, const TRect* Rect, UINT Format,
                       BOOL Layered);
  // The glow of the rectangle's mask as a plane of its height x width.
  IntPlane ComputeGlow(TBitmap* Bitmap, const TRect& Rect);
  // Fills Rect with Color and writes the glow into its alpha.
  void PaintGlowLayer(TBitmap* Bitmap, const TRect& Rect, TColor Color);
};

// Draws the glow in GlowColor displaced by Radiation, then the text itself in
// its own colour. With Radius 0 only the text is drawn.
class TOuterGlowTextPainter : public TRadiateTextPainter {
 public:
  TOuterGlowTextPainter();

  void DrawText(TCanvas* Canvas, const char* Text, const TRect* Rect, UINT Format,
                BOOL Layered) override;
  void DrawText(TCanvas* Canvas, const wchar_t* Text, const TRect* Rect, UINT Format,
                BOOL Layered) override;
  void DrawText(TBitmap* Bitmap, const char* Text, const TRect* Rect, UINT Format,
                BOOL Layered) override;
  void DrawText(TBitmap* Bitmap, const wchar_t* Text, const TRect* Rect, UINT Format,
                BOOL Layered) override;
  // The radiation's measurement grown by Radiation.
  int32_t CalcRect(TCanvas* Canvas, const char* Text, TRect* Rect, UINT Format) override;
  int32_t CalcRect(TCanvas* Canvas, const wchar_t* Text, TRect* Rect, UINT Format) override;
  void Release() override;
  ~TOuterGlowTextPainter() override;

  TColor GlowColor;
  TPoint Radiation;

 private:
  template <class Char>
  void GlowOnCanvas(TCanvas* Canvas, const Char* Text, const TRect* Rect, UINT Format,
                    BOOL Layered);
  template <class Char>
  void GlowOnBitmap(TBitmap* Bitmap, const Char* Text, const TRect* Rect, UINT Format,
                    BOOL Layered);
};
