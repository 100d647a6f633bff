// Fixtures for the alert tests: a fresh alert state, nine recording sound
// buffers loaded as a fresh module would load them, and a compact way to say
// what the aircraft is doing.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "alert/alert_evaluation.h"
#include "fake_dsound.h"
#include "fake_platform.h"
#include "sound/sound_bank.h"

// One update's sample, level and clean at 250 kt unless a test says more.
// The altitude above sea level follows the height, as over a sea-level field.
class Situation {
public:
    explicit Situation(double heightFt);
    Situation& altitude(double ft);
    Situation& vs(double fpm);  // sets the quotient and its whole number
    Situation& speed(double kt);
    Situation& gear(double position);
    Situation& flaps(double position);
    Situation& dev(double deviation);
    Situation& onGround();
    operator const FlightSample&() const { return sample_; }

private:
    FlightSample sample_;
};

constexpr double GearDown = 16383;   // fully extended
constexpr double GearUp = 0;
constexpr double FlapsFull = 16383;

class AlertTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Runs one evaluation; returns the sounds it started, in order.
    std::vector<std::string> Evaluate(const FlightSample& sample);
    // Runs `count` evaluations of the same sample; returns the 1-based
    // numbers of those in which `callout` was requested.
    std::vector<int> CalloutsOver(const FlightSample& sample, int count, Callout callout);
    // Arms the terrain envelopes as a flight does: on the ground, then above 700 ft.
    void TakeOffAndClimb();

    std::vector<FakeSoundBuffer> buffers_;
};
