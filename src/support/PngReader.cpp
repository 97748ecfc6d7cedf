#include "support/PngReader.h"

#include <array>
#include <climits>
#include <cstddef>
#include <cstring>
#include <utility>
#include <vector>

#include "platform/Handles.h"
#include "platform/LibrarySearch.h"
#include "platform/Seams.h"

namespace {

// GetProcAddress answers a generic FARPROC; going through void(*)() tells
// the compiler the cast to the export's real shape is meant.
template <class Proc>
Proc LookUp(HMODULE Module, const char* Name) {
  return reinterpret_cast<Proc>(reinterpret_cast<void (*)()>(GetProcAddress(Module, Name)));
}

// ---------------------------------------------------------------------------
// The record Pixlode.dll fills: 24 bytes on 32-bit Windows (the row pointer
// array is 8 bytes wide and 8-aligned on x64).
struct PngData {
  std::uint32_t Width;
  std::uint32_t Height;
  std::uint32_t Unused8;
  std::uint32_t ColorType;  // 6: rows of R, G, B, A; anything else: R, G, B
  std::uint32_t Unused16;
  std::uint8_t** Rows;      // Height row pointers, top row first
};
#ifndef _WIN64
static_assert(sizeof(PngData) == 24 && offsetof(PngData, ColorType) == 12 && offsetof(PngData, Rows) == 20,
              "Pixlode.dll reads and writes this record by offset");
#endif

constexpr std::uint32_t kColorTypeRgba = 6;
// The largest picture taken, as Pixlode's own limit: 4096 x 4096 pixels.
constexpr std::uint64_t kMaxPicturePixels = 16777216;

using ReadCallbackProc = std::int32_t(__stdcall*)(void* Context, void* Buffer, std::int32_t Count);
using ReadPngExProc = std::int32_t(__stdcall*)(PngData* Data, ReadCallbackProc Read, void* Context);
using FreePngDataProc = void(__stdcall*)(PngData* Data);

// Feeds the library from the platform stream. The library is plain C: an
// exception unwinding through it would tear the process down, so a stream
// error is answered as a read error (negative) instead.
std::int32_t __stdcall ReadCallback(void* Context, void* Buffer, std::int32_t Count) {
  try {
    return static_cast<TStream*>(Context)->Read(Buffer, Count);
  } catch (...) {
    return -1;
  }
}

class PngManager {
 public:
  static PngManager* GetInstance();

  PngManager();
  // Frees the library; the one instance is never destroyed, so it stays loaded.
  [[maybe_unused]] ~PngManager();
  PngManager(const PngManager&) = delete;
  PngManager& operator=(const PngManager&) = delete;

  bool ReadPng(TStream* Stream, TBitmap* Bitmap);

