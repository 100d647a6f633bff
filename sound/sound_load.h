// Loads one of the module's sounds into a free slot of the sound bank, as a
// DirectSound static buffer that holds the whole sound.
#pragma once

#include "sound/sound_bank.h"

// Loads the "WAV" resource `resourceName` of the module loaded from
// `moduleFileName` into the lowest free slot and returns its handle, or 0
// when there is no free slot, no sound device, no such usable resource, or
// DirectSound refuses the buffer. `window` is the window for DirectSound's
// cooperative level; null is allowed. Called by GaugeInitialize, once per
// Callout.
SoundHandle SoundLoad(HWND window, const char* moduleFileName, const char* resourceName);

// The lowest empty slot's number, or 0 when all 32 are taken. Before the
// first successful load the whole bank counts as empty.
SoundHandle SoundFindFreeSlot();

// Copies `size` sample bytes into the buffer. Returns 1, or 0 when there is
// nothing to copy or the buffer cannot be locked.
int32_t SoundFillBuffer(IDirectSoundBuffer* buffer, const BYTE* data, DWORD size);
