// Tintwork.dll, loaded from the build as the tool loads it.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstring>
#include <string>
#include <vector>

#include "PngFixtures.h"
#include "SiblingDll.h"
#include "Tintwork/TintworkApi.h"

using fixtures::Bytes;
using siblings_test::ScratchFolder;
using siblings_test::SiblingDll;

namespace {

// These tests call the exports of Tintwork.dll on pictures and pixel buffers made on the spot. Two
// routes are covered: Load turns a PNG file into a premultiplied bitmap, and Change adjusts
// straight B, G, R, A pixels in place. The fixture loads the library and finds the exports before
// each test; a nonzero result means success. The fields of ImageAttr stand in the order contrast,
// brightness, saturation, hue, gamma, and the values here are the neutral ones: 100 for each, but
// 180 for hue.
constexpr ImageAttr kDefaults = {100, 100, 100, 180, 100};

// Owns a bitmap from Load and deletes it on leaving the scope, also when a fatal assertion returns
// early. Copying is disabled because two owners would delete one handle twice.
class Bitmap {
 public:
  explicit Bitmap(HBITMAP h) : m_handle(h) {}
  ~Bitmap() {
    if (m_handle) DeleteObject(m_handle);
  }
  Bitmap(const Bitmap&) = delete;
  Bitmap& operator=(const Bitmap&) = delete;
  HBITMAP Handle() const { return m_handle; }

 private:
  HBITMAP m_handle;
};

class TintworkTest : public ::testing::Test {
 protected:
  // A fatal failure here keeps the test body from running, so the tests can call the pointers
  // without checking them.
  void SetUp() override {
    ASSERT_TRUE(m_dll.Loaded());
    Load = m_dll.Proc<ChangeImageAttr_LoadFromFileFn>("ChangeImageAttr_LoadFromFile");
    Change = m_dll.Proc<ChangeImageAttrFn>("ChangeImageAttr");
    Destroy = m_dll.Proc<Tintwork_DestroyFn>("Tintwork_Destroy");
    ASSERT_TRUE(Load && Change && Destroy);
  }

  std::wstring WriteFixture(const wchar_t* name, const Bytes& data) {
    const std::wstring path = m_folder.Path() + name;
    EXPECT_TRUE(siblings_test::WriteWholeFile(path, data.data(), data.size()));
    return path;
  }

  // Adjusts one straight B, G, R, A pixel.
  Bytes AdjustPixel(Bytes bgra, const ImageAttr& attr) {
    // The pixel arrives by value, so the table row it came from stays intact while Change
    // overwrites the copy. One pixel of four bytes makes a stride of 4.
    EXPECT_NE(0, Change(bgra.data(), 1, 1, 4, &attr));
    return bgra;
  }

