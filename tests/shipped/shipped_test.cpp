// The shipped build is 32-bit code, and it differs from the 64-bit build the
// other tests run exactly where a wrong answer would reach a user: the
// libraries' exports use __stdcall with 32-bit records, pointers are 4 bytes,
// and on 64-bit Windows the tool is a WOW64 process that reads the Wow6432Node
// registry keys and runs the 64-bit ME probe. This program is that 32-bit
// code: it calls the three libraries through their exports and through the
// tool's own bindings, and takes the WOW64 branch with the real
// IsWow64Process, on registry values that a 64-bit reg.exe wrote.
// The three libraries, their catalogues and QoMultiLang.ini (German) lie
// beside this program, which is the tool's folder here.
#include <gtest/gtest.h>

#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "Pixlode/PixlodeApi.h"
#include "PngFixtures.h"
#include "SiblingDll.h"
#include "StackCall.h"
#include "KitCopy.h"
#include "ToolDriver.h"
#include "update/MePreChecks.h"
#include "update/WindowsSystem.h"
#include "platform/ComCtrls.h"
#include "platform/Graphics.h"
#include "platform/Seams.h"
#include "support/PngReader.h"
#include "support/QoMultiLangDll.h"

using shipped_test::Arg;
using shipped_test::CallMeasuringStack;
using shipped_test::StackCallResult;
using siblings_test::ProgramFolder;
using siblings_test::ScratchFolder;
using siblings_test::SiblingDll;

