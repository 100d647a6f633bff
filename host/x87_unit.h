// The x87 unit's control and status words, read and set as they stand in
// the unit at the moment of the call.
#pragma once

#include <stdint.h>

inline uint16_t ControlWord()
{
    uint16_t word;
    asm volatile("fnstcw %0" : "=m"(word));
    return word;
}

inline void SetControlWord(uint16_t word) { asm volatile("fldcw %0" : : "m"(word)); }

inline uint16_t StatusWord()
{
    uint16_t word;
    asm volatile("fnstsw %0" : "=m"(word));
    return word;
}
