/*
 * Simulates one aircraft as a state machine that advances once per update, 18 times a second.
 * BeginFlight() draws a plan of heights, speeds and rates; Fly() picks targets by phase and moves
 * the state toward them at limited rates; Next() rounds the result onto the simulator's grids.
 * Every random choice draws on the single state_, so adding, removing or reordering a draw changes
 * all that follows for a given seed. A finished rollout begins the next flight, so the sequence
 * has no end.
 */
#include "random_flight.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <limits>

namespace {

// The generator plays the simulator, which keeps its values in its own units.
constexpr double FeetPerMetre = 3.280843;
// One ft/min is 0.00508 m/s, and 0.00508 x 256 = 1.30048.
constexpr double Token65PerFpm = 1.30048;   // 1/256 m/s per ft/min
constexpr double UpdatesPerSecond = 18;

constexpr double GearDown = 16383;           // the scales' tops
constexpr double FlapsFull = 16383;
constexpr double FlapsTakeOff = 8000;
// 16383 / 108 updates, about 152 units per update.
constexpr double GearStepPerUpdate = GearDown / (6 * UpdatesPerSecond);    // 6 s to travel
constexpr double FlapsStepPerUpdate = FlapsFull / (10 * UpdatesPerSecond); // 10 s to travel

constexpr double PerUpdate(double perSecond)
{
    return perSecond / UpdatesPerSecond;
}

// The nearest whole multiple of 1 / steps.
double OnGrid(double value, double steps)
{
    // For example, 140.3 kt in steps of 1/128 is 17958.4, which rounds to 17958 and gives
    // 140.296875.
    return std::nearbyint(value * steps) / steps;
}

// Moves by at most step and stops exactly on the target, so callers may compare against the target
// itself: from 10 toward 12 by 5 gives 12. The step must not be negative.
double Toward(double value, double target, double step)
{
    if (value < target) return value + step < target ? value + step : target;
    return value - step > target ? value - step : target;
}

// What a glitching host hands over for one update.
constexpr double Glitches[] = {
    std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
    -std::numeric_limits<double>::infinity(), 1e300, -1e300, 0.0,
};
// At 18 updates a second this is one glitch in about 46 minutes of simulated time on average.
constexpr double GlitchesPerUpdate = 1.0 / 50000;

}  // namespace

RandomFlights::RandomFlights(uint64_t seed, HostGlitches glitches) : state_(seed), glitches_(glitches)
{
    // Must come before BeginFlight(), which sets the aircraft's altitude to the ground's. Later
    // flights start from wherever the ground has drifted to.
    groundFt_ = Uniform(-50, 3000);
    BeginFlight();
}

// splitmix64: small, fast, and the same everywhere.
uint64_t RandomFlights::Bits()
{
    uint64_t z = (state_ += 0x9e3779b97f4a7c15ull);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
    return z ^ (z >> 31);
}

double RandomFlights::Uniform(double low, double high)
{
    // The shift leaves 53 bits, as many as a double holds exactly, so the scaled fraction is at
    // least 0 and below 1.
    return low + (high - low) * static_cast<double>(Bits() >> 11) * 0x1.0p-53;
}

bool RandomFlights::Chance(double probability)
{
    return Uniform(0, 1) < probability;
}

void RandomFlights::BeginFlight()
{
    ++flights_;
    phase_ = Phase::Parked;
    timer_ = static_cast<int32_t>(Uniform(1, 10) * UpdatesPerSecond);
    altitudeFt_ = groundFt_;
    verticalSpeedFpm_ = speedKt_ = deviation_ = 0;
    onGround_ = true;

    rotateKt_ = Uniform(120, 160);
    const double flapChoice = Uniform(0, 1);
    // Shares of the flights: 25% without flaps, 25% at 4000, 40% at the take-off setting and 10%
    // at full.
    takeOffFlaps_ = flapChoice < 0.25 ? 0 : flapChoice < 0.5 ? 4000 : flapChoice < 0.9 ? FlapsTakeOff : FlapsFull;
    gear_ = gearTarget_ = GearDown;
    flaps_ = flapsTarget_ = takeOffFlaps_;
    climbFpm_ = Uniform(800, 3500);
    gearUpFt_ = Chance(0.05) ? Uniform(800, 1500) : Uniform(30, 600);
    flapsUpFt_ = Uniform(400, 2000);
    sagPlanned_ = Chance(0.1);
    cruiseFt_ = Chance(0.4) ? Uniform(800, 1500) : Uniform(2000, 12000);
    cruiseKt_ = Uniform(150, 320);
    descentFpm_ = Chance(0.85) ? Uniform(-3000, -800) : Uniform(-8000, -3000);
    approachFt_ = Uniform(1500, 3000);
    // Keeps the approach height below the planned cruise: a cruise at 900 ft with 2000 ft drawn
    // for the approach gives 800 ft.
    if (approachFt_ > cruiseFt_ - 100) approachFt_ = cruiseFt_ - 100;
    const double gearChoice = Uniform(0, 1);
    // 85% of flights lower the gear in good time and 7% late. The remaining 8% get -1, which no
    // height above the ground falls below, so the gear is not called for on the way down.
    gearDownFt_ = gearChoice < 0.85 ? Uniform(800, 2000) : gearChoice < 0.92 ? Uniform(100, 400) : -1;
    flapsOutFt_ = Uniform(1000, 2500);
    flapsFullFt_ = Chance(0.85) ? Uniform(300, 1200) : -1;
    approachKt_ = Chance(0.85) ? Uniform(125, 165) : Uniform(170, 230);
    approachFpm_ = Chance(0.85) ? Uniform(-1000, -600) : Uniform(-2500, -1200);
    deviationBias_ = Chance(0.75) ? Uniform(-5, 5) : Uniform(-40, -15);
    goAroundFt_ = Chance(0.2) ? Uniform(50, 300) : 0;
    groundSlopeFtPerUpdate_ = 0;
}

