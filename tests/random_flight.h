// Flights for long runs and measurements, one after another: parked, take-off
// roll, climb with the gear and flaps coming up, cruise over rising and
// falling ground, descent, approach with the flaps and gear going down and
// the glideslope needle wandering, then a landing or a go-around. Each
// flight's heights, rates, speeds, configuration changes and pilot errors
// (gear forgotten, a sag after take-off, a steep descent, a fast approach,
// low on the glideslope) are drawn from a seeded generator of its own, so a
// run is the same on every machine.
//
// What comes out is what the simulator holds at each update, in its own
// units and on its own grid (each token a number of its type): the nine
// token values of the token table's rows.
#pragma once

#include <stdint.h>

#include "alert/flight_inputs.h"

struct TokenFrame {
    double value[TokenRowCount];
};

// Whether the simulator now and then hands over a value that is not a
// sensible number (NaN, an infinity, a huge value) for one update.
enum class HostGlitches { None, Rare };

class RandomFlights {
public:
    RandomFlights(uint64_t seed, HostGlitches glitches);

    // The simulator's values at the next update.
    TokenFrame Next();
    // Flights begun so far, the current one included.
    int64_t flights() const { return flights_; }

private:
    enum class Phase { Parked, TakeOffRoll, Climb, Cruise, Descent, Approach, GoAround, Rollout };

    uint64_t Bits();
    double Uniform(double low, double high);
    bool Chance(double probability);
    void BeginFlight();
    void Fly();
    double HeightFt() const { return altitudeFt_ - groundFt_; }

    uint64_t state_;
    HostGlitches glitches_;
    int64_t flights_ = 0;
    Phase phase_ = Phase::Parked;
    int32_t timer_ = 0;        // updates left in a timed phase or event

    // The aircraft, in feet, feet per minute and knots.
    double altitudeFt_ = 0, groundFt_ = 0, verticalSpeedFpm_ = 0, speedKt_ = 0;
    double gear_ = 0, flaps_ = 0, gearTarget_ = 0, flapsTarget_ = 0;
    double deviation_ = 0;
    bool onGround_ = true;

    // This flight's plan.
    double rotateKt_ = 0, climbFpm_ = 0, gearUpFt_ = 0, flapsUpFt_ = 0, takeOffFlaps_ = 0;
    double cruiseFt_ = 0, cruiseKt_ = 0, descentFpm_ = 0, approachFt_ = 0;
    double gearDownFt_ = 0, flapsOutFt_ = 0, flapsFullFt_ = 0, approachKt_ = 0, approachFpm_ = 0;
    double deviationBias_ = 0, goAroundFt_ = 0, groundSlopeFtPerUpdate_ = 0;
    bool sagPlanned_ = false;
};
