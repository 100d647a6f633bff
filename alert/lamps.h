// The two annunciator lamps on the gauge face and the glideslope-cancel
// button over the yellow one. The host calls these on its panel thread,
// never during an evaluation.
#pragma once

#include <stdint.h>
#include <windows.h>

// The red lamp's icon callback: 0.0 (its lit image) while warningLatch is
// set, else -1.0 (no image, the face's dark window shows).
double __stdcall WarningLampValue(int32_t unused);

// The yellow lamp's icon callback: 1.0 (its lit image) while the glideslope
// cancel is engaged or glideslopeLatch is set, else -1.0.
double __stdcall GlideslopeLampValue(int32_t unused);

// The click area's mouse function: toggles the glideslope cancel and sounds
// the click. Returns 0. The next evaluation releases a cancel engaged outside
// the 30 to 1000 ft band.
int32_t __stdcall GlideslopeCancelClick(int32_t unused1, int32_t unused2);
