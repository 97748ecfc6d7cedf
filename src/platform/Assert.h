// Always-on assertion for programming errors.
//
// PLATFORM_ASSERT(expr) reports the expression text and ends the process,
// whatever NDEBUG says: a violated precondition in pixel or control code
// must never run on with a wrong picture or a dangling pointer.
#pragma once

namespace platform {
[[noreturn]] void AssertFailed(const char* expression, const char* file, int line);
}

#define PLATFORM_ASSERT(expr) \
  ((expr) ? static_cast<void>(0) : ::platform::AssertFailed(#expr, __FILE__, __LINE__))
