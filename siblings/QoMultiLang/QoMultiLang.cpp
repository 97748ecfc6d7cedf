// QoMultiLang.dll: the exports and the choice of the current language.
//
// The language is chosen once per process, at the first call: the setting
// file QoMultiLang.ini beside the library ([Language] Name=...), else the
// user's interface language, else English; a choice counts only when its
// catalogue Language\<Name>.txt can be read (English needs none).
#define QOMULTILANG_BUILDING_DLL
#include "QoMultiLang/QoMultiLangApi.h"

#include <windows.h>

#include <cstring>
#include <string>
#include <vector>

#include "QoMultiLang/Catalogue.h"

namespace {

using qomultilang::Catalogue;

// A catalogue larger than this is not a catalogue.
constexpr LONGLONG kMaxCatalogueBytes = 4 << 20;

struct Language {
  std::wstring Name;
  Catalogue Texts;
};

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

// A name may only pick a file inside the Language folder, and must fit the
// 50-character buffer of QoGetLangName with its null.
bool IsPlainName(const std::wstring& name) {
  if (name.empty() || name.size() >= QOMULTILANG_NAME_CHARS || name[0] == L'.') return false;
  return name.find_first_of(L"\\/:*?\"<>|") == std::wstring::npos;
}

// The one owner of a handle from CreateFileW or FindFirstFileW.
class FileHandle {
 public:
  explicit FileHandle(HANDLE h, bool isSearch = false) : m_handle(h), m_isSearch(isSearch) {}
  ~FileHandle() {
    if (m_handle == INVALID_HANDLE_VALUE) return;
    if (m_isSearch)
      FindClose(m_handle);
    else
      CloseHandle(m_handle);
  }
  FileHandle(const FileHandle&) = delete;
  FileHandle& operator=(const FileHandle&) = delete;
  bool IsValid() const { return m_handle != INVALID_HANDLE_VALUE; }
  HANDLE Get() const { return m_handle; }

 private:
  HANDLE m_handle;
  bool m_isSearch;
};

bool ReadSmallFile(const std::wstring& path, std::string& bytes) {
  const FileHandle file(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                    nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file.IsValid()) return false;
  LARGE_INTEGER size{};
  if (!GetFileSizeEx(file.Get(), &size) || size.QuadPart > kMaxCatalogueBytes) return false;
  bytes.resize(size_t(size.QuadPart));
  DWORD got = 0;
  return bytes.empty() || (ReadFile(file.Get(), bytes.data(), DWORD(bytes.size()), &got, nullptr) &&
                           got == bytes.size());
}

// Loads Language\<name>.txt; the name reported is the file's own spelling,
// so a setting of "thai" still reports "Thai", which the tool compares.
bool TryLanguage(const std::wstring& folder, const std::wstring& name, Language& out) {
  if (!IsPlainName(name)) return false;
  const std::wstring path = folder + L"Language\\" + name + L".txt";
  WIN32_FIND_DATAW found{};
  const FileHandle search(FindFirstFileW(path.c_str(), &found), true);
  if (!search.IsValid()) {
    // English is the tool's own language: it needs no catalogue.
    if (lstrcmpiW(name.c_str(), L"English") != 0) return false;
    out.Name = L"English";
    return true;
  }
  if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) return false;
  std::string bytes;
  if (!ReadSmallFile(path, bytes) || !out.Texts.Parse(bytes)) return false;
  std::wstring stem = found.cFileName;
  if (stem.size() > 4) stem.resize(stem.size() - 4);  // ".txt"
  out.Name = IsPlainName(stem) ? stem : name;
  return true;
}

std::wstring SettingName(const std::wstring& folder) {
  wchar_t value[256] = {};
  GetPrivateProfileStringW(L"Language", L"Name", L"", value, 256,
                           (folder + L"QoMultiLang.ini").c_str());
  std::wstring name = value;
  // Trailing blanks are an editing slip, not part of a file name.
  while (!name.empty() && (name.back() == L' ' || name.back() == L'\t')) name.pop_back();
  return name;
}

std::wstring InterfaceLanguageName() {
  const LANGID id = GetUserDefaultUILanguage();
  switch (PRIMARYLANGID(id)) {
    case LANG_ENGLISH: return L"English";
    case LANG_THAI: return L"Thai";
    case LANG_GERMAN: return L"German";
    case LANG_FRENCH: return L"French";
    case LANG_SPANISH: return L"Spanish";
    case LANG_JAPANESE: return L"Japanese";
    case LANG_CHINESE:
      // Traditional Chinese readers get English rather than the simplified script.
      if (SUBLANGID(id) == SUBLANG_CHINESE_SIMPLIFIED || SUBLANGID(id) == SUBLANG_CHINESE_SINGAPORE)
        return L"Simplified Chinese";
      return {};
    default: return {};
  }
}

Language ChooseLanguage() {
  const std::wstring folder = LibraryFolder();
  for (const std::wstring& name : {SettingName(folder), InterfaceLanguageName()}) {
    Language language;
    if (TryLanguage(folder, name, language)) return language;
  }
  Language english;
  if (!TryLanguage(folder, L"English", english)) english = Language{L"English", {}};
  return english;
}

// Chosen on first use; a static local is initialised once even when two
// threads arrive together.
const Language& Current() {
  static const Language language = ChooseLanguage();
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
