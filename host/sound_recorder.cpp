/*
 * Connects the host to the recording dsound.dll. Load must succeed first, because FailCall and
 * Attach call through the pointers it finds. After Attach, the recorder reports calls to Receive,
 * which traces them, warns of misuse and queues successful plays until TakePlays collects them.
 */
#include "sound_recorder.h"

#include <dsound.h>

#include <cstring>

#include "run_report.h"

bool SoundRecorder::Load(std::string& error)
{
    recorder_ = LoadLibraryA("dsound.dll");
    if (recorder_) {
        attach_ = reinterpret_cast<RecorderAttachFunction>(reinterpret_cast<void*>(GetProcAddress(recorder_, "RecorderAttach")));
        failCall_ = reinterpret_cast<RecorderFailCallFunction>(reinterpret_cast<void*>(GetProcAddress(recorder_, "RecorderFailCall")));
        liveBuffers_ = reinterpret_cast<RecorderLiveBuffersFunction>(reinterpret_cast<void*>(GetProcAddress(recorder_, "RecorderLiveBuffers")));
    }
    // Another dsound.dll may load without error but lacks these exports, so all three are
    // required.
    if (attach_ && failCall_ && liveBuffers_) return true;
    error = "the dsound.dll loaded is not the recorder: it must sit beside kelmora-host.exe, and WINEDLLOVERRIDES "
            "must hold dsound=n,b";
    return false;
}

std::string SoundRecorder::FailCall(const std::string& plan)
{
    const char* problem = failCall_(plan.c_str());
    return problem ? problem : "";
}

std::string SoundRecorder::Attach(HMODULE gauge, bool forward)
{
    RecorderSetup setup = {};
    setup.size = sizeof setup;
    setup.gauge = gauge;
    setup.sink = Receive;
    // Receive is static and gets the object back through this pointer, so the recorder object must
    // not move or be destroyed while calls are still reported.
    setup.context = this;
    setup.forwardToBuiltin = forward;
    // Without a trace the host reads the text of a misused call only.
    setup.describeCalls = Report.Tracing();
    if (const char* problem = attach_(&setup)) return problem;
    Report.Trace(forward ? std::string("dsound: the recorder passes the calls on to ") + setup.builtinPath
                         : std::string("dsound: the recorder serves the calls itself"));
    return "";
}

std::vector<std::string> SoundRecorder::TakePlays()
{
    std::vector<std::string> plays;
    // The swap hands over the queued names and leaves the member empty, so no play is returned
    // twice.
    plays.swap(plays_);
    return plays;
}

void __cdecl SoundRecorder::Receive(const RecordedCall* call, void* self)
{
    if (Report.Tracing()) Report.Trace(std::string("dsound ") + call->text);
    if (call->misuse) Report.Warn(std::string("dsound: ") + call->misuse + " (" + call->text + ")");
    // A refused Play does not count as a sound started; one without a sound name is kept as "?".
    if (std::strcmp(call->method, "IDirectSoundBuffer::Play") == 0 && call->result == DS_OK)
        static_cast<SoundRecorder*>(self)->plays_.push_back(call->sound ? call->sound : "?");
}
