// The private link between kelmora-host.exe and the recording dsound.dll.
//
// The host loads dsound.dll before it loads the gauge, so that the gauge's
// import of DirectSoundCreate binds to this same recorder, and then finds the
// functions below by name. Every DirectSound call the gauge makes is handed
// to the host at once, through the sink; the host stamps it with the life and
// the update in which it happened.
#pragma once

#include <windows.h>
#include <stdint.h>

// One DirectSound call as it happened.
struct RecordedCall {
    const char* method;  // "DirectSoundCreate", "IDirectSound::SetCooperativeLevel", "IDirectSoundBuffer::Play", ...
    const char* text;    // the whole call on one line: method, arguments, result and what came of it;
                         // null unless the host asked for every call's text or the call is misused
    HRESULT result;      // what the call returned; AddRef and Release: the new reference count
    const char* sound;   // buffer calls: the "WAV" resource whose data the buffer's bytes equal, "?" for none; else null
    const char* misuse;  // what the caller did wrong, or null
};

typedef void(__cdecl* RecordedCallSink)(const RecordedCall* call, void* context);

struct RecorderSetup {
    uint32_t size;             // sizeof(RecorderSetup): the two sides must be built from the same header
    HMODULE gauge;             // whose "WAV" resources name the buffers
    RecordedCallSink sink;     // receives every call, on the calling thread
    void* context;             // passed back to the sink
    int32_t forwardToBuiltin;  // 1: pass every served call on to Wine's own DirectSound
    int32_t describeCalls;     // 1: every call comes with its text; 0: only a misused call does
    char builtinPath[MAX_PATH];  // filled when forwarding: the file of the DirectSound called
};

// "RecorderAttach": starts recording for the host. Returns null, or what went wrong.
typedef const char*(__cdecl* RecorderAttachFunction)(RecorderSetup* setup);
// "RecorderFailCall": makes the Nth call of a kind fail, or every one:
// "KIND:N" or "KIND:all". Returns null, or what is wrong with the plan.
typedef const char*(__cdecl* RecorderFailCallFunction)(const char* plan);
// "RecorderLiveBuffers": how many buffers still hold a reference.
typedef int32_t(__cdecl* RecorderLiveBuffersFunction)();
