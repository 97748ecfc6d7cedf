/*
 * Builds PNG files in memory and can write them to disk. A layout's samples are packed into
 * scanlines, wrapped as a zlib stream and framed as chunks with a CRC, which are joined behind the
 * signature. These stages return plain byte vectors, so a caller can take one and alter or join
 * the pieces itself. Blank pictures skip the samples and write their compressed stream directly.
 * Field values and sample counts are not checked, so a layout must be consistent beforehand.
 */
#include "PngFixtures.h"

#include <windows.h>

#include <cstring>
#include <stdexcept>

namespace fixtures {
namespace {

void Put32(Bytes& b, uint32_t v) {
  b.push_back(uint8_t(v >> 24));
  b.push_back(uint8_t(v >> 16));
  b.push_back(uint8_t(v >> 8));
  b.push_back(uint8_t(v));
}

// Packs one row of samples at the given depth, most significant bits first.
void PackRow(Bytes& out, const uint16_t* samples, size_t count, uint8_t depth) {
  if (depth == 16) {
    for (size_t i = 0; i < count; ++i) {
      out.push_back(uint8_t(samples[i] >> 8));
      out.push_back(uint8_t(samples[i]));
    }
    return;
  }
  if (depth == 8) {
    for (size_t i = 0; i < count; ++i) out.push_back(uint8_t(samples[i]));
    return;
  }
  // Depths 1, 2 and 4 divide 8, so a sample never straddles two bytes. Each must be below 1 <<
  // depth, or its high bits spill into its neighbour. At depth 2 the samples 1, 2, 3 shift by 6, 4
  // and 2 and give 0x6C.
  uint8_t acc = 0;
  int used = 0;
  for (size_t i = 0; i < count; ++i) {
    acc = uint8_t(acc | (samples[i] << (8 - depth - used)));
    used += depth;
    if (used == 8) {
      out.push_back(acc);
      acc = 0;
      used = 0;
    }
  }
  if (used) out.push_back(acc);
}

struct Pass {
  uint32_t x0, y0, dx, dy;
};
constexpr Pass kAdam7[7] = {{0, 0, 8, 8}, {4, 0, 8, 8}, {0, 4, 4, 8}, {2, 0, 4, 4},
                            {0, 2, 2, 4}, {1, 0, 2, 2}, {0, 1, 1, 2}};

}  // namespace

unsigned Channels(uint8_t colorType) {
  switch (colorType) {
    case 2: return 3;
    case 4: return 2;
    case 6: return 4;
    default: return 1;
  }
}

// The reflected CRC-32 that PNG uses, worked bit by bit without a table; empty input gives 0.
uint32_t Crc32(const uint8_t* p, size_t n) {
  uint32_t c = 0xFFFFFFFFu;
  for (size_t i = 0; i < n; ++i) {
    c ^= p[i];
    for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
  }
  return c ^ 0xFFFFFFFFu;
}

Bytes Signature() { return {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'}; }

Bytes Chunk(const char type[4], const Bytes& data) {
  Bytes b;
  Put32(b, uint32_t(data.size()));
  b.insert(b.end(), type, type + 4);
  b.insert(b.end(), data.begin(), data.end());
  // The CRC covers type and data but not the length, hence the 4 bytes skipped in front.
  Put32(b, Crc32(b.data() + 4, data.size() + 4));
  return b;
}

Bytes HeaderData(uint32_t width, uint32_t height, uint8_t depth, uint8_t colorType,
                 uint8_t interlace) {
  Bytes d;
  Put32(d, width);
  Put32(d, height);
  d.insert(d.end(), {depth, colorType, 0, 0, interlace});
  return d;
}

Bytes StoredZlib(const Bytes& raw) {
  Bytes z{0x78, 0x01};
  size_t at = 0;
  // The body runs at least once, so empty input still gets the final block deflate needs. 70000
  // bytes become blocks of 65535, the most a 16-bit length holds, and 4465.
  do {
    const size_t n = std::min<size_t>(65535, raw.size() - at);
    const bool last = at + n == raw.size();
    z.push_back(last ? 1 : 0);
    z.push_back(uint8_t(n));
    z.push_back(uint8_t(n >> 8));
    z.push_back(uint8_t(~n));
    z.push_back(uint8_t(~n >> 8));
    z.insert(z.end(), raw.begin() + at, raw.begin() + at + n);
    at += n;
  } while (at < raw.size());
  uint32_t a = 1, b = 0;
  for (uint8_t v : raw) {
    a = (a + v) % 65521;
    b = (b + a) % 65521;
  }
  Put32(z, (b << 16) | a);
  return z;
}

Bytes RawScanlines(const PngLayout& s) {
  const unsigned ch = Channels(s.ColorType);
  Bytes raw;
  std::vector<uint16_t> row;
  const Pass whole{0, 0, 1, 1};
  const Pass* passes = s.Interlaced ? kAdam7 : &whole;
  const int passCount = s.Interlaced ? 7 : 1;
  // Without interlacing, one pass with steps of 1 visits every pixel. A picture 3 wide gets no row
  // from the second Adam7 pass, which starts at column 4.
  for (int p = 0; p < passCount; ++p) {
    const Pass& ps = passes[p];
    for (uint32_t y = ps.y0; y < s.Height; y += ps.dy) {
      row.clear();
      for (uint32_t x = ps.x0; x < s.Width; x += ps.dx)
        for (unsigned c = 0; c < ch; ++c)
          row.push_back(s.Samples[(size_t(y) * s.Width + x) * ch + c]);
      if (row.empty()) continue;  // an empty pass has no scanlines at all
      raw.push_back(0);
      PackRow(raw, row.data(), row.size(), s.BitDepth);
    }
  }
  return raw;
}

Bytes WritePng(const PngLayout& s) {
  Bytes png = Signature();
  auto add = [&png](const Bytes& c) { png.insert(png.end(), c.begin(), c.end()); };
  add(Chunk("IHDR", HeaderData(s.Width, s.Height, s.BitDepth, s.ColorType, s.Interlaced)));
  // PNG wants the palette before tRNS and both before the image data, so these calls must keep
  // their order.
  if (!s.Palette.empty()) {
    Bytes plte;
    for (const auto& e : s.Palette) plte.insert(plte.end(), e.begin(), e.end());
    add(Chunk("PLTE", plte));
  }
  if (!s.Transparency.empty()) add(Chunk("tRNS", s.Transparency));
  add(Chunk("IDAT", StoredZlib(RawScanlines(s))));
  add(Chunk("IEND", {}));
  return png;
}

PngLayout RandomRgba(uint32_t width, uint32_t height, uint32_t seed) {
  PngLayout s;
  s.Width = width;
  s.Height = height;
  s.ColorType = 6;
  uint32_t state = seed;
  for (size_t i = 0; i < size_t(width) * height * 4; ++i) {
    // Unsigned wrap-around makes a seed give the same picture each time. The sample comes from the
    // top byte, as the low bits of such a generator repeat quickly.
    state = state * 1664525u + 1013904223u;
    uint16_t v = uint16_t(state >> 24);
    // Biased towards the edge values where rounding and clearing go wrong.
    if ((state & 0x300) == 0) v = (state & 0x400) ? 255 : 0;
    s.Samples.push_back(v);
  }
  return s;
}

void FillSamples(PngLayout& layout, const std::function<PixelSamples(uint32_t x, uint32_t y)>& sample) {
  const unsigned ch = Channels(layout.ColorType);
  layout.Samples.clear();
  for (uint32_t y = 0; y < layout.Height; ++y)
    for (uint32_t x = 0; x < layout.Width; ++x) {
      const PixelSamples v = sample(x, y);
      layout.Samples.insert(layout.Samples.end(), v.begin(), v.begin() + ch);
    }
}

namespace {

// Deflate's bit order: values low bit first, Huffman codes high bit first.
class BitWriter {
 public:
  void Value(uint32_t v, int bits) {
    for (int i = 0; i < bits; ++i) Bit((v >> i) & 1);
  }
  void Code(uint32_t code, int bits) {
    for (int i = bits - 1; i >= 0; --i) Bit((code >> i) & 1);
  }
  Bytes Take() {
    // Unused high bits of the last byte stay 0. The buffer is moved out, so this must be the
    // writer's last call.
    if (m_used) m_out.push_back(m_acc);
    return std::move(m_out);
  }

 private:
  void Bit(uint32_t b) {
    m_acc = uint8_t(m_acc | (b << m_used));
    if (++m_used == 8) {
      m_out.push_back(m_acc);
      m_acc = 0;
      m_used = 0;
    }
  }
  Bytes m_out;
  uint8_t m_acc = 0;
  int m_used = 0;
};

// A zlib stream of `count` zero bytes: one literal 0, then copies of 258
// bytes at distance 1, the rest as literals; one block of fixed codes.
Bytes ZeroZlib(uint64_t count) {
  BitWriter w;
  w.Value(1, 1);  // last block
  w.Value(1, 2);  // fixed Huffman codes
  uint64_t left = count;
  auto literalZero = [&w] { w.Code(0x30, 8); };  // literals 0..143: 0x30 + value, 8 bits
  // A copy at distance 1 needs a byte before it, so the first zero is a literal. 600 bytes become
  // 1 literal, 2 copies covering 516, and 83 literals.
  if (left > 0) {
    literalZero();
    --left;
  }
  while (left >= 258) {
    w.Code(0xC5, 8);  // length 258: symbol 285, 0xC0 + 5, 8 bits
    w.Code(0, 5);     // distance 1: code 0, 5 bits
    left -= 258;
  }
  for (; left > 0; --left) literalZero();
  w.Code(0, 7);  // end of block: symbol 256, 7 zero bits
  Bytes z = {0x78, 0x01};
  Append(z, w.Take());
  // Adler-32 of zeros: a stays 1, b adds 1 per byte.
  const uint32_t b = uint32_t(count % 65521);
  Put32(z, (b << 16) | 1);
  return z;
}

}  // namespace

// Filter bytes and pixels are all 0, so the image data is one run of zeros that is only counted,
// never held in memory. The count is 64-bit: 40000 x 40000 needs 6400040000 bytes.
Bytes BlankRgbaPng(uint32_t width, uint32_t height) {
  Bytes png = Signature();
  Append(png, Chunk("IHDR", HeaderData(width, height, 8, 6, 0)));
  // Each scanline: filter byte 0, then width * 4 zero bytes.
  Append(png, Chunk("IDAT", ZeroZlib(uint64_t(height) * (1 + uint64_t(width) * 4))));
  Append(png, Chunk("IEND", {}));
  return png;
}

void Append(Bytes& to, const Bytes& from) { to.insert(to.end(), from.begin(), from.end()); }

void WriteFileBytes(const std::wstring& path, const Bytes& data) {
  HANDLE h = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) throw std::runtime_error("cannot create a test file");
  DWORD done = 0;
  // Empty data skips the write, and done stays 0 to match. A short write throws below, after the
  // handle is closed.
  const BOOL ok = data.empty() || WriteFile(h, data.data(), static_cast<DWORD>(data.size()), &done, nullptr);
  CloseHandle(h);
  if (!ok || done != data.size()) throw std::runtime_error("cannot write a test file");
}

}  // namespace fixtures
