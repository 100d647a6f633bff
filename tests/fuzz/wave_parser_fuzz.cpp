// Feeds arbitrary bytes to the chunk walk as an image of exactly their size,
// with every combination of the three out-parameters. The sanitizers catch a
// read outside the image; the checks below catch a result pointing outside.
#include <cstdint>
#include <cstdlib>

#include "sound/wave_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* image, size_t size)
{
    if (size > UINT32_MAX) return 0;
    const uintptr_t start = reinterpret_cast<uintptr_t>(image), end = start + size;
    auto inside = [&](const void* p, size_t bytes) {
        const uintptr_t at = reinterpret_cast<uintptr_t>(p);
        return at >= start && at <= end && end - at >= bytes;
    };
    for (int passed = 0; passed < 8; ++passed) {
        WAVEFORMATEX* format = nullptr;
        const BYTE* data = nullptr;
        DWORD length = 0;
        WaveParseChunks(image, DWORD(size), passed & 1 ? &format : nullptr, passed & 2 ? &data : nullptr,
                        passed & 4 ? &length : nullptr);
        // A format record holds at least 14 bytes; the data runs for its length.
        if (format && !inside(format, 14)) abort();
        if (data && !inside(data, length)) abort();
        if (length > size) abort();
    }
    return 0;
}
