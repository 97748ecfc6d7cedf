// Pixlode.dll, loaded from the build as the tool loads it.
#include <gtest/gtest.h>
#include <objbase.h>
#include <windows.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "Pixlode/PixlodeApi.h"
#include "PngFixtures.h"
#include "SiblingDll.h"

using fixtures::Bytes;
using fixtures::PngLayout;
using siblings_test::SiblingDll;

namespace {

// Data is borrowed and must outlive the stream. Position never passes the end of Data, which keeps
// the subtraction in ReadMemory from wrapping, and it shows a test how far the library has read.
struct MemoryStream {
  const Bytes* Data = nullptr;
  size_t Position = 0;
};

int32_t PIXLODE_CALL ReadMemory(void* context, void* buffer, int32_t count) {
  auto* s = static_cast<MemoryStream*>(context);
  // Near the end fewer bytes are given than asked for: with 10 left and 16 wanted the answer is
  // 10, and the next call returns 0 for the end of the data.
  const size_t n = std::min<size_t>(size_t(count), s->Data->size() - s->Position);
  std::memcpy(buffer, s->Data->data() + s->Position, n);
  s->Position += n;
  return int32_t(n);
}

// The context is ignored, so callers may pass null with this reader.
int32_t PIXLODE_CALL ReadFailing(void*, void*, int32_t) { return -1; }

// Answers more than it was asked for: the library must not trust it.
int32_t PIXLODE_CALL ReadOverclaiming(void* context, void* buffer, int32_t count) {
  // The buffer itself is filled correctly and never past `count`; only the returned number is
  // false, 9 for a request of 8. At the end of the data it still answers 0.
  const int32_t got = ReadMemory(context, buffer, count);
  return got > 0 ? count + 1 : 0;
}

// A valid 16 x 16 header, then ancillary chunks with correct CRCs forever.
struct EndlessStream {
  // Prefix is served once, then Filler over and over. Filler must not be empty, as its size is the
  // divisor in ReadEndless. Served counts all bytes given out and is also the position in the
  // stream.
  Bytes Prefix;
  Bytes Filler;
  uint64_t Served = 0;
};

int32_t PIXLODE_CALL ReadEndless(void* context, void* buffer, int32_t count) {
  auto* s = static_cast<EndlessStream*>(context);
  auto* out = static_cast<uint8_t*>(buffer);
  for (int32_t i = 0; i < count; ++i, ++s->Served) {
    // With a prefix of 33 bytes, byte 33 of the stream is Filler[0], and the index wraps each time
    // a whole filler chunk has been served.
    out[i] = s->Served < s->Prefix.size()
                 ? s->Prefix[s->Served]
                 : s->Filler[(s->Served - s->Prefix.size()) % s->Filler.size()];
  }
  return count;
}

struct Sink {
  Bytes Data;
  int32_t AcceptAtMost = INT32_MAX;  // total bytes before it refuses
};

int32_t PIXLODE_CALL WriteMemory(void* context, const void* buffer, int32_t count) {
  auto* s = static_cast<Sink*>(context);
  // Data never grows past AcceptAtMost, so the difference is not negative. With a limit of 10 and
  // 8 bytes held, a write of 4 stores 2 and returns 2, and that short count is the refusal the
  // writer must notice.
  const int32_t take = std::min<int32_t>(count, s->AcceptAtMost - int32_t(s->Data.size()));
  auto* p = static_cast<const uint8_t*>(buffer);
  s->Data.insert(s->Data.end(), p, p + take);
  return take;
}

// What a PNG decoder must deliver for `layout`, as 8-bit R, G, B, A: samples
// scaled to 8 bits, palette looked up, tRNS applied.
Bytes ExpectedRgba(const PngLayout& s) {
  // Small depths are stretched over the full range: at depth 2 the sample 2 becomes 2 * 255 / 3 =
  // 170. The division is exact for depths 1, 2 and 4, so rounding plays no part.
  auto scale = [&s](uint16_t v) -> uint8_t {
    if (s.BitDepth == 16) return uint8_t(v >> 8);
    if (s.BitDepth == 8) return uint8_t(v);
    return uint8_t(v * 255 / ((1 << s.BitDepth) - 1));
  };
  // tRNS keeps two bytes for each key sample, high byte first, at every depth: {0x12, 0x05} gives
  // 0x1205. It may be called only when hasKey is true, which the && in the callers ensures.
  auto key = [&s](unsigned i) { return uint16_t((s.Transparency[2 * i] << 8) | s.Transparency[2 * i + 1]); };
  const unsigned ch = fixtures::Channels(s.ColorType);
  const bool hasKey = !s.Transparency.empty();
  Bytes out;
  for (size_t i = 0; i < size_t(s.Width) * s.Height; ++i) {
    const uint16_t* v = &s.Samples[i * ch];
    switch (s.ColorType) {
      case 0:
        // The key is compared with the raw sample and not with the scaled one, since different
        // 16-bit samples can share one 8-bit value.
        out.insert(out.end(), {scale(v[0]), scale(v[0]), scale(v[0]),
                               uint8_t(hasKey && v[0] == key(0) ? 0 : 255)});
        break;
      case 2:
        out.insert(out.end(),
                   {scale(v[0]), scale(v[1]), scale(v[2]),
                    uint8_t(hasKey && v[0] == key(0) && v[1] == key(1) && v[2] == key(2) ? 0 : 255)});
        break;
      case 3: {
        const auto& e = s.Palette[v[0]];
        // The alpha list may be shorter than the palette, and indices past its end are opaque.
        // With 5 entries, index 4 takes its alpha from the list and index 5 gets 255.
        out.insert(out.end(), {e[0], e[1], e[2],
                               uint8_t(v[0] < s.Transparency.size() ? s.Transparency[v[0]] : 255)});
        break;
      }
      case 4:
        out.insert(out.end(), {scale(v[0]), scale(v[0]), scale(v[0]), scale(v[1])});
        break;
      default:
        out.insert(out.end(), {scale(v[0]), scale(v[1]), scale(v[2]), scale(v[3])});
        break;
    }
  }
  return out;
}

bool AnyTranslucent(const Bytes& rgba) {
  // Alpha is every fourth byte, starting at 3. The answer decides which colour type the library
  // should return: 6 if some pixel is not opaque, 2 otherwise.
  for (size_t i = 3; i < rgba.size(); i += 4)
    if (rgba[i] != 255) return true;
  return false;
}

uint32_t Lcg(uint32_t& state) {
  // Unsigned overflow wraps by definition, so a seed gives the same sequence everywhere. The low 8
  // bits are dropped because in such a generator they repeat after short periods. Results are
  // below 2^24.
  state = state * 1664525u + 1013904223u;
  return state >> 8;
}

// Samples of the given depth; 16-bit ones are b * 257 + d (d < 128), whose
// 8-bit reduction is b whether a decoder keeps the high byte or rounds.
PngLayout Pattern(uint32_t w, uint32_t h, uint8_t depth, uint8_t colorType, bool interlaced,
                uint32_t seed) {
  // `seed` is a copy, so equal arguments always build the same picture. A test can therefore call
  // this twice and get matching data.
  PngLayout s;
  s.Width = w;
  s.Height = h;
  s.BitDepth = depth;
  s.ColorType = colorType;
  s.Interlaced = interlaced;
  const unsigned ch = fixtures::Channels(colorType);
  for (size_t i = 0; i < size_t(w) * h * ch; ++i) {
    const uint32_t r = Lcg(seed);
    if (depth == 16) {
      const uint32_t b = r & 0xFF;
      // The second bound keeps the low byte, b + d, from carrying into the high byte. For b = 200,
      // d is at most 55 and the low byte at most 255; for b = 255, d is 0 and the sample is 65535,
      // the largest that fits.
      s.Samples.push_back(uint16_t(b * 257 + ((r >> 8) % std::min<uint32_t>(128, 256 - b))));
    } else {
      s.Samples.push_back(uint16_t(r % (1u << depth)));
    }
  }
  return s;
}

PngLayout PalettePattern(uint32_t w, uint32_t h, uint8_t depth, bool interlaced, size_t alphaEntries,
                       uint32_t seed) {
  // Pattern works on its own copy of `seed`, so the colours below start from the same point of the
  // sequence as the indices.
  PngLayout s = Pattern(w, h, depth, 3, interlaced, seed);
  // The palette is filled for the whole range of the depth, so every index that Pattern can
  // produce has a colour.
  for (unsigned i = 0; i < (1u << depth); ++i) {
    const uint32_t r = Lcg(seed);
    s.Palette.push_back({uint8_t(r), uint8_t(r >> 8), uint8_t(r >> 16)});
  }
  // Alpha starts at 0 and climbs by 37, wrapping at 256: entry 7 is 259, stored as 3. With
  // `alphaEntries` 0 the list stays empty and the picture is opaque.
  for (size_t i = 0; i < alphaEntries; ++i) s.Transparency.push_back(uint8_t(i * 37));
  return s;
}

class PixlodeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A fatal failure in SetUp keeps the test body from running, so no test calls through a null
    // function pointer.
    ASSERT_TRUE(m_dll.Loaded());
    ReadPng = m_dll.Proc<ReadPngExFn>("ReadPngEx");
    FreePng = m_dll.Proc<FreePngDataFn>("FreePngData");
    WritePng = m_dll.Proc<WritePngExFn>("WritePngEx");
    AllocatePng = m_dll.Proc<AllocatePngDataFn>("AllocatePngData");
    ASSERT_TRUE(ReadPng && FreePng && WritePng && AllocatePng);
  }

  // Decodes `png`; returns the rows as 4-byte pixels (alpha 255 added for
  // RGB rows) and the colour type through `colorType`.
  bool Decode(const Bytes& png, Bytes& rgba, uint32_t& colorType, PngData* keep = nullptr) {
    MemoryStream stream{&png, 0};
    PngData data;
    std::memset(&data, 0xCD, sizeof data);  // the tool hands in an uninitialised record
    // The record was filled with 0xCD, so a zero width and null rows show that the library cleared
    // it on failure. `keep` is left unwritten in that case.
    if (!ReadPng(&data, ReadMemory, &stream)) {
      EXPECT_EQ(0u, data.Width);
      EXPECT_EQ(nullptr, data.Rows);
      return false;
    }
    EXPECT_EQ(8u, data.BitDepth);
    colorType = data.ColorType;
    const unsigned bpp = data.ColorType == PIXLODE_COLOR_RGBA ? 4 : 3;
    // Rows carry no padding: a width of 13 gives 39 bytes for RGB and 52 for RGBA.
    EXPECT_EQ(data.Width * bpp, data.RowBytes);
    rgba.clear();
    for (uint32_t y = 0; y < data.Height; ++y)
      for (uint32_t x = 0; x < data.Width; ++x) {
        const uint8_t* p = data.Rows[y] + x * bpp;
        rgba.insert(rgba.end(), {p[0], p[1], p[2], uint8_t(bpp == 4 ? p[3] : 255)});
      }
    // With `keep` the rows pass to the caller, who must call FreePng on that record. The copy is
    // shallow, so freeing here as well would leave the caller with dangling rows.
    if (keep)
      *keep = data;
    else
      FreePng(&data);
    return true;
  }

  SiblingDll m_dll{siblings_test::ProgramFolder() + L"Pixlode.dll"};
  ReadPngExFn ReadPng = nullptr;
  FreePngDataFn FreePng = nullptr;
  WritePngExFn WritePng = nullptr;
  AllocatePngDataFn AllocatePng = nullptr;
};

