#include "sound/sound_load.h"

#include "sound/wave_reader.h"

namespace {

// A static buffer that holds the whole sound. The bank never changes
// frequency, pan or volume; the flags only ask for the capability.
constexpr DWORD SoundBufferFlags = DSBCAPS_STATIC | DSBCAPS_CTRLFREQUENCY | DSBCAPS_CTRLPAN |
                                   DSBCAPS_CTRLVOLUME | DSBCAPS_GETCURRENTPOSITION2;
static_assert(SoundBufferFlags == 0x100e2);
// DirectX 3's buffer description: no 3D algorithm field.
constexpr DWORD BufferDescriptionBytes = 20;
static_assert(sizeof(void*) != 4 || sizeof(DSBUFFERDESC) == BufferDescriptionBytes);

void CopyBytes(BYTE* to, const BYTE* from, DWORD count)
{
    for (DWORD i = 0; i < count; ++i) to[i] = from[i];
}

// One device object serves every load of the module: each device opens the
// sound hardware, and none is ever given back. A failed creation leaves none,
// so that the next load tries again.
IDirectSound* SoundDevice()
{
    if (SoundBank.device) return SoundBank.device;
    if (DirectSoundCreate(nullptr, &SoundBank.device, nullptr) < 0) SoundBank.device = nullptr;
    return SoundBank.device;
}

}  // namespace

SoundHandle SoundFindFreeSlot()
{
    if (SoundBank.loadedCount <= 0) {
        for (IDirectSoundBuffer*& slot : SoundBank.slots) slot = nullptr;
        return 1;
    }
    for (int32_t i = 0; i < SoundSlotCount; ++i)
        if (!SoundBank.slots[i]) return i + 1;
    return 0;
}

int32_t SoundFillBuffer(IDirectSoundBuffer* buffer, const BYTE* data, DWORD size)
{
    if (!buffer || !data || size == 0) return 0;
    void* first = nullptr;
    void* second = nullptr;
    DWORD firstBytes = 0;
    DWORD secondBytes = 0;
    if (buffer->Lock(0, size, &first, &firstBytes, &second, &secondBytes, 0) < 0) return 0;
    CopyBytes(static_cast<BYTE*>(first), data, firstBytes);
    if (secondBytes != 0) CopyBytes(static_cast<BYTE*>(second), data + firstBytes, secondBytes);
    buffer->Unlock(first, firstBytes, second, secondBytes);
    return 1;
}

SoundHandle SoundLoad(HWND window, const char* moduleFileName, const char* resourceName)
{
    const SoundHandle handle = SoundFindFreeSlot();
    if (handle == 0) return 0;
    IDirectSoundBuffer*& slot = SoundBank.slots[handle - 1];

    IDirectSound* device = SoundDevice();
    if (!device) return 0;
    device->SetCooperativeLevel(window, DSSCL_NORMAL);

    DSBUFFERDESC description = {};
    const BYTE* data = nullptr;
    if (!WaveFindResource(GetModuleHandleA(moduleFileName), resourceName, &description.lpwfxFormat,
                          &data, &description.dwBufferBytes))
        return 0;

    description.dwSize = BufferDescriptionBytes;
    description.dwFlags = SoundBufferFlags;
    // A driver that reports success without handing out a buffer has made
    // nothing that could be filled or given back.
    if (device->CreateSoundBuffer(&description, &slot, nullptr) < 0 || !slot) {
        slot = nullptr;
        return 0;
    }
    if (!SoundFillBuffer(slot, data, description.dwBufferBytes)) {
        slot->Release();
        slot = nullptr;
        return 0;
    }
    device->SetSpeakerConfig(DSSPEAKER_STEREO);

    ++SoundBank.loadedCount;
    return handle;
}
