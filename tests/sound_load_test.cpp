/*
 * Checks how sounds are loaded from a module's WAV resources into the sound bank, with fakes
 * standing in for DirectSound and the Windows module calls. A load finds the module by path and
 * the resource by name, creates a buffer for the samples, locks it, copies them in and unlocks it;
 * it returns the slot index plus one, or 0 on failure. The tests make single steps fail and read
 * the outcome from the bank and the call journal. Both are global state, so the fixture resets
 * them around every test.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "fake_dsound.h"
#include "fake_platform.h"
#include "fake_windows.h"
#include "sound/sound_load.h"

namespace {

constexpr const char* GaugePath = "C:\\FS98\\GAUGES\\Kelmora.gau";

// A sound as the module carries it: "fmt " at 12 with a 16-byte PCM body,
// then "data" at 36 with the samples.
std::vector<BYTE> WaveImage(const std::vector<BYTE>& samples, DWORD rate = 11025)
{
    std::vector<BYTE> image;
    // Writes the lowest byte first, as RIFF requires: 11025 is 0x2B11 and becomes 11 2B 00 00.
    auto word = [&](DWORD value) {
        for (int i = 0; i < 4; ++i) image.push_back(BYTE(value >> (8 * i)));
    };
    auto half = [&](WORD value) {
        image.push_back(BYTE(value));
        image.push_back(BYTE(value >> 8));
    };
    auto tag = [&](const char* text) { image.insert(image.end(), text, text + 4); };
    tag("RIFF");
    // The RIFF size leaves out its own first 8 bytes but counts the pad byte. With 41 samples it
    // is 36 + 41 + 1 = 78 in an image of 86 bytes, while the data length below stays 41.
    word(DWORD(36 + samples.size() + (samples.size() & 1)));
    tag("WAVE");
    tag("fmt ");
    word(16);
    // PCM, one channel. The rate appears twice because a frame is one byte, which makes bytes per
    // second equal to samples per second.
    half(1), half(1), word(rate), word(rate), half(1), half(8);
    tag("data");
    word(DWORD(samples.size()));
    image.insert(image.end(), samples.begin(), samples.end());
    if (samples.size() & 1) image.push_back(0);
    return image;
}

// Samples that differ from sound to sound and from byte to byte.
std::vector<BYTE> Samples(int sound, size_t count)
{
    // Values wrap at 256: byte 47 of sound 8 is 128 + 56 + 141 = 325, stored as 69.
    std::vector<BYTE> samples(count);
    for (size_t i = 0; i < count; ++i) samples[i] = BYTE(128 + sound * 7 + i * 3);
    return samples;
}

class SoundLoadTest : public ::testing::Test {
protected:
    // Some tests call this again between their cases to get a fresh device, bank and journal, so
    // it must work when repeated and not rely on TearDown having run.
    void SetUp() override
    {
        ResetFakePlatform();
        SoundBank = SoundBankRecord{};
        module_ = FakeModules::Add(GaugePath);
        for (int c = 0; c < CalloutCount; ++c) {
            // Lengths run from 40 to 48, so a mixed-up size shows, and the odd ones carry a pad
            // byte that must not reach the buffer.
            samples_[c] = Samples(c, 40 + c);
            FakeModules::AddResource(module_, "WAV", CalloutNames[c], WaveImage(samples_[c]));
        }
    }
    void TearDown() override
    {
        SoundBank = SoundBankRecord{};
        ResetFakePlatform();
    }

    SoundHandle Load(const char* name) { return SoundLoad(window_, GaugePath, name); }

    HMODULE module_ = nullptr;
    // Not a real window; the value only has to turn up again in the journal of
    // SetCooperativeLevel.
    HWND window_ = reinterpret_cast<HWND>(0x1234);
    std::vector<BYTE> samples_[CalloutCount];
};

TEST_F(SoundLoadTest, NineLoadsOfAFreshBankTakeSlotsOneToNine)
{
    // Handles start at 1 because 0 reports a failed load.
    for (int c = 0; c < CalloutCount; ++c) EXPECT_EQ(Load(CalloutNames[c]), c + 1) << CalloutNames[c];
    EXPECT_EQ(SoundBank.loadedCount, 9);

    // One device serves them all, set up for every load.
    EXPECT_EQ(FakeDirectSound::Devices().size(), 1u);
    ASSERT_EQ(PlatformJournal::Of(Api::DirectSoundCreate).size(), 1u);
    EXPECT_EQ(PlatformJournal::Of(Api::DirectSoundCreate)[0].args, (std::vector<uint64_t>{0, 0}));
    const auto levels = PlatformJournal::Of(Api::SetCooperativeLevel);
    const auto speakers = PlatformJournal::Of(Api::SetSpeakerConfig);
    ASSERT_EQ(levels.size(), 9u);
    ASSERT_EQ(speakers.size(), 9u);
    for (int c = 0; c < CalloutCount; ++c) {
        EXPECT_EQ(levels[c].args, (std::vector<uint64_t>{0x1234, DSSCL_NORMAL}));
        EXPECT_EQ(speakers[c].args, (std::vector<uint64_t>{DSSPEAKER_STEREO}));
    }

    // Each buffer was described as a whole-sound static buffer and holds the sound.
    const auto creations = PlatformJournal::Of(Api::CreateSoundBuffer);
    ASSERT_EQ(creations.size(), 9u);
    for (int c = 0; c < CalloutCount; ++c) {
        // The journal keeps the description as raw bytes, so it is copied back into a proper
        // structure. Its format pointer leads into the module's resource and can still be followed
        // after the load.
        DSBUFFERDESC description;
        ASSERT_EQ(creations[c].bytes.size(), sizeof description);
        std::memcpy(&description, creations[c].bytes.data(), sizeof description);
        // Five fields of 4 bytes each, counting the pointer as 4. The literal holds even where a
        // build has wider pointers and sizeof gives more.
        EXPECT_EQ(description.dwSize, 20u);
        EXPECT_EQ(description.dwFlags, 0x100e2u);
        EXPECT_EQ(description.dwBufferBytes, samples_[c].size());
        EXPECT_EQ(description.dwReserved, 0u);
        ASSERT_NE(description.lpwfxFormat, nullptr);
        EXPECT_EQ(description.lpwfxFormat->nSamplesPerSec, 11025u);
        EXPECT_EQ(description.lpwfxFormat->wBitsPerSample, 8u);
        EXPECT_EQ(creations[c].args, (std::vector<uint64_t>{0}));  // no aggregation
        auto* buffer = static_cast<FakeSoundBuffer*>(SoundBank.slots[c]);
        EXPECT_EQ(buffer->contents, samples_[c]) << CalloutNames[c];
    }
}

// The format record DirectSound gets is the one inside the resource, in place.
TEST_F(SoundLoadTest, TheFormatIsUsedInPlace)
{
    ASSERT_EQ(Load("GEAR"), 1);
    DSBUFFERDESC description;
    std::memcpy(&description, PlatformJournal::Of(Api::CreateSoundBuffer)[0].bytes.data(), sizeof description);
    HRSRC resource = FindResourceA(module_, "GEAR", "WAV");
    const BYTE* image = static_cast<const BYTE*>(LockResource(LoadResource(module_, resource)));
    // The RIFF header takes 12 bytes and the "fmt " tag with its length 8 more, so the format body
    // starts at 20. Equal addresses, not just equal contents, show that no copy was made.
    EXPECT_EQ(reinterpret_cast<const BYTE*>(description.lpwfxFormat), image + 20);
}

// One step to fail, and whether a buffer already exists by then and has to be given back. Of the
// steps tried, only Lock comes after a successful CreateSoundBuffer.
struct FaultCase {
    Api failing;
    bool releasesTheNewBuffer;
};

TEST_F(SoundLoadTest, AFailureAtAnyStepLeavesTheSlotEmptyForTheNextLoad)
{
    const FaultCase cases[] = {
        {Api::DirectSoundCreate, false},
        // No module found: the search goes to the main executable, which holds no sounds.
        {Api::GetModuleHandleA, false},
        {Api::FindResourceA, false},
        {Api::LoadResource, false},
        {Api::LockResource, false},
        {Api::CreateSoundBuffer, false},
        {Api::Lock, true},
    };
    for (const FaultCase& c : cases) {
        // Without a fresh start, a device left from the previous case would keep DirectSoundCreate
        // from being called, and the Release calls would add up across cases.
        SetUp();
        PlatformFaults::Fail(c.failing, 1);
        EXPECT_EQ(Load("PULLUP"), 0) << ApiName(c.failing);
        EXPECT_EQ(SoundBank.slots[0], nullptr) << ApiName(c.failing);
        EXPECT_EQ(SoundBank.loadedCount, 0) << ApiName(c.failing);
        const auto released = PlatformJournal::Of(Api::Release);
        EXPECT_EQ(released.size(), c.releasesTheNewBuffer ? 1u : 0u) << ApiName(c.failing);
        // The fault strikes one call only, so the same load now succeeds, and handle 1 shows that
        // the failed attempt did not use up the slot.
        EXPECT_EQ(Load("PULLUP"), 1) << ApiName(c.failing);
        EXPECT_EQ(SoundBank.loadedCount, 1);
    }
}

// A driver that says DS_OK and hands out no buffer: nothing to fill, nothing
// to give back, and the slot stays free.
TEST_F(SoundLoadTest, ASuccessWithoutABufferFailsTheLoadAndReleasesNothing)
{
    // Here the result code looks fine, so the load has to examine the pointer as well, or it would
    // go on to Lock with no buffer.
    FakeDirectSound::SucceedsWithoutBuffer() = true;
    EXPECT_EQ(Load("GEAR"), 0);
    EXPECT_EQ(SoundBank.slots[0], nullptr);
    EXPECT_EQ(SoundBank.loadedCount, 0);
    EXPECT_TRUE(PlatformJournal::Of(Api::Lock).empty());
    EXPECT_TRUE(PlatformJournal::Of(Api::Release).empty());
    FakeDirectSound::SucceedsWithoutBuffer() = false;
    EXPECT_EQ(Load("GEAR"), 1);
}

TEST_F(SoundLoadTest, WithoutADeviceNothingIsCalledOnIt)
{
    PlatformFaults::Fail(Api::DirectSoundCreate, 1);
    EXPECT_EQ(Load("FLAPS"), 0);
    EXPECT_EQ(SoundBank.device, nullptr);
    // The single entry is the failed creation itself: neither the device set-up nor the module
    // lookup follows it.
    EXPECT_EQ(PlatformJournal::Calls().size(), 1u);
    // The device pointer stayed null, so this load tries the creation again instead of remembering
    // the failure.
    EXPECT_EQ(Load("FLAPS"), 1);
    EXPECT_EQ(PlatformJournal::Of(Api::DirectSoundCreate).size(), 2u);
}

// The results of these three calls do not decide the handle. Each case starts from SetUp, so the
// expected slot is 1 every time.
TEST_F(SoundLoadTest, UnexaminedResultsDoNotFailTheLoad)
{
    for (Api api : {Api::SetCooperativeLevel, Api::SetSpeakerConfig, Api::Unlock}) {
        SetUp();
        PlatformFaults::Fail(api, 1);
        EXPECT_EQ(Load("GEAR"), 1) << ApiName(api);
    }
}

TEST_F(SoundLoadTest, ALockInTwoRegionsGetsTheSoundInBoth)
{
    // Splits the 40 samples into 15 bytes and the remaining 25. Unlock must get back both regions
    // exactly as Lock gave them: the start with 15, and start + 15 with 25.
    FakeDirectSound::LockSplit() = 15;
    ASSERT_EQ(Load("SINKRATE"), 1);
    auto* buffer = static_cast<FakeSoundBuffer*>(SoundBank.slots[0]);
    EXPECT_EQ(buffer->contents, samples_[Callout::SINKRATE]);
    const auto unlocks = PlatformJournal::Of(Api::Unlock);
    ASSERT_EQ(unlocks.size(), 1u);
    const uint64_t start = reinterpret_cast<uintptr_t>(buffer->contents.data());
    EXPECT_EQ(unlocks[0].args, (std::vector<uint64_t>{start, 15, start + 15, samples_[0].size() - 15}));
}

TEST_F(SoundLoadTest, AFullBankLoadsNothingAndCreatesNothing)
{
    std::vector<FakeSoundBuffer> taken;
    // The slots keep the addresses of these elements, so the vector must not reallocate while it
    // grows.
    taken.reserve(SoundSlotCount);
    for (int i = 0; i < SoundSlotCount; ++i) {
        taken.emplace_back("taken");
        SoundBank.slots[i] = &taken.back();
    }
    // With a count of 0 the bank would be treated as never used and its slots cleared, full or
    // not.
    SoundBank.loadedCount = SoundSlotCount;
    EXPECT_EQ(SoundFindFreeSlot(), 0);
    EXPECT_EQ(Load("GEAR"), 0);
    // The search for a slot comes before any platform call, so a full bank does not even create
    // the device.
    EXPECT_TRUE(PlatformJournal::Calls().empty());
    // The buffers die at the end of this test body, before TearDown runs, so the slots let go of
    // them here.
    SoundBank = SoundBankRecord{};
}

TEST_F(SoundLoadTest, AMissingResourceLeavesItsSlotForTheNextLoad)
{
    EXPECT_EQ(Load("SINKRATE"), 1);
    EXPECT_EQ(Load("NOSUCHSOUND"), 0);
    EXPECT_EQ(Load("PULLUP"), 2);
    EXPECT_EQ(SoundBank.loadedCount, 2);
}

// A damaged resource directory points one sound outside the module: that
// load fails before anything is read or created, and the others go on.
TEST_F(SoundLoadTest, ASoundOutsideTheModuleImageIsNotLoadedAndTheOthersAre)
{
    const char* damagedPath = "C:\\FS98\\GAUGES\\Damaged.gau";
    HMODULE damaged = FakeModules::Add(damagedPath);
    for (int c = 0; c < CalloutCount; ++c)
        FakeModules::AddResource(damaged, "WAV", CalloutNames[c], WaveImage(samples_[c]),
                                 c == Callout::PULLUP ? ResourcePlace::AfterImage : ResourcePlace::InImage);
    // Advances only on a successful load, so the eight good sounds get handles 1 to 8 with no gap
    // where PULLUP was refused.
    SoundHandle next = 1;
    for (int c = 0; c < CalloutCount; ++c)
        EXPECT_EQ(SoundLoad(window_, damagedPath, CalloutNames[c]), c == Callout::PULLUP ? 0 : next++)
            << CalloutNames[c];
    EXPECT_EQ(SoundBank.loadedCount, 8);
    EXPECT_EQ(PlatformJournal::Of(Api::CreateSoundBuffer).size(), 8u);
}

TEST_F(SoundLoadTest, ASoundWithNoSamplesNeverGetsAHandle)
{
    // The image is a well-formed 44-byte header with a data length of 0. The buffer is still
    // created; the load then fails before Lock and releases it once.
    FakeModules::AddResource(module_, "WAV", "SILENT", WaveImage({}));
    EXPECT_EQ(Load("SILENT"), 0);
    EXPECT_EQ(SoundBank.slots[0], nullptr);
    EXPECT_EQ(PlatformJournal::Of(Api::Release).size(), 1u);
    EXPECT_TRUE(PlatformJournal::Of(Api::Lock).empty());
}

TEST_F(SoundLoadTest, APathThatNamesNoModuleLoadsFromTheMainExecutableOnly)
{
    // A null module stands for the main executable, which is where the search lands when the path
    // matches no module. It holds KLICK1 alone, so the other eight loads fail and use no slot.
    FakeModules::AddResource(nullptr, "WAV", "KLICK1", WaveImage(Samples(99, 8), 22255));
    const char* cutPath = "C:\\FS98\\GAUGES\\Kelm";
    for (int c = 0; c < CalloutCount; ++c) {
        const SoundHandle handle = SoundLoad(window_, cutPath, CalloutNames[c]);
        EXPECT_EQ(handle, c == Callout::KLICK1 ? 1 : 0) << CalloutNames[c];
    }
    EXPECT_EQ(SoundBank.loadedCount, 1);
}

TEST_F(SoundLoadTest, ReleasedSlotsAreFreeForTheNextGaugeLife)
{
    // If a release left its slot taken, the second life would start at handle 10 instead of 1.
    // Nine releases in each of five lives make the 45 below, while the one device is kept
    // throughout.
    for (int life = 1; life <= 5; ++life) {
        SoundHandle handles[CalloutCount];
        for (int c = 0; c < CalloutCount; ++c) handles[c] = Load(CalloutNames[c]);
        for (int c = 0; c < CalloutCount; ++c) EXPECT_EQ(handles[c], c + 1) << "life " << life;
        for (SoundHandle handle : handles) SoundRelease(handle);
    }
    EXPECT_EQ(FakeDirectSound::Devices().size(), 1u);
    EXPECT_EQ(PlatformJournal::Of(Api::Release).size(), 45u);
}

TEST_F(SoundLoadTest, BeforeTheFirstLoadTheWholeBankCountsAsEmpty)
{
    FakeSoundBuffer stale("stale");
    // The count is still 0, so whatever the slots hold is leftover: the search wipes them, slot 7
    // included, and offers the first.
    SoundBank.slots[0] = SoundBank.slots[7] = &stale;
    EXPECT_EQ(SoundFindFreeSlot(), 1);
    EXPECT_EQ(SoundBank.slots[7], nullptr);

    SoundBank.slots[0] = SoundBank.slots[1] = &stale;
    // Once the count is not 0 the slots are believed: indexes 0 and 1 are taken, so the third slot
    // is the answer.
    SoundBank.loadedCount = 2;
    EXPECT_EQ(SoundFindFreeSlot(), 3);
}

TEST_F(SoundLoadTest, FillingRefusesNothingToCopy)
{
    FakeSoundBuffer buffer("buffer", 16);
    const BYTE data[16] = {1};
    // A missing buffer, missing data and a length of 0 are each refused before the buffer is
    // touched, which is why the journal stays empty until the valid call.
    EXPECT_EQ(SoundFillBuffer(nullptr, data, 16), 0);
    EXPECT_EQ(SoundFillBuffer(&buffer, nullptr, 16), 0);
    EXPECT_EQ(SoundFillBuffer(&buffer, data, 0), 0);
    EXPECT_TRUE(PlatformJournal::Calls().empty());
    EXPECT_EQ(SoundFillBuffer(&buffer, data, 16), 1);
    EXPECT_EQ(buffer.contents[0], 1);
}

}  // namespace
