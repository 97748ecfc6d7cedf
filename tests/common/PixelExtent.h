// Where a drawing landed: the smallest rectangle that holds every pixel of a
// picture for which a test holds. Shared by the rendering and control tests.
#pragma once

#include "platform/Types.h"

#include <algorithm>
#include <climits>

namespace pixeltest {

// Over a Width x Height picture, hit(x, y) tells whether a pixel counts;
// empty (all zero) when none does.
template <class Hit>
TRect ExtentWhere(int Width, int Height, Hit hit) {
  TRect r(INT_MAX, INT_MAX, INT_MIN, INT_MIN);
  bool any = false;
  for (int y = 0; y < Height; ++y)
    for (int x = 0; x < Width; ++x)
      if (hit(x, y)) {
        any = true;
        r.Left = std::min<LONG>(r.Left, x);
        r.Top = std::min<LONG>(r.Top, y);
        r.Right = std::max<LONG>(r.Right, x + 1);
        r.Bottom = std::max<LONG>(r.Bottom, y + 1);
      }
  return any ? r : TRect();
}

}  // namespace pixeltest
