#include "update/SystemError.h"

namespace update {

std::wstring SystemErrorText(DWORD Error) {
  wchar_t* text = nullptr;
  const DWORD length =
      FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                     nullptr, Error, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  std::wstring message = length != 0 && text != nullptr ? std::wstring(text, length) : std::wstring();
  LocalFree(text);
  // The system's sentence ends in a full stop and a line break; the log's
  // line goes on after it.
  while (!message.empty() && (message.back() == L'\r' || message.back() == L'\n' || message.back() == L' ' ||
                              message.back() == L'.')) {
    message.pop_back();
  }
  return L"error " + std::to_wstring(Error) + (message.empty() ? L"" : L" (" + message + L")");
}

}  // namespace update
