// A language library for the tool's tests, with the exports of QoMultiLang.dll
// and a few more through which a test steers it:
//
// - QoTranslateStr: a source that is a decimal number N yields a translation
//   of N characters 'x' (as much as fits) and reports N, so a test chooses
//   the length; any other source is looked up in a catalogue the test fills
//   (TestSetTranslation) and otherwise comes back unchanged. Each call's
//   capacity is logged.
// - QoGetLangName: reports the name and the result the test set
//   (TestSetLangName), "English" and success at first.
//
// Built a second time with TESTLANG_NO_LANGNAME, without QoGetLangName: a
// library that lacks one of its two entry points.
#include <windows.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace {
std::vector<std::uint32_t> capacities;
std::map<std::wstring, std::wstring> catalogue;
std::wstring langName = L"English";
BOOL langResult = TRUE;
unsigned langCalls = 0;

bool IsNumber(const wchar_t* text) {
  if (text == nullptr || *text == L'\0') {
    return false;
  }
  for (const wchar_t* p = text; *p != L'\0'; ++p) {
    if (*p < L'0' || *p > L'9') {
      return false;
    }
  }
  return true;
}
}  // namespace

extern "C" {

__declspec(dllexport) std::uint32_t __stdcall QoTranslateStr(const wchar_t* source, wchar_t* buffer,
                                                             std::uint32_t capacity) {
  capacities.push_back(capacity);
  std::wstring translation;
  if (IsNumber(source)) {
    translation.assign(wcstoul(source, nullptr, 10), L'x');
  } else {
    const std::wstring key = source != nullptr ? source : L"";
    const auto found = catalogue.find(key);
    translation = found != catalogue.end() ? found->second : key;
  }
  if (capacity > 0) {
    const std::size_t copied = translation.size() < capacity - 1 ? translation.size() : capacity - 1;
    translation.copy(buffer, copied);
    buffer[copied] = L'\0';
  }
  return static_cast<std::uint32_t>(translation.size());
}

#ifndef TESTLANG_NO_LANGNAME
__declspec(dllexport) BOOL __stdcall QoGetLangName(wchar_t* buffer) {
  ++langCalls;
  const std::wstring name = langName.substr(0, 49);
  name.copy(buffer, name.size());
  buffer[name.size()] = L'\0';
  return langResult;
}
#endif

__declspec(dllexport) void TestSetLangName(const wchar_t* name, BOOL result) {
  langName = name;
  langResult = result;
}

__declspec(dllexport) unsigned TestLangNameCalls() {
  return langCalls;
}

__declspec(dllexport) void TestSetTranslation(const wchar_t* source, const wchar_t* translation) {
  if (translation == nullptr) {
    catalogue.erase(source);
  } else {
    catalogue[source] = translation;
  }
}

__declspec(dllexport) std::uint32_t TestCapacities(std::uint32_t* out, std::uint32_t max) {
  std::uint32_t count = 0;
  for (; count < max && count < capacities.size(); ++count) {
    out[count] = capacities[count];
  }
  return static_cast<std::uint32_t>(capacities.size());
}

__declspec(dllexport) void TestClearCapacities() {
  capacities.clear();
}

}  // extern "C"