void RandomFlights::Fly()
{
    // Phase decisions use the height left by the previous update; the altitude moves further down.
    const double h = HeightFt();
    double verticalSpeedTarget = 0, speedTarget = speedKt_;
    switch (phase_) {
    case Phase::Parked:
        if (--timer_ <= 0) phase_ = Phase::TakeOffRoll;
        break;
    case Phase::TakeOffRoll:
        speedTarget = rotateKt_ + 1;
        if (speedKt_ >= rotateKt_) {
            onGround_ = false;
            phase_ = Phase::Climb;
        }
        break;
    case Phase::Climb:
        verticalSpeedTarget = climbFpm_;
        speedTarget = cruiseKt_ < 250 ? cruiseKt_ : 250;
        if (h > gearUpFt_) gearTarget_ = 0;
        if (h > flapsUpFt_) flapsTarget_ = 0;
        // A sag once the gear is up: the altitude-loss envelope's case.
        if (sagPlanned_ && gear_ < 12000 && h > gearUpFt_ + 30) {
            sagPlanned_ = false;
            timer_ = static_cast<int32_t>(5 * UpdatesPerSecond);
        }
        // In this phase a positive timer_ means that a sag is running: both ways into Climb arrive
        // with it run out. Vertical speed changes by 1000 ft/min per second, so a 2000 ft/min
        // climb uses 2.8 of the 5 seconds to reach -800.
        if (timer_ > 0) {
            --timer_;
            verticalSpeedTarget = -800;
        }
        if (h >= cruiseFt_) {
            phase_ = Phase::Cruise;
            timer_ = static_cast<int32_t>(Uniform(10, 120) * UpdatesPerSecond);
        }
        break;
    case Phase::Cruise:
        // A new target every update, but the rate limit below allows a change of only about 56
        // ft/min, so the vertical speed wanders instead of jumping.
        verticalSpeedTarget = Uniform(-200, 200);
        speedTarget = cruiseKt_;
        // Ground that rises and falls under the aircraft, never closer than 300 ft.
        if (Chance(1.0 / 200)) groundSlopeFtPerUpdate_ = Uniform(-0.8, 0.8);
        if (h < 300 && groundSlopeFtPerUpdate_ > 0) groundSlopeFtPerUpdate_ = -groundSlopeFtPerUpdate_;
        // Moves the ground but not the aircraft, so the height changes even in level flight.
        groundFt_ += groundSlopeFtPerUpdate_;
        if (--timer_ <= 0) phase_ = Phase::Descent;
        break;
    case Phase::Descent:
        verticalSpeedTarget = descentFpm_;
        speedTarget = cruiseKt_;
        if (h < approachFt_) phase_ = Phase::Approach;
        break;
    case Phase::Approach:
        verticalSpeedTarget = h < 30 ? -200 : approachFpm_;
        speedTarget = approachKt_;
        // The second condition keeps flaps that are already further out from being drawn back to
        // the take-off setting.
        if (h < flapsOutFt_ && flapsTarget_ < FlapsTakeOff) flapsTarget_ = FlapsTakeOff;
        if (h < flapsFullFt_) flapsTarget_ = FlapsFull;
        if (h < gearDownFt_) gearTarget_ = GearDown;
        // Closes 1% of the gap to the bias and adds noise: from 0 with a bias of -30 the first
        // step is -0.3, give or take 0.4.
        deviation_ += (deviationBias_ - deviation_) * 0.01 + Uniform(-0.4, 0.4);
        if (h < goAroundFt_) {
            phase_ = Phase::GoAround;
            timer_ = static_cast<int32_t>(3 * UpdatesPerSecond);
        }
        // Comes after the go-around test so that touchdown wins. With goAroundFt_ at 0, a height
        // of -0.5 ft passes both tests, and the phase must end up as Rollout.
        if (h <= 0) {
            altitudeFt_ = groundFt_;
            verticalSpeedFpm_ = 0;
            onGround_ = true;
            deviation_ = 0;
            phase_ = Phase::Rollout;
        }
        break;
    case Phase::GoAround:
        verticalSpeedTarget = 2000;
        speedTarget = approachKt_ + 20;
        // The gear comes up with the flaps still full: the other arming case.
        if (timer_ > 0 && --timer_ == 0) gearTarget_ = 0;
        // Rewrites the plan for a second circuit. Clearing goAroundFt_ makes the next approach end
        // in a landing, and at h = 410 the flaps come up above 610 ft, below a new cruise height
        // of at least 1010 ft.
        if (timer_ == 0 && h > 400) {
            goAroundFt_ = 0;
            gearUpFt_ = 0;
            flapsUpFt_ = h + 200;
            cruiseFt_ = h + Uniform(600, 1200);
            phase_ = Phase::Climb;
        }
        break;
    case Phase::Rollout:
        speedTarget = 0;
        if (speedKt_ < 60) flapsTarget_ = 0;
        // Toward() reaches 0 exactly, so this test is met. The new flight starts within this same
        // update, with the gear down again whatever state it landed in.
        if (speedKt_ <= 0) BeginFlight();
        break;
    }
    if (onGround_) {
        altitudeFt_ = groundFt_;
        verticalSpeedFpm_ = 0;
    } else {
        verticalSpeedFpm_ = Toward(verticalSpeedFpm_, verticalSpeedTarget, PerUpdate(1000));
        // Feet per minute to feet per update: -1000 ft/min is about -0.93 ft.
        altitudeFt_ += verticalSpeedFpm_ / 60 / UpdatesPerSecond;
    }
    // Knots per second: on the ground 5, so rotation at 140 kt takes 28 s; in the air 2.
    speedKt_ = Toward(speedKt_, speedTarget, PerUpdate(onGround_ ? 5 : 2));
    gear_ = Toward(gear_, gearTarget_, GearStepPerUpdate);
    flaps_ = Toward(flaps_, flapsTarget_, FlapsStepPerUpdate);
    if (phase_ != Phase::Approach) deviation_ = Toward(deviation_, 0, 0.5);
}

