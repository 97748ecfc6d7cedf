// Building the window region from a skin-like picture: a rounded outline in
// magenta with 5 % of the inside scattered as key pixels too (the worst kind
// of picture for a run-based shape), at 512 x 512 and 1920 x 1080.
//
// Peers measured in the same run:
//  (a) one region per run joined with CombineRgn (512 x 512 only; it grows
//      quadratically), the target being at least 20 times slower than ours;
//  (b) the floor: copying the bitmap into a 32-bit section and finding the
//      runs without making any region.
// Also shown, to tell where the time goes: the same runs handed to
// ExtCreateRegion in blocks of 2000 and joined, without reading pixels.
// Wine merges the rectangles of one ExtCreateRegion call into the region one
// at a time, each merge copying what is there, so a block costs about
// 2000^2/2 rectangle copies; against (a)'s runs^2/2 that bounds the ratio
// to (a) near runs/2000 under Wine, whatever the pixel loop does.
#include "BenchClock.h"
#include "app/WindowShape.h"

#include <windows.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <random>
#include <vector>

namespace {

constexpr std::int32_t kMagenta = 0xFF00FF;
constexpr double kTarget = 20.0;

// Best of several runs, in milliseconds.
double BestMs(int repeats, const std::function<void()>& work) {
  return bench::BestSecondsPerCall(repeats, 1, work) * 1000.0;
}

HBITMAP MakePicture(int w, int h, unsigned seed) {
  BITMAPINFO bi{};
  bi.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  bi.bmiHeader.biWidth = w;
  bi.bmiHeader.biHeight = -h;
  bi.bmiHeader.biPlanes = 1;
  bi.bmiHeader.biBitCount = 32;
  bi.bmiHeader.biCompression = BI_RGB;
  void* mem = nullptr;
  HBITMAP bmp = CreateDIBSection(nullptr, &bi, DIB_RGB_COLORS, &mem, nullptr, 0);
  if (!bmp) return nullptr;
  std::mt19937 rng(seed);
  std::uniform_int_distribution<int> colour(0, 0xFFFFFF);
  std::uniform_int_distribution<int> percent(0, 99);
  const int radius = 24;
  auto* px = static_cast<std::uint32_t*>(mem);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      // Outside the rounded rectangle: the key surround.
      const int cx = x < radius ? radius - x : (x >= w - radius ? x - (w - radius - 1) : 0);
      const int cy = y < radius ? radius - y : (y >= h - radius ? y - (h - radius - 1) : 0);
      const bool outside = cx * cx + cy * cy > radius * radius;
      const bool key = outside || percent(rng) < 5;
      std::uint32_t c = key ? 0xFF00FFu : static_cast<std::uint32_t>(colour(rng));
      if (!key && c == 0xFF00FFu) c = 0xFE00FFu;
      px[static_cast<size_t>(y) * w + x] = c;
    }
  }
  return bmp;
}