TEST_F(PixlodeTest, TwoByOneRgbaKeepsStraightColourAndAlpha) {
  PngLayout s;
  s.Width = 2;
  s.Height = 1;
  // The first pixel is fully transparent but coloured. A decoder that premultiplied alpha would
  // return 0, 0, 0 for it and about half the values for the second.
  s.Samples = {10, 20, 30, 0, 10, 20, 30, 128};
  const Bytes png = fixtures::WritePng(s);
  MemoryStream stream{&png, 0};
  PngData data{};
  ASSERT_NE(0, ReadPng(&data, ReadMemory, &stream));
  EXPECT_EQ(2u, data.Width);
  EXPECT_EQ(1u, data.Height);
  EXPECT_EQ(6u, data.ColorType);
  const Bytes row(data.Rows[0], data.Rows[0] + 8);
  EXPECT_EQ((Bytes{10, 20, 30, 0, 10, 20, 30, 128}), row);
  FreePng(&data);
  // Freeing also resets the record, so stale row pointers do not remain in it.
  EXPECT_EQ(nullptr, data.Rows);
  EXPECT_EQ(0u, data.Width);
}

TEST_F(PixlodeTest, RgbImageComesBackAsRgbRowsTopRowFirst) {
  PngLayout s;
  s.Width = 1;
  s.Height = 3;
  s.ColorType = 2;
  s.Samples = {1, 2, 3, 4, 5, 6, 7, 8, 9};
  const Bytes png = fixtures::WritePng(s);
  MemoryStream stream{&png, 0};
  PngData data{};
  ASSERT_NE(0, ReadPng(&data, ReadMemory, &stream));
  EXPECT_EQ(2u, data.ColorType);
  // Nine different values settle two things at once: swapped channels would give 3, 2, 1, and rows
  // stored from the bottom up would give 7, 8, 9 here.
  EXPECT_EQ((Bytes{1, 2, 3}), Bytes(data.Rows[0], data.Rows[0] + 3));
  EXPECT_EQ((Bytes{7, 8, 9}), Bytes(data.Rows[2], data.Rows[2] + 3));
  FreePng(&data);
}

