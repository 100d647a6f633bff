#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "alert/alert_evaluation.h"
#include "alert/lamps.h"
#include "fake_dsound.h"
#include "fake_panel.h"
#include "fake_platform.h"
#include "fake_windows.h"
#include "gauge/gauge_routines.h"
#include "loadable_sound.h"
#include "sound/sound_load.h"

namespace {

class GaugeRoutinesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ResetFakePlatform();
        FakePanel::Reset();
        FakePanel::Install();
        AlertState = AlertStateAtLoad;
        SoundBank = SoundBankRecord{};
        for (SoundHandle& handle : CalloutHandles) handle = 0;
        std::memset(ModuleFileName, 0, sizeof ModuleFileName);
        FakeModules::ActiveWindow() = reinterpret_cast<HWND>(0x4321);
    }
    void TearDown() override
    {
        AltitudeElement.text = nullptr;
        FaceElement.hostImage = nullptr;
        ImportTable.panelServices = nullptr;
        SoundBank = SoundBankRecord{};
        ResetFakePlatform();
    }

    // A module loaded from `path` that holds the nine sounds.
    HMODULE LoadModule(const std::string& path)
    {
        HMODULE module = FakeModules::Add(path);
        for (int c = 0; c < CalloutCount; ++c)
            FakeModules::AddResource(module, "WAV", CalloutNames[c], LoadableSoundImage());
        EXPECT_EQ(DllEntry(module, 1, nullptr), 1);
        return module;
    }

    std::vector<std::string> PanelServicesCalled()
    {
        std::vector<std::string> names;
        for (const PanelCall& call : FakePanel::Calls()) names.push_back(call.service);
        return names;
    }
};

TEST_F(GaugeRoutinesTest, DllEntryRecordsTheModuleForEveryReason)
{
    for (DWORD reason : {0u, 1u, 2u, 3u}) {
        ModuleHandle = nullptr;
        HMODULE module = reinterpret_cast<HMODULE>(uintptr_t(0x10000000 + reason));
        EXPECT_EQ(DllEntry(module, reason, nullptr), 1) << reason;
        EXPECT_EQ(ModuleHandle, module) << reason;
    }
}

TEST_F(GaugeRoutinesTest, InitializeLoadsTheNineSoundsFromTheModulesOwnPath)
{
    LoadModule("C:\\FS98\\GAUGES\\Kelmora.gau");
    GaugeInitialize();
    EXPECT_STREQ(ModuleFileName, "C:\\FS98\\GAUGES\\Kelmora.gau");
    EXPECT_EQ(SoundWindow, reinterpret_cast<HWND>(0x4321));
    for (int c = 0; c < CalloutCount; ++c) EXPECT_EQ(CalloutHandles[c], c + 1) << CalloutNames[c];
    for (const PlatformCall& call : PlatformJournal::Of(Api::SetCooperativeLevel))
        EXPECT_EQ(call.args[0], 0x4321u);
    const std::vector<std::string> expected = {"initialize",       "initialize token", "initialize token",
                                               "initialize token", "initialize token", "initialize token",
                                               "initialize token", "initialize token", "initialize token",
                                               "initialize token"};
    EXPECT_EQ(PanelServicesCalled(), expected);
}

TEST_F(GaugeRoutinesTest, WithEveryLoadFailingTheGaugeStillRunsAndStops)
{
    LoadModule("C:\\FS98\\GAUGES\\Kelmora.gau");
    for (int n = 1; n <= CalloutCount; ++n) PlatformFaults::Fail(Api::DirectSoundCreate, n);
    GaugeInstall(0);
    GaugeInitialize();
    for (SoundHandle handle : CalloutHandles) EXPECT_EQ(handle, 0);
    EXPECT_EQ(SoundBank.loadedCount, 0);
    FakePanel::Tokens()[73] = 100;
    GaugeUpdate();
    GlideslopeCancelClick(0, 0);
    FakePanel::Calls().clear();
    GaugeKill();
    EXPECT_TRUE(PlatformJournal::Of(Api::Release).empty());
    EXPECT_EQ(PanelServicesCalled(), (std::vector<std::string>{"unregister mouse", "kill"}));
    EXPECT_TRUE(PlatformJournal::Of(Api::Play).empty());
}

TEST_F(GaugeRoutinesTest, APathTooLongForTheBufferIsCutAndStillTerminated)
{
    const std::string path = "C:\\" + std::string(300, 'x') + "\\Kelmora.gau";
    LoadModule(path);
    GaugeInitialize();
    EXPECT_EQ(std::strlen(ModuleFileName), ModuleFileNameBytes - 1);
    EXPECT_EQ(std::string(ModuleFileName), path.substr(0, ModuleFileNameBytes - 1));
    // The cut path names no loaded module, and the main executable holds no sounds.
    for (SoundHandle handle : CalloutHandles) EXPECT_EQ(handle, 0);
}

