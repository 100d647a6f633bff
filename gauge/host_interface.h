// What the module requires of its host, the simulator's panel system: the
// export through which the host hands over its service table, the offsets of
// the services the module calls, and the record that carries one simulator
// token. The host knows these only by their bytes, so every size and offset
// is pinned at compile time.
#pragma once

#include <stddef.h>
#include <stdint.h>
#include <windows.h>

// The host's records hold 32-bit addresses. Layouts that contain an address
// are checked where addresses are 32 bits wide: in the module's own build.
constexpr bool HostAddressesFit = sizeof(void*) == 4;

// Exported as `ImportTable`. The host writes the address of its
// PanelServices table into it before it calls any gauge routine; the module
// reads the address afresh for every call and keeps no copy.
struct ImportTableRecord {
    uint32_t identifier;          // 0x0F
    const void* panelServices;    // the host's PanelServices table; null in the module
    uint32_t reserved[2];         // 0
};
static_assert(!HostAddressesFit || sizeof(ImportTableRecord) == 16);
static_assert(!HostAddressesFit || offsetof(ImportTableRecord, panelServices) == 4);

extern "C" ImportTableRecord ImportTable;

// Byte offsets of the entry points in the host's PanelServices table. Every
// entry is a __stdcall routine; no service result is used.
enum PanelServiceOffset : uint32_t {
    QueryElementsService = 0x60,            // (root element)
    InstallElementsService = 0x64,          // (root element, GaugeInstall's argument)
    InitializeElementsService = 0x68,       // (root element)
    UpdateElementsService = 0x6c,           // (root element): runs the element callbacks
    GenerateElementsService = 0x70,         // (root element, GaugeGenerate's argument)
    DrawElementsService = 0x74,             // (root element)
    KillElementsService = 0x7c,             // (root element)
    InstallMouseListService = 0x80,         // (mouse list, gauge header, host record + 4)
    RegisterMouseListService = 0x84,        // (mouse list, gauge header)
    UnregisterMouseListService = 0x88,      // (mouse list, gauge header)
    InitializeTokenVariableService = 0x98,  // (token variable)
    LookUpTokenVariableService = 0xa0,      // (token variable): writes its value
};
// The table is an array of 32-bit entry points, so every offset is a whole
// entry, and the element services sit in one run before the mouse services.
static_assert(QueryElementsService % 4 == 0 && InstallElementsService % 4 == 0 &&
              InitializeElementsService % 4 == 0 && UpdateElementsService % 4 == 0 &&
              GenerateElementsService % 4 == 0 && DrawElementsService % 4 == 0 &&
              KillElementsService % 4 == 0 && InstallMouseListService % 4 == 0 &&
              RegisterMouseListService % 4 == 0 && UnregisterMouseListService % 4 == 0 &&
              InitializeTokenVariableService % 4 == 0 && LookUpTokenVariableService % 4 == 0);
static_assert(QueryElementsService < KillElementsService &&
              KillElementsService < InstallMouseListService &&
              UnregisterMouseListService < InitializeTokenVariableService &&
              InitializeTokenVariableService < LookUpTokenVariableService);

// One simulator token as the host keeps it current. The module sets only the
// token number and leaves the host's words zero; the host writes the value at
// every look-up and nothing past byte 27.
#pragma pack(push, 4)
struct TokenVariable {
    int32_t token;             // simulator token number
    uint8_t hostHead[8];       // the host's; never read
    double value;              // FLOAT64, current value, written by the host
    uint8_t hostTail[8];       // the host's; never read
};
#pragma pack(pop)
static_assert(sizeof(TokenVariable) == 28);
static_assert(offsetof(TokenVariable, token) == 0);
static_assert(offsetof(TokenVariable, value) == 12);

// The table's entries are 32-bit addresses, so an offset counts entries of
// four bytes.
constexpr uint32_t PanelServiceEntryBytes = 4;

// Calls the host's service at `offset` in the PanelServices table that the
// host wrote into ImportTable. The table is read afresh at every call.
template <typename... Args>
void CallPanelService(PanelServiceOffset offset, Args... args)
{
    typedef void(__stdcall * Service)(Args...);
    const Service* entries = static_cast<const Service*>(ImportTable.panelServices);
    entries[offset / PanelServiceEntryBytes](args...);
}
