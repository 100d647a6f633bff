// A resource of a loaded module, as LockResource and SizeofResource give it,
// accepted only when all of it lies inside the module's own image. A damaged
// module (a truncated download, a flipped bit in its resource directory) can
// name resource data anywhere in memory; reading it there would bring the
// reader down, so it is treated as absent instead.
//
// Header-only: the host and the recording DirectSound are separate modules
// and both read the gauge's resources.
#pragma once

#include <windows.h>

#include <cstdint>

// The bytes of resource `found` of `module`, or null when it cannot be
// loaded or does not lie inside the module's image.
inline const BYTE* ModuleResourceBytes(HMODULE module, HRSRC found, DWORD* size)
{
    HGLOBAL loaded = found ? LoadResource(module, found) : nullptr;
    const BYTE* bytes = loaded ? static_cast<const BYTE*>(LockResource(loaded)) : nullptr;
    if (!bytes) return nullptr;
    // The image's extent, from the headers the loader mapped at its base.
    const auto* base = reinterpret_cast<const BYTE*>(module);
    const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
    const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS32*>(base + dos->e_lfanew);
    const uintptr_t start = uintptr_t(base), end = start + nt->OptionalHeader.SizeOfImage;
    const uintptr_t at = uintptr_t(bytes);
    *size = SizeofResource(module, found);
    if (at < start || at >= end || *size > end - at) return nullptr;
    return bytes;
}