struct FormCase {
  const char* Name;
  PngLayout Layout;
};

std::vector<FormCase> Forms() {
  std::vector<FormCase> cases;
  auto add = [&cases](const char* name, PngLayout s) { cases.push_back({name, std::move(s)}); };
  // A width of 13 makes packed rows end inside a byte: at 1 bit a row is 13 bits in 2 bytes, at 2
  // bits 26 in 4, and at 4 bits 52 in 7. A decoder that ignored the padding would shift the
  // following rows.
  add("rgb8", Pattern(13, 7, 8, 2, false, 1));
  add("rgb16", Pattern(13, 7, 16, 2, false, 2));
  add("rgba8", Pattern(13, 7, 8, 6, false, 3));
  add("rgba16", Pattern(13, 7, 16, 6, false, 4));
  add("grey1", Pattern(13, 7, 1, 0, false, 5));
  add("grey2", Pattern(13, 7, 2, 0, false, 6));
  add("grey4", Pattern(13, 7, 4, 0, false, 7));
  add("grey8", Pattern(13, 7, 8, 0, false, 8));
  add("grey16", Pattern(13, 7, 16, 0, false, 9));
  add("greyAlpha8", Pattern(13, 7, 8, 4, false, 10));
  add("greyAlpha16", Pattern(13, 7, 16, 4, false, 11));
  add("palette1", PalettePattern(13, 7, 1, false, 0, 12));
  add("palette2", PalettePattern(13, 7, 2, false, 0, 13));
  add("palette4", PalettePattern(13, 7, 4, false, 0, 14));
  add("palette8", PalettePattern(13, 7, 8, false, 0, 15));
  add("palette4WithAlpha", PalettePattern(13, 7, 4, false, 5, 16));
  add("palette8WithAlpha", PalettePattern(13, 7, 8, false, 256, 17));
  {
    PngLayout s = Pattern(13, 7, 8, 2, false, 18);
    s.Samples[0] = 9, s.Samples[1] = 8, s.Samples[2] = 7;  // the key colour, once
    s.Samples[3] = 9, s.Samples[4] = 8, s.Samples[5] = 6;  // one step away: opaque
    s.Transparency = {0, 9, 0, 8, 0, 7};
    add("rgb8Key", s);
  }
  {
    PngLayout s = Pattern(13, 7, 16, 2, false, 19);
    // Same 8-bit colour, different 16-bit samples: only the exact key is clear.
    s.Samples[0] = 0x1205, s.Samples[1] = 0x3405, s.Samples[2] = 0x5605;
    s.Samples[3] = 0x1206, s.Samples[4] = 0x3405, s.Samples[5] = 0x5605;
    s.Transparency = {0x12, 0x05, 0x34, 0x05, 0x56, 0x05};
    add("rgb16Key", s);
  }
  {
    PngLayout s = Pattern(13, 7, 8, 0, false, 20);
    // Puts the key value into the picture for certain, so at least one pixel is clear and the
    // result must be RGBA.
    s.Samples[5] = 77;
    s.Transparency = {0, 77};
    add("grey8Key", s);
  }
  {
    PngLayout s = Pattern(13, 7, 2, 0, false, 21);
    // The key is the raw sample 2. Its scaled value, 170, must not be what the decoder compares.
    s.Transparency = {0, 2};
    add("grey2Key", s);
  }
  // At 19 x 11 the picture holds whole 8 x 8 interlace tiles as well as cut ones on both edges.
  add("rgba8Interlaced", Pattern(19, 11, 8, 6, true, 22));
  add("grey16Interlaced", Pattern(19, 11, 16, 0, true, 23));
  add("palette2Interlaced", PalettePattern(19, 11, 2, true, 3, 24));
  // At 3 x 2 the second, third and fifth interlace passes contain no pixels. Such passes have no
  // scanlines in the data, and a decoder that expected filter bytes for them would lose its place.
  add("rgb8InterlacedTiny", Pattern(3, 2, 8, 2, true, 25));
  {
    PngLayout s = Pattern(5, 4, 8, 6, false, 26);
    // The file is stored as RGBA, yet with every alpha at 255 the expected colour type is 2.
    for (size_t i = 3; i < s.Samples.size(); i += 4) s.Samples[i] = 255;
    add("rgbaAllOpaque", s);
  }
  return cases;
}

