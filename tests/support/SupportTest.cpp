/*
 * Gives the tests a scratch folder and byte access to bitmaps. TestDir makes the folder on first
 * use in a function static, whose destructor deletes the tree at process exit; WriteTestFile
 * builds on it. FillPattern and BitmapBytes reckon bytes per pixel alike, so what one writes the
 * other reads back.
 */
#include "SupportTest.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <stdexcept>

namespace supporttest {
namespace {

constexpr wchar_t kDirVariable[] = L"SUPPORT_TESTS_DIR";

void RemoveTree(const std::wstring& dir) {
  WIN32_FIND_DATAW fd;
  HANDLE h = FindFirstFileW((dir + L"*").c_str(), &fd);
  if (h != INVALID_HANDLE_VALUE) {
    do {
      const std::wstring name = fd.cFileName;
      // Following these two entries would walk this folder again or climb into its parent.
      if (name == L"." || name == L"..") continue;
      const std::wstring path = dir + name;
      if (fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
        RemoveTree(path + L"\\");
      } else {
        DeleteFileW(path.c_str());
      }
    } while (FindNextFileW(h, &fd));
    // An open search handle would keep the folder from being removed below.
    FindClose(h);
  }
  RemoveDirectoryW(dir.c_str());
}

struct Folder {
  std::wstring Path;
  bool Owned = false;

  Folder() {
    wchar_t inherited[MAX_PATH];
    const DWORD n = GetEnvironmentVariableW(kDirVariable, inherited, MAX_PATH);
    // Zero means the variable is unset or empty, MAX_PATH or more that the path did not fit; both
    // lead to a folder of its own.
    if (n > 0 && n < MAX_PATH) {
      Path = inherited;
      return;
    }
    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    Path = std::wstring(temp) + L"support_tests_" + std::to_wstring(GetCurrentProcessId()) + L"\\";
    CreateDirectoryW(Path.c_str(), nullptr);
    SetEnvironmentVariableW(kDirVariable, Path.c_str());
    Owned = true;
  }
  ~Folder() {
    // Only the run that made the folder removes it (not a death-test child).
    if (Owned) RemoveTree(Path);
  }
};

}  // namespace

const std::wstring& TestDir() {
  static Folder folder;
  return folder.Path;
}

std::wstring WriteTestFile(const std::wstring& Name, const fixtures::Bytes& Data) {
  const std::wstring path = TestDir() + Name;
  fixtures::WriteFileBytes(path, Data);
  return path;
}

std::vector<std::uint8_t> BitmapBytes(TBitmap& Bitmap) {
  std::vector<std::uint8_t> out;
  if (Bitmap.Empty()) return out;
  const int bpp = Bitmap.PixelFormat() == pf32bit ? 4 : Bitmap.PixelFormat() == pf24bit ? 3 : 1;
  for (int y = 0; y < Bitmap.Height(); ++y) {
    const auto* row = static_cast<const std::uint8_t*>(Bitmap.ScanLine(y));
    out.insert(out.end(), row, row + Bitmap.Width() * bpp);
  }
  return out;
}

void FillPattern(TBitmap& Bitmap, TPixelFormat Format, int Width, int Height) {
  Bitmap.SetPixelFormat(Format);
  Bitmap.SetSize(Width, Height);
  const int bpp = Format == pf32bit ? 4 : Format == pf24bit ? 3 : 1;
  for (int y = 0; y < Height; ++y) {
    auto* row = static_cast<std::uint8_t*>(Bitmap.ScanLine(y));
    // Neighbours differ by 11 along a row and 37 between rows, modulo 256: byte 0 of row 7 is 264,
    // stored as 8.
    for (int i = 0; i < Width * bpp; ++i) row[i] = static_cast<std::uint8_t>(37 * y + 11 * i + 5);
  }
}

}  // namespace supporttest
