/*
 * Builds flight samples by chained setters and puts the module's globals into a known state around
 * each test. Sounds are read back from the shared platform journal, which Evaluate empties first
 * so that it returns only its own. The alert state is not reset between evaluations, so counters
 * build up within a test.
 */
#include "alert_test_support.h"

Situation::Situation(double heightFt)
{
    sample_ = FlightSample{};
    sample_.heightFt = heightFt;
    sample_.altitudeFt = heightFt;
    sample_.airspeedKt = 250;
}

Situation& Situation::altitude(double ft) { sample_.altitudeFt = ft; return *this; }
Situation& Situation::speed(double kt) { sample_.airspeedKt = kt; return *this; }
Situation& Situation::gear(double position) { sample_.gearPosition = position; return *this; }
Situation& Situation::flaps(double position) { sample_.flapsPosition = position; return *this; }
Situation& Situation::dev(double deviation) { sample_.glideslopeDeviation = deviation; return *this; }
Situation& Situation::onGround() { sample_.onGround = true; return *this; }

Situation& Situation::vs(double fpm)
{
    sample_.verticalSpeedFpm = fpm;
    sample_.verticalSpeedWholeFpm = WholeNumber(fpm);
    return *this;
}

void AlertTest::SetUp()
{
    AlertState = AlertStateAtLoad;
    SoundBank = SoundBankRecord{};
    buffers_.clear();
    buffers_.reserve(CalloutCount);
    for (int c = 0; c < CalloutCount; ++c) buffers_.emplace_back(CalloutNames[c]);
    // Addresses are taken only once all buffers exist, since a growing vector would move them.
    // Handles are slot index plus one; zero means no sound.
    for (int c = 0; c < CalloutCount; ++c) {
        SoundBank.slots[c] = &buffers_[c];
        CalloutHandles[c] = c + 1;
    }
    SoundBank.loadedCount = CalloutCount;
    PlatformJournal::Calls().clear();
}

void AlertTest::TearDown()
{
    // The bank outlives the fixture, so its pointers into buffers_ are dropped before that vector
    // is destroyed.
    SoundBank = SoundBankRecord{};
    for (SoundHandle& handle : CalloutHandles) handle = 0;
}

std::vector<std::string> AlertTest::Evaluate(const FlightSample& sample)
{
    PlatformJournal::Calls().clear();
    EvaluateAlerts(sample);
    return PlatformJournal::Played();
}

std::vector<int> AlertTest::CalloutsOver(const FlightSample& sample, int count, Callout callout)
{
    std::vector<int> at;
    for (int n = 1; n <= count; ++n)
        for (const std::string& played : Evaluate(sample))
            if (played == CalloutNames[callout]) at.push_back(n);
    return at;
}

void AlertTest::TakeOffAndClimb()
{
    Evaluate(Situation(-9).onGround().speed(0).gear(GearDown));
    Evaluate(Situation(1500));
    // Sounds started on the way up are not left for the test to find.
    PlatformJournal::Calls().clear();
}
