// The WAV reader: its chunk walk over small RIFF images built here, and the
// resource look-up in front of it, served by the fake modules. Expected
// pointers are offsets from the start of the image.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "fake_platform.h"
#include "fake_windows.h"
#include "sound/wave_reader.h"

namespace {

// A RIFF image, built chunk by chunk. Bodies are filler bytes: the walk
// never looks inside them. The RIFF size is the true one unless set.
class RiffImage {
public:
    explicit RiffImage(const char* form = "WAVE", const char* riff = "RIFF") : riff_(riff), form_(form) {}

    // A chunk with a body of `length` bytes, and its pad byte when the length
    // is odd, unless `pad` is false.
    RiffImage& Chunk(const char* id, DWORD length, bool pad = true)
    {
        Header(id, length);
        return Filler(pad ? length + length % 2 : length);
    }
    // A chunk header alone, for a body that is cut short or absent.
    RiffImage& Header(const char* id, DWORD length)
    {
        AppendTag(chunks_, id);
        AppendWord(chunks_, length);
        return *this;
    }
    RiffImage& Filler(size_t count)
    {
        chunks_.insert(chunks_.end(), count, BYTE(0x5A));
        return *this;
    }
    RiffImage& RiffSize(DWORD size)
    {
        riffSize_ = size;
        return *this;
    }

    std::vector<BYTE> Bytes() const
    {
        std::vector<BYTE> image;
        AppendTag(image, riff_);
        AppendWord(image, riffSize_.value_or(DWORD(4 + chunks_.size())));
        AppendTag(image, form_);
        image.insert(image.end(), chunks_.begin(), chunks_.end());
        return image;
    }

private:
    static void AppendTag(std::vector<BYTE>& to, const char* tag) { to.insert(to.end(), tag, tag + 4); }
    static void AppendWord(std::vector<BYTE>& to, DWORD word)
    {
        for (int shift = 0; shift < 32; shift += 8) to.push_back(BYTE(word >> shift));
    }

