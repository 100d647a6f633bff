// One pass of EvaluateAlerts over the demo flight from the state at load,
// for callgrind, which counts the instructions inside EvaluateAlerts. It
// needs nothing beyond the gauge's code and the flight reader, so that it
// also builds as 32-bit x87 code with the module's options. No sound is
// loaded, so a callout costs only the sound bank's look-up of an empty
// handle; a click of the flight toggles the cancel between evaluations, as
// the host would. Prints the number of evaluations and how often each lamp
// came on.
#include <cstdio>
#include <vector>

#include "alert/alert_evaluation.h"
#include "alert/lamps.h"
#include "bench_flight.h"

int main()
{
    const std::vector<BenchUpdate> updates = ReadBenchFlight(KELMORA_BENCH_FLIGHT);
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
