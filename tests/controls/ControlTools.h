// Small helpers for the skinned control tests: a borderless form on screen,
// solid and two-tone bitmaps, pixels read back from a window or a bitmap,
// message pumping, and a resource snapshot for leak checks.
#pragma once

#include "PixelExtent.h"
#include "platform/Controls.h"
#include "platform/Forms.h"
#include "platform/Graphics.h"
#include "platform/Handles.h"

#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>

namespace controltest {

// A borderless form shown at a fixed place, in black. Parent of the controls
// under test.
inline std::unique_ptr<TForm> MakeForm(int width = 300, int height = 200) {
  auto form = std::make_unique<TForm>(nullptr);
  form->SetBorderStyle(bsNone);
  form->SetBounds(60, 60, width, height);
  form->SetColor(clBlack);
  form->Show();
  return form;
}

// One form for the whole program: Wine waits up to two seconds for the
// X server each time a shown top-level window goes away, so tests put their
// controls on this one and free only the controls.
inline TForm* SharedForm() {
  static TForm* form = MakeForm().release();
  return form;
}

// Handles every message waiting on this thread.
inline void Pump() {
  MSG msg;
  while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
}

// Paints everything pending now, so a test starts from a window with no
// invalid area.
inline void Settle(TWinControl* top) {
  Pump();
  RedrawWindow(top->Handle(), nullptr, nullptr, RDW_UPDATENOW | RDW_ALLCHILDREN);
  Pump();
}

// Whether part of the window waits for a repaint.
inline bool HasPendingPaint(TWinControl* c) { return GetUpdateRect(c->Handle(), nullptr, FALSE) != FALSE; }

inline LRESULT SendMouse(TWinControl* c, UINT msg, WPARAM keys, int x, int y) {
  return SendMessageW(c->Handle(), msg, keys, MakeMouseLParam(x, y));
}

// A 32-bit bitmap in one colour (BGRA bytes) of the given alpha.
inline std::unique_ptr<TBitmap> SolidBitmap(int w, int h, TColor color, uint8_t alpha = 255,
                                            TPixelFormat format = pf32bit) {
  auto bmp = std::make_unique<TBitmap>();
  bmp->SetPixelFormat(format);
  bmp->SetSize(w, h);
  const int bpp = format == pf32bit ? 4 : 3;
  const COLORREF rgb = ColorToRGB(color);
  for (int y = 0; y < h; ++y) {
    auto* row = static_cast<uint8_t*>(bmp->ScanLine(y));
    for (int x = 0; x < w; ++x) {
      uint8_t* p = row + x * bpp;
      p[0] = GetBValue(rgb);
      p[1] = GetGValue(rgb);
      p[2] = GetRValue(rgb);
      if (bpp == 4) p[3] = alpha;
    }
  }
  return bmp;
}

// The colour of a bitmap pixel (alpha left out).
inline TColor PixelOf(TBitmap* bmp, int x, int y) {
  const int bpp = bmp->PixelFormat() == pf32bit ? 4 : 3;
  const auto* p = static_cast<const uint8_t*>(bmp->ScanLine(y)) + x * bpp;
  return static_cast<TColor>(p[2] | (p[1] << 8) | (p[0] << 16));
}

// What the window shows now, read through its own DC (the pixels a Paint
// outside a paint message put there).
inline std::unique_ptr<TBitmap> ScreenOf(TWinControl* c) {
  auto bmp = std::make_unique<TBitmap>();
  bmp->SetPixelFormat(pf24bit);
  bmp->SetSize(c->ClientWidth(), c->ClientHeight());
  UniqueWindowDC dc(c->Handle());
  BitBlt(bmp->Canvas()->Handle(), 0, 0, bmp->Width(), bmp->Height(), dc.get(), 0, 0, SRCCOPY);
  GdiFlush();
  return bmp;
}

inline TColor ScreenPixel(TWinControl* c, int x, int y) {
  UniqueWindowDC dc(c->Handle());
  return static_cast<TColor>(GetPixel(dc.get(), x, y));
}

// The smallest rectangle holding every pixel for which pred(colour) holds;
// empty when none does.
template <class Pred>
TRect Extent(TBitmap* bmp, Pred pred) {
  return pixeltest::ExtentWhere(bmp->Width(), bmp->Height(), [&](int x, int y) { return pred(PixelOf(bmp, x, y)); });
}

inline int Red(TColor c) { return c & 0xFF; }
inline int Green(TColor c) { return (c >> 8) & 0xFF; }
inline int Blue(TColor c) { return (c >> 16) & 0xFF; }

}  // namespace controltest
