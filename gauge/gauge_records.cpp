#include "gauge/gauge_records.h"

#include "alert/flight_inputs.h"
#include "alert/lamps.h"
#include "gauge/gauge_routines.h"

namespace {

char GaugeName[] = "Kelmora";

// Bits 0x02 and 0x04 of imageFlags are two further drawing options of the
// host, which the lamps and the hidden element ask for as well.
constexpr uint32_t OverlayImageFlags = BlackIsTransparent | 0x02 | 0x04;

// The face and the hidden element lie at these positions; the hidden element
// is wholly off the 32 x 33 face.
constexpr int32_t HiddenOffsetPx = -20;

constexpr int32_t FaceBitmap = 255;
// Both lamps name the red lamp's lit image; the host picks the image from the
// callback's value, and the yellow lamp's value selects bitmap 4099.
constexpr int32_t LampBitmap = 4096;
constexpr int32_t NoBitmap = -1;

constexpr int32_t GaugeSizeMm = 100;
constexpr int32_t HeaderVersion = 610;

// The host reads the hand pointer as 5 and a single left click as this bit.
constexpr int32_t HandCursor = 5;
constexpr int32_t NoCursor = -1;
constexpr uint32_t LeftSingleClick = 0x20000000;

ElementList GaugeElements = {&FaceElement.header, nullptr};
ElementList FaceNext = {&AltitudeElement.header, nullptr};
ElementList AltitudeNext = {&GlideslopeLampElement.header, nullptr};
ElementList GlideslopeLampNext = {&WarningLampElement.header, nullptr};

FailureRecord GaugeFailures[] = {
    {1, 2, 0},
    {0, 0, 0},
};

}  // namespace

GaugeHeader KelmoraGauge = {
    HeaderVersion, GaugeName, &GaugeElements,
    GaugeQuery, GaugeInstall, GaugeInitialize, GaugeUpdate, GaugeGenerate, GaugeDraw, GaugeKill,
    0, GaugeSizeMm, {},
};

StaticImageElement FaceElement = {
    {StaticImageKind, FaceBitmap, 0, 0, {}, &KelmoraGauge, 0, &FaceNext, GaugeFailures,
     BlackIsTransparent, {}},
    nullptr,
    {},
};

// Its first source is the aircraft's altitude, which the host passes to the
// callback at every update; the third is token 1, which nothing reads.
StringElement AltitudeElement = {
    {StringKind, NoBitmap, HiddenOffsetPx, HiddenOffsetPx, {}, &KelmoraGauge, 0, &AltitudeNext,
     nullptr, OverlayImageFlags, {}},
    {{73, {}, 0.0, {}}, {0, {}, 0.0, {}}, {1, {}, 0.0, {}}},
    {},
    AltitudeHook,
    nullptr,
    {},
    {0x00FFFFFF, 0x00000000, 0x005C5C5C},  // white, black, grey
    {},
    "Courier New",
    400,   // normal weight
    1,     // the Windows default character set
    0x25,  // one line, centred across and down
    4,
    {},
};

IconElement GlideslopeLampElement = {
    {IconKind, LampBitmap, 0, 0, {}, &KelmoraGauge, 0, &GlideslopeLampNext, GaugeFailures,
     OverlayImageFlags, {}},
    {0, {}, 0.0, {}},
    GlideslopeLampValue,
    {},
    2,
    {},
};

IconElement WarningLampElement = {
    {IconKind, LampBitmap, 0, 0, {}, &KelmoraGauge, 0, nullptr, GaugeFailures, OverlayImageFlags, {}},
    {0, {}, 0.0, {}},
    WarningLampValue,
    {},
    2,
    {},
};

// One clickable rectangle, over the yellow lamp's window with a margin and the
// frame bar above it.
MouseRect GaugeMouseList[4] = {
    {MouseGroupOpen, {0, 0, 0, 0}, NoCursor, 0, 0, 0, nullptr, 0},
    {MouseClickArea, {2, 16, 28, 15}, HandCursor, 0, LeftSingleClick, 0, GlideslopeCancelClick, 0},
    {MouseGroupClose, {0, 0, 0, 0}, NoCursor, 0, 0, 0, nullptr, 0},
    {MouseListEnd, {0, 0, 0, 0}, NoCursor, 0, 0, 0, nullptr, 0},
};
