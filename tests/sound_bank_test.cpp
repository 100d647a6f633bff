/*
 * Checks how sounds are played and released by handle, on a bank filled by hand so that no load is
 * involved. The fixture puts two fake buffers into slots 0 and 4; a handle is the slot index plus
 * one, so 1 and 5 name them. The tests then compare return values, slots and the journal of
 * platform calls.
 */
#include <gtest/gtest.h>

#include "fake_dsound.h"
#include "fake_platform.h"
#include "sound/sound_bank.h"

namespace {

class SoundBankTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        SoundBank = SoundBankRecord{};
        SoundBank.slots[0] = &first_;
        SoundBank.slots[4] = &fifth_;
        SoundBank.loadedCount = 2;
        PlatformJournal::Calls().clear();
    }
    // The slots point at members of this fixture, so they are emptied before those members are
    // destroyed.
    void TearDown() override { SoundBank = SoundBankRecord{}; }

    FakeSoundBuffer first_{"first"};
    FakeSoundBuffer fifth_{"fifth"};
};

TEST_F(SoundBankTest, PlayRewindsAndStartsTheSoundOnce)
{
    EXPECT_EQ(SoundPlay(5, 0), 1);
    const std::vector<PlatformCall>& calls = PlatformJournal::Calls();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].api, Api::SetCurrentPosition);
    EXPECT_EQ(calls[0].object, "fifth");
    EXPECT_EQ(calls[0].args, (std::vector<uint64_t>{0}));
    EXPECT_EQ(calls[1].api, Api::Play);
    EXPECT_EQ(calls[1].object, "fifth");
    EXPECT_EQ(calls[1].args, (std::vector<uint64_t>{0, 0, 0}));
}

TEST_F(SoundBankTest, AnyNonZeroLoopRepeatsTheSound)
{
    // The number is not passed on: 7 and -1 reach Play as the same DSBPLAY_LOOPING flag as 1 does.
    for (int32_t loop : {1, 7, -1}) {
        PlatformJournal::Calls().clear();
        EXPECT_EQ(SoundPlay(1, loop), 1);
        ASSERT_EQ(PlatformJournal::Calls().size(), 2u);
        EXPECT_EQ(PlatformJournal::Calls()[1].args, (std::vector<uint64_t>{0, 0, DSBPLAY_LOOPING})) << loop;
    }
}

TEST_F(SoundBankTest, OnlyDsOkCountsAsStarted)
{
    // DSERR_BUFFERLOST, a negative failure, and S_FALSE, a positive non-DS_OK.
    for (HRESULT refused : {static_cast<HRESULT>(0x88780096), static_cast<HRESULT>(1)}) {
        // A check of the sign alone would refuse the first value but accept 1; both must give 0.
        first_.playResult = refused;
        EXPECT_EQ(SoundPlay(1, 0), 0) << refused;
    }
}

TEST_F(SoundBankTest, PlaysOfTwoSoundsBothStart)
{
    EXPECT_EQ(SoundPlay(1, 0), 1);
    EXPECT_EQ(SoundPlay(5, 0), 1);
    EXPECT_EQ(SoundPlay(1, 0), 1);
    EXPECT_EQ(PlatformJournal::Played(), (std::vector<std::string>{"first", "fifth", "first"}));
}

TEST_F(SoundBankTest, HandlesThatNameNoSoundDoNothing)
{
    // 0 is the handle of a sound that failed to load; 2 is an empty slot;
    // the others are no slot number at all.
    for (SoundHandle handle : {0, 2, 32, 33, -1}) {
        EXPECT_EQ(SoundPlay(handle, 0), 0) << handle;
        SoundRelease(handle);
    }
    EXPECT_TRUE(PlatformJournal::Calls().empty());
    EXPECT_EQ(SoundBank.slots[0], &first_);
    EXPECT_EQ(SoundBank.loadedCount, 2);
}

TEST_F(SoundBankTest, ReleaseFreesTheBufferAndEmptiesItsSlot)
{
    SoundRelease(5);
    EXPECT_EQ(fifth_.releases, 1);
    EXPECT_EQ(SoundBank.slots[4], nullptr);
    // A release empties the slot but does not lower the count, so loadedCount is not the number of
    // occupied slots.
    EXPECT_EQ(SoundBank.loadedCount, 2);

    // The released handle names nothing: no call into the released buffer.
    PlatformJournal::Calls().clear();
    EXPECT_EQ(SoundPlay(5, 0), 0);
    SoundRelease(5);
    EXPECT_TRUE(PlatformJournal::Calls().empty());
    EXPECT_EQ(fifth_.releases, 1);
}

}  // namespace
