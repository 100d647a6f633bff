#include "module_calls.h"

namespace {

// CallWithArguments(routine, words, count, returnsFloat, integerResult, floatResult):
// pushes words[count-1] .. words[0], calls, stores eax and (when asked) st(0),
// and returns the bytes the callee took off the stack. The callee must keep
// ebx, esi, edi and ebp, as every Windows convention requires.
extern "C" int32_t __cdecl CallWithArguments(const void* routine, const uint32_t* words, int32_t count,
                                             int32_t returnsFloat, uint32_t* integerResult, double* floatResult);
asm(R"(
    .text
    .globl _CallWithArguments
_CallWithArguments:
    pushl %ebp
    movl  %esp, %ebp
    pushl %ebx
    pushl %esi
    pushl %edi
    movl  12(%ebp), %esi
    movl  16(%ebp), %ecx
    movl  %esp, %edi
1:  testl %ecx, %ecx
    jz    2f
    decl  %ecx
    pushl (%esi,%ecx,4)
    jmp   1b
2:  movl  %esp, %ebx
    call  *8(%ebp)
    movl  %esp, %ecx
    subl  %ebx, %ecx
    movl  %edi, %esp
    movl  24(%ebp), %edx
    movl  %eax, (%edx)
    cmpl  $0, 20(%ebp)
    je    3f
    movl  28(%ebp), %edx
    fstpl (%edx)
3:  movl  %ecx, %eax
    popl  %edi
    popl  %esi
    popl  %ebx
    popl  %ebp
    ret
)");

uint16_t ControlWord()
{
    uint16_t word;
    asm volatile("fnstcw %0" : "=m"(word));
    return word;
}

void SetControlWord(uint16_t word) { asm volatile("fldcw %0" : : "m"(word)); }

// Bits 8 and 9 of the control word: 00 single, 10 double, 11 extended.
constexpr uint16_t PrecisionBits = 0x0300;

uint16_t WithPrecision(uint16_t word, FpuPrecision precision)
{
    switch (precision) {
    case FpuPrecision::Single: return uint16_t(word & ~PrecisionBits);
    case FpuPrecision::Double: return uint16_t((word & ~PrecisionBits) | 0x0200);
    case FpuPrecision::Extended: return uint16_t(word | PrecisionBits);
    case FpuPrecision::Unchanged: break;
    }
    return word;
}

}  // namespace

bool ParseFpuPrecision(const std::string& text, FpuPrecision* precision)
{
    if (text == "single") *precision = FpuPrecision::Single;
    else if (text == "double") *precision = FpuPrecision::Double;
    else if (text == "extended") *precision = FpuPrecision::Extended;
    else return false;
    return true;
}

ModuleCall CallModule(const void* routine, std::initializer_list<uint32_t> arguments, bool returnsFloat,
                      FpuPrecision precision)
{
    const uint16_t hosts = ControlWord();
    const uint16_t given = WithPrecision(hosts, precision);
    SetControlWord(given);
    ModuleCall call = {};
    call.bytesTaken = CallWithArguments(routine, arguments.begin(), int32_t(arguments.size()), returnsFloat,
                                        &call.integerResult, &call.floatResult);
    call.controlWordKept = ControlWord() == given;
    SetControlWord(hosts);
    return call;
}