TEST_F(PixlodeTest, EveryPngFormDecodesToEightBitRgbOrRgba) {
  for (const FormCase& c : Forms()) {
    SCOPED_TRACE(c.Name);
    // The expected pixels come from the layout alone, without the library, so an error in decoding
    // cannot hide in both sides of the comparison.
    const Bytes expected = ExpectedRgba(c.Layout);
    Bytes rgba;
    uint32_t colorType = 0;
    ASSERT_TRUE(Decode(fixtures::WritePng(c.Layout), rgba, colorType));
    EXPECT_EQ(AnyTranslucent(expected) ? 6u : 2u, colorType);
    EXPECT_EQ(expected, rgba);
  }
}

TEST_F(PixlodeTest, ReadsNothingBeyondTheEndChunk) {
  Bytes png = fixtures::WritePng(Pattern(4, 4, 8, 2, false, 30));
  const size_t length = png.size();
  png.insert(png.end(), {'t', 'r', 'a', 'i', 'l'});
  MemoryStream stream{&png, 0};
  PngData data{};
  ASSERT_NE(0, ReadPng(&data, ReadMemory, &stream));
  // Position counts the bytes handed out, so reading ahead into a buffer would be noticed even if
  // the picture decoded correctly.
  EXPECT_EQ(length, stream.Position);
  FreePng(&data);
}

// --- Damaged input -------------------------------------------------------

Bytes Concat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// A PNG whose header claims the given size and whose data is that of a
// 1 x 1 picture, every CRC correct.
Bytes ClaimingSize(uint32_t w, uint32_t h) {
  return Concat({fixtures::Signature(), fixtures::Chunk("IHDR", fixtures::HeaderData(w, h, 8, 6, 0)),
                 fixtures::Chunk("IDAT", fixtures::StoredZlib({0, 1, 2, 3, 4})),
                 fixtures::Chunk("IEND", {})});
}

Bytes WithHeader(uint8_t depth, uint8_t colorType, uint8_t interlace, uint8_t compression = 0) {
  Bytes ihdr = fixtures::HeaderData(2, 2, depth, colorType, interlace);
  // Byte 10 of the header data is the compression method, after four bytes each of width and
  // height and one each of depth and colour type. It is changed before Chunk computes the CRC, so
  // a refusal comes from the value and not from the checksum.
  ihdr[10] = compression;
  return Concat({fixtures::Signature(), fixtures::Chunk("IHDR", ihdr),
                 fixtures::Chunk("IDAT", fixtures::StoredZlib(Bytes(64, 0))),
                 fixtures::Chunk("IEND", {})});
}

