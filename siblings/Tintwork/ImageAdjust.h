// The five picture attributes applied to straight-alpha BGRA pixels.
//
// Class index:
//   Adjuster - the colour matrix (saturation, hue) and tone curve
//              (brightness, contrast, gamma) of one ImageAttr, built once
//              and applied row by row
//
// The formulas, in the order they are applied (docs/siblings.md has them too):
//   1. colour matrix, on R, G, B in 0..255: v' = H(Hue - 180 degrees) * S(Saturation / 100) * v,
//      each result rounded to the nearest integer and clamped to 0..255;
//      S and H are the luminance-preserving saturate and hue-rotate matrices
//      with luma weights 0.213, 0.715, 0.072; skipped when both are identity
//   2. tone curve, per channel, x = c / 255:
//      brightness  x = min(1, x * Brightness / 100)
//      contrast    x = clamp01((x - 0.5) * Contrast / 100 + 0.5)
//      gamma       x = x ^ (100 / Gamma)
//      c' = round(x * 255)
// Alpha is never changed.
#pragma once

#include <cstddef>
#include <cstdint>

#include "Tintwork/TintworkApi.h"

namespace tintwork {

// The defaults change no pixel.
constexpr ImageAttr kDefaultAttr = {100, 100, 100, 180, 100};

// `attr` with each field clamped into its range; null gives the defaults.
ImageAttr ClampedAttr(const ImageAttr* attr);

class Adjuster {
 public:
  explicit Adjuster(const ImageAttr& attr);

  // `height` rows of `width` BGRA pixels, `stride` bytes apart.
  void Apply(uint8_t* pixels, uint32_t width, uint32_t height, ptrdiff_t stride) const;

 private:
  bool m_matrixIsIdentity = true;
  double m_matrix[3][3] = {};  // rows and columns in R, G, B order
  uint8_t m_tone[256] = {};
};

// Colour times alpha, rounded: c' = (c * a + 127) / 255, so c' <= a.
void Premultiply(uint8_t* pixels, uint32_t width, uint32_t height, ptrdiff_t stride);

}  // namespace tintwork
