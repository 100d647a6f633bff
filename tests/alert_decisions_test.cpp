// Every compound condition of the alert evaluation, part by part, as avionics
// software is verified (MC/DC): for each part of a decision, two situations
// that differ in that part alone, one in which the decision is taken and one
// in which it is not. One table per step of EvaluateAlerts; then the same for
// the decisions of the flight sample, the whole-number cut and the sound bank.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <limits>

#include "alert_invariants.h"
#include "alert_test_support.h"
#include "fake_windows.h"
#include "loadable_sound.h"
#include "sound/sound_load.h"

namespace {

using Field = int32_t AlertStateRecord::*;
using Names = std::vector<std::string>;

// Pointers to members let a table row name a state field as plain data. Run applies them to
// AlertState to preset a field, and the decisions below apply them to the before and after copies
// to compare it. One Field type serves flags, holds, counters and the altitude alike, because they
// are all int32_t.
constexpr Field WarningLatch = &AlertStateRecord::warningLatch;
constexpr Field WarningHold = &AlertStateRecord::warningHold;
constexpr Field GlideslopeLatch = &AlertStateRecord::glideslopeLatch;
constexpr Field GlideslopeHold = &AlertStateRecord::glideslopeHold;
constexpr Field Cancel = &AlertStateRecord::glideslopeCancel;
constexpr Field Climbed = &AlertStateRecord::climbedAbove700;
constexpr Field GroundSeen = &AlertStateRecord::groundSeen;
constexpr Field LandingSeen = &AlertStateRecord::landingConfigSeen;
constexpr Field FlapsOutSeen = &AlertStateRecord::gearDownFlapsOutSeen;
constexpr Field MaxAltitude = &AlertStateRecord::maxAltitudeFt;
constexpr Field SinkRate = &AlertStateRecord::sinkRateCount;
constexpr Field PullUp = &AlertStateRecord::pullUpCount;
constexpr Field DontSink = &AlertStateRecord::dontSinkCount;
constexpr Field TooLowGear = &AlertStateRecord::tooLowGearCount;
constexpr Field GearTerrainLow = &AlertStateRecord::gearUpTerrainLowCount;
constexpr Field GearTerrainHigh = &AlertStateRecord::gearUpTerrainHighCount;
constexpr Field TooLowFlaps = &AlertStateRecord::tooLowFlapsCount;
constexpr Field FlapsTerrainLow = &AlertStateRecord::flapsUpTerrainLowCount;
constexpr Field FlapsTerrainHigh = &AlertStateRecord::flapsUpTerrainHighCount;
constexpr Field GlideslopeUpper = &AlertStateRecord::glideslopeUpperCount;
constexpr Field GlideslopeLower = &AlertStateRecord::glideslopeLowerCount;
constexpr Field GlideslopeLoud = &AlertStateRecord::glideslopeLoudCount;

// One field of the state an evaluation starts from.
struct Setting {
    Field field;
    int32_t value;
};

// An evaluation: the state it starts from (a fresh module's, with the
// table's settings and then the case's own) and the sample it is given.
struct Case {
    Situation sample;
    // Applied after the table's settings, so a case can undo one of them. Left empty, the case
    // runs on the table's state alone.
    std::vector<Setting> state = {};
};

// What one evaluation did.
struct Observed {
    // The before copy is taken once the settings are in place, so a decision compares against the
    // state the row asked for and not against a fresh module's.
    AlertStateRecord before, after;
    Names played;
};

// A decision, as its outcome shows after the evaluation.
struct Decision {
    std::string name;
    // Judges from the two state copies and the played names alone, so a decision can be tested
    // without the evaluation reporting which branch it took.
    std::function<bool(const Observed&)> taken;
};

// Asks for a rise of exactly one. A counter that rises past its threshold and is reset by its
// callout in the same evaluation, say from 36 to 37 to 0, does not satisfy this; such rows use
// Calls.
Decision Counts(const char* counter, Field field)
{
    return {std::string(counter) + " counts",
            [field](const Observed& o) { return o.after.*field == o.before.*field + 1; }};
}

// Several decisions request the same callout; the counter that a decision
// sets to 0 tells which one did.
Decision Calls(Callout callout, const char* counter, Field field)
{
    // Captures by value, because the returned Decision outlives this call and its parameters.
    return {std::string(CalloutNames[callout]) + " called on " + counter, [=](const Observed& o) {
                // One evaluation can play more than one callout, so the name is searched for among
                // all of them.
                const bool heard = std::count(o.played.begin(), o.played.end(), CalloutNames[callout]) > 0;
                // The counter must start above 0, or one that was idle all along would look as if
                // it had just been reset. TOLOTERRAIN is tested against four counters, so hearing
                // it does not say which of them called. A row that expects a call therefore has to
                // preset its counter.
                return heard && o.before.*field != 0 && o.after.*field == 0;
            }};
}

// Only the step from 0 to 1 qualifies. A row that starts with the flag already at 1 would show
// nothing, so these rows leave it at 0.
Decision Sets(const char* flag, Field field)
{
    return {std::string(flag) + " set",
            [field](const Observed& o) { return o.before.*field == 0 && o.after.*field == 1; }};
}

// Any starting value but 0 will do, which lets Step 4 use this for maxAltitudeFt (500 to 0) as
// well as for flags. The row has to preset the field, or there is nothing to clear.
Decision Clears(const char* flag, Field field)
{
    return {std::string(flag) + " cleared",
            [field](const Observed& o) { return o.before.*field != 0 && o.after.*field == 0; }};
}

// Any change counts here, since the new value is an altitude and not a fixed 1. It stands outside
// the tests because it needs no field to be chosen.
const Decision MaxAltitudeSet = {
    "maxAltitudeFt set", [](const Observed& o) { return o.after.maxAltitudeFt != o.before.maxAltitudeFt; }};

// A row: the decision, the part of its condition that the two cases flip,
// the case in which the decision is taken and the one in which it is not.
struct PartPair {
    // Held by reference so that many rows can share one decision. The Decision must outlive the
    // row, which is why each test keeps its decisions in named locals.
    const Decision& decision;
    // Used only in the failure message. Nothing checks that the two cases really differ in this
    // part alone, so whoever adds a row has to see to it.
    const char* part;
    Case taken;
    Case notTaken;
};

// Runs single evaluations from a prepared state. Since every case is one evaluation long, a
// threshold is reached by presetting a counter next to it and not by evaluating dozens of times.
class AlertDecisionTest : public AlertTest {
protected:
    Observed Run(const std::vector<Setting>& table, const Case& c)
    {
        // The test framework calls SetUp once for each test, but a test here runs many cases.
        // Without this call the counters and flags of one case would leak into the next.
        SetUp();
        // The order matters: the table first, then the case. In Step 5 the table sets
        // climbedAbove700 to 1 and the first row's second case puts it back to 0.
        for (const Setting& s : table) AlertState.*s.field = s.value;
        for (const Setting& s : c.state) AlertState.*s.field = s.value;
        Observed o;
        // Copied after the settings and before the evaluation. Taken any earlier, it would make
        // the presets themselves look like changes.
        o.before = AlertState;
        o.played = Evaluate(c.sample);
        o.after = AlertState;
        return o;
    }

