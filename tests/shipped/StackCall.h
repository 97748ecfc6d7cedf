// Calls a function of a library through a pointer and reports how many bytes
// of arguments the function itself removed from the stack: 4 per argument
// for the standard calling convention (__stdcall) on 32-bit Windows, 0 for
// the C convention. A compiler hides a mismatch behind its frame pointer,
// so only a call whose stack is measured shows which convention a library
// really uses.
#pragma once

#include <cstdint>
#include <initializer_list>

namespace shipped_test {

struct StackCallResult {
  std::uint32_t Result;        // what the function returned in EAX
  std::uint32_t BytesRemoved;  // argument bytes the function popped
};

// Pushes Args (the first argument last, as every 32-bit convention does),
// calls Function and measures the stack. Pointers and integers of up to 32
// bits are passed as they are.
StackCallResult CallMeasuringStack(const void* Function, std::initializer_list<std::uint32_t> Args);

template <class T>
std::uint32_t Arg(T* Pointer) {
  return static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(Pointer));
}

}  // namespace shipped_test
