// The module's outer frame: the entry Windows calls, the Linkage export that
// leads the host to the gauge, and the seven routines the host calls over the
// gauge's life. Every routine hands the root element to the host's element
// service of the same name; four add the module's own work.
#pragma once

#include "gauge/gauge_records.h"

// The record the host reads first, exported as `Linkage`.
struct LinkageRecord {
    uint32_t identifier;                 // 0x13
    void(__stdcall* moduleInit)();
    void(__stdcall* moduleDeinit)();
    uint32_t reserved12[3];              // 0
    GaugeHeader* gauge;
    uint32_t reserved28;                 // 0
};
static_assert(!HostAddressesFit || sizeof(LinkageRecord) == 32);
static_assert(!HostAddressesFit || offsetof(LinkageRecord, gauge) == 24);

extern "C" LinkageRecord Linkage;

// The module's own instance handle, the window for DirectSound's cooperative
// level, and the module's own path, by which the sound loads find its
// resources. One of each for the whole load of the module.
extern HMODULE ModuleHandle;
extern HWND SoundWindow;
constexpr DWORD ModuleFileNameBytes = 256;
extern char ModuleFileName[ModuleFileNameBytes];

// The module's DllMain: records the module handle on every call, whatever the
// reason, and never refuses the load.
extern "C" BOOL __stdcall DllEntry(HINSTANCE module, DWORD reason, LPVOID reserved);

void __stdcall ModuleInit();
void __stdcall ModuleDeinit();

void __stdcall GaugeQuery();
// Installs the elements, then the click area: the host record that the mouse
// list needs exists only once the elements are installed.
void __stdcall GaugeInstall(int32_t hostValue);
// Loads the nine sounds and has the host prepare the token records.
void __stdcall GaugeInitialize();
// Runs the element callbacks, and so the alert evaluation, and only then
// refreshes the token records: the evaluation works with values one update old.
void __stdcall GaugeUpdate();
void __stdcall GaugeGenerate(int32_t hostValue);
void __stdcall GaugeDraw();
// Gives back in the reverse of the set-up: sounds, click area, elements.
void __stdcall GaugeKill();
