// A Tintwork.dll that lacks its loading entry point: the tool must then load
// pictures unadjusted. It notes, in the process's environment (which outlives
// the library), when Tintwork_Destroy is called and when the library is
// unloaded, so a test can see that the converter says goodbye first.
#include <windows.h>

#include <string>

namespace {

void Note(const wchar_t* what) {
  wchar_t buffer[512] = L"";
  const DWORD n = GetEnvironmentVariableW(L"FAKE_TINTWORK_EVENTS", buffer, 512);
  std::wstring events(buffer, n < 512 ? n : 0);
  events += what;
  SetEnvironmentVariableW(L"FAKE_TINTWORK_EVENTS", events.c_str());
}

}  // namespace

extern "C" {
__declspec(dllexport) void __stdcall Tintwork_Destroy(void) { Note(L"destroyed;"); }

BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID) {
  if (reason == DLL_PROCESS_DETACH) Note(L"unloaded;");
  return TRUE;
}
}
