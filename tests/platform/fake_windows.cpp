/*
 * Serves modules and their resources from heap blocks laid out like loaded images. Tests add
 * modules and resources through FakeModules; the code under test then goes from FindResourceA
 * through LoadResource to LockResource and SizeofResource, with a pointer to one Resource record
 * serving as the handle all along. The resource calls and GetModuleHandleA are journaled and can
 * be made to fail, while GetActiveWindow and GetModuleFileNameA are neither. FakeModules::Clear()
 * frees the images, so handles and resource pointers from before it must not be used again.
 */
#include "fake_windows.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <memory>

#include "fake_platform.h"

namespace {

struct Resource {
    std::string type, name;
    const BYTE* bytes;  // where LockResource says it lies
    DWORD size;         // what SizeofResource says
};

// The fake image: PE headers, then the resources one after the other. Only
// what a reader of the headers needs is filled in: the DOS header's pointer
// to the PE headers, their signature, and SizeOfImage. Memory of the module's
// own lies on either side of the image, for resources that a damaged
// directory points outside it.
constexpr size_t ImageCapacity = 64 * 1024;
constexpr size_t MarginBytes = 4 * 1024;
constexpr size_t PeHeadersAt = 0x40;
constexpr size_t PeHeadersField = 0x3C;  // e_lfanew
// The field lies 0x50 (80) bytes past the signature: 4 for the signature, 20 for the file header
// and 56 into the optional header.
constexpr size_t SizeOfImageField = PeHeadersAt + 0x50;
constexpr size_t FirstResourceAt = 0x100;
constexpr size_t ResourceAlignment = 8;

void PutWord(BYTE* at, DWORD value) { std::memcpy(at, &value, sizeof value); }

struct Module {
    explicit Module(std::string path)
        : path(std::move(path)), memory(new BYTE[MarginBytes + ImageCapacity + MarginBytes]())
    {
        BYTE* image = Image();
        image[0] = 'M', image[1] = 'Z';
        PutWord(&image[PeHeadersField], PeHeadersAt);
        std::memcpy(&image[PeHeadersAt], "PE\0\0", 4);
        used[size_t(ResourcePlace::BeforeImage)] = 0;
        used[size_t(ResourcePlace::InImage)] = MarginBytes + FirstResourceAt;
        used[size_t(ResourcePlace::AfterImage)] = MarginBytes + ImageCapacity;
        // With no resources yet, the image spans just the space reserved for its headers.
        SetImageSize(FirstResourceAt);
    }
    BYTE* Image() const { return memory.get() + MarginBytes; }
    void SetImageSize(size_t bytes) { PutWord(&Image()[SizeOfImageField], static_cast<DWORD>(bytes)); }
    HMODULE handle() const { return reinterpret_cast<HMODULE>(Image()); }

    // Places `bytes` where `place` says, aligned as a linker lays resource
    // data out, so that records in it can be used in place.
    const BYTE* Place(ResourcePlace place, const std::vector<BYTE>& bytes)
    {
        size_t& next = used[size_t(place)];
        // Rounds up to the next multiple of 8. After a 10-byte first resource next is 4096 + 256 +
        // 10 = 4362, so the following one starts at 4368.
        const size_t start = (next + ResourceAlignment - 1) & ~(ResourceAlignment - 1);
        const size_t end = place == ResourcePlace::BeforeImage ? MarginBytes
                           : place == ResourcePlace::InImage   ? MarginBytes + ImageCapacity
                                                               : 2 * MarginBytes + ImageCapacity;
        // The subtraction cannot wrap: next never passes end, and every end is a multiple of 8, so
        // rounding up stays within it.
        if (bytes.size() > end - start) {
            std::fprintf(stderr, "fake module %s: no room for a resource of %zu bytes\n", path.c_str(), bytes.size());
            std::abort();
        }
        std::memcpy(memory.get() + start, bytes.data(), bytes.size());
        next = start + bytes.size();
        // Offsets in memory include the front margin, which is no part of the image. The 10-byte
        // resource above gives 4362 - 4096 = 266. Resources outside the image leave the size
        // alone, so a check against SizeOfImage can tell them apart.
        if (place == ResourcePlace::InImage) SetImageSize(next - MarginBytes);
        return memory.get() + start;
    }

