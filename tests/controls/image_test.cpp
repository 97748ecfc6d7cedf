// The picture control over a real window: the alpha path (per-pixel alpha,
// optionally scaled by AlphaValue, unscaled and clipped) against the stretch
// path, sizing to the picture, and what does or does not repaint.
#include "gui/controls/GsImage.h"

#include "ControlTools.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using namespace controltest;

namespace {

// Lets a test call the protected operations directly.
class OpenImage : public gs::GsImage {
 public:
  using GsImage::CanAutoSize;
  using GsImage::GsImage;
  using GsImage::Paint;
};

// A backdrop that tells every pixel's place: blue = x, green = y, red 60.
std::unique_ptr<TBitmap> PositionPicture(int w, int h) {
  auto bmp = std::make_unique<TBitmap>();
  bmp->SetPixelFormat(pf24bit);
  bmp->SetSize(w, h);
  for (int y = 0; y < h; ++y) {
    auto* row = static_cast<uint8_t*>(bmp->ScanLine(y));
    for (int x = 0; x < w; ++x) {
      row[x * 3 + 0] = static_cast<uint8_t>(x);
      row[x * 3 + 1] = static_cast<uint8_t>(y);
      row[x * 3 + 2] = 60;
    }
  }
  return bmp;
}

class ImageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    form = SharedForm();
    // The window's background, painted first, as the tool's own is.
    backdrop = new gs::GsImage(nullptr);
    backdrop->SetParent(form);
    backdrop->SetBounds(0, 0, 200, 150);
    backdrop->Picture()->SetBitmap(PositionPicture(200, 150).get());
  }
  void TearDown() override {
    for (TControl* c : made) delete c;
    delete backdrop;
    Pump();
  }

  OpenImage* MakeImage(int left, int top, int w, int h) {
    auto* image = new OpenImage(nullptr);
    made.push_back(image);
    image->SetParent(form);
    image->SetBounds(left, top, w, h);
    return image;
  }

  // The form's pixels at a point of the image.
  TColor Shown(gs::GsImage* image, int x, int y) {
    Settle(form);
    RedrawWindow(form->Handle(), nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
    return ScreenPixel(form, image->Left() + x, image->Top() + y);
  }

  static TColor BackdropAt(int x, int y) { return static_cast<TColor>(RGB(60, y, x)); }

  TForm* form = nullptr;
  gs::GsImage* backdrop = nullptr;
  std::vector<TControl*> made;
};

// trunc(s * c + d * (1 - c)) with c = value/255 * alpha/255, per channel.
TColor Blend(TColor s, TColor d, int value, int alpha) {
  const double c = (value * (1.0 / 255)) * (alpha * (1.0 / 255));
  auto ch = [&](int sc, int dc) { return static_cast<int>(std::trunc(sc * c + dc * (1 - c))); };
  return static_cast<TColor>(RGB(ch(Red(s), Red(d)), ch(Green(s), Green(d)), ch(Blue(s), Blue(d))));
}

TEST_F(ImageTest, TheAlphaPathBlendsOverTheParentAndEveryOtherCaseIsAPlainPicture) {
  const TColor colour = RGB(200, 40, 10);
  struct Case {
    const char* what;
    bool channel, blend;
    uint8_t value;
    uint8_t alpha;
    TPixelFormat format;
    int weight;  // AlphaValue that takes part in the blend; -1: drawn as it is
  };
  const Case cases[] = {
      {"own alpha 128", true, true, 255, 128, pf32bit, 255},
      {"AlphaValue 128 over an opaque pixel", true, true, 128, 255, pf32bit, 128},
      {"AlphaValue 0", true, true, 0, 255, pf32bit, 0},
      {"AlphaValue and own alpha", true, true, 100, 200, pf32bit, 100},
      {"AlphaValue without AlphaBlend", true, false, 0, 128, pf32bit, 255},
      {"AlphaBlend without AlphaChannel", false, true, 0, 128, pf32bit, -1},
      {"24-bit picture", true, true, 128, 255, pf24bit, -1},
  };
  for (const Case& c : cases) {
    auto* image = MakeImage(30, 40, 20, 10);
    image->SetAlphaChannel(c.channel);
    image->SetAlphaBlend(c.blend);
    image->SetAlphaValue(c.value);
    image->Picture()->SetBitmap(SolidBitmap(20, 10, colour, c.alpha, c.format).get());
    for (int y : {0, 9})
      for (int x : {0, 19}) {
        const TColor expected =
            c.weight < 0 ? colour : Blend(colour, BackdropAt(30 + x, 40 + y), c.weight, c.alpha);
        EXPECT_EQ(Shown(image, x, y), expected) << c.what << " at " << x << "," << y;
      }
    made.pop_back();
    delete image;
  }
}

