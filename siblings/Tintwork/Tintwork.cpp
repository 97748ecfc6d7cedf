// Tintwork.dll: the exports. The PNG comes from PngCodec (WIC), the
// attributes from ImageAdjust; the result is a DIB section the caller owns.
#define TINTWORK_BUILDING_DLL
#include "Tintwork/TintworkApi.h"

#include <vector>

#include "Pixlode/PngCodec.h"
#include "Tintwork/ImageAdjust.h"

static_assert(TINTWORK_MAX_DIMENSION == pixlode::kMaxDimension);

namespace {

class FileHandle {
 public:
  explicit FileHandle(const wchar_t* path)
      // Deny nothing: the skin files may be open in an editor meanwhile.
      : m_handle(CreateFileW(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                             nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr)) {}
  ~FileHandle() {
    if (m_handle != INVALID_HANDLE_VALUE) CloseHandle(m_handle);
  }
  FileHandle(const FileHandle&) = delete;
  FileHandle& operator=(const FileHandle&) = delete;

  bool IsOpen() const { return m_handle != INVALID_HANDLE_VALUE; }
  int32_t Read(uint8_t* buffer, int32_t count) const {
    DWORD got = 0;
    if (!ReadFile(m_handle, buffer, DWORD(count), &got, nullptr)) return -1;
    return int32_t(got);
  }

 private:
  HANDLE m_handle;
};

// Owns the DIB section until it is handed to the caller.
class DibSection {
 public:
  DibSection() = default;
  ~DibSection() {
    if (m_bitmap) DeleteObject(m_bitmap);
  }
  DibSection(const DibSection&) = delete;
  DibSection& operator=(const DibSection&) = delete;

  // Top-down 32 bits per pixel; its rows are exactly width * 4 bytes apart.
  bool Create(uint32_t width, uint32_t height) {
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = LONG(width);
    info.bmiHeader.biHeight = -LONG(height);
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    m_bitmap = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    m_bits = static_cast<uint8_t*>(bits);
    return m_bitmap && m_bits;
  }
  uint8_t* Bits() const { return m_bits; }
  HBITMAP Release() {
    HBITMAP b = m_bitmap;
    m_bitmap = nullptr;
    m_bits = nullptr;
    return b;
  }

 private:
  HBITMAP m_bitmap = nullptr;
  uint8_t* m_bits = nullptr;
};

int32_t LoadFromFile(const wchar_t* path, HBITMAP* bitmap, const ImageAttr* attr) {
  FileHandle file(path);
  if (!file.IsOpen()) return 0;
  std::vector<uint8_t> png;
  pixlode::PngHeader header;
  const pixlode::ByteReader reader = [&file](uint8_t* buffer, int32_t count) {
    return file.Read(buffer, count);
  };
  if (!pixlode::CollectPng(reader, png, header)) return 0;

  pixlode::ComScope com;
  if (!com.Usable()) return 0;
  DibSection dib;
  if (!dib.Create(header.Width, header.Height)) return 0;
  const uint32_t stride = header.Width * 4;
  if (!pixlode::DecodeToBgra(png, header, dib.Bits(), stride)) return 0;
  std::vector<uint8_t>().swap(png);

  tintwork::Adjuster(tintwork::ClampedAttr(attr)).Apply(dib.Bits(), header.Width, header.Height, stride);
  tintwork::Premultiply(dib.Bits(), header.Width, header.Height, stride);
  *bitmap = dib.Release();
  return 1;
}

}  // namespace

// No exception may cross the C boundary: every export catches all of them.

extern "C" int32_t TINTWORK_CALL ChangeImageAttr_LoadFromFile(const wchar_t* path, HBITMAP* bitmap,
                                                               const ImageAttr* attr) {
  if (!bitmap) return 0;
  *bitmap = nullptr;
  if (!path) return 0;
  try {
    return LoadFromFile(path, bitmap, attr);
  } catch (...) {
    return 0;
  }
}

extern "C" int32_t TINTWORK_CALL ChangeImageAttr(uint8_t* pixels, uint32_t width, uint32_t height,
                                                  int32_t stride, const ImageAttr* attr) {
  if (!pixels || width == 0 || height == 0 || width > TINTWORK_MAX_DIMENSION ||
      height > TINTWORK_MAX_DIMENSION)
    return 0;
  if (uint64_t(stride < 0 ? -int64_t(stride) : stride) < uint64_t(width) * 4) return 0;
  tintwork::Adjuster(tintwork::ClampedAttr(attr)).Apply(pixels, width, height, stride);
  return 1;
}

extern "C" void TINTWORK_CALL Tintwork_Destroy(void) {
  // Every call builds and releases its own WIC objects and COM scope, so no
  // state outlives a call and there is nothing to tear down here.
}
