// The calling thread's COM apartment for one scope.
//
// Class index:
//   ComApartment   joins a single-threaded apartment and leaves it again; a
//                  thread that already chose another apartment keeps it (COM
//                  works there too)
#pragma once

#include <objbase.h>

namespace platform {

class ComApartment {
public:
  explicit ComApartment(DWORD Flags = COINIT_APARTMENTTHREADED)
      : FInitialized(SUCCEEDED(CoInitializeEx(nullptr, Flags))) {}
  ~ComApartment() {
    if (FInitialized) {
      CoUninitialize();
    }
  }
  ComApartment(const ComApartment&) = delete;
  ComApartment& operator=(const ComApartment&) = delete;

private:
  bool FInitialized;
};

}  // namespace platform