    // Runs both halves of each row from its own fresh state. The checks are EXPECT and not ASSERT,
    // so a failing row is reported by decision and part and the remaining rows still run.
    void ExpectEachPartDecides(const std::vector<Setting>& table, const std::vector<PartPair>& rows)
    {
        for (const PartPair& row : rows) {
            EXPECT_TRUE(row.decision.taken(Run(table, row.taken)))
                << row.decision.name << " should be taken, with " << row.part;
            EXPECT_FALSE(row.decision.taken(Run(table, row.notTaken)))
                << row.decision.name << " should not be taken, without " << row.part;
        }
    }
};

// At 1000 ft the sink-rate limit is -2600 ft/min and the pull-up limit -3650;
// at 31 ft -1049.6 and -1082.15, at 30 ft -1048 and -1079.5; at 2449 ft
// -4918.4 and -7489.85.
TEST_F(AlertDecisionTest, Step1DescentRate)
{
    // SINKRATE counts between two limits and PULL UP below the lower one, so a speed has to be
    // picked to hold at both heights of a pair. At 31 ft, -1060 lies between -1049.6 and -1082.15;
    // at 30 ft it still lies between -1048 and -1079.5. Only the height part flips.
    const Decision sinkRateCounts = Counts("sinkRateCount", SinkRate);
    const Decision sinkRateCalled = Calls(Callout::SINKRATE, "sinkRateCount", SinkRate);
    // The pull-up speeds lie below the lower limit at both heights: -1100 is under -1082.15 at 31
    // ft and under -1079.5 at 30 ft, and -8000 is under -7489.85 at 2449 ft.
    const Decision pullUpCounts = Counts("pullUpCount", PullUp);
    const Decision pullUpCalled = Calls(Callout::PULLUP, "pullUpCount", PullUp);
    // The limits themselves belong to neither side: at 1000 ft, -2600 does not count for SINKRATE,
    // and -3650 counts neither for SINKRATE nor for PULL UP. At -4000 a sink-rate count of 37
    // calls and so keeps the pull-up count from rising, while 36 neither rises nor calls and
    // leaves the pull-up count free to go from 0 to 1.
    ExpectEachPartDecides({}, {
        {sinkRateCounts, "h above 30", {Situation(31).vs(-1060)}, {Situation(30).vs(-1060)}},
        {sinkRateCounts, "h below 2450", {Situation(2449).vs(-6000)}, {Situation(2450).vs(-6000)}},
        {sinkRateCounts, "v below the sink-rate limit", {Situation(1000).vs(-2601)}, {Situation(1000).vs(-2600)}},
        {sinkRateCounts, "v above the pull-up limit", {Situation(1000).vs(-3649)}, {Situation(1000).vs(-3650)}},

        {sinkRateCalled, "h above 30", {Situation(31).vs(-1060), {{SinkRate, 37}}},
         {Situation(30).vs(-1060), {{SinkRate, 37}}}},
        {sinkRateCalled, "h below 2450", {Situation(2449).vs(-6000), {{SinkRate, 37}}},
         {Situation(2450).vs(-6000), {{SinkRate, 37}}}},
        {sinkRateCalled, "v below the sink-rate limit", {Situation(1000).vs(-2601), {{SinkRate, 37}}},
         {Situation(1000).vs(-2600), {{SinkRate, 37}}}},
        // Past the pull-up limit the sink-rate count does not rise, but a
        // count already above its threshold still calls.
        {sinkRateCalled, "sinkRateCount above 36", {Situation(1000).vs(-4000), {{SinkRate, 37}}},
         {Situation(1000).vs(-4000), {{SinkRate, 36}}}},

        {pullUpCounts, "no SINKRATE in this evaluation", {Situation(1000).vs(-4000), {{SinkRate, 36}}},
         {Situation(1000).vs(-4000), {{SinkRate, 37}}}},
        {pullUpCounts, "h above 30", {Situation(31).vs(-1100)}, {Situation(30).vs(-1100)}},
        {pullUpCounts, "h below 2450", {Situation(2449).vs(-8000)}, {Situation(2450).vs(-8000)}},
        {pullUpCounts, "v below the pull-up limit", {Situation(1000).vs(-3651)}, {Situation(1000).vs(-3650)}},

        {pullUpCalled, "h above 30", {Situation(31).vs(-1100), {{PullUp, 37}}},
         {Situation(30).vs(-1100), {{PullUp, 37}}}},
        {pullUpCalled, "h below 2450", {Situation(2449).vs(-8000), {{PullUp, 37}}},
         {Situation(2450).vs(-8000), {{PullUp, 37}}}},
        {pullUpCalled, "v below the pull-up limit", {Situation(1000).vs(-3651), {{PullUp, 37}}},
         {Situation(1000).vs(-3650), {{PullUp, 37}}}},
        // The count rises first: 36 becomes 37, 35 becomes 36.
        {pullUpCalled, "pullUpCount above 36", {Situation(1000).vs(-4000), {{PullUp, 36}}},
         {Situation(1000).vs(-4000), {{PullUp, 35}}}},
    });
}

// Covers the flags that later evaluations rely on. The set rows start from a fresh state with the
// flag at 0, and the clearing row presets groundSeen to 1.
TEST_F(AlertDecisionTest, Step2FlightPhaseMemory)
{
    const Decision landingSeen = Sets("landingConfigSeen", LandingSeen);
    // A flap value of 0.5 is enough to set this flag, which shows that the comparison is made on
    // the fraction and not on a whole number, where 0.5 would become 0. It also stays far below
    // the 16380 that landingConfigSeen needs.
    const Decision flapsOutSeen = Sets("gearDownFlapsOutSeen", FlapsOutSeen);
    // The two height limits meet at 1333 without overlapping. gearDownFlapsOutSeen is set below it
    // and groundSeen is cleared above it, so at exactly 1333 ft neither happens.
    const Decision forgotten = Clears("groundSeen", GroundSeen);
    ExpectEachPartDecides({}, {
        {landingSeen, "h below 245", {Situation(244).gear(GearDown).flaps(FlapsFull)},
         {Situation(245).gear(GearDown).flaps(FlapsFull)}},
        {landingSeen, "gear above 16380", {Situation(200).gear(16381).flaps(FlapsFull)},
         {Situation(200).gear(16380).flaps(FlapsFull)}},
        {landingSeen, "flaps above 16380", {Situation(200).gear(GearDown).flaps(16381)},
         {Situation(200).gear(GearDown).flaps(16380)}},

        {flapsOutSeen, "h above 30", {Situation(31).gear(GearDown).flaps(0.5)},
         {Situation(30).gear(GearDown).flaps(0.5)}},
        {flapsOutSeen, "h below 1333", {Situation(1332).gear(GearDown).flaps(0.5)},
         {Situation(1333).gear(GearDown).flaps(0.5)}},
        {flapsOutSeen, "gear above 16380", {Situation(500).gear(16381).flaps(0.5)},
         {Situation(500).gear(16380).flaps(0.5)}},
        {flapsOutSeen, "flaps above 0", {Situation(500).gear(GearDown).flaps(0.5)},
         {Situation(500).gear(GearDown).flaps(0)}},

        {forgotten, "h above 1333", {Situation(1334), {{GroundSeen, 1}}}, {Situation(1333), {{GroundSeen, 1}}}},
    });
}

// The envelope is armed by any one of three configurations; each is shown
// with the other two false. Arming shows as maxAltitudeFt being set to the
// altitude (500 ft, from 0).
TEST_F(AlertDecisionTest, Step3AltitudeLoss)
{
    // Both flags are needed for the third configuration, and each has a row that leaves it out.
    // They are given case by case and not as the table, because the rows for the other two
    // configurations must run with them off. Gear up in the flag rows keeps Step 2 from setting
    // gearDownFlapsOutSeen by itself.
    const std::vector<Setting> afterTakeOff = {{FlapsOutSeen, 1}, {GroundSeen, 1}};
    // With 1000 ft remembered at a height of 500 ft, an altitude of 984 is a loss of 16 ft, above
    // 500 / 33, and counts; 985 is a loss of 15 ft and does not. The row without arming raises the
    // gear with the flaps up, which fits none of the three configurations.
    const Decision dontSinkCounts = Counts("dontSinkCount", DontSink);
    // The count rises before it is compared with 25: starting from 25 it becomes 26 and calls,
    // starting from 24 it becomes 25 and does not.
    const Decision dontSinkCalled = Calls(Callout::DONTSINK, "dontSinkCount", DontSink);
    ExpectEachPartDecides({}, {
        {MaxAltitudeSet, "go-around: landingConfigSeen",
         {Situation(500).gear(GearUp).flaps(FlapsFull), {{LandingSeen, 1}}},
         {Situation(500).gear(GearUp).flaps(FlapsFull)}},
        {MaxAltitudeSet, "go-around: gear below 12000",
         {Situation(500).gear(11999).flaps(FlapsFull), {{LandingSeen, 1}}},
         {Situation(500).gear(12000).flaps(FlapsFull), {{LandingSeen, 1}}}},
        {MaxAltitudeSet, "go-around: flaps above 16380",
         {Situation(500).gear(GearUp).flaps(16381), {{LandingSeen, 1}}},
         {Situation(500).gear(GearUp).flaps(16380), {{LandingSeen, 1}}}},
        {MaxAltitudeSet, "gear down, flaps up: gear above 16380", {Situation(500).gear(16381).flaps(0)},
         {Situation(500).gear(16380).flaps(0)}},
        {MaxAltitudeSet, "gear down, flaps up: flaps below 1", {Situation(500).gear(GearDown).flaps(0.99)},
         {Situation(500).gear(GearDown).flaps(1)}},
        {MaxAltitudeSet, "after take-off: gearDownFlapsOutSeen",
         {Situation(500).gear(GearUp).flaps(8000), afterTakeOff},
         {Situation(500).gear(GearUp).flaps(8000), {{GroundSeen, 1}}}},
        {MaxAltitudeSet, "after take-off: groundSeen", {Situation(500).gear(GearUp).flaps(8000), afterTakeOff},
         {Situation(500).gear(GearUp).flaps(8000), {{FlapsOutSeen, 1}}}},
        {MaxAltitudeSet, "after take-off: gear below 16380", {Situation(500).gear(16379).flaps(8000), afterTakeOff},
         {Situation(500).gear(16380).flaps(8000), afterTakeOff}},
        {MaxAltitudeSet, "after take-off: flaps above 0", {Situation(500).gear(GearUp).flaps(0.5), afterTakeOff},
         {Situation(500).gear(GearUp).flaps(0), afterTakeOff}},
        // Set to the altitude cut to whole feet, so the pair lies a foot
        // either side: from 499 it rises to 500, from 501 it must not fall.
        {MaxAltitudeSet, "maxAltitudeFt below the altitude", {Situation(500).gear(GearDown), {{MaxAltitude, 499}}},
         {Situation(500).gear(GearDown), {{MaxAltitude, 501}}}},

        // Armed by gear down and flaps up, 1000 ft the highest altitude; at
        // 500 ft a loss above 500 / 33, about 15.2 ft, counts.
        {dontSinkCounts, "armed", {Situation(500).gear(GearDown), {{MaxAltitude, 1000}}},
         {Situation(500).gear(GearUp), {{MaxAltitude, 1000}}}},
        {dontSinkCounts, "not on the ground", {Situation(500).gear(GearDown), {{MaxAltitude, 1000}}},
         {Situation(500).gear(GearDown).onGround(), {{MaxAltitude, 1000}}}},
        {dontSinkCounts, "loss above h / 33", {Situation(500).altitude(984).gear(GearDown), {{MaxAltitude, 1000}}},
         {Situation(500).altitude(985).gear(GearDown), {{MaxAltitude, 1000}}}},
        {dontSinkCounts, "vertical speed below 300", {Situation(500).gear(GearDown).vs(299.9), {{MaxAltitude, 1000}}},
         {Situation(500).gear(GearDown).vs(300), {{MaxAltitude, 1000}}}},
        {dontSinkCalled, "dontSinkCount above 25",
         {Situation(500).gear(GearDown), {{MaxAltitude, 1000}, {DontSink, 25}}},
         {Situation(500).gear(GearDown), {{MaxAltitude, 1000}, {DontSink, 24}}}},
    });
}

// Both cases of the ground rows use a height of -9, so it is the ground flag that decides and not
// a low height.
TEST_F(AlertDecisionTest, Step4GroundAndHeightMemory)
{
    const Decision groundSeen = Sets("groundSeen", GroundSeen);
    // Touching the ground has three effects: groundSeen is set, and climbedAbove700 and
    // maxAltitudeFt go back to 0. The last two rows of that group preset their field, since Clears
    // needs something to clear.
    const Decision unclimbed = Clears("climbedAbove700", Climbed);
    const Decision forgetsMax = Clears("maxAltitudeFt", MaxAltitude);
    // Exactly 700 ft is not enough, and half a foot more is.
    const Decision climbed = Sets("climbedAbove700", Climbed);
    ExpectEachPartDecides({}, {
        {groundSeen, "on the ground", {Situation(-9).onGround()}, {Situation(-9)}},
        {unclimbed, "on the ground", {Situation(-9).onGround(), {{Climbed, 1}}}, {Situation(-9), {{Climbed, 1}}}},
        {forgetsMax, "on the ground", {Situation(-9).onGround(), {{MaxAltitude, 500}}},
         {Situation(-9), {{MaxAltitude, 500}}}},
        {climbed, "h above 700", {Situation(700.5)}, {Situation(700)}},
    });
}

// Gear up (0) unless a row says otherwise; the terrain envelopes armed by a
// climb above 700 ft. Above 500 ft the speed limit is 0.12 kt per ft over
// 130 kt: 202 kt at 600 ft.
TEST_F(AlertDecisionTest, Step5GearUpTerrain)
{
    // Goes in as the table, because nearly every row needs the envelopes armed. The row for
    // climbedAbove700 overrides it with 0.
    const std::vector<Setting> climbed = {{Climbed, 1}};
    // Up to and including 500 ft the speed picks the counter: below 190 kt the gear count, above
    // 190 kt the low terrain count, and at exactly 190 kt neither.
    const Decision gearCounts = Counts("tooLowGearCount", TooLowGear);
    const Decision lowCounts = Counts("gearUpTerrainLowCount", GearTerrainLow);
    // The sloping limit meets the fixed one at the border, since 0.12 * 500 + 130 is 190. At 600
    // ft it gives 202, so 202.1 kt counts and 202 does not.
    const Decision highCounts = Counts("gearUpTerrainHighCount", GearTerrainHigh);
    const Decision gearCalled = Calls(Callout::GEAR, "tooLowGearCount", TooLowGear);
    // This and the high count request the same callout, so hearing TOLOTERRAIN is not enough; the
    // counter that went back to 0 identifies the envelope.
    const Decision lowCalled = Calls(Callout::TOLOTERRAIN, "gearUpTerrainLowCount", GearTerrainLow);
    const Decision highCalled = Calls(Callout::TOLOTERRAIN, "gearUpTerrainHighCount", GearTerrainHigh);
    ExpectEachPartDecides(climbed, {
        {gearCounts, "climbedAbove700", {Situation(400).speed(150)}, {Situation(400).speed(150), {{Climbed, 0}}}},
        {gearCounts, "h above 30", {Situation(31).speed(150)}, {Situation(30).speed(150)}},
        {gearCounts, "h at most 500", {Situation(500).speed(150)}, {Situation(500.5).speed(150)}},
        {gearCounts, "speed below 190", {Situation(400).speed(189.9)}, {Situation(400).speed(190)}},
        {gearCounts, "gear below 12000", {Situation(400).speed(150).gear(11999)},
         {Situation(400).speed(150).gear(12000)}},

        {lowCounts, "h above 30", {Situation(31).speed(200)}, {Situation(30).speed(200)}},
        {lowCounts, "h at most 500", {Situation(500).speed(200)}, {Situation(500.5).speed(200)}},
        {lowCounts, "speed above 190", {Situation(400).speed(190.1)}, {Situation(400).speed(190)}},
        {lowCounts, "gear below 12000", {Situation(400).speed(200).gear(11999)},
         {Situation(400).speed(200).gear(12000)}},

        {highCounts, "h above 500", {Situation(500.5).speed(300)}, {Situation(500).speed(300)}},
        {highCounts, "h below 1000", {Situation(999.5).speed(300)}, {Situation(1000).speed(300)}},
        {highCounts, "speed above 0.12 h + 130", {Situation(600).speed(202.1)}, {Situation(600).speed(202)}},
        {highCounts, "gear below 12000", {Situation(600).speed(300).gear(11999)},
         {Situation(600).speed(300).gear(12000)}},

        // The count rises first: 36 becomes 37, 35 becomes 36.
        {gearCalled, "tooLowGearCount above 36", {Situation(400).speed(150), {{TooLowGear, 36}}},
         {Situation(400).speed(150), {{TooLowGear, 35}}}},
        {lowCalled, "gearUpTerrainLowCount above 36", {Situation(400).speed(200), {{GearTerrainLow, 36}}},
         {Situation(400).speed(200), {{GearTerrainLow, 35}}}},
        {highCalled, "gearUpTerrainHighCount above 36", {Situation(600).speed(300), {{GearTerrainHigh, 36}}},
         {Situation(600).speed(300), {{GearTerrainHigh, 35}}}},
    });
}

// Gear fully extended and flaps up unless a row says otherwise.
TEST_F(AlertDecisionTest, Step6FlapsUpTerrain)
{
    // The same arming as for the gear envelopes, again undone by the one row that tests it.
    const std::vector<Setting> climbed = {{Climbed, 1}};
    // Below 245 ft, 159 kt divides this count from the low terrain count, and exactly 159 kt
    // belongs to neither.
    const Decision flapsCounts = Counts("tooLowFlapsCount", TooLowFlaps);
    const Decision lowCounts = Counts("flapsUpTerrainLowCount", FlapsTerrainLow);
    // Starts strictly above 245 ft while the two lower counts end strictly below it, so at exactly
    // 245 ft no flaps-up count rises. The gear envelopes differ here: there the border height of
    // 500 ft belongs to the lower band.
    const Decision highCounts = Counts("flapsUpTerrainHighCount", FlapsTerrainHigh);
    const Decision flapsCalled = Calls(Callout::FLAPS, "tooLowFlapsCount", TooLowFlaps);
    const Decision lowCalled = Calls(Callout::TOLOTERRAIN, "flapsUpTerrainLowCount", FlapsTerrainLow);
    const Decision highCalled = Calls(Callout::TOLOTERRAIN, "flapsUpTerrainHighCount", FlapsTerrainHigh);
    // Returns a new Situation each time, so a row can chain another gear or flaps value onto it
    // without touching its neighbours. A later gear() replaces the GearDown given here.
    auto at = [](double h, double kt) { return Situation(h).speed(kt).gear(GearDown); };
    ExpectEachPartDecides(climbed, {
        {flapsCounts, "climbedAbove700", {at(200, 150)}, {at(200, 150), {{Climbed, 0}}}},
        {flapsCounts, "h above 30", {at(31, 150)}, {at(30, 150)}},
        {flapsCounts, "h below 245", {at(244, 150)}, {at(245, 150)}},
        {flapsCounts, "speed below 159", {at(200, 158.9)}, {at(200, 159)}},
        {flapsCounts, "gear above 16380", {at(200, 150).gear(16381)}, {at(200, 150).gear(16380)}},
        {flapsCounts, "flaps below 16380", {at(200, 150).flaps(16379)}, {at(200, 150).flaps(16380)}},

        {lowCounts, "h above 30", {at(31, 170)}, {at(30, 170)}},
        {lowCounts, "h below 245", {at(244, 170)}, {at(245, 170)}},
        {lowCounts, "speed above 159", {at(200, 159.1)}, {at(200, 159)}},
        {lowCounts, "gear above 16380", {at(200, 170).gear(16381)}, {at(200, 170).gear(16380)}},
        {lowCounts, "flaps below 16380", {at(200, 170).flaps(16379)}, {at(200, 170).flaps(16380)}},

        {highCounts, "h above 245", {at(245.5, 300)}, {at(245, 300)}},
        {highCounts, "h below 1000", {at(999.5, 300)}, {at(1000, 300)}},
        {highCounts, "speed above 0.12 h + 130", {at(600, 202.1)}, {at(600, 202)}},
        {highCounts, "gear above 16380", {at(600, 300).gear(16381)}, {at(600, 300).gear(16380)}},
        {highCounts, "flaps below 16380", {at(600, 300).flaps(16379)}, {at(600, 300).flaps(16380)}},

        {flapsCalled, "tooLowFlapsCount above 36", {at(200, 150), {{TooLowFlaps, 36}}},
         {at(200, 150), {{TooLowFlaps, 35}}}},
        {lowCalled, "flapsUpTerrainLowCount above 36", {at(200, 170), {{FlapsTerrainLow, 36}}},
         {at(200, 170), {{FlapsTerrainLow, 35}}}},
        {highCalled, "flapsUpTerrainHighCount above 36", {at(600, 300), {{FlapsTerrainHigh, 36}}},
         {at(600, 300), {{FlapsTerrainHigh, 35}}}},
    });
}

// The callout decisions are shown at 2000 ft, where no band counts, so the
// count a row starts from is the one decided on.
TEST_F(AlertDecisionTest, Step7Glideslope)
{
    // The cancel is dropped above 1000 ft and below 30 ft. At 30 and at 1000 ft exactly it is
    // still kept.
    const Decision released = Clears("glideslopeCancel", Cancel);
    // The upper band runs from 300 to 1000 ft and the lower from 50 to 300, all ends excluded, so
    // at exactly 300 ft neither count rises.
    const Decision upperCounts = Counts("glideslopeUpperCount", GlideslopeUpper);
    const Decision lowerCounts = Counts("glideslopeLowerCount", GlideslopeLower);
    // Rises in the same band as the lower count. Which of the two may call is settled by the
    // deviation: between -25 and -15 the normal callout, at -25 or beyond the loud one.
    const Decision loudCounts = Counts("glideslopeLoudCount", GlideslopeLoud);
    const Decision upperCalled = Calls(Callout::GLIDESLOPE, "glideslopeUpperCount", GlideslopeUpper);
    const Decision lowerCalled = Calls(Callout::GLIDESLOPE, "glideslopeLowerCount", GlideslopeLower);
    const Decision loudCalled = Calls(Callout::GLIDESLOPELOUD, "glideslopeLoudCount", GlideslopeLoud);
    // A count one short of the ceiling still rises to it, and one that has reached it stays put.
    // The rows for this give no deviation, so no callout resets the count and hides the rise.
    const int32_t ceiling = GlideslopeCountCap;
    // At 2000 ft the counts do not rise before they are compared, so the pairs here are 37 against
    // 36, and 23 against 22 for the loud callout. The terrain steps use 36 against 35 because
    // there the count rises first.
    auto below = [](double dev) { return Situation(2000).gear(GearDown).dev(dev); };
    ExpectEachPartDecides({}, {
        {released, "h above 1000", {Situation(1000.5), {{Cancel, 1}}}, {Situation(1000), {{Cancel, 1}}}},
        {released, "h below 30", {Situation(29.5), {{Cancel, 1}}}, {Situation(30), {{Cancel, 1}}}},

        {upperCounts, "cancel off", {Situation(500)}, {Situation(500), {{Cancel, 1}}}},
        {upperCounts, "h above 300", {Situation(300.5)}, {Situation(300)}},
        {upperCounts, "h below 1000", {Situation(999.5)}, {Situation(1000)}},
        {upperCounts, "count below its ceiling", {Situation(500), {{GlideslopeUpper, ceiling - 1}}},
         {Situation(500), {{GlideslopeUpper, ceiling}}}},
        {lowerCounts, "h above 50", {Situation(50.5)}, {Situation(50)}},
        {lowerCounts, "h below 300", {Situation(299.5)}, {Situation(300)}},
        {lowerCounts, "count below its ceiling", {Situation(200), {{GlideslopeLower, ceiling - 1}}},
         {Situation(200), {{GlideslopeLower, ceiling}}}},
        {loudCounts, "h above 50", {Situation(50.5)}, {Situation(50)}},
        {loudCounts, "h below 300", {Situation(299.5)}, {Situation(300)}},
        {loudCounts, "count below its ceiling", {Situation(200), {{GlideslopeLoud, ceiling - 1}}},
         {Situation(200), {{GlideslopeLoud, ceiling}}}},

        {upperCalled, "dev below -15", {below(-15.5), {{GlideslopeUpper, 37}}},
         {below(-15), {{GlideslopeUpper, 37}}}},
        {upperCalled, "gear above 16380", {below(-20).gear(16381), {{GlideslopeUpper, 37}}},
         {below(-20).gear(16380), {{GlideslopeUpper, 37}}}},
        {upperCalled, "glideslopeUpperCount above 36", {below(-20), {{GlideslopeUpper, 37}}},
         {below(-20), {{GlideslopeUpper, 36}}}},
        {lowerCalled, "dev above -25", {below(-24.5), {{GlideslopeLower, 37}}},
         {below(-25), {{GlideslopeLower, 37}}}},
        {lowerCalled, "dev below -15", {below(-15.5), {{GlideslopeLower, 37}}},
         {below(-15), {{GlideslopeLower, 37}}}},
        {lowerCalled, "gear above 16380", {below(-20).gear(16381), {{GlideslopeLower, 37}}},
         {below(-20).gear(16380), {{GlideslopeLower, 37}}}},
        {lowerCalled, "glideslopeLowerCount above 36", {below(-20), {{GlideslopeLower, 37}}},
         {below(-20), {{GlideslopeLower, 36}}}},
        {loudCalled, "dev at most -25", {below(-25), {{GlideslopeLoud, 23}}}, {below(-24.9), {{GlideslopeLoud, 23}}}},
        {loudCalled, "gear above 16380", {below(-30).gear(16381), {{GlideslopeLoud, 23}}},
         {below(-30).gear(16380), {{GlideslopeLoud, 23}}}},
        {loudCalled, "glideslopeLoudCount above 22", {below(-30), {{GlideslopeLoud, 23}}},
         {below(-30), {{GlideslopeLoud, 22}}}},
    });
}

// The hold counts evaluations only while its latch is set: with the latch at 1 it goes from 0 to
// 1, without it it stays at 0.
TEST_F(AlertDecisionTest, Step8LampHold)
{
    const Decision warningHolds = Counts("warningHold", WarningHold);
    // The hold rises before it is compared with 36. Starting from 36 it becomes 37 and the latch
    // is cleared; starting from 35 it becomes 36 and the latch stays.
    const Decision warningOut = Clears("warningLatch", WarningLatch);
    const Decision glideslopeHolds = Counts("glideslopeHold", GlideslopeHold);
    const Decision glideslopeOut = Clears("glideslopeLatch", GlideslopeLatch);
    ExpectEachPartDecides({}, {
        {warningHolds, "warningLatch set", {Situation(2000), {{WarningLatch, 1}}}, {Situation(2000)}},
        {warningOut, "warningHold above 36", {Situation(2000), {{WarningLatch, 1}, {WarningHold, 36}}},
         {Situation(2000), {{WarningLatch, 1}, {WarningHold, 35}}}},
        {glideslopeHolds, "glideslopeLatch set", {Situation(2000), {{GlideslopeLatch, 1}}}, {Situation(2000)}},
        {glideslopeOut, "glideslopeHold above 36", {Situation(2000), {{GlideslopeLatch, 1}, {GlideslopeHold, 36}}},
         {Situation(2000), {{GlideslopeLatch, 1}, {GlideslopeHold, 35}}}},
    });
}

// ---- The flight sample and the whole-number cut ------------------------------

TEST(FlightSampleDecisionTest, OnGroundIsToken60AboveZero)
{
    // The tiny value 1e-300 shows that anything above zero means on the ground. Rounding the
    // token, or comparing it with 0.5 or 1, would fail the first pair.
    for (const auto& [token60, onGround] : {std::pair{1e-300, true}, std::pair{0.0, false}}) {
        TokenTable[OnGroundRow].value = token60;
        EXPECT_EQ(MakeFlightSample(0).onGround, onGround) << token60;
    }
    // The token table is global and this test has no fixture to restore it, so the value is put
    // back by hand for the tests that follow.
    TokenTable[OnGroundRow].value = 0.0;
}

struct WholeNumberPair {
    const char* branch;
    double taken;
    int32_t takenGives;
    double notTaken;
    int32_t notTakenGives;
};

// Each of the three guards, taken and not: the value that passes a guard goes
// on to the cut.
TEST(WholeNumberDecisionTest, EachGuardDecidesTheResult)
{
    // Converting a NaN or an out-of-range double to int32_t is undefined in C++, so each guard has
    // to act before the cut. The lower bound is -2^31 - 1 and not -2^31, because the conversion
    // drops the fraction: -2147483648.5 still becomes INT32_MIN, which fits. In the first row 7.5
    // passes the guard and is cut to 7.
    const WholeNumberPair rows[] = {
        {"not a number", std::numeric_limits<double>::quiet_NaN(), 0, 7.5, 7},
        {"at or above 2^31", 2147483648.0, INT32_MAX, 1e9, 1000000000},
        {"at or below -2^31 - 1", -2147483649.0, INT32_MIN, -1e9, -1000000000},
    };
    for (const WholeNumberPair& row : rows) {
        EXPECT_EQ(WholeNumber(row.taken), row.takenGives) << row.branch;
        EXPECT_EQ(WholeNumber(row.notTaken), row.notTakenGives) << "not " << row.branch;
    }
}

// ---- The sound bank -----------------------------------------------------------

// Slots 1 and 32 loaded, slot 2 empty.
class SoundBankDecisionTest : public ::testing::Test {
protected:
    // Tests also call this between their own cases, so it has to rebuild the whole bank and not
    // rely on what an earlier case left.
    void SetUp() override
    {
        SoundBank = SoundBankRecord{};
        // Handles are 1-based and slots 0-based: handle 1 is slots[0] and handle 32 is the last
        // slot.
        SoundBank.slots[0] = &first_;
        SoundBank.slots[SoundSlotCount - 1] = &last_;
        SoundBank.loadedCount = 2;
        // The checks count the calls in the journal, so entries left by an earlier case would add
        // to them.
        PlatformJournal::Calls().clear();
    }
    // The bank is global and points at buffers that are members of this fixture. It has to drop
    // them before they are destroyed.
    void TearDown() override { SoundBank = SoundBankRecord{}; }

