// Loads one of our sibling DLLs the way the tool does: by full path from a
// folder, exports looked up by name. Each test that needs its own copy (a
// separate language folder, say) copies the DLL into a scratch folder.
#pragma once

#include <windows.h>

#include <string>

namespace siblings_test {

// The test program's folder, with its trailing backslash; the build copies
// the three DLLs and the Language folder here.
std::wstring ProgramFolder();

// A fresh empty folder under the temporary folder, removed with its
// contents when the object goes.
class ScratchFolder {
 public:
  ScratchFolder();
  ~ScratchFolder();
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;
  // With its trailing backslash.
  const std::wstring& Path() const { return m_path; }

 private:
  std::wstring m_path;
};

class SiblingDll {
 public:
  explicit SiblingDll(const std::wstring& path) : m_module(LoadLibraryW(path.c_str())) {}
  ~SiblingDll() {
    if (m_module) FreeLibrary(m_module);
  }
  SiblingDll(const SiblingDll&) = delete;
  SiblingDll& operator=(const SiblingDll&) = delete;

  bool Loaded() const { return m_module != nullptr; }

  template <class F>
  F Proc(const char* name) const {
    // Through a plain function pointer type: FARPROC to another signature
    // is what GetProcAddress is for, and this keeps -Wcast-function-type quiet.
    return reinterpret_cast<F>(reinterpret_cast<void (*)()>(GetProcAddress(m_module, name)));
  }

 private:
  HMODULE m_module;
};

bool WriteWholeFile(const std::wstring& path, const void* data, size_t size);
bool WriteUtf8File(const std::wstring& path, const std::string& utf8);

}  // namespace siblings_test
