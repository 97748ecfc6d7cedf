// QoMultiLang.dll: the exports and the choice of the current language.
//
// The language is chosen once per process, at the first call, from the
// files beside the library and the user's interface language
// (LanguageChoice.h says how).
#define QOMULTILANG_BUILDING_DLL
#include "QoMultiLang/QoMultiLangApi.h"

#include <windows.h>

#include <cstring>
#include <string>
#include <vector>

#include "QoMultiLang/LanguageChoice.h"

namespace {

using qomultilang::Language;

std::wstring LibraryFolder() {
  HMODULE self = nullptr;
  GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                     reinterpret_cast<LPCWSTR>(&LibraryFolder), &self);
  std::vector<wchar_t> buffer(MAX_PATH);
  for (;;) {
    const DWORD n = GetModuleFileNameW(self, buffer.data(), DWORD(buffer.size()));
    if (n == 0) return {};
    // A full buffer may mean a cut path: try again with a larger one.
    if (n < buffer.size()) {
      std::wstring path(buffer.data(), n);
      return path.substr(0, path.find_last_of(L'\\') + 1);
    }
    buffer.resize(buffer.size() * 2);
  }
}

// Chosen on first use; a static local is initialised once even when two
// threads arrive together.
const Language& Current() {
  static const Language language = qomultilang::ChooseLanguage(LibraryFolder(), GetUserDefaultUILanguage());
  return language;
}

}  // namespace

// No exception may cross the C boundary: every export catches all of them.

extern "C" uint32_t QOMULTILANG_CALL QoTranslateStr(const wchar_t* source, wchar_t* buffer,
                                                   uint32_t capacity) {
  const wchar_t* text = source ? source : L"";
  size_t length = wcslen(text);
  try {
    if (const std::wstring* t = Current().Texts.Find(std::wstring(text, length))) {
      text = t->c_str();
      length = t->size();
    }
  } catch (...) {
    // Without memory for the lookup the English text is the best answer.
  }
  if (length > UINT32_MAX - 1) length = UINT32_MAX - 1;
  if (buffer && capacity > 0) {
    const size_t n = length < capacity - 1 ? length : capacity - 1;
    std::memcpy(buffer, text, n * sizeof(wchar_t));
    buffer[n] = L'\0';
  }
  return uint32_t(length);
}

extern "C" int32_t QOMULTILANG_CALL QoGetLangName(wchar_t* buffer) {
  if (!buffer) return 0;
  std::wstring name = L"English";
  try {
    name = Current().Name;
  } catch (...) {
  }
  const size_t n = name.size() < QOMULTILANG_NAME_CHARS - 1 ? name.size() : QOMULTILANG_NAME_CHARS - 1;
  std::memcpy(buffer, name.data(), n * sizeof(wchar_t));
  buffer[n] = L'\0';
  return 1;
}