    const char* riff_;
    const char* form_;
    std::optional<DWORD> riffSize_;
    std::vector<BYTE> chunks_;
};

// The layout of every sound the module ships: "fmt " of 16 bytes, then data.
constexpr DWORD SampleBytes = 8;
constexpr long FormatBodyAt = 20;
constexpr long DataBodyAt = 44;
std::vector<BYTE> ModuleSound()
{
    return RiffImage().Chunk("fmt ", 16).Chunk("data", SampleBytes).Bytes();
}

// Which out-parameters the caller passes.
enum Passed { None = 0, Format = 1, Data = 2, Size = 4, All = Format | Data | Size };

constexpr long Null = -1;     // the pointer came back null, or was not passed
constexpr long Outside = -2;  // the pointer lies outside the image: a stale value, or worse

// What a walk gave back: the result, and the out-parameters as offsets.
struct Walk {
    bool found;
    long formatAt;
    long dataAt;
    DWORD size;  // 0 when not passed
    bool operator==(const Walk&) const = default;
};

void PrintTo(const Walk& w, std::ostream* os)
{
    *os << (w.found ? "true" : "false") << ", format at " << w.formatAt << ", data at " << w.dataAt
        << ", size " << w.size;
}

// Values a caller might have left in its out-parameters; each passed one
// must be emptied before the walk begins.
WAVEFORMATEX StaleFormat;
const BYTE StaleByte = 0;
constexpr DWORD StaleSize = 0xDEADBEEF;

long OffsetIn(const BYTE* image, size_t imageSize, const void* p)
{
    if (!p) return Null;
    const uintptr_t at = reinterpret_cast<uintptr_t>(p), start = reinterpret_cast<uintptr_t>(image);
    return at >= start && at - start <= imageSize ? long(at - start) : Outside;
}

// Walks the first `imageSize` bytes of `image`, copied into a heap block of
// exactly that size, so that the address sanitizer catches any read past it.
Walk WalkImage(const std::vector<BYTE>& image, size_t imageSize, int passed)
{
    std::unique_ptr<BYTE[]> exact(new BYTE[imageSize]);
    if (imageSize) std::memcpy(exact.get(), image.data(), imageSize);
    WAVEFORMATEX* format = &StaleFormat;
    const BYTE* data = &StaleByte;
    DWORD size = StaleSize;
    const bool found = WaveParseChunks(exact.get(), DWORD(imageSize), passed & Format ? &format : nullptr,
                                       passed & Data ? &data : nullptr, passed & Size ? &size : nullptr);
    return Walk{found, passed & Format ? OffsetIn(exact.get(), imageSize, format) : Null,
                passed & Data ? OffsetIn(exact.get(), imageSize, data) : Null, passed & Size ? size : 0};
}

struct WalkRow {
    const char* name;
    std::vector<BYTE> image;
    int passed;
    Walk expected;
};

void PrintTo(const WalkRow& row, std::ostream* os)
{
    *os << row.name;
}

class WaveParseChunksTest : public ::testing::TestWithParam<WalkRow> {};

TEST_P(WaveParseChunksTest, Walks)
{
    const WalkRow& row = GetParam();
    EXPECT_EQ(WalkImage(row.image, row.image.size(), row.passed), row.expected);
}

// Each row: the image, the out-parameters passed, and what comes back.
const WalkRow WalkRows[] = {
    // The layouts the walk meets.
    {"ModuleSoundLayout", ModuleSound(),
     All, {true, FormatBodyAt, DataBodyAt, SampleBytes}},
    {"DataBeforeFormatCompletesAtTheFormat", RiffImage().Chunk("data", 8).Chunk("fmt ", 16).Bytes(),
     All, {true, 36, 20, 8}},
    {"OddUnknownChunkIsSkippedWithItsPad",
     RiffImage().Chunk("fmt ", 16).Chunk("LIST", 3).Chunk("data", 8).Bytes(),
     All, {true, 20, 56, 8}},
    // Without its pad the next header is read one byte late, as garbage
    // whose length runs past the end; the walk does not try to resynchronise.
    {"OddChunkWithoutItsPadIsNotGuessed",
     RiffImage().Chunk("fmt ", 16).Chunk("LIST", 3, false).Chunk("data", 8).Bytes(),
     All, {false, 20, Null, 0}},
    {"OddDataAtTheVeryEndNeedsNoPad", RiffImage().Chunk("fmt ", 16).Chunk("data", 7, false).Bytes(),
     All, {true, 20, 44, 7}},
    {"TagsAreCaseSensitive",
     RiffImage().Chunk("FMT ", 16).Chunk("Data", 8).Chunk("fmt ", 16).Chunk("data", 8).Bytes(),
     All, {true, 60, 84, 8}},
    {"TagsMustMatchInEveryByte",
     RiffImage().Chunk("FMT ", 16).Chunk("dAta", 8).Chunk("fmT ", 16).Chunk("datA", 8).Chunk("fmt ", 16)
         .Chunk("data", 8).Bytes(),
     All, {true, 100, 124, 8}},
    {"ChunksAfterTheWalkEndsAreNeverRead",
     RiffImage().Chunk("fmt ", 16).Chunk("data", 8).Header("junk", 0xFFFFFFF0).Bytes(),
     All, {true, 20, 44, 8}},

    // The format's length.
    {"FirstFormatOf13BytesFailsDespiteALongerOne",
     RiffImage().Chunk("fmt ", 13).Chunk("fmt ", 16).Chunk("data", 8).Bytes(),
     All, {false, Null, Null, 0}},
    {"FormatOf14BytesIsAccepted", RiffImage().Chunk("fmt ", 14).Chunk("data", 8).Bytes(),
     All, {true, 20, 42, 8}},

    // Data chunks of length 0.
    {"EmptyDataAfterTheFormatGivesSizeZero", RiffImage().Chunk("fmt ", 16).Chunk("data", 0).Bytes(),
     All, {true, 20, 44, 0}},
    {"EmptyDataBeforeTheFormatAndNoMoreFails", RiffImage().Chunk("data", 0).Chunk("fmt ", 16).Bytes(),
     All, {false, 28, 20, 0}},
    {"LaterDataReplacesAnEmptyOne",
     RiffImage().Chunk("data", 0).Chunk("fmt ", 16).Chunk("data", 8).Bytes(),
     All, {true, 28, 52, 8}},
    {"EarliestNonEmptyDataBeforeTheFormatIsKept",
     RiffImage().Chunk("data", 8).Chunk("data", 4).Chunk("fmt ", 16).Bytes(),
     All, {true, 48, 20, 8}},
    {"NoDataChunkFailsKeepingTheFormat", RiffImage().Chunk("fmt ", 16).Bytes(),
     All, {false, 20, Null, 0}},

    // Out-parameters left out: only the passed ones are looked for.
    {"FormatAloneSkipsData", RiffImage().Chunk("data", 8).Chunk("fmt ", 16).Bytes(),
     Format, {true, 36, Null, 0}},
    {"FormatAloneFailsOnAShortFirstFormat", RiffImage().Chunk("fmt ", 13).Chunk("fmt ", 16).Bytes(),
     Format, {false, Null, Null, 0}},
    {"DataAndSizeSkipFormatsUntestedAndTakeTheFirstData",
     RiffImage().Chunk("fmt ", 13).Chunk("data", 0).Chunk("data", 8).Bytes(),
     Data | Size, {true, Null, 42, 0}},
    {"DataPointerAlone", ModuleSound(),
     Data, {true, Null, DataBodyAt, 0}},
    {"SizeAlone", ModuleSound(),
     Size, {true, Null, Null, SampleBytes}},
    {"NothingPassedLeavesNothingToFind", ModuleSound(),
     None, {false, Null, Null, 0}},

    // Not a RIFF/WAVE image: every passed out-parameter is emptied.
    {"AnotherFormTypeFails", RiffImage("AVI ").Chunk("fmt ", 16).Chunk("data", 8).Bytes(),
     All, {false, Null, Null, 0}},
    {"AnotherContainerFails", RiffImage("WAVE", "RIFX").Chunk("fmt ", 16).Chunk("data", 8).Bytes(),
     All, {false, Null, Null, 0}},

    // Chunks that do not fit: the RIFF size or the image, whichever ends
    // first, is the end, and a chunk that crosses it is not taken.
    {"RiffSizeOfFourHasNoRoomForAChunk",
     RiffImage().Chunk("fmt ", 16).Chunk("data", 8).RiffSize(4).Bytes(),
     All, {false, Null, Null, 0}},
    {"RiffSizeBeyondTheImageEndsAtTheImage",
     RiffImage().Chunk("fmt ", 16).Chunk("data", 8).RiffSize(1000).Bytes(),
     All, {true, 20, 44, 8}},
    {"HeaderCrossingTheRiffEndFails",
     RiffImage().Chunk("fmt ", 16).Chunk("data", 8).RiffSize(32).Bytes(),
     All, {false, 20, Null, 0}},
    {"BodyCrossingTheRiffEndFails",
     RiffImage().Chunk("fmt ", 16).Chunk("data", 8).RiffSize(40).Bytes(),
     All, {false, 20, Null, 0}},
    {"BodyCrossingTheImageEndFails",
     RiffImage().Chunk("fmt ", 16).Header("data", 100).Filler(8).RiffSize(136).Bytes(),
     All, {false, 20, Null, 0}},
    // Rounded up to even in 32 bits, this length wraps to 0: a walk that
    // trusted it would land on the data chunk behind it.
    {"LengthThatWrapsWhenPaddedFails",
     RiffImage().Chunk("fmt ", 16).Header("junk", 0xFFFFFFFF).Chunk("data", 8).Bytes(),
     All, {false, 20, Null, 0}},
};

// Each table's rows are named after their behaviour.
template <typename Row>
std::string RowName(const ::testing::TestParamInfo<Row>& row)
{
    return row.param.name;
}

INSTANTIATE_TEST_SUITE_P(Rows, WaveParseChunksTest, ::testing::ValuesIn(WalkRows), RowName<WalkRow>);

// The module's sound cut at every length: nothing is found until the bytes
// that the wanted results need are all there, and nothing past the cut is
// read. The RIFF size still tells of the whole sound.
TEST(WaveParseChunksTruncated, NothingIsFoundBeforeItsBytesAreThere)
{
    const std::vector<BYTE> sound = ModuleSound();
    const size_t formatEnd = FormatBodyAt + 16;
    for (size_t cut = 0; cut <= sound.size(); ++cut) {
        SCOPED_TRACE(cut);
        const bool whole = cut == sound.size();
        const long formatAt = cut >= formatEnd ? FormatBodyAt : Null;
        EXPECT_EQ(WalkImage(sound, cut, All),
                  (Walk{whole, formatAt, whole ? DataBodyAt : Null, whole ? SampleBytes : 0}));
        EXPECT_EQ(WalkImage(sound, cut, Format), (Walk{cut >= formatEnd, formatAt, Null, 0}));
    }
}

// The look-up through the platform's resource functions.
class WaveFindResourceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ResetFakePlatform();
        module_ = FakeModules::Add("Kelmora.gau");
        // Another sound first, laid out differently, so that finding the
        // wrong one shows in the offsets.
        FakeModules::AddResource(module_, "WAV", "TERRAIN",
                                 RiffImage().Chunk("data", 8).Chunk("fmt ", 16).Bytes());
        FakeModules::AddResource(module_, "WAV", "SINKRATE", ModuleSound());
        FakeModules::AddResource(module_, "RCDATA", "PULLUP", ModuleSound());
    }
    void TearDown() override { ResetFakePlatform(); }

    // Where the platform keeps the resource's bytes.
    static const BYTE* ImageOf(HMODULE module, const char* name)
    {
        HRSRC found = FindResourceA(module, name, "WAV");
        return static_cast<const BYTE*>(LockResource(LoadResource(module, found)));
    }

    HMODULE module_ = nullptr;
    WAVEFORMATEX* format_ = &StaleFormat;
    const BYTE* data_ = &StaleByte;
    DWORD size_ = StaleSize;
};

