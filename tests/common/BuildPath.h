// Where a test finds a file of the build, given the file's path on the build
// machine (a compile definition such as the kit's folder).
//
// In the build tree the tests run under Wine, which shows the host's root
// folder as drive Z:. In the test pack (tools/package-tests.sh), unpacked on
// a Windows machine, the same files lie in the pack's tree\ folder, laid out
// as on the build machine below the folder the pack was made from: the
// pack's runner names that folder in BIOSUPDATE_TEST_TREE and the build
// machine's folder it stands for in BIOSUPDATE_TEST_BUILT_IN. A path outside
// that folder stays on Z:, where a pack's test fails to find it.
#pragma once

#include <windows.h>

#include <string>

namespace testpaths {

inline std::wstring EnvironmentValue(const wchar_t* Name) {
  wchar_t value[1024] = {};
  const DWORD length = GetEnvironmentVariableW(Name, value, 1024);
  return length == 0 || length >= 1024 ? std::wstring() : std::wstring(value, length);
}

// UnixPath (UTF-8, '/' separated) as this machine opens it, with backslashes.
inline std::wstring HostPath(const std::string& UnixPath) {
  std::wstring path;
  if (!UnixPath.empty()) {
    const int n = MultiByteToWideChar(CP_UTF8, 0, UnixPath.data(), static_cast<int>(UnixPath.size()), nullptr, 0);
    path.resize(static_cast<std::size_t>(n));
    MultiByteToWideChar(CP_UTF8, 0, UnixPath.data(), static_cast<int>(UnixPath.size()), path.data(), n);
  }
  const std::wstring tree = EnvironmentValue(L"BIOSUPDATE_TEST_TREE");
  std::wstring builtIn = EnvironmentValue(L"BIOSUPDATE_TEST_BUILT_IN");
  while (builtIn.size() > 1 && builtIn.back() == L'/') {
    builtIn.pop_back();
  }
  const bool inPack = !tree.empty() && !builtIn.empty() && path.compare(0, builtIn.size(), builtIn) == 0 &&
                      (path.size() == builtIn.size() || path[builtIn.size()] == L'/' || builtIn == L"/");
  path = inPack ? tree + L"\\" + path.substr(builtIn.size()) : L"Z:" + path;
  std::wstring out;
  for (wchar_t c : path) {
    if (c == L'/') {
      c = L'\\';
    }
    // One separator where the tree's and the path's meet.
    if (c == L'\\' && !out.empty() && out.back() == L'\\' && out.size() > 2) {
      continue;
    }
    out += c;
  }
  return out;
}

}  // namespace testpaths
