/*
 * Finds the running program's folder, gives tests scratch folders that live as long as their
 * object, and writes whole files, text going through the byte writer.
 */
#include "SiblingDll.h"

#include <atomic>
#include <filesystem>
#include <memory>
#include <vector>

namespace siblings_test {

std::wstring ProgramFolder() {
  std::vector<wchar_t> buffer(MAX_PATH);
  for (;;) {
    const DWORD n = GetModuleFileNameW(nullptr, buffer.data(), DWORD(buffer.size()));
    // A truncated path returns the full buffer size, so only a smaller count proves the path
    // complete; otherwise the buffer doubles.
    if (n < buffer.size()) {
      std::wstring path(buffer.data(), n);
      return path.substr(0, path.find_last_of(L'\\') + 1);
    }
    buffer.resize(buffer.size() * 2);
  }
}

ScratchFolder::ScratchFolder() {
  static std::atomic<unsigned> counter{0};
  wchar_t temp[MAX_PATH + 1];
  GetTempPathW(MAX_PATH + 1, temp);
  // Process id plus counter keeps parallel processes and several objects in one process apart.
  m_path = std::wstring(temp) + L"siblings_tests_" + std::to_wstring(GetCurrentProcessId()) +
           L"_" + std::to_wstring(counter++) + L"\\";
  // An earlier process with the same id may have left its folder behind.
  std::filesystem::remove_all(m_path);
  std::filesystem::create_directories(m_path);
}

ScratchFolder::~ScratchFolder() {
  // The error_code overload keeps a failed removal from throwing out of the destructor.
  std::error_code ignored;
  std::filesystem::remove_all(m_path, ignored);
}

bool WriteWholeFile(const std::wstring& path, const void* data, size_t size) {
  struct Closer {
    void operator()(HANDLE h) const { CloseHandle(h); }
  };
  HANDLE raw = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
  if (raw == INVALID_HANDLE_VALUE) return false;
  const std::unique_ptr<void, Closer> file(raw);
  DWORD written = 0;
  // A short write counts as failure.
  return WriteFile(file.get(), data, DWORD(size), &written, nullptr) && written == size;
}

bool WriteUtf8File(const std::wstring& path, const std::string& utf8) {
  return WriteWholeFile(path, utf8.data(), utf8.size());
}

}  // namespace siblings_test
