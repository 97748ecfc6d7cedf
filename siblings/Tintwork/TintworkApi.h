// Tintwork.dll: loads a PNG and adjusts its contrast, brightness,
// saturation, hue and gamma for the BIOS update tool.
//
// The tool loads Tintwork.dll from its own folder and looks its exports up
// by name. Every export uses the standard calling convention (the keyword is
// ignored on x64) and is exported undecorated. The formulas are in
// docs/siblings.md; the defaults (100, 100, 100, 180, 100) change no pixel.
#pragma once

#include <stdint.h>
#include <windows.h>

#ifdef __cplusplus
extern "C" {
#endif

#define TINTWORK_CALL __stdcall

// Largest width and largest height of a picture the library loads.
#define TINTWORK_MAX_DIMENSION 16384u

// The five attributes, each a signed 32-bit number; 20 bytes.
typedef struct ImageAttr {
  int32_t Contrast;    // per cent, 20..400, 100 = unchanged
  int32_t Brightness;  // per cent, 0..200, 100 = unchanged
  int32_t Saturation;  // per cent, 0..300, 100 = unchanged
  int32_t Hue;         // degrees, 0..360, 180 = unchanged (the shift is Hue - 180)
  int32_t Gamma;       // hundredths, 20..400, 100 = unchanged
} ImageAttr;

#ifdef __cplusplus
static_assert(sizeof(ImageAttr) == 20, "ImageAttr is five 32-bit integers");
#endif

// Decodes the PNG file at `path` (UTF-16), applies `attr` (null: the
// defaults; out-of-range values are clamped into their ranges) and sets
// *bitmap to a new top-down 32-bit DIB section whose colour is premultiplied
// by alpha; the caller owns it (DeleteObject). Returns non-zero on success;
// on failure sets *bitmap to null and returns 0.
typedef int32_t(TINTWORK_CALL* ChangeImageAttr_LoadFromFileFn)(const wchar_t* path, HBITMAP* bitmap,
                                                               const ImageAttr* attr);

// Applies `attr` in place to `height` rows of `width` pixels in B, G, R, A
// byte order with straight (not premultiplied) alpha; `stride` is the byte
// distance from one row to the next (negative for bottom-up rows). Alpha is
// not changed. Returns non-zero on success, 0 for a null pointer or bad size.
typedef int32_t(TINTWORK_CALL* ChangeImageAttrFn)(uint8_t* pixels, uint32_t width, uint32_t height,
                                                  int32_t stride, const ImageAttr* attr);

// Called by the tool before it frees the library. The library keeps no
// state between calls, so there is nothing to release; it may be called any
// number of times and the other exports keep working afterwards.
typedef void(TINTWORK_CALL* Tintwork_DestroyFn)(void);

#ifdef TINTWORK_BUILDING_DLL
__declspec(dllexport) int32_t TINTWORK_CALL ChangeImageAttr_LoadFromFile(const wchar_t* path,
                                                                          HBITMAP* bitmap,
                                                                          const ImageAttr* attr);
__declspec(dllexport) int32_t TINTWORK_CALL ChangeImageAttr(uint8_t* pixels, uint32_t width,
                                                            uint32_t height, int32_t stride,
                                                            const ImageAttr* attr);
__declspec(dllexport) void TINTWORK_CALL Tintwork_Destroy(void);
#endif

#ifdef __cplusplus
}
#endif
