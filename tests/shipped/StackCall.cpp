#include "StackCall.h"

#include <vector>

static_assert(sizeof(void*) == 4, "the stack measurement is 32-bit code");

// std::uint32_t StackCallThunk(const void* Function, const std::uint32_t* Args,
//                              std::uint32_t Count, std::uint32_t* BytesRemoved)
// (C convention). EDI keeps the stack pointer as the function finds it: a
// function that follows any Windows convention preserves EDI, EBX, ESI, EBP.
asm(R"(
    .text
    .globl _StackCallThunk
_StackCallThunk:
    pushl %ebp
    movl  %esp, %ebp
    pushl %esi
    pushl %edi
    pushl %ebx
    movl  12(%ebp), %esi
    movl  16(%ebp), %ecx
1:  testl %ecx, %ecx
    jz    2f
    pushl -4(%esi,%ecx,4)
    decl  %ecx
    jmp   1b
2:  movl  %esp, %edi
    call  *8(%ebp)
    movl  %esp, %ecx
    subl  %edi, %ecx
    movl  20(%ebp), %edx
    movl  %ecx, (%edx)
    leal  -12(%ebp), %esp
    popl  %ebx
    popl  %edi
    popl  %esi
    popl  %ebp
    ret
)");

extern "C" std::uint32_t StackCallThunk(const void* Function, const std::uint32_t* Args, std::uint32_t Count,
                                        std::uint32_t* BytesRemoved);

namespace shipped_test {

StackCallResult CallMeasuringStack(const void* Function, std::initializer_list<std::uint32_t> Args) {
  const std::vector<std::uint32_t> args(Args);
  StackCallResult result{0, 0};
  result.Result = StackCallThunk(Function, args.data(), static_cast<std::uint32_t>(args.size()),
                                 &result.BytesRemoved);
  return result;
}

}  // namespace shipped_test
