// Stand-in for the DirectSound declarations the gauge's code uses. The
// interfaces hold only the methods the code calls; tests/platform's fakes
// implement them and record every call.
#pragma once

#include <windows.h>

constexpr HRESULT DS_OK = 0;
constexpr DWORD DSBPLAY_LOOPING = 0x00000001;

struct IDirectSoundBuffer {
    virtual HRESULT SetCurrentPosition(DWORD position) = 0;
    virtual HRESULT Play(DWORD reserved1, DWORD priority, DWORD flags) = 0;
    virtual ULONG Release() = 0;

protected:
    ~IDirectSoundBuffer() = default;
};

struct IDirectSound;
