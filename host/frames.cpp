#include "frames.h"

#include <cstdio>
#include <cstring>

#include "module_resource.h"
#include "numbers.h"
#include "output_file.h"
#include "run_report.h"

namespace {

uint32_t Le32(const BYTE* at) { return at[0] | at[1] << 8 | at[2] << 16 | uint32_t(at[3]) << 24; }
uint16_t Le16(const BYTE* at) { return uint16_t(at[0] | at[1] << 8); }

constexpr size_t InfoHeaderBytes = 40;
constexpr int LargestSide = 4096;

// Reads bitmap resource `id` of `module`: a BITMAPINFOHEADER, its palette and
// uncompressed 8- or 24-bit rows, in either row order. On a fault returns
// nothing and sets `problem`.
std::optional<Bitmap> ReadBitmapResource(HMODULE module, int32_t id, std::string& problem)
{
    HRSRC found = id > 0 && id <= 0xFFFF ? FindResourceA(module, MAKEINTRESOURCEA(id), MAKEINTRESOURCEA(2)) : nullptr;
    DWORD bytes = 0;
    const BYTE* image = ModuleResourceBytes(module, found, &bytes);
    if (!image) {
        problem = found ? "bitmap " + std::to_string(id) + " does not lie inside the module"
                        : "the module holds no bitmap " + std::to_string(id);
        return std::nullopt;
    }
    const size_t size = bytes;
    auto fault = [&](const char* what) {
        problem = "bitmap " + std::to_string(id) + ": " + what;
        return std::nullopt;
    };
    if (size < InfoHeaderBytes || Le32(image) < InfoHeaderBytes) return fault("no BITMAPINFOHEADER");
    const size_t headerBytes = Le32(image);
    if (headerBytes > size) return fault("the header runs past the resource");
    const int32_t width = int32_t(Le32(image + 4));
    const int32_t storedHeight = int32_t(Le32(image + 8));
    const uint16_t bits = Le16(image + 14);
    const uint32_t compression = Le32(image + 16);
    uint32_t colours = Le32(image + 32);
    if (compression != 0) return fault("compressed, which the host does not read");
    if (bits != 8 && bits != 24) return fault("neither 8 nor 24 bits per pixel");
    const bool topDown = storedHeight < 0;
    const int32_t height = topDown ? -storedHeight : storedHeight;
    if (width <= 0 || height <= 0 || width > LargestSide || height > LargestSide) return fault("an impossible size");

    size_t offset = headerBytes;
    const BYTE* palette = image + offset;
    if (bits == 8) {
        if (colours == 0) colours = 256;
        if (colours > 256) return fault("more than 256 palette entries");
        if (size_t(colours) * 4 > size - offset) return fault("the palette runs past the resource");
        offset += size_t(colours) * 4;
    }
    const size_t rowBytes = (size_t(width) * bits / 8 + 3) & ~size_t(3);  // rows are padded to whole words
    if (rowBytes * size_t(height) > size - offset) return fault("the pixels run past the resource");

    Bitmap bitmap{width, height, std::vector<uint32_t>(size_t(width) * height)};
    for (int32_t row = 0; row < height; ++row) {
        const BYTE* stored = image + offset + rowBytes * size_t(topDown ? row : height - 1 - row);
        for (int32_t x = 0; x < width; ++x) {
            const BYTE* bgr;
            if (bits == 8) {
                if (stored[x] >= colours) return fault("a pixel names a colour past the palette");
                bgr = palette + 4 * stored[x];
            } else {
                bgr = stored + 3 * x;
            }
            bitmap.pixels[size_t(row) * width + x] = uint32_t(bgr[2]) << 16 | bgr[1] << 8 | bgr[0];
        }
    }
    return bitmap;
}

// Draws `bitmap` with its top-left corner at (x, y). With `blackIsClear`, pure
// black pixels leave what lies beneath.
void DrawBitmap(Frame& frame, const Bitmap& bitmap, int x, int y, bool blackIsClear)
{
    for (int row = 0; row < bitmap.height; ++row) {
        const int fy = y + row;
        if (fy < 0 || fy >= Frame::Height) continue;
        for (int column = 0; column < bitmap.width; ++column) {
            const int fx = x + column;
            if (fx < 0 || fx >= Frame::Width) continue;
            const uint32_t pixel = bitmap.pixels[size_t(row) * bitmap.width + column];
            if (blackIsClear && pixel == 0) continue;
            frame.pixels[fy * Frame::Width + fx] = pixel;
        }
    }
}

// Division rounded down, also for a negative dividend (a rectangle may begin
// left of or above the face).
int64_t FloorDiv(int64_t a, int64_t b) { return a / b - (a % b != 0 && (a < 0) != (b < 0)); }

}  // namespace

