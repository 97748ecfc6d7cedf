// Window outline from a picture.
//
// CreateRegionFromBitmap: the region of every pixel of a bitmap whose colour
// lies outside a key colour's tolerance range, built as a union of
// one-pixel-high horizontal runs. The main window is cut to its background
// picture with it (key magenta, tolerance 0).
#pragma once

#include <windows.h>

#include <cstdint>

// Colours are TColor values, 0x00BBGGRR (red in the low byte).
// A pixel is transparent when each of its red, green and blue lies in
// [key, min(255, key + tolerance)] for that component.
//
// Returns null when Bitmap is null or the drawing surfaces cannot be made;
// otherwise a region the caller owns (SetWindowRgn takes it over). A picture
// entirely in the key colour gives an empty region, not null.
HRGN CreateRegionFromBitmap(HBITMAP Bitmap, std::int32_t TransparentColor, std::int32_t Tolerance);
