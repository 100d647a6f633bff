// EvaluateAlerts over the demo flight, in two ways: timed by Google
// Benchmark, and once through for callgrind (--one-pass), which counts the
// instructions inside EvaluateAlerts. No sound is loaded, so a callout costs
// only the sound bank's look-up of an empty handle; a click of the flight
// toggles the cancel between evaluations, as the host would.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>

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

// One pass from the state at load; prints the number of evaluations and how
// often each lamp came on.
int OnePass()
{
    const std::vector<BenchUpdate>& updates = Updates();
    AlertState = AlertStateAtLoad;
    int redLit = 0, yellowLit = 0;
    for (const BenchUpdate& update : updates) {
        const int32_t red = AlertState.warningLatch, yellow = AlertState.glideslopeLatch;
        if (update.click) GlideslopeCancelClick(0, 0);
        EvaluateAlerts(update.sample);
        redLit += !red && AlertState.warningLatch;
        yellowLit += !yellow && AlertState.glideslopeLatch;
    }
    std::printf("%zu evaluations\n%d red lamp lightings\n%d yellow lamp lightings\n", updates.size(), redLit,
                yellowLit);
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc == 2 && std::strcmp(argv[1], "--one-pass") == 0) return OnePass();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
