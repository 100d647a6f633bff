// The gauge as the host draws it: bitmaps read from the module's resources,
// the frame they are composed into, how the panel scales it, and the frame
// files written for the user.
#pragma once

#include <windows.h>
#include <stdint.h>

#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "output_file.h"

// A bitmap in top-down rows of 0x00RRGGBB pixels.
struct Bitmap {
    int width = 0;
    int height = 0;
    std::vector<uint32_t> pixels;
};

// The gauge's face, 32 × 33 pixels; what lies outside it is not drawn.
struct Frame {
    static constexpr int Width = 32, Height = 33;
    uint32_t pixels[Width * Height] = {};
    bool operator==(const Frame&) const = default;
};

// The panel shows the face scaled to the gauge's size there by nearest
// neighbour. Along each axis of `face` face pixels shown as `size` panel
// pixels, panel pixel p of the gauge shows face pixel p * face / size, cut.
// Drawing, the click rectangles and the clicks all follow this one mapping.
int FacePixelAt(int p, int face, int size);
// Where face edge f falls on the panel: the first panel pixel of the gauge
// that shows face pixel f or one beyond it. A face rectangle [a, b) covers
// exactly the panel pixels [PanelEdge(a), PanelEdge(b)).
int PanelEdge(int64_t f, int face, int size);
// The panel pixel of the gauge at the middle of face pixel f.
int PanelCentre(int f, int face, int size);

// One element as a draw shows it: its bitmap resource, drawn with its
// top-left corner at (x, y) of the face; with `blackIsClear`, pure black
// pixels leave what lies beneath.
struct DrawnBitmap {
    int32_t id;
    int32_t x, y;
    bool blackIsClear;
    bool operator==(const DrawnBitmap&) const = default;
};

// The distinct faces of a run (--faces), over all its loads and lives: each
// written once, as DIR/face<N>.ppm with N from 0 in the order they are first
// drawn, and a line in DIR/changes.tsv for every change of face, after a
// header: the cell (with --cell-rows), the life and the update that drew
// it, and the face. A long flight changes face thousands of times and shows
// a handful; under Wine a file costs more the more files its directory holds.
// Each line is written out at once, before the update's record.
class FaceFiles {
public:
    explicit FaceFiles(std::string directory)
        : directory_(std::move(directory)), changes_(directory_ + "/changes.tsv", "changes of face") {}

    // Creates the list of changes; returns why it cannot be written, or "".
    std::string Open(bool cells);
    // The face drawn in the update under way, as its PPM.
    void Add(const std::string& ppm);
    void Close() { changes_.Close(); }

private:
    std::string directory_;
    OutputFile changes_;
    std::map<std::string, int> numbers_;  // a face's PPM -> its number
};

// The faces the gauge's draws show: each draw's bitmaps composed into a
// frame, the module's bitmaps each read once, and every change of face, as a
// binary PPM (P6) at the gauge's size on the panel, given to the run's
// FaceFiles and, with a frames directory, written there as a file of its
// own named after the update that drew it.
class FrameComposer {
public:
    FrameComposer(HMODULE module, std::string framesDirectory, FaceFiles* faces, int width, int height)
        : module_(module), directory_(std::move(framesDirectory)), faces_(faces), width_(width), height_(height) {}

    // Bitmap resource `id` of the module, read at its first use; nullptr,
    // with a warning, when the module holds none that the host can read.
    const Bitmap* BitmapResource(int32_t id);
    // A draw of the gauge that shows `drawn`, bottom first.
    void Draw(const std::vector<DrawnBitmap>& drawn);
    // A life's first draw makes a frame of its own, whatever the last life drew.
    void StartLife() { lastFrame_.reset(); }
    // The face as last drawn; nothing before the life's first draw.
    const std::optional<Frame>& LastFrame() const { return lastFrame_; }

private:
    void WriteFrameFile(const std::string& ppm) const;

    HMODULE module_;
    std::string directory_;  // empty: no frames are written
    FaceFiles* faces_;       // null: no faces are kept
    int width_, height_;     // the gauge's size on the panel, in pixels
    std::map<int32_t, std::optional<Bitmap>> bitmaps_;
    std::vector<DrawnBitmap> lastDrawn_;  // what the last frame was composed from
    std::optional<Frame> lastFrame_;
};
