#include "alert/flight_inputs.h"

#include "alert/alert_evaluation.h"
#include "gauge/gauge_records.h"

TokenVariable TokenTable[TokenRowCount] = {
    {2, {}, 0.0, {}},     // GroundElevationRow
    {73, {}, 0.0, {}},    // AltitudeRow
    {65, {}, 0.0, {}},    // VerticalSpeedRow
    {61, {}, 0.0, {}},    // AirspeedRow
    {333, {}, 0.0, {}},   // GearPositionRow
    {329, {}, 0.0, {}},   // FlapsPositionRow
    {41, {}, 0.0, {}},    // GlideslopeDeviationRow
    {1, {}, 0.0, {}},     // UnusedRow
    {60, {}, 0.0, {}},    // OnGroundRow
};

namespace {

constexpr double FeetPerMetre = 3.280843;
// 3.280843 / 256 cut to these digits; slightly less than the true quotient,
// so a height over ground at the aircraft's own altitude comes out a hair
// above -9 ft rather than exactly at it.
constexpr double FeetPer256thMetre = 0.012815792;
// Every height above ground is taken 9 ft lower than the simulator's
// altitude over ground.
constexpr double HeightBiasFt = 9.0;
// 256 / (60 * 3.280843), rounded: 1/256 m/s divided by this is ft/min.
constexpr double VerticalSpeedDivisor = 1.30048;

// The x87 unit as the evaluation needs it: 53-bit precision, round to
// nearest, every exception masked. Hosts that drive 3D hardware often leave
// the unit at 24 bits or in another rounding mode, which would move every
// threshold the rules are written against; a host that unmasks exceptions
// would trap on the NaN and infinite inputs the rules handle.
constexpr uint16_t EvaluationControlWord = 0x027F;

// The x87 environment as fnstenv stores it in 32-bit protected mode: the
// control, status and tag words and the last instruction and operand.
struct X87Environment {
    uint8_t bytes[28];
};

double TokenValue(TokenRow row)
{
    return TokenTable[row].value;
}

// The x87 keeps a product in a register with the extended exponent, so a
// product that overflows a double would stay finite there and a difference
// of two such products could come out as an ordinary height. Stored as a
// double, it is what the rules' double arithmetic gives: infinity.
double AsDouble(double value)
{
    __asm__("" : "+m"(value));
    return value;
}

// Kept out of line so that none of its arithmetic can be scheduled outside
// the control-word change that brackets the call.
__attribute__((noinline)) double SampleAndEvaluate(double altitudeM)
{
    const FlightSample sample = MakeFlightSample(altitudeM);
    // The element exists only to have this callback run; it shows no text.
    // The host stores the buffer's address before it first calls us, but a
    // host that has not must not bring the module down.
    if (AltitudeElement.text != nullptr) AltitudeElement.text[0] = '\0';
    EvaluateAlerts(sample);
    return sample.heightFt;
}

}  // namespace

FlightSample MakeFlightSample(double altitudeM)
{
    FlightSample sample;
    sample.heightFt =
        AsDouble(altitudeM * FeetPerMetre) - AsDouble(TokenValue(GroundElevationRow) * FeetPer256thMetre) - HeightBiasFt;
    sample.altitudeFt = TokenValue(AltitudeRow) * FeetPerMetre;
    sample.verticalSpeedFpm = TokenValue(VerticalSpeedRow) / VerticalSpeedDivisor;
    sample.verticalSpeedWholeFpm = WholeNumber(sample.verticalSpeedFpm);
    sample.airspeedKt = TokenValue(AirspeedRow);
    sample.gearPosition = TokenValue(GearPositionRow);
    sample.flapsPosition = TokenValue(FlapsPositionRow);
    sample.glideslopeDeviation = TokenValue(GlideslopeDeviationRow);
    sample.onGround = TokenValue(OnGroundRow) > 0.0;
    return sample;
}

double __stdcall AltitudeHook(double altitudeM)
{
    // The host's environment is saved whole and given back whole: its
    // control word and its exception flags return, and the flags that the
    // evaluation raised are dropped, so that a host with exceptions unmasked
    // does not trap on its own next x87 instruction. The argument counts as
    // rewritten by the save, so that the compiler loads it only afterwards:
    // a value pushed before fnstenv would come back with the host's
    // environment, and a load under the host's word could trap.
    X87Environment host;
    __asm__ __volatile__("fnstenv %0" : "=m"(host), "+m"(altitudeM) : : "memory");
    const uint16_t evaluation = EvaluationControlWord;
    __asm__ __volatile__("fldcw %0" : : "m"(evaluation) : "memory");
    // Kept in extended format while the environment is restored: the host's
    // tag word marks every register empty, so the result is pushed only
    // afterwards, and an extended load raises no exception whatever the
    // host has unmasked.
    const long double heightFt = SampleAndEvaluate(altitudeM);
    double result;
    __asm__ __volatile__("fldenv %1\n\tfldt %2" : "=t"(result) : "m"(host), "m"(heightFt) : "memory");
    return result;
}
