#include "platform/Assert.h"

#include <windows.h>

#include <cstdio>

namespace platform {

[[noreturn]] void AssertFailed(const char* expression, const char* file, int line) {
  std::fprintf(stderr, "Assertion failed: %s, file %s, line %d\n", expression, file, line);
  std::fflush(stderr);
  char text[512];
  std::snprintf(text, sizeof text, "Assertion failed: %s\n", expression);
  OutputDebugStringA(text);
  // Exit code 3, as the C runtime's abort() reports; no dialog, no unwinding.
  TerminateProcess(GetCurrentProcess(), 3);
  for (;;) {
  }
}

}  // namespace platform