TEST_F(PixlodeTest, DamagedFilesAreRefusedWithNothingAllocated) {
  const Bytes good = fixtures::WritePng(Pattern(8, 8, 8, 6, false, 40));
  const Bytes sig = fixtures::Signature();
  const Bytes ihdr = fixtures::Chunk("IHDR", fixtures::HeaderData(8, 8, 8, 6, 0));
  const Bytes iend = fixtures::Chunk("IEND", {});
  const Bytes raw = fixtures::RawScanlines(Pattern(8, 8, 8, 6, false, 40));
  // The signature takes 8 bytes and the IHDR chunk 25, so this is 33, the place of the length
  // field of the next chunk.
  const size_t idatAt = sig.size() + ihdr.size();

  // Works on a copy, so each case has a single damaged byte. Offset 29 is the first CRC byte of
  // IHDR: 8 for the signature, 4 for the length, 4 for the type and 13 for the data. IEND is 12
  // bytes long, so size - 13 is the last CRC byte of the chunk before it.
  auto flip = [&good](size_t at) {
    Bytes b = good;
    b[at] ^= 0x10;
    return b;
  };
  Bytes badZlibHeader = fixtures::StoredZlib(raw);
  badZlibHeader[0] = 0x77;  // not deflate
  // Keeps 132 of the 264 bytes, which are 8 rows of a filter byte and 32 pixel bytes. It is
  // wrapped again with correct checksums below, so the missing rows are the only error.
  Bytes shortData(raw.begin(), raw.begin() + raw.size() / 2);
  Bytes badAdler = fixtures::StoredZlib(raw);
  // The last four bytes of a zlib stream are the Adler-32 of the data. Chunk puts a matching CRC
  // around the altered stream, so only the zlib check can find this.
  badAdler.back() ^= 1;
  Bytes bmp = {'B', 'M', 0x3E, 0, 0, 0, 0, 0, 0, 0, 0x36, 0, 0, 0};

  const struct {
    const char* Name;
    Bytes Data;
  } cases[] = {
      {"empty", {}},
      {"signature only", sig},
      {"bitmap file", bmp},
      {"signature off by a bit", flip(1)},
      {"cut inside IHDR", Bytes(good.begin(), good.begin() + 20)},
      {"cut inside IDAT", Bytes(good.begin(), good.begin() + idatAt + 40)},
      {"no IEND", Bytes(good.begin(), good.end() - 12)},
      {"IHDR CRC wrong", flip(29)},
      {"IDAT CRC wrong", flip(good.size() - 13)},
      {"pixel byte changed", flip(idatAt + 30)},
      {"zlib header wrong", Concat({sig, ihdr, fixtures::Chunk("IDAT", badZlibHeader), iend})},
      {"zlib checksum wrong", Concat({sig, ihdr, fixtures::Chunk("IDAT", badAdler), iend})},
      {"half the scanlines", Concat({sig, ihdr, fixtures::Chunk("IDAT", fixtures::StoredZlib(shortData)), iend})},
      {"no IDAT", Concat({sig, ihdr, iend})},
      {"IDAT before IHDR", Concat({sig, fixtures::Chunk("IDAT", fixtures::StoredZlib(raw)), ihdr, iend})},
      {"palette without PLTE", Concat({sig, fixtures::Chunk("IHDR", fixtures::HeaderData(8, 8, 8, 3, 0)),
                                       fixtures::Chunk("IDAT", fixtures::StoredZlib(Bytes(72, 0))), iend})},
      {"chunk length above 2^31", [&] {
         // The length field reads 0x80000000 and nothing follows the type. A reader that took the
         // length as signed, or reserved memory for it first, would go wrong here.
         Bytes b = Concat({sig, ihdr, {0x80, 0, 0, 0, 'I', 'D', 'A', 'T'}});
         return b;
       }()},
      {"chunk type not letters", Concat({sig, ihdr, fixtures::Chunk("ID@T", fixtures::StoredZlib(raw)), iend})},
      {"zero width", ClaimingSize(0, 1)},
      {"zero height", ClaimingSize(1, 0)},
      {"width 16385", ClaimingSize(16385, 1)},
      {"height 16385", ClaimingSize(1, 16385)},
      {"20000 x 20000", ClaimingSize(20000, 20000)},
      {"4294967295 squared", ClaimingSize(0xFFFFFFFFu, 0xFFFFFFFFu)},
      {"16384 squared with a few bytes of data", ClaimingSize(16384, 16384)},
      {"depth 4 truecolour", WithHeader(4, 2, 0)},
      {"colour type 5", WithHeader(8, 5, 0)},
      {"interlace method 2", WithHeader(8, 6, 2)},
      {"compression method 1", WithHeader(8, 6, 0, 1)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    Bytes rgba;
    uint32_t colorType = 0;
    // Decode also checks that the record comes back with zero width and null rows, which is the
    // second half of what each case demands.
    EXPECT_FALSE(Decode(c.Data, rgba, colorType));
  }
}

// A few hundred kilobytes may claim any size up to 16384 x 16384; the area
// is capped at 4096 x 4096 before any pixel memory is reserved.
TEST_F(PixlodeTest, TheAreaIsCappedAtSixteenMegapixels) {
  // 4097 x 4096 is one column too many. 16384 x 1025 is 16793600 pixels against a cap of 16777216,
  // although each side is within the limit for a dimension.
  const struct {
    uint32_t W, H;
    bool Accepted;
  } cases[] = {{4096, 4096, true}, {4097, 4096, false}, {16384, 1025, false}, {16384, 16384, false}};
  for (const auto& c : cases) {
    const Bytes png = fixtures::BlankRgbaPng(c.W, c.H);
    // The file stays small while the claimed pixels do not: 16384 x 16384 in RGBA would be 1 GiB.
    // A refusal thus has to come from the area and not from the length of the input.
    ASSERT_LT(png.size(), 8u << 20);
    MemoryStream stream{&png, 0};
    PngData data;
    std::memset(&data, 0xCD, sizeof data);
    EXPECT_EQ(c.Accepted, ReadPng(&data, ReadMemory, &stream) != 0) << c.W << "x" << c.H;
    if (c.Accepted) {
      EXPECT_EQ(c.W, data.Width);
      EXPECT_EQ(c.H, data.Height);
      // Reads the very last byte of the picture, so the final row has to be present in full
      // length.
      EXPECT_EQ(0, data.Rows[c.H - 1][c.W * 4 - 1]);
      FreePng(&data);
    } else {
      EXPECT_EQ(nullptr, data.Rows);
    }
    // `made` starts uninitialised and is freed even when the allocation is refused. AllocatePng
    // must therefore leave a record that FreePng can take in both cases.
    PngData made;
    EXPECT_EQ(c.Accepted, AllocatePng(&made, c.W, c.H, 6) != 0) << c.W << "x" << c.H;
    FreePng(&made);
  }
  static_assert(PIXLODE_MAX_PIXELS == 4096u * 4096u);
}

TEST_F(PixlodeTest, BrokenReadersAreRefused) {
  const Bytes good = fixtures::WritePng(Pattern(8, 8, 8, 6, false, 41));
  PngData data;
  std::memset(&data, 0xCD, sizeof data);
  // The record holds garbage before the call, so null rows show that it is cleared even when the
  // first read fails.
  EXPECT_EQ(0, ReadPng(&data, ReadFailing, nullptr));
  EXPECT_EQ(nullptr, data.Rows);
  MemoryStream stream{&good, 0};
  EXPECT_EQ(0, ReadPng(&data, ReadOverclaiming, &stream));
  EXPECT_EQ(nullptr, data.Rows);
  EXPECT_EQ(0, ReadPng(&data, nullptr, nullptr));
  EXPECT_EQ(0, ReadPng(nullptr, ReadMemory, &stream));
}

TEST_F(PixlodeTest, AnEndlessStreamEndsAtTheInputLimit) {
  EndlessStream s;
  s.Prefix = Concat({fixtures::Signature(), fixtures::Chunk("IHDR", fixtures::HeaderData(16, 16, 8, 6, 0))});
  // Each filler chunk is well formed, 4000 bytes of data and 12 of framing, and of a type a
  // decoder may skip. Neither a bad chunk nor the end of the data can stop the reading, so only a
  // limit on the total can.
  s.Filler = fixtures::Chunk("tEXt", Bytes(4000, 'a'));
  PngData data{};
  EXPECT_EQ(0, ReadPng(&data, ReadEndless, &s));
  EXPECT_EQ(nullptr, data.Rows);
  // 16 x 16 pixels allow a few kilobytes of image data plus 16 MiB of extras.
  EXPECT_LT(s.Served, 17ull << 20);
}

// Applies one seeded mutation; some of them fix the CRC afterwards, so the
// damage reaches the decoder instead of stopping at the chunk check.
Bytes Mutate(const Bytes& base, uint32_t& seed) {
  Bytes b = base;
  // The seed is taken by reference, so each call continues the sequence. Values 0, 1 and 2 have
  // one case each, while 3, 4 and 5 share the default, so about half of the mutations carry a
  // correct CRC.
  switch (Lcg(seed) % 6) {
    case 0:  // flip a few bits anywhere
      for (uint32_t n = 1 + Lcg(seed) % 4; n > 0; --n) b[Lcg(seed) % b.size()] ^= uint8_t(1u << (Lcg(seed) % 8));
      break;
    case 1:  // cut short
      // The new size is between 0 and one less than the old, so the file always loses something
      // and may end up empty.
      b.resize(Lcg(seed) % b.size());
      break;
    case 2:  // splice a copy of one stretch somewhere else
    {
      const size_t from = Lcg(seed) % b.size(), len = 1 + Lcg(seed) % 32, to = Lcg(seed) % b.size();
      // The end is clamped to the file, so a stretch that starts near the end is shorter than
      // `len`. Copying it out first matters, as inserting a range of a vector into itself is not
      // allowed.
      Bytes piece(b.begin() + from, b.begin() + std::min(b.size(), from + len));
      b.insert(b.begin() + to, piece.begin(), piece.end());
      break;
    }
    default:  // change bytes inside one chunk and make its CRC right again
    {
      std::vector<size_t> starts;
      // Starts after the 8-byte signature and steps by 12 + length over each chunk. The loop
      // condition leaves room for length, type and CRC, so IEND, with no data, is still included.
      for (size_t at = 8; at + 12 <= base.size();) {
        starts.push_back(at);
        at += 12 + ((size_t(base[at]) << 24) | (size_t(base[at + 1]) << 16) | (size_t(base[at + 2]) << 8) | base[at + 3]);
      }
      const size_t at = starts[Lcg(seed) % starts.size()];
      // Two of the four length bytes are enough, because the chunks of these small pictures are
      // far below 65536 bytes.
      const size_t length = (size_t(b[at + 2]) << 8) | b[at + 3];
      // A PNG chunk's CRC covers type and data but not the length. Changes stay within that span,
      // so the chunk keeps its place and the new CRC is valid for it.
      const size_t span = 4 + length;  // type and data
      for (uint32_t n = 1 + Lcg(seed) % 3; n > 0; --n) b[at + 4 + Lcg(seed) % span] = uint8_t(Lcg(seed));
      const uint32_t crc = fixtures::Crc32(b.data() + at + 4, span);
      // The CRC is stored with its high byte first: i = 0 takes the top 8 bits and i = 3 the
      // lowest.
      for (int i = 0; i < 4; ++i) b[at + 4 + span + i] = uint8_t(crc >> (24 - 8 * i));
      break;
    }
  }
  return b;
}

TEST_F(PixlodeTest, SeededMutationsNeverCrashAndFailCleanly) {
  const std::vector<Bytes> bases = {
      fixtures::WritePng(Pattern(9, 7, 8, 6, false, 50)),
      fixtures::WritePng(Pattern(9, 7, 16, 2, true, 51)),
      fixtures::WritePng(PalettePattern(9, 7, 4, false, 6, 52)),
      fixtures::WritePng(Pattern(9, 7, 1, 0, true, 53)),
  };
  // A fixed start makes each run try the same 400 files, so the index in a failure message is
  // enough to find the case again.
  uint32_t seed = 20240611;
  int accepted = 0, refused = 0;
  for (int i = 0; i < 400; ++i) {
    const Bytes png = Mutate(bases[i % bases.size()], seed);
    MemoryStream stream{&png, 0};
    PngData data;
    std::memset(&data, 0xCD, sizeof data);
    if (ReadPng(&data, ReadMemory, &stream)) {
      ++accepted;
      // A mutation the decoder accepts still yields a sound record.
      ASSERT_TRUE(data.ColorType == 2 || data.ColorType == 6) << i;
      ASSERT_TRUE(data.Width >= 1 && data.Width <= PIXLODE_MAX_DIMENSION) << i;
      ASSERT_TRUE(data.Height >= 1 && data.Height <= PIXLODE_MAX_DIMENSION) << i;
      ASSERT_NE(nullptr, data.Rows) << i;
      ASSERT_EQ(data.RowBytes, data.Width * (data.ColorType == 6 ? 4u : 3u)) << i;
      // Every row is whole and readable: written out and read back, the
      // record gives the same bytes.
      Sink sink;
      ASSERT_NE(0, WritePng(&data, WriteMemory, &sink)) << i;
      Bytes again;
      uint32_t againType = 0;
      // The written file can come back with another colour type, as an RGBA record that is wholly
      // opaque is read as RGB. The type is therefore not compared, and both sides are expanded to
      // four bytes a pixel first.
      ASSERT_TRUE(Decode(sink.Data, again, againType)) << i;
      Bytes first;
      const unsigned bpp = data.ColorType == 6 ? 4 : 3;
      for (uint32_t y = 0; y < data.Height; ++y)
        for (uint32_t x = 0; x < data.Width; ++x) {
          const uint8_t* p = data.Rows[y] + x * bpp;
          first.insert(first.end(), {p[0], p[1], p[2], uint8_t(bpp == 4 ? p[3] : 255)});
        }
      EXPECT_EQ(first, again) << i;
      FreePng(&data);
    } else {
      ++refused;
      ASSERT_EQ(nullptr, data.Rows) << i;
      ASSERT_EQ(0u, data.Width) << i;
    }
  }
  // If one count stayed at 0, the mutations would be too weak or too destructive, and one branch
  // of the loop would never have been tested.
  EXPECT_GT(refused, 0);
  EXPECT_GT(accepted, 0);
}

// --- COM apartment ---------------------------------------------------------

TEST_F(PixlodeTest, LeavesTheCallersComStateAsItFoundIt) {
  const Bytes png = fixtures::WritePng(Pattern(4, 4, 8, 6, false, 60));
  // Everything is released inside the call, so each thread below can examine its COM state right
  // after a complete decode.
  auto decodeOnce = [&]() {
    MemoryStream stream{&png, 0};
    PngData data{};
    const bool ok = ReadPng(&data, ReadMemory, &stream) != 0;
    FreePng(&data);
    return ok;
  };
  // COM initialisation belongs to a thread, so a new thread gives a known starting state whatever
  // the test runner's own thread has done.
  std::thread([&] {
    // A thread without COM: afterwards it still has none.
    EXPECT_TRUE(decodeOnce());
    const HRESULT hr = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    // S_OK means this was the first initialisation. S_FALSE would show that decoding had left COM
    // running, and a mode error that it had left the thread in another apartment.
    EXPECT_EQ(S_OK, hr);
    // A thread in the multithreaded apartment works and stays there.
    EXPECT_TRUE(decodeOnce());
    // S_FALSE says that the thread is still initialised in the same mode. This call counts too, so
    // two calls to CoUninitialize have to follow.
    EXPECT_EQ(S_FALSE, CoInitializeEx(nullptr, COINIT_MULTITHREADED));
    CoUninitialize();
    CoUninitialize();
  }).join();
  std::thread([&] {
    // A fatal check inside the lambda leaves only the lambda, so the thread still ends normally
    // and join returns.
    ASSERT_EQ(S_OK, CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED));
    EXPECT_TRUE(decodeOnce());
    EXPECT_EQ(S_FALSE, CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED));
    CoUninitialize();
    CoUninitialize();
  }).join();
}

