// PNG files into bitmaps through the real Pixlode.dll beside the test program.
#include "support/PngReader.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "PngFixtures.h"
#include "SupportTest.h"
#include "platform/Seams.h"

namespace {

using fixtures::Bytes;
using fixtures::PngLayout;
using fixtures::PixelSamples;
using Samples = fixtures::PixelSamples;
using supporttest::BitmapBytes;
using supporttest::FillPattern;
using supporttest::TestDir;
using supporttest::WriteTestFile;
using Pixel = std::array<std::uint8_t, 4>;  // B, G, R, A as the bitmap holds them

// Takes pixels row by row from the top, so (x, y) is rgba[y * w + x], and needs at least w * h of
// them. Here the four bytes stand in file order R, G, B, A, not in the B, G, R, A order that Pixel
// has in expected results. The sampler holds its own copies of w and rgba.
PngLayout Rgba8(std::uint32_t w, std::uint32_t h, std::vector<Pixel> rgba) {
  PngLayout s;
  s.Width = w;
  s.Height = h;
  s.ColorType = 6;
  fixtures::FillSamples(s, [w, rgba](std::uint32_t x, std::uint32_t y) {
    const Pixel& p = rgba[y * w + x];
    return Samples{p[0], p[1], p[2], p[3]};
  });
  return s;
}

// Hands the bytes to ReadPng through a memory stream and passes on its verdict. The bitmap goes in
// as the caller prepared it, because its format on entry decides the format of the result.
bool ReadFromBytes(const Bytes& png, TBitmap& bmp) {
  TMemoryStream stream;
  // An empty vector may give a null data pointer, so an empty file becomes a stream that was never
  // written to.
  if (!png.empty()) stream.WriteBuffer(png.data(), static_cast<int>(png.size()));
  // Writing leaves the position at the end, and ReadPng starts from where the stream stands;
  // without the rewind it would find nothing to read.
  stream.SetPosition(0);
  return ReadPng(&stream, &bmp);
}

// What the bitmap held, to show that nothing changed.
struct Snapshot {
  TPixelFormat Format;
  int Width, Height;
  std::vector<std::uint8_t> Data;
  explicit Snapshot(TBitmap& b) : Format(b.PixelFormat()), Width(b.Width()), Height(b.Height()), Data(BitmapBytes(b)) {}
  // Compares format, size and bytes together. A 2 x 2 and a 4 x 1 bitmap may hold equal bytes, yet
  // they count as different here.
  bool operator==(const Snapshot&) const = default;
};

// ---------------------------------------------------------------------------
TEST(LoadPngFile, TwoByOneRgbaGivesStraightAlphaWithTransparentBlack) {
  const std::wstring file = WriteTestFile(L"two.png", fixtures::WritePng(Rgba8(2, 1, {{10, 20, 30, 0}, {10, 20, 30, 128}})));
  TBitmap bmp;
  LoadPngFile(file, &bmp);
  EXPECT_EQ(bmp.PixelFormat(), pf32bit);
  ASSERT_EQ(bmp.Width(), 2);
  ASSERT_EQ(bmp.Height(), 1);
  // The first pixel loses its colour because its alpha is 0. The second keeps 30, 20, 10 beside
  // alpha 128; multiplied by its alpha, 30 would have become 15.
  EXPECT_EQ(BitmapBytes(bmp), (std::vector<std::uint8_t>{0, 0, 0, 0, 30, 20, 10, 128}));
}

// A picture asked for again is the same picture, whether the library
// decodes it again or not; a file rewritten under the same name gives its
// new picture, and a picture of the same bytes under another name the same.
TEST(LoadPngFile, AskedAgainGivesTheFilesPictureOfTheMoment) {
  const Bytes first = fixtures::WritePng(Rgba8(2, 1, {{10, 20, 30, 0}, {40, 50, 60, 128}}));
  const Bytes second = fixtures::WritePng(Rgba8(1, 2, {{1, 2, 3, 255}, {4, 5, 6, 7}}));
  const std::vector<std::uint8_t> firstBytes{0, 0, 0, 0, 60, 50, 40, 128};
  const std::vector<std::uint8_t> secondBytes{3, 2, 1, 255, 6, 5, 4, 7};
  struct Step {
    const char* name;
    const Bytes* content;  // written first when not null
    const wchar_t* fileName;
    int width;
    const std::vector<std::uint8_t>* want;
  };
  // The order matters, as the steps share files. A step without content reads what an earlier step
  // left on disk, and the last one expects again.png to hold the second picture still, although
  // the first one's bytes were loaded from another name in between.
  const Step steps[] = {
      {"first load", &first, L"again.png", 2, &firstBytes},
      {"same file again", nullptr, L"again.png", 2, &firstBytes},
      {"rewritten with another picture", &second, L"again.png", 1, &secondBytes},
      {"the first bytes under another name", &first, L"again-copy.png", 2, &firstBytes},
      {"the rewritten file again", nullptr, L"again.png", 1, &secondBytes},
  };
  for (const Step& step : steps) {
    const std::wstring path = step.content ? WriteTestFile(step.fileName, *step.content) : TestDir() + step.fileName;
    TBitmap bmp;
    // Starting from a 5 x 5 picture in 24 bits means that format, width and bytes can only be
    // right if this load set them.
    FillPattern(bmp, pf24bit, 5, 5);
    LoadPngFile(path, &bmp);
    EXPECT_EQ(bmp.PixelFormat(), pf32bit) << step.name;
    EXPECT_EQ(bmp.Width(), step.width) << step.name;
    EXPECT_EQ(BitmapBytes(bmp), *step.want) << step.name;
  }
}

TEST(LoadPngFile, RgbPictureIsOpaque) {
  PngLayout s;
  s.Width = 3;
  s.Height = 2;
  s.ColorType = 2;
  // Blue is fixed while red follows x and green follows y, so a swapped channel or axis shows up.
  // Pixel (1, 1) has red 40, green 91, blue 200 and comes out as 200, 91, 40, 255. The fourth
  // sample is 0, yet the expected alpha is 255, since colour type 2 has no alpha channel.
  fixtures::FillSamples(s, [](std::uint32_t x, std::uint32_t y) {
    return Samples{static_cast<std::uint16_t>(x * 40), static_cast<std::uint16_t>(y * 90 + 1), 200, 0};
  });
  const std::wstring file = WriteTestFile(L"rgb.png", fixtures::WritePng(s));
  TBitmap bmp;
  FillPattern(bmp, pf24bit, 5, 5);  // any earlier picture and format
  LoadPngFile(file, &bmp);
  EXPECT_EQ(bmp.PixelFormat(), pf32bit);
  EXPECT_EQ(BitmapBytes(bmp), (std::vector<std::uint8_t>{200, 1, 0, 255, 200, 1, 40, 255, 200, 1, 80, 255,  //
                                                         200, 91, 0, 255, 200, 91, 40, 255, 200, 91, 80, 255}));
}

TEST(ReadPng, TargetFormatDecidesBytesPerPixel) {
  const Bytes png = fixtures::WritePng(Rgba8(2, 1, {{10, 20, 30, 0}, {40, 50, 60, 128}}));
  struct Case {
    const char* name;
    TPixelFormat before;
    int size;  // 0: an empty bitmap
    TPixelFormat after;
    std::vector<std::uint8_t> bytes;
  };
  // Only a target that is already 32-bit receives alpha; the other formats in the table end up as
  // 24-bit. The 24-bit lists hold six bytes, two pixels of three, without any row padding.
  const std::vector<Case> cases = {
      // 24 bits: colour as stored, even under alpha 0, and no alpha.
      {"24-bit stays 24-bit", pf24bit, 4, pf24bit, {30, 20, 10, 60, 50, 40}},
      {"8-bit becomes 24-bit", pf8bit, 4, pf24bit, {30, 20, 10, 60, 50, 40}},
      {"empty device bitmap becomes 24-bit", pfDevice, 0, pf24bit, {30, 20, 10, 60, 50, 40}},
      {"32-bit stays 32-bit with alpha", pf32bit, 4, pf32bit, {0, 0, 0, 0, 60, 50, 40, 128}},
  };
  for (const Case& c : cases) {
    TBitmap bmp;
    if (c.size > 0) {
      FillPattern(bmp, c.before, c.size, c.size);
    } else {
      bmp.SetPixelFormat(c.before);
    }
    ASSERT_TRUE(ReadFromBytes(png, bmp)) << c.name;
    EXPECT_EQ(bmp.PixelFormat(), c.after) << c.name;
    EXPECT_EQ(bmp.Width(), 2) << c.name;
    EXPECT_EQ(bmp.Height(), 1) << c.name;
    EXPECT_EQ(BitmapBytes(bmp), c.bytes) << c.name;
  }
}

TEST(LoadPngFile, RefusedFileLeavesPictureButMakesIt32Bit) {
  const std::wstring file = WriteTestFile(L"refused.png", Bytes{'n', 'o', 't', ' ', 'a', ' ', 'p', 'n', 'g'});
  TBitmap empty;
  LoadPngFile(file, &empty);
  EXPECT_TRUE(empty.Empty());
  EXPECT_EQ(empty.Width(), 0);
  EXPECT_EQ(empty.Height(), 0);
  EXPECT_EQ(empty.PixelFormat(), pf32bit);

  TBitmap held;
  FillPattern(held, pf24bit, 3, 2);
  // The expectation is made on a copy by the bitmap's own change from 24 to 32 bits, so it must be
  // built before the load touches the held picture.
  TBitmap expected;
  expected.Assign(&held);
  expected.SetPixelFormat(pf32bit);  // the same picture, opaque
  LoadPngFile(file, &held);
  EXPECT_EQ(held.PixelFormat(), pf32bit);
  EXPECT_EQ(BitmapBytes(held), BitmapBytes(expected));
}

// The largest picture the skin takes is 4096 x 4096; a file claiming more
// is refused quietly, like any other refused file.
TEST(LoadPngFile, APictureAboveTheSizeLimitIsRefusedQuietly) {
  // One column above the limit is enough for a refusal, while 4096 x 4096 below must still load.
  // The held bitmap is 32-bit from the start, so the format switch in LoadPngFile cannot alter its
  // bytes.
  const std::wstring large = WriteTestFile(L"large.png", fixtures::BlankRgbaPng(4097, 4096));
  TBitmap held;
  FillPattern(held, pf32bit, 3, 2);
  const auto before = BitmapBytes(held);
  EXPECT_NO_THROW(LoadPngFile(large, &held));
  EXPECT_EQ(held.Width(), 3);
  EXPECT_EQ(BitmapBytes(held), before);

  const std::wstring limit = WriteTestFile(L"limit.png", fixtures::BlankRgbaPng(4096, 4096));
  TBitmap taken;
  LoadPngFile(limit, &taken);
  EXPECT_EQ(taken.Width(), 4096);
  EXPECT_EQ(taken.Height(), 4096);
}

TEST(LoadPngFile, MissingFileRaisesTheOpenError) {
  const std::wstring file = TestDir() + L"absent.png";
  TBitmap bmp;
  FillPattern(bmp, pf24bit, 2, 2);
  // Unlike a refused file, a file that cannot be opened raises an exception. FAIL returns from the
  // test, so the checks after the catch run only once the error has been caught.
  try {
    LoadPngFile(file, &bmp);
    FAIL() << "no error";
  } catch (const EFOpenError& e) {
    // A reverse search limited to position 0 is a test for the beginning of the text; whatever
    // follows the prefix is not compared.
    EXPECT_EQ(e.Message().rfind(L"Cannot open file \"" + file + L"\". ", 0), 0u);
  }
  // The format switch comes first; the picture stays.
  EXPECT_EQ(bmp.PixelFormat(), pf32bit);
  EXPECT_EQ(bmp.Width(), 2);
}

// ---------------------------------------------------------------------------
// Every PNG form, plain and interlaced, at a size that leaves partial bytes
// at the end of low-depth rows and fills all seven interlace passes.
struct Form {
  // The layout is what gets written to the file; expected works out on its own what the bitmap
  // must hold at (x, y), so the loaded bytes are not compared with the writer's output.
  const char* name;
  PngLayout layout;
  std::function<Pixel(std::uint32_t x, std::uint32_t y)> expected;  // B, G, R, A
};

// A byte that changes with column, row and channel, so that mixed-up pixels or channels are
// noticed. At (0, 0) the channels 0, 1 and 2 give 0, 71 and 142; larger sums wrap at 256.
std::uint8_t Byte(std::uint32_t x, std::uint32_t y, std::uint32_t k) {
  return static_cast<std::uint8_t>((x * 37 + y * 11 + k * 71) & 0xFF);
}

// An alpha that is 0, 255 and in between across the picture.
std::uint8_t Alpha(std::uint32_t x, std::uint32_t y) {
  // The remainders 0 to 4 give 0, 255, 100, 150 and 200. Each row starts three steps further on,
  // so (2, 1) gives 5 % 5 = 0 and is transparent.
  const std::uint32_t v = (x + 3 * y) % 5;
  return v == 0 ? 0 : v == 1 ? 255 : static_cast<std::uint8_t>(v * 50);
}

// PLTE entries from R, G, B bytes.
std::vector<std::array<std::uint8_t, 3>> PaletteEntries(const Bytes& rgb) {
  std::vector<std::array<std::uint8_t, 3>> out;
  // Takes whole triples only; one or two bytes left over at the end are dropped.
  for (std::size_t i = 0; i + 2 < rgb.size(); i += 3) out.push_back({rgb[i], rgb[i + 1], rgb[i + 2]});
  return out;
}

// Takes R, G, B, A and returns the bitmap's order B, G, R, A. With alpha 0 the colour becomes
// black; with any other alpha it stays as it is, not multiplied.
Pixel Straight(std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t a) {
  return a == 0 ? Pixel{0, 0, 0, 0} : Pixel{b, g, r, a};
}

std::vector<Form> Forms() {
  // Thirteen pixels at 1 bit take two bytes with three bits unused, and at 4 bits seven bytes with
  // half a byte unused.
  constexpr std::uint32_t W = 13, H = 7;
  std::vector<Form> forms;
  // Appends one form without palette or transparency. Callers set those through forms.back()
  // straight afterwards, before another add makes a different form the last one. The expected
  // functions capture by value, because they are called after this function has returned.
  auto add = [&](const char* name, std::uint8_t colorType, std::uint8_t depth, auto sample, auto expected) {
    PngLayout s;
    s.Width = W;
    s.Height = H;
    s.ColorType = colorType;
    s.BitDepth = depth;
    fixtures::FillSamples(s, sample);
    forms.push_back({name, s, expected});
  };
  // The maxima 1, 3, 15 and 255 all divide 255, so scaling to 8 bits is exact as long as the
  // multiplication comes first. At depth 2, pixel (3, 1) has the sample 14 % 4 = 2 and is expected
  // as 2 * 255 / 3 = 170.
  for (std::uint8_t depth : {1, 2, 4, 8}) {
    const std::uint32_t max = (1u << depth) - 1;
    add("grey", 0, depth,
        [max](std::uint32_t x, std::uint32_t y) { return Samples{static_cast<std::uint16_t>((x * 3 + y * 5) % (max + 1))}; },
        [max](std::uint32_t x, std::uint32_t y) {
          const auto v = static_cast<std::uint8_t>((x * 3 + y * 5) % (max + 1) * 255 / max);
          return Pixel{v, v, v, 255};
        });
  }
  // 16-bit samples of the form b * 257 reduce to b whichever way a decoder rounds.
  add("grey", 0, 16, [](std::uint32_t x, std::uint32_t y) { return Samples{static_cast<std::uint16_t>(Byte(x, y, 0) * 257)}; },
      [](std::uint32_t x, std::uint32_t y) { return Pixel{Byte(x, y, 0), Byte(x, y, 0), Byte(x, y, 0), 255}; });
  add("grey+alpha", 4, 8, [](std::uint32_t x, std::uint32_t y) { return Samples{Byte(x, y, 0), Alpha(x, y)}; },
      [](std::uint32_t x, std::uint32_t y) { return Straight(Byte(x, y, 0), Byte(x, y, 0), Byte(x, y, 0), Alpha(x, y)); });
  add("grey+alpha", 4, 16,
      [](std::uint32_t x, std::uint32_t y) {
        return Samples{static_cast<std::uint16_t>(Byte(x, y, 0) * 257), static_cast<std::uint16_t>(Alpha(x, y) * 257)};
      },
      [](std::uint32_t x, std::uint32_t y) { return Straight(Byte(x, y, 0), Byte(x, y, 0), Byte(x, y, 0), Alpha(x, y)); });
  for (std::uint8_t depth : {8, 16}) {
    // Multiplying by 257 repeats a byte in both halves of a 16-bit sample: 100 becomes 25700,
    // which is 0x6464. The 8-bit and 16-bit forms can therefore share their expected functions.
    const std::uint16_t scale = depth == 16 ? 257 : 1;
    add("rgb", 2, depth,
        [scale](std::uint32_t x, std::uint32_t y) {
          return Samples{static_cast<std::uint16_t>(Byte(x, y, 0) * scale), static_cast<std::uint16_t>(Byte(x, y, 1) * scale),
                         static_cast<std::uint16_t>(Byte(x, y, 2) * scale)};
        },
        [](std::uint32_t x, std::uint32_t y) { return Pixel{Byte(x, y, 2), Byte(x, y, 1), Byte(x, y, 0), 255}; });
    add("rgba", 6, depth,
        [scale](std::uint32_t x, std::uint32_t y) {
          return Samples{static_cast<std::uint16_t>(Byte(x, y, 0) * scale), static_cast<std::uint16_t>(Byte(x, y, 1) * scale),
                         static_cast<std::uint16_t>(Byte(x, y, 2) * scale), static_cast<std::uint16_t>(Alpha(x, y) * scale)};
        },
        [](std::uint32_t x, std::uint32_t y) { return Straight(Byte(x, y, 0), Byte(x, y, 1), Byte(x, y, 2), Alpha(x, y)); });
  }
  for (std::uint8_t depth : {1, 2, 4, 8}) {
    // At 8 bits the palette is shorter than the 256 entries the depth allows. The remainder by
    // entries keeps each index inside the palette: the largest sum is 12 + 2 * 6 = 24, which wraps
    // at depths 1, 2 and 4.
    const std::uint32_t entries = depth == 8 ? 200 : 1u << depth;
    Bytes palette;
    for (std::uint32_t i = 0; i < entries; ++i) {
      palette.insert(palette.end(), {static_cast<std::uint8_t>(i * 53 + 7), static_cast<std::uint8_t>(255 - i * 29),
                                     static_cast<std::uint8_t>(i * 101 + 64)});
    }
    auto index = [entries](std::uint32_t x, std::uint32_t y) { return (x + 2 * y) % entries; };
    add("palette", 3, depth, [index](std::uint32_t x, std::uint32_t y) { return Samples{static_cast<std::uint16_t>(index(x, y))}; },
        [palette, index](std::uint32_t x, std::uint32_t y) {
          const std::uint32_t i = index(x, y) * 3;
          return Pixel{palette[i + 2], palette[i + 1], palette[i], 255};
        });
    // This has to come before the second add below, which makes another form the last one; that
    // form then needs the palette set again.
    forms.back().layout.Palette = PaletteEntries(palette);
    if (depth == 4) {
      // Alpha for the first three entries only; the rest stay opaque.
      const Bytes trns = {0, 128, 255};
      add("palette+tRNS", 3, depth,
          [index](std::uint32_t x, std::uint32_t y) { return Samples{static_cast<std::uint16_t>(index(x, y))}; },
          [palette, index, trns](std::uint32_t x, std::uint32_t y) {
            // Index 0 is transparent and gives four zeros. Index 1 has the palette entry 60, 226,
            // 165 and alpha 128, so the bitmap must hold 165, 226, 60, 128. From index 3 on the
            // alpha is 255.
            const std::uint32_t i = index(x, y);
            const std::uint8_t a = i < trns.size() ? trns[i] : 255;
            return Straight(palette[i * 3], palette[i * 3 + 1], palette[i * 3 + 2], a);
          });
      forms.back().layout.Palette = PaletteEntries(palette);
      forms.back().layout.Transparency = trns;
    }
  }
  // Colour keys: the one grey or RGB value named in tRNS is fully transparent.
  add("grey+tRNS", 0, 8, [](std::uint32_t x, std::uint32_t y) { return Samples{static_cast<std::uint16_t>((x + y) % 4 * 60)}; },
      [](std::uint32_t x, std::uint32_t y) {
        const auto v = static_cast<std::uint8_t>((x + y) % 4 * 60);
        return v == 120 ? Pixel{0, 0, 0, 0} : Pixel{v, v, v, 255};
      });
  // A key takes two bytes per sample, high byte first, even for 8-bit pictures, so 0, 120 names
  // grey 120. Of the values 0, 60, 120 and 180 in the picture only that one disappears.
  forms.back().layout.Transparency = {0, 120};
  // The other pixels have green 21 and blue 31, so they differ from the key 10, 20, 30 even where
  // their red happens to be 10. A decoder that compared red alone would fail here.
  add("rgb+tRNS", 2, 8,
      [](std::uint32_t x, std::uint32_t y) { return (x + y) % 3 == 0 ? Samples{10, 20, 30} : Samples{Byte(x, y, 0), 21, 31}; },
      [](std::uint32_t x, std::uint32_t y) { return (x + y) % 3 == 0 ? Pixel{0, 0, 0, 0} : Pixel{31, 21, Byte(x, y, 0), 255}; });
  forms.back().layout.Transparency = {0, 10, 0, 20, 0, 30};
  return forms;
}

TEST(LoadPngFile, EveryPngFormGivesTheSameStraightBytes) {
  int n = 0;
  for (Form f : Forms()) {
    for (bool interlaced : {false, true}) {
      // Only the order of the pixels in the file changes, so the same expected function serves
      // both rounds. The form is a copy made for this loop.
      f.layout.Interlaced = interlaced;
      const std::string label = std::string(f.name) + " " + std::to_string(f.layout.BitDepth) + "-bit" +
                                (interlaced ? " interlaced" : "");
      const std::wstring file = WriteTestFile(L"form" + std::to_wstring(n++) + L".png", fixtures::WritePng(f.layout));
      TBitmap bmp;
      LoadPngFile(file, &bmp);
      ASSERT_EQ(bmp.Width(), static_cast<int>(f.layout.Width)) << label;
      ASSERT_EQ(bmp.Height(), static_cast<int>(f.layout.Height)) << label;
      std::vector<std::uint8_t> expected;
      for (std::uint32_t y = 0; y < f.layout.Height; ++y) {
        for (std::uint32_t x = 0; x < f.layout.Width; ++x) {
          const Pixel p = f.expected(x, y);
          expected.insert(expected.end(), p.begin(), p.end());
        }
      }
      EXPECT_EQ(BitmapBytes(bmp), expected) << label;
    }
  }
}

// ---------------------------------------------------------------------------
// Damaged files: each is refused and the bitmap is left exactly as it was.
Bytes WithChunk(const Bytes& ihdr, const Bytes& idat, const char* extraType = nullptr, const Bytes& extra = {}) {
  // Puts the chunks in the order IHDR, extra, IDAT, IEND. Empty IDAT data leaves the chunk out
  // altogether, which is how the case without IDAT is made.
  Bytes f = fixtures::Signature();
  fixtures::Append(f, fixtures::Chunk("IHDR", ihdr));
  if (extraType) fixtures::Append(f, fixtures::Chunk(extraType, extra));
  if (!idat.empty()) fixtures::Append(f, fixtures::Chunk("IDAT", idat));
  fixtures::Append(f, fixtures::Chunk("IEND", {}));
  return f;
}

TEST(ReadPng, DamagedFilesAreRefusedAndTouchNothing) {
  const PngLayout good = Rgba8(4, 3, std::vector<Pixel>(12, Pixel{90, 80, 70, 255}));
  const Bytes file = fixtures::WritePng(good);
  const Bytes ihdr = fixtures::HeaderData(4, 3, 8, 6, 0);
  const Bytes raw = fixtures::RawScanlines(good);
  const Bytes idat = fixtures::StoredZlib(raw);
  // The IHDR chunk is 4 bytes of length, 4 of type, 13 of data and 4 of CRC. The offsets below
  // count on IDAT following it directly.
  const std::size_t idatStart = 8 + 25;  // signature, IHDR chunk

  auto flipped = [&](std::size_t at) {
    Bytes b = file;
    b[at] ^= 0x40;
    return b;
  };
  Bytes badDeflate = idat;
  badDeflate[5] ^= 0xFF;  // the stored block's length no longer matches its complement
  Bytes badAdler = idat;
  // The last byte belongs to the Adler-32 sum, so the data still unpacks in full and only the
  // final check can refuse it.
  badAdler.back() ^= 0x01;
  const Bytes shortRaw(raw.begin(), raw.begin() + static_cast<std::ptrdiff_t>(raw.size() / 2));

  struct Case {
    const char* name;
    Bytes bytes;
  };
  // The offset 8 + 8 + 12 + 4 = 32 is the last CRC byte of IHDR, whose data occupies bytes 16 to
  // 28. The palette case needs 3 * 5 raw bytes: three rows of one filter byte and four indices.
  const std::vector<Case> cases = {
      {"empty", {}},
      {"not a PNG", Bytes{'G', 'I', 'F', '8', '9', 'a', 0, 0, 0, 0, 0, 0}},
      {"signature only", fixtures::Signature()},
      {"wrong signature", flipped(1)},
      {"cut inside IHDR", Bytes(file.begin(), file.begin() + 20)},
      {"cut inside IDAT", Bytes(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(idatStart + 20))},
      {"IHDR CRC wrong", flipped(8 + 8 + 12 + 4)},
      {"IDAT data changed under its CRC", flipped(idatStart + 8 + 10)},
      {"width 0", WithChunk(fixtures::HeaderData(0, 3, 8, 6, 0), idat)},
      {"height above 16384", WithChunk(fixtures::HeaderData(4, 16385, 8, 6, 0), idat)},
      {"bit depth 3", WithChunk(fixtures::HeaderData(4, 3, 3, 6, 0), idat)},
      {"palette without PLTE", WithChunk(fixtures::HeaderData(4, 3, 8, 3, 0), fixtures::StoredZlib(Bytes(3 * 5, 0)))},
      {"no IDAT", WithChunk(ihdr, {})},
      {"corrupt deflate data", WithChunk(ihdr, badDeflate)},
      {"wrong zlib checksum", WithChunk(ihdr, badAdler)},
      {"half the scan lines", WithChunk(ihdr, fixtures::StoredZlib(shortRaw))},
  };
  for (const Case& c : cases) {
    // ReadPng must also keep the format on refusal, unlike LoadPngFile, which turns the bitmap to
    // 32 bits first; hence the check with both formats.
    for (TPixelFormat format : {pf32bit, pf24bit}) {
      TBitmap bmp;
      FillPattern(bmp, format, 2, 2);
      const Snapshot before(bmp);
      EXPECT_FALSE(ReadFromBytes(c.bytes, bmp)) << c.name;
      EXPECT_TRUE(Snapshot(bmp) == before) << c.name;
    }
  }
  // The file itself is good: the table tests the damage, not the writer.
  TBitmap bmp;
  EXPECT_TRUE(ReadFromBytes(file, bmp));
}

// Seeded random damage: flipped bytes, changes hidden under a corrected CRC,
// cuts and insertions. Whatever the library decides, the tool neither
// crashes nor half-changes the bitmap.
TEST(ReadPng, MutatedFilesNeverHalfChangeTheBitmap) {
  std::vector<Bytes> bases;
  {
    std::vector<Pixel> px;
    for (std::uint32_t i = 0; i < 13 * 7; ++i)
      px.push_back({Byte(i, 1, 0), Byte(i, 2, 1), Byte(i, 3, 2), Alpha(i, 0)});
    bases.push_back(fixtures::WritePng(Rgba8(13, 7, px)));
  }
  for (Form f : Forms()) {
    // Exactly one form is a palette picture at 2 bits. The count asserted below stops the test if
    // a change in Forms makes it none or several.
    if (f.layout.ColorType == 3 && f.layout.BitDepth == 2) {
      f.layout.Interlaced = true;
      bases.push_back(fixtures::WritePng(f.layout));
    }
  }
  ASSERT_EQ(bases.size(), 2u);
  // The seed is fixed, so a failing round can be repeated with the same standard library. The
  // distribution's results may differ between libraries, and so may the damage.
  std::mt19937 rng(20240613);
  int decoded = 0, refused = 0;
  for (int round = 0; round < 400; ++round) {
    const Bytes& base = bases[round % bases.size()];
    Bytes m = base;
    // Gives 0 to n - 1. With n of 0 the subtraction would wrap round, so callers need something to
    // choose from.
    auto pick = [&](std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(rng); };
    switch (round % 4) {
      case 0:  // a few flipped bytes anywhere
        // One to four changes. The XOR value is 1 to 255 and never 0, so each one alters its byte,
        // though two that hit the same byte may cancel out.
        for (int k = 0, n = 1 + static_cast<int>(pick(4)); k < n; ++k) m[pick(m.size())] ^= static_cast<std::uint8_t>(1 + pick(255));
        break;
      case 1: {  // a changed byte inside a chunk, its CRC made right again
        std::vector<std::size_t> starts;
        // Walks the chunks after the 8-byte signature. Each takes 12 bytes besides its data, and
        // its length stands first, high byte first. Chunks without data, such as IEND, are passed
        // over, because pick(len) below needs at least one byte.
        for (std::size_t at = 8; at + 12 <= m.size();) {
          const std::size_t len = (std::size_t(m[at]) << 24) | (m[at + 1] << 16) | (m[at + 2] << 8) | m[at + 3];
          if (len > 0) starts.push_back(at);
          at += 12 + len;
        }
        const std::size_t at = starts[pick(starts.size())];
        const std::size_t len = (std::size_t(m[at]) << 24) | (m[at + 1] << 16) | (m[at + 2] << 8) | m[at + 3];
        m[at + 8 + pick(len)] ^= static_cast<std::uint8_t>(1 + pick(255));
        // The CRC covers the four type bytes and the data but not the length, so it starts at at +
        // 4 and runs for len + 4 bytes. It is stored after the data, high byte first.
        const std::uint32_t crc = fixtures::Crc32(&m[at + 4], len + 4);
        for (int k = 0; k < 4; ++k) m[at + 8 + len + k] = static_cast<std::uint8_t>(crc >> (24 - 8 * k));
        break;
      }
      case 2:  // cut short
        // The new size is below the old one and may be 0, which ReadFromBytes accepts.
        m.resize(pick(m.size()));
        break;
      case 3:  // junk inserted
        // One to sixteen copies of a single byte go in before an existing byte, so never after the
        // last one.
        m.insert(m.begin() + static_cast<std::ptrdiff_t>(pick(m.size())), 1 + pick(16), static_cast<std::uint8_t>(pick(256)));
        break;
    }
    TBitmap bmp;
    FillPattern(bmp, pf32bit, 2, 2);
    const Snapshot before(bmp);
    if (ReadFromBytes(m, bmp)) {
      ++decoded;
      // The size is the header's.
      ASSERT_GE(m.size(), 24u);
      // Width is in bytes 16 to 19 and height in 20 to 23, after the signature and the length and
      // type of IHDR. They are read from the damaged copy, since the damage may have changed the
      // size itself.
      const int w = (m[16] << 24) | (m[17] << 16) | (m[18] << 8) | m[19];
      const int h = (m[20] << 24) | (m[21] << 16) | (m[22] << 8) | m[23];
      EXPECT_EQ(bmp.Width(), w) << "round " << round;
      EXPECT_EQ(bmp.Height(), h) << "round " << round;
      EXPECT_EQ(bmp.PixelFormat(), pf32bit) << "round " << round;
    } else {
      ++refused;
      EXPECT_TRUE(Snapshot(bmp) == before) << "round " << round;
    }
  }
  // Both outcomes happened, so both checks above ran.
  EXPECT_GT(decoded, 0);
  EXPECT_GT(refused, 0);
}

// ---------------------------------------------------------------------------
// The library reads through the platform stream from where it stands, and no
// further than the picture's end.
TEST(ReadPng, ReadsFromTheStreamPositionOnePictureAtATime) {
  const Bytes a = fixtures::WritePng(Rgba8(1, 1, {{1, 2, 3, 255}}));
  const Bytes b = fixtures::WritePng(Rgba8(2, 1, {{4, 5, 6, 7}, {8, 9, 10, 11}}));
  TMemoryStream stream;
  stream.WriteBuffer("junk!", 5);
  stream.WriteBuffer(a.data(), static_cast<int>(a.size()));
  stream.WriteBuffer(b.data(), static_cast<int>(b.size()));
  stream.SetPosition(5);
  TBitmap first, second;
  // ReadPng gives alpha only to a 32-bit target, so both formats are set before reading; otherwise
  // the expected alpha bytes would be missing.
  first.SetPixelFormat(pf32bit);
  second.SetPixelFormat(pf32bit);
  ASSERT_TRUE(ReadPng(&stream, &first));
  // The position must be just behind the first picture. Reading ahead, even by one byte, would
  // take away the start of the second.
  EXPECT_EQ(stream.Position(), static_cast<std::int64_t>(5 + a.size()));
  ASSERT_TRUE(ReadPng(&stream, &second));
  EXPECT_EQ(BitmapBytes(first), (std::vector<std::uint8_t>{3, 2, 1, 255}));
  EXPECT_EQ(BitmapBytes(second), (std::vector<std::uint8_t>{6, 5, 4, 7, 10, 9, 8, 11}));
}

// A stream that fails part-way: its exception must not unwind through the
// library; the picture is refused instead.
class FailingStream : public TStream {
 public:
  explicit FailingStream(Bytes data) : FData(std::move(data)) {}
  int Read(void* Buffer, int Count) override {
    // A read that would cross the middle of the data throws before it copies or moves anything, so
    // the position stays and the same read would fail again.
    if (FPos + Count > FData.size() / 2) throw EReadError(L"Stream read error");
    std::memcpy(Buffer, FData.data() + FPos, static_cast<std::size_t>(Count));
    FPos += static_cast<std::size_t>(Count);
    return Count;
  }
  int Write(const void*, int) override { return 0; }
  // Ignores its arguments and reports the current position: enough for a caller asking where the
  // stream stands, but it cannot move it.
  std::int64_t Seek(std::int64_t, TSeekOrigin) override { return static_cast<std::int64_t>(FPos); }
  void SetSize(std::int64_t) override {}

