// The three committed bitmaps of the gauge face, read as the files that
// windres puts into the module. The host draws a lamp image over the face and
// leaves its pure black pixels undrawn, so beyond their headers these tests
// check that each lamp is black wherever the face must show through, and that
// the face drawn as the host draws it reads at a glance: a dark window's
// legend dim on its glass, a lit window glowing with its legend clear on it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

constexpr int Width = 32;
constexpr int Height = 33;
constexpr size_t PaletteOffset = 14 + 40;             // after the file and info headers
constexpr size_t PixelOffset = PaletteOffset + 256 * 4;
constexpr size_t FileSize = PixelOffset + Width * Height;  // rows of 32 bytes need no padding

struct Rgb {
    uint8_t r, g, b;
    bool operator==(const Rgb&) const = default;
};

void PrintTo(const Rgb& c, std::ostream* out)
{
    *out << '(' << int(c.r) << ", " << int(c.g) << ", " << int(c.b) << ')';
}

constexpr Rgb Black{0, 0, 0};
constexpr Rgb Red{255, 0, 0};
constexpr Rgb Yellow{255, 255, 0};
constexpr Rgb Orange{255, 128, 0};

// Inclusive, in face pixels, rows counted from the top.
struct Rect {
    int left, top, right, bottom;
    bool Contains(int x, int y) const { return x >= left && x <= right && y >= top && y <= bottom; }
};

constexpr Rect UpperWindow{3, 3, 28, 15};
constexpr Rect LowerWindow{3, 18, 28, 29};

// A bitmap file as read from res/. Decoding assumes the one layout that
// HeadersAreTheModulesBitmapLayout pins down; a file of any other size
// decodes as not `complete`.
struct Bitmap {
    std::vector<uint8_t> bytes;
    bool complete = false;
    Rgb palette[256] = {};
    uint8_t index[Height][Width] = {};  // rows from the top

    Rgb At(int x, int y) const { return palette[index[y][x]]; }

    // The little-endian field of `width` bytes at `offset`, or ~0 if it lies
    // beyond the end of the file.
    uint32_t Field(size_t offset, size_t width) const
    {
        if (offset > bytes.size() || width > bytes.size() - offset) return ~0u;
        uint32_t value = 0;
        for (size_t i = 0; i < width; ++i) value |= uint32_t(bytes[offset + i]) << (8 * i);
        return value;
    }
};

Bitmap Load(const std::string& name)
{
    Bitmap bitmap;
    std::ifstream in(std::string(KELMORA_RES_DIR) + "/" + name, std::ios::binary);
    bitmap.bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    if (bitmap.bytes.size() != FileSize) return bitmap;
    for (int i = 0; i < 256; ++i) {
        const uint8_t* entry = &bitmap.bytes[PaletteOffset + 4 * i];  // blue, green, red, 0
        bitmap.palette[i] = Rgb{entry[2], entry[1], entry[0]};
    }
    for (int y = 0; y < Height; ++y) {
        const uint8_t* row = &bitmap.bytes[PixelOffset + size_t(Height - 1 - y) * Width];  // bottom row first
        for (int x = 0; x < Width; ++x) bitmap.index[y][x] = row[x];
    }
    bitmap.complete = true;
    return bitmap;
}

const char* const Files[] = {"face.bmp", "red-lamp.bmp", "yellow-lamp.bmp"};

struct FieldRow {
    const char* name;
    size_t offset, width;
    uint32_t value;
};

TEST(BitmapFilesTest, HeadersAreTheModulesBitmapLayout)
{
    const FieldRow fields[] = {
        {"bfType is 'BM'", 0, 2, 0x4D42},
        {"bfSize", 2, 4, FileSize},
        {"bfReserved1", 6, 2, 0},
        {"bfReserved2", 8, 2, 0},
        {"bfOffBits", 10, 4, PixelOffset},
        {"biSize", 14, 4, 40},
        {"biWidth", 18, 4, Width},
        {"biHeight, positive: bottom row first", 22, 4, Height},
        {"biPlanes", 26, 2, 1},
        {"biBitCount", 28, 2, 8},
        {"biCompression, BI_RGB", 30, 4, 0},
        {"biSizeImage", 34, 4, Width * Height},
        {"biXPelsPerMeter", 38, 4, 3780},
        {"biYPelsPerMeter", 42, 4, 3780},
        {"biClrUsed", 46, 4, 256},
        {"biClrImportant", 50, 4, 256},
    };
    for (const char* file : Files) {
        SCOPED_TRACE(file);
        const Bitmap bitmap = Load(file);
        // 2120 bytes for the resource, which windres stores without the file header.
        ASSERT_EQ(bitmap.bytes.size(), 14u + 2120u);
        for (const FieldRow& f : fields) EXPECT_EQ(bitmap.Field(f.offset, f.width), f.value) << f.name;
        for (int i = 0; i < 256; ++i) EXPECT_EQ(bitmap.Field(PaletteOffset + 4 * i + 3, 1), 0u) << "palette entry " << i;
    }
}

