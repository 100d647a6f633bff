// The samples the EvaluateAlerts benchmark runs over, in flight order.
#pragma once

#include <string>
#include <vector>

#include "alert/flight_inputs.h"

struct BenchUpdate {
    FlightSample sample;
    bool click;  // a click on the cancel button just before this update
};

// The updates of a flight file as AltitudeHook would hand them to
// EvaluateAlerts: the altitude argument from the row itself, the token table
// as the previous row's look-up left it (the first row's before the first
// update). Exits with FILE:LINE and the fault for a file it cannot read.
std::vector<BenchUpdate> ReadBenchFlight(const std::string& path);
