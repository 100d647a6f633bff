// Fake modules for the stand-in Windows: each is known by the path it was
// "loaded" from and serves resource images from memory by type and name.
// GetModuleFileNameA behaves as older Windows does: a path too long for the
// buffer is cut to its size and left unterminated.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

class FakeModules {
public:
    // A module loaded from `path`; its handle is what GetModuleHandleA gives.
    static HMODULE Add(const std::string& path);
    // A resource in `module`. A null module stands for the process's main
    // executable, as it does for FindResourceA.
    static void AddResource(HMODULE module, const std::string& type, const std::string& name,
                            std::vector<BYTE> image);
    // What GetActiveWindow gives; null unless a test sets one.
    static HWND& ActiveWindow();
    static void Clear();
};