// --- Writing -----------------------------------------------------------------

TEST_F(PixlodeTest, WrittenImagesReadBackByteForByte) {
  for (uint32_t colorType : {6u, 2u}) {
    SCOPED_TRACE(colorType);
    PngData image;
    ASSERT_NE(0, AllocatePng(&image, 37, 23, colorType));
    EXPECT_EQ(37u, image.Width);
    EXPECT_EQ(colorType, image.ColorType);
    const unsigned bpp = colorType == 6 ? 4 : 3;
    // The last byte of the last row, index 147 for RGBA and 110 for RGB, shows that clearing
    // reaches the end of the picture.
    EXPECT_EQ(0, image.Rows[22][37 * bpp - 1]);  // zero-filled
    uint32_t seed = 70 + colorType;
    for (uint32_t y = 0; y < image.Height; ++y)
      for (uint32_t x = 0; x < image.Width * bpp; ++x) image.Rows[y][x] = uint8_t(Lcg(seed));
    // The library returns RGBA only if some pixel is not opaque. This makes the expected type
    // certain instead of leaving it to the random values.
    if (colorType == 6) image.Rows[0][3] = 0;  // at least one clear pixel
    Sink sink;
    ASSERT_NE(0, WritePng(&image, WriteMemory, &sink));

    Bytes back;
    uint32_t backType = 0;
    PngData read{};
    // `read` keeps the decoded rows, so that they can be compared directly with the original, and
    // has to be freed below.
    ASSERT_TRUE(Decode(sink.Data, back, backType, &read));
    EXPECT_EQ(colorType, backType);
    ASSERT_EQ(image.Width, read.Width);
    ASSERT_EQ(image.Height, read.Height);
    for (uint32_t y = 0; y < image.Height; ++y)
      ASSERT_EQ(0, std::memcmp(image.Rows[y], read.Rows[y], image.Width * bpp)) << "row " << y;
    FreePng(&read);
    FreePng(&image);
  }
}

