#include "alert/alert_evaluation.h"

#include "sound/sound_bank.h"

AlertStateRecord AlertState = AlertStateAtLoad;

namespace {

// Heights above ground, in feet. Every band is strict at both ends unless a
// step says otherwise.
constexpr double AlertFloorFt = 30;              // below it only the altitude-loss envelope counts
constexpr double GlideslopeFloorFt = 50;         // lowest glideslope counting band starts here
constexpr double FlapsBandTopFt = 245;           // flaps lower band; landing configuration below it
constexpr double GlideslopeSplitFt = 300;        // divides the upper and lower glideslope bands
constexpr double GearLowerBandTopFt = 500;       // belongs to the gear lower band
constexpr double TerrainArmingFt = 700;          // a climb above it arms the terrain envelopes
constexpr double AlertCeilingFt = 1000;          // top of the terrain and glideslope envelopes
constexpr double PhaseResetFt = 1333;            // above it the flight-phase memory is forgotten
constexpr double DescentRateCeilingFt = 2450;    // top of the descent-rate envelope

// The descent-rate limits, ft/min, as slope x height + offset.
constexpr double SinkRateSlope = -1.6;
constexpr double PullUpSlope = -2.65;
constexpr double DescentLimitOffsetFpm = -1000;

// Altitude loss: a loss of more than one 33rd of the height counts, unless
// the aircraft is climbing at 300 ft/min or more.
constexpr double AltitudeLossDivisor = 33;
constexpr double ClimbingFpm = 300;

// Airspeeds, kt. The upper terrain bands allow more speed the higher the
// aircraft: 0.12 kt per ft over 130 kt.
constexpr double GearSlowKt = 190;
constexpr double FlapsSlowKt = 159;
constexpr double TerrainSpeedSlope = 0.12;
constexpr double TerrainSpeedOffsetKt = 130;

// Marks on the simulator's gear and flap scales.
constexpr double FullyExtended = 16380;
constexpr double GearRetracted = 12000;          // gear below it counts as up
constexpr double FlapsRetracted = 1;             // flaps below it count as fully up
constexpr double FlapsOut = 0;                   // flaps above it count as some flap out

// Glideslope deviations: below the soft mark the soft alert, at or below the
// loud mark the loud one.
constexpr double GlideslopeSoftDeviation = -15;
constexpr double GlideslopeLoudDeviation = -25;

// A counter above its threshold requests its callout.
constexpr int32_t CalloutThreshold = 36;
constexpr int32_t DontSinkThreshold = 25;
constexpr int32_t GlideslopeLoudThreshold = 22;
// A latch clears when its hold count passes this: lit for 37 evaluations.
constexpr int32_t LampHoldThreshold = 36;

void RequestWarning(Callout callout)
{
    SoundPlay(CalloutHandles[callout], 0);
    AlertState.warningLatch = 1;
}

void RequestGlideslope(Callout callout)
{
    SoundPlay(CalloutHandles[callout], 0);
    AlertState.glideslopeLatch = 1;
}

// Raises a red counter while its condition holds; the evaluation whose
// counting takes it over the threshold requests the callout.
void CountWarning(bool condition, int32_t& count, int32_t threshold, Callout callout)
{
    if (!condition) return;
    ++count;
    if (count > threshold) {
        RequestWarning(callout);
        count = 0;
    }
}

void CountGlideslopeBand(int32_t& count)
{
    if (count < GlideslopeCountCap) ++count;
}

void DecideGlideslope(int32_t& count, int32_t threshold, Callout callout)
{
    if (count > threshold) {
        RequestGlideslope(callout);
        count = 0;
    }
}

void HoldLamp(int32_t& latch, int32_t& hold)
{
    if (!latch) return;
    ++hold;
    if (hold > LampHoldThreshold) {
        latch = 0;
        hold = 0;
    }
}

}  // namespace

