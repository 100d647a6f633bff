// Our WAV reader against libsndfile, over real files that other tools wrote:
// tests/wav-corpus, made by the make-corpus script beside the files.
//
// The comparison is independent because every expected value comes from
// libsndfile's own parse of the file, never from our reader or from a scan
// written next to this test:
// - the format fields are libsndfile's SF_INFO (channels, rate, and the
//   container and encoding, from which the format tag and bits follow);
// - the data offset is observed, not computed: libsndfile reads the file
//   through a virtual I/O layer that tracks its position, and the offset is
//   where libsndfile's first sample read begins;
// - the data size is libsndfile's frame count times the bytes of a frame,
//   which libsndfile derives from its own reading of the data chunk length.
#include <gtest/gtest.h>
#include <sndfile.h>

#include <algorithm>
#include <cctype>
#include <cstddef>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "sound/wave_reader.h"

namespace {

constexpr WORD WaveFormatPcm = 0x0001;
constexpr WORD WaveFormatIeeeFloat = 0x0003;
constexpr WORD WaveFormatAlaw = 0x0006;
constexpr WORD WaveFormatMulaw = 0x0007;
constexpr WORD WaveFormatExtensible = 0xFFFE;

// What a WAV file's format record says for one of libsndfile's encodings.
struct Encoding {
    int subtype;        // libsndfile's SF_FORMAT_* subtype
    WORD formatTag;     // the tag of a plain (not extensible) format record
    WORD bitsPerSample;
};

constexpr Encoding Encodings[] = {
    {SF_FORMAT_PCM_U8, WaveFormatPcm, 8},
    {SF_FORMAT_PCM_16, WaveFormatPcm, 16},
    {SF_FORMAT_PCM_24, WaveFormatPcm, 24},
    {SF_FORMAT_PCM_32, WaveFormatPcm, 32},
    {SF_FORMAT_FLOAT, WaveFormatIeeeFloat, 32},
    {SF_FORMAT_DOUBLE, WaveFormatIeeeFloat, 64},
    {SF_FORMAT_ALAW, WaveFormatAlaw, 8},
    {SF_FORMAT_ULAW, WaveFormatMulaw, 8},
};

const Encoding* EncodingOf(int sfFormat)
{
    for (const Encoding& e : Encodings)
        if (e.subtype == (sfFormat & SF_FORMAT_SUBMASK)) return &e;
    return nullptr;
}

std::vector<std::string> CorpusFiles()
{
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(KELMORA_WAV_CORPUS))
        if (entry.path().extension() == ".wav") names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// A file in memory, served to libsndfile through its virtual I/O. Once
// `watching` is set, the position of the first read is kept.
struct WatchedFile {
    std::vector<BYTE> bytes;
    sf_count_t position = 0;
    bool watching = false;
    sf_count_t firstReadAt = -1;
};

WatchedFile& Of(void* user)
{
    return *static_cast<WatchedFile*>(user);
}

SF_VIRTUAL_IO WatchedIo = {
    [](void* user) -> sf_count_t { return sf_count_t(Of(user).bytes.size()); },
    [](sf_count_t offset, int whence, void* user) -> sf_count_t {
        WatchedFile& f = Of(user);
        const sf_count_t base = whence == SEEK_SET   ? 0
                                : whence == SEEK_CUR ? f.position
                                                     : sf_count_t(f.bytes.size());
        f.position = base + offset;
        return f.position;
    },
    [](void* to, sf_count_t count, void* user) -> sf_count_t {
        WatchedFile& f = Of(user);
        if (f.watching && f.firstReadAt < 0) f.firstReadAt = f.position;
        const sf_count_t left = std::max<sf_count_t>(0, sf_count_t(f.bytes.size()) - f.position);
        const sf_count_t n = std::min(count, left);
        if (n > 0) std::memcpy(to, f.bytes.data() + f.position, size_t(n));
        f.position += n;
        return n;
    },
    [](const void*, sf_count_t, void*) -> sf_count_t { return 0; },
    [](void* user) -> sf_count_t { return Of(user).position; },
};

class WaveDifferentialTest : public ::testing::TestWithParam<std::string> {};

TEST_P(WaveDifferentialTest, ReaderAgreesWithLibsndfile)
{
    WatchedFile file;
    std::ifstream in(std::string(KELMORA_WAV_CORPUS) + "/" + GetParam(), std::ios::binary);
    file.bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    ASSERT_FALSE(file.bytes.empty());

    SF_INFO info = {};
    SNDFILE* sound = sf_open_virtual(&WatchedIo, SFM_READ, &info, &file);
    ASSERT_NE(sound, nullptr) << sf_strerror(nullptr);
    file.watching = true;
    std::vector<short> frame(size_t(info.channels));
    const sf_count_t framesRead = sf_readf_short(sound, frame.data(), 1);
    sf_close(sound);
    ASSERT_EQ(framesRead, 1);
    ASSERT_TRUE((info.format & SF_FORMAT_TYPEMASK) == SF_FORMAT_WAV ||
                (info.format & SF_FORMAT_TYPEMASK) == SF_FORMAT_WAVEX)
        << std::hex << info.format;
    const Encoding* encoding = EncodingOf(info.format);
    ASSERT_NE(encoding, nullptr) << "an encoding this test does not know: " << std::hex << info.format;
    // An extensible record carries its tag in the body; the encoding sits
    // in the sub-format, which our reader does not look at.
    const WORD expectedTag =
        (info.format & SF_FORMAT_TYPEMASK) == SF_FORMAT_WAVEX ? WaveFormatExtensible : encoding->formatTag;

    WAVEFORMATEX* format = nullptr;
    const BYTE* data = nullptr;
    DWORD size = 0;
    ASSERT_TRUE(WaveParseChunks(file.bytes.data(), DWORD(file.bytes.size()), &format, &data, &size));
    // The record may sit at any even offset in a file: copy the fields up
    // to the bits per sample out, rather than read through a pointer that
    // may not be aligned for them.
    WAVEFORMATEX fields = {};
    std::memcpy(&fields, format, offsetof(WAVEFORMATEX, cbSize));

    EXPECT_EQ(fields.wFormatTag, expectedTag);
    EXPECT_EQ(fields.nChannels, info.channels);
    EXPECT_EQ(fields.nSamplesPerSec, DWORD(info.samplerate));
    EXPECT_EQ(fields.wBitsPerSample, encoding->bitsPerSample);
    EXPECT_EQ(data - file.bytes.data(), file.firstReadAt);
    EXPECT_EQ(sf_count_t(size), info.frames * info.channels * (encoding->bitsPerSample / 8));
}

std::string NameOf(const ::testing::TestParamInfo<std::string>& file)
{
    std::string name = file.param.substr(0, file.param.size() - 4);
    std::replace_if(
        name.begin(), name.end(), [](char c) { return !std::isalnum(static_cast<unsigned char>(c)); }, '_');
    return name;
}

INSTANTIATE_TEST_SUITE_P(Corpus, WaveDifferentialTest, ::testing::ValuesIn(CorpusFiles()), NameOf);

}  // namespace
