// The alert arithmetic must give the IEEE double results its rules are
// written in, whatever the host left the x87 unit in, and the host must get
// its unit back as it was. This flies one flight through AltitudeHook with
// the host's unit at 24, 53 and 64 bits, in other rounding modes and with
// exceptions unmasked, and requires the same heights and the same alert
// state, bit for bit, and after every call the host's own control word,
// exception flags and register stack.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "alert/alert_evaluation.h"
#include "alert/flight_inputs.h"

namespace {

constexpr uint16_t PrecisionMask = 0x0300;
constexpr uint16_t Single = 0x0000;
constexpr uint16_t Double = 0x0200;
constexpr uint16_t Extended = 0x0300;

// The x87 environment as fnstenv stores it in 32-bit protected mode.
struct Environment {
    uint16_t control, unused0;
    uint16_t status, unused1;
    uint16_t tags, unused2;
    uint32_t instructionAndOperand[4];
};
static_assert(sizeof(Environment) == 28);

// The parts of the status word the host must find as it left them: the six
// exception flags, the stack fault and the top of the stack. (The condition
// codes are left to each instruction.)
constexpr uint16_t HostsStatus = 0x003F | 0x0040 | 0x3800;
constexpr uint16_t AllRegistersEmpty = 0xFFFF;

// Both clobber the whole register stack, so that the compiler holds no
// value of its own there while the environment is read or replaced.
Environment CurrentEnvironment()
{
    Environment environment;
    // fnstenv masks every exception afterwards; fldenv puts the masks back.
    __asm__ __volatile__("fnstenv %0\n\tfldenv %0"
                         : "=m"(environment)
                         :
                         : "memory", "st", "st(1)", "st(2)", "st(3)", "st(4)", "st(5)", "st(6)", "st(7)");
    return environment;
}

void LoadEnvironment(const Environment& environment)
{
    __asm__ __volatile__("fldenv %0"
                         :
                         : "m"(environment)
                         : "memory", "st", "st(1)", "st(2)", "st(3)", "st(4)", "st(5)", "st(6)", "st(7)");
}

uint16_t ControlWord()
{
    return CurrentEnvironment().control;
}

void LoadControlWord(uint16_t word)
{
    __asm__ __volatile__("fldcw %0" : : "m"(word) : "memory");
}

// What the host leaves the unit in when it calls the gauge: a whole control
// word and the exception flags already raised. A flag is raised only where
// its exception is masked, or the host itself would trap.
struct HostUnit {
    uint16_t controlWord;
    uint16_t flags;
};

struct Flight {
    std::vector<double> heights;
    std::vector<AlertStateRecord> states;
};

double Bits(uint64_t bits)
{
    double value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

// A descent on the glideslope from 1400 ft to the ground, with the gear and
// flaps coming down and the altitudes chosen with many significant bits, so
// that any rounding to fewer bits shows in the heights and moves decisions
// that sit on their limits. Then updates with inputs no sound host gives:
// infinite ground and altitude (a height of infinity minus infinity, an
// invalid operation) and a signalling NaN.
Flight Fly(HostUnit unit)
{
    const Environment test = CurrentEnvironment();
    Environment host = test;
    host.control = unit.controlWord;
    host.status = uint16_t((test.status & ~0x003F) | unit.flags);
    AlertState = AlertStateAtLoad;
    for (TokenVariable& variable : TokenTable) variable.value = 0.0;
    Flight flight;
    volatile double altitudeM = 426.7200017;
    bool unitWasBack = true;  // told once a flight
    for (int update = 0; update < 920; ++update) {
        TokenTable[GroundElevationRow].value = 3.0000001 * 256;
        TokenTable[VerticalSpeedRow].value = -(1000.0 + update % 7 * 0.3333333) * 1.30048 / 60 * 60;
        TokenTable[AirspeedRow].value = 180.0 - update * 0.0333333;
        TokenTable[GearPositionRow].value = update > 200 ? 16383 : 0;
        TokenTable[FlapsPositionRow].value = update > 300 ? 16383 : update > 100 ? 8191.5 : 0;
        TokenTable[GlideslopeDeviationRow].value = -14.9999999 - update % 13;
        TokenTable[OnGroundRow].value = altitudeM < 6.0 ? 1 : 0;
        if (update >= 900) {
            TokenTable[GroundElevationRow].value = Bits(0x7FF0000000000000);  // +infinity
            TokenTable[GlideslopeDeviationRow].value = Bits(0x7FF4000000000000);  // signalling NaN
            altitudeM = Bits(0x7FF0000000000000);
        }

        LoadEnvironment(host);
        const double height = AltitudeHook(altitudeM);
        const Environment after = CurrentEnvironment();
        LoadEnvironment(test);

        const bool unitBack = after.control == host.control &&
                              (after.status & HostsStatus) == (host.status & HostsStatus) &&
                              after.tags == AllRegistersEmpty;
        if (!unitBack && unitWasBack) {
            ADD_FAILURE() << "update " << update << ": control word " << std::hex << after.control << ", status "
                          << after.status << ", tags " << after.tags << " after the hook; the host had "
                          << host.control << ", " << host.status << ", " << AllRegistersEmpty;
            unitWasBack = false;
        }
        flight.heights.push_back(height);
        flight.states.push_back(AlertState);
        TokenTable[AltitudeRow].value = altitudeM;  // the look-up after the update
        if (altitudeM > 3.0) altitudeM = altitudeM - 0.4700001;
    }
    return flight;
}

void ExpectSameFlight(const Flight& flight, const Flight& reference, const char* what)
{
    ASSERT_EQ(flight.heights.size(), reference.heights.size());
    for (size_t n = 0; n < reference.heights.size(); ++n) {
        ASSERT_EQ(std::memcmp(&flight.heights[n], &reference.heights[n], sizeof(double)), 0)
            << what << ", update " << n;
        ASSERT_EQ(std::memcmp(&flight.states[n], &reference.states[n], sizeof(AlertStateRecord)), 0)
            << what << ", update " << n;
    }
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
    const uint16_t testWord = ControlWord();
    const Flight reference = Fly({uint16_t((testWord & ~PrecisionMask) | Double), 0});
    for (uint16_t precision : {Single, Extended}) {
        const Flight flight = Fly({uint16_t((testWord & ~PrecisionMask) | precision), 0});
        ExpectSameFlight(flight, reference, precision == Single ? "single" : "extended");
    }
    // The flight reached the rules: the lamps lit on the way down.
    bool lit = false;
    for (const AlertStateRecord& state : reference.states)
        lit = lit || state.warningLatch || state.glideslopeLatch;
    EXPECT_TRUE(lit);
}

// Whole control words and flags a host may leave: each rounding mode the
// rules are not written in, exceptions unmasked, and flags the host raised
// itself, which it must find again while the evaluation's own are dropped.
TEST(X87Environment, EveryHostUnitGivesTheSameFlightAndGetsItsUnitBack)
{
    const Flight reference = Fly({0x027F, 0});
    const struct {
        HostUnit unit;
        const char* what;
    } rows[] = {
        {{0x0C7F, 0}, "24 bits, toward zero"},
        {{0x0F7F, 0}, "64 bits, toward zero"},
        {{0x067F, 0}, "53 bits, toward minus infinity"},
        {{0x027E, 0}, "invalid operation unmasked"},
        {{0x0240, 0}, "every exception unmasked"},
        {{0x037F, 0x0024}, "division by zero and inexact already raised"},
        {{0x027E, 0x0020}, "inexact raised, invalid operation unmasked"},
    };
    for (const auto& row : rows) ExpectSameFlight(Fly(row.unit), reference, row.what);
    // The inputs reached the invalid operation they were chosen for.
    EXPECT_NE(reference.heights.back(), reference.heights.back());
}

// Products past the largest double: the x87 holds them with its wider
// exponent, but the rules' double arithmetic makes them infinite, and a
// difference of infinities stays infinite (or is not a number) rather than
// coming back into range.
TEST(X87Range, ProductsBeyondTheDoublesAreInfiniteAsInDoubleArithmetic)
{
    const struct {
        double altitudeM, groundToken;
    } rows[] = {
        {5.5e307, 1.7e308},   // 1.8e308 ft less 2.2e306 ft would fit a double again
        {-5.5e307, -1.7e308},
        {1.7e308, 0.0},
    };
    for (const uint16_t word : {uint16_t(0x027F), uint16_t(0x037F), uint16_t(0x007F)}) {
        for (const auto& row : rows) {
            TokenTable[GroundElevationRow].value = row.groundToken;
            volatile double altitudeM = row.altitudeM;
            const Environment test = CurrentEnvironment();
            Environment host = test;
            host.control = word;
            LoadEnvironment(host);
            const double height = AltitudeHook(altitudeM);
            LoadEnvironment(test);
            EXPECT_TRUE(std::isinf(height) && (height > 0) == (row.altitudeM > 0))
                << "altitude " << row.altitudeM << " m, token 2 " << row.groundToken << ", control word " << std::hex
                << word << ": height " << height;
        }
    }
    TokenTable[GroundElevationRow].value = 0.0;
    AlertState = AlertStateAtLoad;
}

}  // namespace
