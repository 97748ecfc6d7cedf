#include "app/WindowShape.h"

#include <algorithm>
#include <climits>
#include <cstddef>
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

namespace {

// Owners for the handles this file makes; each closes its handle once.
struct DcDeleter {
  void operator()(HDC dc) const { DeleteDC(dc); }
};
struct GdiDeleter {
  void operator()(HGDIOBJ obj) const { DeleteObject(obj); }
};
using DcOwner = std::unique_ptr<HDC__, DcDeleter>;
using BitmapOwner = std::unique_ptr<HBITMAP__, GdiDeleter>;
using RegionOwner = std::unique_ptr<HRGN__, GdiDeleter>;

// Puts back what a DC held before; does nothing when the selection failed.
class Selection {
 public:
  Selection(HDC dc, HGDIOBJ obj) : FDc(dc), FOld(SelectObject(dc, obj)) {}
  ~Selection() {
    if (Held()) SelectObject(FDc, FOld);
  }
  Selection(const Selection&) = delete;
  Selection& operator=(const Selection&) = delete;
  bool Held() const { return FOld != nullptr && FOld != HGDI_ERROR; }

 private:
  HDC FDc;
  HGDIOBJ FOld;
};

// The picture's rows as blue, green, red and a fourth byte per pixel.
struct PixelRows {
  const BYTE* Base = nullptr;
  std::ptrdiff_t Step = 0;  // from one picture row to the next below it (negative when bottom-up)
  LONG Width = 0;
  LONG Height = 0;
  const BYTE* Row(LONG y) const { return Base + y * Step; }
};

// The picture copied whole into a 32-bit bottom-up section: the one way to
// its pixels that knows their order whatever the bitmap's kind (GetObject
// does not tell a top-down DIB section from a bottom-up one).
class ScanCopy {
 public:
  // False when the drawing surfaces cannot be made or the bitmap cannot be
  // selected for the copy: a bitmap still selected into another DC (a
  // picture's canvas) is not read behind that DC's back.
  bool Make(HBITMAP bitmap, LONG w, LONG h, PixelRows& rows) {
    FDc.reset(CreateCompatibleDC(nullptr));
    if (!FDc) return false;
    BITMAPINFO bi{};
    bi.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    bi.bmiHeader.biWidth = w;
    bi.bmiHeader.biHeight = h;
    bi.bmiHeader.biPlanes = 1;
    bi.bmiHeader.biBitCount = 32;
    bi.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    FSection.reset(CreateDIBSection(FDc.get(), &bi, DIB_RGB_COLORS, &bits, nullptr, 0));
    if (!FSection || !bits) return false;
    DIBSECTION ds{};
    if (GetObjectW(FSection.get(), sizeof ds, &ds) != sizeof ds) return false;
    LONG stride = ds.dsBm.bmWidthBytes;
    if (stride % 4 != 0) stride += 4 - stride % 4;
    if (stride < w * 4) return false;
    {
      Selection sectionSel(FDc.get(), FSection.get());
      if (!sectionSel.Held()) return false;
      DcOwner sourceDc(CreateCompatibleDC(FDc.get()));
      if (!sourceDc) return false;
      Selection sourceSel(sourceDc.get(), bitmap);
      if (!sourceSel.Held()) return false;
      if (!BitBlt(FDc.get(), 0, 0, w, h, sourceDc.get(), 0, 0, SRCCOPY)) return false;
    }
    // GDI may batch the copy; the section's memory is read directly.
    GdiFlush();
    rows.Width = w;
    rows.Height = h;
    rows.Base = static_cast<const BYTE*>(bits) + static_cast<std::ptrdiff_t>(h - 1) * stride;
    rows.Step = -static_cast<std::ptrdiff_t>(stride);
    return true;
  }

 private:
  DcOwner FDc;
  BitmapOwner FSection;
};

struct Range {
  BYTE Low, High;
};

Range ComponentRange(std::int32_t key, std::int32_t tolerance, int shift) {
  const int k = (key >> shift) & 0xFF;
  const int t = (tolerance >> shift) & 0xFF;
  return Range{static_cast<BYTE>(k), static_cast<BYTE>(std::min(255, k + t))};
}

struct Run {
  LONG Left, Right;
  bool operator==(const Run&) const = default;
};

// Builds the region from rectangles that arrive sorted by top, then left.
// Each ExtCreateRegion merges its rectangles into the region one at a time
// (Wine copies the region at each), so blocks stay small; the blocks' regions
// are then joined pairwise, like a merge sort, so that every rectangle is
// copied only about log2(blocks) times instead of once per later block.
class RegionBuilder {
 public:
  static constexpr std::size_t kBlock = 8;

  RegionBuilder() : FBytes(sizeof(RGNDATAHEADER) + sizeof(RECT) * kBlock) {}

  bool Add(LONG left, LONG top, LONG right, LONG bottom) {
    FRects.push_back(RECT{left, top, right, bottom});
    return FRects.size() < kBlock || FlushBlock();
  }

