// The binding of the language library QoMultiLang.dll.
//
// Every text the window shows is written here in English and passed through
// TranslateText; the layout asks GetLanguageName whether to enlarge fonts.
// The library lies beside the executable and is loaded once per process by
// the one QoMultiLangDll instance, which is never destroyed, so the library
// stays loaded until the process ends.
//
// Unbound (library missing, not loadable, or lacking one of its two entry
// points): TranslateText returns the source text and GetLanguageName the
// empty string, both silently.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>

#include "platform/Types.h"

class QoMultiLangDll {
public:
  // Shapes of the library's exports; both use the standard calling
  // convention (the called function removes its arguments).
  using QoTranslateStrProc = std::uint32_t(__stdcall*)(const wchar_t* Source, wchar_t* Buffer,
                                                       std::uint32_t Capacity);
  // Only the low byte of the result counts: non-zero is success.
  using QoGetLangNameProc = BOOL(__stdcall*)(wchar_t* Buffer);

  // First buffer of TranslateStr and the step it grows by, in characters.
  static constexpr std::uint32_t TranslateChunk = 1024;
  // TranslateStr stops growing here and uses what the library wrote: a
  // library that always reports a length of capacity - 1 or more must not
  // make the buffer grow without end.
  static constexpr std::uint32_t MaxTranslateCapacity = 64 * 1024;
  // Characters of the buffer QoGetLangName fills (its size is not passed).
  static constexpr std::size_t LangNameChars = 50;

  // The one instance, created (and the library loaded) on first use.
  static QoMultiLangDll* GetInstance();

  // Loads and binds the library once; the result is not kept and the load is
  // never retried. Public so a test can bind a library of its own.
  QoMultiLangDll();
  virtual ~QoMultiLangDll();
  QoMultiLangDll(const QoMultiLangDll&) = delete;
  QoMultiLangDll& operator=(const QoMultiLangDll&) = delete;

  // The tool's folder, with its closing backslash, followed by "QoMultiLang.dll".
  virtual std::wstring GetDllPath();

  // Finds, loads and binds the library; true when bound.
  bool LoadDll();
  bool IsBound() const { return m_pQoTranslateStr != nullptr && m_pQoGetLangName != nullptr; }

  std::wstring TranslateStr(const wchar_t* Source);
  // On a reported failure shows the warning "QoGetLangName error" and returns
  // the empty string.
  std::wstring GetLangName();

private:
  QoTranslateStrProc m_pQoTranslateStr;
  QoGetLangNameProc m_pQoGetLangName;
  HMODULE m_hinst;
};

// The translation of an English text into the current language; each call
// asks the library again.
String TranslateText(const wchar_t* Source);
// The current language's name ("Thai", ...); empty when unbound or when the
// library reports failure.
String GetLanguageName();