  // Declared first and so destroyed last: the library stays loaded until the other members are
  // gone.
  SiblingDll m_dll{siblings_test::ProgramFolder() + L"Tintwork.dll"};
  ScratchFolder m_folder;
  ChangeImageAttr_LoadFromFileFn Load = nullptr;
  ChangeImageAttrFn Change = nullptr;
  Tintwork_DestroyFn Destroy = nullptr;
};

TEST_F(TintworkTest, LoadsAPremultipliedTopDown32BitDib) {
  fixtures::PngLayout s;
  s.Width = 3;
  s.Height = 2;
  // The samples are in R, G, B, A order, while the bitmap holds B, G, R, A. The first pixel has
  // blue 30 and alpha 128: (30 * 128 + 127) / 255 = 15, the first byte expected below. With alpha
  // 0 the colours vanish altogether.
  s.Samples = {10, 20, 30, 128, 200, 100, 50, 0, 255, 255, 255, 255,
               1, 2, 3, 4, 90, 80, 70, 255, 7, 7, 7, 7};
  const std::wstring path = WriteFixture(L"picture.png", fixtures::WritePng(s));
  // A value that is not null, so the checks cannot pass unless Load writes the handle. The Bitmap
  // takes over only after the assertion, so it never tries to delete this marker.
  HBITMAP handle = reinterpret_cast<HBITMAP>(1);
  ASSERT_NE(0, Load(path.c_str(), &handle, &kDefaults));
  Bitmap bitmap(handle);
  ASSERT_NE(nullptr, bitmap.Handle());

  DIBSECTION dib{};
  // GetObjectW returns the size of a DIBSECTION only for a DIB section; for other bitmaps it fills
  // just the BITMAP part, and bmBits would be of no use.
  ASSERT_EQ(int(sizeof dib), GetObjectW(bitmap.Handle(), sizeof dib, &dib));
  EXPECT_EQ(32, dib.dsBm.bmBitsPixel);
  EXPECT_EQ(3, dib.dsBm.bmWidth);
  EXPECT_EQ(2, dib.dsBm.bmHeight);
  // Top-down: the picture's top row comes first in memory.
  const auto* bits = static_cast<const uint8_t*>(dib.dsBm.bmBits);
  // B, G, R premultiplied by A with rounding: (c * a + 127) / 255.
  const Bytes expected = {15, 10, 5, 128, 0, 0, 0, 0, 255, 255, 255, 255,
                          0, 0, 0, 4, 70, 80, 90, 255, 0, 0, 0, 7};
  // 3 * 2 pixels of 4 bytes make 24. Rows of 32-bit pixels need no padding, so the two rows
  // adjoin.
  EXPECT_EQ(expected, Bytes(bits, bits + 24));
}

TEST_F(TintworkTest, DefaultsAndANullRecordChangeNoPixel) {
  const fixtures::PngLayout s = fixtures::RandomRgba(31, 17, 5);
  Bytes straight;  // B, G, R, A rows of the fixture
  for (size_t i = 0; i < s.Samples.size(); i += 4)
    straight.insert(straight.end(), {uint8_t(s.Samples[i + 2]), uint8_t(s.Samples[i + 1]),
                                     uint8_t(s.Samples[i]), uint8_t(s.Samples[i + 3])});
  // The cast gives both list elements one type; a bare nullptr would stop the compiler from
  // deducing the list.
  for (const ImageAttr* attr : {&kDefaults, static_cast<const ImageAttr*>(nullptr)}) {
    Bytes pixels = straight;
    ASSERT_NE(0, Change(pixels.data(), 31, 17, 31 * 4, attr));
    EXPECT_EQ(straight, pixels);
  }
  // Through the file path the only change is the premultiplication.
  const std::wstring path = WriteFixture(L"random.png", fixtures::WritePng(s));
  HBITMAP handle = nullptr;
  ASSERT_NE(0, Load(path.c_str(), &handle, nullptr));
  Bitmap bitmap(handle);
  DIBSECTION dib{};
  ASSERT_EQ(int(sizeof dib), GetObjectW(bitmap.Handle(), sizeof dib, &dib));
  const auto* bits = static_cast<const uint8_t*>(dib.dsBm.bmBits);
  // One index serves both buffers because the bitmap is top-down and its rows are 31 * 4 bytes
  // without padding.
  for (size_t i = 0; i < straight.size(); i += 4) {
    const unsigned a = straight[i + 3];
    ASSERT_EQ(a, bits[i + 3]) << i;
    for (int c = 0; c < 3; ++c) {
      ASSERT_EQ((straight[i + c] * a + 127) / 255, bits[i + c]) << i;
      // Premultiplied colours may not exceed their alpha. The rounding keeps to this even for 255:
      // (255 * a + 127) / 255 is a.
      ASSERT_LE(bits[i + c], a) << i;
    }
  }
}

TEST_F(TintworkTest, EachAttributeFollowsItsFormula) {
  // Pixels are B, G, R, A; expected values worked out by hand from the
  // formulas in docs/siblings.md.
  const struct {
    // Contrast spreads values around 127.5: at 300, 100 becomes (100 - 127.5) * 3 + 127.5 = 45.
    // Brightness comes first: 200 at 50 percent is 100, then 45, whereas the other order would
    // clip at 255 before halving. Gamma 200 is a square root: 64 / 255 is about a quarter, its
    // root about a half, giving 128. Hue 300 lies 120 degrees past the neutral 180.
    const char* Name;
    ImageAttr Attr;
    // Alpha is the fourth byte and is the same in both columns of each row: the attributes act on
    // colour alone.
    Bytes In, Out;
  } cases[] = {
      {"brightness 0 is black", {100, 0, 100, 180, 100}, {30, 60, 90, 77}, {0, 0, 0, 77}},
      {"brightness 200 doubles", {100, 200, 100, 180, 100}, {100, 200, 7, 255}, {200, 255, 14, 255}},
      {"contrast 20 squeezes to 102..153", {20, 100, 100, 180, 100}, {0, 255, 128, 9}, {102, 153, 128, 9}},
      {"contrast 300 spreads", {300, 100, 100, 180, 100}, {100, 200, 85, 255}, {45, 255, 0, 255}},
      {"brightness before contrast", {300, 50, 100, 180, 100}, {200, 0, 0, 255}, {45, 0, 0, 255}},
      {"gamma 200 brightens", {100, 100, 100, 180, 200}, {64, 0, 255, 1}, {128, 0, 255, 1}},
      {"gamma 20 darkens", {100, 100, 100, 180, 20}, {128, 0, 255, 1}, {8, 0, 255, 1}},
      {"saturation 0 on red is luma grey", {100, 100, 0, 180, 100}, {0, 0, 255, 200}, {54, 54, 54, 200}},
      {"saturation 0 on green is luma grey", {100, 100, 0, 180, 100}, {0, 255, 0, 200}, {182, 182, 182, 200}},
      {"saturation 300 keeps grey", {100, 100, 300, 180, 100}, {100, 100, 100, 3}, {100, 100, 100, 3}},
      {"hue 300 turns red green", {100, 100, 100, 300, 100}, {0, 0, 255, 255}, {0, 113, 0, 255}},
      {"hue 0 keeps grey", {100, 100, 100, 0, 100}, {77, 77, 77, 255}, {77, 77, 77, 255}},
      {"hue 90 keeps white", {100, 100, 100, 90, 100}, {255, 255, 255, 255}, {255, 255, 255, 255}},
      {"out of range clamps: brightness -5 acts as 0", {100, -5, 100, 180, 100}, {30, 60, 90, 77}, {0, 0, 0, 77}},
      {"out of range clamps: contrast 10 acts as 20", {10, 100, 100, 180, 100}, {0, 255, 128, 9}, {102, 153, 128, 9}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    EXPECT_EQ(c.Out, AdjustPixel(c.In, c.Attr));
  }
}

TEST_F(TintworkTest, HueZeroAndHue360AreTheSameHalfTurn) {
  const fixtures::PngLayout s = fixtures::RandomRgba(16, 16, 9);
  Bytes a(s.Samples.begin(), s.Samples.end());
  Bytes b = a;
  // Measured from the neutral 180, these are turns of -180 and +180 degrees, which end at the same
  // place.
  const ImageAttr zero = {100, 100, 100, 0, 100}, full = {100, 100, 100, 360, 100};
  ASSERT_NE(0, Change(a.data(), 16, 16, 64, &zero));
  ASSERT_NE(0, Change(b.data(), 16, 16, 64, &full));
  EXPECT_EQ(a, b);
  // Without this, a Change that ignored hue would pass, since both copies would stay equal.
  EXPECT_NE(Bytes(s.Samples.begin(), s.Samples.end()), a);
}

TEST_F(TintworkTest, BottomUpRowsWithANegativeStride) {
  Bytes pixels = {10, 20, 30, 255, 40, 50, 60, 255};  // two rows of one pixel
  // Brightness 0 blackens whatever it reaches, so a row that was missed would keep its colours.
  const ImageAttr dark = {100, 0, 100, 180, 100};
  // Start at the last row and walk up: both rows are reached.
  ASSERT_NE(0, Change(pixels.data() + 4, 1, 2, -4, &dark));
  EXPECT_EQ((Bytes{0, 0, 0, 255, 0, 0, 0, 255}), pixels);
}

TEST_F(TintworkTest, BadInputIsRefusedAndLeavesNoBitmap) {
  ScratchFolder& f = m_folder;
  const Bytes good = fixtures::WritePng(fixtures::RandomRgba(4, 4, 1));
  // A PNG ends with an IEND chunk of 12 bytes. Cutting 20 removes it and reaches into the data
  // before it.
  const std::wstring truncated = WriteFixture(L"cut.png", Bytes(good.begin(), good.end() - 20));
  const std::wstring notPng = WriteFixture(L"text.png", Bytes{'h', 'e', 'l', 'l', 'o'});
  const std::wstring empty = WriteFixture(L"empty.png", {});
  // The last path is the folder itself, which exists but is no file.
  for (const std::wstring& path : {f.Path() + L"missing.png", truncated, notPng, empty, f.Path()}) {
    SCOPED_TRACE(std::string(path.begin(), path.end()));
    HBITMAP handle = reinterpret_cast<HBITMAP>(1);
    EXPECT_EQ(0, Load(path.c_str(), &handle, &kDefaults));
    // A failed Load must overwrite the marker with null, so a caller that looks at the handle
    // alone does not take it for a bitmap.
    EXPECT_EQ(nullptr, handle);
  }
  HBITMAP handle = reinterpret_cast<HBITMAP>(1);
  EXPECT_EQ(0, Load(nullptr, &handle, &kDefaults));
  EXPECT_EQ(nullptr, handle);
  const std::wstring path = WriteFixture(L"good.png", good);
  // Uses a readable picture, so the missing place for the handle is the one reason to refuse.
  EXPECT_EQ(0, Load(path.c_str(), nullptr, &kDefaults));

  // Room for a single pixel, so the wider calls below must be refused from their arguments, before
  // any pixel is touched.
  uint8_t pixel[4] = {};
  EXPECT_EQ(0, Change(nullptr, 1, 1, 4, &kDefaults));
  EXPECT_EQ(0, Change(pixel, 0, 1, 4, &kDefaults));
  EXPECT_EQ(0, Change(pixel, 2, 1, 4, &kDefaults));  // stride shorter than a row
  // The huge stride is there so that the width over the limit, not a short row, is what gets
  // refused.
  EXPECT_EQ(0, Change(pixel, TINTWORK_MAX_DIMENSION + 1, 1, INT32_MAX, &kDefaults));
}

}  // namespace