    FakeSoundBuffer first_{"first"};
    FakeSoundBuffer last_{"last"};
};

struct HandlePair {
    const char* part;
    SoundHandle taken;      // names no sound: nothing is called
    SoundHandle notTaken;   // names a loaded sound
};

TEST_F(SoundBankDecisionTest, AHandleNamesASoundOnlyIfItIsALoadedSlot)
{
    // Each refused handle sits at an edge: 0 just below the first slot, 33 just past the last, and
    // 2 within range but empty. A wrong bound would either play a sound here or silence handle 1
    // or 32.
    const HandlePair rows[] = {
        {"handle below 1", 0, 1},
        {"handle above 32", 33, 32},
        {"slot empty", 2, 1},
    };
    for (const HandlePair& row : rows) {
        for (const auto& [handle, names] : {std::pair{row.taken, false}, std::pair{row.notTaken, true}}) {
            // The handle tried before may have been released, and its calls are in the journal.
            // Without a fresh bank the next count would not be 0 or 1.
            SetUp();
            EXPECT_EQ(SoundPlay(handle, 0), names ? 1 : 0) << row.part << ", handle " << handle;
            EXPECT_EQ(PlatformJournal::Of(Api::Play).size(), names ? 1u : 0u) << row.part << ", handle " << handle;
            // Released after playing, so that a single pass checks both functions with the same
            // handle.
            SoundRelease(handle);
            EXPECT_EQ(PlatformJournal::Of(Api::Release).size(), names ? 1u : 0u) << row.part << ", handle " << handle;
        }
    }
}

TEST_F(SoundBankDecisionTest, LoopAndPlayResultDecideFlagsAndResult)
{
    // The flag is written as uint64_t so that it can be compared with the journal's recorded
    // argument.
    for (const auto& [loop, flags] : {std::pair{1, uint64_t{DSBPLAY_LOOPING}}, std::pair{0, uint64_t{0}}}) {
        SetUp();
        SoundPlay(1, loop);
        // DirectSound's Play takes two other values before its flags, so the flags are argument 2.
        // With no call recorded, at(0) throws and the test fails instead of reading past the end.
        EXPECT_EQ(PlatformJournal::Of(Api::Play).at(0).args[2], flags) << "loop " << loop;
    }
    // HRESULT 1 is not negative, so the SUCCEEDED macro would accept it. Expecting 0 for it pins
    // the result to DS_OK itself.
    for (const auto& [result, started] : {std::pair{DS_OK, 1}, std::pair{HRESULT{1}, 0}}) {
        first_.playResult = result;
        EXPECT_EQ(SoundPlay(1, 0), started) << "Play gave " << result;
    }
}

// ---- Sound loading ------------------------------------------------------------

constexpr const char* GaugePath = "C:\\FS98\\GAUGES\\Kelmora.gau";

// Every case starts from a platform on which a load succeeds: an empty bank and a module that
// holds a "GEAR" sound. A row then spoils a single thing.
class SoundLoadDecisionTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ResetFakePlatform();
        SoundBank = SoundBankRecord{};
        // Registered after the reset, under the same path that Load passes, so the default load
        // finds its resource.
        FakeModules::AddResource(FakeModules::Add(GaugePath), "WAV", "GEAR", LoadableSoundImage());
    }
    void TearDown() override
    {
        // The slots and the device may point at this fixture's members or at objects of the fake
        // platform, so the bank forgets them before either goes away.
        SoundBank = SoundBankRecord{};
        ResetFakePlatform();
    }
    SoundHandle Load(const char* name = "GEAR") { return SoundLoad(nullptr, GaugePath, name); }
    // Every slot taken but `free` (1-based; 0 for none).
    void TakeSlots(int free)
    {
        // With free = 32 only slots[31] stays null. With free = 0 no index matches, since i + 1
        // starts at 1, and every slot is filled.
        for (int i = 0; i < SoundSlotCount; ++i) SoundBank.slots[i] = i + 1 == free ? nullptr : &taken_;
        // The count must not be 0 here, because a bank that has loaded nothing treats its slots as
        // empty whatever they hold, and the "no free slot" row would then load.
        SoundBank.loadedCount = SoundSlotCount;
    }

    // One buffer can stand in every slot, since these cases need the slots filled and do not play
    // them.
    FakeSoundBuffer taken_{"taken"};
    FakeSoundDevice device_{"earlier device"};
};

