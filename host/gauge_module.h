// The gauge module as a host meets it: loaded with LoadLibrary, known by its
// two exports and by the byte offsets of the records they lead to. Nothing of
// the module's own source is used; every offset the host reads is named here,
// once, and every read is checked to lie inside the module's image.
#pragma once

#include <windows.h>
#include <stdint.h>

#include <optional>
#include <string>
#include <vector>

namespace offsets {
// ImportTable: the host writes its service table's address at byte 4.
constexpr int ImportIdentifier = 0, ImportServices = 4;
constexpr uint32_t ImportIdentifierValue = 0x0F;
// Linkage.
constexpr int LinkageIdentifier = 0, LinkageModuleInit = 4, LinkageModuleDeinit = 8, LinkageHeader = 24;
constexpr uint32_t LinkageIdentifierValue = 0x13;
// GaugeHeader: the seven routines follow from byte 12, one word each.
constexpr int HeaderVersion = 0, HeaderName = 4, HeaderElementList = 8, HeaderRoutines = 12, HeaderSizeMm = 44,
              HeaderBytes = 88;
constexpr uint32_t HeaderVersionValue = 610;
// The header every element record begins with.
constexpr int ElementKind = 0, ElementResource = 4, ElementX = 8, ElementY = 12, ElementNextList = 40,
              ElementFailures = 44, ElementImageFlags = 48;
// StaticImageElement.
constexpr int StaticImageHostImage = 60, StaticImageBytes = 80;
// IconElement: its token record at byte 60 is what its callback receives;
// the word at 112 is its number of frames.
constexpr int IconSource = 60, IconCallback = 88, IconFrameCount = 112, IconBytes = 136;
// StringElement: its first source is a TokenVariable at byte 60; the 16-bit
// n at 292 sizes its text buffer.
constexpr int StringFirstSource = 60, StringCallback = 180, StringText = 184, StringTextLength = 292, StringBytes = 312;
// TokenVariable.
constexpr int TokenNumber = 0, TokenValue = 12, TokenVariableBytes = 28;
// MouseRect: the box is x, y, width, height.
constexpr int MouseKind = 0, MouseBox = 4, MouseEvents = 28, MouseFunction = 36, MouseRectBytes = 44;
}  // namespace offsets

enum ElementKind : int32_t { StaticImageKind = 0, StringKind = 2, IconKind = 4 };
enum MouseRectKind : int32_t { MouseListEnd = 0, MouseGroupOpen = 1, MouseRectangle = 2, MouseGroupClose = 3 };

// Bit 0x01 of imageFlags: pure black pixels of the element's bitmap are not drawn.
constexpr uint32_t ImageFlagBlackIsClear = 0x01;

enum GaugeRoutine { GaugeQuery, GaugeInstall, GaugeInitialize, GaugeUpdate, GaugeGenerate, GaugeDraw, GaugeKill, RoutineCount };
extern const char* const RoutineNames[RoutineCount];

uint32_t Word(const BYTE* record, int offset);
int32_t SignedWord(const BYTE* record, int offset);
BYTE* AddressAt(const BYTE* record, int offset);
void SetWord(BYTE* record, int offset, uint32_t word);
uint32_t Number(const void* address);

struct GaugeModule {
    HMODULE handle = nullptr;
    BYTE* importTable = nullptr;
    BYTE* linkage = nullptr;
    BYTE* header = nullptr;
    BYTE* root = nullptr;  // the first entry of the element list; every element service gets it
    const void* moduleInit = nullptr;
    const void* moduleDeinit = nullptr;
    const void* routines[RoutineCount] = {};
    std::string name;  // the gauge header's name; may be empty
    int32_t sizeMm = 0;  // the gauge header's width in the window's units, for a panel line without one
    std::vector<BYTE*> elements;  // every element, in the order the lists chain them

    // Loads the module and reads its records; nothing of the module has run
    // but its DllMain. On a fault returns nothing and sets `error`.
    static std::optional<GaugeModule> Load(const std::string& path, std::string& error);

    // True when `bytes` bytes from `address` lie inside the module's image.
    bool Holds(const void* address, size_t bytes) const;
    // The element chain's record at `address`, or null if it is not one.
    bool IsElement(const void* address) const;

private:
    const BYTE* image_ = nullptr;
    size_t imageBytes_ = 0;
};