TEST_F(WaveFindResourceTest, FindsTheNamedWavResourceInTheModule)
{
    ASSERT_TRUE(WaveFindResource(module_, "SINKRATE", &format_, &data_, &size_));
    const std::vector<PlatformCall> finds = PlatformJournal::Of(Api::FindResourceA);
    ASSERT_EQ(finds.size(), 1u);
    EXPECT_EQ(finds[0].object, "SINKRATE");
    EXPECT_EQ(finds[0].args, (std::vector<uint64_t>{reinterpret_cast<uintptr_t>(module_)}));
    EXPECT_EQ(std::string(finds[0].bytes.begin(), finds[0].bytes.end()), "WAV");

    const BYTE* image = ImageOf(module_, "SINKRATE");
    EXPECT_EQ(reinterpret_cast<const BYTE*>(format_) - image, FormatBodyAt);
    EXPECT_EQ(data_ - image, DataBodyAt);
    EXPECT_EQ(size_, SampleBytes);
}

TEST_F(WaveFindResourceTest, NullModuleSearchesTheMainExecutable)
{
    FakeModules::AddResource(nullptr, "WAV", "MINIMUMS", ModuleSound());
    ASSERT_TRUE(WaveFindResource(nullptr, "MINIMUMS", &format_, &data_, &size_));
    const BYTE* image = ImageOf(nullptr, "MINIMUMS");
    EXPECT_EQ(reinterpret_cast<const BYTE*>(format_) - image, FormatBodyAt);
    EXPECT_EQ(data_ - image, DataBodyAt);
    EXPECT_EQ(size_, SampleBytes);
}

