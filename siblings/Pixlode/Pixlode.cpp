// Pixlode.dll: the exports. Decoding and encoding go through PngCodec (WIC);
// this file owns the PngData memory and the row forms the tool expects.
#define PIXLODE_BUILDING_DLL
#include "Pixlode/PixlodeApi.h"

#include <windows.h>

#include <cstring>
#include <vector>

#include "Pixlode/PngCodec.h"

static_assert(PIXLODE_MAX_DIMENSION == pixlode::kMaxDimension);
static_assert(PIXLODE_MAX_PIXELS == pixlode::kMaxPixels);

namespace {

// Largest piece handed to the write callback at once.
constexpr size_t kWritePiece = 1u << 20;

// One heap block per image: the row pointer array first, then the rows, so
// FreePngData releases everything through the pointer the record keeps.
class RowBlock {
 public:
  RowBlock() = default;
  ~RowBlock() {
    if (m_block) HeapFree(GetProcessHeap(), 0, m_block);
  }
  RowBlock(const RowBlock&) = delete;
  RowBlock& operator=(const RowBlock&) = delete;

  // Room for `height` row pointers and `height` rows of `rowCapacity` bytes.
  bool Allocate(uint32_t height, uint32_t rowCapacity, bool zeroed) {
    const uint64_t pointerBytes = (uint64_t(height) * sizeof(uint8_t*) + 15) / 16 * 16;
    const uint64_t total = pointerBytes + uint64_t(rowCapacity) * height;
    if (total > SIZE_MAX) return false;
    m_block = HeapAlloc(GetProcessHeap(), zeroed ? HEAP_ZERO_MEMORY : 0, size_t(total));
    if (!m_block) return false;
    m_pixels = static_cast<uint8_t*>(m_block) + pointerBytes;
    return true;
  }
  uint8_t* Pixels() const { return m_pixels; }

  // Points the row array at rows `rowBytes` apart and hands the block to `data`.
  void Publish(PngData& data, uint32_t width, uint32_t height, uint32_t colorType,
               uint32_t rowBytes) {
    auto rows = static_cast<uint8_t**>(m_block);
    for (uint32_t y = 0; y < height; ++y) rows[y] = m_pixels + size_t(y) * rowBytes;
    data.Width = width;
    data.Height = height;
    data.BitDepth = 8;
    data.ColorType = colorType;
    data.RowBytes = rowBytes;
    data.Rows = rows;
    m_block = nullptr;
    m_pixels = nullptr;
  }

 private:
  void* m_block = nullptr;
  uint8_t* m_pixels = nullptr;
};

bool ValidSize(uint32_t width, uint32_t height) {
  return width > 0 && height > 0 && width <= PIXLODE_MAX_DIMENSION &&
         height <= PIXLODE_MAX_DIMENSION && uint64_t(width) * height <= PIXLODE_MAX_PIXELS;
}

// BGRA rows, `width * 4` apart, become R,G,B,A rows in place.
void BgraToRgba(uint8_t* p, uint64_t pixels) {
  for (uint64_t i = 0; i < pixels; ++i, p += 4) {
    const uint8_t b = p[0];
    p[0] = p[2];
    p[2] = b;
  }
}

// BGRA pixels become packed R,G,B in place. A pixel's 3 target bytes never
// reach past its own 4 source bytes, and the source is read before writing.
void BgraToRgb(uint8_t* p, uint64_t pixels) {
  uint8_t* d = p;
  for (uint64_t i = 0; i < pixels; ++i, p += 4, d += 3) {
    const uint8_t b = p[0], g = p[1], r = p[2];
    d[0] = r;
    d[1] = g;
    d[2] = b;
  }
}

int32_t Read(PngData* data, PngReadCallback read, void* context) {
  const pixlode::ByteReader reader = [read, context](uint8_t* buffer, int32_t count) {
    return read(context, buffer, count);
  };
  std::vector<uint8_t> png;
  pixlode::PngHeader header;
  if (!pixlode::CollectPng(reader, png, header)) return 0;

  pixlode::ComScope com;
  if (!com.Usable()) return 0;
  const uint32_t width = header.Width, height = header.Height;
  RowBlock block;
  if (!block.Allocate(height, width * 4, false)) return 0;
  if (!pixlode::DecodeToBgra(png, header, block.Pixels(), width * 4)) return 0;
  std::vector<uint8_t>().swap(png);

  // "Carries transparency" is decided on the decoded pixels: any alpha below
  // 255, whatever form (alpha channel, tRNS key, palette alpha) produced it.
  const uint64_t pixels = uint64_t(width) * height;
  if (pixlode::AnyTranslucent(block.Pixels(), width, height, width * 4)) {
    BgraToRgba(block.Pixels(), pixels);
    block.Publish(*data, width, height, PIXLODE_COLOR_RGBA, width * 4);
  } else {
    BgraToRgb(block.Pixels(), pixels);
    block.Publish(*data, width, height, PIXLODE_COLOR_RGB, width * 3);
  }
  return 1;
}

int32_t Write(const PngData* data, PngWriteCallback write, void* context) {
  if (!ValidSize(data->Width, data->Height)) return 0;
  if (data->ColorType != PIXLODE_COLOR_RGB && data->ColorType != PIXLODE_COLOR_RGBA) return 0;
  if (!data->Rows) return 0;
  for (uint32_t y = 0; y < data->Height; ++y)
    if (!data->Rows[y]) return 0;

  pixlode::ComScope com;
  if (!com.Usable()) return 0;
  std::vector<uint8_t> png;
  if (!pixlode::EncodeFromRows(data->Rows, data->Width, data->Height,
                               data->ColorType == PIXLODE_COLOR_RGBA, png))
    return 0;
  for (size_t at = 0; at < png.size();) {
    const int32_t count = int32_t(std::min(kWritePiece, png.size() - at));
    if (write(context, png.data() + at, count) != count) return 0;
    at += size_t(count);
  }
  return 1;
}

}  // namespace

// No exception may cross the C boundary: every export catches all of them.

extern "C" int32_t PIXLODE_CALL ReadPngEx(PngData* data, PngReadCallback read, void* context) {
  if (!data) return 0;
  *data = PngData{};
  if (!read) return 0;
  try {
    return Read(data, read, context);
  } catch (...) {
    *data = PngData{};
    return 0;
  }
}

extern "C" void PIXLODE_CALL FreePngData(PngData* data) {
  if (!data) return;
  if (data->Rows) HeapFree(GetProcessHeap(), 0, data->Rows);
  *data = PngData{};
}

extern "C" int32_t PIXLODE_CALL AllocatePngData(PngData* data, uint32_t width, uint32_t height,
                                                uint32_t colorType) {
  if (!data) return 0;
  *data = PngData{};
  if (!ValidSize(width, height)) return 0;
  if (colorType != PIXLODE_COLOR_RGB && colorType != PIXLODE_COLOR_RGBA) return 0;
  const uint32_t rowBytes = width * (colorType == PIXLODE_COLOR_RGBA ? 4 : 3);
  RowBlock block;
  if (!block.Allocate(height, rowBytes, true)) return 0;
  block.Publish(*data, width, height, colorType, rowBytes);
  return 1;
}

extern "C" int32_t PIXLODE_CALL WritePngEx(const PngData* data, PngWriteCallback write,
                                           void* context) {
  if (!data || !write) return 0;
  try {
    return Write(data, write, context);
  } catch (...) {
    return 0;
  }
}
