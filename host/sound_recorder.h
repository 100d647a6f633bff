// The host's side of the recording dsound.dll (dsound/recorder_link.h): it
// loads the recorder before the gauge, hands it the failure plans, and turns
// the calls it reports into trace lines, warnings and the sounds played.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "dsound/recorder_link.h"

class SoundRecorder {
public:
    // Loads the recorder from beside the host. Must come before the gauge is
    // loaded, so that the gauge's import of DirectSoundCreate binds to it.
    bool Load(std::string& error);
    // A plan "KIND:N" or "KIND:all"; returns what is wrong with it, or "".
    std::string FailCall(const std::string& plan);
    // Starts recording the gauge's calls; with `forward`, they go on to Wine's
    // own DirectSound. Returns what went wrong, or "".
    std::string Attach(HMODULE gauge, bool forward);
    // Buffers that still hold a reference.
    int LiveBuffers() const { return liveBuffers_(); }
    // The sounds that Play calls started since the last time, in call order.
    std::vector<std::string> TakePlays();

private:
    static void __cdecl Receive(const RecordedCall* call, void* self);

    HMODULE recorder_ = nullptr;
    RecorderAttachFunction attach_ = nullptr;
    RecorderFailCallFunction failCall_ = nullptr;
    RecorderLiveBuffersFunction liveBuffers_ = nullptr;
    std::vector<std::string> plays_;
};
