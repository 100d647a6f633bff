#include "fake_dsound.h"

HRESULT FakeSoundBuffer::SetCurrentPosition(DWORD position)
{
    SoundJournal::Calls().push_back({SoundCall::SetCurrentPosition, name_, position});
    return DS_OK;
}

HRESULT FakeSoundBuffer::Play(DWORD, DWORD, DWORD flags)
{
    SoundJournal::Calls().push_back({SoundCall::Play, name_, flags});
    return playResult;
}

ULONG FakeSoundBuffer::Release()
{
    SoundJournal::Calls().push_back({SoundCall::Release, name_, 0});
    ++releases;
    return 0;
}

std::vector<SoundCall>& SoundJournal::Calls()
{
    static std::vector<SoundCall> calls;
    return calls;
}

std::vector<std::string> SoundJournal::Played()
{
    std::vector<std::string> names;
    for (const SoundCall& call : Calls())
        if (call.kind == SoundCall::Play) names.push_back(call.buffer);
    return names;
}
