#include "fake_windows.h"

#include <cstdint>
#include <cstring>
#include <deque>
#include <map>
#include <tuple>

#include "fake_platform.h"

namespace {

struct Resource {
    std::string type, name;
    std::vector<BYTE> image;
};

struct Module {
    std::string path;
    std::deque<Resource> resources;
};

// Module 0 is the process's main executable, which a null handle names.
std::deque<Module>& Modules()
{
    static std::deque<Module> modules(1);
    return modules;
}

Module* ModuleOf(HMODULE handle)
{
    const uintptr_t index = reinterpret_cast<uintptr_t>(handle);
    return index < Modules().size() ? &Modules()[index] : nullptr;
}

HMODULE HandleOf(size_t index)
{
    return reinterpret_cast<HMODULE>(static_cast<uintptr_t>(index));
}

}  // namespace

HMODULE FakeModules::Add(const std::string& path)
{
    Modules().push_back(Module{path, {}});
    return HandleOf(Modules().size() - 1);
}

void FakeModules::AddResource(HMODULE module, const std::string& type, const std::string& name,
                              std::vector<BYTE> image)
{
    ModuleOf(module)->resources.push_back(Resource{type, name, std::move(image)});
}

HWND& FakeModules::ActiveWindow()
{
    static HWND window = nullptr;
    return window;
}

void FakeModules::Clear()
{
    Modules().clear();
    Modules().resize(1);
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
    const DWORD copied = length < size ? length : size;
    std::memcpy(fileName, m->path.data(), copied);
    if (copied < size) fileName[copied] = '\0';
    return copied;
}

HMODULE GetModuleHandleA(LPCSTR moduleName)
{
    PlatformJournal::Calls().push_back({Api::GetModuleHandleA, moduleName ? moduleName : "", {}, {}});
    if (PlatformFaults::Counts(Api::GetModuleHandleA)) return nullptr;
    for (size_t i = 1; i < Modules().size(); ++i)
        if (moduleName && Modules()[i].path == moduleName) return HandleOf(i);
    return nullptr;
}

HRSRC FindResourceA(HMODULE module, LPCSTR name, LPCSTR type)
{
    PlatformJournal::Calls().push_back(
        {Api::FindResourceA, name, {reinterpret_cast<uintptr_t>(module)}, {type, type + std::strlen(type)}});
    if (PlatformFaults::Counts(Api::FindResourceA)) return nullptr;
    Module* m = ModuleOf(module);
    if (!m) return nullptr;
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
    if (PlatformFaults::Counts(Api::LockResource) || !loaded) return nullptr;
    return static_cast<Resource*>(loaded)->image.data();
}

DWORD SizeofResource(HMODULE, HRSRC resource)
{
    PlatformJournal::Calls().push_back({Api::SizeofResource, "", {}, {}});
    if (PlatformFaults::Counts(Api::SizeofResource) || !resource) return 0;
    return static_cast<DWORD>(reinterpret_cast<Resource*>(resource)->image.size());
}
