// Adjusted pictures: the attributes from the registry of the test prefix,
// the real Tintwork.dll beside the test program, and the way back from its
// premultiplied colour to straight alpha.
#include "support/PngReader.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <array>
#include <ostream>
#include <string>
#include <vector>

#include "PngFixtures.h"
#include "SupportTest.h"
#include "platform/Seams.h"

bool operator==(const ImageAttr& a, const ImageAttr& b) {
  return a.Contrast == b.Contrast && a.Brightness == b.Brightness && a.Saturation == b.Saturation && a.Hue == b.Hue &&
         a.Gamma == b.Gamma;
}
void PrintTo(const ImageAttr& a, std::ostream* os) {
  *os << "{" << a.Contrast << ", " << a.Brightness << ", " << a.Saturation << ", " << a.Hue << ", " << a.Gamma << "}";
}

namespace {

using fixtures::Bytes;
using supporttest::BitmapBytes;
using supporttest::FillPattern;
using supporttest::TestDir;
using supporttest::WriteTestFile;

constexpr wchar_t kVendorKey[] = L"SOFTWARE\\TORVANE";
constexpr wchar_t kAttrKey[] = L"SOFTWARE\\TORVANE\\HELMWAY";

// A PNG of one row of R, G, B, A pixels.
std::wstring RgbaFile(const std::wstring& name, std::vector<std::array<std::uint16_t, 4>> rgba) {
  fixtures::PngLayout s;
  s.Width = static_cast<std::uint32_t>(rgba.size());
  s.Height = 1;
  s.ColorType = 6;
  fixtures::FillSamples(s, [rgba](std::uint32_t x, std::uint32_t) {
    return fixtures::PixelSamples{rgba[x][0], rgba[x][1], rgba[x][2], rgba[x][3]};
  });
  return WriteTestFile(name, fixtures::WritePng(s));
}

Bytes Dword(std::uint32_t v) {
  return {static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8), static_cast<std::uint8_t>(v >> 16),
          static_cast<std::uint8_t>(v >> 24)};
}

// The attribute key in HKEY_LOCAL_MACHINE of the test prefix: absent when a
// test starts, removed (with the vendor key, when the test made it) after.
class AttrKey : public testing::Test {
 protected:
  void SetUp() override {
    HKEY k = nullptr;
    FVendorExisted = RegOpenKeyExW(HKEY_LOCAL_MACHINE, kVendorKey, 0, KEY_READ, &k) == ERROR_SUCCESS;
    if (k) RegCloseKey(k);
    Remove();
  }
  void TearDown() override { Remove(); }

  void Remove() {
    RegDeleteTreeW(HKEY_LOCAL_MACHINE, kAttrKey);
    RegDeleteKeyW(HKEY_LOCAL_MACHINE, kAttrKey);
    if (!FVendorExisted) RegDeleteKeyW(HKEY_LOCAL_MACHINE, kVendorKey);
  }
  void MakeKey() {
    HKEY k = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, kAttrKey, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &k, nullptr),
              ERROR_SUCCESS);
    RegCloseKey(k);
  }
  void Set(const wchar_t* name, DWORD type, const Bytes& data) {
    HKEY k = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, kAttrKey, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &k, nullptr),
              ERROR_SUCCESS);
    EXPECT_EQ(RegSetValueExW(k, name, 0, type, data.data(), static_cast<DWORD>(data.size())), ERROR_SUCCESS);
    RegCloseKey(k);
  }

 private:
  bool FVendorExisted = false;
};

struct Value {
  const wchar_t* name;
  DWORD type;
  Bytes data;
};