TEST_F(PixlodeTest, AnOpaqueRgbaImageReadsBackAsRgb) {
  PngData image;
  ASSERT_NE(0, AllocatePng(&image, 3, 2, 6));
  for (uint32_t y = 0; y < 2; ++y)
    for (uint32_t x = 0; x < 3; ++x) {
      uint8_t* p = image.Rows[y] + 4 * x;
      // The values depend on x and y, so swapped rows or columns would show: the pixel at x = 2, y
      // = 1 is 20, 20, 7.
      p[0] = uint8_t(10 * x), p[1] = uint8_t(20 * y), p[2] = 7, p[3] = 255;
    }
  Sink sink;
  ASSERT_NE(0, WritePng(&image, WriteMemory, &sink));
  Bytes back;
  uint32_t backType = 0;
  ASSERT_TRUE(Decode(sink.Data, back, backType));
  EXPECT_EQ(2u, backType);
  // Decode fills in the 255 of every pixel here, since the rows that come back have only three
  // bytes a pixel.
  EXPECT_EQ((Bytes{0, 0, 7, 255, 10, 0, 7, 255, 20, 0, 7, 255, 0, 20, 7, 255, 10, 20, 7, 255, 20, 20, 7, 255}), back);
  FreePng(&image);
}

TEST_F(PixlodeTest, WritingFailsOnABadRecordOrARefusingSink) {
  PngData image;
  ASSERT_NE(0, AllocatePng(&image, 8, 8, 2));
  Sink refusing;
  // Ten bytes end just past the 8-byte signature, so the sink starts refusing in the middle of the
  // file, and the writer has to pass that failure on.
  refusing.AcceptAtMost = 10;
  EXPECT_EQ(0, WritePng(&image, WriteMemory, &refusing));

  // A shallow copy that shares its rows with `image`. Only `image` is freed at the end; freeing
  // `broken` too would release the same memory twice.
  PngData broken = image;
  // Copies the row pointers, so that clearing one does not disturb `image`, which is still needed
  // for the later cases and for FreePng.
  std::vector<uint8_t*> rows(image.Rows, image.Rows + 8);
  rows[5] = nullptr;
  broken.Rows = rows.data();
  Sink untouched;
  EXPECT_EQ(0, WritePng(&broken, WriteMemory, &untouched));
  broken = image;
  broken.ColorType = 3;
  EXPECT_EQ(0, WritePng(&broken, WriteMemory, &untouched));
  broken = image;
  // The rows still hold only 8 pixels each, so the width has to be refused before any row is read.
  broken.Width = PIXLODE_MAX_DIMENSION + 1;
  EXPECT_EQ(0, WritePng(&broken, WriteMemory, &untouched));
  // The three broken records shared this sink. Its being empty shows that a record is checked
  // before the first byte goes out, even where the fault is only in row 5.
  EXPECT_TRUE(untouched.Data.empty());
  EXPECT_EQ(0, WritePng(nullptr, WriteMemory, &untouched));
  EXPECT_EQ(0, WritePng(&image, nullptr, nullptr));
  FreePng(&image);
}

TEST_F(PixlodeTest, AllocationRefusesBadShapes) {
  const struct {
    uint32_t W, H, Type;
  } bad[] = {{0, 5, 6}, {5, 0, 2}, {16385, 1, 6}, {1, 16385, 2}, {5, 5, 3}, {5, 5, 4}, {5, 5, 0}};
  // Each shape breaks one rule: a zero side, a side of 16385, or a colour type other than 2 and 6.
  // Types 0, 3 and 4 are valid in a PNG file but not for a record in memory.
  for (const auto& b : bad) {
    PngData data;
    std::memset(&data, 0xCD, sizeof data);
    EXPECT_EQ(0, AllocatePng(&data, b.W, b.H, b.Type)) << b.W << "x" << b.H << " type " << b.Type;
    EXPECT_EQ(nullptr, data.Rows);
  }
  EXPECT_EQ(0, AllocatePng(nullptr, 1, 1, 6));
  FreePng(nullptr);  // accepted, does nothing
  // A zeroed record has null rows, as one has after FreePng, and freeing it must do no harm.
  PngData zeroed{};
  FreePng(&zeroed);
}

}  // namespace
