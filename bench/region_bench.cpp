// Building the window region from a skin-like picture: a rounded outline in
// magenta with 5 % of the inside scattered as key pixels too (the worst kind
// of picture for a run-based shape: few runs repeat on the next row), at
// 512 x 512 and 1920 x 1080, and a plain skin (the outline alone, rows
// alike inside) at 512 x 512.
//
// Peers measured in the same run:
//  (a) one region per run joined with CombineRgn, the region of one-pixel-
//      high runs built the obvious way; goal: ours at least 20 times faster;
//  (b) the floor: reading the pixels alone, by the same route as ours (a
//      copy into a 32-bit section) and finding the runs, with no region made;
//      goal: ours at most 2 times that. Ours and (b) are timed in alternating
//      rounds; the median round of each counts.
// Ours must give the same region as (a) (EqualRgn), or the run fails.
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
constexpr double kFasterGoal = 20.0;
constexpr double kFloorGoal = 2.0;
constexpr int kRounds = 9;

struct Picture {
  HBITMAP Handle = nullptr;
  int Width = 0;
  int Height = 0;
};

Picture MakePicture(int w, int h, int scatterPercent, unsigned seed) {
  BITMAPINFO bi{};
  bi.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  bi.bmiHeader.biWidth = w;
  bi.bmiHeader.biHeight = -h;
  bi.bmiHeader.biPlanes = 1;
  bi.bmiHeader.biBitCount = 32;
  bi.bmiHeader.biCompression = BI_RGB;
  void* mem = nullptr;
  Picture p;
  p.Handle = CreateDIBSection(nullptr, &bi, DIB_RGB_COLORS, &mem, nullptr, 0);
  if (!p.Handle) return p;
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
      const bool key = outside || percent(rng) < scatterPercent;
      std::uint32_t c = key ? 0xFF00FFu : static_cast<std::uint32_t>(colour(rng));
      if (!key && c == 0xFF00FFu) c = 0xFE00FFu;
      px[static_cast<size_t>(y) * w + x] = c;
    }
  }
  p.Width = w;
  p.Height = h;
  return p;
}

// The runs of a picture, found by the same route to the pixels as
// CreateRegionFromBitmap takes (a copy into a 32-bit bottom-up section);
// calls back once per run.
template <class OnRun>
void ForEachRun(const Picture& p, OnRun run) {
  const int w = p.Width, h = p.Height;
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
  HGDIOBJ oldSrc = SelectObject(src, p.Handle);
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

HRGN RegionPerRun(const Picture& p) {
  HRGN result = CreateRectRgn(0, 0, 0, 0);
  ForEachRun(p, [&](int x0, int x1, int y) {
    HRGN one = CreateRectRgn(x0, y, x1, y + 1);
    CombineRgn(result, result, one, RGN_OR);
    DeleteObject(one);
  });
  return result;
}

// False only when a region comes out wrong; a missed goal is printed. The
// goals hold for the scattered pictures; the plain outline, with few runs,
// shows what merging alike rows gives and has no goal.
bool Measure(const char* name, int w, int h, int scatterPercent, int perRunRepeats, bool withGoals) {
  Picture p = MakePicture(w, h, scatterPercent, 20240611u + static_cast<unsigned>(w));
  if (!p.Handle) {
    std::printf("%s: could not make the picture\n", name);
    return false;
  }
  long runs = 0;
  ForEachRun(p, [&](int, int, int) { ++runs; });

  long sink = 0;
  const auto times = bench::InterleavedMedianSecondsPerCall(
      kRounds, 1,
      {[&] { DeleteObject(CreateRegionFromBitmap(p.Handle, kMagenta, 0)); },
       [&] { ForEachRun(p, [&](int x0, int x1, int) { sink += x1 - x0; }); }});
  const double oursMs = times[0] * 1000.0;
  const double floorMs = times[1] * 1000.0;

  HRGN ours = CreateRegionFromBitmap(p.Handle, kMagenta, 0);
  HRGN perRun = RegionPerRun(p);
  const bool same = ours != nullptr && EqualRgn(ours, perRun) != FALSE;
  DeleteObject(perRun);
  DeleteObject(ours);
  const double perRunMs = bench::BestSecondsPerCall(perRunRepeats, 1, [&] { DeleteObject(RegionPerRun(p)); }) * 1000.0;

  const double faster = perRunMs / oursMs;
  const double overFloor = oursMs / floorMs;
  std::printf("%s, %d x %d, %ld runs (median of %d alternating rounds):\n", name, w, h, runs, kRounds);
  std::printf("  CreateRegionFromBitmap %.2f ms, (a) CombineRgn per run %.2f ms, (b) reading the pixels alone %.2f ms\n",
              oursMs, perRunMs, floorMs);
  char what[96];
  if (withGoals) {
    std::snprintf(what, sizeof what, "outline %dx%d: CombineRgn per run / ours", w, h);
    bench::PrintGoal(what, faster, false, kFasterGoal);
    std::snprintf(what, sizeof what, "outline %dx%d: ours / reading the pixels", w, h);
    bench::PrintGoal(what, overFloor, true, kFloorGoal);
  } else {
    std::printf("  ours %.1f times faster than (a), %.2f times (b) (no goal: few runs)\n", faster, overFloor);
  }
  std::printf("  same region as (a): %s\n", same ? "yes" : "NO");
  DeleteObject(p.Handle);
  return same && sink > 0;
}

}  // namespace

int main() {
  const bool small = Measure("scattered keys", 512, 512, 5, 3, true);
  const bool large = Measure("scattered keys", 1920, 1080, 5, 1, true);
  const bool plain = Measure("outline only", 512, 512, 0, 3, false);
  return small && large && plain ? 0 : 1;
}
