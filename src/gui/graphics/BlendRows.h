// The row loops behind BlendLayer, one per instruction set, each giving the
// same bytes: for every pixel c = op * (alpha * 1/255) and, per colour,
// d = trunc(s * c + d * (1 - c)), every product rounded to double before the
// sum. s is a row of 32-bit layer pixels (blue, green, red, alpha), d a row
// of 24-bit background pixels (blue, green, red); count pixels each.
//
// BlendLayer picks the widest one the processor runs; tests hold each of
// them to the formula, whichever the test machine would pick.
#pragma once

#include <cstdint>

namespace blendrows {

using RowFunction = void (*)(const uint8_t* s, uint8_t* d, int count, double op);

// Two pixels per step, two colours per instruction; every x86 processor this
// tool runs on has SSE2. Null in a build without it.
extern const RowFunction Sse2;
// Four pixels per step, four colours per instruction; null in a build for a
// processor family without AVX2.
extern const RowFunction Avx2;
// One pixel at a time, as the formula reads.
void Plain(const uint8_t* s, uint8_t* d, int count, double op);

// Whether this processor (and its operating system) runs Avx2.
bool ProcessorHasAvx2();

// The row loop BlendLayer uses on this processor.
RowFunction Best();

}  // namespace blendrows
