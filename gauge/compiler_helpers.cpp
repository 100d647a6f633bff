// The module carries no C runtime, but the compiler may still emit calls to
// these two for block copies and clears. This file is built without the
// compiler's knowledge of them, so that their loops stay loops instead of
// turning into calls to themselves.
#include <stddef.h>

extern "C" void* memcpy(void* to, const void* from, size_t count)
{
    unsigned char* t = static_cast<unsigned char*>(to);
    const unsigned char* f = static_cast<const unsigned char*>(from);
    while (count--) *t++ = *f++;
    return to;
}

extern "C" void* memset(void* to, int value, size_t count)
{
    unsigned char* t = static_cast<unsigned char*>(to);
    while (count--) *t++ = static_cast<unsigned char>(value);
    return to;
}
