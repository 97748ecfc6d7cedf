/*
 * Changes the colours of 4-byte pixels, stored blue, green, red, alpha, in place. The Adjuster
 * constructor does the costly arithmetic once, giving a 3x3 matrix for saturation and hue and a
 * 256-entry table for brightness, contrast and gamma; Apply then runs each pixel through the
 * matrix and the table. Premultiply is a separate pass that scales the colours by alpha. The table
 * is generally not linear, so the order of Apply and Premultiply changes the result.
 */
#include "Tintwork/ImageAdjust.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace tintwork {
namespace {

int32_t Clamp(int32_t v, int32_t lo, int32_t hi) { return std::min(hi, std::max(lo, v)); }

// Rounds to nearest, halves upwards: 86.25 gives 86 and 127.5 gives 128. Clamping first keeps the
// result within a byte.
uint8_t ToByte(double v) { return uint8_t(std::floor(std::clamp(v, 0.0, 255.0) + 0.5)); }

// Cosine and sine of a whole number of degrees in -180..180, exact at the
// quarter turns, so that hue 0 and hue 360 (both a half turn) agree bit for bit.
void CosSinDegrees(int32_t degrees, double& cs, double& sn) {
  switch (degrees) {
    case 0: cs = 1, sn = 0; return;
    case 90: cs = 0, sn = 1; return;
    case -90: cs = 0, sn = -1; return;
    case 180:
    case -180: cs = -1, sn = 0; return;
    default: {
      const double angle = degrees * std::numbers::pi / 180.0;
      cs = std::cos(angle);
      sn = std::sin(angle);
    }
  }
}

// `out` must be neither `a` nor `b`, as it is written while they are still being read.
void Multiply(const double a[3][3], const double b[3][3], double out[3][3]) {
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) out[r][c] = a[r][0] * b[0][c] + a[r][1] * b[1][c] + a[r][2] * b[2][c];
}

}  // namespace

ImageAttr ClampedAttr(const ImageAttr* attr) {
  // The lower bound of 20 for Gamma keeps the divisor in the constructor away from zero and the
  // exponent at 5 or less.
  if (!attr) return kDefaultAttr;
  return ImageAttr{Clamp(attr->Contrast, 20, 400), Clamp(attr->Brightness, 0, 200),
                   Clamp(attr->Saturation, 0, 300), Clamp(attr->Hue, 0, 360),
                   Clamp(attr->Gamma, 20, 400)};
}

Adjuster::Adjuster(const ImageAttr& attr) {
  // Each row sums to 1, so greys stay grey. At s = 0 the three rows are equal and every colour
  // turns grey.
  const double s = attr.Saturation / 100.0;
  const double saturate[3][3] = {
      {0.213 + 0.787 * s, 0.715 - 0.715 * s, 0.072 - 0.072 * s},
      {0.213 - 0.213 * s, 0.715 + 0.285 * s, 0.072 - 0.072 * s},
      {0.213 - 0.213 * s, 0.715 - 0.715 * s, 0.072 + 0.928 * s},
  };
  double cs = 1, sn = 0;
  CosSinDegrees(attr.Hue - 180, cs, sn);
  const double rotate[3][3] = {
      {0.213 + cs * 0.787 - sn * 0.213, 0.715 - cs * 0.715 - sn * 0.715, 0.072 - cs * 0.072 + sn * 0.928},
      {0.213 - cs * 0.213 + sn * 0.143, 0.715 + cs * 0.285 + sn * 0.140, 0.072 - cs * 0.072 - sn * 0.283},
      {0.213 - cs * 0.213 - sn * 0.787, 0.715 - cs * 0.715 + sn * 0.715, 0.072 + cs * 0.928 + sn * 0.072},
  };
  // The right-hand matrix acts first, so saturation is applied before the hue rotation.
  Multiply(rotate, saturate, m_matrix);
  // Skipping the matrix at the defaults makes "unchanged" exact, not merely
  // within rounding of 0.213 + 0.787.
  m_matrixIsIdentity = attr.Saturation == 100 && (attr.Hue == 180);

  const double brightness = attr.Brightness / 100.0;
  const double contrast = attr.Contrast / 100.0;
  const double exponent = 100.0 / attr.Gamma;
  // With brightness 50, contrast 150 and gamma 100, the value 200 becomes 100, then 86.25, stored
  // as 86. The clamp before pow keeps its base from going negative.
  for (int c = 0; c < 256; ++c) {
    double x = std::min(1.0, c / 255.0 * brightness);
    x = std::clamp((x - 0.5) * contrast + 0.5, 0.0, 1.0);
    x = std::pow(x, exponent);
    m_tone[c] = ToByte(x * 255.0);
  }
}

// The stride is signed, so rows may run upwards in memory. Alpha and any padding stay untouched.
void Adjuster::Apply(uint8_t* pixels, uint32_t width, uint32_t height, ptrdiff_t stride) const {
  for (uint32_t y = 0; y < height; ++y) {
    uint8_t* p = pixels + ptrdiff_t(y) * stride;
    for (uint32_t x = 0; x < width; ++x, p += 4) {
      uint8_t b = p[0], g = p[1], r = p[2];
      if (!m_matrixIsIdentity) {
        const auto& m = m_matrix;
        const uint8_t r2 = ToByte(m[0][0] * r + m[0][1] * g + m[0][2] * b);
        const uint8_t g2 = ToByte(m[1][0] * r + m[1][1] * g + m[1][2] * b);
        const uint8_t b2 = ToByte(m[2][0] * r + m[2][1] * g + m[2][2] * b);
        r = r2, g = g2, b = b2;
      }
      p[0] = m_tone[b];
      p[1] = m_tone[g];
      p[2] = m_tone[r];
    }
  }
}

void Premultiply(uint8_t* pixels, uint32_t width, uint32_t height, ptrdiff_t stride) {
  for (uint32_t y = 0; y < height; ++y) {
    uint8_t* p = pixels + ptrdiff_t(y) * stride;
    for (uint32_t x = 0; x < width; ++x, p += 4) {
      const unsigned a = p[3];
      // Adding 127 rounds to nearest: 200 at alpha 128 gives 100. Alpha 255 changes nothing and
      // alpha 0 gives 0.
      p[0] = uint8_t((p[0] * a + 127) / 255);
      p[1] = uint8_t((p[1] * a + 127) / 255);
      p[2] = uint8_t((p[2] * a + 127) / 255);
    }
  }
}

}  // namespace tintwork
