// Stand-in for the DirectSound declarations the gauge's code uses. The
// interfaces hold only the methods the code calls; tests/platform's fakes
// implement them and record every call.
#pragma once

#include <windows.h>

constexpr HRESULT DS_OK = 0;
constexpr DWORD DSSCL_NORMAL = 1;
constexpr DWORD DSSPEAKER_STEREO = 4;
constexpr DWORD DSBPLAY_LOOPING = 0x00000001;
constexpr DWORD DSBCAPS_STATIC = 0x00000002;
constexpr DWORD DSBCAPS_CTRLFREQUENCY = 0x00000020;
constexpr DWORD DSBCAPS_CTRLPAN = 0x00000040;
constexpr DWORD DSBCAPS_CTRLVOLUME = 0x00000080;
constexpr DWORD DSBCAPS_GETCURRENTPOSITION2 = 0x00010000;

// The fake device journals the raw bytes of this struct, so field order and width show in what
// tests compare. With 4-byte pointers it takes 20 bytes, the format pointer at offset 16.
struct DSBUFFERDESC {
    DWORD dwSize;
    DWORD dwFlags;
    DWORD dwBufferBytes;
    DWORD dwReserved;
    LPWAVEFORMATEX lpwfxFormat;
};
typedef const DSBUFFERDESC* LPCDSBUFFERDESC;

// Declared but not defined: the code here only passes pointers to these types along.
struct GUID;
typedef const GUID* LPCGUID;
struct IUnknown;
typedef IUnknown* LPUNKNOWN;

struct IDirectSoundBuffer {
    virtual HRESULT SetCurrentPosition(DWORD position) = 0;
    virtual HRESULT Play(DWORD reserved1, DWORD priority, DWORD flags) = 0;
    // A lock may come back as two regions, so a caller has to fill both; the second is null with 0
    // bytes when one region covers the request.
    virtual HRESULT Lock(DWORD offset, DWORD bytes, LPVOID* region1, LPDWORD bytes1, LPVOID* region2,
                         LPDWORD bytes2, DWORD flags) = 0;
    virtual HRESULT Unlock(LPVOID region1, DWORD bytes1, LPVOID region2, DWORD bytes2) = 0;
    virtual ULONG Release() = 0;

protected:
    // Protected and not virtual, so nobody can delete a buffer through the interface; Release is
    // the only way to let go of it.
    ~IDirectSoundBuffer() = default;
};
typedef IDirectSoundBuffer* LPDIRECTSOUNDBUFFER;

struct IDirectSound {
    virtual HRESULT CreateSoundBuffer(LPCDSBUFFERDESC description, LPDIRECTSOUNDBUFFER* buffer,
                                      LPUNKNOWN outer) = 0;
    virtual HRESULT SetCooperativeLevel(HWND window, DWORD level) = 0;
    virtual HRESULT SetSpeakerConfig(DWORD speakerConfig) = 0;

protected:
    ~IDirectSound() = default;
};
typedef IDirectSound* LPDIRECTSOUND;

HRESULT DirectSoundCreate(LPCGUID device, LPDIRECTSOUND* directSound, LPUNKNOWN outer);
