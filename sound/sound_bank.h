// The module's sounds: one DirectSound static buffer per sound, in a bank of
// 32 slots, named by handle and played on request.
#pragma once

#include <stdint.h>
#include <windows.h>
// The interfaces and records of DirectSound as DirectX 3 had them, which every
// machine the gauge runs on provides.
#define DIRECTSOUND_VERSION 0x0300
#include <dsound.h>

// The nine sounds, named by their resource names, in the order in which the
// gauge loads them.
enum Callout : int32_t {
    SINKRATE,
    PULLUP,
    GEAR,
    TOLOTERRAIN,
    FLAPS,
    GLIDESLOPE,
    GLIDESLOPELOUD,
    KLICK1,
    DONTSINK,
    CalloutCount
};

// Resource names by Callout; a sound's resource is its own name.
extern const char* const CalloutNames[CalloutCount];

// A loaded sound: slot number 1 to 32 (slot n is entry n - 1), or 0 for none.
typedef int32_t SoundHandle;

constexpr int32_t SoundSlotCount = 32;

struct SoundBankRecord {
    IDirectSoundBuffer* slots[SoundSlotCount];  // loaded sounds; null for an empty slot
    int32_t loadedCount;                        // successful loads; never lowered
    IDirectSound* device;                       // the one device object every load uses; null until one is made
};

extern SoundBankRecord SoundBank;

// The handles of the module's nine sounds, by Callout. 0 until loaded, and
// for a sound that failed to load.
extern SoundHandle CalloutHandles[CalloutCount];

// Plays the sound once from its start, or repeating when `loop` is non-zero;
// a sound still sounding starts over. Returns 1 when it started, 0 when the
// handle names no sound or DirectSound refused.
int32_t SoundPlay(SoundHandle handle, int32_t loop);

// Releases the sound's buffer and empties its slot, so that the handle names
// nothing afterwards and a later load can take the slot. Handle 0 or an
// empty slot does nothing.
void SoundRelease(SoundHandle handle);
