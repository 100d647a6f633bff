/*
 * Implements DirectSound in memory: DirectSoundCreate makes a device, the device makes buffers,
 * and both live in static stores until Clear. Each interface call is first written to the platform
 * journal and then put to PlatformFaults, which decides whether it is to fail, so failed calls are
 * journaled too. Tests reach the same objects through FakeDirectSound, whose switches shape the
 * buffers and results that follow.
 */
#include "fake_dsound.h"

#include <cstring>
#include <deque>

#include "fake_platform.h"

namespace {

// A deque, because adding at its end leaves the existing elements where they are; the code under
// test holds plain pointers to them.
std::deque<FakeSoundDevice>& DeviceStore()
{
    static std::deque<FakeSoundDevice> devices;
    return devices;
}

std::deque<FakeSoundBuffer>& BufferStore()
{
    static std::deque<FakeSoundBuffer> buffers;
    return buffers;
}

void Record(Api api, const std::string& object, std::vector<uint64_t> args,
            std::vector<uint8_t> bytes = {})
{
    PlatformJournal::Calls().push_back({api, object, std::move(args), std::move(bytes)});
}

uint64_t Number(const void* pointer)
{
    return reinterpret_cast<uintptr_t>(pointer);
}

}  // namespace

// The split is copied at creation, so a later change to FakeDirectSound::LockSplit does not reach
// this buffer. Its memory starts as zeros.
FakeSoundBuffer::FakeSoundBuffer(std::string name, DWORD bytes)
    : lockSplit(FakeDirectSound::LockSplit()), contents(bytes), name_(std::move(name))
{
}

HRESULT FakeSoundBuffer::SetCurrentPosition(DWORD position)
{
    Record(Api::SetCurrentPosition, name_, {position});
    return PlatformFaults::Counts(Api::SetCurrentPosition) ? FakeFailure : DS_OK;
}

HRESULT FakeSoundBuffer::Play(DWORD reserved1, DWORD priority, DWORD flags)
{
    Record(Api::Play, name_, {reserved1, priority, flags});
    // An injected fault goes before playResult, which a test can set to any other result.
    return PlatformFaults::Counts(Api::Play) ? FakeFailure : playResult;
}

HRESULT FakeSoundBuffer::Lock(DWORD offset, DWORD bytes, LPVOID* region1, LPDWORD bytes1,
                              LPVOID* region2, LPDWORD bytes2, DWORD flags)
{
    Record(Api::Lock, name_, {offset, bytes, flags});
    // The fault count is asked first, so a lock refused for its offset or size is counted as well.
    // A refused lock leaves the caller's four outputs untouched.
    if (PlatformFaults::Counts(Api::Lock) || offset != 0 || bytes > contents.size()) return FakeFailure;
    // With a split of 4, a lock of 10 bytes gives regions of 4 and 6; a split of 0, or of 10 and
    // more, gives one region of 10.
    const DWORD first = lockSplit != 0 && lockSplit < bytes ? lockSplit : bytes;
    *region1 = contents.data();
    *bytes1 = first;
    *region2 = first < bytes ? contents.data() + first : nullptr;
    *bytes2 = bytes - first;
    return DS_OK;
}

HRESULT FakeSoundBuffer::Unlock(LPVOID region1, DWORD bytes1, LPVOID region2, DWORD bytes2)
{
    Record(Api::Unlock, name_, {Number(region1), bytes1, Number(region2), bytes2});
    return PlatformFaults::Counts(Api::Unlock) ? FakeFailure : DS_OK;
}

ULONG FakeSoundBuffer::Release()
{
    Record(Api::Release, name_, {});
    // Counted like the other calls, but the answer is dropped because this fake's Release reports
    // no failure.
    PlatformFaults::Counts(Api::Release);
    ++releases;
    return 0;
}

HRESULT FakeSoundDevice::CreateSoundBuffer(LPCDSBUFFERDESC description, LPDIRECTSOUNDBUFFER* buffer,
                                           LPUNKNOWN outer)
{
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(description);
    // Copies the description as it is now. The format pointer inside is kept as an address only,
    // not the format it points to.
    Record(Api::CreateSoundBuffer, name_, {Number(outer)}, {bytes, bytes + sizeof *description});
    if (PlatformFaults::Counts(Api::CreateSoundBuffer)) return FakeFailure;
    if (FakeDirectSound::SucceedsWithoutBuffer()) {
        *buffer = nullptr;
        return DS_OK;
    }
    // The name is built before the buffer is added, so an empty store gives "buffer 1"; numbering
    // starts again after Clear.
    BufferStore().emplace_back("buffer " + std::to_string(BufferStore().size() + 1),
                               description->dwBufferBytes);
    *buffer = &BufferStore().back();
    return DS_OK;
}

HRESULT FakeSoundDevice::SetCooperativeLevel(HWND window, DWORD level)
{
    Record(Api::SetCooperativeLevel, name_, {Number(window), level});
    return PlatformFaults::Counts(Api::SetCooperativeLevel) ? FakeFailure : DS_OK;
}

HRESULT FakeSoundDevice::SetSpeakerConfig(DWORD speakerConfig)
{
    Record(Api::SetSpeakerConfig, name_, {speakerConfig});
    return PlatformFaults::Counts(Api::SetSpeakerConfig) ? FakeFailure : DS_OK;
}

HRESULT DirectSoundCreate(LPCGUID device, LPDIRECTSOUND* directSound, LPUNKNOWN outer)
{
    Record(Api::DirectSoundCreate, "", {Number(device), Number(outer)});
    if (PlatformFaults::Counts(Api::DirectSoundCreate)) {
        *directSound = nullptr;
        // The output is null here, whereas a failed CreateSoundBuffer leaves its output as it was.
        return FakeFailure;
    }
    DeviceStore().emplace_back("device " + std::to_string(DeviceStore().size() + 1));
    *directSound = &DeviceStore().back();
    return DS_OK;
}

std::vector<FakeSoundDevice*> FakeDirectSound::Devices()
{
    std::vector<FakeSoundDevice*> devices;
    for (FakeSoundDevice& device : DeviceStore()) devices.push_back(&device);
    return devices;
}

std::vector<FakeSoundBuffer*> FakeDirectSound::Buffers()
{
    std::vector<FakeSoundBuffer*> buffers;
    for (FakeSoundBuffer& buffer : BufferStore()) buffers.push_back(&buffer);
    return buffers;
}

DWORD& FakeDirectSound::LockSplit()
{
    static DWORD split = 0;
    return split;
}

bool& FakeDirectSound::SucceedsWithoutBuffer()
{
    static bool withoutBuffer = false;
    return withoutBuffer;
}

void FakeDirectSound::Clear()
{
    // Destroys the objects, so pointers from Devices, Buffers or the code under test must not be
    // used afterwards. The journal and the faults are not reset here.
    DeviceStore().clear();
    BufferStore().clear();
    LockSplit() = 0;
    SucceedsWithoutBuffer() = false;
}
