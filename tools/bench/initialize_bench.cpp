// Under Wine with its own DirectSound: how long GaugeInitialize takes, and
// beside it, in the same run, the floor it cannot beat: one device creation
// and nine buffer creations and fills of the module's own sounds, done
// directly. Prints two rows of the benchmark table (median of the runs).
//
//   initialize_bench.exe KELMORA.GAU
#include <windows.h>
#include <dsound.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

constexpr int Runs = 25;
const char* const Sounds[] = {"SINKRATE", "PULLUP", "GEAR", "TOLOTERRAIN", "FLAPS",
                              "GLIDESLOPE", "GLIDESLOPELOUD", "KLICK1", "DONTSINK"};

double Now()
{
    static LARGE_INTEGER frequency = [] {
        LARGE_INTEGER f;
        QueryPerformanceFrequency(&f);
        return f;
    }();
    LARGE_INTEGER count;
    QueryPerformanceCounter(&count);
    return double(count.QuadPart) / double(frequency.QuadPart);
}

double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

uint32_t Word(const BYTE* at, int offset)
{
    uint32_t word;
    std::memcpy(&word, at + offset, 4);
    return word;
}

// A sound of the module: its format record and samples, in place. The
// module's sounds have "fmt " at 12 and "data" at 36.
struct Sound {
    WAVEFORMATEX* format;
    const BYTE* data;
    DWORD size;
};

std::vector<Sound> ModuleSounds(HMODULE module)
{
    std::vector<Sound> sounds;
    for (const char* name : Sounds) {
        HRSRC found = FindResourceA(module, name, "WAV");
        const BYTE* image = found ? static_cast<const BYTE*>(LockResource(LoadResource(module, found))) : nullptr;
        if (!image) {
            std::fprintf(stderr, "initialize_bench: the module holds no WAV resource %s\n", name);
            std::exit(1);
        }
        sounds.push_back({reinterpret_cast<WAVEFORMATEX*>(const_cast<BYTE*>(image + 20)), image + 44,
                          Word(image, 40)});
    }
    return sounds;
}

// The floor: what any gauge must do to have its nine sounds ready.
double TimeFloor(const std::vector<Sound>& sounds)
{
    const double start = Now();
    IDirectSound* device = nullptr;
    if (DirectSoundCreate(nullptr, &device, nullptr) != DS_OK) {
        std::fprintf(stderr, "initialize_bench: DirectSoundCreate failed\n");
        std::exit(1);
    }
    device->SetCooperativeLevel(nullptr, DSSCL_NORMAL);
    IDirectSoundBuffer* buffers[9] = {};
    for (size_t i = 0; i < sounds.size(); ++i) {
        DSBUFFERDESC description = {};
        description.dwSize = sizeof description;
        description.dwFlags = DSBCAPS_STATIC | DSBCAPS_CTRLFREQUENCY | DSBCAPS_CTRLPAN | DSBCAPS_CTRLVOLUME |
                              DSBCAPS_GETCURRENTPOSITION2;
        description.dwBufferBytes = sounds[i].size;
        description.lpwfxFormat = sounds[i].format;
        device->CreateSoundBuffer(&description, &buffers[i], nullptr);
        void *first, *second;
        DWORD firstBytes, secondBytes;
        buffers[i]->Lock(0, sounds[i].size, &first, &firstBytes, &second, &secondBytes, 0);
        std::memcpy(first, sounds[i].data, firstBytes);
        if (secondBytes) std::memcpy(second, sounds[i].data + firstBytes, secondBytes);
        buffers[i]->Unlock(first, firstBytes, second, secondBytes);
    }
    device->SetSpeakerConfig(DSSPEAKER_STEREO);
    const double elapsed = Now() - start;
    for (IDirectSoundBuffer* buffer : buffers) buffer->Release();
    device->Release();
    return elapsed;
}

// The host services GaugeInitialize and GaugeKill call, doing nothing.
void __stdcall OneArgument(void*) {}
void __stdcall TwoArguments(void*, void*) {}
void* Services[0xa4 / 4 + 1];

double TimeGaugeInitialize(const char* path)
{
    HMODULE module = LoadLibraryA(path);
    if (!module) {
        std::fprintf(stderr, "initialize_bench: cannot load %s (error %lu)\n", path, GetLastError());
        std::exit(1);
    }
    BYTE* importTable = reinterpret_cast<BYTE*>(GetProcAddress(module, "ImportTable"));
    const BYTE* linkage = reinterpret_cast<const BYTE*>(GetProcAddress(module, "Linkage"));
    for (int offset : {0x68, 0x7c, 0x98}) Services[offset / 4] = reinterpret_cast<void*>(OneArgument);
    Services[0x88 / 4] = reinterpret_cast<void*>(TwoArguments);
    void* table = Services;
    std::memcpy(importTable + 4, &table, 4);
    const BYTE* header = reinterpret_cast<const BYTE*>(uintptr_t(Word(linkage, 24)));
    auto routine = [&](int offset) { return reinterpret_cast<void(__stdcall*)()>(uintptr_t(Word(header, offset))); };

    const double start = Now();
    routine(20)();  // GaugeInitialize
    const double elapsed = Now() - start;
    routine(36)();  // GaugeKill
    FreeLibrary(module);
    return elapsed;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: initialize_bench.exe KELMORA.GAU\n");
        return 2;
    }
    HMODULE data = LoadLibraryExA(argv[1], nullptr, LOAD_LIBRARY_AS_DATAFILE);
    if (!data) {
        std::fprintf(stderr, "initialize_bench: cannot read %s (error %lu)\n", argv[1], GetLastError());
        return 1;
    }
    // Loaded as data, the module's resources are read in place; the first
    // floor run also warms up Wine's sound device for both measurements.
    const std::vector<Sound> sounds = ModuleSounds(data);
    TimeFloor(sounds);
    std::vector<double> floor, initialize;
    for (int run = 0; run < Runs; ++run) {
        floor.push_back(TimeFloor(sounds));
        initialize.push_back(TimeGaugeInitialize(argv[1]));
    }
    const double f = Median(floor) * 1e3, g = Median(initialize) * 1e3;
    std::printf("GaugeInitialize under Wine, builtin DirectSound (ms, median of %d)\t%.3f (%.2f x floor)\t<= 1.2 x floor\n",
                Runs, g, g / f);
    std::printf("Floor: one device, nine buffers created and filled (ms, median of %d)\t%.3f\t\n", Runs, f);
    return 0;
}