 private:
  Bytes FData;
  std::size_t FPos = 0;
};

TEST(ReadPng, StreamErrorIsARefusalNotACrash) {
  FailingStream stream(fixtures::WritePng(Rgba8(4, 4, std::vector<Pixel>(16, Pixel{1, 2, 3, 4}))));
  TBitmap bmp;
  FillPattern(bmp, pf32bit, 2, 2);
  const Snapshot before(bmp);
  EXPECT_FALSE(ReadPng(&stream, &bmp));
  EXPECT_TRUE(Snapshot(bmp) == before);
}

// ---------------------------------------------------------------------------
// Loading the library happens once per process, so these run in a child
// process of their own (a death test), which then ends.

void MessageToStderr() {
  // A real message box would wait for a click, and the death tests can match only what the child
  // writes to stderr. The replacement prints caption and text and answers OK.
  platform::seams::MessageBoxSeam = [](HWND, const String& text, const String& caption, UINT) {
    const std::wstring all = caption + L": " + text;
    // With the length -1 the count includes the closing zero, so the string has room for it, and
    // fputs stops there.
    std::string utf8(static_cast<std::size_t>(WideCharToMultiByte(CP_UTF8, 0, all.c_str(), -1, nullptr, 0, nullptr, nullptr)), '\0');
    WideCharToMultiByte(CP_UTF8, 0, all.c_str(), -1, utf8.data(), static_cast<int>(utf8.size()), nullptr, nullptr);
    std::fputs(utf8.c_str(), stderr);
    std::fflush(stderr);
    return IDOK;
  };
}

TEST(PngLibraryDeathTest, MissingLibraryIsNamedAndEndsTheTool) {
  const std::wstring folder = TestDir() + L"no_pixlode\\";
  // The folder is left without the library on purpose. The result is not checked, so a folder from
  // an earlier run does no harm.
  CreateDirectoryW(folder.c_str(), nullptr);
  const std::wstring file = WriteTestFile(L"death1.png", fixtures::WritePng(Rgba8(1, 1, {{1, 2, 3, 255}})));
  // The seams are changed inside the statement, which runs in the child, so the other tests keep
  // theirs. In the pattern the first dot stands for any character, here the backslash. Exit code 7
  // would show that the load had returned.
  EXPECT_EXIT(
      {
        platform::seams::ToolFolderSeam = [folder] { return folder; };
        MessageToStderr();
        TBitmap bmp;
        LoadPngFile(file, &bmp);
        std::exit(7);  // not reached: the loader ends the process
      },
      testing::ExitedWithCode(1), "no_pixlode.Pixlode\\.dll.* is missing or cannot be loaded");
}

TEST(PngLibraryDeathTest, ToolFolderOutsideTheAnsiCodePage) {
  // Greek and Japanese: no Western or other single-byte code page holds both.
  const std::wstring folder = TestDir() + L"\u03A0\u03AF\u03BE\u03B5\u03BB \u753B\u50CF\\";
  // Starts as FALSE, so a conversion that fails without setting it also leads to the skip.
  BOOL lossy = FALSE;
  WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, folder.c_str(), -1, nullptr, 0, nullptr, &lossy);
  if (!lossy) GTEST_SKIP() << "the ANSI code page here holds the folder name";
  CreateDirectoryW(folder.c_str(), nullptr);
  // FALSE lets the copy replace a library left by an earlier run.
  ASSERT_TRUE(CopyFileW((platform::seams::RealToolFolder() + L"Pixlode.dll").c_str(), (folder + L"Pixlode.dll").c_str(), FALSE));
  const std::wstring file = WriteTestFile(L"death2.png", fixtures::WritePng(Rgba8(1, 1, {{1, 2, 3, 200}})));
  // The child's exit code carries the result: 0 for the right pixel, 3 for a load that returned
  // other bytes. The missing-library test shows that the loader itself ends with 1.
  EXPECT_EXIT(
      {
        platform::seams::ToolFolderSeam = [folder] { return folder; };
        MessageToStderr();
        TBitmap bmp;
        LoadPngFile(file, &bmp);
        std::exit(BitmapBytes(bmp) == std::vector<std::uint8_t>{3, 2, 1, 200} ? 0 : 3);
      },
      testing::ExitedWithCode(0), "");
}

}  // namespace