    std::string path;
    std::unique_ptr<BYTE[]> memory;
    size_t used[3];  // by ResourcePlace: where the next resource there may begin
    // A deque keeps its elements in place when it grows at the end, so an HRSRC already given out
    // stays valid as more resources are added.
    std::deque<Resource> resources;
};

// Module 0 is the process's main executable, which a null handle names.
std::deque<Module>& Modules()
{
    static std::deque<Module> modules = [] {
        std::deque<Module> fresh;
        fresh.emplace_back("");
        return fresh;
    }();
    return modules;
}

Module* ModuleOf(HMODULE handle)
{
    // Relies on module 0 being present at all times, which is why Clear() puts a fresh one back at
    // once.
    if (!handle) return &Modules()[0];
    for (Module& module : Modules())
        if (module.handle() == handle) return &module;
    return nullptr;
}

}  // namespace

HMODULE FakeModules::Add(const std::string& path)
{
    Modules().emplace_back(path);
    return Modules().back().handle();
}

void FakeModules::AddResource(HMODULE module, const std::string& type, const std::string& name,
                              std::vector<BYTE> image, ResourcePlace place, DWORD sizeOverstated)
{
    // The module must be null or a handle from Add() since the last Clear(); the result is used
    // without a check.
    Module* m = ModuleOf(module);
    const BYTE* at = m->Place(place, image);
    m->resources.push_back(Resource{type, name, at, static_cast<DWORD>(image.size()) + sizeOverstated});
}

HWND& FakeModules::ActiveWindow()
{
    static HWND window = nullptr;
    return window;
}

void FakeModules::Clear()
{
    Modules().clear();
    Modules().emplace_back("");
    ActiveWindow() = nullptr;
}

HWND GetActiveWindow()
{
    return FakeModules::ActiveWindow();
}

DWORD GetModuleFileNameA(HMODULE module, char* fileName, DWORD size)
{
    Module* m = ModuleOf(module);
    if (!m || size == 0) return 0;
    const DWORD length = static_cast<DWORD>(m->path.size());
    // A path of 9 characters in a buffer of 10 is terminated and returns 9. One of 10 or more
    // fills the buffer, gets no terminator and returns 10, so a result equal to size tells the
    // caller that no terminator was written.
    const DWORD copied = length < size ? length : size;
    std::memcpy(fileName, m->path.data(), copied);
    if (copied < size) fileName[copied] = '\0';
    return copied;
}

HMODULE GetModuleHandleA(LPCSTR moduleName)
{
    PlatformJournal::Calls().push_back({Api::GetModuleHandleA, moduleName ? moduleName : "", {}, {}});
    if (PlatformFaults::Counts(Api::GetModuleHandleA)) return nullptr;
    if (!moduleName) return Modules()[0].handle();
    // Starts at 1 so that an empty name does not match the main executable, whose path is empty.
    // Paths must match exactly, including case.
    for (size_t i = 1; i < Modules().size(); ++i)
        if (Modules()[i].path == moduleName) return Modules()[i].handle();
    return nullptr;
}

HRSRC FindResourceA(HMODULE module, LPCSTR name, LPCSTR type)
{
    // Journals the type as bytes without its terminator. Name and type are read as strings, so
    // integer resource ids cast to pointers cannot be used here.
    PlatformJournal::Calls().push_back(
        {Api::FindResourceA, name, {reinterpret_cast<uintptr_t>(module)}, {type, type + std::strlen(type)}});
    if (PlatformFaults::Counts(Api::FindResourceA)) return nullptr;
    Module* m = ModuleOf(module);
    if (!m) return nullptr;
    // If a module holds two resources of the same type and name, the one added first is found.
    for (Resource& r : m->resources)
        if (r.type == type && r.name == name) return reinterpret_cast<HRSRC>(&r);
    return nullptr;
}

HGLOBAL LoadResource(HMODULE, HRSRC resource)
{
    PlatformJournal::Calls().push_back({Api::LoadResource, "", {}, {}});
    if (PlatformFaults::Counts(Api::LoadResource)) return nullptr;
    return resource;
}

LPVOID LockResource(HGLOBAL loaded)
{
    PlatformJournal::Calls().push_back({Api::LockResource, "", {}, {}});
    // Counts() comes first so that a call with a null handle still counts towards the Nth failure.
    if (PlatformFaults::Counts(Api::LockResource) || !loaded) return nullptr;
    return const_cast<BYTE*>(static_cast<Resource*>(loaded)->bytes);
}

DWORD SizeofResource(HMODULE, HRSRC resource)
{
    PlatformJournal::Calls().push_back({Api::SizeofResource, "", {}, {}});
    if (PlatformFaults::Counts(Api::SizeofResource) || !resource) return 0;
    return reinterpret_cast<Resource*>(resource)->size;
}
