#include "gauge/gauge_routines.h"

#include "alert/flight_inputs.h"
#include "sound/sound_load.h"

HMODULE ModuleHandle;
HWND SoundWindow;
char ModuleFileName[ModuleFileNameBytes];

LinkageRecord Linkage = {0x13, ModuleInit, ModuleDeinit, {0, 0, 0}, &KelmoraGauge, 0};

namespace {

// The element services all take the root element first.
ElementHeader* RootElement()
{
    return (*KelmoraGauge.elementList)[0];
}

// The host record whose address the element install stores in the face; the
// mouse list is installed with the address 4 bytes into it.
constexpr int32_t MouseListHostOffset = 4;

// Gives back the buffers of the nine callouts. A handle already released
// names an empty slot, so releasing it again does nothing.
void ReleaseCallouts()
{
    for (SoundHandle handle : CalloutHandles) SoundRelease(handle);
}

}  // namespace

extern "C" BOOL __stdcall DllEntry(HINSTANCE module, DWORD, LPVOID)
{
    ModuleHandle = module;
    return 1;
}

void __stdcall ModuleInit() {}

void __stdcall ModuleDeinit() {}

void __stdcall GaugeQuery()
{
    CallPanelService(QueryElementsService, RootElement());
}

void __stdcall GaugeInstall(int32_t hostValue)
{
    CallPanelService(InstallElementsService, RootElement(), hostValue);
    BYTE* hostImage = FaceElement.hostImage;
    CallPanelService(InstallMouseListService, GaugeMouseList, &KelmoraGauge,
                     hostImage + MouseListHostOffset);
    CallPanelService(RegisterMouseListService, GaugeMouseList, &KelmoraGauge);
}

void __stdcall GaugeInitialize()
{
    CallPanelService(InitializeElementsService, RootElement());
    SoundWindow = GetActiveWindow();
    // One byte short of the buffer, so that a cut path is still terminated.
    GetModuleFileNameA(ModuleHandle, ModuleFileName, ModuleFileNameBytes - 1);
    // The simulator initializes the gauge again at every new flight without
    // killing it first. The callouts of the last initialize are given back
    // here, so that their slots take the new loads; otherwise each new flight
    // would leak nine buffers and, once the bank is full, leave callouts silent.
    ReleaseCallouts();
    for (int32_t c = 0; c < CalloutCount; ++c)
        CalloutHandles[c] = SoundLoad(SoundWindow, ModuleFileName, CalloutNames[c]);
    for (TokenVariable& variable : TokenTable)
        CallPanelService(InitializeTokenVariableService, &variable);
}

void __stdcall GaugeUpdate()
{
    CallPanelService(UpdateElementsService, RootElement());
    for (TokenVariable& variable : TokenTable)
        CallPanelService(LookUpTokenVariableService, &variable);
}

void __stdcall GaugeGenerate(int32_t hostValue)
{
    CallPanelService(GenerateElementsService, RootElement(), hostValue);
}

void __stdcall GaugeDraw()
{
    CallPanelService(DrawElementsService, RootElement());
}

void __stdcall GaugeKill()
{
    ReleaseCallouts();
    CallPanelService(UnregisterMouseListService, GaugeMouseList, &KelmoraGauge);
    CallPanelService(KillElementsService, RootElement());
}
