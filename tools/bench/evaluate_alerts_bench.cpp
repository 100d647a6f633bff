// EvaluateAlerts over the bench flight, in two ways: timed by Google
// Benchmark, and once through for callgrind (--one-pass), which counts the
// instructions inside EvaluateAlerts. No sound is loaded, so a callout costs
// only the sound bank's look-up of an empty handle.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>

#include "alert/alert_evaluation.h"
#include "bench_flight.h"

namespace {

const std::vector<FlightSample>& Samples()
{
    static const std::vector<FlightSample> samples = BenchFlightSamples();
    return samples;
}

// One iteration is one pass over the whole flight; the state carries on from
// pass to pass as it does from flight to flight.
void EvaluateAlertsOverTheBenchFlight(benchmark::State& state)
{
    const std::vector<FlightSample>& samples = Samples();
    AlertState = AlertStateAtLoad;
    for (auto _ : state)
        for (const FlightSample& sample : samples) EvaluateAlerts(sample);
    state.counters["evaluations"] = static_cast<double>(samples.size());
}
BENCHMARK(EvaluateAlertsOverTheBenchFlight);

// One pass from the state at load; prints the number of evaluations and how
// often each lamp came on.
int OnePass()
{
    const std::vector<FlightSample>& samples = Samples();
    AlertState = AlertStateAtLoad;
    int redLit = 0, yellowLit = 0;
    for (const FlightSample& sample : samples) {
        const int32_t red = AlertState.warningLatch, yellow = AlertState.glideslopeLatch;
        EvaluateAlerts(sample);
        redLit += !red && AlertState.warningLatch;
        yellowLit += !yellow && AlertState.glideslopeLatch;
    }
    std::printf("%zu evaluations\n%d red lamp lightings\n%d yellow lamp lightings\n", samples.size(), redLit,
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
