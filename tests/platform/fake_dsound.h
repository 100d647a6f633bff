// A recording DirectSound: devices and buffers that write every call into the
// platform journal and keep what was written into them.
#pragma once

#include <dsound.h>

#include <string>
#include <vector>

class FakeSoundBuffer final : public IDirectSoundBuffer {
public:
    explicit FakeSoundBuffer(std::string name, DWORD bytes = 0);

    HRESULT SetCurrentPosition(DWORD position) override;
    HRESULT Play(DWORD reserved1, DWORD priority, DWORD flags) override;
    HRESULT Lock(DWORD offset, DWORD bytes, LPVOID* region1, LPDWORD bytes1, LPVOID* region2,
                 LPDWORD bytes2, DWORD flags) override;
    HRESULT Unlock(LPVOID region1, DWORD bytes1, LPVOID region2, DWORD bytes2) override;
    ULONG Release() override;

    const std::string& name() const { return name_; }

    // What the next Play calls return.
    HRESULT playResult = DS_OK;
    // Bytes into the buffer at which Lock splits it into two regions; 0 for one.
    DWORD lockSplit = 0;
    // The buffer's memory, as Lock hands it out.
    std::vector<BYTE> contents;
    // Release calls so far. A released fake is kept, so a test sees any call
    // that still comes to it.
    int releases = 0;

private:
    std::string name_;
};

class FakeSoundDevice final : public IDirectSound {
public:
    explicit FakeSoundDevice(std::string name) : name_(std::move(name)) {}

    HRESULT CreateSoundBuffer(LPCDSBUFFERDESC description, LPDIRECTSOUNDBUFFER* buffer,
                              LPUNKNOWN outer) override;
    HRESULT SetCooperativeLevel(HWND window, DWORD level) override;
    HRESULT SetSpeakerConfig(DWORD speakerConfig) override;

private:
    std::string name_;
};

class FakeDirectSound {
public:
    static std::vector<FakeSoundDevice*> Devices();
    // The buffers created so far, in order; named "buffer 1", "buffer 2", ...
    static std::vector<FakeSoundBuffer*> Buffers();
    // The lock split that buffers get when they are created.
    static DWORD& LockSplit();
    // While set, CreateSoundBuffer reports success and gives no buffer.
    static bool& SucceedsWithoutBuffer();
    static void Clear();
};

// Failures that the fakes return.
constexpr HRESULT FakeFailure = static_cast<HRESULT>(0x80004005);  // E_FAIL
