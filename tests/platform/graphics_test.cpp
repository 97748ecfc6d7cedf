/*
 * Exercises fonts, bitmaps, canvases and pictures against real GDI objects. Bitmap tests draw
 * through the canvas and read the row memory back, or write the memory and read it through GDI, so
 * both views of one image are compared. Change events are counted as running totals, which makes
 * the order of calls within those tests matter. Ownership is checked through the live handle
 * counts and by asking GDI whether a handle still exists. The small helpers at the top work on the
 * raw bytes of 24 and 32 bit images.
 */
#include "platform/Graphics.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

namespace {

// Every format other than pf32bit counts as three bytes, so the helpers built on this suit only
// pf24bit and pf32bit images.
int BytesPerPixel(const TBitmap& b) { return b.PixelFormat() == pf32bit ? 4 : 3; }

// Points into the bitmap's own memory, so writing through it changes the image. Neither coordinate
// is checked here, and the pointer must not be kept across a resize or format change.
std::uint8_t* Px(TBitmap& b, int x, int y) {
  return static_cast<std::uint8_t*>(b.ScanLine(y)) + x * BytesPerPixel(b);
}

// The colour at (x, y) read straight from the row bytes, as 0x00BBGGRR.
TColor ColorAt(TBitmap& b, int x, int y) {
  // Bytes lie as blue, green, red, so they are read in reverse for RGB. A fourth byte is ignored,
  // so alpha never affects a colour comparison.
  const std::uint8_t* p = Px(b, x, y);
  return RGB(p[2], p[1], p[0]);
}

void Fill(TBitmap& b, const TRect& r, TColor c) {
  b.Canvas()->Brush()->SetColor(c);
  b.Canvas()->FillRect(r);
}

// Bounds of the pixels that differ from the background colour.
TRect InkBounds(TBitmap& b, TColor background) {
  // Starts inside out so that the first differing pixel sets all four sides. Right and bottom are
  // exclusive: a lone pixel at (3, 4) gives (3, 4, 4, 5). Without any such pixel the box stays
  // inverted, with -1 at right and bottom.
  TRect box(b.Width(), b.Height(), -1, -1);
  for (int y = 0; y < b.Height(); ++y)
    for (int x = 0; x < b.Width(); ++x)
      if (ColorAt(b, x, y) != background) {
        box.Left = std::min<LONG>(box.Left, x);
        box.Top = std::min<LONG>(box.Top, y);
        box.Right = std::max<LONG>(box.Right, x + 1);
        box.Bottom = std::max<LONG>(box.Bottom, y + 1);
      }
  return box;
}

// ---------------------------------------------------------------------------
TEST(Font, NewFontHasThePlatformDefaults) {
  TFont f;
  EXPECT_EQ(f.Name(), L"Tahoma");
  EXPECT_EQ(f.Height(), -11);
  EXPECT_EQ(f.Color(), clWindowText);
  EXPECT_EQ(f.Charset(), DEFAULT_CHARSET);
  // Fixes the scale for the point sizes below. Height -11 is 11 * 72 / 96 = 8.25, reported as 8,
  // and size 18 becomes 18 * 96 / 72 = 24, stored as -24.
  f.SetPixelsPerInch(96);
  EXPECT_EQ(f.Size(), 8);
  f.SetSize(18);
  EXPECT_EQ(f.Height(), -24);
}

TEST(Font, AssignCopiesEveryAttributeAndFiresOnce) {
  TFont src, dest;
  src.SetName(L"Verdana");
  src.SetHeight(18);
  src.SetColor(clRed);
  src.SetStyle(fsBold | fsUnderline);
  src.SetCharset(THAI_CHARSET);
  int changes = 0;
  // Attached only after src is prepared, so the single event counted belongs to Assign although
  // several attributes change.
  dest.SetOnChange([&](TObject* sender) {
    EXPECT_EQ(sender, &dest);
    ++changes;
  });
  dest.Assign(&src);
  EXPECT_EQ(changes, 1);
  EXPECT_EQ(dest.Name(), L"Verdana");
  EXPECT_EQ(dest.Height(), 18);
  EXPECT_EQ(dest.Color(), clRed);
  EXPECT_EQ(dest.Style(), fsBold | fsUnderline);
  EXPECT_EQ(dest.Charset(), THAI_CHARSET);
  // Reads the attributes back from the GDI font itself, which shows that the handle follows the
  // properties and not just the getters. The positive height must arrive with its sign, since GDI
  // treats positive as cell height and negative as character height.
  LOGFONTW lf{};
  ASSERT_EQ(GetObjectW(dest.Handle(), sizeof lf, &lf), static_cast<int>(sizeof lf));
  EXPECT_EQ(lf.lfHeight, 18);
  EXPECT_EQ(lf.lfWeight, FW_BOLD);
  EXPECT_TRUE(lf.lfUnderline);
  EXPECT_EQ(lf.lfCharSet, THAI_CHARSET);

  dest.SetColor(clRed);  // unchanged: no event
  EXPECT_EQ(changes, 1);
}

TEST(Assign, ErrorsNameTheClasses) {
  TBitmap bitmap;
  TFont font;
  try {
    bitmap.Assign(&font);
    // Reached only if Assign did not throw, which would otherwise let the test pass unnoticed.
    FAIL();
  } catch (const EConvertError& e) {
    EXPECT_EQ(e.Message(), L"Cannot assign a TFont to a TBitmap");
  }
  try {
    font.Assign(nullptr);
    FAIL();
  } catch (const EConvertError& e) {
    EXPECT_EQ(e.Message(), L"Cannot assign a nil to a TFont");
  }
}

// ---------------------------------------------------------------------------
TEST(Bitmap, RowsAreTopDownWithBgrOrBgraPixels) {
  for (TPixelFormat format : {pf24bit, pf32bit}) {
    SCOPED_TRACE(format);
    TBitmap b;
    b.SetPixelFormat(format);
    b.SetSize(5, 3);
    const int bpp = format == pf32bit ? 4 : 3;
    // Rows are padded to a multiple of four bytes: five pixels take 15 bytes rounded up to 16 at
    // 24 bit, and exactly 20 at 32 bit.
    EXPECT_EQ(b.Stride(), (5 * bpp + 3) / 4 * 4);
    // A positive distance of one stride means the next visual row lies higher in memory, which is
    // the top-down order.
    EXPECT_EQ(static_cast<std::uint8_t*>(b.ScanLine(1)) - static_cast<std::uint8_t*>(b.ScanLine(0)), b.Stride());
    // Pixel (3, 0) in the top row gets 0x00332211 through GDI.
    b.Canvas()->SetPixels(3, 0, RGB(0x11, 0x22, 0x33));
    const std::uint8_t* p = static_cast<std::uint8_t*>(b.ScanLine(0)) + 3 * bpp;
    EXPECT_EQ(p[0], 0x33);  // blue
    EXPECT_EQ(p[1], 0x22);  // green
    EXPECT_EQ(p[2], 0x11);  // red
    // And bytes written into the last row show up there for GDI.
    std::uint8_t* q = static_cast<std::uint8_t*>(b.ScanLine(2));
    q[0] = 0xFF;
    q[1] = 0x00;
    q[2] = 0x00;
    EXPECT_EQ(b.Canvas()->Pixels(0, 2), clBlue);
    EXPECT_EQ(b.Canvas()->Pixels(0, 0), clBlack);
  }
}

TEST(Bitmap, FormatConversionKeepsThePicture) {
  TBitmap b;
  b.SetPixelFormat(pf24bit);
  b.SetSize(4, 2);
  const TColor colors[4] = {clRed, clLime, clBlue, clWhite};
  // Bounds takes a width and height where Rect takes right and bottom. Each colour fills a full
  // column, so either row can be checked later.
  for (int x = 0; x < 4; ++x) Fill(b, Bounds(x, 0, 1, 2), colors[x]);

  b.SetPixelFormat(pf32bit);
  ASSERT_EQ(b.PixelFormat(), pf32bit);
  for (int x = 0; x < 4; ++x) {
    EXPECT_EQ(ColorAt(b, x, 1), colors[x]);
    EXPECT_EQ(Px(b, x, 1)[3], 255) << "24 -> 32 makes the picture opaque";
  }
  // An odd alpha value shows that going back to 24 bit drops the byte without altering the
  // colours.
  Px(b, 0, 0)[3] = 7;
  b.SetPixelFormat(pf24bit);
  for (int x = 0; x < 4; ++x) EXPECT_EQ(ColorAt(b, x, 0), colors[x]);

  // Through GDI's own conversions and back: pure colours survive.
  for (TPixelFormat via : {pf16bit, pf15bit, pf8bit, pf4bit}) {
    SCOPED_TRACE(via);
    // A fresh copy for each format, so one conversion cannot affect the next. The colours have
    // only 0 or 255 in their channels, which survives both fewer bits per channel and the small
    // palettes.
    TBitmap c;
    c.Assign(&b);
    c.SetPixelFormat(via);
    EXPECT_EQ(c.PixelFormat(), via);
    c.SetPixelFormat(pf24bit);
    for (int x = 0; x < 4; ++x) EXPECT_EQ(ColorAt(c, x, 1), colors[x]);
  }
}

TEST(Bitmap, ResizeKeepsTheTopLeftAndZeroesTheRest) {
  TBitmap b;
  b.SetPixelFormat(pf32bit);
  b.SetSize(2, 2);
  Fill(b, Rect(0, 0, 2, 2), clRed);
  // Wider and lower at once: of the top row, x = 0 and 1 keep their red, while x = 2 is new and
  // must be zero in all four bytes, alpha included.
  b.SetSize(3, 1);
  EXPECT_EQ(ColorAt(b, 1, 0), clRed);
  EXPECT_EQ(ColorAt(b, 2, 0), clBlack);
  EXPECT_EQ(Px(b, 2, 0)[3], 0);
  // One zero dimension is enough to leave no bitmap at all, and ScanLine then throws instead of
  // returning null.
  b.SetSize(0, 5);
  EXPECT_TRUE(b.Empty());
  EXPECT_EQ(b.Handle(), nullptr);
  EXPECT_THROW(b.ScanLine(0), EInvalidOperation);
}

TEST(Bitmap, WidthThenHeightMakesABitmapOfBoth) {
  TBitmap b;
  b.SetPixelFormat(pf24bit);
  b.SetWidth(7);
  // The width is remembered although there is no image yet, so setting the height afterwards can
  // build the full 7 x 3 bitmap.
  EXPECT_EQ(b.Width(), 7);
  EXPECT_TRUE(b.Empty());
  b.SetHeight(3);
  EXPECT_EQ(b.Width(), 7);
  EXPECT_EQ(b.Height(), 3);
  EXPECT_FALSE(b.Empty());
  EXPECT_NE(b.ScanLine(2), nullptr);
}

TEST(Bitmap, AssignCopiesPixelsAndFormatIntoAnIndependentImage) {
  TBitmap src;
  src.SetPixelFormat(pf32bit);
  src.SetSize(3, 2);
  Fill(src, Rect(0, 0, 3, 2), clLime);
  // Marks the last pixel, so a copy that lost alpha or the final row would be noticed.
  Px(src, 2, 1)[3] = 128;

  TBitmap copy;
  int changes = 0;
  copy.SetOnChange([&](TObject*) { ++changes; });
  copy.Assign(&src);
  EXPECT_EQ(changes, 1);
  EXPECT_EQ(copy.Width(), 3);
  EXPECT_EQ(copy.Height(), 2);
  EXPECT_EQ(copy.PixelFormat(), pf32bit);
  EXPECT_NE(copy.Handle(), src.Handle());
  // Rows are contiguous from the top one down, so a single comparison covers both: 2 * 12 = 24
  // bytes.
  EXPECT_EQ(std::memcmp(copy.ScanLine(0), src.ScanLine(0), static_cast<std::size_t>(src.Stride()) * 2), 0);
  Fill(copy, Rect(0, 0, 1, 1), clRed);
  EXPECT_EQ(ColorAt(src, 0, 0), clLime);

  // Null empties a bitmap, whereas TFont rejects it with an exception.
  copy.Assign(nullptr);
  EXPECT_TRUE(copy.Empty());
  EXPECT_EQ(copy.Handle(), nullptr);

  TPicture picture;
  picture.Bitmap()->Assign(&src);
  copy.Assign(&picture);
  EXPECT_EQ(copy.Width(), 3);
  EXPECT_EQ(Px(copy, 2, 1)[3], 128);
}

// A DIB section as a library would make one, filled with a row number per row.
HBITMAP MakeDib(int w, int h, int bpp, bool topDown, void** bits) {
  BITMAPINFO bi{};
  bi.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  bi.bmiHeader.biWidth = w;
  // A negative height asks GDI for a top-down section, a positive one for bottom-up.
  bi.bmiHeader.biHeight = topDown ? -h : h;
  bi.bmiHeader.biPlanes = 1;
  bi.bmiHeader.biBitCount = static_cast<WORD>(bpp);
  bi.bmiHeader.biCompression = BI_RGB;
  // With no file mapping given, the system allocates the pixel memory and frees it with the
  // bitmap, so bits is valid only as long as the returned handle.
  return CreateDIBSection(nullptr, &bi, DIB_RGB_COLORS, bits, nullptr, 0);
}

TEST(Bitmap, AdoptsADibSectionAndOwnsIt) {
  struct Case {
    int bpp;
    bool topDown;
    TPixelFormat format;
  };
  for (const Case& c : {Case{32, true, pf32bit}, Case{24, false, pf24bit}, Case{32, false, pf32bit}}) {
    SCOPED_TRACE(testing::Message() << c.bpp << (c.topDown ? " top-down" : " bottom-up"));
    void* bits = nullptr;
    HBITMAP h = MakeDib(3, 4, c.bpp, c.topDown, &bits);
    ASSERT_NE(h, nullptr);
    const int stride = (3 * c.bpp / 8 + 3) / 4 * 4;
    // Visual row y gets blue = 10 * y + 1 in its first pixel.
    for (int y = 0; y < 4; ++y) {
      // In a bottom-up section visual row 0 is memory row 3. Visual row 2 carries 21 in either
      // layout, which lets the check below ignore the original order.
      int memoryRow = c.topDown ? y : 3 - y;
      static_cast<std::uint8_t*>(bits)[memoryRow * stride] = static_cast<std::uint8_t>(10 * y + 1);
    }
    // Taken after MakeDib, so the section made by the raw GDI call is not part of the expected
    // increase; that comes from the adoption.
    const long before = HandleCounts::Live(HandleKind::Bitmap);
    {
      TBitmap b;
      int changes = 0;
      b.SetOnChange([&](TObject*) { ++changes; });
      b.SetHandle(h);
      EXPECT_EQ(changes, 1);
      EXPECT_EQ(b.Width(), 3);
      EXPECT_EQ(b.Height(), 4);
      EXPECT_EQ(b.PixelFormat(), c.format);
      for (int y = 0; y < 4; ++y) EXPECT_EQ(Px(b, 0, y)[0], 10 * y + 1) << "row " << y;
      // One more in both cases: either h itself or the copy that replaced it.
      EXPECT_EQ(HandleCounts::Live(HandleKind::Bitmap), before + 1);
      // A top-down section is taken as it is; a bottom-up one is copied.
      EXPECT_EQ(b.Handle() == h, c.topDown);
    }
    EXPECT_EQ(HandleCounts::Live(HandleKind::Bitmap), before);
    // GetObjectType gives 0 for a handle that no longer exists. This holds for the copied section
    // as well as for the one kept until b was destroyed.
    EXPECT_EQ(GetObjectType(h), 0u) << "the adopted handle was deleted";
  }
}

TEST(Bitmap, AdoptsADeviceBitmapAsOpaque32Bit) {
  HDC screen = GetDC(nullptr);
  HBITMAP ddb = CreateCompatibleBitmap(screen, 2, 2);
  ReleaseDC(nullptr, screen);
  {
    HDC dc = CreateCompatibleDC(nullptr);
    HGDIOBJ old = SelectObject(dc, ddb);
    SetPixel(dc, 1, 1, RGB(0, 0, 255));
    // GDI lets a bitmap be selected into only one DC at a time, so it is released here before the
    // TBitmap takes it over.
    SelectObject(dc, old);
    DeleteDC(dc);
  }
  TBitmap b;
  b.SetHandle(ddb);
  EXPECT_EQ(b.PixelFormat(), pf32bit);
  EXPECT_EQ(ColorAt(b, 1, 1), clBlue);
  EXPECT_EQ(Px(b, 1, 1)[3], 255);
  EXPECT_EQ(GetObjectType(ddb), 0u);
}

TEST(Bitmap, ReleaseHandleGivesTheDibAway) {
  TBitmap b;
  b.SetSize(2, 2);
  b.Canvas()->FillRect(Rect(0, 0, 2, 2));  // canvas DC holds the bitmap
  const long before = HandleCounts::Live(HandleKind::Bitmap);
  HBITMAP h = b.ReleaseHandle();
  EXPECT_TRUE(b.Empty());
  EXPECT_EQ(HandleCounts::Live(HandleKind::Bitmap), before - 1);
  // Not selected anywhere any more: a new owner can select and delete it.
  HDC dc = CreateCompatibleDC(nullptr);
  // Selecting a bitmap that another DC still holds fails with null, so success shows the canvas
  // let go of it.
  EXPECT_NE(SelectObject(dc, h), nullptr);
  // The DC goes first, because h is still selected in it and must be free when it is deleted.
  DeleteDC(dc);
  EXPECT_TRUE(DeleteObject(h));
}

TEST(Bitmap, OnChangeFollowsEveryKindOfChange) {
  TBitmap b;
  int changes = 0;
  b.SetOnChange([&](TObject*) { ++changes; });
  b.SetSize(4, 4);
  EXPECT_EQ(changes, 1);
  // The same size again is no change, so the total stays at one.
  b.SetSize(4, 4);
  EXPECT_EQ(changes, 1);
  b.SetPixelFormat(pf24bit);
  EXPECT_EQ(changes, 2);
  b.Canvas()->FillRect(Rect(0, 0, 1, 1));
  EXPECT_EQ(changes, 3);
  b.Canvas()->TextOut(0, 0, L"x");
  EXPECT_EQ(changes, 4);
}

// ---------------------------------------------------------------------------
TEST(Canvas, FillRectCoversExactlyTheRect) {
  TBitmap b;
  b.SetPixelFormat(pf24bit);
  b.SetSize(6, 6);
  Fill(b, Rect(1, 2, 4, 5), clFuchsia);
  // Right and bottom are exclusive, so the fill covers x 1 to 3 and y 2 to 4, with (3, 4) as its
  // last pixel.
  EXPECT_EQ(InkBounds(b, clBlack), Rect(1, 2, 4, 5));
  EXPECT_EQ(ColorAt(b, 3, 4), clFuchsia);
  // A clear brush paints nothing, so the larger fill that follows must leave the bounds unchanged.
  b.Canvas()->Brush()->SetStyle(bsClear);
  b.Canvas()->FillRect(Rect(0, 0, 6, 6));
  EXPECT_EQ(InkBounds(b, clBlack), Rect(1, 2, 4, 5));
}

TEST(Canvas, CopyRectUsesCopyModeAndCarriesAlphaBetween32BitBitmaps) {
  TBitmap src, dest;
  src.SetPixelFormat(pf32bit);
  dest.SetPixelFormat(pf32bit);
  src.SetSize(4, 4);
  dest.SetSize(4, 4);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x) {
      // The bytes depend on the position, so a shifted copy shows up. Pixel (2, 1) holds 120, 60,
      // 200 and alpha 161, and belongs at (0, 0) in dest.
      std::uint8_t* p = Px(src, x, y);
      p[0] = static_cast<std::uint8_t>(x * 60);
      p[1] = static_cast<std::uint8_t>(y * 60);
      p[2] = 200;
      p[3] = static_cast<std::uint8_t>(x * 80 + y);
    }
  dest.Canvas()->CopyRect(Rect(0, 0, 2, 2), src.Canvas(), Rect(2, 1, 4, 3));
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 2; ++x)
      EXPECT_EQ(std::memcmp(Px(dest, x, y), Px(src, x + 2, y + 1), 4), 0) << x << "," << y;

  // NOTSRCCOPY inverts the colour bytes.
  dest.Canvas()->SetCopyMode(NOTSRCCOPY);
  dest.Canvas()->CopyRect(Rect(0, 0, 1, 1), src.Canvas(), Rect(3, 3, 4, 4));
  // Source pixel (3, 3) has blue 3 * 60 = 180 and red 200, which invert to 75 and 55. Alpha is
  // left unchecked in this mode.
  EXPECT_EQ(Px(dest, 0, 0)[0], 255 - 180);
  EXPECT_EQ(Px(dest, 0, 0)[2], 255 - 200);
}