TEST_F(AttrKey, AttributesComeFromTheRegistryWithinTheirRanges) {
  const ImageAttr defaults{100, 100, 100, 180, 100};
  struct Case {
    const char* name;
    bool key;
    std::vector<Value> values;
    ImageAttr expected;
  };
  const std::vector<Case> cases = {
      {"no key", false, {}, defaults},
      {"key without values", true, {}, defaults},
      {"one end of each range",
       true,
       {{L"Contrast", REG_DWORD, Dword(20)},
        {L"Brightness", REG_DWORD, Dword(200)},
        {L"Saturation", REG_DWORD, Dword(0)},
        {L"Hue", REG_DWORD, Dword(360)},
        {L"Gamma", REG_DWORD, Dword(400)}},
       {20, 200, 0, 360, 400}},
      {"the other end",
       true,
       {{L"Contrast", REG_DWORD, Dword(400)},
        {L"Brightness", REG_DWORD, Dword(0)},
        {L"Saturation", REG_DWORD, Dword(300)},
        {L"Hue", REG_DWORD, Dword(0)},
        {L"Gamma", REG_DWORD, Dword(20)}},
       {400, 0, 300, 0, 20}},
      {"one step outside, and negative numbers",
       true,
       {{L"Contrast", REG_DWORD, Dword(10)},
        {L"Brightness", REG_DWORD, Dword(0xFFFFFFFF)},
        {L"Saturation", REG_DWORD, Dword(301)},
        {L"Hue", REG_DWORD, Dword(361)},
        {L"Gamma", REG_DWORD, Dword(0x80000000)}},
       defaults},
      {"each value on its own",
       true,
       {{L"Contrast", REG_DWORD, Dword(401)}, {L"Saturation", REG_DWORD, Dword(150)}},
       {100, 100, 150, 180, 100}},
      {"only 4-byte numbers count",
       true,
       {{L"Contrast", REG_QWORD, {150, 0, 0, 0, 0, 0, 0, 0}},
        {L"Brightness", REG_BINARY, {50, 0}},
        {L"Saturation", REG_SZ, {'1', 0, 0, 0}},
        {L"Hue", REG_BINARY, Dword(90)},
        {L"Gamma", REG_DWORD, Dword(250)}},
       {100, 100, 100, 90, 250}},
  };
  for (const Case& c : cases) {
    Remove();
    if (c.key) MakeKey();
    for (const Value& v : c.values) Set(v.name, v.type, v.data);
    CImageConverter converter;
    EXPECT_EQ(converter.Attr(), c.expected) << c.name;
  }
}

// ---------------------------------------------------------------------------
TEST(PremultipliedToStraight, SinglePrecisionFactorTruncated) {
  using Px = std::array<std::uint8_t, 4>;  // B, G, R, A
  struct Case {
    Px in, out;
  };
  const std::vector<Case> cases = {
      {{64, 32, 0, 128}, {127, 63, 0, 128}},     // 64 * 255/128 = 127.5, 32 * 255/128 = 63.75
      {{7, 7, 7, 7}, {254, 254, 254, 7}},        // 255/7 in single precision lies below the quotient
      {{255, 255, 255, 255}, {255, 255, 255, 255}},
      {{0, 0, 0, 0}, {0, 0, 0, 0}},
      {{9, 8, 7, 0}, {9, 8, 7, 0}},              // alpha 0: left as it is
      {{1, 2, 3, 3}, {85, 170, 255, 3}},
      {{0, 100, 200, 200}, {0, 127, 254, 200}},  // 255/200 in single precision is below 1.275
      {{200, 0, 0, 100}, {255, 0, 0, 100}},      // above its alpha: not premultiplied, kept a byte
  };
  TBitmap bmp;
  bmp.SetPixelFormat(pf32bit);
  bmp.SetSize(4, 2);
  for (std::size_t i = 0; i < cases.size(); ++i) {
    auto* row = static_cast<std::uint8_t*>(bmp.ScanLine(static_cast<int>(i / 4)));
    std::copy(cases[i].in.begin(), cases[i].in.end(), row + 4 * (i % 4));
  }
  PremultipliedToStraight(&bmp);
  const auto bytes = BitmapBytes(bmp);
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const Px got{bytes[4 * i], bytes[4 * i + 1], bytes[4 * i + 2], bytes[4 * i + 3]};
    EXPECT_EQ(got, cases[i].out) << "case " << i;
  }

  // Other formats are left as they are.
  TBitmap rgb;
  FillPattern(rgb, pf24bit, 3, 2);
  const auto before = BitmapBytes(rgb);
  PremultipliedToStraight(&rgb);
  EXPECT_EQ(BitmapBytes(rgb), before);
}

