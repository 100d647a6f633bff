// Stand-in for the Windows declarations the gauge's code uses, so that the
// code builds and runs natively under test. Only what the code names is here.
#pragma once

#include <stdint.h>

// A 64-bit Linux build has one calling convention; the module's own build
// spells the real one out.
#define __stdcall

typedef int32_t BOOL;
typedef int32_t LONG;
typedef uint32_t DWORD;
typedef uint32_t ULONG;
typedef int32_t HRESULT;
typedef void* LPVOID;

struct HWND__;
typedef HWND__* HWND;