TokenFrame RandomFlights::Next()
{
    Fly();
    // Each token as the simulator delivers it: a number of its own type.
    TokenFrame frame;
    // Ground at 1000 ft is about 304.8 m and comes out as 78029.
    frame.value[GroundElevationRow] = OnGrid(groundFt_ / FeetPerMetre * 256, 1);   // signed 32-bit, m x 256
    frame.value[AltitudeRow] = OnGrid(altitudeFt_ / FeetPerMetre, 65536);          // metres and a 16-bit fraction
    frame.value[VerticalSpeedRow] = OnGrid(verticalSpeedFpm_ * Token65PerFpm, 1);  // signed 32-bit, m/s x 256
    frame.value[AirspeedRow] = OnGrid(speedKt_, 128);                              // knots in 1/128
    frame.value[GearPositionRow] = OnGrid(gear_, 1);
    frame.value[FlapsPositionRow] = OnGrid(flaps_, 1);
    frame.value[GlideslopeDeviationRow] = std::clamp(OnGrid(deviation_, 1), -128.0, 127.0);  // a signed byte
    // Drawn on every update, so it is part of the random sequence even for a caller that ignores
    // this row.
    frame.value[UnusedRow] = OnGrid(Uniform(0, 65535), 1);                          // a 16-bit tick counter
    frame.value[OnGroundRow] = onGround_ ? 1 : 0;
    // The draw happens only with Rare, so the same seed gives different flights with and without
    // glitches. A glitch replaces one value in the frame and leaves the simulated aircraft
    // untouched.
    if (glitches_ == HostGlitches::Rare && Chance(GlitchesPerUpdate)) {
        const int row = static_cast<int>(Bits() % TokenRowCount);
        frame.value[row] = Glitches[Bits() % std::size(Glitches)];
    }
    return frame;
}
