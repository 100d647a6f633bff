// One pass of EvaluateAlerts over the demo flight from the state at load,
// for callgrind, which counts the instructions inside EvaluateAlerts. It
// needs nothing beyond the gauge's code and the flight reader, so that it
// also builds as 32-bit x87 code with the module's options. No sound is
// loaded, so a callout costs only the sound bank's look-up of an empty
// handle; a click of the flight toggles the cancel between evaluations, as
// the host would. Prints the number of evaluations and how often each lamp
// came on.
#include <cstdint>
#include <cstdio>
#include <vector>

#include "alert/alert_evaluation.h"
#include "alert/lamps.h"
#include "bench_flight.h"

namespace {

// On the x87 the module evaluates at 53-bit precision, which AltitudeHook
// sets; a 32-bit Linux process starts at 64.
void UseDoublePrecision()
{
#if defined(__i386__)
    uint16_t word;
    __asm__ __volatile__("fnstcw %0" : "=m"(word));
    word = (word & ~0x0300) | 0x0200;
    __asm__ __volatile__("fldcw %0" : : "m"(word));
#endif
}

}  // namespace

int main()
{
    UseDoublePrecision();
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