struct LoadPair {
    const char* part;
    std::function<void()> taken;      // arranges the platform so that the part holds
    std::function<void()> notTaken;   // the same with the part flipped
    // Lets the missing-resource row differ by name alone. The second half of each row loads "GEAR"
    // whatever stands here.
    const char* sound = "GEAR";       // the resource the taken case asks for
};

// Each guard of a load, on its own: taken, the load gives 0; not taken, it
// gives a slot.
TEST_F(SoundLoadDecisionTest, EachGuardOfALoadFailsItOnItsOwn)
{
    // For parts that the plain setup already satisfies, so nothing needs arranging.
    auto nothing = [] {};
    // The rows follow a load through its stages: a slot, the device, the resource, the buffer, the
    // lock. Each spoils one stage and leaves the others working, so a result of 0 can be put down
    // to that stage.
    const LoadPair rows[] = {
        {"no free slot", [this] { TakeSlots(0); }, [this] { TakeSlots(32); }},
        {"no device object", [] { PlatformFaults::Fail(Api::DirectSoundCreate, 1); }, nothing},
        {"no such resource", nothing, nothing, "NOSUCHSOUND"},
        {"buffer refused", [] { PlatformFaults::Fail(Api::CreateSoundBuffer, 1); }, nothing},
        {"lock refused", [] { PlatformFaults::Fail(Api::Lock, 1); }, nothing},
    };
    for (const LoadPair& row : rows) {
        SetUp();
        row.taken();
        EXPECT_EQ(Load(row.sound), 0) << row.part;
        // Puts back the slots and the injected fault from the first half. It has to come before
        // notTaken, whose arrangement it would otherwise wipe out.
        SetUp();
        row.notTaken();
        EXPECT_NE(Load("GEAR"), 0) << "not " << row.part;
    }
}