struct LookupFailureRow {
    const char* name;
    const char* asked;              // the resource name asked for
    std::optional<Api> failing;     // the platform call that fails, if any
};

void PrintTo(const LookupFailureRow& row, std::ostream* os)
{
    *os << row.name;
}

class WaveFindResourceFailureTest : public WaveFindResourceTest,
                                    public ::testing::WithParamInterface<LookupFailureRow> {};

TEST_P(WaveFindResourceFailureTest, FailsLeavingOutParametersUntouched)
{
    const LookupFailureRow& row = GetParam();
    if (row.failing) PlatformFaults::Fail(*row.failing, 1);
    EXPECT_FALSE(WaveFindResource(module_, row.asked, &format_, &data_, &size_));
    EXPECT_EQ(format_, &StaleFormat);
    EXPECT_EQ(data_, &StaleByte);
    EXPECT_EQ(size_, StaleSize);
}

const LookupFailureRow LookupFailureRows[] = {
    {"NameNotHeld", "GLIDESLOPE", std::nullopt},
    {"NameHeldOnlyUnderAnotherType", "PULLUP", std::nullopt},
    {"FindResourceFails", "SINKRATE", Api::FindResourceA},
    {"LoadResourceFails", "SINKRATE", Api::LoadResource},
    {"LockResourceFails", "SINKRATE", Api::LockResource},
};

