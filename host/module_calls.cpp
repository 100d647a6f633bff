#include "module_calls.h"

#include "x87_unit.h"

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

// The low bits of both words: the six exceptions (a mask bit each in the
// control word, a flag each in the status word); the status word's low byte
// adds the stack fault and the summary of the unmasked flags. Condition
// codes and the stack top above them belong to no caller: no calling
// convention keeps them across a call.
constexpr uint16_t EveryException = 0x003F, ExceptionState = 0x00FF;

// The host's own arithmetic leaves exception flags behind; a control word
// that unmasks one of them would trap on the next x87 instruction.
void ClearExceptionFlags() { asm volatile("fnclex"); }

// Puts the exception state of `status` back in the unit, whatever the host's
// work raised since. Clearing is all it takes when there was none; otherwise
// only a whole environment loaded sets flags.
void RestoreExceptionState(uint16_t status)
{
    if ((status & ExceptionState) == 0) {
        ClearExceptionFlags();
        return;
    }
    uint16_t environment[14];  // as fnstenv stores it: the status word is the third word
    asm volatile("fnstenv %0" : "=m"(environment) : : "memory");
    environment[2] = uint16_t((environment[2] & ~ExceptionState) | (status & ExceptionState));
    asm volatile("fldenv %0" : : "m"(environment) : "memory");
}

// The control word of the host's own work: the one it had when it last
// called into the gauge.
uint16_t HostsControlWord = 0x027F;

// Bits 8 and 9 of the control word: 00 single, 10 double, 11 extended.
constexpr uint16_t PrecisionBits = 0x0300;

uint16_t ForTheCall(uint16_t word, const FpuSetting& fpu)
{
    if (fpu.controlWord) return *fpu.controlWord;
    switch (fpu.precision) {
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

bool ParseFpuControlWord(const std::string& text, uint16_t* word)
{
    const size_t digits = text.rfind("0x", 0) == 0 || text.rfind("0X", 0) == 0 ? 2 : 0;
    if (text.size() == digits || text.size() - digits > 4) return false;
    uint16_t value = 0;
    for (size_t i = digits; i < text.size(); ++i) {
        const char c = text[i];
        const int digit = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10
                          : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
        if (digit < 0) return false;
        value = uint16_t(value << 4 | digit);
    }
    *word = value;
    return true;
}

ModuleCall CallModule(const void* routine, std::initializer_list<uint32_t> arguments, bool returnsFloat,
                      const FpuSetting& fpu)
{
    // Each x87 control instruction costs several times an ordinary one, and
    // the host calls the gauge several times an update: each is left out
    // where it would change nothing. Flags left behind matter only to a word
    // that unmasks them.
    const uint16_t hosts = ControlWord();
    HostsControlWord = hosts;
    const uint16_t word = ForTheCall(hosts, fpu);
    if ((word & EveryException) != EveryException) ClearExceptionFlags();
    if (word != hosts) SetControlWord(word);
    // Reserved bits of a word read back as the unit holds them, not as given
    // (0x0000 reads back as 0x0040): the gauge must leave what the unit holds.
    const uint16_t given = word != hosts ? ControlWord() : hosts;
    ModuleCall call = {};
    call.bytesTaken = CallWithArguments(routine, arguments.begin(), int32_t(arguments.size()), returnsFloat,
                                        &call.integerResult, &call.floatResult);
    const uint16_t left = ControlWord();
    call.controlWordKept = left == given;
    if (left != hosts) SetControlWord(hosts);
    HostsControlWord = hosts;
    return call;
}

HostFpuScope::HostFpuScope() : gaugesWord_(ControlWord()), gaugesStatus_(StatusWord())
{
    if (gaugesWord_ != HostsControlWord) SetControlWord(HostsControlWord);
}

HostFpuScope::~HostFpuScope()
{
    if ((StatusWord() ^ gaugesStatus_) & ExceptionState) RestoreExceptionState(gaugesStatus_);
    if (gaugesWord_ != HostsControlWord) SetControlWord(gaugesWord_);
}
