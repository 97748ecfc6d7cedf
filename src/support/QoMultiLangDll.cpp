#include "support/QoMultiLangDll.h"

#include <vector>

#include "platform/LibrarySearch.h"
#include "platform/Seams.h"

QoMultiLangDll* QoMultiLangDll::GetInstance() {
  // Created on first use and never destroyed: the library stays loaded until
  // the process ends.
  static QoMultiLangDll* instance = new QoMultiLangDll();
  return instance;
}

QoMultiLangDll::QoMultiLangDll()
    : m_pQoTranslateStr(nullptr), m_pQoGetLangName(nullptr), m_hinst(nullptr) {
  LoadDll();
}

QoMultiLangDll::~QoMultiLangDll() {
  if (m_hinst != nullptr) {
    FreeLibrary(m_hinst);
  }
}

std::wstring QoMultiLangDll::GetDllPath() {
  return platform::seams::ToolFolder() + L"QoMultiLang.dll";
}

bool QoMultiLangDll::LoadDll() {
  const std::wstring path = GetDllPath();
  const DWORD attributes = GetFileAttributesW(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    return false;
  }
  // By its full path only; a damaged image fails quietly.
  HMODULE module = platform::LoadLibraryFromPath(path);
  if (module == nullptr) {
    return false;
  }
  m_hinst = module;
  m_pQoTranslateStr =
      reinterpret_cast<QoTranslateStrProc>(reinterpret_cast<void*>(GetProcAddress(module, "QoTranslateStr")));
  m_pQoGetLangName =
      reinterpret_cast<QoGetLangNameProc>(reinterpret_cast<void*>(GetProcAddress(module, "QoGetLangName")));
  if (!(m_pQoTranslateStr != NULL && m_pQoGetLangName != NULL)) {
    // Half a library is no library: the tool runs untranslated, silently.
    m_pQoTranslateStr = nullptr;
    m_pQoGetLangName = nullptr;
    FreeLibrary(m_hinst);
    m_hinst = nullptr;
    return false;
  }
  return true;
}

std::wstring QoMultiLangDll::TranslateStr(const wchar_t* Source) {
  if (!IsBound()) {
    return Source != nullptr ? Source : L"";
  }
  std::uint32_t capacity = TranslateChunk;
  std::vector<wchar_t> buffer;
  for (;;) {
    buffer.assign(capacity, L'\0');
    const std::uint32_t length = m_pQoTranslateStr(Source, buffer.data(), capacity);
    // A library that forgets the terminator must not make us read past the buffer.
    buffer[capacity - 1] = L'\0';
    // A length of exactly capacity - 1 may have been cut short: ask again.
    if (length < capacity - 1 || capacity >= MaxTranslateCapacity) {
      break;
    }
    capacity += TranslateChunk;
  }
  return std::wstring(buffer.data());
}

std::wstring QoMultiLangDll::GetLangName() {
  if (!IsBound()) {
    return std::wstring();
  }
  std::vector<wchar_t> buffer(LangNameChars, L'\0');
  const BOOL result = m_pQoGetLangName(buffer.data());
  buffer[LangNameChars - 1] = L'\0';
  if ((result & 0xFF) != 0) {
    return std::wstring(buffer.data());
  }
  platform::seams::ShowMessageBox(nullptr, L"QoGetLangName error", L"QoMultiLangDll",
                                  MB_OK | MB_ICONWARNING);
  return std::wstring();
}

String TranslateText(const wchar_t* Source) {
  return String(QoMultiLangDll::GetInstance()->TranslateStr(Source));
}

String GetLanguageName() {
  return String(QoMultiLangDll::GetInstance()->GetLangName());
}