 private:
  HMODULE m_hinst = nullptr;
  ReadPngExProc m_pReadPngEx = nullptr;
  FARPROC m_pWritePngEx = nullptr;
  FreePngDataProc m_pFreePngData = nullptr;
  FARPROC m_pAllocatePngData = nullptr;
};

PngManager* PngManager::GetInstance() {
  // Never destroyed: the library stays loaded until the process ends.
  static PngManager* instance = new PngManager;
  return instance;
}

PngManager::PngManager() {
  const String path = platform::seams::ToolFolder() + L"Pixlode.dll";
  // The wide loader with the full path: an ANSI path cannot name a folder
  // whose name lies outside the system's code page.
  m_hinst = platform::LoadLibraryFromPath(path);
  if (m_hinst != nullptr) {
    m_pReadPngEx = LookUp<ReadPngExProc>(m_hinst, "ReadPngEx");
    m_pWritePngEx = GetProcAddress(m_hinst, "WritePngEx");
    m_pFreePngData = LookUp<FreePngDataProc>(m_hinst, "FreePngData");
    m_pAllocatePngData = GetProcAddress(m_hinst, "AllocatePngData");
  }
  if (m_pReadPngEx == nullptr || m_pFreePngData == nullptr) {
    // Every skin picture comes through this library; without it the window
    // would be an invisible, empty shape. Say which file is missing and stop.
    platform::seams::ShowMessageBox(nullptr,
                                    L"The file \"" + path +
                                        L"\" is missing or cannot be loaded.\r\n"
                                        L"The BIOS update tool cannot show its window without it.",
                                    L"BIOS update tool", MB_OK | MB_ICONERROR);
    platform::seams::ExitProcessNow(1);
  }
}

PngManager::~PngManager() {
  if (m_hinst != nullptr) FreeLibrary(m_hinst);
}

bool PngManager::ReadPng(TStream* Stream, TBitmap* Bitmap) {
  if (m_pReadPngEx == nullptr || m_pFreePngData == nullptr) return false;
  PngData data{};
  if (m_pReadPngEx(&data, &ReadCallback, Stream) == 0) return false;

  // The rows go back to the library on every way out, exceptions included.
  struct Release {
    FreePngDataProc Free;
    PngData* Data;
    ~Release() { Free(Data); }
  } release{m_pFreePngData, &data};

  // A record the bitmap cannot take is refused before the bitmap is touched.
  if (data.Width == 0 || data.Height == 0 || data.Width > INT_MAX || data.Height > INT_MAX ||
      data.Rows == nullptr) {
    return false;
  }
  for (std::uint32_t r = 0; r < data.Height; ++r) {
    if (data.Rows[r] == nullptr) return false;
  }

  if (Bitmap->PixelFormat() != pf32bit) Bitmap->SetPixelFormat(pf24bit);
  const bool target32 = Bitmap->PixelFormat() == pf32bit;
  const bool sourceAlpha = data.ColorType == kColorTypeRgba;
  const int width = static_cast<int>(data.Width);
  const int height = static_cast<int>(data.Height);
  // A picture the tool cannot hold becomes an empty one, quietly: a skin
  // without it is still a window, an exception here would end the start.
  if (static_cast<std::uint64_t>(data.Width) * data.Height > kMaxPicturePixels) {
    Bitmap->SetSize(0, 0);
    return false;
  }
  try {
    // One call for both: the platform's bitmap drops a width given while its
    // height is still 0, so width-then-height would leave a new bitmap empty.
    Bitmap->SetSize(width, height);
  } catch (const EOutOfResources&) {
    Bitmap->SetSize(0, 0);
    return false;
  }

  auto* base = static_cast<std::uint8_t*>(Bitmap->ScanLine(0));
  const std::ptrdiff_t stride = Bitmap->Stride();
  for (int r = 0; r < height; ++r) {
    const std::uint8_t* s = data.Rows[r];
    std::uint8_t* d = base + r * stride;
    if (target32 && sourceAlpha) {
      // R,G,B,A -> B,G,R,A; a fully transparent pixel is black.
      for (int x = 0; x < width; ++x, s += 4, d += 4) {
        const std::uint8_t a = s[3];
        d[0] = a != 0 ? s[2] : 0;
        d[1] = a != 0 ? s[1] : 0;
        d[2] = a != 0 ? s[0] : 0;
        d[3] = a;
      }
    } else if (target32) {
      // R,G,B -> B,G,R, opaque.
      for (int x = 0; x < width; ++x, s += 3, d += 4) {
        d[0] = s[2];
        d[1] = s[1];
        d[2] = s[0];
        d[3] = 255;
      }
    } else {
      // Into 24 bits: colour only, as stored, whatever the alpha.
      const int step = sourceAlpha ? 4 : 3;
      for (int x = 0; x < width; ++x, s += step, d += 3) {
        d[0] = s[2];
        d[1] = s[1];
        d[2] = s[0];
      }
    }
  }
  return true;
}

// ---------------------------------------------------------------------------
// The attributes in the registry, each with its accepted range (inclusive).
struct AttrValue {
  const wchar_t* Name;
  std::int32_t ImageAttr::*Field;
  std::int32_t Low;
  std::int32_t High;
};
constexpr AttrValue kAttrValues[] = {
    {L"Contrast", &ImageAttr::Contrast, 20, 400},  {L"Brightness", &ImageAttr::Brightness, 0, 200},
    {L"Saturation", &ImageAttr::Saturation, 0, 300}, {L"Hue", &ImageAttr::Hue, 0, 360},
    {L"Gamma", &ImageAttr::Gamma, 20, 400},
};
constexpr wchar_t kAttrKey[] = L"SOFTWARE\\TORVANE\\HELMWAY\\";

// One value as a 32-bit little-endian number; the key is opened and closed
// for each value. Only numeric data of exactly 4 bytes counts: a one-letter
// string also fits 4 bytes, but reading its characters as a number would
// be a made-up setting.
bool ReadAttrValue(const wchar_t* Name, std::int32_t& Value) {
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kAttrKey, 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS) return false;
  UniqueHKey owner(key);
  DWORD type = REG_NONE;
  std::uint8_t data[4] = {};
  DWORD size = sizeof data;
  if (RegQueryValueExW(key, Name, nullptr, &type, data, &size) != ERROR_SUCCESS) return false;
  if (size != sizeof data || (type != REG_DWORD && type != REG_BINARY)) return false;
  const std::uint32_t v = static_cast<std::uint32_t>(data[0]) | static_cast<std::uint32_t>(data[1]) << 8 |
                          static_cast<std::uint32_t>(data[2]) << 16 | static_cast<std::uint32_t>(data[3]) << 24;
  Value = static_cast<std::int32_t>(v);
  return true;
}

