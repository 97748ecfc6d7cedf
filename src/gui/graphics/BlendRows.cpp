#include "gui/graphics/BlendRows.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__i386__) || defined(__x86_64__)
#include <immintrin.h>
#define BLENDROWS_X86 1
#endif

#include <cstring>

namespace blendrows {
namespace {

// Multiplied in rather than divided by: the blend's results are defined with
// this reciprocal, and dividing by 255 can differ in the last bit.
constexpr double kInv255 = 1.0 / 255;

#if defined(__SSE2__)
// The same double operations, two colours per instruction and two pixels per
// step, without branches, so the cost does not depend on how the alpha values
// alternate. The products, sums and truncations are the scalar ones.
void Sse2Row(const uint8_t* s, uint8_t* d, int count, double op) {
  const __m128i zero = _mm_setzero_si128();
  const __m128d inv = _mm_set1_pd(kInv255);
  const __m128d opacity = _mm_set1_pd(op);
  const __m128d one = _mm_set1_pd(1.0);
  int j = 0;
  for (; j + 2 <= count; j += 2, s += 8, d += 6) {
    // Two layer pixels: b0 g0 r0 a0 | b1 g1 r1 a1.
    const __m128i s16 = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(s)), zero);
    const __m128i s0 = _mm_unpacklo_epi16(s16, zero);
    const __m128i s1 = _mm_unpackhi_epi16(s16, zero);
    const __m128d sBG0 = _mm_cvtepi32_pd(s0);
    const __m128d sRA0 = _mm_cvtepi32_pd(_mm_srli_si128(s0, 8));
    const __m128d sBG1 = _mm_cvtepi32_pd(s1);
    const __m128d sRA1 = _mm_cvtepi32_pd(_mm_srli_si128(s1, 8));
    // Two background pixels: b0 g0 r0 b1 | g1 r1 (six bytes, never more).
    uint32_t dLow;
    uint16_t dHigh;
    std::memcpy(&dLow, d, 4);
    std::memcpy(&dHigh, d + 4, 2);
    const __m128i d8 = _mm_unpacklo_epi32(_mm_cvtsi32_si128(static_cast<int>(dLow)), _mm_cvtsi32_si128(dHigh));
    const __m128i d16 = _mm_unpacklo_epi8(d8, zero);
    const __m128i dLo = _mm_unpacklo_epi16(d16, zero);
    const __m128i dHi = _mm_unpackhi_epi16(d16, zero);
    const __m128d dA = _mm_cvtepi32_pd(dLo);                     // b0 g0
    const __m128d dB = _mm_cvtepi32_pd(_mm_srli_si128(dLo, 8));  // r0 b1
    const __m128d dC = _mm_cvtepi32_pd(dHi);                     // g1 r1
    // The layer colours in the same order as the background's.
    const __m128d sB = _mm_shuffle_pd(sRA0, sBG1, 0);  // r0 b1
    const __m128d sC = _mm_shuffle_pd(sBG1, sRA1, 1);  // g1 r1
    // c = op * (alpha * 1/255) for both pixels, then spread per colour.
    const __m128d c01 = _mm_mul_pd(opacity, _mm_mul_pd(_mm_unpackhi_pd(sRA0, sRA1), inv));
    const __m128d k01 = _mm_sub_pd(one, c01);
    const __m128d c00 = _mm_unpacklo_pd(c01, c01);
    const __m128d c11 = _mm_unpackhi_pd(c01, c01);
    const __m128d k00 = _mm_unpacklo_pd(k01, k01);
    const __m128d k11 = _mm_unpackhi_pd(k01, k01);
    const __m128d rA = _mm_add_pd(_mm_mul_pd(sBG0, c00), _mm_mul_pd(dA, k00));
    const __m128d rB = _mm_add_pd(_mm_mul_pd(sB, c01), _mm_mul_pd(dB, k01));
    const __m128d rC = _mm_add_pd(_mm_mul_pd(sC, c11), _mm_mul_pd(dC, k11));
    // Truncation toward zero; every result lies within 0..255.
    const __m128i iAB = _mm_unpacklo_epi64(_mm_cvttpd_epi32(rA), _mm_cvttpd_epi32(rB));
    const __m128i bytes = _mm_packus_epi16(_mm_packs_epi32(iAB, _mm_cvttpd_epi32(rC)), zero);
    const uint32_t outLow = static_cast<uint32_t>(_mm_cvtsi128_si32(bytes));
    const uint16_t outHigh = static_cast<uint16_t>(_mm_extract_epi16(bytes, 2));
    std::memcpy(d, &outLow, 4);
    std::memcpy(d + 4, &outHigh, 2);
  }
  Plain(s, d, count - j, op);
}
#endif