TEST(Canvas, DrawPlacesAndStretchDrawScalesTheBitmap) {
  TBitmap tile;
  tile.SetPixelFormat(pf32bit);
  tile.SetSize(2, 2);
  Fill(tile, Rect(0, 0, 1, 1), clRed);
  Fill(tile, Rect(1, 0, 2, 1), clLime);
  Fill(tile, Rect(0, 1, 1, 2), clBlue);
  Fill(tile, Rect(1, 1, 2, 2), clWhite);
  Px(tile, 0, 0)[3] = 0;  // alpha is not looked at

  TBitmap dest;
  dest.SetPixelFormat(pf24bit);
  dest.SetSize(8, 8);
  dest.Canvas()->Draw(5, 1, &tile);
  EXPECT_EQ(InkBounds(dest, clBlack), Rect(5, 1, 7, 3));
  EXPECT_EQ(ColorAt(dest, 5, 1), clRed);
  EXPECT_EQ(ColorAt(dest, 6, 2), clWhite);

  // Doubling 2 x 2 to 4 x 4 turns each source pixel into a 2 x 2 block. The table samples two
  // opposite corners of every block, so blended colours would fail.
  dest.Canvas()->StretchDraw(Rect(0, 4, 4, 8), &tile);
  const struct {
    int x, y;
    TColor c;
  } expected[] = {{0, 4, clRed}, {1, 5, clRed}, {2, 4, clLime}, {3, 5, clLime},
                  {0, 6, clBlue}, {1, 7, clBlue}, {2, 6, clWhite}, {3, 7, clWhite}};
  for (const auto& e : expected) EXPECT_EQ(ColorAt(dest, e.x, e.y), e.c) << e.x << "," << e.y;
}

