/*
 * Holds the journal of platform calls and the schedule of calls that are to fail, both in
 * function-local statics that the fakes share. The Windows fakes journal a call first and then ask
 * Counts(), so a failed call appears in the journal too.
 */
#include "fake_platform.h"

#include "fake_dsound.h"
#include "fake_windows.h"

const char* ApiName(Api api)
{
    static const char* const names[] = {
        "GetModuleHandleA", "FindResourceA", "LoadResource", "LockResource", "SizeofResource",
        "DirectSoundCreate", "SetCooperativeLevel", "CreateSoundBuffer", "SetSpeakerConfig",
        "Lock", "Unlock", "SetCurrentPosition", "Play", "Release",
    };
    // Catches a missing name, not a misplaced one: the names must follow the enum's order, and
    // Release must stay its last member.
    static_assert(sizeof names / sizeof names[0] == static_cast<size_t>(Api::Release) + 1);
    return names[static_cast<int>(api)];
}

std::vector<PlatformCall>& PlatformJournal::Calls()
{
    static std::vector<PlatformCall> calls;
    return calls;
}

std::vector<PlatformCall> PlatformJournal::Of(Api api)
{
    std::vector<PlatformCall> of;
    for (const PlatformCall& call : Calls())
        if (call.api == api) of.push_back(call);
    return of;
}

std::vector<std::string> PlatformJournal::Played()
{
    std::vector<std::string> names;
    for (const PlatformCall& call : Of(Api::Play)) names.push_back(call.object);
    return names;
}

std::map<Api, int>& PlatformFaults::Seen()
{
    static std::map<Api, int> seen;
    return seen;
}

std::map<Api, std::vector<int>>& PlatformFaults::Failing()
{
    static std::map<Api, std::vector<int>> failing;
    return failing;
}

void PlatformFaults::Fail(Api api, int nth)
{
    Failing()[api].push_back(nth);
}

bool PlatformFaults::Counts(Api api)
{
    // Each query advances the count, so a fake must ask exactly once per call. After
    // Fail(Api::Play, 2) the answers for Play are false, true, false.
    const int n = ++Seen()[api];
    for (int nth : Failing()[api])
        if (nth == n) return true;
    return false;
}

void ResetFakePlatform()
{
    PlatformJournal::Calls().clear();
    PlatformFaults::Seen().clear();
    PlatformFaults::Failing().clear();
    FakeModules::Clear();
    FakeDirectSound::Clear();
}
