/*
 * Replays a flight file into samples, building each row's sample before that row refreshes the
 * shared token table.
 */
#include "bench_flight.h"

#include <cstdio>
#include <cstdlib>

#include "flight_file.h"

namespace {

// A look-up of the token table, as the host does after every update.
void LookUpTokens(const FlightRow& row)
{
    // A failed look-up stores 0.0, so no value lingers from an earlier row.
    for (TokenVariable& variable : TokenTable)
        if (!TokenValue(row, variable.token, &variable.value)) variable.value = 0.0;
}

}  // namespace

std::vector<BenchUpdate> ReadBenchFlight(const std::string& path)
{
    std::string error;
    const std::optional<Flight> flight = ReadFlightFile(path, error);
    if (!flight) {
        std::fprintf(stderr, "%s\n", error.c_str());
        std::exit(2);
    }
    std::vector<BenchUpdate> updates;
    // Needs at least one row. Samples 0 and 1 both see row 0's tokens, sample 2 sees row 1's.
    LookUpTokens(flight->rows.front());
    for (const FlightRow& row : flight->rows) {
        double altitudeM = 0;
        TokenValue(row, 73, &altitudeM);
        updates.push_back({MakeFlightSample(altitudeM), row.click});
        LookUpTokens(row);
    }
    return updates;
}
