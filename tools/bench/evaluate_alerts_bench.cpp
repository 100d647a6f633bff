// EvaluateAlerts over the demo flight, timed by Google Benchmark. No sound is
// loaded, so a callout costs only the sound bank's look-up of an empty
// handle; a click of the flight toggles the cancel between evaluations, as
// the host would. (evaluate_alerts_pass.cpp is the same flight once through,
// for counting instructions.)
#include <benchmark/benchmark.h>

#include "alert/alert_evaluation.h"
#include "alert/lamps.h"
#include "bench_flight.h"

namespace {

const std::vector<BenchUpdate>& Updates()
{
    static const std::vector<BenchUpdate> updates = ReadBenchFlight(KELMORA_BENCH_FLIGHT);
    return updates;
}

// One iteration is one pass over the whole flight; the state carries on from
// pass to pass as it does from flight to flight.
void EvaluateAlertsOverTheBenchFlight(benchmark::State& state)
{
    const std::vector<BenchUpdate>& updates = Updates();
    AlertState = AlertStateAtLoad;
    for (auto _ : state) {
        for (const BenchUpdate& update : updates) {
            if (update.click) GlideslopeCancelClick(0, 0);
            EvaluateAlerts(update.sample);
        }
    }
    state.counters["evaluations"] = static_cast<double>(updates.size());
}
BENCHMARK(EvaluateAlertsOverTheBenchFlight);

}  // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