// How the face's colours read to the eye. Pure black is none of them: the host
// leaves the face's pure black pixels undrawn too. The inks are told by their
// hue alone, for they may be as dim as the glass they are engraved on.
enum class Shade { BlueGrey, Dark, RedInk, AmberInk, Other };

Shade ShadeOf(Rgb c)
{
    if (c == Black) return Shade::Other;
    if (c.r <= 64 && c.g <= 64 && c.b <= 64) return Shade::Dark;
    if (c.b > c.r && c.b >= c.g && c.r >= 64 && c.b - c.r <= 80) return Shade::BlueGrey;
    if (c.r > 64 && c.g <= c.r / 4 && c.b <= c.r / 4) return Shade::RedInk;
    if (c.r > 64 && c.g >= c.r / 3 && c.g <= c.r * 4 / 5 && c.b <= c.g / 2) return Shade::AmberInk;
    return Shade::Other;
}

// The face, cut into regions. A frame region has one shade; a window has its
// glass and its lettering.
struct Region {
    const char* name;
    Rect rect;
    Shade ground, ink;
};

const Region FaceRegions[] = {
    {"top frame", {0, 0, 31, 2}, Shade::BlueGrey, Shade::BlueGrey},
    {"bottom frame", {0, 30, 31, 32}, Shade::BlueGrey, Shade::BlueGrey},
    {"left frame", {0, 3, 2, 29}, Shade::BlueGrey, Shade::BlueGrey},
    {"right frame", {29, 3, 31, 29}, Shade::BlueGrey, Shade::BlueGrey},
    {"bar between the windows", {3, 16, 28, 17}, Shade::BlueGrey, Shade::BlueGrey},
    {"upper window", UpperWindow, Shade::Dark, Shade::RedInk},
    {"lower window", LowerWindow, Shade::Dark, Shade::AmberInk},
};

TEST(BitmapFilesTest, FaceRegionsCoverTheFaceOnce)
{
    for (int y = 0; y < Height; ++y)
        for (int x = 0; x < Width; ++x) {
            int covering = 0;
            for (const Region& r : FaceRegions) covering += r.rect.Contains(x, y);
            EXPECT_EQ(covering, 1) << "pixel " << x << ", " << y;
        }
}

TEST(BitmapFilesTest, FaceIsABlueGreyFrameAroundTwoDarkWindowsWithTwoLinesOfLettering)
{
    const Bitmap face = Load("face.bmp");
    ASSERT_TRUE(face.complete);
    for (const Region& r : FaceRegions) {
        SCOPED_TRACE(r.name);
        const bool window = r.ink != r.ground;
        std::vector<std::string> wrong;
        int lines = 0;  // runs of rows that hold lettering
        bool previousRowLettered = false;
        for (int y = r.rect.top; y <= r.rect.bottom; ++y) {
            bool lettered = false;
            for (int x = r.rect.left; x <= r.rect.right; ++x) {
                const Shade shade = ShadeOf(face.At(x, y));
                if (shade != r.ground && shade != r.ink) wrong.push_back(std::to_string(x) + "," + std::to_string(y));
                lettered |= window && shade == r.ink;
            }
            lines += lettered && !previousRowLettered;
            previousRowLettered = lettered;
        }
        EXPECT_EQ(wrong, std::vector<std::string>{}) << "pixels of another shade";
        EXPECT_EQ(lines, window ? 2 : 0) << "lines of lettering";
    }
}

// A lit lamp: its colour over its rectangle except where the face has letters
// in that window, which it draws too, in an ink of its own that is not pure
// black; pure black everywhere else.
struct Lamp {
    const char* file;
    Rect lit;
    Rgb colour;
    Rect window;
    Shade faceInk;
};