// Each step tests the span that its bands share once and then splits it into
// the bands, so that a height is compared no more often than the rules need:
// on the x87 every comparison costs a load, a compare, a move of the status
// word and a branch.
void EvaluateAlerts(const FlightSample& sample)
{
    AlertStateRecord& s = AlertState;
    const double h = sample.heightFt;
    const double v = sample.verticalSpeedWholeFpm;
    const double gear = sample.gearPosition;
    const double flaps = sample.flapsPosition;
    const double speed = sample.airspeedKt;
    const double dev = sample.glideslopeDeviation;

    // 1. Descent rate, 30 to 2450 ft: sink rate, and past the steeper limit
    // pull up.
    if (AlertFloorFt < h && h < DescentRateCeilingFt) {
        const double sinkRateLimit = SinkRateSlope * h + DescentLimitOffsetFpm;
        const double pullUpLimit = PullUpSlope * h + DescentLimitOffsetFpm;
        if (v < sinkRateLimit && v > pullUpLimit) ++s.sinkRateCount;
        bool sinkRateCalled = false;
        if (v < sinkRateLimit && s.sinkRateCount > CalloutThreshold) {
            RequestWarning(Callout::SINKRATE);
            s.sinkRateCount = 0;
            sinkRateCalled = true;
        }
        if (!sinkRateCalled && v < pullUpLimit) ++s.pullUpCount;
        if (v < pullUpLimit && s.pullUpCount > CalloutThreshold) {
            RequestWarning(Callout::PULLUP);
            s.pullUpCount = 0;
        }
    }

    // 2. Flight-phase memory. Both configurations it remembers have the gear
    // fully extended.
    if (gear > FullyExtended) {
        if (h < FlapsBandTopFt && flaps > FullyExtended) s.landingConfigSeen = 1;
        if (AlertFloorFt < h && h < PhaseResetFt && flaps > FlapsOut) s.gearDownFlapsOutSeen = 1;
    }
    if (h > PhaseResetFt) {
        s.landingConfigSeen = 0;
        s.gearDownFlapsOutSeen = 0;
        s.groundSeen = 0;
        s.maxAltitudeFt = 0;
    }

    // 3. Altitude loss after take-off or go-around. It measures the loss on
    // the altitude, one update old, and never counts on the ground: there a
    // field below sea level would read as a loss against its own truncation.
    {
        const bool goAround = s.landingConfigSeen && gear < GearRetracted && flaps > FullyExtended;
        const bool gearDownFlapsUp = gear > FullyExtended && flaps < FlapsRetracted;
        const bool takeOffCleanUp =
            s.gearDownFlapsOutSeen && s.groundSeen && gear < FullyExtended && flaps > FlapsOut;
        const bool altitudeLossArmed = goAround || gearDownFlapsUp || takeOffCleanUp;
        if (altitudeLossArmed) {
            if (s.maxAltitudeFt < sample.altitudeFt) s.maxAltitudeFt = WholeNumber(sample.altitudeFt);
            const double loss = s.maxAltitudeFt - sample.altitudeFt;
            CountWarning(!sample.onGround && h / AltitudeLossDivisor < loss &&
                             sample.verticalSpeedFpm < ClimbingFpm,
                         s.dontSinkCount, DontSinkThreshold, Callout::DONTSINK);
        }
    }

    // 4. Ground and height memory; a climb above 700 ft wins over the ground.
    if (sample.onGround) {
        s.climbedAbove700 = 0;
        s.groundSeen = 1;
        s.maxAltitudeFt = 0;
    }
    if (h > TerrainArmingFt) s.climbedAbove700 = 1;

    // 5. Too low with the gear up, 30 to 1000 ft: a lower band to 500 ft,
    // which belongs to it, and the rest of the span as the upper band.
    if (s.climbedAbove700 && gear < GearRetracted && AlertFloorFt < h && h < AlertCeilingFt) {
        if (h <= GearLowerBandTopFt) {
            CountWarning(speed < GearSlowKt, s.tooLowGearCount, CalloutThreshold, Callout::GEAR);
            CountWarning(speed > GearSlowKt, s.gearUpTerrainLowCount, CalloutThreshold, Callout::TOLOTERRAIN);
        } else {
            CountWarning(speed > TerrainSpeedSlope * h + TerrainSpeedOffsetKt, s.gearUpTerrainHighCount,
                         CalloutThreshold, Callout::TOLOTERRAIN);
        }
    }

    // 6. Too low with the flaps not fully extended, gear down, 30 to 1000 ft:
    // a lower band to 245 ft and an upper band from it; 245 ft is in neither.
    if (s.climbedAbove700 && gear > FullyExtended && flaps < FullyExtended && AlertFloorFt < h &&
        h < AlertCeilingFt) {
        if (h < FlapsBandTopFt) {
            CountWarning(speed < FlapsSlowKt, s.tooLowFlapsCount, CalloutThreshold, Callout::FLAPS);
            CountWarning(speed > FlapsSlowKt, s.flapsUpTerrainLowCount, CalloutThreshold, Callout::TOLOTERRAIN);
        } else if (h > FlapsBandTopFt) {
            CountWarning(speed > TerrainSpeedSlope * h + TerrainSpeedOffsetKt, s.flapsUpTerrainHighCount,
                         CalloutThreshold, Callout::TOLOTERRAIN);
        }
    }

    // 7. Below the glideslope. The bands, 50 to 1000 ft split at 300 ft,
    // limit only the counting; the callouts look at deviation, gear and count
    // alone, at any height. Each callout reads its own count only, so the
    // counts are all raised before any callout is decided.
    if (h > AlertCeilingFt || h < AlertFloorFt) s.glideslopeCancel = 0;
    if (!s.glideslopeCancel) {
        if (GlideslopeFloorFt < h && h < AlertCeilingFt) {
            if (h > GlideslopeSplitFt) {
                CountGlideslopeBand(s.glideslopeUpperCount);
            } else if (h < GlideslopeSplitFt) {
                CountGlideslopeBand(s.glideslopeLowerCount);
                CountGlideslopeBand(s.glideslopeLoudCount);
            }
        }
        if (gear > FullyExtended && dev < GlideslopeSoftDeviation) {
            DecideGlideslope(s.glideslopeUpperCount, CalloutThreshold, Callout::GLIDESLOPE);
            if (GlideslopeLoudDeviation < dev)
                DecideGlideslope(s.glideslopeLowerCount, CalloutThreshold, Callout::GLIDESLOPE);
            if (dev <= GlideslopeLoudDeviation)
                DecideGlideslope(s.glideslopeLoudCount, GlideslopeLoudThreshold, Callout::GLIDESLOPELOUD);
        }
    }

    // 8. Lamp hold, counted from the evaluation that set the latch.
    HoldLamp(s.warningLatch, s.warningHold);
    HoldLamp(s.glideslopeLatch, s.glideslopeHold);
}
