/*
 * Saves a module's "WAV" resources in two passes. CollectSound first gathers the name, address and
 * size of each one through the Windows enumeration, then SaveSoundResources checks the names and
 * writes the files. The list holds pointers to the sound bytes, not copies, so the module must
 * stay loaded until the writing is done.
 */
#include "sound_files.h"

#include <cstdio>
#include <string_view>
#include <vector>

#include "module_resource.h"
#include "output_file.h"
#include "run_report.h"

namespace {

struct SoundResource {
    std::string name;
    const BYTE* bytes;
    DWORD size;
};

std::string ResourceName(LPCSTR name)
{
    // A resource known by number carries the number in the pointer itself, so it must not be read
    // as text; number 7 becomes "#7".
    if (!IS_INTRESOURCE(name)) return name;
    char number[16];
    std::snprintf(number, sizeof number, "#%u", unsigned(uintptr_t(name)));
    return number;
}

BOOL CALLBACK CollectSound(HMODULE module, LPCSTR type, LPSTR name, LONG_PTR context)
{
    DWORD size;
    const BYTE* bytes = ModuleResourceBytes(module, FindResourceA(module, name, type), &size);
    if (!bytes) {
        Report.Warn("the gauge's sound \"" + ResourceName(name) + "\" does not lie inside the module; it is not saved");
        // Returning TRUE keeps the enumeration going, so one bad resource does not hide those
        // after it.
        return TRUE;
    }
    reinterpret_cast<std::vector<SoundResource>*>(context)->push_back({ResourceName(name), bytes, size});
    return TRUE;
}

// The module names the files: only names that cannot reach outside the
// directory or mean something else to the file system become file names.
bool SafeFileName(std::string_view name)
{
    if (name.empty() || name.size() > 64) return false;
    for (char c : name) {
        // Dots, slashes, backslashes and colons all fail here, which rules out parent directories,
        // drive letters and extensions.
        const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' ||
                           c == '-' || c == '#';
        if (!plain) return false;
    }
    return true;
}

}  // namespace

std::string SaveSoundResources(HMODULE module, const std::string& directory)
{
    std::vector<SoundResource> sounds;
    EnumResourceNamesA(module, "WAV", CollectSound, reinterpret_cast<LONG_PTR>(&sounds));
    for (const SoundResource& sound : sounds) {
        if (!SafeFileName(sound.name)) {
            Report.Warn("the gauge's sound \"" + sound.name + "\" has a name that is no plain file name; it is not saved");
            continue;
        }
        const std::string path = directory + "/" + sound.name + ".wav";
        const std::string_view bytes(reinterpret_cast<const char*>(sound.bytes), sound.size);
        // Unlike a bad name, a failed write ends the save; files written before it stay.
        if (std::string problem = WriteWholeFile(path, "sound", bytes); !problem.empty()) return problem;
        Report.Trace("sound " + path);
    }
    return "";
}
