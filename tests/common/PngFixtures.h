// The one PNG writer of the tests: small files in every form the readers
// must accept (palette, grey, grey with alpha, 16-bit, Adam7, tRNS), and the
// pieces for damaged files built by hand. Image data goes into stored
// (uncompressed) deflate blocks, so every byte is predictable; only an
// all-black picture, for the size limits, is really compressed.
#pragma once

#include <array>
#include <functional>
#include <cstdint>
#include <string>
#include <vector>

namespace fixtures {

struct PngLayout {
  uint32_t Width = 0;
  uint32_t Height = 0;
  uint8_t BitDepth = 8;
  uint8_t ColorType = 6;
  bool Interlaced = false;
  // Width * Height * channels samples, row-major; palette indices for type 3.
  std::vector<uint16_t> Samples;
  std::vector<std::array<uint8_t, 3>> Palette;  // PLTE entries (type 3)
  std::vector<uint8_t> Transparency;            // tRNS payload, empty for none
};

using Bytes = std::vector<uint8_t>;

// A chunk: length, type, data, CRC.
Bytes Chunk(const char type[4], const Bytes& data);
// The 13 bytes of IHDR.
Bytes HeaderData(uint32_t width, uint32_t height, uint8_t depth, uint8_t colorType,
                 uint8_t interlace);
// The zlib stream of `raw` in stored blocks.
Bytes StoredZlib(const Bytes& raw);
// Filtered scanlines (filter 0) of the image, Adam7 passes when interlaced.
Bytes RawScanlines(const PngLayout& layout);
// The whole PNG file.
Bytes WritePng(const PngLayout& layout);
// The 8-byte PNG signature.
Bytes Signature();

// Channels per pixel of a PNG colour type.
unsigned Channels(uint8_t colorType);

uint32_t Crc32(const uint8_t* p, size_t n);

// 8-bit RGBA test picture with every alpha, seeded.
PngLayout RandomRgba(uint32_t width, uint32_t height, uint32_t seed);

// The samples of one pixel in the file's order (grey; grey, alpha; R, G, B;
// palette index; R, G, B, A).
using PixelSamples = std::array<uint16_t, 4>;
// Fills layout.Samples pixel by pixel; Width, Height and ColorType first.
void FillSamples(PngLayout& layout, const std::function<PixelSamples(uint32_t x, uint32_t y)>& sample);

// A whole file of a width x height RGBA picture that is transparent black
// throughout, its image data deflated with fixed codes (about 160 : 1), so
// that pictures of many megapixels stay small files.
Bytes BlankRgbaPng(uint32_t width, uint32_t height);

void Append(Bytes& to, const Bytes& from);
// Writes a file; throws std::runtime_error when it cannot.
void WriteFileBytes(const std::wstring& path, const Bytes& data);

}  // namespace fixtures
