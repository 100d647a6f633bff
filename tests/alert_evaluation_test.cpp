/*
 * Feeds made-up flight situations to the alert evaluation one step at a time, then checks which
 * callouts sound, at which evaluation they sound, and what is left in the shared AlertState.
 * CalloutsOver gives the evaluation numbers, counted from 1 in each call, at which one callout
 * played; Evaluate gives the names played in a single step. State carries over from step to step,
 * so a case that needs fresh counters calls SetUp again first, and many cases then climb with
 * TakeOffAndClimb to arm the terrain envelopes. Some tests write counters, latches or holds
 * directly to start one evaluation short of an event.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>

#include "alert_test_support.h"

namespace {

using Names = std::vector<std::string>;
using Numbers = std::vector<int>;

constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
constexpr double Inf = std::numeric_limits<double>::infinity();

// ---- Worked examples: whole callout rhythms ---------------------------------

TEST_F(AlertTest, SinkRateBetweenTheLimitsCallsSinkRateOnly)
{
    // At 1000 ft the sink-rate limit is -2600 ft/min and the pull-up limit -3650.
    const Situation sinking = Situation(1000).vs(-3000);
    // The counter starts at 30 and calls out once it exceeds 36, so the first callout comes at
    // evaluation 7 (30 + 7 = 37). The callout sets it to 0, and each later one needs 37 more
    // evaluations: 44, 81, 118.
    EXPECT_EQ(CalloutsOver(sinking, 130, Callout::SINKRATE), (Numbers{7, 44, 81, 118}));
    // The first run leaves its counts behind. Without a fresh start the second run would not begin
    // from 30, and its evaluation numbers would mean something else.
    SetUp();
    EXPECT_EQ(CalloutsOver(sinking, 130, Callout::PULLUP), Numbers{});
}

TEST_F(AlertTest, DescentPastThePullUpLimitCallsPullUpOnly)
{
    const Situation diving = Situation(1000).vs(-4000);
    EXPECT_EQ(CalloutsOver(diving, 130, Callout::PULLUP), (Numbers{7, 44, 81, 118}));
    SetUp();
    // -4000 is past both limits, yet only the pull-up side counts: a descent beyond the pull-up
    // limit is taken out of the sink-rate range, so the two callouts do not overlap.
    EXPECT_EQ(CalloutsOver(diving, 130, Callout::SINKRATE), Numbers{});
}

TEST_F(AlertTest, DescentExactlyAtALimitCountsForNeitherCounterOfThatSide)
{
    for (double limit : {-3650.0, -2600.0}) {  // pull-up and sink-rate limits at 1000 ft
        SetUp();
        // Fifty evaluations would take a counting counter well past its threshold, so a value
        // still at the starting 30 shows that the comparison with each limit is strict. At -3650
        // the sink-rate counter stands still too, because its range ends at the pull-up limit.
        for (int n = 0; n < 50; ++n) Evaluate(Situation(1000).vs(limit));
        EXPECT_EQ(AlertState.pullUpCount, 30) << limit;
        EXPECT_EQ(AlertState.sinkRateCount, 30) << limit;
    }
}

TEST_F(AlertTest, CountsFromSeparateEpisodesAddUp)
{
    const Situation sinking = Situation(1000).vs(-3000);
    // Three evaluations take the count from 30 to 33. The 20 level ones after them neither add to
    // it nor clear it, so the fourth evaluation of the last run reaches 37 and calls out.
    EXPECT_EQ(CalloutsOver(sinking, 3, Callout::SINKRATE), Numbers{});
    EXPECT_EQ(CalloutsOver(Situation(1000), 20, Callout::SINKRATE), Numbers{});
    EXPECT_EQ(CalloutsOver(sinking, 4, Callout::SINKRATE), Numbers{4});
}

TEST_F(AlertTest, LoudGlideslopeNeedsNoWaitTheFirstTime)
{
    // The loud count also starts at 30, but its threshold is lower, so it can call out at once.
    // 2000 ft is outside the band in which it counts, which shows that the starting value alone is
    // enough.
    EXPECT_EQ(CalloutsOver(Situation(2000).gear(GearDown).dev(-30), 1, Callout::GLIDESLOPELOUD),
              Numbers{1});
    SetUp();
    // Inside the band the count keeps rising after the first callout has set it to 0. The next
    // callout comes when it reaches 23, hence a spacing of 23 evaluations instead of the 37 of the
    // soft callout.
    EXPECT_EQ(CalloutsOver(Situation(200).gear(GearDown).dev(-30), 100, Callout::GLIDESLOPELOUD),
              (Numbers{1, 24, 47, 70, 93}));
}

TEST_F(AlertTest, SoftGlideslopeInEitherBand)
{
    // 500 ft feeds the upper counter and 200 ft the lower one. Both start at 30 with the same
    // threshold, so the rhythm is the same. A deviation of -20 is too small for the loud callout,
    // although its counter runs at 200 ft.
    for (double h : {500.0, 200.0}) {
        SetUp();
        EXPECT_EQ(CalloutsOver(Situation(h).gear(GearDown).dev(-20), 90, Callout::GLIDESLOPE),
                  (Numbers{7, 44, 81}))
            << h;
    }
}

TEST_F(AlertTest, AGlideslopeCountAboveItsThresholdCallsOutAtAnyHeight)
{
    // Seven evaluations at 600 ft bring the upper count to 37 without a callout, since nothing
    // here meets the deviation and gear conditions. Only a callout sets the count back, so it is
    // still 37 at 1500 ft, where nothing counts any more but the decision is still made.
    CalloutsOver(Situation(600), 7, Callout::GLIDESLOPE);
    EXPECT_EQ(Evaluate(Situation(1500).gear(GearDown).dev(-20)), Names{"GLIDESLOPE"});
}

TEST_F(AlertTest, TerrainCalloutsAfterAClimbAbove700)
{
    struct Case {
        const char* name;
        Situation situation;
        Callout callout;
    } cases[] = {
        {"gear up at 400 ft, 150 kt", Situation(400).speed(150).gear(GearUp), Callout::GEAR},
        {"flaps up at 200 ft, 150 kt", Situation(200).speed(150).gear(GearDown), Callout::FLAPS},
        {"flaps up at 200 ft, 170 kt", Situation(200).speed(170).gear(GearDown), Callout::TOLOTERRAIN},
        // Above 500 ft the limit is 0.12 kt per ft over 130 kt: 202 kt at 600 ft.
        {"flaps up at 600 ft, 220 kt", Situation(600).speed(220).gear(GearDown), Callout::TOLOTERRAIN},
        {"gear up at 600 ft, 220 kt", Situation(600).speed(220).gear(GearUp), Callout::TOLOTERRAIN},
        {"gear up at 400 ft, 200 kt", Situation(400).speed(200).gear(GearUp), Callout::TOLOTERRAIN},
    };
    for (const Case& c : cases) {
        SetUp();
        // The terrain envelopes count only after a climb above 700 ft, so each case needs this
        // after SetUp has cleared the memory of it.
        TakeOffAndClimb();
        EXPECT_EQ(CalloutsOver(c.situation, 90, c.callout), (Numbers{7, 44, 81})) << c.name;
    }
}

TEST_F(AlertTest, TerrainEnvelopesStaySilentWithoutAClimbAbove700SinceTheGround)
{
    const Situation dangers[] = {
        Situation(400).speed(150).gear(GearUp),
        Situation(200).speed(150).gear(GearDown),
        Situation(200).speed(170).gear(GearDown),
        Situation(600).speed(300).gear(GearDown),
        Situation(600).speed(300).gear(GearUp),
    };
    // The first pass never climbs above 700 ft. The second climbs and then touches the ground,
    // which has to clear the climb memory again.
    for (bool landedSinceClimb : {false, true}) {
        for (const Situation& danger : dangers) {
            SetUp();
            if (landedSinceClimb) {
                TakeOffAndClimb();
                Evaluate(Situation(-9).onGround().speed(0).gear(GearDown));
            }
            // An armed counter starting near 30 would call out after about 7 evaluations and then
            // every 37, so 200 evaluations leave room for several callouts if an envelope were
            // armed by mistake.
            for (int n = 0; n < 200; ++n) {
                for (const std::string& played : Evaluate(danger)) {
                    EXPECT_NE(played, "GEAR");
                    EXPECT_NE(played, "FLAPS");
                    EXPECT_NE(played, "TOLOTERRAIN");
                }
            }
        }
    }
}

// After a take-off with the flaps out, retracting the gear with the flaps
// still out arms the altitude-loss envelope.
TEST_F(AlertTest, AltitudeLossAfterTakeOffCallsDontSink)
{
    // The order matters: the ground contact is remembered first, then gear down with flaps out in
    // the air. Only with both remembered does the later gear retraction arm the envelope.
    Evaluate(Situation(-9).onGround().speed(0).gear(GearDown).flaps(8000));
    Evaluate(Situation(100).gear(GearDown).flaps(8000));
    EXPECT_EQ(AlertState.gearDownFlapsOutSeen, 1);

    // Climb to 480 ft with the gear coming up: armed, the highest altitude follows.
    for (double h = 400; h <= 480; h += 20) Evaluate(Situation(h).gear(GearUp).flaps(8000));
    EXPECT_EQ(AlertState.maxAltitudeFt, 480);

    // Then a steady sink of 1 ft per update: a loss of more than h / 33 once
    // below about 465 ft, and never climbing at 300 ft/min.
    Numbers dontSink;
    // At n = 14 the height is 466 ft and the loss 14, below 466 / 33 = 14.12; at n = 15 it is 465
    // ft and 15, above 14.09. The counter starts at 20 and calls out above 25, so it needs six
    // such evaluations.
    for (int n = 1; n <= 80; ++n) {
        const double h = 480 - n;
        for (const std::string& played : Evaluate(Situation(h).gear(GearUp).flaps(8000).vs(-1080)))
            if (played == "DONTSINK") dontSink.push_back(n);
    }
    // Loss 15 > 465 / 33 first at n = 15: the 6th armed evaluation with the
    // loss is n = 20, then every 26th.
    EXPECT_EQ(dontSink, (Numbers{20, 46, 72}));
}

TEST_F(AlertTest, AltitudeLossIgnoresAClimbOf300FpmOrMore)
{
    Evaluate(Situation(500).gear(GearDown));  // gear down and flaps up arm it at once
    // The highest altitude is 500, so the loss at 400 ft is 100, far over 400 / 33 = 12.1. Only
    // the climb rate holds the counter at its starting 20, and 299.9 in the next step lets the
    // same loss count.
    for (int n = 0; n < 40; ++n) Evaluate(Situation(400).altitude(400).gear(GearDown).vs(300));
    EXPECT_EQ(AlertState.dontSinkCount, 20);
    Evaluate(Situation(400).altitude(400).gear(GearDown).vs(299.9));
    EXPECT_EQ(AlertState.dontSinkCount, 21);
}

TEST_F(AlertTest, GearDownFlapsUpArmsWithoutMemoryButFindsNoLossAbove1333)
{
    Evaluate(Situation(900).gear(GearDown));
    EXPECT_EQ(AlertState.maxAltitudeFt, 900);
    // Above 1333 ft the highest altitude is set to 0 first in every
    // evaluation, so any altitude above sea level shows no loss.
    for (int n = 0; n < 100; ++n) Evaluate(Situation(2000).altitude(2000 - n).gear(GearDown));
    // Each evaluation clears the highest altitude and then raises it to the current one, so it
    // ends at the last altitude flown, 2000 - 99 = 1901, and not at 2000.
    EXPECT_EQ(AlertState.maxAltitudeFt, 1901);
    EXPECT_EQ(AlertState.dontSinkCount, 20);
}

TEST_F(AlertTest, AGoAroundFromFullLandingConfigurationArmsTheAltitudeLoss)
{
    Evaluate(Situation(200).gear(GearDown).flaps(FlapsFull));
    EXPECT_EQ(AlertState.landingConfigSeen, 1);
    Evaluate(Situation(300).gear(GearUp).flaps(FlapsFull));
    EXPECT_EQ(AlertState.maxAltitudeFt, 300);
    // Without the landing configuration first, the same climb arms nothing.
    SetUp();
    Evaluate(Situation(300).gear(GearUp).flaps(FlapsFull));
    // A highest altitude of 0 means that the envelope was not armed: it follows the altitude only
    // while armed. Other tests here use it as the visible sign of arming too.
    EXPECT_EQ(AlertState.maxAltitudeFt, 0);
}

// ---- The parked aircraft --------------------------------------------------

// Standing with the gear down and the flaps up arms the altitude-loss
// envelope, which then compares the field's altitude with its own whole-foot
// cut. On the ground that must count nothing.
TEST_F(AlertTest, AParkedAircraftHearsNothing)
{
    // At -50.5 ft the highest altitude stays at 0, which looks like a loss of 50.5 ft, while the
    // limit at a height of -9 is negative. Without the ground check this would count in every
    // evaluation and call out at the sixth.
    for (double fieldFt : {-50.5, -0.4, 0.98, 13.7}) {
        SetUp();
        const Situation parked = Situation(-9).altitude(fieldFt).onGround().speed(0).gear(GearDown);
        for (int n = 0; n < 1000; ++n) EXPECT_EQ(Evaluate(parked), Names{}) << fieldFt;
    }
}

// ---- The sense of every band edge and mark --------------------------------

using Counter = int32_t AlertStateRecord::*;

// One situation and whether a single evaluation of it adds one to the given counter. The counter
// is a pointer to member, so one loop can read a different field of AlertState for each case.
struct CountingEdge {
    const char* name;
    std::function<Situation()> situation;
    Counter counter;
    bool counts;
};

TEST_F(AlertTest, EveryBandEdgeAndMarkHasItsSense)
{
    // At 1000 ft this lies between the sink-rate limit of -2600 and the pull-up limit of -3650, so
    // it must count for the sink rate.
    const double cleanDescent = -3000;
    const CountingEdge cases[] = {
        // Descent-rate band, 30 < h < 2450.
        {"sink rate at 30 ft", [] { return Situation(30).vs(-1060); }, &AlertStateRecord::sinkRateCount, false},
        {"sink rate at 31 ft", [] { return Situation(31).vs(-1060); }, &AlertStateRecord::sinkRateCount, true},
        {"pull up at 2450 ft", [] { return Situation(2450).vs(-8000); }, &AlertStateRecord::pullUpCount, false},
        {"pull up at 2449 ft", [] { return Situation(2449).vs(-8000); }, &AlertStateRecord::pullUpCount, true},
        {"sink rate just inside the limit", [=] { return Situation(1000).vs(cleanDescent); },
         &AlertStateRecord::sinkRateCount, true},
        // Gear lower band 30 < h <= 500, upper band 500 < h < 1000; speed 190 kt.
        {"gear at 500 ft", [] { return Situation(500).speed(150); }, &AlertStateRecord::tooLowGearCount, true},
        {"gear at 30 ft", [] { return Situation(30).speed(150); }, &AlertStateRecord::tooLowGearCount, false},
        {"gear at 189 kt", [] { return Situation(400).speed(189); }, &AlertStateRecord::tooLowGearCount, true},
        {"gear at 190 kt", [] { return Situation(400).speed(190); }, &AlertStateRecord::tooLowGearCount, false},
        {"gear terrain at 190 kt", [] { return Situation(400).speed(190); },
         &AlertStateRecord::gearUpTerrainLowCount, false},
        {"gear terrain at 191 kt", [] { return Situation(400).speed(191); },
         &AlertStateRecord::gearUpTerrainLowCount, true},
        {"gear position 12000", [] { return Situation(400).speed(150).gear(12000); },
         &AlertStateRecord::tooLowGearCount, false},
        {"gear position 11999", [] { return Situation(400).speed(150).gear(11999); },
         &AlertStateRecord::tooLowGearCount, true},
        {"upper gear terrain at 500 ft", [] { return Situation(500).speed(400); },
         &AlertStateRecord::gearUpTerrainHighCount, false},
        {"upper gear terrain at 501 ft", [] { return Situation(501).speed(400); },
         &AlertStateRecord::gearUpTerrainHighCount, true},
        {"upper gear terrain at 1000 ft", [] { return Situation(1000).speed(400); },
         &AlertStateRecord::gearUpTerrainHighCount, false},
        {"upper gear terrain at 999 ft", [] { return Situation(999).speed(400); },
         &AlertStateRecord::gearUpTerrainHighCount, true},
        {"upper gear terrain exactly at its speed limit", [] { return Situation(600).speed(202); },
         &AlertStateRecord::gearUpTerrainHighCount, false},
        // Flaps lower band 30 < h < 245, upper 245 < h < 1000; speed 159 kt.
        {"flaps at 245 ft", [] { return Situation(245).speed(150).gear(GearDown); },
         &AlertStateRecord::tooLowFlapsCount, false},
        {"flaps at 244 ft", [] { return Situation(244).speed(150).gear(GearDown); },
         &AlertStateRecord::tooLowFlapsCount, true},
        {"upper flaps terrain at 245 ft", [] { return Situation(245).speed(400).gear(GearDown); },
         &AlertStateRecord::flapsUpTerrainHighCount, false},
        {"upper flaps terrain at 246 ft", [] { return Situation(246).speed(400).gear(GearDown); },
         &AlertStateRecord::flapsUpTerrainHighCount, true},
        {"flaps at 159 kt", [] { return Situation(200).speed(159).gear(GearDown); },
         &AlertStateRecord::tooLowFlapsCount, false},
        {"flaps terrain at 159 kt", [] { return Situation(200).speed(159).gear(GearDown); },
         &AlertStateRecord::flapsUpTerrainLowCount, false},
        {"flaps at 158 kt", [] { return Situation(200).speed(158).gear(GearDown); },
         &AlertStateRecord::tooLowFlapsCount, true},
        {"flaps terrain at 160 kt", [] { return Situation(200).speed(160).gear(GearDown); },
         &AlertStateRecord::flapsUpTerrainLowCount, true},
        {"flaps with gear at 16380", [] { return Situation(200).speed(150).gear(16380); },
         &AlertStateRecord::tooLowFlapsCount, false},
        {"flaps at 16380", [] { return Situation(200).speed(150).gear(GearDown).flaps(16380); },
         &AlertStateRecord::tooLowFlapsCount, false},
        {"flaps at 16379", [] { return Situation(200).speed(150).gear(GearDown).flaps(16379); },
         &AlertStateRecord::tooLowFlapsCount, true},
        // Glideslope bands 300 < h < 1000 and 50 < h < 300, whatever the deviation.
        {"upper glideslope at 300 ft", [] { return Situation(300); }, &AlertStateRecord::glideslopeUpperCount, false},
        {"lower glideslope at 300 ft", [] { return Situation(300); }, &AlertStateRecord::glideslopeLowerCount, false},
        {"loud glideslope at 300 ft", [] { return Situation(300); }, &AlertStateRecord::glideslopeLoudCount, false},
        {"upper glideslope at 301 ft", [] { return Situation(301); }, &AlertStateRecord::glideslopeUpperCount, true},
        {"lower glideslope at 299 ft", [] { return Situation(299); }, &AlertStateRecord::glideslopeLowerCount, true},
        {"upper glideslope at 1000 ft", [] { return Situation(1000); }, &AlertStateRecord::glideslopeUpperCount, false},
        {"upper glideslope at 999 ft", [] { return Situation(999); }, &AlertStateRecord::glideslopeUpperCount, true},
        {"lower glideslope at 50 ft", [] { return Situation(50); }, &AlertStateRecord::glideslopeLowerCount, false},
        {"loud glideslope at 50 ft", [] { return Situation(50); }, &AlertStateRecord::glideslopeLoudCount, false},
        {"loud glideslope at 51 ft", [] { return Situation(51); }, &AlertStateRecord::glideslopeLoudCount, true},
    };
    for (const CountingEdge& c : cases) {
        SetUp();
        TakeOffAndClimb();
        // Read after the climb, because the climb passes through several bands and may move
        // counters itself. The difference then belongs to the one evaluation below. It works as 0
        // or 1 only while that evaluation does not take the counter over its threshold, since a
        // callout would set it to 0.
        const int32_t before = AlertState.*c.counter;
        Evaluate(c.situation());
        EXPECT_EQ(AlertState.*c.counter - before, c.counts ? 1 : 0) << c.name;
    }
}

// One situation evaluated from a fresh state, and the value it must leave in one memory flag.
struct MemoryEdge {
    const char* name;
    Situation situation;
    int32_t AlertStateRecord::*flag;
    int32_t expected;
};

TEST_F(AlertTest, FlightPhaseMemoryEdges)
{
    const MemoryEdge cases[] = {
        {"landing configuration at 244 ft", Situation(244).gear(GearDown).flaps(FlapsFull),
         &AlertStateRecord::landingConfigSeen, 1},
        {"landing configuration at 245 ft", Situation(245).gear(GearDown).flaps(FlapsFull),
         &AlertStateRecord::landingConfigSeen, 0},
        {"landing configuration with flaps at 16380", Situation(200).gear(GearDown).flaps(16380),
         &AlertStateRecord::landingConfigSeen, 0},
        {"gear down, flaps out at 1332 ft", Situation(1332).gear(GearDown).flaps(0.5),
         &AlertStateRecord::gearDownFlapsOutSeen, 1},
        {"gear down, flaps out at 1333 ft", Situation(1333).gear(GearDown).flaps(0.5),
         &AlertStateRecord::gearDownFlapsOutSeen, 0},
        {"gear down, flaps out at 30 ft", Situation(30).gear(GearDown).flaps(0.5),
         &AlertStateRecord::gearDownFlapsOutSeen, 0},
        {"gear down, flaps at 0", Situation(500).gear(GearDown).flaps(0),
         &AlertStateRecord::gearDownFlapsOutSeen, 0},
        {"climb to 700 ft", Situation(700), &AlertStateRecord::climbedAbove700, 0},
        {"climb above 700 ft", Situation(700.01), &AlertStateRecord::climbedAbove700, 1},
        {"above 700 ft on the ground", Situation(800).onGround(), &AlertStateRecord::climbedAbove700, 1},
    };
    // Every case starts with its flag at 0, so a 1 can only come from this one evaluation. In the
    // last case ground contact, which clears the climb memory, and a height above 700 ft meet in
    // one step, and the height wins.
    for (const MemoryEdge& c : cases) {
        SetUp();
        Evaluate(c.situation);
        EXPECT_EQ(AlertState.*c.flag, c.expected) << c.name;
    }
}

TEST_F(AlertTest, Above1333FtThePhaseMemoryIsForgotten)
{
    for (double h : {1333.0, 1334.0}) {
        SetUp();
        Evaluate(Situation(-9).onGround().gear(GearDown).flaps(8000));
        Evaluate(Situation(200).gear(GearDown).flaps(FlapsFull));
        // The altitude is set 10 ft above the height to tell the two apart: at a height of 1333 ft
        // the altitude is already 1343, yet the memory is kept, so the height decides.
        Evaluate(Situation(h).altitude(h + 10));
        const int32_t kept = h == 1333.0 ? 1 : 0;
        EXPECT_EQ(AlertState.groundSeen, kept) << h;
        EXPECT_EQ(AlertState.landingConfigSeen, kept) << h;
        EXPECT_EQ(AlertState.gearDownFlapsOutSeen, kept) << h;
    }
}

TEST_F(AlertTest, FlapsMarksZeroAndOneArmTheAltitudeLoss)
{
    // Gear down with flaps below 1 arms; observe it through the highest altitude.
    for (const auto& [flaps, armed] : {std::pair{0.99, true}, std::pair{1.0, false}}) {
        SetUp();
        Evaluate(Situation(600).gear(GearDown).flaps(flaps));
        EXPECT_EQ(AlertState.maxAltitudeFt, armed ? 600 : 0) << flaps;
    }
    // After ground and gear-down-flaps-out, gear below 16380 with flaps above 0 arms.
    for (const auto& [gear, flaps, armed] :
         {std::tuple{16379.0, 0.5, true}, std::tuple{16380.0, 0.5, false}, std::tuple{0.0, 0.0, false}}) {
        SetUp();
        Evaluate(Situation(-9).onGround().gear(GearDown).flaps(8000));
        Evaluate(Situation(100).gear(GearDown).flaps(8000));
        // The two evaluations before this one supply the ground contact and the
        // gear-down-flaps-out memory, so only the gear and flaps marks decide here. Gear at 16380
        // counts as down and needs flaps below 1 to arm, which 0.5 satisfies only in the other
        // rule's terms; the table gives the outcome expected for each pair.
        Evaluate(Situation(600).gear(gear).flaps(flaps));
        EXPECT_EQ(AlertState.maxAltitudeFt, armed ? 600 : 0) << gear << " " << flaps;
    }
}

struct DecisionEdge {
    const char* name;
    Counter counter;     // set above its threshold before the evaluation
    Situation situation;
    Names played;
};

// The glideslope callouts decide on deviation and gear alone.
TEST_F(AlertTest, GlideslopeDeviationAndGearMarks)
{
    const Counter upper = &AlertStateRecord::glideslopeUpperCount;
    const Counter lower = &AlertStateRecord::glideslopeLowerCount;
    const Counter loud = &AlertStateRecord::glideslopeLoudCount;
    const DecisionEdge cases[] = {
        {"soft at -15", lower, Situation(2000).gear(GearDown).dev(-15), {}},
        {"soft below -15", lower, Situation(2000).gear(GearDown).dev(-15.01), {"GLIDESLOPE"}},
        {"soft lower test at -25", lower, Situation(2000).gear(GearDown).dev(-25), {}},
        {"soft lower test above -25", lower, Situation(2000).gear(GearDown).dev(-24.99), {"GLIDESLOPE"}},
        {"soft upper test has no lower limit", upper, Situation(2000).gear(GearDown).dev(-90), {"GLIDESLOPE"}},
        {"loud at -25", loud, Situation(2000).gear(GearDown).dev(-25), {"GLIDESLOPELOUD"}},
        {"loud above -25", loud, Situation(2000).gear(GearDown).dev(-24.99), {}},
        {"gear at 16380", upper, Situation(2000).gear(16380).dev(-20), {}},
        {"gear above 16380", upper, Situation(2000).gear(16381).dev(-20), {"GLIDESLOPE"}},
    };
    for (const DecisionEdge& c : cases) {
        SetUp();
        // All three are cleared so that only the counter under test can call out. Left at its
        // starting value, the loud count would add GLIDESLOPELOUD to the soft case at -90.
        AlertState.*upper = AlertState.*lower = AlertState.*loud = 0;
        // 37 is the first value above the soft threshold of 36. At 2000 ft none of the three
        // counters is in its band, so the value reaches the decision unchanged.
        AlertState.*c.counter = 37;
        EXPECT_EQ(Evaluate(c.situation), c.played) << c.name;
    }
}

// ---- Callout order, latches and the lamp hold -------------------------------

TEST_F(AlertTest, CalloutsOfOneEvaluationAreRequestedInStepOrder)
{
    // The gear callout needs the climb memory. In the first evaluation sink rate and gear go from
    // 36 to 37 and play. The lower glideslope count reaches 37 as well but waits, because the gear
    // is up.
    TakeOffAndClimb();
    AlertState.sinkRateCount = 36;
    AlertState.tooLowGearCount = 36;
    AlertState.glideslopeUpperCount = 37;
    AlertState.glideslopeLowerCount = 36;
    // Red callouts need the gear up here, the glideslope ones the gear down.
    EXPECT_EQ(Evaluate(Situation(200).vs(-1400).speed(150).gear(GearUp)), (Names{"SINKRATE", "GEAR"}));
    // Both soft tests and the loud one, below 300 ft with the gear down.
    EXPECT_EQ(Evaluate(Situation(200).gear(GearDown).dev(-30).speed(300).flaps(FlapsFull)),
              (Names{"GLIDESLOPE", "GLIDESLOPELOUD"}));
    // The upper count was used up by the callout at -30 and is set again. The lower one is still
    // above 36, since -30 is outside its range of -25 to -15. At -20 both soft tests pass, so the
    // same sound is requested twice.
    AlertState.glideslopeUpperCount = 37;
    EXPECT_EQ(Evaluate(Situation(200).gear(GearDown).dev(-20).speed(300).flaps(FlapsFull)),
              (Names{"GLIDESLOPE", "GLIDESLOPE"}));
}

// The position has to be set before Play, which would otherwise go on from wherever the sound
// buffer stood.
TEST_F(AlertTest, ACalloutRestartsItsSoundFromTheStart)
{
    AlertState.sinkRateCount = 36;
    Evaluate(Situation(1000).vs(-3000));
    const std::vector<PlatformCall>& calls = PlatformJournal::Calls();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].api, Api::SetCurrentPosition);
    EXPECT_EQ(calls[0].args, (std::vector<uint64_t>{0}));
    EXPECT_EQ(calls[1].api, Api::Play);
    EXPECT_EQ(calls[1].args, (std::vector<uint64_t>{0, 0, 0}));  // once, not looping
}

TEST_F(AlertTest, RedLatchHoldsFor37EvaluationsFromTheOneThatSetIt)
{
    AlertState.sinkRateCount = 36;
    const Situation sinking = Situation(1000).vs(-3000);
    // Evaluation n = 1 calls SINKRATE; PULLUP is pushed to call again in the
    // hold: a further red callout does not lengthen it.
    for (int n = 1; n <= 36; ++n) {
        // Only the pull-up counter moves in this evaluation. The sink-rate count, set to 0 at n =
        // 1, gains 8 up to n = 9 and 26 from n = 11 to 36, so it ends at 34 and brings no second
        // SINKRATE.
        if (n == 10) AlertState.pullUpCount = 36;
        Evaluate(n == 10 ? Situation(1000).vs(-4000) : sinking);
        EXPECT_EQ(AlertState.warningLatch, 1) << "after evaluation " << n;
    }
    // The hold count has gone from 1 in the evaluation that set the latch to 36. This step takes
    // it over 36, which clears both latch and hold.
    Evaluate(Situation(1000));
    EXPECT_EQ(AlertState.warningLatch, 0) << "after evaluation 37";
    EXPECT_EQ(AlertState.warningHold, 0);
}

TEST_F(AlertTest, ACalloutInTheClearingEvaluationPlaysButLeavesTheLampDark)
{
    for (Callout red : {Callout::SINKRATE, Callout::PULLUP}) {
        SetUp();
        AlertState.warningLatch = 1;
        // One evaluation short of the end of the hold. The callout sets the latch first and the
        // hold is counted afterwards, so the same step clears it again.
        AlertState.warningHold = 36;
        const double vs = red == Callout::SINKRATE ? -3000 : -4000;
        (red == Callout::SINKRATE ? AlertState.sinkRateCount : AlertState.pullUpCount) = 36;
        EXPECT_EQ(Evaluate(Situation(1000).vs(vs)), Names{CalloutNames[red]});
        EXPECT_EQ(AlertState.warningLatch, 0);
        // The callout has set its counter to 0, and 30 evaluations bring it only to 30, so no new
        // callout can light the lamp here.
        for (int n = 0; n < 30; ++n) Evaluate(Situation(1000).vs(vs));
        EXPECT_EQ(AlertState.warningLatch, 0) << "no callout since";
        AlertState.sinkRateCount = AlertState.pullUpCount = 36;
        Evaluate(Situation(1000).vs(vs));
        EXPECT_EQ(AlertState.warningLatch, 1) << "the next callout sets it again";
    }
}

TEST_F(AlertTest, GlideslopeLatchHoldsTheSameWay)
{
    // The loud callout sounds in this first evaluation and sets the latch, so the hold runs from n
    // = 1 and ends at n = 37, as for the red lamp.
    Evaluate(Situation(2000).gear(GearDown).dev(-30));
    for (int n = 2; n <= 36; ++n) Evaluate(Situation(2000));
    EXPECT_EQ(AlertState.glideslopeLatch, 1);
    Evaluate(Situation(2000));
    EXPECT_EQ(AlertState.glideslopeLatch, 0);
}

// ---- The glideslope cancel ------------------------------------------------

TEST_F(AlertTest, CancelSilencesTheGlideslopeUntilTheHeightLeaves30To1000Ft)
{
    const Situation below = Situation(500).gear(GearDown).dev(-30);
    AlertState.glideslopeCancel = 1;
    // 100 evaluations are far more than the 7 after which the upper count would pass its
    // threshold, and the loud count is above its own from the start. Silence therefore comes from
    // the cancel alone.
    for (int n = 0; n < 100; ++n) ASSERT_EQ(Evaluate(below), Names{});
    EXPECT_EQ(AlertState.glideslopeUpperCount, 30) << "nothing counts while cancelled";
    for (double h : {1000.0, 30.0}) {
        Evaluate(Situation(h).gear(GearDown).dev(-30));
        EXPECT_EQ(AlertState.glideslopeCancel, 1) << "the band's ends are inside it: " << h;
    }
    for (double h : {1000.01, 29.99}) {
        AlertState.glideslopeCancel = 1;
        // The callout of the first height sets this count to 0, so it is restored for the second.
        // Both heights are outside the loud band, so 30 must suffice without any counting.
        AlertState.glideslopeLoudCount = 30;
        // Released first, so the same evaluation checks the glideslope again.
        EXPECT_EQ(Evaluate(Situation(h).gear(GearDown).dev(-30)), Names{"GLIDESLOPELOUD"}) << h;
        EXPECT_EQ(AlertState.glideslopeCancel, 0) << h;
    }
}

TEST_F(AlertTest, AGlideslopeLatchGoesOutOnTimeWhileCancelled)
{
    Evaluate(Situation(500).gear(GearDown).dev(-30));
    ASSERT_EQ(AlertState.glideslopeLatch, 1);
    AlertState.glideslopeCancel = 1;
    // The cancel stops the glideslope counters and callouts but not the hold count, so the lamp
    // still goes out at evaluation 37. At 500 ft the cancel itself is not released.
    for (int n = 2; n <= 36; ++n) Evaluate(Situation(500));
    EXPECT_EQ(AlertState.glideslopeLatch, 1);
    Evaluate(Situation(500));
    EXPECT_EQ(AlertState.glideslopeLatch, 0);
    EXPECT_EQ(AlertState.glideslopeCancel, 1);
}

// ---- Counters under long exposure and odd inputs ----------------------------

TEST_F(AlertTest, AGlideslopeCountHeldInItsBandForHoursStillCallsOut)
{
    // Three hours at 18 evaluations a second, 194400 in all. With no callout to set it back, the
    // count must stop at a cap, and that cap has to lie above 36 or the callout at the end would
    // be lost.
    const int hours = 3 * 60 * 60 * 18;
    for (int n = 0; n < hours; ++n) EvaluateAlerts(Situation(500));
    EXPECT_GT(AlertState.glideslopeUpperCount, 36);
    EXPECT_LT(AlertState.glideslopeUpperCount, hours);
    EXPECT_EQ(Evaluate(Situation(500).gear(GearDown).dev(-20)), Names{"GLIDESLOPE"});
}

TEST_F(AlertTest, NonFiniteAndHugeInputsKeepEveryCounterInRange)
{
    const double extremes[] = {NaN, Inf, -Inf, 1e300, -1e300};
    // Each function puts the extreme value into one input and leaves the rest of the base
    // situation alone, except the first, which builds a new situation because the height is given
    // at construction.
    const std::function<void(Situation&, double)> inputs[] = {
        [](Situation& s, double x) { s = Situation(x).gear(GearDown).vs(-3000); },
        [](Situation& s, double x) { s.altitude(x); },
        [](Situation& s, double x) { s.vs(x); },
        [](Situation& s, double x) { s.speed(x); },
        [](Situation& s, double x) { s.gear(x); },
        [](Situation& s, double x) { s.flaps(x); },
        [](Situation& s, double x) { s.dev(x); },
    };
    for (const auto& input : inputs) {
        for (double x : extremes) {
            SetUp();
            TakeOffAndClimb();
            Situation s = Situation(400).gear(GearDown).speed(150).vs(-2000).dev(-20);
            input(s, x);
            // 300 evaluations take a running counter through several callouts, and the ranges are
            // checked after every one, so a brief excursion above a threshold is caught as well.
            for (int n = 0; n < 300; ++n) {
                EvaluateAlerts(s);
                for (int32_t count : {AlertState.sinkRateCount, AlertState.pullUpCount,
                                      AlertState.tooLowGearCount, AlertState.gearUpTerrainLowCount,
                                      AlertState.gearUpTerrainHighCount, AlertState.tooLowFlapsCount,
                                      AlertState.flapsUpTerrainLowCount, AlertState.flapsUpTerrainHighCount}) {
                    ASSERT_GE(count, 0);
                    ASSERT_LE(count, 36);
                }
                ASSERT_LE(AlertState.dontSinkCount, 25);
                ASSERT_LE(AlertState.warningHold, 36);
                ASSERT_LE(AlertState.glideslopeHold, 36);
            }
        }
    }
}

// Converting a NaN or an out-of-range double to an integer is undefined in C++, so the altitude
// must be limited before it is stored as a whole number. NaN and minus infinity leave the highest
// altitude at 0.
TEST_F(AlertTest, AHugeAltitudeSaturatesTheHighestAltitude)
{
    for (const auto& [altitude, highest] :
         {std::pair{1e300, INT32_MAX}, std::pair{Inf, INT32_MAX}, std::pair{NaN, 0}, std::pair{-Inf, 0}}) {
        SetUp();
        Evaluate(Situation(500).altitude(altitude).gear(GearDown));
        EXPECT_EQ(AlertState.maxAltitudeFt, highest) << altitude;
    }
}

}  // namespace
