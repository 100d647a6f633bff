// The recorder's shared pieces: the failure plan, the report to the host, the
// names of the gauge's sounds, and the link to Wine's own DirectSound. One set
// for the whole load of the dll.
#pragma once

#include <windows.h>
#include <dsound.h>

#include <functional>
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

// A text that a report is made of, composed only when the host reads it.
using Text = std::function<std::string()>;

// One call being served. It gathers what the host is told about the call and
// reports it once, when the call's result is known. The call's text is
// composed only when the host wants it: it traces, or the call is misused.
// A run that traces nothing makes tens of thousands of calls, and composing
// their texts was most of the recorder's time.
class CallReport {
public:
    // `arguments` must hold the arguments as they came, not as the call
    // leaves them: it is asked for them when the call is reported.
    CallReport(const char* method, std::string object, Text arguments);

    const char* sound = nullptr;  // the buffer's sound, for buffer calls
    Text detail;                  // what came of the call, after its result

    // Reports the call with its result, and returns the result.
    HRESULT Finish(HRESULT result);
    // The same for a call the caller got wrong.
    HRESULT Misuse(HRESULT result, std::string what);
    // Reports a reference count result (AddRef, Release).
    ULONG FinishCount(ULONG count, const char* misuse = nullptr);

private:
    void Send(HRESULT result, const Text& resultText, const char* misuse);

    const char* method_;
    std::string object_;
    Text arguments_;
    std::string misuse_;
};
