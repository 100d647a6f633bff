// The aircraft as the alert logic sees it: nine simulator tokens that the
// host keeps current, and the altitude that the host hands to the hidden
// string element's callback. AltitudeHook turns them into one FlightSample
// per update, in the units the alert thresholds use.
#pragma once

#include <stdint.h>

#include "gauge/host_interface.h"

// The token table's rows, in the fixed order in which the host initializes
// and looks them up.
enum TokenRow : int32_t {
    GroundElevationRow,       // token 2, 1/256 m
    AltitudeRow,              // token 73, m
    VerticalSpeedRow,         // token 65, 1/256 m/s, positive when climbing
    AirspeedRow,              // token 61, kt
    GearPositionRow,          // token 333, rises with extension
    FlapsPositionRow,         // token 329, rises with extension
    GlideslopeDeviationRow,   // token 41, the simulator's units
    UnusedRow,                // token 1: looked up with the others, never read
    OnGroundRow,              // token 60, above 0 on the ground
    TokenRowCount
};

// The host writes the values; the module sets only the token numbers.
extern TokenVariable TokenTable[TokenRowCount];

// One update's inputs, made afresh by every AltitudeHook call.
struct FlightSample {
    double heightFt;                 // above ground, from the current altitude
    double altitudeFt;               // above sea level, from the token table (one update old)
    double verticalSpeedFpm;         // positive when climbing
    int32_t verticalSpeedWholeFpm;   // verticalSpeedFpm cut toward zero
    double airspeedKt;
    double gearPosition;             // above 16380 fully extended, below 12000 retracted
    double flapsPosition;            // above 16380 fully extended, below 1 retracted
    double glideslopeDeviation;
    bool onGround;
};

// A float cut toward zero to a whole number, defined for every input: NaN
// gives 0, and values beyond the 32-bit range stop at its ends. A host that
// hands the gauge NaN or infinity must not take it down.
inline int32_t WholeNumber(double value)
{
    if (value != value) return 0;
    if (value >= 2147483648.0) return INT32_MAX;
    if (value <= -2147483649.0) return INT32_MIN;
    return static_cast<int32_t>(value);
}

// The sample for one update, from the altitude the host passes now and the
// token table as the previous look-up left it.
FlightSample MakeFlightSample(double altitudeM);

// The hidden string element's callback. The host calls it once per element
// update with token 73, the altitude in metres. It empties the element's text,
// runs the alert evaluation on the new sample and returns the height above
// ground in feet. It computes with the x87 unit at 53 bits, rounding to
// nearest with every exception masked, whatever the host left it in, and
// gives the host its x87 environment back as it was on entry.
double __stdcall AltitudeHook(double altitudeM);
