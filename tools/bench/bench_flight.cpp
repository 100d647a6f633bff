#include "bench_flight.h"

#include "random_flight.h"

namespace {

// Three flights of the random-flight generator from this seed: 31700
// updates, about 30 minutes of flying, with SINKRATE, PULLUP, DONTSINK, GEAR,
// TOLOTERRAIN and GLIDESLOPE among their callouts.
constexpr uint64_t BenchFlightSeed = 7;
constexpr int64_t BenchFlights = 3;

}  // namespace

std::vector<FlightSample> BenchFlightSamples()
{
    RandomFlights flights(BenchFlightSeed, HostGlitches::None);
    std::vector<FlightSample> samples;
    for (TokenVariable& variable : TokenTable) variable.value = 0.0;
    while (flights.flights() <= BenchFlights) {
        const TokenFrame now = flights.Next();
        // The token table holds the previous update's look-up, the altitude
        // argument is this update's.
        samples.push_back(MakeFlightSample(now.value[AltitudeRow]));
        for (int row = 0; row < TokenRowCount; ++row) TokenTable[row].value = now.value[row];
    }
    return samples;
}
