// The nine committed sounds, read as the files that windres puts into the
// module. The module hands each one to DirectSound in place, so each must have
// exactly the one layout the module expects: "fmt " at 12 with a 16-byte PCM
// body, "data" at 36, and nothing else.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

struct SoundRow {
    const char* name;
    uint32_t rate;
    double seconds;
};

const SoundRow Sounds[] = {
    {"SINKRATE", 11025, 1.70},  {"PULLUP", 11025, 1.30},     {"GEAR", 11025, 0.93},
    {"TOLOTERRAIN", 11025, 1.05}, {"FLAPS", 11025, 0.95},    {"GLIDESLOPE", 11025, 0.60},
    {"GLIDESLOPELOUD", 11025, 0.60}, {"KLICK1", 22255, 0.11}, {"DONTSINK", 11025, 0.68},
};

std::vector<uint8_t> ReadSound(const std::string& name)
{
    std::ifstream in(std::string(KELMORA_RES_DIR) + "/" + name + ".wav", std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

uint32_t Word(const std::vector<uint8_t>& b, size_t at)
{
    return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | uint32_t(b[at + 3]) << 24;
}

uint16_t Half(const std::vector<uint8_t>& b, size_t at)
{
    return uint16_t(b[at] | b[at + 1] << 8);
}

std::string Tag(const std::vector<uint8_t>& b, size_t at)
{
    return std::string(b.begin() + at, b.begin() + at + 4);
}

// The samples, around the silence value of 8-bit PCM.
std::vector<int> Samples(const std::vector<uint8_t>& file)
{
    std::vector<int> samples;
    for (size_t i = 44; i < 44 + Word(file, 40); ++i) samples.push_back(int(file[i]) - 128);
    return samples;
}

double Rms(const std::vector<int>& samples)
{
    double sum = 0;
    for (int s : samples) sum += double(s) * s;
    return std::sqrt(sum / samples.size());
}

TEST(SoundFiles, EachHasTheModulesLayoutRateAndLength)
{
    for (const SoundRow& row : Sounds) {
        const std::vector<uint8_t> file = ReadSound(row.name);
        ASSERT_GE(file.size(), 44u) << row.name;
        EXPECT_EQ(Tag(file, 0), "RIFF") << row.name;
        EXPECT_EQ(Word(file, 4), file.size() - 8) << row.name;
        EXPECT_EQ(Tag(file, 8), "WAVE") << row.name;
        EXPECT_EQ(Tag(file, 12), "fmt ") << row.name;
        EXPECT_EQ(Word(file, 16), 16u) << row.name;
        EXPECT_EQ(Half(file, 20), 1) << row.name << ": PCM";
        EXPECT_EQ(Half(file, 22), 1) << row.name << ": one channel";
        EXPECT_EQ(Word(file, 24), row.rate) << row.name;
        EXPECT_EQ(Word(file, 28), row.rate) << row.name << ": bytes per second";
        EXPECT_EQ(Half(file, 32), 1) << row.name << ": block alignment";
        EXPECT_EQ(Half(file, 34), 8) << row.name << ": bits per sample";
        EXPECT_EQ(Tag(file, 36), "data") << row.name;
        const uint32_t length = Word(file, 40);
        // Nothing after the samples but the pad byte of an odd length.
        EXPECT_EQ(file.size(), 44 + length + (length & 1)) << row.name;
        EXPECT_NEAR(double(length) / row.rate, row.seconds, 0.01) << row.name;
    }
}

TEST(SoundFiles, CalloutsAreStrongWithoutClipping)
{
    for (const SoundRow& row : Sounds) {
        const std::vector<int> samples = Samples(ReadSound(row.name));
        ASSERT_FALSE(samples.empty()) << row.name;
        int peak = 0, clipped = 0;
        for (int s : samples) {
            peak = std::max(peak, std::abs(s));
            clipped += s == -128 || s == 127;
        }
        EXPECT_EQ(clipped, 0) << row.name;
        // The soft glideslope alert is meant to sit well below full scale, and
        // the click is no voice.
        const std::string name = row.name;
        if (name != "GLIDESLOPE" && name != "KLICK1") {
            EXPECT_GE(peak, 100) << row.name;
        }
    }
}

// The loud glideslope alert is the soft one raised by about 6 dB.
TEST(SoundFiles, TheLoudGlideslopeIsTheSoftOneRaisedAbout6Db)
{
    const std::vector<int> soft = Samples(ReadSound("GLIDESLOPE"));
    const std::vector<int> loud = Samples(ReadSound("GLIDESLOPELOUD"));
    ASSERT_EQ(soft.size(), loud.size());
    const double gainDb = 20 * std::log10(Rms(loud) / Rms(soft));
    EXPECT_NEAR(gainDb, 6.0, 1.0);
    // The same recording: where the soft one is silent, so is the loud one.
    for (size_t i = 0; i < soft.size(); ++i)
        if (soft[i] == 0) {
            EXPECT_LE(std::abs(loud[i]), 2) << i;
        }
}

}  // namespace
