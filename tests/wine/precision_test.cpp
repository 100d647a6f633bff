// The alert arithmetic must give the IEEE double results its rules are
// written in, whatever precision the host left the x87 unit in. This flies
// one flight through AltitudeHook with the host's unit at 24, 53 and 64 bits
// and requires the same heights and the same alert state, bit for bit.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "alert/alert_evaluation.h"
#include "alert/flight_inputs.h"

namespace {

constexpr uint16_t PrecisionMask = 0x0300;
constexpr uint16_t Single = 0x0000;
constexpr uint16_t Double = 0x0200;
constexpr uint16_t Extended = 0x0300;

uint16_t ControlWord()
{
    uint16_t word;
    __asm__ __volatile__("fnstcw %0" : "=m"(word) : : "memory");
    return word;
}

void LoadControlWord(uint16_t word)
{
    __asm__ __volatile__("fldcw %0" : : "m"(word) : "memory");
}

struct Flight {
    std::vector<double> heights;
    std::vector<AlertStateRecord> states;
};

// A descent on the glideslope from 1400 ft to the ground, with the gear and
// flaps coming down and the altitudes chosen with many significant bits, so
// that any rounding to fewer bits shows in the heights and moves decisions
// that sit on their limits.
Flight Fly(uint16_t hostPrecision)
{
    const uint16_t testWord = ControlWord();
    const uint16_t hostWord = (testWord & ~PrecisionMask) | hostPrecision;
    AlertState = AlertStateAtLoad;
    for (TokenVariable& variable : TokenTable) variable.value = 0.0;
    Flight flight;
    volatile double altitudeM = 426.7200017;
    for (int update = 0; update < 900; ++update) {
        TokenTable[GroundElevationRow].value = 3.0000001 * 256;
        TokenTable[VerticalSpeedRow].value = -(1000.0 + update % 7 * 0.3333333) * 1.30048 / 60 * 60;
        TokenTable[AirspeedRow].value = 180.0 - update * 0.0333333;
        TokenTable[GearPositionRow].value = update > 200 ? 16383 : 0;
        TokenTable[FlapsPositionRow].value = update > 300 ? 16383 : update > 100 ? 8191.5 : 0;
        TokenTable[GlideslopeDeviationRow].value = -14.9999999 - update % 13;
        TokenTable[OnGroundRow].value = altitudeM < 6.0 ? 1 : 0;

        LoadControlWord(hostWord);
        const double height = AltitudeHook(altitudeM);
        const uint16_t after = ControlWord();
        LoadControlWord(testWord);

        EXPECT_EQ(after, hostWord) << "the hook must give the host its control word back";
        flight.heights.push_back(height);
        flight.states.push_back(AlertState);
        TokenTable[AltitudeRow].value = altitudeM;  // the look-up after the update
        if (altitudeM > 3.0) altitudeM = altitudeM - 0.4700001;
    }
    return flight;
}

TEST(X87Precision, TheHostsPrecisionSettingIsReal)
{
    // Without this the comparisons below would prove nothing.
    const uint16_t testWord = ControlWord();
    volatile double a = 426.7200017, b = 3.280843;
    LoadControlWord((testWord & ~PrecisionMask) | Single);
    volatile double single = a * b;
    LoadControlWord((testWord & ~PrecisionMask) | Double);
    volatile double full = a * b;
    LoadControlWord(testWord);
    EXPECT_NE(single, full);
}

TEST(X87Precision, EveryHostPrecisionGivesTheDoubleResults)
{
    const Flight reference = Fly(Double);
    for (uint16_t precision : {Single, Extended}) {
        const Flight flight = Fly(precision);
        ASSERT_EQ(flight.heights.size(), reference.heights.size());
        for (size_t n = 0; n < reference.heights.size(); ++n) {
            ASSERT_EQ(std::memcmp(&flight.heights[n], &reference.heights[n], sizeof(double)), 0)
                << "precision " << precision << ", update " << n;
            ASSERT_EQ(std::memcmp(&flight.states[n], &reference.states[n], sizeof(AlertStateRecord)), 0)
                << "precision " << precision << ", update " << n;
        }
    }
    // The flight reached the rules: the lamps lit on the way down.
    bool lit = false;
    for (const AlertStateRecord& state : reference.states)
        lit = lit || state.warningLatch || state.glideslopeLatch;
    EXPECT_TRUE(lit);
}

}  // namespace
