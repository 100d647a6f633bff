// A gauge module that does, on purpose, what a host must survive: services in
// the wrong routine or with arguments the host does not know, a callback of
// the wrong convention, a callback that leaves the x87 control word changed,
// a bitmap it does not hold, DirectSound objects released too often or not
// at all. With gs_dev at 1 it calls a service the host does not offer; at 2
// it writes through a null pointer.
//
// Its records are laid out by the same byte offsets the host reads, filled in
// at load time.
#include <windows.h>
#include <dsound.h>

#include <cstdint>
#include <cstring>

extern "C" {
uint32_t ImportTable[4] = {0x0F, 0, 0, 0};
uint32_t Linkage[8] = {0x13};
}

namespace {

uint32_t Header[22];
uint32_t ElementList[2], StringList[2], IconList[2];
BYTE Face[80], Text[312], Icon[136];
BYTE MouseList[3 * 44];
BYTE Trigger[28], Unknown[28], NeverInitialized[28];
BYTE Stranger[80];  // looks like an element, but is none of the gauge's

void Put(void* record, int offset, const void* value) { std::memcpy(static_cast<BYTE*>(record) + offset, &value, 4); }
void Put(void* record, int offset, uint32_t value) { std::memcpy(static_cast<BYTE*>(record) + offset, &value, 4); }

template <typename... Args>
void Service(uint32_t offset, Args... args)
{
    typedef void(__stdcall * Entry)(Args...);
    const BYTE* table = reinterpret_cast<const BYTE*>(static_cast<uintptr_t>(ImportTable[1]));
    (*reinterpret_cast<const Entry*>(table + offset))(args...);
}

double __stdcall AltitudeCallback(double altitude)
{
    Service(0xa0, Trigger);  // a service from inside a callback
    uint16_t word;
    asm volatile("fnstcw %0" : "=m"(word));
    word ^= 0x0300;  // and never put back
    asm volatile("fldcw %0" : : "m"(word));
    return altitude;
}

// Not __stdcall: takes nothing off the stack. Its value, a product of two
// ordinary numbers, is a denormal once the host stores it as a double, which
// the host's own arithmetic must then take under its own x87 control word.
volatile double Tiny = 1e-300;
double __cdecl LampCallback(void*) { return Tiny * 1e-20; }

void __stdcall NoOp() {}

void __stdcall Query()
{
    Service(0x60, Stranger);
    Service(0x60, Face);
}

void __stdcall Install(int32_t value)
{
    Service(0x64, Face, value);
    BYTE* hostImage;
    std::memcpy(&hostImage, Face + 60, 4);
    Service(0x80, MouseList, Header, hostImage + 8);
    Service(0x84, Stranger, Header);
    Service(0x84, MouseList, Header);
}

void __stdcall Initialize()
{
    Service(0x68, Face);
    BYTE outside[28] = {};
    Service(0x98, outside);
    Service(0x98, Trigger);
    Service(0x98, Unknown);
    IDirectSound* device = nullptr;
    DirectSoundCreate(nullptr, &device, nullptr);
    if (!device) return;
    WAVEFORMATEX format = {WAVE_FORMAT_PCM, 1, 11025, 11025, 1, 8, 0};
    DSBUFFERDESC description = {20, DSBCAPS_STATIC, 64, 0, &format, {}};
    IDirectSoundBuffer* buffer = nullptr;
    device->CreateSoundBuffer(&description, &buffer, nullptr);  // never released
    device->Release();
    device->Release();
}

void __stdcall Update()
{
    Service(0x6c, Face);
    Service(0xa0, Trigger);
    Service(0xa0, Unknown);
    Service(0xa0, NeverInitialized);
    double trigger;
    std::memcpy(&trigger, Trigger + 12, 8);
    if (trigger == 1) Service(0x8c, Face);
    if (trigger == 2) *static_cast<volatile int*>(nullptr) = 1;
}

void __stdcall Generate(int32_t value)
{
    Service(0x70, Face, value);
    Service(0x74, Face);  // drawing belongs to GaugeDraw
}

void __stdcall Draw() { Service(0x74, Face); }

void __stdcall Kill()
{
    Service(0x88, MouseList, Stranger);
    Service(0x88, MouseList, Header);
    Service(0x7c, Face);
}

void Build()
{
    Put(Linkage, 4, reinterpret_cast<void*>(NoOp));
    Put(Linkage, 8, reinterpret_cast<void*>(NoOp));
    Put(Linkage, 24, Header);
    Put(Header, 0, 610u);
    Put(Header, 8, ElementList);
    void* routines[] = {reinterpret_cast<void*>(Query), reinterpret_cast<void*>(Install), reinterpret_cast<void*>(Initialize),
                        reinterpret_cast<void*>(Update), reinterpret_cast<void*>(Generate), reinterpret_cast<void*>(Draw),
                        reinterpret_cast<void*>(Kill)};
    for (int r = 0; r < 7; ++r) Put(Header, 12 + 4 * r, routines[r]);

    Put(ElementList, 0, Face);
    Put(StringList, 0, Text);
    Put(IconList, 0, Icon);
    Put(Face, 0, 0u);    // static image, of a bitmap the module does not hold
    Put(Face, 4, 7u);
    Put(Face, 40, StringList);
    Put(Text, 0, 2u);    // string, fed by token 73
    Put(Text, 4, uint32_t(-1));
    Put(Text, 40, IconList);
    Put(Text, 60, 73u);
    Put(Text, 180, reinterpret_cast<void*>(AltitudeCallback));
    Put(Icon, 0, 4u);    // icon
    Put(Icon, 4, 7u);
    Put(Icon, 88, reinterpret_cast<void*>(LampCallback));
    Put(MouseList, 0, 1u);  // a group holding nothing, then the end
    Put(MouseList, 44, 3u);
    Put(Trigger, 0, 41u);
    Put(Unknown, 0, 999u);
    Put(NeverInitialized, 0, 61u);
}

}  // namespace

extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID)
{
    if (reason == DLL_PROCESS_ATTACH) Build();
    return TRUE;
}