#if defined(BLENDROWS_X86)
// Four pixels per step: the layer's colours gathered into the background's
// order with one byte shuffle, c and 1 - c formed once per pixel and spread
// to its three colours. No fused multiply-add (the target names AVX2 alone):
// each product is rounded before the sum, as the formula says.
__attribute__((target("avx2"))) void Avx2Row(const uint8_t* s, uint8_t* d, int count, double op) {
  const __m256d inv = _mm256_set1_pd(kInv255);
  const __m256d opacity = _mm256_set1_pd(op);
  const __m256d one = _mm256_set1_pd(1.0);
  // b0 g0 r0 a0 b1 ... -> b0 g0 r0 b1 g1 r1 b2 g2 r2 b3 g3 r3, and the four alphas as 32-bit numbers.
  const __m128i colours = _mm_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1);
  const __m128i alphas = _mm_setr_epi8(3, -1, -1, -1, 7, -1, -1, -1, 11, -1, -1, -1, 15, -1, -1, -1);
  int j = 0;
  for (; j + 4 <= count; j += 4, s += 16, d += 12) {
    const __m128i src = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s));
    // Twelve background bytes, never more: the row may end right after them.
    std::uint32_t dHigh;
    std::memcpy(&dHigh, d + 8, 4);
    const __m128i dst = _mm_unpacklo_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(d)),
                                           _mm_cvtsi32_si128(static_cast<int>(dHigh)));
    const __m128i sc = _mm_shuffle_epi8(src, colours);
    const __m256d a = _mm256_cvtepi32_pd(_mm_shuffle_epi8(src, alphas));
    const __m256d c = _mm256_mul_pd(opacity, _mm256_mul_pd(a, inv));
    const __m256d k = _mm256_sub_pd(one, c);
    // Per colour: c0 c0 c0 c1 | c1 c1 c2 c2 | c2 c3 c3 c3.
    const __m256d c0 = _mm256_permute4x64_pd(c, 0x40);
    const __m256d c1 = _mm256_permute4x64_pd(c, 0xA5);
    const __m256d c2 = _mm256_permute4x64_pd(c, 0xFE);
    const __m256d k0 = _mm256_permute4x64_pd(k, 0x40);
    const __m256d k1 = _mm256_permute4x64_pd(k, 0xA5);
    const __m256d k2 = _mm256_permute4x64_pd(k, 0xFE);
    const __m256d s0 = _mm256_cvtepi32_pd(_mm_cvtepu8_epi32(sc));
    const __m256d s1 = _mm256_cvtepi32_pd(_mm_cvtepu8_epi32(_mm_srli_si128(sc, 4)));
    const __m256d s2 = _mm256_cvtepi32_pd(_mm_cvtepu8_epi32(_mm_srli_si128(sc, 8)));
    const __m256d d0 = _mm256_cvtepi32_pd(_mm_cvtepu8_epi32(dst));
    const __m256d d1 = _mm256_cvtepi32_pd(_mm_cvtepu8_epi32(_mm_srli_si128(dst, 4)));
    const __m256d d2 = _mm256_cvtepi32_pd(_mm_cvtepu8_epi32(_mm_srli_si128(dst, 8)));
    // Truncation toward zero; every result lies within 0..255.
    const __m128i r0 = _mm256_cvttpd_epi32(_mm256_add_pd(_mm256_mul_pd(s0, c0), _mm256_mul_pd(d0, k0)));
    const __m128i r1 = _mm256_cvttpd_epi32(_mm256_add_pd(_mm256_mul_pd(s1, c1), _mm256_mul_pd(d1, k1)));
    const __m128i r2 = _mm256_cvttpd_epi32(_mm256_add_pd(_mm256_mul_pd(s2, c2), _mm256_mul_pd(d2, k2)));
    const __m128i bytes = _mm_packus_epi16(_mm_packs_epi32(r0, r1), _mm_packs_epi32(r2, r2));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(d), bytes);
    const std::uint32_t outHigh = static_cast<std::uint32_t>(_mm_cvtsi128_si32(_mm_srli_si128(bytes, 8)));
    std::memcpy(d + 8, &outHigh, 4);
  }
  Plain(s, d, count - j, op);
}
#endif

}  // namespace

void Plain(const uint8_t* s, uint8_t* d, int count, double op) {
  for (int j = 0; j < count; ++j, s += 4, d += 3) {
    const double c = op * (s[3] * kInv255);
    const double k = 1.0 - c;
    d[0] = static_cast<uint8_t>(static_cast<int>(s[0] * c + d[0] * k));
    d[1] = static_cast<uint8_t>(static_cast<int>(s[1] * c + d[1] * k));
    d[2] = static_cast<uint8_t>(static_cast<int>(s[2] * c + d[2] * k));
  }
}

#if defined(__SSE2__)
const RowFunction Sse2 = &Sse2Row;
#else
const RowFunction Sse2 = nullptr;
#endif

#if defined(BLENDROWS_X86)
const RowFunction Avx2 = &Avx2Row;

bool ProcessorHasAvx2() {
  // Also false where the operating system does not keep the wide registers.
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2") != 0;
}
#else
const RowFunction Avx2 = nullptr;

bool ProcessorHasAvx2() { return false; }
#endif

RowFunction Best() {
#if defined(BLENDROWS_X86)
  if (ProcessorHasAvx2()) return &Avx2Row;
#endif
#if defined(__SSE2__)
  return &Sse2Row;
#else
  return &Plain;
#endif
}

}  // namespace blendrows
