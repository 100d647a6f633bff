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

// Writes the frame as a binary PPM (P6). Returns why the file could not be
// written, or "".
std::string WritePpm(const Frame& frame, const std::string& path);