// ---------------------------------------------------------------------------
// The skin asks for the same pictures again and again (every button loads
// the same four faces): a file whose bytes were decoded before is not handed
// to the library again; its pixels are copied. The key is the file's whole
// content, so a changed file is decoded anew. The skin the tool is built
// with comes decoded in its resources: the system's image codecs, whose
// first start costs the tool's start more than anything else, then start
// only for a picture that is not the built one. Only skin-sized files and
// pictures are kept.
constexpr std::int64_t kMaxRememberedFileBytes = 1 << 20;
constexpr std::uint64_t kMaxRememberedPixels = 1024 * 1024;

struct DecodedPicture {
  std::vector<std::uint8_t> File;
  int Width;
  int Height;
  std::vector<std::uint8_t> Pixels;  // rows of Width * 4 bytes, top row first
};

std::uint32_t ReadUInt32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
         static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

// The pictures the build decoded into the executable's resources (RCDATA
// "SKINPICTURES", made by resource/skin_pictures.py): per picture its file's
// bytes and its pixels. A program without them (the tests) starts with none.
// A pack that does not add up is ignored whole.
std::vector<DecodedPicture> PicturesPackedInTheExecutable() {
  std::vector<DecodedPicture> pictures;
  const HMODULE module = GetModuleHandleW(nullptr);
  HRSRC found = FindResourceW(module, L"SKINPICTURES", MAKEINTRESOURCEW(10));  // RT_RCDATA
  HGLOBAL loaded = found ? LoadResource(module, found) : nullptr;
  const auto* data = loaded ? static_cast<const std::uint8_t*>(LockResource(loaded)) : nullptr;
  if (data == nullptr) return pictures;
  const std::size_t size = SizeofResource(module, found);
  std::size_t pos = 4;
  if (size < pos) return pictures;
  const std::uint32_t count = ReadUInt32(data);
  for (std::uint32_t i = 0; i < count; ++i) {
    if (size - pos < 12) return {};
    const std::uint32_t fileBytes = ReadUInt32(data + pos);
    const std::uint32_t w = ReadUInt32(data + pos + 4);
    const std::uint32_t h = ReadUInt32(data + pos + 8);
    pos += 12;
    if (w == 0 || h == 0 || static_cast<std::uint64_t>(w) * h > kMaxRememberedPixels) return {};
    const std::size_t pixelBytes = static_cast<std::size_t>(w) * h * 4;
    if (size - pos < fileBytes || size - pos - fileBytes < pixelBytes) return {};
    DecodedPicture p{std::vector<std::uint8_t>(data + pos, data + pos + fileBytes), static_cast<int>(w),
                     static_cast<int>(h), std::vector<std::uint8_t>(data + pos + fileBytes, data + pos + fileBytes + pixelBytes)};
    pos += fileBytes + pixelBytes;
    pictures.push_back(std::move(p));
  }
  return pictures;
}

