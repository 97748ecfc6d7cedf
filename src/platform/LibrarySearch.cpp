#include "platform/LibrarySearch.h"

namespace platform {

namespace {

// Not in the Windows 7 headers the build targets, and missing from a Windows 7
// without its loader update: looked up at run time.
constexpr DWORD SearchSystem32 = 0x00000800;  // LOAD_LIBRARY_SEARCH_SYSTEM32
using SetDefaultDllDirectoriesFn = BOOL(WINAPI*)(DWORD DirectoryFlags);

SetDefaultDllDirectoriesFn LookUpSetDefaultDllDirectories() {
  HMODULE kernel = GetModuleHandleW(L"kernel32");
  if (kernel == nullptr) {
    return nullptr;
  }
  return reinterpret_cast<SetDefaultDllDirectoriesFn>(
      reinterpret_cast<void*>(GetProcAddress(kernel, "SetDefaultDllDirectories")));
}

bool SearchFlagsSupported() {
  return LookUpSetDefaultDllDirectories() != nullptr;
}

}  // namespace

bool RestrictLibrarySearch() {
  // An empty directory takes the current directory out of the search on
  // every system that has the call.
  SetDllDirectoryW(L"");
  const SetDefaultDllDirectoriesFn setDefault = LookUpSetDefaultDllDirectories();
  return setDefault != nullptr && setDefault(SearchSystem32) != FALSE;
}

HMODULE LoadLibraryFromPath(const String& FullPath) {
  DWORD previousMode = 0;
  SetThreadErrorMode(SEM_FAILCRITICALERRORS, &previousMode);
  // A full path is searched nowhere else; the flag also keeps the library's
  // own imports out of the folder it lies in. Without the loader update the
  // flag is refused, and the altered search (the library's folder, then the
  // restricted default) is the best the system offers.
  HMODULE module = LoadLibraryExW(FullPath.c_str(), nullptr,
                                  SearchFlagsSupported() ? SearchSystem32 : LOAD_WITH_ALTERED_SEARCH_PATH);
  SetThreadErrorMode(previousMode, nullptr);
  return module;
}

}  // namespace platform