TEST(BitmapFilesTest, LampsAreLitOverTheirWindowsWithTheFacesLettersInAnInkOfTheirOwn)
{
    const Lamp lamps[] = {
        {"red-lamp.bmp", {3, 3, 28, 15}, Red, UpperWindow, Shade::RedInk},
        {"yellow-lamp.bmp", {3, 18, 28, 30}, Yellow, LowerWindow, Shade::AmberInk},
    };
    const Bitmap face = Load("face.bmp");
    ASSERT_TRUE(face.complete);
    for (const Lamp& lamp : lamps) {
        SCOPED_TRACE(lamp.file);
        const Bitmap image = Load(lamp.file);
        ASSERT_TRUE(image.complete);
        std::vector<std::string> wrong;
        for (int y = 0; y < Height; ++y)
            for (int x = 0; x < Width; ++x) {
                const Rgb pixel = image.At(x, y);
                const bool letter = lamp.window.Contains(x, y) && ShadeOf(face.At(x, y)) == lamp.faceInk;
                const bool right = !lamp.lit.Contains(x, y) ? pixel == Black
                                   : letter                 ? pixel != Black && pixel != lamp.colour
                                                            : pixel == lamp.colour;
                if (!right) wrong.push_back(std::to_string(x) + "," + std::to_string(y));
            }
        EXPECT_EQ(wrong, std::vector<std::string>{}) << "pixels that differ from the lit window";
    }
}

struct Entry {
    int index;
    Rgb colour;
};

struct LampPalette {
    const char* file;
    Entry entries[3];  // the lamp's own colours; every other entry is the face's
};

TEST(BitmapFilesTest, LampPalettesDifferFromTheFacesExactlyInTheirOwnThreeEntries)
{
    const LampPalette lamps[] = {
        {"red-lamp.bmp", {{124, Orange}, {136, Red}, {152, Black}}},
        {"yellow-lamp.bmp", {{124, Yellow}, {136, Red}, {152, Black}}},
    };
    const Bitmap face = Load("face.bmp");
    ASSERT_TRUE(face.complete);
    for (const LampPalette& lamp : lamps) {
        SCOPED_TRACE(lamp.file);
        const Bitmap image = Load(lamp.file);
        ASSERT_TRUE(image.complete);
        for (int i = 0; i < 256; ++i) {
            const Entry* own = nullptr;
            for (const Entry& e : lamp.entries)
                if (e.index == i) own = &e;
            if (own) {
                EXPECT_EQ(image.palette[i], own->colour) << "entry " << i;
                EXPECT_NE(image.palette[i], face.palette[i]) << "entry " << i;
            } else {
                EXPECT_EQ(image.palette[i], face.palette[i]) << "entry " << i;
            }
        }
    }
}

// ---- The face as the host draws it --------------------------------------

// The face's picture: the face, then each lit lamp over it in the order the
// gauge chains its elements (the glideslope lamp before the warning lamp),
// every image at the face's corner with its pure black pixels left undrawn,
// on a frame that starts black.
struct Picture {
    Rgb pixel[Height][Width] = {};
};

void Draw(Picture& picture, const Bitmap& image)
{
    for (int y = 0; y < Height; ++y)
        for (int x = 0; x < Width; ++x)
            if (image.At(x, y) != Black) picture.pixel[y][x] = image.At(x, y);
}

struct LampState {
    const char* name;
    bool redLit, yellowLit;
};

const LampState LampStates[] = {
    {"dark", false, false},
    {"red lit", true, false},
    {"yellow lit", false, true},
    {"both lit", true, true},
};

Picture Composite(const LampState& state, const Bitmap& face, const Bitmap& redLamp, const Bitmap& yellowLamp)
{
    Picture picture;
    Draw(picture, face);
    if (state.yellowLit) Draw(picture, yellowLamp);
    if (state.redLit) Draw(picture, redLamp);
    return picture;
}

