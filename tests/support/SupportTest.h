// Shared pieces of the support tests: a scratch folder for the run, test
// files in it, and bitmap bytes to compare.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "PngFixtures.h"
#include "platform/Graphics.h"

namespace supporttest {

// A folder of this test run, ending in a backslash; removed when the run
// ends. A death-test child gets its parent's folder (through the
// environment), so files made before the statement are there for it too.
const std::wstring& TestDir();

// Writes Data to TestDir() + Name and answers the full path.
std::wstring WriteTestFile(const std::wstring& Name, const fixtures::Bytes& Data);

// The picture's bytes, row after row, without row padding.
std::vector<std::uint8_t> BitmapBytes(TBitmap& Bitmap);

// A bitmap of the given format and size whose bytes all differ from
// their neighbours' (so any change shows).
void FillPattern(TBitmap& Bitmap, TPixelFormat Format, int Width, int Height);

}  // namespace supporttest
