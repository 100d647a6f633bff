// The samples the EvaluateAlerts benchmark runs over, in flight order.
#pragma once

#include <vector>

#include "alert/flight_inputs.h"

// A mixed flight as AltitudeHook would hand it to EvaluateAlerts: take-off,
// climb, cruise, descent, approach with gear and flap changes and glideslope
// deviations, landings and a go-around, with a few warnings on the way. To
// measure another flight, make its samples here.
std::vector<FlightSample> BenchFlightSamples();