std::vector<DecodedPicture>& DecodedPictures() {
  static std::vector<DecodedPicture> pictures = PicturesPackedInTheExecutable();
  return pictures;
}

// The whole stream from its start, when it is small enough to remember.
// A stream error here is not reported: the library's own reading then meets
// it and refuses the file, as it always has.
bool ReadSkinSizedFile(TStream* Stream, std::vector<std::uint8_t>& Bytes) {
  try {
    const std::int64_t size = Stream->Size();
    if (size <= 0 || size > kMaxRememberedFileBytes) return false;
    Bytes.resize(static_cast<std::size_t>(size));
    Stream->SetPosition(0);
    const bool whole = Stream->Read(Bytes.data(), static_cast<int>(size)) == size;
    Stream->SetPosition(0);
    return whole;
  } catch (...) {
    return false;
  }
}

const DecodedPicture* FindDecoded(const std::vector<std::uint8_t>& File) {
  for (const DecodedPicture& p : DecodedPictures())
    if (p.File == File) return &p;
  return nullptr;
}

void RememberDecoded(std::vector<std::uint8_t> File, TBitmap* Bitmap) {
  const int w = Bitmap->Width();
  const int h = Bitmap->Height();
  if (Bitmap->PixelFormat() != pf32bit || w <= 0 || h <= 0 ||
      static_cast<std::uint64_t>(w) * static_cast<std::uint64_t>(h) > kMaxRememberedPixels)
    return;
  DecodedPicture p{std::move(File), w, h, std::vector<std::uint8_t>(static_cast<std::size_t>(w) * h * 4)};
  const auto* base = static_cast<const std::uint8_t*>(Bitmap->ScanLine(0));
  const std::ptrdiff_t stride = Bitmap->Stride();
  for (int r = 0; r < h; ++r) std::memcpy(&p.Pixels[static_cast<std::size_t>(r) * w * 4], base + r * stride, w * 4);
  DecodedPictures().push_back(std::move(p));
}

// What a successful decode of the same file into a pf32bit bitmap leaves.
void PutDecoded(const DecodedPicture& Picture, TBitmap* Bitmap) {
  try {
    Bitmap->SetSize(Picture.Width, Picture.Height);
  } catch (const EOutOfResources&) {
    Bitmap->SetSize(0, 0);
    return;
  }
  auto* base = static_cast<std::uint8_t*>(Bitmap->ScanLine(0));
  const std::ptrdiff_t stride = Bitmap->Stride();
  const std::size_t row = static_cast<std::size_t>(Picture.Width) * 4;
  for (int r = 0; r < Picture.Height; ++r) std::memcpy(base + r * stride, &Picture.Pixels[r * row], row);
}

}  // namespace

// ---------------------------------------------------------------------------
bool ReadPng(TStream* Stream, TBitmap* Bitmap) { return PngManager::GetInstance()->ReadPng(Stream, Bitmap); }

void LoadPngFile(const String& FileName, TBitmap* Bitmap) {
  Bitmap->SetPixelFormat(pf32bit);
  TFileStream stream(FileName, fmOpenRead | fmShareDenyNone);
  // The library is bound (or its absence reported) before any picture is
  // taken, decoded or remembered alike.
  PngManager* png = PngManager::GetInstance();
  std::vector<std::uint8_t> file;
  if (!ReadSkinSizedFile(&stream, file)) {
    png->ReadPng(&stream, Bitmap);
    return;
  }
  if (const DecodedPicture* seen = FindDecoded(file)) {
    PutDecoded(*seen, Bitmap);
    return;
  }
  if (png->ReadPng(&stream, Bitmap)) RememberDecoded(std::move(file), Bitmap);
}

