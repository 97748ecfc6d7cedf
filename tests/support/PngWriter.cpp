/*
 * Builds PNG files in memory, piece by piece, and puts bytes on disk. Encode drives the rest:
 * RawImage asks the layout's Sample callback for pixels and packs them into rows, Zlib wraps the
 * rows, and Chunk frames each payload. The pieces keep no state between calls apart from a
 * constant CRC table, so a test can call them singly and join the results with Append.
 */
#include "PngWriter.h"

#include <windows.h>

#include <stdexcept>

namespace pngtest {

int Channels(std::uint8_t ColorType) {
  switch (ColorType) {
    case 0: return 1;
    case 2: return 3;
    case 3: return 1;
    case 4: return 2;
    case 6: return 4;
  }
  throw std::invalid_argument("colour type");
}

// CRC-32 as PNG uses it, low bit first, so the polynomial is bit-reversed and the shifts go right.
// The type IEND with no data gives 0xAE426082.
std::uint32_t Crc32(const std::uint8_t* Data, std::size_t Size) {
  static const auto table = [] {
    std::array<std::uint32_t, 256> t{};
    for (std::uint32_t n = 0; n < 256; ++n) {
      std::uint32_t c = n;
      for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      t[n] = c;
    }
    return t;
  }();
  std::uint32_t c = 0xFFFFFFFFu;
  for (std::size_t i = 0; i < Size; ++i) c = table[(c ^ Data[i]) & 0xFF] ^ (c >> 8);
  return c ^ 0xFFFFFFFFu;
}

namespace {
void Put32(Bytes& b, std::uint32_t v) {
  b.push_back(static_cast<std::uint8_t>(v >> 24));
  b.push_back(static_cast<std::uint8_t>(v >> 16));
  b.push_back(static_cast<std::uint8_t>(v >> 8));
  b.push_back(static_cast<std::uint8_t>(v));
}

// Packs one row of samples at the bit depth, most significant bits first.
void PackRow(const PngLayout& s, std::uint32_t y, std::uint32_t x0, std::uint32_t dx, std::uint32_t count, Bytes& out) {
  const int channels = Channels(s.ColorType);
  out.push_back(0);  // filter: none
  if (s.BitDepth >= 8) {
    for (std::uint32_t i = 0; i < count; ++i) {
      const Samples v = s.Sample(x0 + i * dx, y);
      for (int c = 0; c < channels; ++c) {
        if (s.BitDepth == 16) out.push_back(static_cast<std::uint8_t>(v[c] >> 8));
        out.push_back(static_cast<std::uint8_t>(v[c]));
      }
    }
    return;
  }
  // Below 8 bits only the first channel is stored. Depths 1, 2 and 4 divide 8, so the count lands
  // on 8 exactly: at depth 2 the samples 1, 2, 3, 0, 1 give 0x6C, then 0x40 from the leftover two
  // bits.
  std::uint32_t acc = 0;
  int bits = 0;
  for (std::uint32_t i = 0; i < count; ++i) {
    acc = (acc << s.BitDepth) | (s.Sample(x0 + i * dx, y)[0] & ((1u << s.BitDepth) - 1));
    bits += s.BitDepth;
    if (bits == 8) {
      out.push_back(static_cast<std::uint8_t>(acc));
      acc = 0;
      bits = 0;
    }
  }
  if (bits > 0) out.push_back(static_cast<std::uint8_t>(acc << (8 - bits)));
}
}  // namespace

Bytes Signature() { return {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A}; }

Bytes Chunk(const char* Type, const Bytes& Data) {
  Bytes b;
  Put32(b, static_cast<std::uint32_t>(Data.size()));
  // Type must hold at least four characters. It is joined to the data because the CRC covers both
  // but not the length.
  Bytes body(Type, Type + 4);
  body.insert(body.end(), Data.begin(), Data.end());
  b.insert(b.end(), body.begin(), body.end());
  Put32(b, Crc32(body.data(), body.size()));
  return b;
}

Bytes IhdrData(std::uint32_t Width, std::uint32_t Height, std::uint8_t BitDepth, std::uint8_t ColorType,
               std::uint8_t Interlace) {
  Bytes b;
  Put32(b, Width);
  Put32(b, Height);
  b.insert(b.end(), {BitDepth, ColorType, 0, 0, Interlace});
  return b;
}

Bytes Zlib(const Bytes& Raw) {
  Bytes z = {0x78, 0x01};
  std::size_t pos = 0;
  // A stored block's length has 16 bits, so 70000 bytes become blocks of 65535 and 4465, the
  // second marked last. Testing at the end gives empty input its one final block too.
  do {
    const std::size_t n = std::min<std::size_t>(65535, Raw.size() - pos);
    const bool last = pos + n == Raw.size();
    z.push_back(last ? 1 : 0);
    z.push_back(static_cast<std::uint8_t>(n));
    z.push_back(static_cast<std::uint8_t>(n >> 8));
    z.push_back(static_cast<std::uint8_t>(~n));
    z.push_back(static_cast<std::uint8_t>(~n >> 8));
    z.insert(z.end(), Raw.begin() + static_cast<std::ptrdiff_t>(pos),
             Raw.begin() + static_cast<std::ptrdiff_t>(pos + n));
    pos += n;
  } while (pos < Raw.size());
  std::uint32_t a = 1, b = 0;
  for (std::uint8_t c : Raw) {
    a = (a + c) % 65521;
    b = (b + a) % 65521;
  }
  // High byte first, unlike the block lengths above.
  Put32(z, (b << 16) | a);
  return z;
}

Bytes RawImage(const PngLayout& s) {
  Bytes raw;
  if (!s.Interlaced) {
    for (std::uint32_t y = 0; y < s.Height; ++y) PackRow(s, y, 0, 1, s.Width, raw);
    return raw;
  }
  struct Pass {
    std::uint32_t x0, y0, dx, dy;
  };
  static constexpr Pass passes[] = {{0, 0, 8, 8}, {4, 0, 8, 8}, {0, 4, 4, 8}, {2, 0, 4, 4},
                                    {0, 2, 2, 4}, {1, 0, 2, 2}, {0, 1, 1, 2}};
  for (const Pass& p : passes) {
    if (p.x0 >= s.Width || p.y0 >= s.Height) continue;  // an empty pass has no scan lines
    // Rounds up: width 10 in the second pass gives (10 - 4 + 7) / 8 = 1 pixel. The check above
    // keeps the unsigned subtraction from wrapping.
    const std::uint32_t count = (s.Width - p.x0 + p.dx - 1) / p.dx;
    for (std::uint32_t y = p.y0; y < s.Height; y += p.dy) PackRow(s, y, p.x0, p.dx, count, raw);
  }
  return raw;
}

Bytes Encode(const PngLayout& s) {
  Bytes f = Signature();
  Append(f, Chunk("IHDR", IhdrData(s.Width, s.Height, s.BitDepth, s.ColorType, s.Interlaced ? 1 : 0)));
  // PNG wants the palette before tRNS and both before IDAT.
  if (!s.Palette.empty()) Append(f, Chunk("PLTE", s.Palette));
  if (!s.Trns.empty()) Append(f, Chunk("tRNS", s.Trns));
  Append(f, Chunk("IDAT", Zlib(RawImage(s))));
  Append(f, Chunk("IEND", {}));
  return f;
}

void Append(Bytes& To, const Bytes& From) { To.insert(To.end(), From.begin(), From.end()); }

void WriteFileBytes(const std::wstring& Path, const Bytes& Data) {
  HANDLE h = CreateFileW(Path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) throw std::runtime_error("cannot create a test file");
  DWORD done = 0;
  // Empty data skips the write; done stays 0 and matches the size. The result is checked only
  // after the handle is closed, so a failed write doesn't leak it.
  const BOOL ok = Data.empty() || WriteFile(h, Data.data(), static_cast<DWORD>(Data.size()), &done, nullptr);
  CloseHandle(h);
  if (!ok || done != Data.size()) throw std::runtime_error("cannot write a test file");
}

}  // namespace pngtest
