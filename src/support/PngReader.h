// PNG pictures for the skin, through the two picture libraries beside the
// executable.
//
// Class index:
//   LoadPngFile / ReadPng      PNG into a bitmap through Pixlode.dll (the binding,
//                              PngManager, is private to PngReader.cpp)
//   ImageAttr                  contrast, brightness, saturation, hue, gamma
//   CImageConverter            the binding of Tintwork.dll and the attributes
//                              read from the registry
//   LoadAdjustedPngFile        PNG with the attributes applied, through CImageConverter
//   PremultipliedToStraight    the colour conversion LoadAdjusted ends with
//
// Pixels: 32-bit bitmaps carry straight (not premultiplied) alpha, and a
// pixel of alpha 0 is black.
#pragma once

#include <windows.h>

#include <cstdint>

#include "platform/Classes.h"
#include "platform/Graphics.h"
#include "platform/Types.h"

// Switches Bitmap to pf32bit, then decodes the file into it. A file that
// cannot be opened raises EFOpenError before the library is touched. A file
// the library refuses leaves the bitmap's size and pixels as they were
// (but 32 bits per pixel), without a message. A picture too large to hold
// (above 4096 x 4096 pixels, or one whose bitmap cannot be had) leaves the
// bitmap empty, also without a message.
//
// The first call loads Pixlode.dll from the tool's folder; the library stays
// loaded to the end of the process. Without it (or without its read and free
// entry points) no skin picture can be made: the tool tells the user which
// file is missing in a message box and ends with exit code 1.
void LoadPngFile(const String& FileName, TBitmap* Bitmap);

// Decodes the PNG at Stream's position into Bitmap; true when the library
// decoded it. A bitmap that is not pf32bit is made pf24bit and gets no alpha;
// a pf32bit one stays pf32bit, with alpha 255 for a picture without
// transparency. On false the bitmap is untouched.
bool ReadPng(TStream* Stream, TBitmap* Bitmap);

// The attributes passed to Tintwork.dll: five signed 32-bit numbers.
struct ImageAttr {
  std::int32_t Contrast;    // per cent, 20..400
  std::int32_t Brightness;  // per cent, 0..200
  std::int32_t Saturation;  // per cent, 0..300
  std::int32_t Hue;         // degrees, 0..360
  std::int32_t Gamma;       // hundredths, 20..400
};
static_assert(sizeof(ImageAttr) == 20, "Tintwork.dll reads five 32-bit numbers");

// Binds Tintwork.dll (from the tool's folder) and holds the attributes read
// from HKEY_LOCAL_MACHINE\SOFTWARE\TORVANE\HELMWAY when it is made. A missing
// library is not reported: pictures are then loaded unadjusted.
class CImageConverter {
 public:
  using ChangeImageAttr_LoadFromFileProc = std::int32_t(__stdcall*)(const wchar_t* Path, HBITMAP* Bitmap,
                                                                    const ImageAttr* Attr);
  using Tintwork_DestroyProc = void(__stdcall*)();

  static constexpr ImageAttr DefaultAttr{100, 100, 100, 180, 100};

  // The one instance, made on first use and never destroyed.
  static CImageConverter* GetInstance();

  CImageConverter();
  ~CImageConverter();
  CImageConverter(const CImageConverter&) = delete;
  CImageConverter& operator=(const CImageConverter&) = delete;

  // Loads FileName with the attributes applied; Bitmap takes the library's
  // picture (empty when the library gave none) with straight alpha. Without
  // the library or its loading entry point this is LoadPngFile.
  void LoadAdjusted(const String& FileName, TBitmap* Bitmap);

  const ImageAttr& Attr() const { return m_attr; }

 private:
  void ReadAttributes();

  HMODULE m_hinst = nullptr;
  FARPROC m_pChangeImageAttr = nullptr;
  ChangeImageAttr_LoadFromFileProc m_pChangeImageAttr_LoadFromFile = nullptr;
  Tintwork_DestroyProc m_pTintwork_Destroy = nullptr;
  ImageAttr m_attr = DefaultAttr;
};

// CImageConverter::GetInstance()->LoadAdjusted(FileName, Bitmap).
void LoadAdjustedPngFile(const String& FileName, TBitmap* Bitmap);

// Turns a pf32bit bitmap's premultiplied colour into straight alpha: each of
// blue, green and red of a pixel with alpha A > 0 becomes c * f truncated,
// f = 255 / A in single precision (at most 255). Pixels with A = 0 and
// bitmaps of other formats are left alone.
void PremultipliedToStraight(TBitmap* Bitmap);
