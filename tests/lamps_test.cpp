/*
 * Checks the values the two lamps show and the click that toggles the glideslope cancel. Some
 * tests write the latches and the cancel into AlertState and read the lamps at once; others run
 * evaluations and follow a lamp until its hold ends. The click is also followed into the platform
 * journal, which keeps the sound calls in order.
 */
#include <gtest/gtest.h>

#include "alert/lamps.h"
#include "alert_test_support.h"

namespace {

using Names = std::vector<std::string>;

struct LampCase {
    int32_t warningLatch, glideslopeLatch, glideslopeCancel;
    // Red reads 0.0 when lit and yellow 1.0; both read -1.0 when dark.
    double red, yellow;
};

TEST_F(AlertTest, LampsShowTheLatchesAndTheCancel)
{
    const LampCase cases[] = {
        {0, 0, 0, -1.0, -1.0},
        {1, 0, 0, 0.0, -1.0},
        {0, 1, 0, -1.0, 1.0},
        {0, 0, 1, -1.0, 1.0},
        {1, 1, 1, 0.0, 1.0},
    };
    for (const LampCase& c : cases) {
        AlertState.warningLatch = c.warningLatch;
        AlertState.glideslopeLatch = c.glideslopeLatch;
        AlertState.glideslopeCancel = c.glideslopeCancel;
        // The argument must not matter: zero, negative and largest values give the same reading.
        for (int32_t argument : {0, 1, -1, 0x7fffffff}) {
            EXPECT_EQ(WarningLampValue(argument), c.red);
            EXPECT_EQ(GlideslopeLampValue(argument), c.yellow);
        }
    }
}

TEST_F(AlertTest, EachClickTogglesTheCancelAndRestartsTheClick)
{
    EXPECT_EQ(GlideslopeCancelClick(0, 0), 0);
    EXPECT_EQ(AlertState.glideslopeCancel, 1);
    EXPECT_EQ(GlideslopeCancelClick(12, -5), 0);
    EXPECT_EQ(AlertState.glideslopeCancel, 0);
    const std::vector<PlatformCall>& calls = PlatformJournal::Calls();
    // An assertion, because the loop indexes four entries: click 0 reads calls 0 and 1, click 1
    // reads 2 and 3.
    ASSERT_EQ(calls.size(), 4u);
    for (int click = 0; click < 2; ++click) {
        EXPECT_EQ(calls[2 * click].api, Api::SetCurrentPosition);
        EXPECT_EQ(calls[2 * click].args, (std::vector<uint64_t>{0}));
        EXPECT_EQ(calls[2 * click + 1].api, Api::Play);
        EXPECT_EQ(calls[2 * click + 1].object, "KLICK1");
        EXPECT_EQ(calls[2 * click + 1].args, (std::vector<uint64_t>{0, 0, 0}));
    }
}

TEST_F(AlertTest, AClickWithoutItsSoundStillToggles)
{
    CalloutHandles[Callout::KLICK1] = 0;
    EXPECT_EQ(GlideslopeCancelClick(0, 0), 0);
    EXPECT_EQ(AlertState.glideslopeCancel, 1);
    EXPECT_TRUE(PlatformJournal::Calls().empty());
}

TEST_F(AlertTest, ACancelOutsideTheBandLastsUntilTheNextEvaluation)
{
    for (double h : {1500.0, 10.0}) {
        // The click toggles, so the cancel must be 0 again before each height for the click to
        // light the lamp.
        SetUp();
        GlideslopeCancelClick(0, 0);
        EXPECT_EQ(GlideslopeLampValue(0), 1.0);
        EvaluateAlerts(Situation(h));
        EXPECT_EQ(AlertState.glideslopeCancel, 0) << h;
        EXPECT_EQ(GlideslopeLampValue(0), -1.0) << h;
    }
}

TEST_F(AlertTest, ReleasingTheCancelLeavesALatchedLampLitUntilItsHoldEnds)
{
    Evaluate(Situation(500).gear(GearDown).dev(-30));  // the loud callout at once
    GlideslopeCancelClick(0, 0);
    for (int n = 2; n <= 10; ++n) Evaluate(Situation(500));
    GlideslopeCancelClick(0, 0);
    // The hold runs from the first evaluation, whatever the cancel did since: the lamp is still
    // lit after the 36th and dark after the 37th.
    for (int n = 11; n <= 36; ++n) {
        Evaluate(Situation(500));
        EXPECT_EQ(GlideslopeLampValue(0), 1.0) << n;
    }
    Evaluate(Situation(500));
    EXPECT_EQ(GlideslopeLampValue(0), -1.0);
}

TEST_F(AlertTest, RedLampFollowsItsHold)
{
    AlertState.sinkRateCount = 36;
    Evaluate(Situation(1000).vs(-3000));
    for (int n = 2; n <= 36; ++n) {
        EXPECT_EQ(WarningLampValue(0), 0.0) << n;
        Evaluate(Situation(1000));
    }
    // By now 36 evaluations have run, one before the loop and 35 in it; the next ends the hold.
    EXPECT_EQ(WarningLampValue(0), 0.0);
    Evaluate(Situation(1000));
    EXPECT_EQ(WarningLampValue(0), -1.0);
}

}  // namespace
