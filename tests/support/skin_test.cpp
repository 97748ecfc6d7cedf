// The committed skin pictures, loaded the way the tool loads them: they must
// fit the window's fixed layout and follow the pixel convention (straight
// alpha, black where alpha is 0).
#include <windows.h>

#include <gtest/gtest.h>

#include <iterator>
#include <string>
#include <vector>

#include "SupportTest.h"
#include "app/WindowShape.h"
#include "platform/Seams.h"
#include "support/PngReader.h"

namespace {

using supporttest::BitmapBytes;

// The build copies resource\ beside the test program, as the kit does beside the tool.
std::wstring Skin(const std::wstring& relative) { return platform::seams::RealToolFolder() + L"resource\\" + relative; }

std::uint8_t AlphaAt(TBitmap& bmp, int x, int y) { return static_cast<std::uint8_t*>(bmp.ScanLine(y))[4 * x + 3]; }

// True when every pixel of r belongs to the region.
bool Covers(HRGN rgn, RECT r) {
  HRGN rect = CreateRectRgnIndirect(&r);
  HRGN outside = CreateRectRgn(0, 0, 0, 0);
  const int kind = CombineRgn(outside, rect, rgn, RGN_DIFF);
  DeleteObject(rect);
  DeleteObject(outside);
  return kind == NULLREGION;
}

TEST(Skin, BackgroundOutlineHoldsTheWholeLayout) {
  TBitmap bg;
  LoadPngFile(Skin(L"background\\BG.png"), &bg);
  ASSERT_EQ(bg.PixelFormat(), pf32bit);
  EXPECT_GE(bg.Width(), 480);
  EXPECT_LE(bg.Width(), 520);
  EXPECT_GE(bg.Height(), 380);
  EXPECT_LE(bg.Height(), 420);
  const auto bytes = BitmapBytes(bg);
  for (std::size_t i = 3; i < bytes.size(); i += 4) ASSERT_EQ(bytes[i], 255) << "the window picture is opaque";

  HRGN rgn = CreateRegionFromBitmap(bg.Handle(), 0xFF00FF, 0);
  ASSERT_NE(rgn, nullptr);
  // Logo, title, version, per-cent, message, file box, Browse, notes,
  // progress bar, Yes and No, with the button size of the normal face.
  TBitmap face;
  LoadPngFile(Skin(L"button\\button_n.png"), &face);
  const LONG bw = face.Width(), bh = face.Height();
  const std::vector<RECT> layout = {
      {3, 8, 67, 36},     {73, 11, 180, 27},   {445, 15, 495, 28},  {430, 10, 470, 25},
      {34, 53, 444, 123}, {34, 83, 339, 104},  {347, 80, 347 + bw, 80 + bh},
      {34, 120, 444, 260}, {34, 138, 419, 155}, {244, 348, 244 + bw, 348 + bh}, {365, 348, 365 + bw, 348 + bh},
  };
  for (const RECT& r : layout) {
    EXPECT_TRUE(Covers(rgn, r)) << r.left << "," << r.top << " " << r.right - r.left << "x" << r.bottom - r.top;
  }
  // The corners are cut away.
  const int w = bg.Width(), h = bg.Height();
  for (POINT p : {POINT{0, 0}, POINT{w - 1, 0}, POINT{0, h - 1}, POINT{w - 1, h - 1}}) {
    EXPECT_FALSE(PtInRegion(rgn, p.x, p.y)) << p.x << "," << p.y;
  }
  DeleteObject(rgn);
}

// The window's outline is the union of the picture's non-magenta runs, one
// pixel high each, exactly as if every run were joined on its own.
TEST(Skin, BackgroundOutlineIsTheUnionOfItsRuns) {
  TBitmap bg;
  LoadPngFile(Skin(L"background\\BG.png"), &bg);
  ASSERT_FALSE(bg.Empty());
  HRGN runs = CreateRectRgn(0, 0, 0, 0);
  int count = 0;
  for (int y = 0; y < bg.Height(); ++y) {
    const auto* row = static_cast<const std::uint8_t*>(bg.ScanLine(y));
    for (int x = 0; x < bg.Width(); ++x) {
      const int x0 = x;
      while (x < bg.Width() && !(row[4 * x] == 255 && row[4 * x + 1] == 0 && row[4 * x + 2] == 255)) ++x;
      if (x > x0) {
        HRGN one = CreateRectRgn(x0, y, x, y + 1);
        CombineRgn(runs, runs, one, RGN_OR);
        DeleteObject(one);
        ++count;
      }
    }
  }
  HRGN rgn = CreateRegionFromBitmap(bg.Handle(), 0xFF00FF, 0);
  ASSERT_NE(rgn, nullptr);
  EXPECT_GT(count, 0);
  EXPECT_TRUE(EqualRgn(rgn, runs));
  DeleteObject(rgn);
  DeleteObject(runs);
}

TEST(Skin, ButtonFacesShareOneSizeThatFitsTheLayout) {
  TBitmap normal;
  LoadPngFile(Skin(L"button\\button_n.png"), &normal);
  // Yes (244) and No (365) side by side; Browse (347) beside the file box
  // that ends at 339 and inside the window.
  EXPECT_GT(normal.Width(), 60);
  EXPECT_LE(244 + normal.Width(), 365 - 4);
  EXPECT_GE(normal.Height(), 21);
  EXPECT_LE(normal.Height(), 32);
  for (const wchar_t* name : {L"button_n.png", L"button_d.png", L"button_o.png", L"button_un.png"}) {
    TBitmap face;
    LoadPngFile(Skin(std::wstring(L"button\\") + name), &face);
    ASSERT_EQ(face.Width(), normal.Width()) << name;
    ASSERT_EQ(face.Height(), normal.Height()) << name;
    // Rounded, smooth corners; a solid middle.
    EXPECT_LT(AlphaAt(face, 0, 0), 128) << name;
    EXPECT_EQ(AlphaAt(face, face.Width() / 2, face.Height() / 2), 255) << name;
    bool partial = false;
    const auto bytes = BitmapBytes(face);
    for (std::size_t i = 0; i < bytes.size(); i += 4) {
      if (bytes[i + 3] == 0) {
        ASSERT_EQ(bytes[i] | bytes[i + 1] | bytes[i + 2], 0) << name;
      }
      partial = partial || (bytes[i + 3] > 0 && bytes[i + 3] < 255);
    }
    EXPECT_TRUE(partial) << name;
  }
}

TEST(Skin, LogoFitsBeforeTheTitle) {
  TBitmap logo;
  LoadPngFile(Skin(L"background\\torvane.png"), &logo);
  EXPECT_GT(logo.Width(), 16);
  EXPECT_LE(3 + logo.Width(), 73 - 2);
  EXPECT_LE(8 + logo.Height(), 40);
  EXPECT_EQ(AlphaAt(logo, 0, 0), 0);
}

}  // namespace