TEST(Canvas, TextIsDrawnWithTheCanvasFontInsideItsMeasuredBox) {
  TBitmap b;
  b.SetPixelFormat(pf24bit);
  b.SetSize(200, 80);
  Fill(b, Rect(0, 0, 200, 80), clWhite);
  TCanvas* canvas = b.Canvas();
  canvas->Brush()->SetStyle(bsClear);
  canvas->Font()->SetColor(clRed);
  canvas->Font()->SetHeight(-12);
  const int smallHeight = canvas->TextHeight(L"Hg");
  canvas->TextOut(10, 5, L"Hg");
  const TRect small = InkBounds(b, clWhite);
  ASSERT_FALSE(small.IsEmpty());
  EXPECT_GE(small.Left, 10);
  EXPECT_GE(small.Top, 5);
  // One extra pixel is allowed at the right, where ink may reach slightly past the measured width.
  EXPECT_LE(small.Right, 10 + canvas->TextWidth(L"Hg") + 1);
  EXPECT_LE(small.Bottom, 5 + smallHeight);
  // Ink is the font's colour: red dominates wherever something was drawn.
  const std::uint8_t* darkest = Px(b, small.Left, small.Top);
  for (int y = small.Top; y < small.Bottom; ++y)
    for (int x = small.Left; x < small.Right; ++x)
      if (Px(b, x, y)[1] < darkest[1]) darkest = Px(b, x, y);
  EXPECT_GT(darkest[2], darkest[1] + 100);

  // A font change after the DC was handed out reaches the next text call.
  HDC dc = canvas->Handle();
  // Three times the earlier height, so the checks for more than double leave room for rounding in
  // the font metrics.
  canvas->Font()->SetHeight(-36);
  EXPECT_GT(canvas->TextHeight(L"Hg"), smallHeight * 2);
  EXPECT_EQ(canvas->Handle(), dc);
  Fill(b, Rect(0, 0, 200, 80), clWhite);
  canvas->Brush()->SetStyle(bsClear);
  canvas->TextOut(10, 5, L"Hg");
  EXPECT_GT(InkBounds(b, clWhite).Height(), small.Height() * 2);
}

