#include "sound_files.h"

#include <cstdio>
#include <string_view>
#include <vector>

#include "run_report.h"

namespace {

struct SoundResource {
    std::string name;
    const BYTE* bytes;
    DWORD size;
};

BOOL CALLBACK CollectSound(HMODULE module, LPCSTR type, LPSTR name, LONG_PTR context)
{
    HRSRC found = FindResourceA(module, name, type);
    HGLOBAL loaded = found ? LoadResource(module, found) : nullptr;
    const BYTE* bytes = loaded ? static_cast<const BYTE*>(LockResource(loaded)) : nullptr;
    if (!bytes) return TRUE;
    char number[16];
    if (IS_INTRESOURCE(name)) std::snprintf(number, sizeof number, "#%u", unsigned(uintptr_t(name)));
    const std::string text = IS_INTRESOURCE(name) ? number : name;
    reinterpret_cast<std::vector<SoundResource>*>(context)->push_back({text, bytes, SizeofResource(module, found)});
    return TRUE;
}

// The module names the files: only names that cannot reach outside the
// directory or mean something else to the file system become file names.
bool SafeFileName(std::string_view name)
{
    if (name.empty() || name.size() > 64) return false;
    for (char c : name) {
        const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' ||
                           c == '-' || c == '#';
        if (!plain) return false;
    }
    return true;
}

}  // namespace

std::string SaveSoundResources(HMODULE module, const std::string& directory)
{
    if (!CreateDirectoryA(directory.c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS)
        return directory + ": cannot make the sounds directory";
    std::vector<SoundResource> sounds;
    EnumResourceNamesA(module, "WAV", CollectSound, reinterpret_cast<LONG_PTR>(&sounds));
    for (const SoundResource& sound : sounds) {
        if (!SafeFileName(sound.name)) {
            Report.Warn("the gauge's sound \"" + sound.name + "\" has a name that is no plain file name; it is not saved");
            continue;
        }
        const std::string path = directory + "/" + sound.name + ".wav";
        std::FILE* out = std::fopen(path.c_str(), "wb");
        const bool written = out && std::fwrite(sound.bytes, 1, sound.size, out) == sound.size;
        if ((out && std::fclose(out) != 0) || !written) return path + ": cannot write the sound";
        Report.Trace("sound " + path);
    }
    return "";
}
