// Calls into the gauge module: its routines, callbacks and mouse function.
//
// Every call goes through one thunk that pushes the arguments, calls, and
// then measures how many bytes the callee took off the stack before putting
// the stack pointer back. A __stdcall routine takes exactly its arguments; a
// routine of another convention or argument count shows up here instead of
// breaking the host's stack. Around each call the x87 control word is set as
// the user asked, and the host's own control word comes back after.
#pragma once

#include <stdint.h>

#include <initializer_list>
#include <optional>
#include <string>

enum class FpuPrecision { Unchanged, Single, Double, Extended };

// What the gauge finds in the x87 control word at every call: the host's own,
// with another precision (--fpu), or a whole word of the user's (--fpu-control).
struct FpuSetting {
    FpuPrecision precision = FpuPrecision::Unchanged;
    std::optional<uint16_t> controlWord;
    bool ChangesTheWord() const { return precision != FpuPrecision::Unchanged || controlWord; }
};

// "single", "double" or "extended"; false for anything else.
bool ParseFpuPrecision(const std::string& text, FpuPrecision* precision);
// A control word in hexadecimal, such as 0x0C7F or 27f; false for anything
// else or for more than 16 bits.
bool ParseFpuControlWord(const std::string& text, uint16_t* word);

struct ModuleCall {
    uint32_t integerResult;  // eax after the call
    double floatResult;      // st(0), for a routine that returns a FLOAT64
    int32_t bytesTaken;      // what the callee took off the stack
    bool controlWordKept;    // the callee left the x87 control word as it found it (as the unit holds it)
};

// The host's own x87 work inside a service the gauge called, for the scope's
// lifetime: the host's own control word is set, so that a word given to the
// gauge (--fpu-control with an exception unmasked, say) never traps the
// host's arithmetic, and on the way out the gauge gets its control word and
// its exception flags back, none of the host's added.
class HostFpuScope {
public:
    HostFpuScope();
    ~HostFpuScope();
    HostFpuScope(const HostFpuScope&) = delete;
    HostFpuScope& operator=(const HostFpuScope&) = delete;

private:
    uint16_t gaugesWord_;    // the x87 control word the gauge called with
    uint16_t gaugesStatus_;  // and its status word
};

// Calls `routine` with 32-bit argument words (a FLOAT64 is two, low word
// first), with the x87 control word set as `fpu` says for the call.
ModuleCall CallModule(const void* routine, std::initializer_list<uint32_t> arguments, bool returnsFloat,
                      const FpuSetting& fpu);
