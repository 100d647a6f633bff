// A programmable DirectSound for the native tests. Every call on a fake
// buffer goes into one journal, in call order across all buffers, so a test
// can read which sounds were started, how, and in which order.
#pragma once

#include <dsound.h>

#include <string>
#include <vector>

struct SoundCall {
    enum Kind { SetCurrentPosition, Play, Release } kind;
    std::string buffer;  // the name the test gave the buffer
    DWORD argument;      // the position, or Play's flags
};

class FakeSoundBuffer final : public IDirectSoundBuffer {
public:
    explicit FakeSoundBuffer(std::string name) : name_(std::move(name)) {}

    HRESULT SetCurrentPosition(DWORD position) override;
    HRESULT Play(DWORD reserved1, DWORD priority, DWORD flags) override;
    ULONG Release() override;

    // What the next Play calls return.
    HRESULT playResult = DS_OK;
    // Release calls so far; a released buffer is still recorded, never freed,
    // so a test sees any call that comes after it.
    int releases = 0;

private:
    std::string name_;
};

// Every call on every fake buffer since the last Clear.
class SoundJournal {
public:
    static std::vector<SoundCall>& Calls();
    static void Clear() { Calls().clear(); }
    // Names of the buffers Play was called on, in order.
    static std::vector<std::string> Played();
};
