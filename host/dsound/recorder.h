// The recorder's shared pieces: the failure plan, the report to the host, the
// names of the gauge's sounds, and the link to Wine's own DirectSound. One set
// for the whole load of the dll.
#pragma once

#include <windows.h>
#include <dsound.h>

#include <string>

#include "recorder_link.h"

// The calls whose Nth occurrence can be made to fail: the ones the gauge makes
// that return a result. A buffer's Release fails by keeping its reference, as
// a driver that cannot let go of the buffer would.
enum class FailableCall {
    DirectSoundCreate,
    SetCooperativeLevel,
    CreateSoundBuffer,
    SetSpeakerConfig,
    Lock,
    Unlock,
    SetCurrentPosition,
    Play,
    Release,
    Count
};

// Counts one call of the kind; true when this one is to fail, with the result
// it then gives.
bool TakeInjectedFailure(FailableCall kind, HRESULT* result);

// The "WAV" resource of the gauge whose data chunk equals these bytes, or "?".
const char* SoundNameOf(const BYTE* bytes, size_t size);

// Wine's own DirectSoundCreate when the host asked for forwarding, else null.
typedef HRESULT(WINAPI* DirectSoundCreateFunction)(const GUID*, IDirectSound**, IUnknown*);
DirectSoundCreateFunction BuiltinDirectSoundCreate();

// Buffers that still hold a reference; kept by the buffers themselves.
extern int32_t LiveBufferCount;

std::string Printed(const char* format, ...) __attribute__((format(printf, 1, 2)));
const char* ResultName(HRESULT result, char (&spare)[16]);

// One call being served. It gathers what the host is told about the call and
// reports it once, when the call's result is known.
class CallReport {
public:
    CallReport(const char* method, std::string object, std::string arguments);

    const char* sound = nullptr;  // the buffer's sound, for buffer calls
    std::string detail;           // what came of the call, after its result

    // Reports the call with its result, and returns the result.
    HRESULT Finish(HRESULT result);
    // The same for a call the caller got wrong.
    HRESULT Misuse(HRESULT result, std::string what);
    // Reports a reference count result (AddRef, Release).
    ULONG FinishCount(ULONG count, const char* misuse = nullptr);

private:
    void Send(HRESULT result, std::string resultText, const char* misuse);

    const char* method_;
    std::string object_;
    std::string arguments_;
    std::string misuse_;
};
