// Fake modules for the stand-in Windows: each is known by the path it was
// "loaded" from and serves resource images from memory by type and name.
// GetModuleFileNameA behaves as older Windows does: a path too long for the
// buffer is cut to its size and left unterminated.
//
// As with the real loader, a module's handle is the address of its image:
// the image begins with PE headers whose SizeOfImage covers the resources
// added so far, which lie inside it one after the other.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

// Where a resource's bytes lie, as the module's resource directory says.
enum class ResourcePlace {
    BeforeImage,  // in memory just before the module's image: a damaged directory entry
    InImage,      // inside the image, as every sound of an intact module
    AfterImage,   // in memory just after the image: a damaged directory entry
};

class FakeModules {
public:
    // A module loaded from `path`; its handle is what GetModuleHandleA gives.
    static HMODULE Add(const std::string& path);
    // A resource in `module`. A null module stands for the process's main
    // executable, as it does for FindResourceA. SizeofResource reports the
    // image's size plus `sizeOverstated`.
    static void AddResource(HMODULE module, const std::string& type, const std::string& name,
                            std::vector<BYTE> image, ResourcePlace place = ResourcePlace::InImage,
                            DWORD sizeOverstated = 0);
    // What GetActiveWindow gives; null unless a test sets one.
    static HWND& ActiveWindow();
    static void Clear();
};
