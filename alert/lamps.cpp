#include "alert/lamps.h"

#include "alert/alert_evaluation.h"
#include "sound/sound_bank.h"

namespace {

constexpr double Dark = -1.0;
// Each lamp's icon value selects its own lit image, hence the two values.
constexpr double WarningLit = 0.0;
constexpr double GlideslopeLit = 1.0;

}  // namespace

double __stdcall WarningLampValue(int32_t)
{
    return AlertState.warningLatch == 1 ? WarningLit : Dark;
}

double __stdcall GlideslopeLampValue(int32_t)
{
    if (AlertState.glideslopeCancel == 1) return GlideslopeLit;
    return AlertState.glideslopeLatch == 1 ? GlideslopeLit : Dark;
}

int32_t __stdcall GlideslopeCancelClick(int32_t, int32_t)
{
    AlertState.glideslopeCancel = AlertState.glideslopeCancel == 0 ? 1 : 0;
    SoundPlay(CalloutHandles[Callout::KLICK1], 0);
    return 0;
}
