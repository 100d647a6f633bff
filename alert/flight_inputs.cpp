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

// The x87 precision-control field of the control word, and its 53-bit
// setting. Hosts that drive 3D hardware often leave the unit at 24 bits,
// which would move every threshold the rules are written against.
constexpr uint16_t PrecisionControlMask = 0x0300;
constexpr uint16_t DoublePrecision = 0x0200;

uint16_t X87ControlWord()
{
    uint16_t word;
    __asm__ __volatile__("fnstcw %0" : "=m"(word) : : "memory");
    return word;
}

void SetX87ControlWord(uint16_t word)
{
    __asm__ __volatile__("fldcw %0" : : "m"(word) : "memory");
}

double TokenValue(TokenRow row)
{
    return TokenTable[row].value;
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
        altitudeM * FeetPerMetre - TokenValue(GroundElevationRow) * FeetPer256thMetre - HeightBiasFt;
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
    const uint16_t hostControlWord = X87ControlWord();
    SetX87ControlWord((hostControlWord & ~PrecisionControlMask) | DoublePrecision);
    const double heightFt = SampleAndEvaluate(altitudeM);
    SetX87ControlWord(hostControlWord);
    return heightFt;
}
