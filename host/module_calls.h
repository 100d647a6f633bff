// Calls into the gauge module: its routines, callbacks and mouse function.
//
// Every call goes through one thunk that pushes the arguments, calls, and
// then measures how many bytes the callee took off the stack before putting
// the stack pointer back. A __stdcall routine takes exactly its arguments; a
// routine of another convention or argument count shows up here instead of
// breaking the host's stack. Around each call the x87 precision control is
// set as the user asked, and the host's own control word comes back after.
#pragma once

#include <stdint.h>

#include <initializer_list>
#include <string>

enum class FpuPrecision { Unchanged, Single, Double, Extended };

// "single", "double" or "extended"; false for anything else.
bool ParseFpuPrecision(const std::string& text, FpuPrecision* precision);

struct ModuleCall {
    uint32_t integerResult;  // eax after the call
    double floatResult;      // st(0), for a routine that returns a FLOAT64
    int32_t bytesTaken;      // what the callee took off the stack
    bool controlWordKept;    // the callee left the x87 control word as it found it
};

// Calls `routine` with 32-bit argument words (a FLOAT64 is two, low word
// first), with the x87 precision set to `precision` for the call.
ModuleCall CallModule(const void* routine, std::initializer_list<uint32_t> arguments, bool returnsFloat,
                      FpuPrecision precision);
