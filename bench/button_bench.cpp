// The cost of one hover repaint of a 120 x 32 skin button: a 32-bit state
// bitmap blended over the slice of the window background under the button,
// the caption drawn by the hovered state's effect painter, the result put on
// the window in one piece. Measured with the glow radius at 0 (the skin's own
// style) and at 8.
//
// Peer measured in the same run: the plain system path for the same look,
// copying the state bitmap into a buffer, drawing the caption with DrawTextW
// and copying the buffer to the window. Target: at radius 0 at most 3 times
// the plain path.
//
// Also shown, to tell where the time goes: one temporary bitmap of the
// button's size as the paint makes it (a copy with a canvas: a DIB section
// and a memory DC, which Wine makes slowly), the blend of the face over the
// background slice, and the hovered caption through its effect painter into
// a bitmap that already exists.
#include "BenchClock.h"
#include "gui/controls/GsButton.h"
#include "gui/graphics/image.h"
#include "platform/Forms.h"

#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>

namespace {

constexpr int kWidth = 120;
constexpr int kHeight = 32;
constexpr int kPaints = 400;
constexpr double kTarget = 3.0;

// Best of several runs of kPaints paints, in microseconds per paint.
double BestUsPerPaint(int repeats, const std::function<void()>& paint) {
  return bench::BestSecondsPerCall(repeats, kPaints, paint) * 1e6;
}

// The skin's button face: a dark body with soft, translucent edges.
std::unique_ptr<TBitmap> Face() {
  auto bmp = std::make_unique<TBitmap>();
  bmp->SetPixelFormat(pf32bit);
  bmp->SetSize(kWidth, kHeight);
  for (int y = 0; y < kHeight; ++y) {
    auto* row = static_cast<unsigned char*>(bmp->ScanLine(y));
    for (int x = 0; x < kWidth; ++x) {
      const int edge = std::min(std::min(x, kWidth - 1 - x), std::min(y, kHeight - 1 - y));
      row[x * 4 + 0] = 90;
      row[x * 4 + 1] = 60;
      row[x * 4 + 2] = 40;
      row[x * 4 + 3] = static_cast<unsigned char>(edge >= 4 ? 255 : 60 * edge);
    }
  }
  return bmp;
}

std::unique_ptr<TBitmap> Background() {
  auto bmp = std::make_unique<TBitmap>();
  bmp->SetPixelFormat(pf24bit);
  bmp->SetSize(400, 200);
  for (int y = 0; y < 200; ++y) {
    auto* row = static_cast<unsigned char*>(bmp->ScanLine(y));
    for (int x = 0; x < 400; ++x) {
      row[x * 3 + 0] = static_cast<unsigned char>(x / 2);
      row[x * 3 + 1] = static_cast<unsigned char>(y);
      row[x * 3 + 2] = 30;
    }
  }
  return bmp;
}

// Lets the benchmark call the paint a hover triggers.
class BenchButton : public gs::GsButton {
 public:
  using GsButton::GsButton;
  using GsButton::Paint;
};

}  // namespace

int main() {
  TForm form(nullptr);
  form.SetBorderStyle(bsNone);
  form.SetBounds(40, 40, 400, 200);
  form.Show();
  auto background = Background();
  auto face = Face();

  BenchButton button(nullptr);
  button.SetParent(&form);
  button.SetLeft(100);
  button.SetTop(80);
  button.Appearance()->SetRaised(face.get());
  button.Appearance()->SetHovered(face.get());
  button.Font()->SetName(L"Verdana");
  button.Font()->SetHeight(15);
  button.Font()->SetColor(0xD2D2D2);
  gs::GsTextRadiationEffect* hovered = button.TextEffect()->Hovered();
  hovered->Font()->SetColor(clWhite);
  hovered->Font()->SetStyle(fsBold);
  hovered->SetOpacity(160);
  button.SetInputBkgnd(background.get());
  button.SetCaption(L"Browse");
  // The pointer comes in: the button is hovered from here on.
  SendMessageW(button.Handle(), WM_MOUSEMOVE, 0, MAKELPARAM(5, 5));

  hovered->SetRadius(0);
  const double radius0 = BestUsPerPaint(7, [&] { button.Paint(); });
  hovered->SetRadius(8);
  const double radius8 = BestUsPerPaint(7, [&] { button.Paint(); });

  // The plain path: the state bitmap as a device-independent copy, a buffer
  // of the button's size, the caption in the hovered font.
  HWND wnd = button.Handle();
  HDC screen = GetDC(wnd);
  HDC stateDC = CreateCompatibleDC(screen);
  HGDIOBJ oldState = SelectObject(stateDC, face->Handle());
  HDC bufferDC = CreateCompatibleDC(screen);
  HBITMAP buffer = CreateCompatibleBitmap(screen, kWidth, kHeight);
  HGDIOBJ oldBuffer = SelectObject(bufferDC, buffer);
  HGDIOBJ oldFont = SelectObject(bufferDC, hovered->Font()->Handle());
  SetBkMode(bufferDC, TRANSPARENT);
  SetTextColor(bufferDC, ColorToRGB(clWhite));
  const double plain = BestUsPerPaint(7, [&] {
    BitBlt(bufferDC, 0, 0, kWidth, kHeight, stateDC, 0, 0, SRCCOPY);
    RECT r{0, 0, kWidth, kHeight};
    DrawTextW(bufferDC, L"Browse", -1, &r, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
    BitBlt(screen, 0, 0, kWidth, kHeight, bufferDC, 0, 0, SRCCOPY);
  });
  SelectObject(bufferDC, oldFont);
  SelectObject(bufferDC, oldBuffer);
  DeleteObject(buffer);
  DeleteDC(bufferDC);
  SelectObject(stateDC, oldState);
  DeleteDC(stateDC);
  ReleaseDC(wnd, screen);

  // The parts of one skin paint, each on its own.
  const double temporary = BestUsPerPaint(7, [&] {
    TBitmap copy;
    copy.Assign(face.get());
    copy.Canvas()->Handle();
  });
  TBitmap slice;
  slice.SetPixelFormat(pf24bit);
  slice.SetSize(kWidth, kHeight);
  CopyBitmapRect(&slice, TRect(0, 0, kWidth, kHeight), background.get(), Point(100, 80));
  const double blend = BestUsPerPaint(7, [&] { AlphaBlendBitmap(&slice, face.get(), 255); });
  hovered->SetRadius(0);
  const TRect all(0, 0, kWidth, kHeight);
  const double caption = BestUsPerPaint(7, [&] {
    hovered->GetPainter()->DrawText(&slice, L"Browse", &all, DT_CENTER | DT_VCENTER | DT_SINGLELINE, FALSE);
  });

  std::printf("hover repaint of a %d x %d skin button (best of 7 runs of %d paints)\n", kWidth, kHeight, kPaints);
  std::printf("  plain path (copy + DrawTextW):   %8.1f us\n", plain);
  std::printf("  skin button, glow radius 0:      %8.1f us  = %5.2f x plain (target <= %.1f)  %s\n", radius0,
              radius0 / plain, kTarget, radius0 / plain <= kTarget ? "met" : "MISSED");
  std::printf("  skin button, glow radius 8:      %8.1f us  = %5.2f x plain\n", radius8, radius8 / plain);
  std::printf("where the time goes (a paint makes three temporary bitmaps):\n");
  std::printf("  one temporary bitmap with canvas: %8.1f us\n", temporary);
  std::printf("  blend over the background slice:  %8.1f us\n", blend);
  std::printf("  caption through the painter:      %8.1f us\n", caption);
  return 0;
}
