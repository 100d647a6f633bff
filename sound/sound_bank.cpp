#include "sound/sound_bank.h"

const char* const CalloutNames[CalloutCount] = {
    "SINKRATE",        // SINKRATE
    "PULLUP",          // PULLUP
    "GEAR",            // GEAR
    "TOLOTERRAIN",     // TOLOTERRAIN
    "FLAPS",           // FLAPS
    "GLIDESLOPE",      // GLIDESLOPE
    "GLIDESLOPELOUD",  // GLIDESLOPELOUD
    "KLICK1",          // KLICK1
    "DONTSINK",        // DONTSINK
};

SoundBankRecord SoundBank;
SoundHandle CalloutHandles[CalloutCount];

namespace {

// The slot a handle names, or null for handle 0 and anything that is not a
// slot number.
IDirectSoundBuffer** SlotOf(SoundHandle handle)
{
    if (handle < 1 || handle > SoundSlotCount) return nullptr;
    return &SoundBank.slots[handle - 1];
}

}  // namespace

int32_t SoundPlay(SoundHandle handle, int32_t loop)
{
    IDirectSoundBuffer** slot = SlotOf(handle);
    if (slot == nullptr || *slot == nullptr) return 0;
    // Rewind first: a callout requested again while it still sounds must be
    // heard from its first word.
    (*slot)->SetCurrentPosition(0);
    const HRESULT played = (*slot)->Play(0, 0, loop != 0 ? DSBPLAY_LOOPING : 0);
    return played == DS_OK ? 1 : 0;
}

void SoundRelease(SoundHandle handle)
{
    IDirectSoundBuffer** slot = SlotOf(handle);
    if (slot == nullptr || *slot == nullptr) return;
    (*slot)->Release();
    *slot = nullptr;
}