namespace {

static_assert(sizeof(void*) == 4, "this program checks the 32-bit build");

// A 3 x 2 picture with straight alpha: red, green, blue over white, grey,
// and a half-transparent orange. PNG samples are R, G, B, A.
constexpr std::uint8_t Picture[2][3][4] = {
    {{255, 0, 0, 255}, {0, 255, 0, 255}, {0, 0, 255, 255}},
    {{255, 255, 255, 255}, {128, 128, 128, 255}, {255, 128, 0, 128}},
};

std::wstring WritePicture(const std::wstring& Folder) {
  fixtures::PngLayout layout;
  layout.Width = 3;
  layout.Height = 2;
  layout.ColorType = 6;
  fixtures::FillSamples(layout, [](std::uint32_t X, std::uint32_t Y) {
    const std::uint8_t* p = Picture[Y][X];
    return fixtures::PixelSamples{p[0], p[1], p[2], p[3]};
  });
  const std::wstring path = Folder + L"picture.png";
  fixtures::WriteFileBytes(path, fixtures::WritePng(layout));
  return path;
}

// B, G, R, A of a pf32bit bitmap's pixel.
std::vector<int> PixelOf(TBitmap& Bitmap, int X, int Y) {
  const auto* p = static_cast<const std::uint8_t*>(Bitmap.ScanLine(Y)) + 4 * X;
  return {p[0], p[1], p[2], p[3]};
}

// ---------------------------------------------------------------------------
// The exports, called by name with the stack measured.

std::int32_t __stdcall WriteToString(void* Context, const void* Buffer, std::int32_t Count) {
  static_cast<std::string*>(Context)->append(static_cast<const char*>(Buffer), Count);
  return Count;
}

struct ReadSource {
  const std::string* Bytes;
  std::size_t At;
};
std::int32_t __stdcall ReadFromString(void* Context, void* Buffer, std::int32_t Count) {
  auto* source = static_cast<ReadSource*>(Context);
  const std::size_t left = source->Bytes->size() - source->At;
  const std::size_t n = left < static_cast<std::size_t>(Count) ? left : static_cast<std::size_t>(Count);
  memcpy(Buffer, source->Bytes->data() + source->At, n);
  source->At += n;
  return static_cast<std::int32_t>(n);
}

std::uint32_t __cdecl AddC(std::uint32_t A, std::uint32_t B) { return A + B; }
std::uint32_t __stdcall AddStd(std::uint32_t A, std::uint32_t B) { return A + B; }

TEST(Exports, TheStackMeasurementTellsTheTwoConventionsApart) {
  const StackCallResult c = CallMeasuringStack(reinterpret_cast<const void*>(&AddC), {2, 3});
  EXPECT_EQ(c.Result, 5u);
  EXPECT_EQ(c.BytesRemoved, 0u);
  const StackCallResult std = CallMeasuringStack(reinterpret_cast<const void*>(&AddStd), {2, 3});
  EXPECT_EQ(std.Result, 5u);
  EXPECT_EQ(std.BytesRemoved, 8u);
}

TEST(Exports, PixlodeRoundTripsAPictureThroughItsStdcallExportsAnd24ByteRecords) {
  EXPECT_EQ(sizeof(PngData), 24u);
  EXPECT_EQ(offsetof(PngData, RowBytes), 16u);
  EXPECT_EQ(offsetof(PngData, Rows), 20u);
  SiblingDll dll(ProgramFolder() + L"Pixlode.dll");
  ASSERT_TRUE(dll.Loaded());
  const void* allocate = dll.Proc<void*>("AllocatePngData");
  const void* write = dll.Proc<void*>("WritePngEx");
  const void* read = dll.Proc<void*>("ReadPngEx");
  const void* release = dll.Proc<void*>("FreePngData");
  ASSERT_TRUE(allocate && write && read && release) << "an export is missing under its plain name";

  PngData image{};
  StackCallResult call = CallMeasuringStack(allocate, {Arg(&image), 3, 2, PIXLODE_COLOR_RGBA});
  EXPECT_EQ(call.BytesRemoved, 16u);
  ASSERT_EQ(call.Result, 1u);
  EXPECT_EQ(image.Width, 3u);
  EXPECT_EQ(image.Height, 2u);
  EXPECT_EQ(image.ColorType, PIXLODE_COLOR_RGBA);
  EXPECT_EQ(image.RowBytes, 12u);
  ASSERT_NE(image.Rows, nullptr);
  for (int y = 0; y < 2; ++y) {
    memcpy(image.Rows[y], Picture[y], sizeof Picture[y]);
  }

  std::string encoded;
  call = CallMeasuringStack(write, {Arg(&image), Arg(&WriteToString), Arg(&encoded)});
  EXPECT_EQ(call.BytesRemoved, 12u);
  EXPECT_EQ(call.Result, 1u);
  call = CallMeasuringStack(release, {Arg(&image)});
  EXPECT_EQ(call.BytesRemoved, 4u);
  EXPECT_EQ(image.Rows, nullptr);

  PngData decoded{};
  ReadSource source{&encoded, 0};
  call = CallMeasuringStack(read, {Arg(&decoded), Arg(&ReadFromString), Arg(&source)});
  EXPECT_EQ(call.BytesRemoved, 12u);
  ASSERT_EQ(call.Result, 1u);
  ASSERT_EQ(decoded.Width, 3u);
  ASSERT_EQ(decoded.Height, 2u);
  ASSERT_EQ(decoded.ColorType, PIXLODE_COLOR_RGBA);
  for (int y = 0; y < 2; ++y) {
    EXPECT_EQ(memcmp(decoded.Rows[y], Picture[y], sizeof Picture[y]), 0) << "row " << y;
  }
  CallMeasuringStack(release, {Arg(&decoded)});
}

TEST(Exports, TintworkTakesTheFiveAttributesInTheirOrderThroughItsStdcallExports) {
  EXPECT_EQ(sizeof(ImageAttr), 20u);
  SiblingDll dll(ProgramFolder() + L"Tintwork.dll");
  ASSERT_TRUE(dll.Loaded());
  const void* change = dll.Proc<void*>("ChangeImageAttr");
  const void* load = dll.Proc<void*>("ChangeImageAttr_LoadFromFile");
  const void* destroy = dll.Proc<void*>("Tintwork_Destroy");
  ASSERT_TRUE(change && load && destroy) << "an export is missing under its plain name";

  // B, G, R, A: blue, and white at half alpha.
  std::uint8_t pixels[8] = {255, 0, 0, 255, 255, 255, 255, 128};
  const ImageAttr unchanged{100, 100, 100, 180, 100};
  StackCallResult call = CallMeasuringStack(change, {Arg(pixels), 2, 1, 8, Arg(&unchanged)});
  EXPECT_EQ(call.BytesRemoved, 20u);
  EXPECT_EQ(call.Result, 1u);
  EXPECT_EQ(std::vector<int>(pixels, pixels + 8), (std::vector<int>{255, 0, 0, 255, 255, 255, 255, 128}));
  // Brightness 0 in the second place makes every colour black and keeps
  // alpha; read from another place it would change nothing or clamp.
  const ImageAttr dark{100, 0, 100, 180, 100};
  call = CallMeasuringStack(change, {Arg(pixels), 2, 1, 8, Arg(&dark)});
  EXPECT_EQ(call.BytesRemoved, 20u);
  EXPECT_EQ(std::vector<int>(pixels, pixels + 8), (std::vector<int>{0, 0, 0, 255, 0, 0, 0, 128}));

  ScratchFolder folder;
  const std::wstring path = WritePicture(folder.Path());
  HBITMAP bitmap = nullptr;
  call = CallMeasuringStack(load, {Arg(path.c_str()), Arg(&bitmap), Arg(&unchanged)});
  EXPECT_EQ(call.BytesRemoved, 12u);
  EXPECT_EQ(call.Result, 1u);
  ASSERT_NE(bitmap, nullptr);
  DeleteObject(bitmap);
  call = CallMeasuringStack(destroy, {});
  EXPECT_EQ(call.BytesRemoved, 0u);
}

TEST(Exports, QoMultiLangTranslatesThroughItsStdcallExports) {
  SiblingDll dll(ProgramFolder() + L"QoMultiLang.dll");
  ASSERT_TRUE(dll.Loaded());
  const void* translate = dll.Proc<void*>("QoTranslateStr");
  const void* name = dll.Proc<void*>("QoGetLangName");
  ASSERT_TRUE(translate && name) << "an export is missing under its plain name";

  wchar_t buffer[64] = {};
  StackCallResult call = CallMeasuringStack(translate, {Arg(L"Do you want to continue ?"), Arg(buffer), 64});
  EXPECT_EQ(call.BytesRemoved, 12u);
  EXPECT_EQ(std::wstring(buffer), L"M\u00F6chten Sie fortfahren?");
  EXPECT_EQ(call.Result, std::wstring(buffer).size());
  wchar_t language[QoMultiLangDll::LangNameChars] = {};
  call = CallMeasuringStack(name, {Arg(language)});
  EXPECT_EQ(call.BytesRemoved, 4u);
  EXPECT_EQ(call.Result & 0xFF, 1u);
  EXPECT_EQ(std::wstring(language), L"German");
}

// ---------------------------------------------------------------------------
// The same libraries through the tool's own bindings, from the tool's folder.

TEST(ToolBindings, SkinPictureDecodedThroughPixlodeKeepsEveryPixelAndItsAlpha) {
  ScratchFolder folder;
  const std::wstring path = WritePicture(folder.Path());
  TBitmap bitmap;
  LoadPngFile(path, &bitmap);
  ASSERT_EQ(bitmap.PixelFormat(), pf32bit);
  ASSERT_EQ(bitmap.Width(), 3);
  ASSERT_EQ(bitmap.Height(), 2);
  for (int y = 0; y < 2; ++y) {
    for (int x = 0; x < 3; ++x) {
      const std::uint8_t* p = Picture[y][x];
      EXPECT_EQ(PixelOf(bitmap, x, y), (std::vector<int>{p[2], p[1], p[0], p[3]})) << x << "," << y;
    }
  }
}

TEST(ToolBindings, PictureLoadedThroughTintworkWithTheDefaultAttributesIsUnchanged) {
  ScratchFolder folder;
  const std::wstring path = WritePicture(folder.Path());
  CImageConverter converter;
  TBitmap bitmap;
  converter.LoadAdjusted(path, &bitmap);
  ASSERT_EQ(bitmap.PixelFormat(), pf32bit);
  ASSERT_EQ(bitmap.Width(), 3);
  ASSERT_EQ(bitmap.Height(), 2);
  // Opaque pixels come back exactly; the half-transparent one within the
  // rounding of premultiplying and back.
  for (int x = 0; x < 3; ++x) {
    const std::uint8_t* p = Picture[0][x];
    EXPECT_EQ(PixelOf(bitmap, x, 0), (std::vector<int>{p[2], p[1], p[0], p[3]})) << x;
  }
  const std::vector<int> orange = PixelOf(bitmap, 2, 1);
  EXPECT_EQ(orange[3], 128);
  EXPECT_NEAR(orange[2], 255, 2);
  EXPECT_NEAR(orange[1], 128, 2);
  EXPECT_EQ(orange[0], 0);
}

TEST(ToolBindings, TextsTranslatedThroughQoMultiLang) {
  QoMultiLangDll binding;
  ASSERT_TRUE(binding.IsBound());
  EXPECT_EQ(binding.TranslateStr(L"Do you want to continue ?"), L"M\u00F6chten Sie fortfahren?");
  EXPECT_EQ(binding.TranslateStr(L"Browse"), L"Durchsuchen");
  EXPECT_EQ(binding.TranslateStr(L"no such text"), L"no such text");
  EXPECT_EQ(binding.GetLangName(), L"German");
}

// ---------------------------------------------------------------------------
// WOW64: the real IsWow64Process, and the registry as 64-bit Windows keeps it.

// Runs the 64-bit reg.exe (System32 of a 64-bit Windows, reached from a
// 32-bit process as Sysnative) and returns its exit code.
DWORD Reg64(const std::wstring& Arguments) {
  wchar_t windows[MAX_PATH] = {};
  GetWindowsDirectoryW(windows, MAX_PATH);
  const std::wstring program = std::wstring(windows) + L"\\Sysnative\\reg.exe";
  std::wstring command = L"\"" + program + L"\" " + Arguments;
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  if (!CreateProcessW(program.c_str(), command.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr,
                      nullptr, &startup, &process)) {
    return 0xFFFFFFFF;
  }
  WaitForSingleObject(process.hProcess, INFINITE);
  DWORD code = 0xFFFFFFFF;
  GetExitCodeProcess(process.hProcess, &code);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  return code;
}

TEST(Wow64, TheShippedToolIsAWow64ProcessAndTakesTheWow6432NodeKeys) {
  HMODULE kernel = GetModuleHandleW(L"kernel32");
  ASSERT_NE(kernel, nullptr);
  // The entry looked up at module start is the system's own.
  EXPECT_EQ(reinterpret_cast<void*>(IsWow64ProcessEntry),
            reinterpret_cast<void*>(GetProcAddress(kernel, "IsWow64Process")));
  ASSERT_NE(IsWow64ProcessEntry, nullptr);
  EXPECT_TRUE(IsRunningOnWow64());
  EXPECT_STREQ(MeDriverKey1(), L"Software\\Intel\\AMT");
  EXPECT_STREQ(MeDriverKey2(), L"Software\\Intel\\ME");
  EXPECT_EQ(MeDriverView(), static_cast<REGSAM>(KEY_WOW64_32KEY));
}

struct DriverCase {
  const char* Name;
  // What the 64-bit reg.exe writes under HKLM (its own, 64-bit, view).
  std::vector<std::wstring> Writes;
  bool Installed;
};

TEST(Wow64, DriverValueWrittenByA64BitRegIsFoundOnlyInThe32BitView) {
  // The values of both views are put back afterwards.
  e2e::MeDriverValue view64(false, KEY_WOW64_64KEY);
  e2e::MeDriverValue view32(false, KEY_WOW64_32KEY);
  ASSERT_TRUE(view64.Ok() && view32.Ok());
  const std::wstring value = L" /v MEIVersion /t REG_SZ /d 11.8.50.3425 /f";
  const DriverCase cases[] = {
      // Where a 32-bit driver installer's value lands on 64-bit Windows.
      {"32-bit view, AMT", {L"HKLM\\Software\\Wow6432Node\\Intel\\AMT" + value}, true},
      {"32-bit view, ME beside an empty AMT key",
       {L"HKLM\\Software\\Wow6432Node\\Intel\\AMT /f", L"HKLM\\Software\\Wow6432Node\\Intel\\ME" + value}, true},
      // The 64-bit view is not the 32-bit tool's.
      {"64-bit view only", {L"HKLM\\Software\\Intel\\AMT" + value, L"HKLM\\Software\\Intel\\ME" + value}, false},
      {"no value", {}, false},
  };
  for (const DriverCase& c : cases) {
    for (const std::wstring& write : c.Writes) {
      ASSERT_EQ(Reg64(L"add " + write), 0u) << c.Name << ": reg add " << e2e::ToUtf8(write);
    }
    EXPECT_EQ(IsMeDriverInstalled(), c.Installed) << c.Name;
    for (const wchar_t* key : {L"HKLM\\Software\\Wow6432Node\\Intel\\AMT", L"HKLM\\Software\\Wow6432Node\\Intel\\ME",
                               L"HKLM\\Software\\Intel\\AMT", L"HKLM\\Software\\Intel\\ME"}) {
      Reg64(std::wstring(L"delete ") + key + L" /v MEIVersion /f");
    }
  }
}

TEST(Wow64, VersionProbeRunsTheBatchFileFor64BitWindows) {
  ScratchFolder folder;
  // Each batch file answers differently: only fwprobe64.bat says the
  // delivered image is newer.
  const auto probe = [](const char* Delivered, const char* Installed) {
    return std::string("@echo off\r\n>version_file echo FW Version: ") + Delivered +
           "\r\n>version_fw echo FW Version: " + Installed + "\r\n";
  };
  ASSERT_TRUE(siblings_test::WriteUtf8File(folder.Path() + L"fwprobe64.bat", probe("12.0.5", "11.8.50")));
  ASSERT_TRUE(siblings_test::WriteUtf8File(folder.Path() + L"fwprobe.bat", probe("11.8.50", "12.0.5")));
  platform::seams::ScopedSeam<platform::seams::ToolFolderFn> tool(
      platform::seams::ToolFolderSeam, platform::seams::ToolFolderFn([&folder] { return folder.Path(); }));
  TRichEdit deliveredReader(nullptr);
  TRichEdit installedReader(nullptr);
  EXPECT_EQ(ProbeMeVersions(&deliveredReader, &installedReader), MeDecision::Needed);
  EXPECT_NE(deliveredReader.Text().find(L"12.0.5"), String::npos);
}

}  // namespace
