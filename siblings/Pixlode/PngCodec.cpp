#include "Pixlode/PngCodec.h"

#include <windows.h>
#include <objbase.h>
#include <wincodec.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <new>

namespace pixlode {
namespace {

// The one owner of a COM interface pointer.
template <class T>
class ComPtr {
 public:
  ComPtr() = default;
  ~ComPtr() { Reset(); }
  ComPtr(const ComPtr&) = delete;
  ComPtr& operator=(const ComPtr&) = delete;

  void Reset() {
    if (m_p) m_p->Release();
    m_p = nullptr;
  }
  void** Out() {
    Reset();
    return reinterpret_cast<void**>(&m_p);
  }
  T* Get() const { return m_p; }
  T* operator->() const { return m_p; }

 private:
  T* m_p = nullptr;
};

constexpr uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
// Bytes per read request: keeps a hostile length from reserving memory for
// data that never arrives.
constexpr size_t kReadPiece = 1u << 20;
// Deflate turns at most 1032 bytes into 2 bits of output, so image data
// shorter than the raw pixel bytes / 1032 cannot hold the picture.
constexpr uint64_t kDeflateMaxRatio = 1032;

const std::array<uint32_t, 256>& CrcTable() {
  static const std::array<uint32_t, 256> table = [] {
    std::array<uint32_t, 256> t{};
    for (uint32_t n = 0; n < 256; ++n) {
      uint32_t c = n;
      for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      t[n] = c;
    }
    return t;
  }();
  return table;
}

uint32_t Crc32(const uint8_t* p, size_t n) {
  const auto& table = CrcTable();
  uint32_t c = 0xFFFFFFFFu;
  for (size_t i = 0; i < n; ++i) c = table[(c ^ p[i]) & 0xFF] ^ (c >> 8);
  return c ^ 0xFFFFFFFFu;
}

uint32_t BigEndian32(const uint8_t* p) {
  return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
}

bool IsChunkTypeByte(uint8_t b) { return (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z'); }

// Channels per pixel of a PNG colour type, 0 for an unknown type.
unsigned Channels(uint8_t colorType) {
  switch (colorType) {
    case 0: return 1;
    case 2: return 3;
    case 3: return 1;
    case 4: return 2;
    case 6: return 4;
    default: return 0;
  }
}

bool ValidDepth(uint8_t colorType, uint8_t depth) {
  switch (colorType) {
    case 0: return depth == 1 || depth == 2 || depth == 4 || depth == 8 || depth == 16;
    case 3: return depth == 1 || depth == 2 || depth == 4 || depth == 8;
    case 2:
    case 4:
    case 6: return depth == 8 || depth == 16;
    default: return false;
  }
}

// Appends exactly `n` bytes from `read` to `bytes`, a piece at a time,
// refusing to let `bytes` grow beyond `limit`.
bool Append(const ByteReader& read, std::vector<uint8_t>& bytes, uint64_t n, uint64_t limit) {
  if (bytes.size() + n > limit) return false;
  while (n > 0) {
    const size_t piece = static_cast<size_t>(std::min<uint64_t>(n, kReadPiece));
    const size_t at = bytes.size();
    bytes.resize(at + piece);
    size_t filled = 0;
    while (filled < piece) {
      const int32_t want = static_cast<int32_t>(piece - filled);
      const int32_t got = read(bytes.data() + at + filled, want);
      // A reader that claims more than it was asked for is broken; trust nothing it says.
      if (got <= 0 || got > want) return false;
      filled += static_cast<size_t>(got);
    }
    n -= piece;
  }
  return true;
}

bool ParseHeader(const uint8_t* d, PngHeader& h) {
  h.Width = BigEndian32(d);
  h.Height = BigEndian32(d + 4);
  h.BitDepth = d[8];
  h.ColorType = d[9];
  h.Interlace = d[12];
  if (h.Width == 0 || h.Height == 0 || h.Width > kMaxDimension || h.Height > kMaxDimension ||
      uint64_t(h.Width) * h.Height > kMaxPixels)
    return false;
  if (!ValidDepth(h.ColorType, h.BitDepth)) return false;
  // Compression and filter method 0 are the only ones PNG defines.
  return d[10] == 0 && d[11] == 0 && (h.Interlace == 0 || h.Interlace == 1);
}

// Filtered scanline bytes of the image (Adam7 adds at most one filter byte
// per pass row, covered by the doubling in the input limit below).
uint64_t RawBytes(const PngHeader& h) {
  const uint64_t bitsPerPixel = uint64_t(Channels(h.ColorType)) * h.BitDepth;
  return ((uint64_t(h.Width) * bitsPerPixel + 7) / 8 + 1) * h.Height;
}

bool CollectChunks(const ByteReader& read, std::vector<uint8_t>& bytes, PngHeader& header) {
  uint64_t limit = kMaxInputBytes;
  if (!Append(read, bytes, sizeof kSignature, limit)) return false;
  if (std::memcmp(bytes.data(), kSignature, sizeof kSignature) != 0) return false;

  uint64_t idatBytes = 0;
  bool first = true;
  for (;;) {
    const size_t start = bytes.size();
    if (!Append(read, bytes, 8, limit)) return false;
    const uint32_t length = BigEndian32(bytes.data() + start);
    const uint8_t* type = bytes.data() + start + 4;
    if (length > 0x7FFFFFFFu) return false;
    for (int i = 0; i < 4; ++i)
      if (!IsChunkTypeByte(type[i])) return false;
    char name[5] = {char(type[0]), char(type[1]), char(type[2]), char(type[3]), 0};
    if (first != (std::strcmp(name, "IHDR") == 0)) return false;
    if (first && length != 13) return false;
    // Reject before reading: the data could never fit the input limit.
    if (bytes.size() + uint64_t(length) + 4 > limit) return false;
    if (!Append(read, bytes, uint64_t(length) + 4, limit)) return false;

    const uint8_t* chunk = bytes.data() + start;
    if (Crc32(chunk + 4, length + 4) != BigEndian32(chunk + 8 + length)) return false;
    if (first) {
      if (!ParseHeader(chunk + 8, header)) return false;
      first = false;
      // Even stored (uncompressed) image data stays within twice the raw
      // scanlines; the 16 MiB leave room for profiles, text and metadata.
      // An endless or padded stream thus ends early for a small picture.
      limit = std::min<uint64_t>(kMaxInputBytes, 2 * RawBytes(header) + (16u << 20));
    } else if (std::strcmp(name, "IDAT") == 0) {
      idatBytes += length;
    } else if (std::strcmp(name, "tRNS") == 0) {
      header.HasTransparencyChunk = true;
    } else if (std::strcmp(name, "IEND") == 0) {
      break;
    }
  }
  if (idatBytes == 0) return false;

  // The pixel bits alone, without filter bytes or row padding: a lower bound
  // of the scanline bytes whether the image is interlaced or not.
  const uint64_t pixelBytes = uint64_t(header.Width) * header.Height *
                              Channels(header.ColorType) * header.BitDepth / 8;
  return idatBytes * kDeflateMaxRatio >= pixelBytes;
}

}  // namespace

ComScope::ComScope() {
  // Apartment-threaded when the thread has no COM yet, so a UI thread that
  // later wants an STA (common dialogs) still gets one after we undo ours.
  const HRESULT hr = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
  m_owned = SUCCEEDED(hr);  // S_FALSE too: it still needs its CoUninitialize
  // RPC_E_CHANGED_MODE: the thread is already in the multithreaded
  // apartment, where the imaging factory works just as well.
  m_usable = m_owned || hr == RPC_E_CHANGED_MODE;
}

ComScope::~ComScope() {
  if (m_owned) CoUninitialize();
}

bool CollectPng(const ByteReader& read, std::vector<uint8_t>& bytes, PngHeader& header) {
  bytes.clear();
  header = PngHeader{};
  bool ok = false;
  try {
    ok = CollectChunks(read, bytes, header);
  } catch (const std::bad_alloc&) {
    ok = false;
  }
  if (!ok) {
    std::vector<uint8_t>().swap(bytes);
    header = PngHeader{};
  }
  return ok;
}

bool DecodeToBgra(const std::vector<uint8_t>& png, const PngHeader& header, uint8_t* pixels,
                  uint32_t stride) {
  ComPtr<IWICImagingFactory> factory;
  if (FAILED(CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER,
                              IID_IWICImagingFactory, factory.Out())))
    return false;
  ComPtr<IWICStream> stream;
  if (FAILED(factory->CreateStream(reinterpret_cast<IWICStream**>(stream.Out())))) return false;
  if (FAILED(stream->InitializeFromMemory(const_cast<BYTE*>(png.data()),
                                          static_cast<DWORD>(png.size()))))
    return false;
  // The PNG decoder by name: the bytes were checked as PNG, and no other
  // container format may slip in through format detection.
  ComPtr<IWICBitmapDecoder> decoder;
  if (FAILED(factory->CreateDecoder(GUID_ContainerFormatPng, nullptr,
                                    reinterpret_cast<IWICBitmapDecoder**>(decoder.Out()))))
    return false;
  if (FAILED(decoder->Initialize(stream.Get(), WICDecodeMetadataCacheOnDemand))) return false;
  ComPtr<IWICBitmapFrameDecode> frame;
  if (FAILED(decoder->GetFrame(0, reinterpret_cast<IWICBitmapFrameDecode**>(frame.Out()))))
    return false;
  UINT width = 0, height = 0;
  if (FAILED(frame->GetSize(&width, &height)) || width != header.Width || height != header.Height)
    return false;
  ComPtr<IWICFormatConverter> converter;
  if (FAILED(factory->CreateFormatConverter(
          reinterpret_cast<IWICFormatConverter**>(converter.Out()))))
    return false;
  // 32bppBGRA rather than 32bppRGBA: Windows 7's converter lacks the latter.
  if (FAILED(converter->Initialize(frame.Get(), GUID_WICPixelFormat32bppBGRA,
                                   WICBitmapDitherTypeNone, nullptr, 0.0,
                                   WICBitmapPaletteTypeCustom)))
    return false;
  const uint64_t size = uint64_t(stride) * height;
  if (size > 0xFFFFFFFFu) return false;
  return SUCCEEDED(converter->CopyPixels(nullptr, stride, static_cast<UINT>(size), pixels));
}

bool EncodeFromRows(const uint8_t* const* rows, uint32_t width, uint32_t height, bool withAlpha,
                    std::vector<uint8_t>& png) {
  png.clear();
  ComPtr<IWICImagingFactory> factory;
  if (FAILED(CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER,
                              IID_IWICImagingFactory, factory.Out())))
    return false;
  ComPtr<IStream> stream;
  if (FAILED(CreateStreamOnHGlobal(nullptr, TRUE, reinterpret_cast<IStream**>(stream.Out()))))
    return false;
  ComPtr<IWICBitmapEncoder> encoder;
  if (FAILED(factory->CreateEncoder(GUID_ContainerFormatPng, nullptr,
                                    reinterpret_cast<IWICBitmapEncoder**>(encoder.Out()))))
    return false;
  if (FAILED(encoder->Initialize(stream.Get(), WICBitmapEncoderNoCache))) return false;
  ComPtr<IWICBitmapFrameEncode> frame;
  if (FAILED(encoder->CreateNewFrame(reinterpret_cast<IWICBitmapFrameEncode**>(frame.Out()),
                                     nullptr)))
    return false;
  if (FAILED(frame->Initialize(nullptr)) || FAILED(frame->SetSize(width, height))) return false;
  const WICPixelFormatGUID wanted =
      withAlpha ? GUID_WICPixelFormat32bppBGRA : GUID_WICPixelFormat24bppBGR;
  WICPixelFormatGUID format = wanted;
  // The encoder may answer with a format of its own choice; anything but
  // the one asked for would misread our rows.
  if (FAILED(frame->SetPixelFormat(&format)) || !IsEqualGUID(format, wanted)) return false;