// ---------------------------------------------------------------------------
CImageConverter* CImageConverter::GetInstance() {
  static CImageConverter* instance = new CImageConverter;
  return instance;
}

CImageConverter::CImageConverter() {
  // "<tool folder>\.\Tintwork.dll": a full path, so the library comes from
  // the tool's folder whatever the current directory is.
  const String path = platform::seams::ToolFolder() + L".\\Tintwork.dll";
  m_hinst = platform::LoadLibraryFromPath(path);
  if (m_hinst != nullptr) {
    m_pChangeImageAttr = GetProcAddress(m_hinst, "ChangeImageAttr");
    m_pChangeImageAttr_LoadFromFile =
        LookUp<ChangeImageAttr_LoadFromFileProc>(m_hinst, "ChangeImageAttr_LoadFromFile");
    m_pTintwork_Destroy = LookUp<Tintwork_DestroyProc>(m_hinst, "Tintwork_Destroy");
  }
  ReadAttributes();
}

CImageConverter::~CImageConverter() {
  if (m_pTintwork_Destroy != nullptr) m_pTintwork_Destroy();
  if (m_hinst != nullptr) FreeLibrary(m_hinst);
}

void CImageConverter::ReadAttributes() {
  m_attr = DefaultAttr;
  for (const AttrValue& v : kAttrValues) {
    std::int32_t value;
    if (ReadAttrValue(v.Name, value)) m_attr.*v.Field = value;
  }
  for (const AttrValue& v : kAttrValues) {
    if (m_attr.*v.Field < v.Low || m_attr.*v.Field > v.High) m_attr.*v.Field = DefaultAttr.*v.Field;
  }
}

void CImageConverter::LoadAdjusted(const String& FileName, TBitmap* Bitmap) {
  // Without the library the picture is still shown, unadjusted.
  if (m_pChangeImageAttr_LoadFromFile == nullptr) {
    LoadPngFile(FileName, Bitmap);
    return;
  }
  HBITMAP handle = nullptr;
  m_pChangeImageAttr_LoadFromFile(FileName.c_str(), &handle, &m_attr);
  Bitmap->SetHandle(handle);
  if (Bitmap->PixelFormat() == pf32bit) PremultipliedToStraight(Bitmap);
}

void LoadAdjustedPngFile(const String& FileName, TBitmap* Bitmap) {
  CImageConverter::GetInstance()->LoadAdjusted(FileName, Bitmap);
}

void PremultipliedToStraight(TBitmap* Bitmap) {
  if (Bitmap->PixelFormat() != pf32bit || Bitmap->Empty()) return;
  // f = 255 / A, correctly rounded to single precision (the division of two
  // floats is); c * f is then formed exactly in double, so truncating it
  // gives the same byte on every compiler and FPU setting.
  static const std::array<float, 256> factor = [] {
    std::array<float, 256> f{};
    for (int a = 1; a < 256; ++a) f[a] = 255.0f / static_cast<float>(a);
    return f;
  }();
  auto* base = static_cast<std::uint8_t*>(Bitmap->ScanLine(0));
  const std::ptrdiff_t stride = Bitmap->Stride();
  const int width = Bitmap->Width();
  for (int y = 0, h = Bitmap->Height(); y < h; ++y) {
    std::uint8_t* p = base + y * stride;
    for (int x = 0; x < width; ++x, p += 4) {
      const std::uint8_t a = p[3];
      if (a == 0) continue;
      const double f = factor[a];
      for (int i = 0; i < 3; ++i) {
        // A channel above its alpha is not premultiplied colour; keep it a byte.
        const double c = p[i] * f;
        p[i] = c >= 255.0 ? 255 : static_cast<std::uint8_t>(c);
      }
    }
  }
}
