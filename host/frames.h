// The gauge as the host draws it: bitmaps read from the module's resources,
// and the frame they are composed into.
#pragma once

#include <windows.h>
#include <stdint.h>

#include <optional>
#include <string>
#include <vector>

// A bitmap in top-down rows of 0x00RRGGBB pixels.
struct Bitmap {
    int width = 0;
    int height = 0;
    std::vector<uint32_t> pixels;
};

// Reads bitmap resource `id` of `module`: a BITMAPINFOHEADER, its palette and
// uncompressed 8- or 24-bit rows, in either row order. On a fault returns
// nothing and sets `problem`.
std::optional<Bitmap> ReadBitmapResource(HMODULE module, int32_t id, std::string& problem);

// The gauge's face, 32 × 33 pixels; what lies outside it is not drawn.
struct Frame {
    static constexpr int Width = 32, Height = 33;
    uint32_t pixels[Width * Height] = {};
    bool operator==(const Frame&) const = default;
};

// Draws `bitmap` with its top-left corner at (x, y). With `blackIsClear`, pure
// black pixels leave what lies beneath.
void DrawBitmap(Frame& frame, const Bitmap& bitmap, int x, int y, bool blackIsClear);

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

// Writes the frame as a binary PPM (P6) of width x height pixels, the face
// scaled to that size. Returns why the file could not be written, or "".
std::string WritePpm(const Frame& frame, int width, int height, const std::string& path);
