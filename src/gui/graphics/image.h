// Bitmap compositing primitives shared by the glow filters, the text painters
// and the skinned controls.
//
// Pixel convention: a row is reached with ScanLine(y); pf24bit pixels are
// blue, green, red (3 bytes); pf32bit pixels are blue, green, red, alpha
// (4 bytes) with straight alpha: the colour bytes hold the full colour, never
// colour multiplied by alpha. Alpha 0 is transparent, 255 opaque. Layers made
// by WriteAlpha are black wherever their alpha is 0.
//
// Backgrounds that receive a blend are 24-bit: a blend converts any other
// background to pf24bit first (the conversion keeps the picture and drops the
// alpha byte).
//
// Functions: NewIntPlane, FreeIntPlane, ReadLuminance, WriteAlpha,
// BlendLayer, ClipLayerRect, AlphaBlendClipped, AlphaBlendBitmap,
// CopyCanvasToBitmap, CopyBitmapToCanvas, CopyBitmapRect, AlphaBlendCanvas,
// OverlayLayer.
#pragma once

#include "platform/Graphics.h"

#include <cstdint>

// A matrix of signed 32-bit cells held as an array of separately allocated
// rows. Cell [i][j] is row i, column j counted from the top-left corner of the
// rectangle the plane belongs to, not from the bitmap's origin.
using IntPlane = int32_t**;

// Allocates the row array and every row; the cells are not initialised.
IntPlane NewIntPlane(int rows, int cols);
// Frees each of the first `rows` rows, then the row array. Null is accepted.
void FreeIntPlane(IntPlane plane, int rows);

// Allocates a plane of rect's height x width into `plane` and fills it with
// trunc(0.299 R + 0.587 G + 0.114 B + 0.5) of each pixel. A bitmap that is
// neither pf24bit nor pf32bit is converted to pf24bit first. Cells whose pixel
// lies outside the bitmap read as 0.
void ReadLuminance(TBitmap* bitmap, const TRect& rect, IntPlane& plane);

// Writes the plane, clamped to 255, into the alpha bytes of rect; a pixel
// whose alpha becomes 0 is also made black. The bitmap is converted to pf32bit
// first when it is not already. Cells whose pixel lies outside the bitmap are
// ignored.
void WriteAlpha(TBitmap* bitmap, const TRect& rect, IntPlane plane);

// Blends the layer area that starts at `origin` over `dest` of the background:
//   c = opacity/255 * alpha/255;  d = trunc(s * c + d * (1 - c))  per colour.
// The layer must be pf32bit (asserted); the background becomes pf24bit.
// Callers keep dest inside the background and the source area inside the
// layer; pixels that would fall outside either bitmap are left out rather than
// read or written out of bounds.
void BlendLayer(TBitmap* background, const TRect& dest, TBitmap* layer,
                const TPoint& origin, uint8_t opacity);

// The part of `dest` for which a blend stays inside both bitmaps; `origin`
// moves with the rectangle's left and top edges. A result with no area blends
// nothing.
TRect ClipLayerRect(TBitmap* background, const TRect& dest, TBitmap* layer, TPoint& origin);

// ClipLayerRect on copies of dest and origin, then BlendLayer.
void AlphaBlendClipped(TBitmap* background, const TRect& dest, TBitmap* layer,
                       const TPoint& origin, uint8_t opacity);

// Blends the layer from its origin over the whole background; a layer smaller
// than the background blends only the area the two have in common.
void AlphaBlendBitmap(TBitmap* background, TBitmap* layer, uint8_t opacity);

// Sizes the bitmap to src and copies that part of the canvas to its (0, 0).
void CopyCanvasToBitmap(TCanvas* canvas, TBitmap* bitmap, const TRect& src);

// Copies the bitmap area of dest's size that starts at origin onto dest of the
// canvas. Between two 32-bit bitmaps the alpha byte travels with the colour.
void CopyBitmapToCanvas(TCanvas* canvas, const TRect& dest, TBitmap* bitmap, const TPoint& origin);

// CopyBitmapToCanvas onto the destination bitmap's own canvas.
void CopyBitmapRect(TBitmap* destination, const TRect& dest, TBitmap* source, const TPoint& origin);

// Blends a layer onto a canvas through a 24-bit snapshot of the canvas rect;
// clips like AlphaBlendClipped.
void AlphaBlendCanvas(TCanvas* canvas, const TRect& dest, TBitmap* layer,
                      const TPoint& origin, uint8_t opacity);

// Replaces background pixels (all four bytes) by the layer's wherever the
// layer's alpha is not 0; nothing is blended. Both bitmaps must be pf32bit
// (asserted). Pixels outside either bitmap are left out.
void OverlayLayer(TBitmap* background, const TRect& dest, TBitmap* layer, const TPoint& origin);
