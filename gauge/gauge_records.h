// The gauge as the host reads it: records in the module's data that the host
// walks by byte offset. They stay writable because the host keeps working
// values in some of their words; the module itself never writes them.
#pragma once

#include "gauge/host_interface.h"

struct ElementHeader;

// A null-closed list of element records. Every list of this gauge holds one
// element, so that the elements form a single chain.
typedef ElementHeader* ElementList[2];

// The gauge: its name, its elements and the seven routines the host calls.
struct GaugeHeader {
    int32_t version;                        // 610
    const char* name;                       // "Kelmora"
    ElementList* elementList;               // first entry: the root element
    void(__stdcall* query)();
    void(__stdcall* install)(int32_t hostValue);
    void(__stdcall* initialize)();
    void(__stdcall* update)();
    void(__stdcall* generate)(int32_t hostValue);
    void(__stdcall* draw)();
    void(__stdcall* kill)();
    uint32_t reserved40;                    // 0
    int32_t sizeMm;                         // the gauge's size in millimetres
    uint32_t reserved48[10];                // 0
};
static_assert(!HostAddressesFit || sizeof(GaugeHeader) == 88);
static_assert(!HostAddressesFit || offsetof(GaugeHeader, name) == 4);
static_assert(!HostAddressesFit || offsetof(GaugeHeader, elementList) == 8);
static_assert(!HostAddressesFit || offsetof(GaugeHeader, query) == 12);
static_assert(!HostAddressesFit || offsetof(GaugeHeader, kill) == 36);
static_assert(!HostAddressesFit || offsetof(GaugeHeader, sizeMm) == 44);

// A host failure that affects the gauge, and what the host then does with it.
// The panel system reads the records 12 bytes apart and keeps a word of its
// own in the third: it writes a pointer there when it resets the list, and
// reads it back, with the next record's, when it asks the list's state. A
// list closes with a record of three zeros.
struct FailureRecord {
    int32_t failure;
    int32_t reaction;
    uint32_t hostWord;  // the panel system's; 0 in the module
};
static_assert(sizeof(FailureRecord) == 12);
static_assert(offsetof(FailureRecord, hostWord) == 8);

enum ElementKind : int32_t { StaticImageKind = 0, StringKind = 2, IconKind = 4 };

// Bits of imageFlags.
constexpr uint32_t BlackIsTransparent = 0x01;  // pure black pixels of the bitmap stay undrawn

// The first 60 bytes of every element record.
struct ElementHeader {
    int32_t kind;                  // ElementKind
    int32_t resourceId;            // bitmap the element shows; -1 for none
    int32_t x;                     // top-left corner on the face, in face pixels
    int32_t y;
    uint32_t reserved16[4];        // 0
    GaugeHeader* gauge;            // the gauge this element belongs to
    uint32_t reserved36;           // 0
    ElementList* nextList;         // the elements that follow, or null
    FailureRecord* failures;       // failure list, or null
    uint32_t imageFlags;
    uint32_t reserved52[2];        // 0
};
static_assert(!HostAddressesFit || sizeof(ElementHeader) == 60);
static_assert(!HostAddressesFit || offsetof(ElementHeader, resourceId) == 4);
static_assert(!HostAddressesFit || offsetof(ElementHeader, x) == 8);
static_assert(!HostAddressesFit || offsetof(ElementHeader, y) == 12);
static_assert(!HostAddressesFit || offsetof(ElementHeader, gauge) == 32);
static_assert(!HostAddressesFit || offsetof(ElementHeader, nextList) == 40);
static_assert(!HostAddressesFit || offsetof(ElementHeader, failures) == 44);
static_assert(!HostAddressesFit || offsetof(ElementHeader, imageFlags) == 48);

// The face: a bitmap drawn as it is.
struct StaticImageElement {
    ElementHeader header;
    BYTE* hostImage;                 // a record of the host's, stored by the element install
    uint32_t reserved64[4];          // 0
};
static_assert(!HostAddressesFit || sizeof(StaticImageElement) == 80);
static_assert(!HostAddressesFit || offsetof(StaticImageElement, hostImage) == 60);

// A lamp: the host shows the image that its callback's value selects.
#pragma pack(push, 4)
struct IconElement {
    ElementHeader header;
    TokenVariable source;            // token 0: the lamp reads no simulator token
    double(__stdcall* callback)(int32_t hostValue);
    uint32_t reserved92[5];          // 0
    uint32_t reserved112;            // 2
    uint32_t reserved116[5];         // 0
};
#pragma pack(pop)
static_assert(!HostAddressesFit || sizeof(IconElement) == 136);
static_assert(!HostAddressesFit || offsetof(IconElement, source) == 60);
static_assert(!HostAddressesFit || offsetof(IconElement, callback) == 88);
static_assert(!HostAddressesFit || offsetof(IconElement, reserved112) == 112);

// An element that draws text. The gauge's one string element is hidden off
// the face; it exists so that the host calls its callback at every update.
#pragma pack(push, 4)
struct StringElement {
    ElementHeader header;
    TokenVariable sources[3];        // the first one's value goes to `callback`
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
static_assert(!HostAddressesFit || offsetof(StringElement, fontWeight) == 280);
static_assert(!HostAddressesFit || offsetof(StringElement, fontCharset) == 284);
static_assert(!HostAddressesFit || offsetof(StringElement, textFlags) == 288);
static_assert(!HostAddressesFit || offsetof(StringElement, reserved292) == 292);

enum MouseRectKind : int32_t { MouseListEnd = 0, MouseGroupOpen = 1, MouseClickArea = 2, MouseGroupClose = 3 };

// One entry of a mouse list: a group bracket, a clickable rectangle, or the end.
struct MouseRect {
    int32_t kind;                    // MouseRectKind
    int32_t box[4];                  // x, y, width, height in face pixels
    int32_t cursor;                  // pointer shown over the rectangle; -1 for none
    uint32_t reserved24;             // 0
    uint32_t events;                 // mouse events on which the host calls `function`
    uint32_t reserved32;             // 0
    int32_t(__stdcall* function)(int32_t, int32_t);
    uint32_t reserved40;             // 0
};
static_assert(!HostAddressesFit || sizeof(MouseRect) == 44);
static_assert(!HostAddressesFit || offsetof(MouseRect, cursor) == 20);
static_assert(!HostAddressesFit || offsetof(MouseRect, events) == 28);
static_assert(!HostAddressesFit || offsetof(MouseRect, function) == 36);

// The gauge's records. The host reaches the elements in this order: face,
// hidden string element, yellow lamp, red lamp.
extern GaugeHeader KelmoraGauge;
extern StaticImageElement FaceElement;
extern StringElement AltitudeElement;
extern IconElement GlideslopeLampElement;
extern IconElement WarningLampElement;
extern MouseRect GaugeMouseList[4];
