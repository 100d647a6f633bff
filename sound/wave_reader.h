// Finds a sound among the module's own "WAV" resources and locates, in place,
// its wave format record, its sample bytes and their count. Nothing is
// copied: the results point into the resource image, which stays mapped for
// as long as the module is loaded.
#pragma once

#include <windows.h>
#include <dsound.h>

// The three results are out-parameters, each of which may be null. One that
// holds null or zero is empty; one passed and still empty is wanted.

// Finds the resource of type "WAV" named `name` in `module` and walks its
// chunks. Returns false when the resource is missing, cannot be loaded or
// locked, or does not lie wholly inside the module's image (the
// out-parameters are then left as they were), or when the walk fails.
bool WaveFindResource(HMODULE module, const char* name, WAVEFORMATEX** format, const BYTE** data,
                      DWORD* size);

// Walks the chunks of the RIFF/WAVE image of `imageSize` bytes at `image`
// until every wanted result is found. The first "fmt " chunk decides the
// format; "data" chunks give the samples. Returns true when the wanted set is
// complete. Returns false for an image that is not RIFF/WAVE, a first format
// body shorter than 14 bytes, a chunk that does not fit inside both the RIFF
// size and the image, or an end reached too soon; what the walk stored
// before it failed stays stored.
bool WaveParseChunks(const BYTE* image, DWORD imageSize, WAVEFORMATEX** format, const BYTE** data,
                     DWORD* size);