TEST(Canvas, WithoutADcItRefusesToDraw) {
  TCanvas canvas;
  EXPECT_THROW(canvas.FillRect(Rect(0, 0, 1, 1)), EInvalidOperation);
}

TEST(Canvas, ALoanedDcGetsItsOwnObjectsBack) {
  UniqueDC dc(CreateCompatibleDC(nullptr));
  // The DC's initial objects are noted first, as they are what must be selected again after the
  // loan.
  HGDIOBJ font = GetCurrentObject(dc.get(), OBJ_FONT);
  HGDIOBJ brush = GetCurrentObject(dc.get(), OBJ_BRUSH);
  {
    TCanvas canvas;
    canvas.SetHandle(dc.get());
    canvas.Handle();
    EXPECT_NE(GetCurrentObject(dc.get(), OBJ_FONT), font);
    // Detaching restores the caller's objects while the canvas still lives, so its own font and
    // brush are no longer selected when they are deleted.
    canvas.SetHandle(nullptr);
    EXPECT_EQ(GetCurrentObject(dc.get(), OBJ_FONT), font);
    EXPECT_EQ(GetCurrentObject(dc.get(), OBJ_BRUSH), brush);
  }
}

// ---------------------------------------------------------------------------
TEST(Picture, BitmapAccessorAndAssign) {
  TPicture picture;
  int changes = 0;
  picture.SetOnChange([&](TObject* sender) {
    EXPECT_EQ(sender, &picture);
    ++changes;
  });
  EXPECT_EQ(picture.Graphic(), nullptr);
  // The first call creates the bitmap and counts as a change; the second returns the same object
  // without an event.
  TBitmap* bitmap = picture.Bitmap();
  EXPECT_EQ(changes, 1);
  EXPECT_EQ(picture.Bitmap(), bitmap);
  EXPECT_EQ(changes, 1);
  bitmap->SetSize(5, 7);  // a change of the bitmap is a change of the picture
  EXPECT_EQ(changes, 2);
  EXPECT_EQ(picture.Width(), 5);
  EXPECT_EQ(picture.Height(), 7);

  TPicture other;
  other.Assign(&picture);
  EXPECT_EQ(other.Width(), 5);
  // Assign makes a separate graphic, so the two pictures do not share one object.
  EXPECT_NE(other.Graphic(), picture.Graphic());
  other.Assign(nullptr);
  EXPECT_EQ(other.Graphic(), nullptr);
  EXPECT_EQ(other.Width(), 0);
}