TEST_F(ImageTest, ALargerPictureIsCutOnTheAlphaPathAndShrunkOnTheStretchPath) {
  // 40 x 20: red in the top-left 20 x 10 quarter, green elsewhere.
  auto picture = SolidBitmap(40, 20, clLime);
  auto quarter = SolidBitmap(20, 10, clRed);
  for (int y = 0; y < 10; ++y)
    std::copy_n(static_cast<uint8_t*>(quarter->ScanLine(y)), 80, static_cast<uint8_t*>(picture->ScanLine(y)));
  for (bool alpha : {true, false}) {
    auto* image = MakeImage(30, 40, 20, 10);
    image->SetAlphaChannel(alpha);
    image->Picture()->SetBitmap(picture.get());
    EXPECT_EQ(image->Width(), 20) << "AutoSize is off";
    EXPECT_EQ(Shown(image, 2, 2), clRed) << alpha;
    EXPECT_EQ(Shown(image, 17, 8), alpha ? clRed : clLime) << alpha;
    made.pop_back();
    delete image;
  }
}

TEST_F(ImageTest, AutoSizeTakesThePicturesSize) {
  auto* image = MakeImage(30, 40, 10, 10);
  image->Picture()->Bitmap()->SetPixelFormat(pf32bit);
  image->Picture()->Bitmap()->Assign(SolidBitmap(120, 40, clRed).get());
  EXPECT_EQ(image->BoundsRect(), Bounds(30, 40, 10, 10)) << "AutoSize is off";

  image->SetAutoSize(true);
  EXPECT_EQ(image->BoundsRect(), Bounds(30, 40, 120, 40));
  // Loading straight into the picture's bitmap resizes as well.
  image->Picture()->Bitmap()->SetSize(60, 25);
  EXPECT_EQ(image->BoundsRect(), Bounds(30, 40, 60, 25));
  // So does writing the picture.
  TPicture other;
  other.SetBitmap(SolidBitmap(33, 11, clRed).get());
  image->SetPicture(&other);
  EXPECT_EQ(image->BoundsRect(), Bounds(30, 40, 33, 11));
  // An empty picture leaves the size alone.
  image->Picture()->Bitmap()->SetSize(0, 0);
  EXPECT_EQ(image->BoundsRect(), Bounds(30, 40, 33, 11));
}

TEST_F(ImageTest, AutoSizeFollowsThePictureOnlyAlongTheEdgesAlignLeavesFree) {
  struct Case {
    TAlign align;
    int width, height;
  };
  const Case cases[] = {{alNone, 120, 40}, {alLeft, 120, 9},  {alRight, 120, 9},
                        {alTop, 7, 40},    {alBottom, 7, 40}, {alClient, 7, 9}};
  OpenImage image(nullptr);
  image.Picture()->SetBitmap(SolidBitmap(120, 40, clRed).get());
  for (const Case& c : cases) {
    image.SetAlign(c.align);
    int w = 7, h = 9;
    EXPECT_TRUE(image.CanAutoSize(w, h));
    EXPECT_EQ(w, c.width) << c.align;
    EXPECT_EQ(h, c.height) << c.align;
  }
}

TEST_F(ImageTest, AlphaValueRepaintsOnlyWhileAlphaBlendIsOn) {
  auto* image = MakeImage(30, 40, 20, 10);
  image->Picture()->SetBitmap(SolidBitmap(20, 10, clRed, 255).get());
  image->SetAlphaChannel(true);
  Settle(form);
  image->SetAlphaValue(100);
  EXPECT_FALSE(HasPendingPaint(form));
  image->SetAlphaBlend(true);
  EXPECT_TRUE(HasPendingPaint(form));
  Settle(form);
  image->SetAlphaValue(50);
  EXPECT_TRUE(HasPendingPaint(form));
  EXPECT_EQ(Shown(image, 5, 5), Blend(clRed, BackdropAt(35, 45), 50, 255));
}

TEST_F(ImageTest, AControlWithoutAreaPaintsNothingAndLeavesThePictureAlone) {
  auto* image = MakeImage(30, 40, 0, 10);
  image->Paint();
  EXPECT_EQ(image->Picture()->Graphic(), nullptr);
  image->SetWidth(20);
  image->Paint();
  // A picture without a graphic is given an empty bitmap when painted.
  EXPECT_NE(dynamic_cast<TBitmap*>(image->Picture()->Graphic()), nullptr);
}

}  // namespace
