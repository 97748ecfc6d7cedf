// A Tintwork.dll that lacks its loading entry point: the tool must then load
// pictures unadjusted. It counts the calls of Tintwork_Destroy so a test can
// see that the converter says goodbye before it frees the library.
#include <windows.h>

extern "C" {
__declspec(dllexport) LONG FakeDestroyCalls = 0;

__declspec(dllexport) void __stdcall Tintwork_Destroy(void) { InterlockedIncrement(&FakeDestroyCalls); }
}
