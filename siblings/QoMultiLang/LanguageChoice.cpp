#include "QoMultiLang/LanguageChoice.h"

#include <algorithm>
#include <vector>

#include "QoMultiLang/LanguageTable.h"
#include "QoMultiLang/QoMultiLangApi.h"

namespace qomultilang {
namespace {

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

bool SameIgnoringCase(const std::wstring& a, const std::wstring& b) {
  return CompareStringOrdinal(a.c_str(), int(a.size()), b.c_str(), int(b.size()), TRUE) == CSTR_EQUAL;
}

// A name may only pick a file inside the Language folder, and must fit the
// 50-character buffer of QoGetLangName with its null.
bool IsPlainName(const std::wstring& name) {
  if (name.empty() || name.size() >= QOMULTILANG_NAME_CHARS || name[0] == L'.') return false;
  return name.find_first_of(L"\\/:*?\"<>|") == std::wstring::npos;
}

constexpr wchar_t kExtension[] = L".po";
constexpr size_t kExtensionChars = 3;

bool HasCatalogueExtension(const std::wstring& file) {
  return file.size() > kExtensionChars && SameIgnoringCase(file.substr(file.size() - kExtensionChars), kExtension);
}

bool ReadSmallFile(const std::wstring& path, std::string& bytes) {
  const FileHandle file(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file.IsValid()) return false;
  LARGE_INTEGER size{};
  if (!GetFileSizeEx(file.Get(), &size) || size.QuadPart > LONGLONG(PoCatalogue::kMaxBytes)) return false;
  bytes.resize(size_t(size.QuadPart));
  DWORD got = 0;
  return bytes.empty() ||
         (ReadFile(file.Get(), bytes.data(), DWORD(bytes.size()), &got, nullptr) && got == bytes.size());
}

// Language\<stem>.po of the folder, read; the name reported comes from the
// catalogue, or from the file's own spelling of the stem.
bool TryCatalogue(const std::wstring& folder, const std::wstring& stem, Language& out) {
  if (!IsPlainName(stem)) return false;
  const std::wstring path = folder + L"Language\\" + stem + kExtension;
  WIN32_FIND_DATAW found{};
  const FileHandle search(FindFirstFileW(path.c_str(), &found), true);
  if (!search.IsValid() || (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) return false;
  const std::wstring file = found.cFileName;
  if (!HasCatalogueExtension(file)) return false;
  Language language;
  if (!LoadCatalogue(path, language.Texts)) return false;
  language.Name = DisplayName(language.Texts, file.substr(0, file.size() - kExtensionChars));
  out = std::move(language);
  return true;
}

// The stems of every catalogue in Language\, in a fixed order.
std::vector<std::wstring> CatalogueStems(const std::wstring& folder) {
  std::vector<std::wstring> stems;
  WIN32_FIND_DATAW found{};
  const FileHandle search(FindFirstFileW((folder + L"Language\\*" + kExtension).c_str(), &found), true);
  if (!search.IsValid()) return stems;
  do {
    const std::wstring file = found.cFileName;
    if (!(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) && HasCatalogueExtension(file))
      stems.push_back(file.substr(0, file.size() - kExtensionChars));
  } while (FindNextFileW(search.Get(), &found));
  std::sort(stems.begin(), stems.end());
  return stems;
}

// The setting names a locale (the file) or a display name (the header).
bool TrySetting(const std::wstring& folder, const std::wstring& setting, Language& out) {
  if (!IsPlainName(setting)) return false;
  if (TryCatalogue(folder, setting, out)) return true;
  for (const std::wstring& stem : CatalogueStems(folder)) {
    Language candidate;
    if (TryCatalogue(folder, stem, candidate) && SameIgnoringCase(candidate.Name, setting)) {
      out = std::move(candidate);
      return true;
    }
  }
  if (SameIgnoringCase(setting, L"English") || SameIgnoringCase(setting, L"en")) {
    out = Language{L"English", {}};
    return true;
  }
  return false;
}

std::wstring SettingName(const std::wstring& folder) {
  wchar_t value[256] = {};
  GetPrivateProfileStringW(L"Language", L"Name", L"", value, 256, (folder + L"QoMultiLang.ini").c_str());
  std::wstring name = value;
  // Trailing blanks are an editing slip, not part of a name.
  while (!name.empty() && (name.back() == L' ' || name.back() == L'\t')) name.pop_back();
  return name;
}

}  // namespace

std::wstring DisplayName(const PoCatalogue& catalogue, const std::wstring& stem) {
  return catalogue.LanguageName().empty() ? stem : catalogue.LanguageName();
}

bool LoadCatalogue(const std::wstring& path, PoCatalogue& out) {
  std::string bytes;
  return ReadSmallFile(path, bytes) && out.Parse(bytes);
}

Language ChooseLanguage(const std::wstring& folder, LANGID interfaceLanguage) {
  Language chosen;
  if (TrySetting(folder, SettingName(folder), chosen)) return chosen;
  if (const wchar_t* locale = CatalogueLocaleFor(interfaceLanguage)) {
    if (TryCatalogue(folder, locale, chosen)) return chosen;
  }
  // English is the tool's own language: it needs no catalogue.
  return Language{L"English", {}};
}

}  // namespace qomultilang