// WCAG 2's relative luminance of an sRGB colour: 0 for black, 1 for white.
double Luminance(Rgb c)
{
    auto linear = [](uint8_t level) {
        const double s = level / 255.0;
        return s <= 0.04045 ? s / 12.92 : std::pow((s + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * linear(c.r) + 0.7152 * linear(c.g) + 0.0722 * linear(c.b);
}

// WCAG 2's contrast ratio of two luminances, from 1:1 up to 21:1.
double Contrast(double a, double b) { return (std::max(a, b) + 0.05) / (std::min(a, b) + 0.05); }

// The legend of each window as the face has always lettered it, '#' for a
// letter pixel, one string per row of the window from its top.
const char* const UpperLegend[] = {
    "..........................",
    "......##..#.#.#...#.......",
    "......#.#.#.#.#...#.......",
    "......##..#.#.#...#.......",
    "......#...#.#.#...#.......",
    "......#...###.###.###.....",
    "..........................",
    "..........#.#.##..........",
    "..........#.#.#.#.........",
    "..........#.#.##..........",
    "..........#.#.#...........",
    "..........###.#...........",
    "..........................",
};
const char* const LowerLegend[] = {
    "..........................",
    "...##..###.#....#..#...#..",
    "...#.#.#...#...#.#.#...#..",
    "...##..##..#...#.#.#.#.#..",
    "...#.#.#...#...#.#.#.#.#..",
    "...##..###.###..#...#.#...",
    "..........................",
    ".........##...#..##.......",
    "........#.....#.#.........",
    "........#.#..#...#........",
    "........#.#.#.....#.......",
    ".........##.#...##........",
};

struct Window {
    const char* name;
    Rect rect;
    const char* const* legend;  // a row for each row of `rect`
    bool LampState::*lit;       // whether a state lights this window's lamp
};

const Window Windows[] = {
    {"upper window, PULL UP", UpperWindow, UpperLegend, &LampState::redLit},
    {"lower window, BELOW G/S", LowerWindow, LowerLegend, &LampState::yellowLit},
};

static_assert(std::size(UpperLegend) == UpperWindow.bottom - UpperWindow.top + 1);
static_assert(std::size(LowerLegend) == LowerWindow.bottom - LowerWindow.top + 1);

// A window of a picture, read as the eye reads it: the colours of its legend
// pixels and of its field, and its mean luminance.
struct WindowReading {
    std::vector<Rgb> legend, field;  // each colour once
    double meanLuminance = 0;
    std::vector<std::string> mixed;  // pixels whose colour is also the other part's

    // The least and the greatest contrast of a legend colour against a field colour.
    double LeastContrast() const { return Extreme(false); }
    double GreatestContrast() const { return Extreme(true); }

    double Extreme(bool greatest) const
    {
        double extreme = greatest ? 0 : 1e9;
        for (Rgb l : legend)
            for (Rgb f : field) {
                const double c = Contrast(Luminance(l), Luminance(f));
                extreme = greatest ? std::max(extreme, c) : std::min(extreme, c);
            }
        return extreme;
    }
};

WindowReading Read(const Picture& picture, const Window& window)
{
    WindowReading reading;
    auto add = [](std::vector<Rgb>& colours, Rgb c) {
        if (std::find(colours.begin(), colours.end(), c) == colours.end()) colours.push_back(c);
    };
    auto isLegend = [&](int x, int y) { return window.legend[y - window.rect.top][x - window.rect.left] == '#'; };
    const Rect& r = window.rect;
    for (int y = r.top; y <= r.bottom; ++y)
        for (int x = r.left; x <= r.right; ++x) {
            add(isLegend(x, y) ? reading.legend : reading.field, picture.pixel[y][x]);
            reading.meanLuminance += Luminance(picture.pixel[y][x]);
        }
    reading.meanLuminance /= (r.right - r.left + 1) * (r.bottom - r.top + 1);
    for (int y = r.top; y <= r.bottom; ++y)
        for (int x = r.left; x <= r.right; ++x) {
            const std::vector<Rgb>& other = isLegend(x, y) ? reading.field : reading.legend;
            if (std::find(other.begin(), other.end(), picture.pixel[y][x]) != other.end())
                reading.mixed.push_back(std::to_string(x) + "," + std::to_string(y));
        }
    return reading;
}

// A dark legend is an engraving on its glass, legible but not to be taken
// for lit; a lit legend stands out from its glowing field; and a lit window
// outshines its dark self by far.
constexpr double DarkLegendMostContrast = 1.6;
constexpr double LitLegendLeastContrast = 4.5;
constexpr double LitOverDarkLeastMeanRatio = 5.0;

TEST(BitmapFilesTest, EachWindowReadsDarkOrLitAtAGlanceWithItsLegendInTheSameLetters)
{
    const Bitmap face = Load("face.bmp");
    const Bitmap redLamp = Load("red-lamp.bmp");
    const Bitmap yellowLamp = Load("yellow-lamp.bmp");
    ASSERT_TRUE(face.complete && redLamp.complete && yellowLamp.complete);
    const Picture darkPicture = Composite(LampStates[0], face, redLamp, yellowLamp);
    for (const LampState& state : LampStates) {
        const Picture picture = Composite(state, face, redLamp, yellowLamp);
        for (const Window& window : Windows) {
            SCOPED_TRACE(std::string(state.name) + ", " + window.name);
            const WindowReading reading = Read(picture, window);
            // Where no legend colour is a field colour, the legend pixels are
            // exactly the letters that the eye sees.
            EXPECT_EQ(reading.mixed, std::vector<std::string>{}) << "pixels that blur legend and field";
            if (state.*window.lit) {
                EXPECT_GE(reading.LeastContrast(), LitLegendLeastContrast) << "lit legend against its field";
                const double dark = Read(darkPicture, window).meanLuminance;
                EXPECT_GE(reading.meanLuminance, LitOverDarkLeastMeanRatio * dark)
                    << "lit mean luminance " << reading.meanLuminance << ", dark " << dark;
            } else {
                EXPECT_LE(reading.GreatestContrast(), DarkLegendMostContrast) << "dark legend against its glass";
            }
        }
    }
}

}  // namespace
