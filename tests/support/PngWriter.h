// A small PNG writer for the tests: every colour type and bit depth, Adam7
// interlacing, PLTE and tRNS, with the image data in stored (uncompressed)
// deflate blocks, so a test controls each byte of the file it feeds the
// loader. Also the pieces for building damaged files by hand.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace pngtest {

using Bytes = std::vector<std::uint8_t>;
// Channel samples of one pixel in the file's order (grey; grey, alpha;
// R, G, B; palette index; R, G, B, A), each within the bit depth.
using Samples = std::array<std::uint16_t, 4>;

struct PngLayout {
  std::uint32_t Width = 1;
  std::uint32_t Height = 1;
  std::uint8_t BitDepth = 8;
  std::uint8_t ColorType = 6;
  bool Interlaced = false;
  Bytes Palette;  // PLTE payload (R, G, B per entry); written when not empty
  Bytes Trns;     // tRNS payload; written when not empty
  std::function<Samples(std::uint32_t X, std::uint32_t Y)> Sample;
};

// Channels per pixel of a colour type (0, 2, 3, 4, 6).
int Channels(std::uint8_t ColorType);

std::uint32_t Crc32(const std::uint8_t* Data, std::size_t Size);

Bytes Signature();
// Length, type, data and the CRC of type and data.
Bytes Chunk(const char* Type, const Bytes& Data);
Bytes IhdrData(std::uint32_t Width, std::uint32_t Height, std::uint8_t BitDepth, std::uint8_t ColorType,
               std::uint8_t Interlace);
// A zlib stream holding Raw in stored blocks, with its Adler-32.
Bytes Zlib(const Bytes& Raw);
// The filtered scan lines (filter 0) of the image, pass by pass when interlaced.
Bytes RawImage(const PngLayout& Layout);

// A whole file: signature, IHDR, PLTE, tRNS, one IDAT, IEND.
Bytes Encode(const PngLayout& Layout);

void Append(Bytes& To, const Bytes& From);
void WriteFileBytes(const std::wstring& Path, const Bytes& Data);

}  // namespace pngtest