int FacePixelAt(int p, int face, int size) { return int(FloorDiv(int64_t(p) * face, size)); }

int PanelEdge(int64_t f, int face, int size) { return int(-FloorDiv(-f * size, face)); }

int PanelCentre(int f, int face, int size) { return int(FloorDiv((2 * int64_t(f) + 1) * size, 2 * int64_t(face))); }

namespace {

// The frame as a binary PPM (P6) of width x height pixels, the face scaled to
// that size.
std::string PpmBytes(const Frame& frame, int width, int height)
{
    char header[48];
    std::string bytes(header, std::snprintf(header, sizeof header, "P6\n%d %d\n255\n", width, height));
    bytes.reserve(bytes.size() + 3 * size_t(width) * size_t(height));
    for (int y = 0; y < height; ++y) {
        const uint32_t* face = frame.pixels + FacePixelAt(y, Frame::Height, height) * Frame::Width;
        for (int x = 0; x < width; ++x) {
            const uint32_t pixel = face[FacePixelAt(x, Frame::Width, width)];
            bytes += {char(pixel >> 16), char(pixel >> 8), char(pixel)};
        }
    }
    return bytes;
}

}  // namespace

const Bitmap* FrameComposer::BitmapResource(int32_t id)
{
    auto found = bitmaps_.find(id);
    if (found == bitmaps_.end()) {
        std::string problem;
        found = bitmaps_.emplace(id, ReadBitmapResource(module_, id, problem)).first;
        if (!found->second) Report.Warn(problem + "; nothing is drawn for it");
    }
    return found->second ? &*found->second : nullptr;
}

void FrameComposer::Draw(const std::vector<DrawnBitmap>& drawn)
{
    // The bitmaps never change: the same bitmaps at the same places draw the
    // same frame, and most updates change no lamp.
    if (lastFrame_ && drawn == lastDrawn_) return;
    lastDrawn_ = drawn;
    Frame frame;
    for (const DrawnBitmap& piece : drawn)
        if (const Bitmap* bitmap = BitmapResource(piece.id)) DrawBitmap(frame, *bitmap, piece.x, piece.y, piece.blackIsClear);
    if (lastFrame_ && frame == *lastFrame_) return;
    lastFrame_ = frame;
    if (directory_.empty() && !faces_) return;
    const std::string ppm = PpmBytes(frame, width_, height_);
    if (!directory_.empty()) WriteFrameFile(ppm);
    if (faces_) faces_->Add(ppm);
}

// A frame file is named after the update whose draw made the face, and the
// cell and life it came in: the tools find each face's place in the flight
// by its name alone.
void FrameComposer::WriteFrameFile(const std::string& ppm) const
{
    char name[64];
    if (Report.cell >= 0)
        std::snprintf(name, sizeof name, "/cell%04d-life%d-update%04d.ppm", Report.cell, Report.life, Report.update);
    else
        std::snprintf(name, sizeof name, "/life%d-update%04d.ppm", Report.life, Report.update);
    const std::string path = directory_ + name;
    if (const std::string problem = WriteWholeFile(path, "frame", ppm); !problem.empty()) FailOutput(problem);
    Report.Trace("frame " + path);
}

std::string FaceFiles::Open(bool cells)
{
    if (std::string problem = changes_.Open(); !problem.empty()) return problem;
    changes_.Write(cells ? "cell\tlife\tupdate\tface\n" : "life\tupdate\tface\n");
    return "";
}

// Faces are told apart as the panel shows them: two faces that the gauge's
// size on the panel draws alike are one.
void FaceFiles::Add(const std::string& ppm)
{
    auto [found, added] = numbers_.emplace(ppm, int(numbers_.size()));
    if (added) {
        const std::string path = directory_ + "/face" + std::to_string(found->second) + ".ppm";
        if (const std::string problem = WriteWholeFile(path, "face", ppm); !problem.empty()) FailOutput(problem);
        Report.Trace("face " + path);
    }
    std::string line;
    if (Report.cell >= 0) {
        AppendWhole(line, Report.cell);
        line += '\t';
    }
    AppendWhole(line, Report.life);
    line += '\t';
    AppendWhole(line, Report.update);
    line += '\t';
    AppendWhole(line, found->second);
    line += '\n';
    // Out at once: the tools read the changes while the flight goes on, and
    // an update's change of face must be there before its record.
    changes_.Write(line);
    changes_.Flush();
}