// ---------------------------------------------------------------------------
TEST_F(AttrKey, AdjustedLoadGivesStraightAlpha) {
  // Tintwork.dll premultiplies; at the default attributes the picture is
  // otherwise unchanged, so these come back as the straight-alpha cases.
  const std::wstring file =
      RgbaFile(L"adjusted.png", {{0, 63, 127, 128}, {255, 255, 255, 7}, {255, 255, 255, 255}, {10, 20, 30, 0}});
  CImageConverter converter;
  TBitmap bmp;
  converter.LoadAdjusted(file, &bmp);
  EXPECT_EQ(bmp.PixelFormat(), pf32bit);
  ASSERT_EQ(bmp.Width(), 4);
  ASSERT_EQ(bmp.Height(), 1);
  EXPECT_EQ(BitmapBytes(bmp), (std::vector<std::uint8_t>{127, 63, 0, 128, 254, 254, 254, 7, 255, 255, 255, 255, 0, 0, 0, 0}));

  // The one process-wide converter does the same.
  TBitmap viaInstance;
  LoadAdjustedPngFile(file, &viaInstance);
  EXPECT_EQ(BitmapBytes(viaInstance), BitmapBytes(bmp));
}

TEST_F(AttrKey, AttributesReachTheLibrary) {
  Set(L"Brightness", REG_DWORD, Dword(0));  // every colour to black
  const std::wstring file = RgbaFile(L"dark.png", {{200, 100, 50, 255}, {200, 100, 50, 128}});
  CImageConverter converter;
  TBitmap bmp;
  converter.LoadAdjusted(file, &bmp);
  EXPECT_EQ(BitmapBytes(bmp), (std::vector<std::uint8_t>{0, 0, 0, 255, 0, 0, 0, 128}));
}

TEST_F(AttrKey, NoPictureFromTheLibraryLeavesTheBitmapEmpty) {
  CImageConverter converter;
  TBitmap bmp;
  FillPattern(bmp, pf32bit, 3, 3);
  converter.LoadAdjusted(TestDir() + L"absent.png", &bmp);
  EXPECT_TRUE(bmp.Empty());
}

// Without the library, or without its loading entry point, pictures still
// load: unadjusted, through Pixlode.dll.
TEST_F(AttrKey, WithoutTheLibraryPicturesLoadUnadjusted) {
  // Through Tintwork.dll this pixel would come back as 29, 19, 10 (its colour
  // is premultiplied to whole numbers and back); the plain loader keeps it.
  const std::wstring file = RgbaFile(L"plain.png", {{10, 20, 30, 128}});
  const std::vector<std::uint8_t> plain{30, 20, 10, 128};
  {
    // The PNG library binds once per process, from the real tool folder:
    // make sure that happened before the folder is pointed elsewhere.
    TBitmap warm;
    LoadPngFile(file, &warm);
    ASSERT_EQ(BitmapBytes(warm), plain);
  }
  const std::wstring noLibrary = TestDir() + L"no_tintwork\\";
  CreateDirectoryW(noLibrary.c_str(), nullptr);
  const std::wstring noEntry = platform::seams::RealToolFolder() + L"no_load_entry\\";

  for (const std::wstring& folder : {noLibrary, noEntry}) {
    platform::seams::ScopedSeam seam(platform::seams::ToolFolderSeam, platform::seams::ToolFolderFn([folder] { return folder; }));
    CImageConverter converter;
    EXPECT_EQ(converter.Attr(), (ImageAttr{100, 100, 100, 180, 100}));
    TBitmap bmp;
    FillPattern(bmp, pf24bit, 2, 2);
    converter.LoadAdjusted(file, &bmp);
    EXPECT_EQ(bmp.PixelFormat(), pf32bit);
    EXPECT_EQ(BitmapBytes(bmp), plain);
  }
}

// Nothing else holds the library here, so freeing it unloads it: the events
// show whether the goodbye came first (called after the unload, it would not
// be noted at all but crash).
TEST(CImageConverter, SaysGoodbyeToTheLibraryBeforeFreeingIt) {
  const std::wstring folder = platform::seams::RealToolFolder() + L"no_load_entry\\";
  ASSERT_EQ(GetModuleHandleW((folder + L"Tintwork.dll").c_str()), nullptr);
  SetEnvironmentVariableW(L"FAKE_TINTWORK_EVENTS", L"");
  {
    platform::seams::ScopedSeam seam(platform::seams::ToolFolderSeam, platform::seams::ToolFolderFn([folder] { return folder; }));
    CImageConverter converter;
    ASSERT_NE(GetModuleHandleW((folder + L"Tintwork.dll").c_str()), nullptr);
  }
  wchar_t events[256] = L"";
  GetEnvironmentVariableW(L"FAKE_TINTWORK_EVENTS", events, 256);
  EXPECT_EQ(std::wstring(events), L"destroyed;unloaded;");
}

}  // namespace
