// What must hold of the module's state after any call the host can make, in
// any order and with any token values. The call-sequence fuzzer and the soak
// check it after every call.
#pragma once

#include <stdint.h>

#include <iterator>

#include "alert/alert_evaluation.h"
#include "alert/lamps.h"
#include "sound/sound_bank.h"

struct AlertFieldRange {
    const char* name;
    int32_t AlertStateRecord::*field;
    int32_t low, high;
};

// Flags hold 0 or 1. A red counter is set to 0 in the evaluation whose
// counting takes it over its threshold, so it never stays above it; a hold
// count the same.
inline constexpr AlertFieldRange AlertFieldRanges[] = {
    {"warningLatch", &AlertStateRecord::warningLatch, 0, 1},
    {"warningHold", &AlertStateRecord::warningHold, 0, 36},
    {"glideslopeLatch", &AlertStateRecord::glideslopeLatch, 0, 1},
    {"glideslopeHold", &AlertStateRecord::glideslopeHold, 0, 36},
    {"glideslopeCancel", &AlertStateRecord::glideslopeCancel, 0, 1},
    {"climbedAbove700", &AlertStateRecord::climbedAbove700, 0, 1},
    {"groundSeen", &AlertStateRecord::groundSeen, 0, 1},
    {"landingConfigSeen", &AlertStateRecord::landingConfigSeen, 0, 1},
    {"gearDownFlapsOutSeen", &AlertStateRecord::gearDownFlapsOutSeen, 0, 1},
    {"sinkRateCount", &AlertStateRecord::sinkRateCount, 0, 36},
    {"pullUpCount", &AlertStateRecord::pullUpCount, 0, 36},
    {"dontSinkCount", &AlertStateRecord::dontSinkCount, 0, 25},
    {"tooLowGearCount", &AlertStateRecord::tooLowGearCount, 0, 36},
    {"gearUpTerrainLowCount", &AlertStateRecord::gearUpTerrainLowCount, 0, 36},
    {"gearUpTerrainHighCount", &AlertStateRecord::gearUpTerrainHighCount, 0, 36},
    {"tooLowFlapsCount", &AlertStateRecord::tooLowFlapsCount, 0, 36},
    {"flapsUpTerrainLowCount", &AlertStateRecord::flapsUpTerrainLowCount, 0, 36},
    {"flapsUpTerrainHighCount", &AlertStateRecord::flapsUpTerrainHighCount, 0, 36},
    {"glideslopeUpperCount", &AlertStateRecord::glideslopeUpperCount, 0, GlideslopeCountCap},
    {"glideslopeLowerCount", &AlertStateRecord::glideslopeLowerCount, 0, GlideslopeCountCap},
    {"glideslopeLoudCount", &AlertStateRecord::glideslopeLoudCount, 0, GlideslopeCountCap},
};
// maxAltitudeFt may hold any whole number; every other field has its range.
static_assert(sizeof(AlertStateRecord) == sizeof(int32_t) * (std::size(AlertFieldRanges) + 1));

// The first invariant the module's state breaks, or null when all hold.
inline const char* BrokenAlertInvariant()
{
    for (const AlertFieldRange& range : AlertFieldRanges) {
        const int32_t value = AlertState.*range.field;
        if (value < range.low || value > range.high) return range.name;
    }
    const double red = WarningLampValue(0);
    if (red != 0.0 && red != -1.0) return "red lamp value";
    const double yellow = GlideslopeLampValue(0);
    if (yellow != 1.0 && yellow != -1.0) return "yellow lamp value";
    for (int c = 0; c < CalloutCount; ++c) {
        if (CalloutHandles[c] < 0 || CalloutHandles[c] > SoundSlotCount) return "a handle outside 0..32";
        // Each load takes a slot of its own.
        for (int other = 0; other < c; ++other)
            if (CalloutHandles[c] != 0 && CalloutHandles[c] == CalloutHandles[other])
                return "two callouts share a handle";
    }
    return nullptr;
}