// The runs of a picture, as CreateRegionFromBitmap finds them, by the same
// route to the pixels (a 32-bit bottom-up section); calls back once per run.
void ForEachRun(HBITMAP bmp, const std::function<void(int x0, int x1, int y)>& run) {
  BITMAP bm;
  GetObjectW(bmp, sizeof(bm), &bm);
  const int w = bm.bmWidth, h = bm.bmHeight;
  BITMAPINFO bi{};
  bi.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  bi.bmiHeader.biWidth = w;
  bi.bmiHeader.biHeight = h;
  bi.bmiHeader.biPlanes = 1;
  bi.bmiHeader.biBitCount = 32;
  bi.bmiHeader.biCompression = BI_RGB;
  HDC scan = CreateCompatibleDC(nullptr);
  void* bits = nullptr;
  HBITMAP section = CreateDIBSection(scan, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
  HGDIOBJ oldScan = SelectObject(scan, section);
  HDC src = CreateCompatibleDC(scan);
  HGDIOBJ oldSrc = SelectObject(src, bmp);
  BitBlt(scan, 0, 0, w, h, src, 0, 0, SRCCOPY);
  GdiFlush();
  const auto* base = static_cast<const std::uint32_t*>(bits);
  for (int y = 0; y < h; ++y) {
    const std::uint32_t* row = base + static_cast<size_t>(h - 1 - y) * w;
    for (int x = 0; x < w; ++x) {
      const int x0 = x;
      while (x < w && (row[x] & 0xFFFFFF) != 0xFF00FF) ++x;
      if (x > x0) run(x0, x, y);
    }
  }
  SelectObject(src, oldSrc);
  DeleteDC(src);
  SelectObject(scan, oldScan);
  DeleteObject(section);
  DeleteDC(scan);
}

HRGN RegionFromBlocks(const std::vector<RECT>& runs) {
  const size_t kBlock = 2000;
  HRGN result = nullptr;
  std::vector<unsigned char> buf(sizeof(RGNDATAHEADER) + sizeof(RECT) * kBlock);
  auto* data = reinterpret_cast<RGNDATA*>(buf.data());
  for (size_t i = 0; i < runs.size(); i += kBlock) {
    const size_t n = std::min(kBlock, runs.size() - i);
    data->rdh = RGNDATAHEADER{sizeof(RGNDATAHEADER), RDH_RECTANGLES, static_cast<DWORD>(n), 0, {}};
    std::copy(runs.begin() + static_cast<std::ptrdiff_t>(i), runs.begin() + static_cast<std::ptrdiff_t>(i + n),
              reinterpret_cast<RECT*>(data->Buffer));
    HRGN part = ExtCreateRegion(nullptr, static_cast<DWORD>(buf.size()), data);
    if (!result) {
      result = part;
    } else {
      CombineRgn(result, result, part, RGN_OR);
      DeleteObject(part);
    }
  }
  return result;
}

HRGN RegionPerRun(HBITMAP bmp) {
  HRGN result = CreateRectRgn(0, 0, 0, 0);
  ForEachRun(bmp, [&](int x0, int x1, int y) {
    HRGN one = CreateRectRgn(x0, y, x1, y + 1);
    CombineRgn(result, result, one, RGN_OR);
    DeleteObject(one);
  });
  return result;
}

// False only when a region comes out wrong; a missed target is printed.
bool Measure(int w, int h, bool withPerRun) {
  HBITMAP bmp = MakePicture(w, h, 20240611u + static_cast<unsigned>(w));
  if (!bmp) {
    std::printf("%dx%d: could not make the picture\n", w, h);
    return false;
  }
  std::vector<RECT> runList;
  ForEachRun(bmp, [&](int x0, int x1, int y) { runList.push_back(RECT{x0, y, x1, y + 1}); });
  const long runs = static_cast<long>(runList.size());

  HRGN ours = CreateRegionFromBitmap(bmp, kMagenta, 0);
  bool ok = ours != nullptr;
  const double oursMs = BestMs(7, [&] { DeleteObject(CreateRegionFromBitmap(bmp, kMagenta, 0)); });
  long sink = 0;
  const double floorMs = BestMs(7, [&] { ForEachRun(bmp, [&](int x0, int x1, int) { sink += x1 - x0; }); });

  std::printf("%dx%d, %ld runs:\n", w, h, runs);
  std::printf("  CreateRegionFromBitmap        %9.2f ms\n", oursMs);
  std::printf("  (b) reading the pixels alone  %9.2f ms   ours / floor = %.2f\n", floorMs, oursMs / floorMs);
  const double blocksMs = BestMs(7, [&] { DeleteObject(RegionFromBlocks(runList)); });
  std::printf("      region calls alone        %9.2f ms   (2000-rectangle ExtCreateRegion blocks, joined)\n",
              blocksMs);
  if (withPerRun) {
    HRGN naive = RegionPerRun(bmp);
    const bool same = EqualRgn(ours, naive) != FALSE;
    DeleteObject(naive);
    const double perRunMs = BestMs(2, [&] { DeleteObject(RegionPerRun(bmp)); });
    const double speedup = perRunMs / oursMs;
    std::printf("  (a) CombineRgn per run        %9.2f ms   %.1f times slower than ours (target >= %.0f): %s\n",
                perRunMs, speedup, kTarget, speedup >= kTarget ? "met" : "MISSED");
    std::printf("  same region as (a): %s\n", same ? "yes" : "NO");
    ok = ok && same;
  }
  DeleteObject(ours);
  DeleteObject(bmp);
  return ok && sink > 0;
}

}  // namespace

int main() {
  const bool small = Measure(512, 512, true);
  const bool large = Measure(1920, 1080, false);
  return small && large ? 0 : 1;
}
