/*
 * Checks how the token table and the altitude argument become a flight sample, and how the
 * altitude hook passes that sample on to the evaluation. The conversion tests fill TokenTable and
 * call MakeFlightSample directly. The hook tests run on a fixture that also resets the alert state
 * and lends the altitude element a text buffer, and they read the effect from AlertState.
 * TokenTable is global, so SetTokens zeroes the rows a case does not name, and nothing leaks in
 * from an earlier one.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "alert/flight_inputs.h"
#include "alert_test_support.h"
#include "gauge/gauge_records.h"

namespace {

constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
constexpr double Inf = std::numeric_limits<double>::infinity();

// Token values as the host would leave them: nothing but the rows given.
void SetTokens(std::initializer_list<std::pair<TokenRow, double>> values)
{
    for (TokenVariable& variable : TokenTable) variable.value = 0.0;
    for (const auto& [row, value] : values) TokenTable[row].value = value;
}

class FlightInputsTest : public AlertTest {
protected:
    void SetUp() override
    {
        AlertTest::SetUp();
        SetTokens({});
        // Gives the hook something to erase; a buffer that began empty would pass the empty-text
        // check without the hook doing anything.
        std::strcpy(text_, "stale");
        AltitudeElement.text = text_;
    }
    void TearDown() override
    {
        // The global element must let go of text_ before the fixture object that holds it is
        // destroyed.
        AltitudeElement.text = nullptr;
        AlertTest::TearDown();
    }
    char text_[16];
};

TEST(TokenTableTest, HoldsTheNineTokensInTheirFixedOrderWithTheHostWordsZero)
{
    // Code picks rows by TokenRow index, so a token out of place would feed one quantity into
    // another one's field.
    const int32_t expected[TokenRowCount] = {2, 73, 65, 61, 333, 329, 41, 1, 60};
    for (int row = 0; row < TokenRowCount; ++row) {
        EXPECT_EQ(TokenTable[row].token, expected[row]) << "row " << row;
        for (uint8_t byte : TokenTable[row].hostHead) EXPECT_EQ(byte, 0);
        for (uint8_t byte : TokenTable[row].hostTail) EXPECT_EQ(byte, 0);
    }
}

struct HeightCase {
    const char* name;
    double altitudeM;
    double groundToken;
    double low, high;  // heightFt must lie in [low, high]
};

TEST(FlightSampleTest, HeightAboveGroundComesFromTheArgumentAndTheGroundToken)
{
    // The ground token counts 256 to the metre, so 300 m is 76800, and 76800 * 0.012815792 is
    // 984.2528 ft. Taken from 1000 m, 3280.843 ft, and less 9, that leaves about 2287.59 ft.
    const double over700m = 700 * 3.280843 - 9;
    const HeightCase cases[] = {
        {"1000 m over ground at 300 m", 1000, 300 * 256.0, over700m - 0.001, over700m + 0.001},
        // 0.012815792 is a little less than 3.280843 / 256.
        {"standing on the ground reads just above -9", 300, 300 * 256.0, -9.0 + 1e-12, -9.0 + 0.001},
        {"sea level", 0, 0, -9.0, -9.0},
    };
    for (const HeightCase& c : cases) {
        SetTokens({{GroundElevationRow, c.groundToken}});
        const double h = MakeFlightSample(c.altitudeM).heightFt;
        EXPECT_GE(h, c.low) << c.name;
        EXPECT_LE(h, c.high) << c.name;
    }
}

struct VerticalSpeedCase {
    double token65;
    double fpm;
    int32_t wholeFpm;
};

TEST(FlightSampleTest, VerticalSpeedIsFeetPerMinuteCutTowardZero)
{
    // Token 65 is feet per minute times 1.30048, so -1300.48 reads as -1000. The fractional rows
    // tell cutting from rounding and from flooring: -999.63 must give -999, not -1000, and -0.5
    // must give 0, not -1.
    const VerticalSpeedCase cases[] = {
        {-1000 * 1.30048, -1000, -1000},
        {-999.63 * 1.30048, -999.63, -999},
        {999.63 * 1.30048, 999.63, 999},
        {299.89 * 1.30048, 299.89, 299},
        {-0.5 * 1.30048, -0.5, 0},
        {0, 0, 0},
    };
    for (const VerticalSpeedCase& c : cases) {
        SetTokens({{VerticalSpeedRow, c.token65}});
        const FlightSample sample = MakeFlightSample(0);
        EXPECT_NEAR(sample.verticalSpeedFpm, c.fpm, 1e-9) << c.token65;
        EXPECT_EQ(sample.verticalSpeedWholeFpm, c.wholeFpm) << c.token65;
    }
}

TEST(FlightSampleTest, TheOtherFieldsAreTheTokensUnchangedOrConvertedToFeet)
{
    SetTokens({{AltitudeRow, 1000}, {AirspeedRow, 143.5}, {GearPositionRow, 16383},
               {FlapsPositionRow, 8191}, {GlideslopeDeviationRow, -17.25}});
    const FlightSample sample = MakeFlightSample(0);
    // The altitude comes from token 73 even though the argument is 0. The fields below are
    // compared exactly, so a rounded airspeed or a lost deviation sign would show.
    EXPECT_DOUBLE_EQ(sample.altitudeFt, 3280.843);
    EXPECT_EQ(sample.airspeedKt, 143.5);
    EXPECT_EQ(sample.gearPosition, 16383);
    EXPECT_EQ(sample.flapsPosition, 8191);
    EXPECT_EQ(sample.glideslopeDeviation, -17.25);
}

TEST(FlightSampleTest, OnGroundIsAnyPositiveValueOfToken60)
{
    // NaN fails every ordered comparison and so counts as airborne. 1e-300 is there because
    // cutting the token to a whole number before the comparison would turn it into 0.
    const std::pair<double, bool> cases[] = {
        {0, false}, {-1, false}, {-0.0, false}, {NaN, false}, {-Inf, false},
        {1, true}, {1e-300, true}, {Inf, true},
    };
    for (const auto& [token60, onGround] : cases) {
        SetTokens({{OnGroundRow, token60}});
        EXPECT_EQ(MakeFlightSample(0).onGround, onGround) << token60;
    }
}

TEST(FlightSampleTest, TokenOneChangesNothing)
{
    SetTokens({{GroundElevationRow, 12800}, {AltitudeRow, 500}, {VerticalSpeedRow, -2000},
               {AirspeedRow, 140}, {GearPositionRow, 16383}});
    // Taken while token 1 is still zero. If a NaN from that token reached a floating-point field,
    // the comparison would fail, as NaN equals nothing.
    const FlightSample reference = MakeFlightSample(500);
    for (double token1 : {1.0, -1e300, NaN, Inf}) {
        TokenTable[UnusedRow].value = token1;
        const FlightSample sample = MakeFlightSample(500);
        EXPECT_EQ(sample.heightFt, reference.heightFt) << token1;
        EXPECT_EQ(sample.altitudeFt, reference.altitudeFt) << token1;
        EXPECT_EQ(sample.verticalSpeedFpm, reference.verticalSpeedFpm) << token1;
        EXPECT_EQ(sample.verticalSpeedWholeFpm, reference.verticalSpeedWholeFpm) << token1;
        EXPECT_EQ(sample.airspeedKt, reference.airspeedKt) << token1;
        EXPECT_EQ(sample.gearPosition, reference.gearPosition) << token1;
        EXPECT_EQ(sample.flapsPosition, reference.flapsPosition) << token1;
        EXPECT_EQ(sample.glideslopeDeviation, reference.glideslopeDeviation) << token1;
        EXPECT_EQ(sample.onGround, reference.onGround) << token1;
    }
}

struct WholeNumberCase {
    double value;
    int32_t whole;
};

TEST(WholeNumberTest, IsDefinedForEveryDouble)
{
    // A plain cast of NaN or of an out-of-range double to int32_t is undefined in C++, so NaN must
    // give 0 and the rest must stop at the nearer limit. 2147483647.9 and -2147483648.9 are the
    // edge cases that cut to exactly those limits.
    const WholeNumberCase cases[] = {
        {NaN, 0},
        {Inf, INT32_MAX},
        {-Inf, INT32_MIN},
        {1e300, INT32_MAX},
        {-1e300, INT32_MIN},
        {2147483647.9, INT32_MAX},
        {2147483648.0, INT32_MAX},
        {-2147483648.9, INT32_MIN},
        {-2147483649.0, INT32_MIN},
        {-2147483647.5, -2147483647},
        {-0.99, 0},
        {12345.99, 12345},
        {-12345.99, -12345},
    };
    for (const WholeNumberCase& c : cases) EXPECT_EQ(WholeNumber(c.value), c.whole) << c.value;
}

TEST_F(FlightInputsTest, HookReturnsTheHeightAndEmptiesTheText)
{
    SetTokens({{GroundElevationRow, 300 * 256.0}});
    EXPECT_NEAR(AltitudeHook(1000), 700 * 3.280843 - 9, 0.001);
    EXPECT_EQ(text_[0], '\0');
}

TEST_F(FlightInputsTest, HookWithoutATextBufferStillEvaluates)
{
    // SetUp lent a buffer, so it is taken away here. The recorded maximum altitude then proves
    // that the evaluation ran, not merely that the hook returned.
    AltitudeElement.text = nullptr;
    SetTokens({{GearPositionRow, GearDown}, {AltitudeRow, 100}});
    AltitudeHook(100);
    EXPECT_EQ(AlertState.maxAltitudeFt, 328);  // the armed envelope took token 73
}

// The argument is this update's altitude; token 73 in the table is the one
// looked up at the end of the previous update.
TEST_F(FlightInputsTest, HeightTakesTheArgumentAndAltitudeTakesToken73)
{
    // Gear down and flaps up arm the altitude-loss envelope, whose highest
    // altitude shows which altitude the evaluation was given.
    SetTokens({{GearPositionRow, GearDown}, {AltitudeRow, 100}});
    const double height = AltitudeHook(200);
    EXPECT_NEAR(height, 200 * 3.280843 - 9, 1e-9);
    EXPECT_EQ(AlertState.maxAltitudeFt, 328);  // 100 m, not 200 m

    TokenTable[AltitudeRow].value = 200;  // the look-up after that update
    AltitudeHook(200);
    // 200 m is 656.17 ft, kept as a whole number. The first update had the same argument but left
    // 328, so only the changed table row can have raised it.
    EXPECT_EQ(AlertState.maxAltitudeFt, 656);
}

uint16_t ControlWord()
{
    uint16_t word;
    __asm__ __volatile__("fnstcw %0" : "=m"(word));
    return word;
}

void LoadControlWord(uint16_t word)
{
    __asm__ __volatile__("fldcw %0" : : "m"(word));
}

TEST_F(FlightInputsTest, HookGivesTheHostItsX87ControlWordBack)
{
    const uint16_t original = ControlWord();
    for (uint16_t precision : {0x0000, 0x0200, 0x0300}) {  // 24, 53 and 64 bits
        // Replaces only the two precision bits; the host's rounding mode and exception masks stay
        // as they were found.
        const uint16_t host = (original & ~0x0300) | precision;
        LoadControlWord(host);
        AltitudeHook(300);
        EXPECT_EQ(ControlWord(), host);
    }
    // The control word belongs to the thread, so the last precision tried would otherwise carry
    // over into later tests.
    LoadControlWord(original);
}

// A host that hands over NaN, an infinity or a huge number must not take the
// module down; every conversion stays defined (the sanitizers watch), and
// the heights come back as computed.
TEST_F(FlightInputsTest, NonFiniteAndHugeInputsRunCleanThroughEveryRow)
{
    const double extremes[] = {NaN, Inf, -Inf, 1e300, -1e300};
    for (int row = 0; row < TokenRowCount; ++row) {
        for (double extreme : extremes) {
            // Counters and the maximum altitude reached with one extreme value would otherwise
            // colour the next case.
            AlertState = AlertStateAtLoad;
            // A descent with the gear down and flaps up over 400 ft, so that
            // every envelope is near its inputs.
            SetTokens({{GroundElevationRow, 0}, {AltitudeRow, 122}, {VerticalSpeedRow, -20000},
                       {AirspeedRow, 150}, {GearPositionRow, GearDown}, {GlideslopeDeviationRow, -30}});
            TokenTable[row].value = extreme;
            // Read after the extreme is in place, because the ground row is the only one that
            // moves the height: an infinite ground token gives an infinity of the opposite sign.
            // For every other row this is 400.26 - 9, about 391.26 ft.
            const double expected = 122 * 3.280843 - TokenTable[GroundElevationRow].value * 0.012815792 - 9;
            for (int update = 0; update < 60; ++update) {
                const double h = AltitudeHook(122);
                // NaN is unequal even to itself, so it needs its own check. Equal infinities do
                // compare equal and can take the exact comparison.
                if (std::isnan(expected)) EXPECT_TRUE(std::isnan(h));
                else EXPECT_EQ(h, expected) << "row " << row << " value " << extreme;
            }
        }
    }
    // Now the extreme is the argument itself and the table stays ordinary, so the height goes wild
    // while the altitude remains about 400 ft.
    for (double extreme : extremes) {
        AlertState = AlertStateAtLoad;
        SetTokens({{GearPositionRow, GearDown}, {AltitudeRow, 122}});
        const double h = AltitudeHook(extreme);
        if (std::isnan(extreme)) EXPECT_TRUE(std::isnan(h));
        else EXPECT_EQ(h, extreme * 3.280843 - 9) << extreme;
    }
}

// Every comparison with NaN is false, so a NaN height puts no counter
// forward, however steep the descent the tokens describe.
TEST_F(FlightInputsTest, ANaNHeightCountsNothing)
{
    SetTokens({{AltitudeRow, 122}, {VerticalSpeedRow, -20000}, {AirspeedRow, 150}});
    for (int update = 0; update < 200; ++update) AltitudeHook(NaN);
    const int32_t AlertStateRecord::*counters[] = {
        &AlertStateRecord::sinkRateCount, &AlertStateRecord::pullUpCount,
        &AlertStateRecord::dontSinkCount, &AlertStateRecord::tooLowGearCount,
        &AlertStateRecord::gearUpTerrainLowCount, &AlertStateRecord::gearUpTerrainHighCount,
        &AlertStateRecord::tooLowFlapsCount, &AlertStateRecord::flapsUpTerrainLowCount,
        &AlertStateRecord::flapsUpTerrainHighCount, &AlertStateRecord::glideslopeUpperCount,
        &AlertStateRecord::glideslopeLowerCount, &AlertStateRecord::glideslopeLoudCount,
    };
    // Compares with the load-time record, not with zero, so the check also holds for a counter
    // that starts at another value.
    for (auto counter : counters) EXPECT_EQ(AlertState.*counter, AlertStateAtLoad.*counter);
    // The hook is called directly, without Evaluate emptying the journal in between, so this
    // covers all 200 updates.
    EXPECT_TRUE(PlatformJournal::Played().empty());
}

}  // namespace