// ---------------------------------------------------------------------------
TEST(GraphicsLeaks, AFullRoundOfDrawingLeavesNoHandleBehind) {
  const auto before = HandleCounts::Snapshot();
  {
    TBitmap b, c;
    b.SetSize(16, 16);
    b.Canvas()->Font()->SetHeight(-20);
    b.Canvas()->TextOut(0, 0, L"A");
    // Changing the font after it was used for drawing means a new GDI font has to replace the old
    // one, a step where a handle could be left over.
    b.Canvas()->Font()->SetStyle(fsBold);
    b.Canvas()->TextOut(0, 0, L"B");
    b.Canvas()->Brush()->SetColor(clRed);
    b.Canvas()->FillRect(Rect(0, 0, 4, 4));
    b.Canvas()->Pen()->SetColor(clBlue);
    b.Canvas()->LineTo(8, 8);
    // Format and size change after the canvas has drawn, so the image is replaced while a DC has
    // already been in use.
    b.SetPixelFormat(pf24bit);
    b.SetSize(20, 8);
    c.Assign(&b);
    c.Canvas()->Draw(0, 0, &b);
    c.Canvas()->StretchDraw(Rect(0, 0, 3, 3), &b);
    TPicture p;
    p.Bitmap()->Assign(&c);
  }
  // The second snapshot is taken after the block has ended, when the bitmaps and the picture are
  // already destroyed.
  EXPECT_EQ(HandleCounts::Difference(before, HandleCounts::Snapshot()), L"");
}

}  // namespace
