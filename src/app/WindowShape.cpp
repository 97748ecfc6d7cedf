#include "app/WindowShape.h"

#include <algorithm>
#include <climits>
#include <cstddef>
#include <cstring>
#include <memory>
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

// The rectangle list that ExtCreateRegion reads: a 32-byte header and
// room for a number of rectangles that grows 100 at a time.
class RectBlock {
 public:
  static constexpr std::size_t kGrowth = 100;
  static constexpr std::size_t kBatch = 2000;

  RectBlock() {
    Grow();
    Reset();
  }

  std::size_t Count() const { return FCount; }

  void Add(LONG left, LONG top, LONG right, LONG bottom) {
    if (FCount == FCapacity) Grow();
    RECT* r = Rects() + FCount;
    r->left = left;
    r->top = top;
    r->right = right;
    r->bottom = bottom;
    RECT& bound = Header()->rcBound;
    bound.left = std::min(bound.left, left);
    bound.top = std::min(bound.top, top);
    bound.right = std::max(bound.right, right);
    bound.bottom = std::max(bound.bottom, bottom);
    ++FCount;
    Header()->nCount = static_cast<DWORD>(FCount);
  }

  // The whole allocation is handed over; nCount says how much of it is valid.
  HRGN MakeRegion() const {
    return ExtCreateRegion(nullptr, static_cast<DWORD>(FBytes.size()),
                           reinterpret_cast<const RGNDATA*>(FBytes.data()));
  }

  void Reset() {
    FCount = 0;
    RGNDATAHEADER* h = Header();
    h->dwSize = sizeof(RGNDATAHEADER);
    h->iType = RDH_RECTANGLES;
    h->nCount = 0;
    h->nRgnSize = 0;
    // An empty bound: every rectangle added will widen it.
    h->rcBound = RECT{LONG_MAX, LONG_MAX, 0, 0};
  }

 private:
  static_assert(sizeof(RGNDATAHEADER) == 32 && sizeof(RECT) == 16);

  RGNDATAHEADER* Header() { return reinterpret_cast<RGNDATAHEADER*>(FBytes.data()); }
  RECT* Rects() { return reinterpret_cast<RECT*>(FBytes.data() + sizeof(RGNDATAHEADER)); }

  void Grow() {
    FCapacity += kGrowth;
    FBytes.resize(sizeof(RGNDATAHEADER) + sizeof(RECT) * FCapacity);
  }

  std::vector<unsigned char> FBytes;
  std::size_t FCapacity = 0;
  std::size_t FCount = 0;
};

// Joins a batch into the result (or makes it the result). False when the
// batch's region could not be made: a window cut with runs missing would
// show holes, so the caller gives up instead.
bool JoinBatch(const RectBlock& block, RegionOwner& result) {
  RegionOwner part(block.MakeRegion());
  if (!part) return false;
  if (!result) {
    result = std::move(part);
    return true;
  }
  return CombineRgn(result.get(), result.get(), part.get(), RGN_OR) != ERROR;
}

struct Range {
  BYTE Low, High;
};

Range ComponentRange(std::int32_t key, std::int32_t tolerance, int shift) {
  const int k = (key >> shift) & 0xFF;
  const int t = (tolerance >> shift) & 0xFF;
  return Range{static_cast<BYTE>(k), static_cast<BYTE>(std::min(255, k + t))};
}

}  // namespace

HRGN CreateRegionFromBitmap(HBITMAP Bitmap, std::int32_t TransparentColor, std::int32_t Tolerance) {
  if (!Bitmap) return nullptr;
  DcOwner scanDc(CreateCompatibleDC(nullptr));
  if (!scanDc) return nullptr;

  BITMAP bm{};
  if (GetObjectW(Bitmap, sizeof(bm), &bm) == 0) return nullptr;
  const LONG w = bm.bmWidth;
  const LONG h = bm.bmHeight;

  // Bottom-up (positive height): memory row 0 is the picture's lowest row.
  BITMAPINFO bi{};
  bi.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  bi.bmiHeader.biWidth = w;
  bi.bmiHeader.biHeight = h;
  bi.bmiHeader.biPlanes = 1;
  bi.bmiHeader.biBitCount = 32;
  bi.bmiHeader.biCompression = BI_RGB;
  void* bits = nullptr;
  BitmapOwner section(CreateDIBSection(scanDc.get(), &bi, DIB_RGB_COLORS, &bits, nullptr, 0));
  if (!section || !bits) return nullptr;

  RegionOwner result;
  {
    Selection sectionSel(scanDc.get(), section.get());
    if (!sectionSel.Held()) return nullptr;
    DcOwner sourceDc(CreateCompatibleDC(scanDc.get()));
    if (!sourceDc) return nullptr;

    DIBSECTION ds{};
    GetObjectW(section.get(), sizeof(ds), &ds);
    LONG stride = ds.dsBm.bmWidthBytes;
    if (stride % 4 != 0) stride += 4 - stride % 4;

    {
      Selection sourceSel(sourceDc.get(), Bitmap);
      bool copied = false;
      if (sourceSel.Held()) {
        copied = BitBlt(scanDc.get(), 0, 0, w, h, sourceDc.get(), 0, 0, SRCCOPY) != FALSE;
      }
      // A bitmap can be selected into one DC at a time, and a picture's own
      // canvas may be holding this one; reading its bits directly still works.
      if (!copied) {
        if (GetDIBits(sourceDc.get(), Bitmap, 0, static_cast<UINT>(h), bits, &bi, DIB_RGB_COLORS) == 0) {
          return nullptr;
        }
      }
    }
    // GDI may batch the copy; the section's memory is read directly below.
    GdiFlush();

    const Range red = ComponentRange(TransparentColor, Tolerance, 0);
    const Range green = ComponentRange(TransparentColor, Tolerance, 8);
    const Range blue = ComponentRange(TransparentColor, Tolerance, 16);
    // Pixels are stored blue, green, red, unused.
    auto transparent = [&](const BYTE* p) {
      return p[0] >= blue.Low && p[0] <= blue.High && p[1] >= green.Low && p[1] <= green.High &&
             p[2] >= red.Low && p[2] <= red.High;
    };

    RectBlock block;
    const BYTE* base = static_cast<const BYTE*>(bits);
    for (LONG y = 0; y < h; ++y) {
      const BYTE* row = base + static_cast<std::ptrdiff_t>(h - 1 - y) * stride;
      for (LONG x = 0; x < w; ++x) {
        const LONG x0 = x;
        while (x < w && !transparent(row + 4 * x)) ++x;
        if (x > x0) {
          block.Add(x0, y, x, y + 1);
          if (block.Count() == RectBlock::kBatch) {
            if (!JoinBatch(block, result)) return nullptr;
            block.Reset();
          }
        }
      }
    }
    if (!JoinBatch(block, result)) return nullptr;
  }
  return result.release();
}
