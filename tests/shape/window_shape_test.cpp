// The window outline: real DIB sections in, real regions out, compared by
// the rectangles the region reports.
#include "app/WindowShape.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

namespace {

constexpr std::int32_t kMagenta = 0xFF00FF;  // TColor: red 255, green 0, blue 255

struct GdiDeleter {
  void operator()(HGDIOBJ obj) const { DeleteObject(obj); }
};
using Bitmap = std::unique_ptr<HBITMAP__, GdiDeleter>;
using Region = std::unique_ptr<HRGN__, GdiDeleter>;

using Rect = std::tuple<LONG, LONG, LONG, LONG>;

std::vector<Rect> RectsOf(HRGN rgn) {
  const DWORD size = GetRegionData(rgn, 0, nullptr);
  std::vector<unsigned char> buf(size);
  auto* data = reinterpret_cast<RGNDATA*>(buf.data());
  EXPECT_EQ(GetRegionData(rgn, size, data), size);
  const RECT* r = reinterpret_cast<const RECT*>(data->Buffer);
  std::vector<Rect> out;
  for (DWORD i = 0; i < data->rdh.nCount; ++i) out.emplace_back(r[i].left, r[i].top, r[i].right, r[i].bottom);
  return out;
}

std::vector<Rect> RectsOf(const std::vector<RECT>& rects) {
  std::vector<unsigned char> buf(sizeof(RGNDATAHEADER) + sizeof(RECT) * rects.size());
  auto* data = reinterpret_cast<RGNDATA*>(buf.data());
  data->rdh = RGNDATAHEADER{sizeof(RGNDATAHEADER), RDH_RECTANGLES, static_cast<DWORD>(rects.size()), 0, {}};
  std::copy(rects.begin(), rects.end(), reinterpret_cast<RECT*>(data->Buffer));
  Region all(ExtCreateRegion(nullptr, static_cast<DWORD>(buf.size()), data));
  EXPECT_TRUE(all);
  return RectsOf(all.get());
}

// Pixels as straight 0x00RRGGBB words (the DIB's own memory order, blue first).
std::uint32_t Rgb(int r, int g, int b) { return static_cast<std::uint32_t>((r << 16) | (g << 8) | b); }

// A picture from text rows: '#' dark grey, 'M' exact magenta, 'g' magenta
// with green 1, 'w' white.
std::vector<std::uint32_t> FromRows(const std::vector<std::string>& rows) {
  std::vector<std::uint32_t> px;
  for (const auto& row : rows) {
    for (char c : row) {
      switch (c) {
        case 'M': px.push_back(Rgb(255, 0, 255)); break;
        case 'g': px.push_back(Rgb(255, 1, 255)); break;
        case 'w': px.push_back(Rgb(255, 255, 255)); break;
        default: px.push_back(Rgb(40, 40, 48)); break;
      }
    }
  }
  return px;
}

// A top-down DIB section of the given depth holding the pixels.
Bitmap MakeBitmap(int w, int h, const std::vector<std::uint32_t>& px, int bits = 32) {
  BITMAPINFO bi{};
  bi.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  bi.bmiHeader.biWidth = w;
  bi.bmiHeader.biHeight = -h;
  bi.bmiHeader.biPlanes = 1;
  bi.bmiHeader.biBitCount = static_cast<WORD>(bits);
  bi.bmiHeader.biCompression = BI_RGB;
  void* mem = nullptr;
  Bitmap bmp(CreateDIBSection(nullptr, &bi, DIB_RGB_COLORS, &mem, nullptr, 0));
  EXPECT_TRUE(bmp && mem);
  const int stride = ((w * bits + 31) / 32) * 4;
  auto* base = static_cast<unsigned char*>(mem);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      const std::uint32_t v = px[static_cast<size_t>(y) * w + x];
      unsigned char* p = base + y * stride + x * (bits / 8);
      p[0] = v & 0xFF;
      p[1] = (v >> 8) & 0xFF;
      p[2] = (v >> 16) & 0xFF;
      if (bits == 32) p[3] = 0x5A;  // not an alpha the shape may look at
    }
  }
  GdiFlush();
  return bmp;
}

std::vector<Rect> Shape(HBITMAP bmp, std::int32_t key = kMagenta, std::int32_t tolerance = 0) {
  Region rgn(CreateRegionFromBitmap(bmp, key, tolerance));
  EXPECT_TRUE(rgn);
  if (!rgn) return {};
  return RectsOf(rgn.get());
}

TEST(CreateRegionFromBitmap, NullBitmapGivesNoRegion) {
  EXPECT_EQ(CreateRegionFromBitmap(nullptr, kMagenta, 0), nullptr);
}

TEST(CreateRegionFromBitmap, NoKeyColourGivesTheFullRectangle) {
  for (int bits : {32, 24}) {
    std::vector<std::uint32_t> px(7 * 5, Rgb(255, 0, 254));
    px[3] = Rgb(0, 0, 0);
    Bitmap bmp = MakeBitmap(7, 5, px, bits);
    EXPECT_EQ(Shape(bmp.get()), (std::vector<Rect>{{0, 0, 7, 5}})) << bits << " bits";
  }
}

