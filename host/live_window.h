// The gauge's face in a window of its own while a live flight is flown, as
// the pilot sees it on the panel: at the gauge's size there, drawn from the
// frame the host composes from the module's own bitmaps at every update. A
// left click in the window is a click on the panel at that point of the
// gauge, given to the gauge before its next update.
#pragma once

#include <windows.h>

#include <string>
#include <utility>
#include <vector>

#include "frames.h"

class LiveWindow {
public:
    LiveWindow() = default;
    ~LiveWindow();
    LiveWindow(const LiveWindow&) = delete;
    LiveWindow& operator=(const LiveWindow&) = delete;

    // Opens the window for a gauge of width x height pixels; returns why it
    // could not be opened (no display), or "".
    std::string Open(int width, int height);
    // Shows the frame, scaled to the gauge's size. Both do nothing while the
    // window is not open.
    void Show(const Frame& frame);
    bool IsOpen() const { return window_ != nullptr; }
    // Handles what the window system sent since the last call.
    void Pump();
    // The left clicks in the window since the last call, in the gauge's
    // pixels, in order.
    std::vector<std::pair<int, int>> TakeClicks();

private:
    static LRESULT CALLBACK Procedure(HWND window, UINT message, WPARAM w, LPARAM l);
    void Paint();

    HWND window_ = nullptr;
    int width_ = 0, height_ = 0;
    std::vector<uint32_t> pixels_;  // the face at the gauge's size, top-down 0x00RRGGBB
    std::vector<std::pair<int, int>> clicks_;
};
