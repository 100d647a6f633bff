// The gauge as the host reads it: records in the module's data that the host
// walks by byte offset. They stay writable because the host keeps working
// values in some of their words; the module itself never writes them.
#pragma once

#include "gauge/host_interface.h"

struct GaugeHeader;
struct FailureRecord;

// The first 60 bytes of every element record.
struct ElementHeader {
    int32_t kind;                  // 0 static image, 2 string, 4 icon
    int32_t resourceId;            // bitmap the element shows; -1 for none
    int32_t x;                     // top-left corner on the face, in face pixels
    int32_t y;
    uint32_t reserved16[4];        // 0
    GaugeHeader* gauge;            // the gauge this element belongs to
    uint32_t reserved36;           // 0
    const void* const* nextList;   // null-closed list of the following elements, or null
    const FailureRecord* failures; // failure list, or null
    uint32_t imageFlags;           // 0x01: pure black pixels of the bitmap stay undrawn
    uint32_t reserved52[2];        // 0
};
static_assert(!HostAddressesFit || sizeof(ElementHeader) == 60);
static_assert(!HostAddressesFit || offsetof(ElementHeader, gauge) == 32);
static_assert(!HostAddressesFit || offsetof(ElementHeader, nextList) == 40);
static_assert(!HostAddressesFit || offsetof(ElementHeader, imageFlags) == 48);

// An element that draws text. The gauge's one string element is hidden off
// the face; it exists so that the host calls its callback at every update.
#pragma pack(push, 4)
struct StringElement {
    ElementHeader header;
    TokenVariable sources[3];        // tokens whose first value goes to `callback`
    uint32_t reserved144[9];         // 0
    double(__stdcall* callback)(double firstSource);
    char* text;                      // the host's text buffer; the host stores its address
    uint32_t reserved188[5];         // 0
    uint32_t colours[3];             // Windows colour words, 0x00BBGGRR
    uint32_t reserved220[7];         // 0
    char fontName[32];
    int32_t fontWeight;
    int32_t fontCharset;
    uint32_t textFlags;              // Windows text-drawing bits
    uint32_t reserved292;            // 4
    uint32_t reserved296[4];         // 0
};
#pragma pack(pop)
static_assert(!HostAddressesFit || sizeof(StringElement) == 312);
static_assert(!HostAddressesFit || offsetof(StringElement, sources) == 60);
static_assert(!HostAddressesFit || offsetof(StringElement, callback) == 180);
static_assert(!HostAddressesFit || offsetof(StringElement, text) == 184);
static_assert(!HostAddressesFit || offsetof(StringElement, colours) == 208);
static_assert(!HostAddressesFit || offsetof(StringElement, fontName) == 248);
static_assert(!HostAddressesFit || offsetof(StringElement, textFlags) == 288);

// The hidden string element whose callback is AltitudeHook.
extern StringElement AltitudeElement;