TEST(CreateRegionFromBitmap, AllKeyGivesAnEmptyRegionNotNull) {
  Bitmap bmp = MakeBitmap(6, 4, std::vector<std::uint32_t>(24, Rgb(255, 0, 255)));
  Region rgn(CreateRegionFromBitmap(bmp.get(), kMagenta, 0));
  ASSERT_TRUE(rgn);
  RECT box;
  EXPECT_EQ(GetRgnBox(rgn.get(), &box), NULLREGION);
  EXPECT_TRUE(RectsOf(rgn.get()).empty());
}

struct RowCase {
  const char* name;
  std::vector<std::string> rows;
  std::vector<Rect> expected;  // as the region reports them: bands top-down, left to right
};

TEST(CreateRegionFromBitmap, RunsAroundKeyPixels) {
  const std::vector<RowCase> cases = {
      {"key at both row ends", {"M###M", "M###M"}, {{1, 0, 4, 2}}},
      {"key first, opaque last", {"MM###"}, {{2, 0, 5, 1}}},
      {"opaque first, key last", {"##MMM"}, {{0, 0, 2, 1}}},
      {"adjacent keys make no empty run", {"#MM#MM#"}, {{0, 0, 1, 1}, {3, 0, 4, 1}, {6, 0, 7, 1}}},
      {"green 1 belongs to the window", {"MgM", "ggg"}, {{1, 0, 2, 1}, {0, 1, 3, 2}}},
      {"bands per row", {"#M#", "###", "M#M"}, {{0, 0, 1, 1}, {2, 0, 3, 1}, {0, 1, 3, 2}, {1, 2, 2, 3}}},
      {"single opaque pixel", {"MMM", "M#M", "MMM"}, {{1, 1, 2, 2}}},
  };
  for (const auto& c : cases) {
    const int w = static_cast<int>(c.rows[0].size());
    const int h = static_cast<int>(c.rows.size());
    for (int bits : {32, 24}) {
      Bitmap bmp = MakeBitmap(w, h, FromRows(c.rows), bits);
      EXPECT_EQ(Shape(bmp.get()), c.expected) << c.name << ", " << bits << " bits";
    }
  }
}

TEST(CreateRegionFromBitmap, ToleranceRangesAreCappedAt255) {
  // Key red 250, green 0, blue 250 with tolerance 10 each: red and blue run
  // 250..255 (capped, not wrapped to 4), green 0..10.
  const std::int32_t key = 0xFA00FA;
  const std::int32_t tolerance = 0x0A0A0A;
  struct PixelCase {
    std::uint32_t px;
    bool transparent;
  };
  const std::vector<PixelCase> cases = {
      {Rgb(250, 0, 250), true},  {Rgb(255, 10, 255), true},  {Rgb(255, 11, 255), false},
      {Rgb(249, 0, 250), false}, {Rgb(250, 0, 249), false},  {Rgb(253, 5, 251), true},
  };
  for (const auto& c : cases) {
    Bitmap bmp = MakeBitmap(1, 1, {c.px});
    Region rgn(CreateRegionFromBitmap(bmp.get(), key, tolerance));
    ASSERT_TRUE(rgn);
    EXPECT_EQ(PtInRegion(rgn.get(), 0, 0) == FALSE, c.transparent) << std::hex << c.px;
  }
  // Each component has its own range: a tolerance in green only.
  Bitmap bmp = MakeBitmap(3, 1, {Rgb(255, 2, 255), Rgb(255, 3, 255), Rgb(254, 0, 255)});
  EXPECT_EQ(Shape(bmp.get(), kMagenta, 0x000200), (std::vector<Rect>{{1, 0, 3, 1}}));
}

// Runs that cross several batches of the rectangle list give the same region
// as every run joined at once.
TEST(CreateRegionFromBitmap, ManyRunsEqualOneUnion) {
  struct Size {
    int w, h;
  };
  // 2000 runs exactly (one full batch, then an empty one), and 6000 + some.
  for (Size s : {Size{200, 20}, Size{401, 31}, Size{3, 2100}}) {
    std::vector<std::uint32_t> px(static_cast<size_t>(s.w) * s.h);
    std::vector<RECT> runs;
    for (int y = 0; y < s.h; ++y) {
      for (int x = 0; x < s.w; ++x) {
        // Every other pixel is key, shifted per row so no two rows match.
        const bool key = (x + y) % 2 == 1;
        px[static_cast<size_t>(y) * s.w + x] = key ? Rgb(255, 0, 255) : Rgb(x % 256, y % 256, 7);
        if (!key) runs.push_back(RECT{x, y, x + 1, y + 1});
      }
    }
    Bitmap bmp = MakeBitmap(s.w, s.h, px);
    const auto got = Shape(bmp.get());
    EXPECT_EQ(got.size(), runs.size()) << s.w << "x" << s.h;
    EXPECT_EQ(got, RectsOf(runs)) << s.w << "x" << s.h;
  }
}