#ifdef SKIN_PICTURES_PACKED
namespace {

std::uint32_t Number(const std::vector<std::uint8_t>& data, std::size_t pos) {
  return static_cast<std::uint32_t>(data[pos]) | static_cast<std::uint32_t>(data[pos + 1]) << 8 |
         static_cast<std::uint32_t>(data[pos + 2]) << 16 | static_cast<std::uint32_t>(data[pos + 3]) << 24;
}

// The tool takes the pictures the build decoded into its resources instead
// of the library's decoding of the same files: they must be the same bytes.
// The build copies the pack beside the test program; this program's own
// loads go through the library (it has no pack among its resources).
TEST(Skin, PicturesPackedForTheToolAreTheLibrarysDecoding) {
  const std::wstring pack = platform::seams::RealToolFolder() + L"skin_pictures.bin";
  HANDLE file = CreateFileW(pack.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE) << "the build puts skin_pictures.bin beside the test program";
  std::vector<std::uint8_t> data(GetFileSize(file, nullptr));
  DWORD got = 0;
  const BOOL read = ReadFile(file, data.data(), static_cast<DWORD>(data.size()), &got, nullptr);
  CloseHandle(file);
  ASSERT_TRUE(read && got == data.size());
  const std::wstring names[] = {L"background\\BG.png", L"background\\torvane.png", L"button\\button_n.png",
                                L"button\\button_d.png", L"button\\button_o.png", L"button\\button_un.png"};
  ASSERT_EQ(Number(data, 0), std::size(names));
  std::size_t pos = 4;
  for (const std::wstring& name : names) {
    const std::uint32_t fileBytes = Number(data, pos), w = Number(data, pos + 4), h = Number(data, pos + 8);
    pos += 12;
    TBitmap decoded;
    LoadPngFile(Skin(name), &decoded);
    ASSERT_EQ(decoded.Width(), static_cast<int>(w));
    ASSERT_EQ(decoded.Height(), static_cast<int>(h));
    // The pack names its picture by the file's bytes: those of the kit's file.
    HANDLE png = CreateFileW(Skin(name).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    std::vector<std::uint8_t> bytes(GetFileSize(png, nullptr));
    ReadFile(png, bytes.data(), static_cast<DWORD>(bytes.size()), &got, nullptr);
    CloseHandle(png);
    ASSERT_EQ(std::vector<std::uint8_t>(data.begin() + pos, data.begin() + pos + fileBytes), bytes);
    pos += fileBytes;
    const std::vector<std::uint8_t> packed(data.begin() + pos, data.begin() + pos + std::size_t{w} * h * 4);
    pos += std::size_t{w} * h * 4;
    EXPECT_EQ(packed, BitmapBytes(decoded)) << "picture " << std::string(name.begin(), name.end());
  }
  EXPECT_EQ(pos, data.size());
}

}  // namespace
#endif
