// The PNG work shared by Pixlode.dll and Tintwork.dll.
//
// Class index:
//   PngHeader     - what IHDR says, checked before any pixel memory exists
//   ByteReader    - where the PNG bytes come from (a callback, a file)
//   ComScope      - COM for the length of one library call, undone afterwards
//   CollectPng    - reads signature .. IEND, refusing damaged or oversized input
//   DecodeToBgra  - WIC decodes the collected bytes into straight-alpha BGRA rows
//   EncodeFromRows - WIC encodes 8-bit rows into a PNG byte string
//
// Decoding and encoding are the Windows Imaging Component's; this code only
// checks the chunk structure (lengths, CRCs, header values, size limits), so
// that damaged or hostile input is refused before WIC or our allocator sees it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

namespace pixlode {

// Largest side the libraries accept, and the most PNG bytes they collect.
constexpr uint32_t kMaxDimension = 16384;
constexpr uint64_t kMaxPixels = 16777216;  // 4096 x 4096
constexpr uint64_t kMaxInputBytes = 256ull << 20;

struct PngHeader {
  uint32_t Width = 0;
  uint32_t Height = 0;
  uint8_t BitDepth = 0;
  uint8_t ColorType = 0;
  uint8_t Interlace = 0;
  bool HasTransparencyChunk = false;  // tRNS present
};

// Fills `buffer` with up to `count` bytes; returns how many (0 at the end),
// or a negative number on error.
using ByteReader = std::function<int32_t(uint8_t* buffer, int32_t count)>;

class ComScope {
 public:
  ComScope();
  ~ComScope();
  ComScope(const ComScope&) = delete;
  ComScope& operator=(const ComScope&) = delete;

  // False when COM cannot be used on this thread at all.
  bool Usable() const { return m_usable; }

 private:
  bool m_usable = false;
  bool m_owned = false;  // we initialised COM and must undo it
};

// Reads one PNG through `read`: the signature, IHDR first, every chunk with
// a valid length, type and CRC, at least one IDAT, up to and including IEND;
// nothing after IEND is read. Refuses sides of 0 or above kMaxDimension, an
// area above kMaxPixels, more than kMaxInputBytes, and image data too short
// to hold the pixels the header claims. On success `bytes` holds the whole PNG.
bool CollectPng(const ByteReader& read, std::vector<uint8_t>& bytes, PngHeader& header);

// Decodes a PNG collected by CollectPng into `pixels`: header.Height rows of
// header.Width pixels, B, G, R, A with straight alpha, `stride` bytes apart.
// A caller must hold a usable ComScope.
bool DecodeToBgra(const std::vector<uint8_t>& png, const PngHeader& header, uint8_t* pixels,
                  uint32_t stride);

// Encodes `height` rows of `width` pixels (R, G, B or R, G, B, A, 8 bits per
// channel) as a PNG into `png`. A caller must hold a usable ComScope.
bool EncodeFromRows(const uint8_t* const* rows, uint32_t width, uint32_t height, bool withAlpha,
                    std::vector<uint8_t>& png);

// True when any pixel of the BGRA rows has alpha below 255.
bool AnyTranslucent(const uint8_t* pixels, uint32_t width, uint32_t height, uint32_t stride);

}  // namespace pixlode