  const uint32_t bytesPerPixel = withAlpha ? 4 : 3;
  const uint32_t stride = width * bytesPerPixel;
  // A band of rows at a time keeps the swizzle buffer small for big images.
  const uint32_t band = std::max<uint32_t>(1, std::min<uint32_t>(height, (1u << 20) / stride));
  std::vector<uint8_t> buffer(size_t(stride) * band);
  for (uint32_t top = 0; top < height; top += band) {
    const uint32_t count = std::min(band, height - top);
    for (uint32_t r = 0; r < count; ++r) {
      const uint8_t* s = rows[top + r];
      uint8_t* d = buffer.data() + size_t(r) * stride;
      for (uint32_t x = 0; x < width; ++x, s += bytesPerPixel, d += bytesPerPixel) {
        d[0] = s[2];
        d[1] = s[1];
        d[2] = s[0];
        if (withAlpha) d[3] = s[3];
      }
    }
    if (FAILED(frame->WritePixels(count, stride, stride * count, buffer.data()))) return false;
  }
  if (FAILED(frame->Commit()) || FAILED(encoder->Commit())) return false;

  STATSTG stat{};
  if (FAILED(stream->Stat(&stat, STATFLAG_NONAME)) || stat.cbSize.QuadPart > kMaxInputBytes)
    return false;
  png.resize(static_cast<size_t>(stat.cbSize.QuadPart));
  LARGE_INTEGER zero{};
  if (FAILED(stream->Seek(zero, STREAM_SEEK_SET, nullptr))) return false;
  ULONG got = 0;
  if (FAILED(stream->Read(png.data(), static_cast<ULONG>(png.size()), &got)) || got != png.size())
    return false;
  return true;
}

bool AnyTranslucent(const uint8_t* pixels, uint32_t width, uint32_t height, uint32_t stride) {
  for (uint32_t y = 0; y < height; ++y) {
    const uint8_t* p = pixels + size_t(y) * stride + 3;
    for (uint32_t x = 0; x < width; ++x, p += 4)
      if (*p != 255) return true;
  }
  return false;
}

}  // namespace pixlode