TEST_F(GaugeRoutinesTest, ASecondLifeKeepsTheAlertStateAndReloadsIntoTheSameSlots)
{
    LoadModule("C:\\FS98\\GAUGES\\Kelmora.gau");
    // Three updates of each life in a sink-rate descent through 1000 ft.
    FakePanel::Tokens()[73] = (1000 + 9) / 3.280843;
    FakePanel::Tokens()[65] = -3000 * 1.30048;
    for (int life = 1; life <= 2; ++life) {
        GaugeQuery();
        GaugeInstall(0);
        GaugeInitialize();
        for (int c = 0; c < CalloutCount; ++c) EXPECT_EQ(CalloutHandles[c], c + 1) << "life " << life;
        for (int update = 0; update < 3; ++update) GaugeUpdate();
        GaugeKill();
    }
    // Six counted evaluations over the two lives: one more gives the callout.
    EXPECT_EQ(AlertState.sinkRateCount, 36);
    EXPECT_EQ(FakeDirectSound::Devices().size(), 1u);
    EXPECT_EQ(PlatformJournal::Of(Api::Release).size(), 18u);
}

TEST_F(GaugeRoutinesTest, TheClickAreaIsTheYellowLampsWindow)
{
    const MouseRect& area = GaugeMouseList[1];
    EXPECT_EQ(area.kind, MouseClickArea);
    EXPECT_EQ(area.function, GlideslopeCancelClick);
    GaugeInstall(0x77);
    ASSERT_EQ(FakePanel::Calls().size(), 3u);
    EXPECT_EQ(FakePanel::Calls()[1].service, "install mouse");
    EXPECT_EQ(FakePanel::Calls()[1].args[2], reinterpret_cast<uintptr_t>(FakePanel::hostImage + 4));
    EXPECT_EQ(area.function(0, 0), 0);
    EXPECT_EQ(AlertState.glideslopeCancel, 1);
}

// A host that breaks the order of a life. What the gauge then does is
// written down here, sound by sound; none of it may bring the gauge down.
TEST_F(GaugeRoutinesTest, AClickBeforeInitializeTogglesTheCancelSilently)
{
    LoadModule("C:\\FS98\\GAUGES\\Kelmora.gau");
    GaugeInstall(0);
    GaugeUpdate();
    GaugeDraw();
    EXPECT_EQ(GaugeMouseList[1].function(0, 0), 0);
    EXPECT_EQ(AlertState.glideslopeCancel, 1);
    EXPECT_TRUE(PlatformJournal::Of(Api::Play).empty());
}

TEST_F(GaugeRoutinesTest, ASecondKillGivesNothingBackTwice)
{
    LoadModule("C:\\FS98\\GAUGES\\Kelmora.gau");
    GaugeInstall(0);
    GaugeInitialize();
    GaugeKill();
    GaugeKill();
    EXPECT_EQ(PlatformJournal::Of(Api::Release).size(), 9u);
    // A click that a host delivers after kill toggles the cancel and sounds nothing.
    EXPECT_EQ(GaugeMouseList[1].function(0, 0), 0);
    EXPECT_EQ(AlertState.glideslopeCancel, 1);
    EXPECT_TRUE(PlatformJournal::Of(Api::Play).empty());
}

// The simulator initializes the gauge at every new flight without a kill in
// between: each initialize gives back the nine buffers of the last one and
// loads into the same slots, so that any number of new flights leaves every
// callout loaded and one kill gives back the last nine.
TEST_F(GaugeRoutinesTest, InitializeWithoutKillReleasesTheLastNineAndReloadsThem)
{
    LoadModule("C:\\FS98\\GAUGES\\Kelmora.gau");
    GaugeInstall(0);
    for (int flight = 1; flight <= 5; ++flight) {
        GaugeInitialize();
        for (int c = 0; c < CalloutCount; ++c) EXPECT_EQ(CalloutHandles[c], c + 1) << "flight " << flight;
        EXPECT_EQ(PlatformJournal::Of(Api::Release).size(), 9u * (flight - 1)) << "flight " << flight;
    }
    GaugeKill();
    EXPECT_EQ(PlatformJournal::Of(Api::Release).size(), 45u);
    EXPECT_EQ(PlatformJournal::Of(Api::CreateSoundBuffer).size(), 45u);
    for (IDirectSoundBuffer* slot : SoundBank.slots) EXPECT_EQ(slot, nullptr);
    for (int c = 0; c < CalloutCount; ++c) EXPECT_EQ(SoundPlay(CalloutHandles[c], 0), 0) << CalloutNames[c];
}

}  // namespace