TEST_F(SoundLoadDecisionTest, AnEarlierDeviceIsUsedAndNoNewOneMade)
{
    for (bool earlier : {true, false}) {
        SetUp();
        // Without this the bank has no device after SetUp, and the load has to create one.
        if (earlier) SoundBank.device = &device_;
        // Slot 1 in both cases: having a device takes up no slot.
        EXPECT_EQ(Load(), 1);
        EXPECT_EQ(PlatformJournal::Of(Api::DirectSoundCreate).size(), earlier ? 0u : 1u) << earlier;
        // The journal names the object each call was made on, which proves that the buffer came
        // from the expected device and not merely that no second one was created.
        EXPECT_EQ(PlatformJournal::Of(Api::CreateSoundBuffer).at(0).object, earlier ? "earlier device" : "device 1");
    }
}

// While nothing has loaded, whatever the slots hold counts as empty.
TEST_F(SoundLoadDecisionTest, BeforeTheFirstLoadEverySlotIsFree)
{
    // Slot 1 is filled in both cases. With a loadedCount of 0 it is handed out all the same; with
    // 1 its content counts and the search moves on to slot 2.
    for (const auto& [loaded, slot] : {std::pair{0, 1}, std::pair{1, 2}}) {
        SetUp();
        SoundBank.slots[0] = &taken_;
        SoundBank.loadedCount = loaded;
        EXPECT_EQ(SoundFindFreeSlot(), slot) << "loadedCount " << loaded;
    }
}

struct FillPair {
    const char* part;
    // Whether the real pointer is passed; false passes null in its place.
    bool buffer, data;
    DWORD size;
};

// Any one of a null buffer, null data or a size of 0 refuses the fill; with
// none of them it fills.
TEST(SoundFillDecisionTest, EachPartOfTheRefusalRefusesOnItsOwn)
{
    FakeSoundBuffer buffer("buffer", 4);
    const BYTE data[4] = {1, 2, 3, 4};
    const FillPair rows[] = {
        {"no buffer", false, true, 4},
        {"no data", true, false, 4},
        {"size 0", true, true, 0},
    };
    for (const FillPair& row : rows) {
        EXPECT_EQ(SoundFillBuffer(row.buffer ? &buffer : nullptr, row.data ? data : nullptr, row.size), 0)
            << row.part;
        // The same buffer must accept a good fill right after each refusal, so a refusal may not
        // leave it unusable.
        EXPECT_EQ(SoundFillBuffer(&buffer, data, 4), 1) << "not " << row.part;
    }
    // Checks that a result of 1 means the bytes arrived, all four and in order, and not only that
    // the call reported success.
    EXPECT_EQ(buffer.contents, (std::vector<BYTE>{1, 2, 3, 4}));
}

}  // namespace
