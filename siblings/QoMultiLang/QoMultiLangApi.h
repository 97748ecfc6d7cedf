// QoMultiLang.dll: translations of the BIOS update tool's texts.
//
// The tool loads QoMultiLang.dll from its own folder and looks its exports up
// by name. Both use the standard calling convention (the keyword is ignored
// on x64) and are exported undecorated. Catalogues are gettext PO files,
// Language\<locale>.po beside the library (format in docs/siblings.md).
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define QOMULTILANG_CALL __stdcall

// Characters in the buffer QoGetLangName fills, the terminating null included.
#define QOMULTILANG_NAME_CHARS 50u

// Translates the English text `source` into the current language and
// returns the translation's full length in characters (without the null).
// Copies as much as fits into `buffer` (capacity `capacity` characters),
// always null-terminated when capacity > 0. A caller seeing a result of
// capacity - 1 or more asks again with a larger buffer. A text without a
// translation comes back unchanged; a null source translates to "".
typedef uint32_t(QOMULTILANG_CALL* QoTranslateStrFn)(const wchar_t* source, wchar_t* buffer,
                                                     uint32_t capacity);

// Writes the current language's name ("English", or the X-Language-Name of
// the current catalogue: "Thai", "German", ...; its file stem without one)
// null-terminated into `buffer`, which holds QOMULTILANG_NAME_CHARS
// characters. Returns non-zero on success, 0 for a null buffer (only the low
// byte of the result is meaningful to callers).
typedef int32_t(QOMULTILANG_CALL* QoGetLangNameFn)(wchar_t* buffer);

#ifdef QOMULTILANG_BUILDING_DLL
__declspec(dllexport) uint32_t QOMULTILANG_CALL QoTranslateStr(const wchar_t* source,
                                                               wchar_t* buffer, uint32_t capacity);
__declspec(dllexport) int32_t QOMULTILANG_CALL QoGetLangName(wchar_t* buffer);
#endif

#ifdef __cplusplus
}
#endif
