// Prints what the module's chunk walk finds in each file named on the
// command line, one line a file, for the tools' own WAV reader to be held
// against:
//
//   PATH<TAB>found<TAB>FORMAT_OFFSET<TAB>DATA_OFFSET<TAB>DATA_SIZE
//   PATH<TAB>refused
//
// The offsets are from the file's first byte; the walk sees the file as an
// image of exactly its size, with all three results wanted, as sound loading
// asks for them.
#include <cstdio>
#include <fstream>
#include <iterator>
#include <vector>

#include "sound/wave_reader.h"

int main(int argc, char** argv)
{
    for (int a = 1; a < argc; ++a) {
        std::ifstream in(argv[a], std::ios::binary);
        if (!in) {
            std::fprintf(stderr, "wave_walk: %s: cannot read the file\n", argv[a]);
            return 1;
        }
        const std::vector<BYTE> image{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        WAVEFORMATEX* format = nullptr;
        const BYTE* data = nullptr;
        DWORD size = 0;
        if (WaveParseChunks(image.data(), DWORD(image.size()), &format, &data, &size))
            std::printf("%s\tfound\t%td\t%td\t%lu\n", argv[a], reinterpret_cast<const BYTE*>(format) - image.data(),
                        data - image.data(), static_cast<unsigned long>(size));
        else
            std::printf("%s\trefused\n", argv[a]);
    }
    return 0;
}
