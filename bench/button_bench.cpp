// The cost of one hover repaint of a 120 x 32 skin button: the hovered state
// bitmap (32-bit, translucent edges) over the slice of the window background
// under the button, the caption in the hovered style, the result put on the
// window in one piece. A repaint with nothing changed comes from the picture
// the button keeps; measured with the glow radius at 0 (the skin's own style)
// and at 8.
//
// Peer, timed in alternating rounds in the same process: the same look drawn
// the plain Win32 way on every paint. The background slice is copied into a
// buffer, the face (premultiplied once, as AlphaBlend wants it) is blended
// over it with AlphaBlend, the caption drawn with DrawTextW in the hovered
// font, and the buffer copied to the window. Goal: our repaint at most 3
// times the plain path.
//
// Also shown: a paint after a change (the picture composed anew), and one
// temporary bitmap with a canvas, the unit of cost of a composed paint under
// Wine.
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
constexpr int kLeft = 100;
constexpr int kTop = 80;
constexpr int kPaints = 400;
constexpr double kGoal = 3.0;
const wchar_t* const kCaption = L"Browse";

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

// The same face with its colour multiplied by alpha, the form AlphaBlend takes.
std::unique_ptr<TBitmap> Premultiplied(TBitmap* face) {
  auto bmp = std::make_unique<TBitmap>();
  bmp->Assign(face);
  for (int y = 0; y < bmp->Height(); ++y) {
    auto* row = static_cast<unsigned char*>(bmp->ScanLine(y));
    for (int x = 0; x < bmp->Width(); ++x) {
      const int a = row[x * 4 + 3];
      for (int k = 0; k < 3; ++k) row[x * 4 + k] = static_cast<unsigned char>((row[x * 4 + k] * a + 127) / 255);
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

// The plain Win32 drawing of the hovered button, with every GDI object it
// needs made once, as a hand-written paint handler would keep them.
class PlainButton {
 public:
  PlainButton(HWND wnd, TBitmap* background, TBitmap* premultipliedFace, TFont* font, TColor color)
      : FWnd(wnd), FScreen(GetDC(wnd)), FBackground(background), FFace(premultipliedFace) {
    FBufferDC = CreateCompatibleDC(FScreen);
    FBuffer = CreateCompatibleBitmap(FScreen, kWidth, kHeight);
    FOldBuffer = SelectObject(FBufferDC, FBuffer);
    FOldFont = SelectObject(FBufferDC, font->Handle());
    SetBkMode(FBufferDC, TRANSPARENT);
    SetTextColor(FBufferDC, ColorToRGB(color));
  }
  ~PlainButton() {
    SelectObject(FBufferDC, FOldFont);
    SelectObject(FBufferDC, FOldBuffer);
    DeleteObject(FBuffer);
    DeleteDC(FBufferDC);
    ReleaseDC(FWnd, FScreen);
  }
  PlainButton(const PlainButton&) = delete;
  PlainButton& operator=(const PlainButton&) = delete;

  void Paint() {
    BitBlt(FBufferDC, 0, 0, kWidth, kHeight, FBackground->Canvas()->Handle(), kLeft, kTop, SRCCOPY);
    const BLENDFUNCTION blend = {AC_SRC_OVER, 0, 255, AC_SRC_ALPHA};
    AlphaBlend(FBufferDC, 0, 0, kWidth, kHeight, FFace->Canvas()->Handle(), 0, 0, kWidth, kHeight, blend);
    RECT r{0, 0, kWidth, kHeight};
    DrawTextW(FBufferDC, kCaption, -1, &r, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
    BitBlt(FScreen, 0, 0, kWidth, kHeight, FBufferDC, 0, 0, SRCCOPY);
  }

 private:
  HWND FWnd;
  HDC FScreen;
  TBitmap* FBackground;
  TBitmap* FFace;
  HDC FBufferDC = nullptr;
  HBITMAP FBuffer = nullptr;
  HGDIOBJ FOldBuffer = nullptr;
  HGDIOBJ FOldFont = nullptr;
};

}  // namespace

int main() {
  TForm form(nullptr);
  form.SetBorderStyle(bsNone);
  form.SetBounds(40, 40, 400, 200);
  form.Show();
  auto background = Background();
  auto face = Face();
  auto premultipliedFace = Premultiplied(face.get());

  BenchButton button(nullptr);
  button.SetParent(&form);
  button.SetLeft(kLeft);
  button.SetTop(kTop);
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
  button.SetCaption(kCaption);
  // The pointer comes in: the button is hovered from here on.
  SendMessageW(button.Handle(), WM_MOUSEMOVE, 0, MAKELPARAM(5, 5));

  PlainButton plain(button.Handle(), background.get(), premultipliedFace.get(), hovered->Font(), clWhite);
  auto paint = [&] { button.Paint(); };
  auto plainPaint = [&] { plain.Paint(); };

  hovered->SetRadius(0);
  const auto radius0 = bench::InterleavedMedianSecondsPerCall(9, kPaints, {paint, plainPaint});
  hovered->SetRadius(8);
  const auto radius8 = bench::InterleavedMedianSecondsPerCall(9, kPaints, {paint, plainPaint});

  // A change before every paint: the picture is composed anew each time.
  hovered->SetRadius(0);
  uint8_t opacity = 160;
  const double changed = bench::BestSecondsPerCall(5, kPaints / 10, [&] {
    opacity = opacity == 160 ? 161 : 160;
    hovered->SetOpacity(opacity);
    button.Paint();
  });
  const double temporary = bench::BestSecondsPerCall(5, kPaints, [&] {
    TBitmap copy;
    copy.Assign(face.get());
    copy.Canvas()->Handle();
  });

  const double ratio0 = radius0[0] / radius0[1];
  const double ratio8 = radius8[0] / radius8[1];
  std::printf("hover repaint of a %d x %d skin button (median of 9 alternating rounds of %d paints)\n", kWidth,
              kHeight, kPaints);
  std::printf("  plain Win32 path (BitBlt, AlphaBlend, DrawTextW, BitBlt): %8.1f us\n", radius0[1] * 1e6);
  std::printf("  skin button, glow radius 0: %8.1f us\n", radius0[0] * 1e6);
  std::printf("  skin button, glow radius 8: %8.1f us = %5.2f x plain (plain %.1f us in its own rounds)\n",
              radius8[0] * 1e6, ratio8, radius8[1] * 1e6);
  std::printf("  after a change, composed anew (radius 0): %8.1f us = %5.1f x plain\n", changed * 1e6,
              changed / radius0[1]);
  std::printf("  one temporary bitmap with a canvas:       %8.1f us\n", temporary * 1e6);
  bench::PrintGoal("hover repaint, glow r = 0 / plain Win32 path", ratio0, true, kGoal);
  return 0;
}
