/*
 * Shows the gauge's face in a desktop window and collects left clicks on it. Show scales a frame
 * into pixels_, and Paint copies that buffer to the screen whenever Windows asks, so a repaint
 * needs no new frame. Procedure receives the messages and stores clicks in clicks_ until
 * TakeClicks hands them over. Open must succeed first; without a window, Show and Pump do nothing.
 */
#include "live_window.h"

namespace {

const char WindowClass[] = "KelmoraLiveGauge";

}  // namespace

LiveWindow::~LiveWindow()
{
    if (window_) DestroyWindow(window_);
}

std::string LiveWindow::Open(int width, int height)
{
    width_ = width;
    height_ = height;
    // Black until the first Show, since a paint can come before it.
    pixels_.assign(size_t(width) * size_t(height), 0);
    WNDCLASSA type = {};
    type.lpfnWndProc = Procedure;
    type.hInstance = GetModuleHandleA(nullptr);
    type.hCursor = LoadCursorA(nullptr, reinterpret_cast<LPCSTR>(IDC_ARROW));
    type.hbrBackground = static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH));
    type.lpszClassName = WindowClass;
    // The result is not tested: a class registered earlier serves again, and with no class at all
    // the window's creation fails below.
    RegisterClassA(&type);
    // The client area is the gauge, whatever the frame around it takes.
    const DWORD style = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX;
    RECT outer = {0, 0, width, height};
    AdjustWindowRect(&outer, style, FALSE);
    window_ = CreateWindowA(WindowClass, "Kelmora", style, CW_USEDEFAULT, CW_USEDEFAULT, outer.right - outer.left,
                            outer.bottom - outer.top, nullptr, nullptr, type.hInstance, this);
    if (!window_) return "cannot open the gauge's window (is there a display?)";
    // Messages sent during creation find no object and take the default path; from here on this
    // LiveWindow must keep its address while the window lives.
    SetWindowLongPtrA(window_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    ShowWindow(window_, SW_SHOWNOACTIVATE);
    UpdateWindow(window_);
    return "";
}

void LiveWindow::Show(const Frame& frame)
{
    if (!window_) return;
    for (int y = 0; y < height_; ++y) {
        const uint32_t* face = frame.pixels + FacePixelAt(y, Frame::Height, height_) * Frame::Width;
        for (int x = 0; x < width_; ++x) pixels_[size_t(y) * width_ + x] = face[FacePixelAt(x, Frame::Width, width_)];
    }
    InvalidateRect(window_, nullptr, FALSE);
    // Sends the paint message at once, without waiting for a Pump.
    UpdateWindow(window_);
}

void LiveWindow::Pump()
{
    if (!window_) return;
    for (MSG message; PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE);) {
        TranslateMessage(&message);
        DispatchMessageA(&message);
    }
}

std::vector<std::pair<int, int>> LiveWindow::TakeClicks()
{
    // Brings in clicks still waiting in the message queue; the swap then empties the store, so
    // each click is handed over once.
    Pump();
    std::vector<std::pair<int, int>> clicks;
    clicks.swap(clicks_);
    return clicks;
}

void LiveWindow::Paint()
{
    PAINTSTRUCT paint;
    HDC dc = BeginPaint(window_, &paint);
    BITMAPINFO info = {};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = width_;
    info.bmiHeader.biHeight = -height_;  // top-down rows
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    SetDIBitsToDevice(dc, 0, 0, width_, height_, 0, 0, 0, height_, pixels_.data(), &info, DIB_RGB_COLORS);
    EndPaint(window_, &paint);
}

LRESULT CALLBACK LiveWindow::Procedure(HWND window, UINT message, WPARAM w, LPARAM l)
{
    auto* self = reinterpret_cast<LiveWindow*>(GetWindowLongPtrA(window, GWLP_USERDATA));
    switch (message) {
    case WM_PAINT:
        if (self) {
            self->Paint();
            return 0;
        }
        break;
    case WM_LBUTTONDOWN:
        if (self) self->clicks_.emplace_back(short(LOWORD(l)), short(HIWORD(l)));
        return 0;
    case WM_CLOSE:
        // The window goes with the flight; closing it hides the face only.
        ShowWindow(window, SW_MINIMIZE);
        // Returning here keeps the default handling from destroying the window, which would leave
        // window_ naming one that is gone.
        return 0;
    }
    return DefWindowProcA(window, message, w, l);
}
