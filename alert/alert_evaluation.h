// The warning logic proper: five envelopes tested in a fixed order at every
// update, with their memory between updates in AlertState.
#pragma once

#include <stdint.h>

#include "alert/flight_inputs.h"

// The alert logic's memory between updates. One for the whole module, never
// reset: it carries over from one gauge life to the next. Every field is a
// 32-bit integer; no float survives an evaluation.
struct AlertStateRecord {
    // Lamps. A latch is set by a callout of its colour and cleared by its hold
    // count, 37 evaluations after the one that first set it.
    int32_t warningLatch;          // red lamp lit
    int32_t warningHold;           // evaluations ended with warningLatch set
    int32_t glideslopeLatch;       // yellow lamp lit
    int32_t glideslopeHold;        // evaluations ended with glideslopeLatch set
    int32_t glideslopeCancel;      // glideslope alerts silenced by a click

    // Flight-phase memory.
    int32_t climbedAbove700;       // above 700 ft since last on the ground: terrain envelopes armed
    int32_t groundSeen;            // on the ground since last above 1333 ft
    int32_t landingConfigSeen;     // gear and flaps full below 245 ft since last above 1333 ft
    int32_t gearDownFlapsOutSeen;  // gear full, some flap, 30-1333 ft, since last above 1333 ft
    int32_t maxAltitudeFt;         // highest altitude while the altitude-loss envelope was armed

    // Callout counters. Each rises in the evaluations its condition holds,
    // never falls, and is set to 0 only when its callout is requested.
    int32_t sinkRateCount;
    int32_t pullUpCount;
    int32_t dontSinkCount;
    int32_t tooLowGearCount;
    int32_t gearUpTerrainLowCount;
    int32_t gearUpTerrainHighCount;
    int32_t tooLowFlapsCount;
    int32_t flapsUpTerrainLowCount;
    int32_t flapsUpTerrainHighCount;
    int32_t glideslopeUpperCount;
    int32_t glideslopeLowerCount;
    int32_t glideslopeLoudCount;
};

// The state the module is loaded with. The counters start just below their
// thresholds, so a first callout comes sooner than the ones after it;
// glideslopeLoudCount starts above its own, so its first needs no wait.
constexpr AlertStateRecord AlertStateAtLoad = {
    0, 0, 0, 0, 0,
    0, 0, 0, 0, 0,
    30, 30, 20, 30, 30, 30, 30, 30, 30, 30, 30, 30,
};

extern AlertStateRecord AlertState;

// Once above its threshold a glideslope count only waits for the deviation
// and the gear, and may wait for hours in its band. Holding it here, well
// above every threshold and every start value, keeps it from overflowing
// without changing any decision.
constexpr int32_t GlideslopeCountCap = 1000;

// Runs the five envelopes on one update's sample, requests their callouts in
// step order and times the lamps out. Called only by AltitudeHook, once per
// update; it touches AlertState and plays sounds, nothing else.
void EvaluateAlerts(const FlightSample& sample);
