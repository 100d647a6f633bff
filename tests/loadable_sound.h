// A sound resource that the loads accept, as the module carries its own:
// "fmt " at 12 with a 16-byte PCM body (one channel, 8 bits, 11025 Hz), then
// "data" at 36 with four sample bytes.
#pragma once

#include <windows.h>

#include <vector>

inline std::vector<BYTE> LoadableSoundImage()
{
    return {'R', 'I', 'F', 'F', 40, 0, 0, 0, 'W', 'A', 'V', 'E', 'f', 'm', 't', ' ', 16, 0, 0, 0,
            1, 0, 1, 0, 0x11, 0x2b, 0, 0, 0x11, 0x2b, 0, 0, 1, 0, 8, 0, 'd', 'a', 't', 'a', 4, 0,
            0, 0, 0x80, 0x90, 0x70, 0x80};
}