// A picture's canvas may keep its bitmap selected into a memory DC. Its
// pixels are not read behind that DC's back: no region, and the holder keeps
// its selection.
TEST(CreateRegionFromBitmap, BitmapHeldByAnotherDcGivesNoRegion) {
  Bitmap bmp = MakeBitmap(4, 2, FromRows({"M##M", "####"}));
  HDC holder = CreateCompatibleDC(nullptr);
  ASSERT_TRUE(holder);
  HGDIOBJ old = SelectObject(holder, bmp.get());
  ASSERT_TRUE(old != nullptr && old != HGDI_ERROR);
  EXPECT_EQ(CreateRegionFromBitmap(bmp.get(), kMagenta, 0), nullptr);
  EXPECT_EQ(GetCurrentObject(holder, OBJ_BITMAP), bmp.get());
  SelectObject(holder, old);
  DeleteDC(holder);
  // Let go, the same bitmap shapes as usual.
  EXPECT_EQ(Shape(bmp.get()), (std::vector<Rect>{{1, 0, 3, 1}, {0, 1, 4, 2}}));
}

// The region of one-pixel-high runs, each joined on its own: the plain
// reading of the outline, against which the merged rectangles are checked.
Region RegionOfRuns(const std::vector<std::uint32_t>& px, int w, int h) {
  Region all(CreateRectRgn(0, 0, 0, 0));
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      const int x0 = x;
      while (x < w && (px[static_cast<size_t>(y) * w + x] & 0xFFFFFF) != 0xFF00FF) ++x;
      if (x > x0) {
        Region one(CreateRectRgn(x0, y, x, y + 1));
        CombineRgn(all.get(), all.get(), one.get(), RGN_OR);
      }
    }
  }
  return all;
}

// Rows that repeat become taller rectangles; what counts is that the region
// stays the union of the runs, row for row: repeats broken by one pixel,
// repeats at the top and bottom edges, and a skin-like outline with keys
// scattered inside.
TEST(CreateRegionFromBitmap, MergedRowsGiveTheRegionOfTheRuns) {
  struct Picture {
    const char* name;
    int w, h;
    std::function<bool(int x, int y)> key;
  };
  const Picture pictures[] = {
      {"stripes of 3 rows", 9, 12, [](int x, int y) { return (y / 3) % 2 == 0 ? x % 4 == 0 : x % 3 == 1; }},
      {"one row differs mid-way", 8, 9, [](int x, int y) { return y == 4 ? x == 5 : x == 2; }},
      {"all rows alike", 10, 7, [](int x, int) { return x == 0 || x == 6; }},
      {"alike rows end at the bottom edge", 6, 5, [](int x, int y) { return y < 2 ? x == 1 : x == 4; }},
      {"a row with no run between alike ones", 5, 6, [](int x, int y) { return y == 3 || x == 2; }},
      {"rounded outline, scattered keys", 130, 90,
       [](int x, int y) {
         const int r = 12;
         const int cx = x < r ? r - x : (x >= 130 - r ? x - (130 - r - 1) : 0);
         const int cy = y < r ? r - y : (y >= 90 - r ? y - (90 - r - 1) : 0);
         return cx * cx + cy * cy > r * r || (x * 7 + y * 13) % 23 == 0;
       }},
  };
  for (const Picture& p : pictures) {
    std::vector<std::uint32_t> px(static_cast<size_t>(p.w) * p.h);
    for (int y = 0; y < p.h; ++y)
      for (int x = 0; x < p.w; ++x) px[static_cast<size_t>(y) * p.w + x] = p.key(x, y) ? Rgb(255, 0, 255) : Rgb(x, y, 9);
    for (int bits : {32, 24}) {
      Bitmap bmp = MakeBitmap(p.w, p.h, px, bits);
      Region ours(CreateRegionFromBitmap(bmp.get(), kMagenta, 0));
      ASSERT_TRUE(ours) << p.name;
      EXPECT_TRUE(EqualRgn(ours.get(), RegionOfRuns(px, p.w, p.h).get())) << p.name << ", " << bits << " bits";
    }
  }
}

TEST(CreateRegionFromBitmap, DeviceBitmapSource) {
  // A screen-compatible bitmap drawn with GDI rather than a DIB section.
  HDC screen = GetDC(nullptr);
  Bitmap bmp(CreateCompatibleBitmap(screen, 10, 4));
  ReleaseDC(nullptr, screen);
  ASSERT_TRUE(bmp);
  HDC dc = CreateCompatibleDC(nullptr);
  HGDIOBJ old = SelectObject(dc, bmp.get());
  HBRUSH key = CreateSolidBrush(RGB(255, 0, 255));
  HBRUSH body = CreateSolidBrush(RGB(20, 30, 40));
  RECT all{0, 0, 10, 4}, inner{2, 1, 8, 3};
  FillRect(dc, &all, key);
  FillRect(dc, &inner, body);
  DeleteObject(key);
  DeleteObject(body);
  SelectObject(dc, old);
  DeleteDC(dc);
  EXPECT_EQ(Shape(bmp.get()), (std::vector<Rect>{{2, 1, 8, 3}}));
}

}  // namespace