INSTANTIATE_TEST_SUITE_P(Rows, WaveFindResourceFailureTest, ::testing::ValuesIn(LookupFailureRows),
                         RowName<LookupFailureRow>);

// A resource is read only when all of its bytes, as LockResource and
// SizeofResource give them, lie inside the image of the module it was found
// in. The resource is the last one added, so that it ends at the image's end.
struct ImagePlacementRow {
    const char* name;
    bool inMainExecutable;   // looked up with a null module handle
    ResourcePlace place;
    DWORD sizeOverstated;    // what SizeofResource adds to the real size
    bool found;
};

void PrintTo(const ImagePlacementRow& row, std::ostream* os)
{
    *os << row.name;
}

class WaveFindResourcePlacementTest : public WaveFindResourceTest,
                                      public ::testing::WithParamInterface<ImagePlacementRow> {};

TEST_P(WaveFindResourcePlacementTest, ReadsOnlyWhatLiesInsideTheModuleImage)
{
    const ImagePlacementRow& row = GetParam();
    HMODULE module = row.inMainExecutable ? nullptr : module_;
    FakeModules::AddResource(module, "WAV", "PLACED", ModuleSound(), row.place, row.sizeOverstated);
    EXPECT_EQ(WaveFindResource(module, "PLACED", &format_, &data_, &size_), row.found);
    if (row.found) {
        EXPECT_EQ(data_ - ImageOf(module, "PLACED"), DataBodyAt);
    } else {
        // Refused before the walk, which would have emptied them first.
        EXPECT_EQ(format_, &StaleFormat);
        EXPECT_EQ(data_, &StaleByte);
        EXPECT_EQ(size_, StaleSize);
    }
}

const ImagePlacementRow ImagePlacementRows[] = {
    {"EndingAtTheImagesEnd", false, ResourcePlace::InImage, 0, true},
    {"BeforeTheImage", false, ResourcePlace::BeforeImage, 0, false},
    {"AfterTheImage", false, ResourcePlace::AfterImage, 0, false},
    {"RunningOneBytePastTheImage", false, ResourcePlace::InImage, 1, false},
    {"SizeWrappingTheAddressSpace", false, ResourcePlace::InImage, 0xFFFFFF00u, false},
    {"InTheMainExecutable", true, ResourcePlace::InImage, 0, true},
    {"AfterTheMainExecutable", true, ResourcePlace::AfterImage, 0, false},
};

INSTANTIATE_TEST_SUITE_P(Rows, WaveFindResourcePlacementTest, ::testing::ValuesIn(ImagePlacementRows),
                         RowName<ImagePlacementRow>);

}  // namespace
