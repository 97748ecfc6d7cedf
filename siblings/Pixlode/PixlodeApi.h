// Pixlode.dll: PNG reading and writing for the BIOS update tool.
//
// The tool loads Pixlode.dll from its own folder and looks its exports up by
// name. Every export uses the standard calling convention (the callee removes
// its arguments; the keyword is ignored on x64) and is exported undecorated.
//
// Reading: the PNG bytes arrive only through the caller's read callback. Every
// PNG form (palette, grey, grey with alpha, 16-bit, interlaced, tRNS) comes
// back as 8-bit rows: R,G,B,A with ColorType 6 when the image carries any
// transparency, otherwise R,G,B with ColorType 2. Rows are top row first.
// The record and its rows belong to the library until FreePngData.
#pragma once

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define PIXLODE_CALL __stdcall

// Row forms the library produces and accepts.
#define PIXLODE_COLOR_RGB 2u   // 3 bytes per pixel: R, G, B
#define PIXLODE_COLOR_RGBA 6u  // 4 bytes per pixel: R, G, B, A (straight alpha)

// Largest width and largest height the library reads, allocates or writes;
// a header claiming more is rejected before any pixel memory is reserved.
#define PIXLODE_MAX_DIMENSION 16384u
// Largest area (width x height) likewise: 4096 x 4096 pixels, 64 MiB of
// RGBA rows. Without it, a file of 1 MiB could claim 16384 x 16384 and have
// a whole gibibyte reserved for it.
#define PIXLODE_MAX_PIXELS 16777216u

// A decoded image. 24 bytes on 32-bit Windows (the pointer is 8 bytes wide
// and 8-aligned on x64, which makes the record 32 bytes there).
typedef struct PngData {
  uint32_t Width;      // pixels per row
  uint32_t Height;     // number of rows
  uint32_t BitDepth;   // bits per channel of the rows: always 8
  uint32_t ColorType;  // PIXLODE_COLOR_RGBA or PIXLODE_COLOR_RGB
  uint32_t RowBytes;   // bytes in one row: Width * 4 or Width * 3
  uint8_t** Rows;      // Height row pointers, top row first
} PngData;

#if !defined(_WIN64)
#ifdef __cplusplus
static_assert(sizeof(PngData) == 24, "PngData is 24 bytes on 32-bit Windows");
static_assert(offsetof(PngData, ColorType) == 12 && offsetof(PngData, Rows) == 20,
              "the tool reads the colour type at 12 and the rows at 20");
#endif
#endif

// Reads up to `count` bytes of the PNG into `buffer`; returns the number of
// bytes read (0 at the end of the stream, negative on error).
typedef int32_t(PIXLODE_CALL* PngReadCallback)(void* context, void* buffer, int32_t count);

// Takes `count` bytes of the encoded PNG; returns the number of bytes it
// accepted. Anything other than `count` makes WritePngEx fail.
typedef int32_t(PIXLODE_CALL* PngWriteCallback)(void* context, const void* buffer, int32_t count);

// Decodes one PNG read through `read` and fills `data`. Returns non-zero on
// success. On failure (unreadable, truncated or corrupt stream, not a PNG, a
// zero-sized image, a side above PIXLODE_MAX_DIMENSION, an area above
// PIXLODE_MAX_PIXELS) returns 0, sets every
// field of `data` to 0 and keeps nothing allocated.
typedef int32_t(PIXLODE_CALL* ReadPngExFn)(PngData* data, PngReadCallback read, void* context);

// Releases the rows of a record filled by ReadPngEx or AllocatePngData and
// zeroes the record. A zeroed record, or a null pointer, is accepted.
typedef void(PIXLODE_CALL* FreePngDataFn)(PngData* data);

// Fills `data` with a new zero-filled image of the given size and row form
// (PIXLODE_COLOR_RGB or PIXLODE_COLOR_RGBA), owned by the library until
// FreePngData. Returns non-zero on success; 0 (and a zeroed record) for a
// zero or too large size, another colour type, or lack of memory.
typedef int32_t(PIXLODE_CALL* AllocatePngDataFn)(PngData* data, uint32_t width, uint32_t height,
                                                 uint32_t colorType);

// Encodes `data` (8-bit rows, ColorType 2 or 6, Width * Height within the
// limit, Rows pointing at Height rows) as a PNG and passes the bytes to
// `write`, in order. Returns non-zero when every byte was accepted. The
// record need not come from AllocatePngData; BitDepth and RowBytes are not
// consulted.
typedef int32_t(PIXLODE_CALL* WritePngExFn)(const PngData* data, PngWriteCallback write,
                                            void* context);

#ifdef PIXLODE_BUILDING_DLL
__declspec(dllexport) int32_t PIXLODE_CALL ReadPngEx(PngData* data, PngReadCallback read,
                                                     void* context);
__declspec(dllexport) void PIXLODE_CALL FreePngData(PngData* data);
__declspec(dllexport) int32_t PIXLODE_CALL AllocatePngData(PngData* data, uint32_t width,
                                                           uint32_t height, uint32_t colorType);
__declspec(dllexport) int32_t PIXLODE_CALL WritePngEx(const PngData* data, PngWriteCallback write,
                                                      void* context);
#endif

#ifdef __cplusplus
}
#endif
