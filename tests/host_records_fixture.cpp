// The hidden string element that AltitudeHook writes through. The tests run
// the alert logic without the gauge's records, so they provide the element
// themselves and point its text field where a host would.
#include "gauge/gauge_records.h"

StringElement AltitudeElement = {};
