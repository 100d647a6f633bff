// Ten million updates of random flights, made as the host makes them: the
// altitude handed to AltitudeHook is this update's, the token table holds the
// values looked up at the end of the previous one. After every update the
// module's invariants must hold; the sanitizers of the native build watch
// every evaluation.
#include <gtest/gtest.h>

#include <cstdio>
#include <map>

#include "alert_invariants.h"
#include "alert_test_support.h"
#include "gauge/gauge_records.h"
#include "random_flight.h"

namespace {

constexpr uint64_t SoakSeed = 0x4b656c6d6f7261;
constexpr int64_t SoakUpdates = 10'000'000;

class SoakTest : public AlertTest {
protected:
    void SetUp() override
    {
        AlertTest::SetUp();
        for (TokenVariable& variable : TokenTable) variable.value = 0.0;
        AltitudeElement.text = text_;
    }
    void TearDown() override
    {
        AltitudeElement.text = nullptr;
        for (TokenVariable& variable : TokenTable) variable.value = 0.0;
        AlertTest::TearDown();
    }
    char text_[16] = {};
};

TEST_F(SoakTest, TenMillionUpdatesOfRandomFlightsKeepEveryInvariant)
{
    RandomFlights flights(SoakSeed, HostGlitches::Rare);
    for (int64_t update = 1; update <= SoakUpdates; ++update) {
        const TokenFrame now = flights.Next();
        AltitudeHook(now.value[AltitudeRow]);
        if (const char* broken = BrokenAlertInvariant())
            FAIL() << broken << " broken after update " << update << ", in flight " << flights.flights();
        for (int row = 0; row < TokenRowCount; ++row) TokenTable[row].value = now.value[row];
    }

    // The flights reach every envelope: each callout is heard.
    std::map<std::string, int64_t> heard;
    for (const std::string& sound : PlatformJournal::Played()) ++heard[sound];
    std::printf("%lld updates, %lld flights; callouts:", static_cast<long long>(SoakUpdates),
                static_cast<long long>(flights.flights()));
    for (const auto& [sound, count] : heard) std::printf(" %s %lld", sound.c_str(), static_cast<long long>(count));
    std::printf("\n");
    for (int c = 0; c < CalloutCount; ++c) {
        if (c == Callout::KLICK1) continue;
        EXPECT_GT(heard[CalloutNames[c]], 0) << CalloutNames[c];
    }
}

}  // namespace