  // The union of everything added; an empty region when nothing was.
  RegionOwner Finish() {
    if (!FRects.empty() && !FlushBlock()) return nullptr;
    if (FStack.empty()) return RegionOwner(CreateRectRgn(0, 0, 0, 0));
    while (FStack.size() > 1) {
      if (!JoinTopTwo()) return nullptr;
    }
    return std::move(FStack.back().Region);
  }

 private:
  struct Part {
    RegionOwner Region;
    int Level;
  };

  bool FlushBlock() {
    auto* data = reinterpret_cast<RGNDATA*>(FBytes.data());
    RECT bound{LONG_MAX, LONG_MAX, LONG_MIN, LONG_MIN};
    for (const RECT& r : FRects) {
      bound.left = std::min(bound.left, r.left);
      bound.top = std::min(bound.top, r.top);
      bound.right = std::max(bound.right, r.right);
      bound.bottom = std::max(bound.bottom, r.bottom);
    }
    data->rdh = RGNDATAHEADER{sizeof(RGNDATAHEADER), RDH_RECTANGLES, static_cast<DWORD>(FRects.size()), 0, bound};
    std::copy(FRects.begin(), FRects.end(), reinterpret_cast<RECT*>(data->Buffer));
    RegionOwner block(ExtCreateRegion(
        nullptr, static_cast<DWORD>(sizeof(RGNDATAHEADER) + sizeof(RECT) * FRects.size()), data));
    FRects.clear();
    if (!block) return false;
    FStack.push_back(Part{std::move(block), 0});
    while (FStack.size() >= 2 && FStack[FStack.size() - 2].Level == FStack.back().Level) {
      if (!JoinTopTwo()) return false;
    }
    return true;
  }

  bool JoinTopTwo() {
    Part top = std::move(FStack.back());
    FStack.pop_back();
    Part& below = FStack.back();
    if (CombineRgn(below.Region.get(), below.Region.get(), top.Region.get(), RGN_OR) == ERROR) return false;
    below.Level = std::max(below.Level, top.Level) + 1;
    return true;
  }

  std::vector<unsigned char> FBytes;
  std::vector<RECT> FRects;
  std::vector<Part> FStack;
};

}  // namespace

HRGN CreateRegionFromBitmap(HBITMAP Bitmap, std::int32_t TransparentColor, std::int32_t Tolerance) {
  if (!Bitmap) return nullptr;
  BITMAP bm{};
  if (GetObjectW(Bitmap, sizeof bm, &bm) == 0) return nullptr;

  PixelRows rows;
  ScanCopy copy;
  if (!copy.Make(Bitmap, bm.bmWidth, bm.bmHeight, rows)) return nullptr;

  const Range red = ComponentRange(TransparentColor, Tolerance, 0);
  const Range green = ComponentRange(TransparentColor, Tolerance, 8);
  const Range blue = ComponentRange(TransparentColor, Tolerance, 16);
  // Pixels are stored blue, green, red (and a fourth byte not looked at).
  auto inRanges = [&](const BYTE* p) {
    return p[0] >= blue.Low && p[0] <= blue.High && p[1] >= green.Low && p[1] <= green.High && p[2] >= red.Low &&
           p[2] <= red.High;
  };
  // With no tolerance (the window's own case) a range is one value, and the
  // three bytes compare as one word.
  const bool exact = red.Low == red.High && green.Low == green.High && blue.Low == blue.High;
  const std::uint32_t key = static_cast<std::uint32_t>(blue.Low) | static_cast<std::uint32_t>(green.Low) << 8 |
                            static_cast<std::uint32_t>(red.Low) << 16;
  auto transparent = [&](const BYTE* p) {
    if (!exact) return inRanges(p);
    std::uint32_t v;
    std::memcpy(&v, p, 4);
    return (v & 0xFFFFFFu) == key;
  };

  // Runs that repeat on the rows below grow into one taller rectangle: a skin
  // picture is mostly rows alike, and every rectangle saved is region work saved.
  RegionBuilder region;
  std::vector<Run> open;  // the runs of the rows since openTop, all alike
  std::vector<Run> current;
  LONG openTop = 0;
  auto close = [&](LONG bottom) {
    for (const Run& r : open)
      if (!region.Add(r.Left, openTop, r.Right, bottom)) return false;
    return true;
  };
  const LONG w = rows.Width;
  for (LONG y = 0; y < rows.Height; ++y) {
    const BYTE* row = rows.Row(y);
    current.clear();
    for (LONG x = 0; x < w; ++x) {
      const LONG x0 = x;
      while (x < w && !transparent(row + 4 * x)) ++x;
      // Two key pixels side by side make no empty run.
      if (x > x0) current.push_back(Run{x0, x});
    }
    if (current != open) {
      if (!close(y)) return nullptr;
      open.swap(current);
      openTop = y;
    }
  }
  if (!close(rows.Height)) return nullptr;
  return region.Finish().release();
}
