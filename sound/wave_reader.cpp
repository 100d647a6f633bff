#include "sound/wave_reader.h"

namespace {

constexpr DWORD ChunkHeaderBytes = 8;         // identifier and body length
constexpr DWORD FirstChunkOffset = 12;        // after "RIFF", the size and "WAVE"
constexpr DWORD RiffSizeEndOffset = 8;        // the RIFF size counts from here
constexpr DWORD MinimumFormatBytes = 14;      // WAVEFORMAT, without bits per sample

DWORD ReadWord(const BYTE* at)
{
    return DWORD(at[0]) | DWORD(at[1]) << 8 | DWORD(at[2]) << 16 | DWORD(at[3]) << 24;
}

bool IsTag(const BYTE* at, const char (&tag)[5])
{
    return at[0] == BYTE(tag[0]) && at[1] == BYTE(tag[1]) && at[2] == BYTE(tag[2]) &&
           at[3] == BYTE(tag[3]);
}

// Chunk bodies of odd length are followed by one pad byte.
DWORD PaddedLength(DWORD length)
{
    return length + (length & 1);
}

// Where the PE headers say how large the loaded image is: the DOS header's
// pointer to the PE headers, and SizeOfImage within them.
constexpr DWORD PeHeadersPointerOffset = 0x3C;  // e_lfanew
constexpr DWORD SizeOfImageOffset = 0x50;       // from the PE signature

// Whether `count` bytes at `bytes` lie inside the image of `module`, which
// begins at its handle and runs for the SizeOfImage its PE headers give. A
// null handle names the process's main executable, as it does for
// FindResourceA. The loader maps every module with its headers, so reading
// them is always safe; a damaged resource directory entry is what is not.
bool ModuleImageHolds(HMODULE module, const BYTE* bytes, DWORD count)
{
    const BYTE* base = reinterpret_cast<const BYTE*>(module ? module : GetModuleHandleA(nullptr));
    const DWORD imageSize = ReadWord(base + ReadWord(base + PeHeadersPointerOffset) + SizeOfImageOffset);
    // Bytes before the base give an offset that wraps past every image size.
    const uintptr_t offset = reinterpret_cast<uintptr_t>(bytes) - reinterpret_cast<uintptr_t>(base);
    return offset <= imageSize && count <= imageSize - offset;
}

}  // namespace

bool WaveParseChunks(const BYTE* image, DWORD imageSize, WAVEFORMATEX** format, const BYTE** data,
                     DWORD* size)
{
    if (format) *format = nullptr;
    if (data) *data = nullptr;
    if (size) *size = 0;
    auto formatWanted = [&] { return format && !*format; };
    auto dataWanted = [&] { return (data && !*data) || (size && !*size); };

    if (imageSize < FirstChunkOffset) return false;
    if (!IsTag(image, "RIFF") || !IsTag(image + 8, "WAVE")) return false;
    // The walk ends at the RIFF size or at the end of the image, whichever
    // comes first: a declared size is never trusted past the bytes there are.
    const DWORD riffSize = ReadWord(image + 4);
    const DWORD end = riffSize < imageSize - RiffSizeEndOffset ? RiffSizeEndOffset + riffSize : imageSize;

    DWORD cursor = FirstChunkOffset;
    while (cursor < end) {
        if (ChunkHeaderBytes > end - cursor) return false;
        const BYTE* header = image + cursor;
        const DWORD length = ReadWord(header + 4);
        const DWORD body = cursor + ChunkHeaderBytes;
        if (length > end - body) return false;

        if (IsTag(header, "fmt ") && formatWanted()) {
            if (length < MinimumFormatBytes) return false;
            *format = reinterpret_cast<WAVEFORMATEX*>(const_cast<BYTE*>(image + body));
            if (!dataWanted()) return true;
        } else if (IsTag(header, "data") && dataWanted()) {
            if (data) *data = image + body;
            if (size) *size = length;
            if (!formatWanted()) return true;
        }
        // An odd body that ends at the end leaves no room for its pad byte:
        // the walk is over.
        if (PaddedLength(length) > end - body) return false;
        cursor = body + PaddedLength(length);
    }
    return false;
}

bool WaveFindResource(HMODULE module, const char* name, WAVEFORMATEX** format, const BYTE** data,
                      DWORD* size)
{
    HRSRC found = FindResourceA(module, name, "WAV");
    if (!found) return false;
    HGLOBAL loaded = LoadResource(module, found);
    if (!loaded) return false;
    const BYTE* image = static_cast<const BYTE*>(LockResource(loaded));
    if (!image) return false;
    const DWORD imageSize = SizeofResource(module, found);
    // A damaged download can point a resource anywhere; reading bytes outside
    // the module would take the simulator down with the gauge.
    if (!ModuleImageHolds(module, image, imageSize)) return false;
    return WaveParseChunks(image, imageSize, format, data, size);
}
