// Started by the library-search test from a folder that holds a planted
// library: restricts the library search as BIOSUpdate.exe does (unless told
// "open"), then loads the planted library's bare name, as system code loads
// its libraries, and answers through its exit code:
//   0  a library of that name was loaded, not the plant
//   1  the plant was loaded
//   2  nothing of that name was loaded
// Usage: PlantProbe.exe restricted|open <library name>
#include <windows.h>

#include "platform/LibrarySearch.h"

int wmain(int argc, wchar_t** argv) {
  if (argc != 3) {
    return 3;
  }
  if (lstrcmpW(argv[1], L"restricted") == 0) {
    platform::RestrictLibrarySearch();
  }
  HMODULE module = LoadLibraryW(argv[2]);
  if (module == nullptr) {
    return 2;
  }
  return GetProcAddress(module, "PlantMarker") != nullptr ? 1 : 0;
}
