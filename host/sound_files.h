// The gauge's sounds as files: each "WAV" resource of the module, read
// through the Windows API as the gauge itself reads it, written out whole, so
// that tools outside Wine hear exactly what the gauge carries.
#pragma once

#include <windows.h>

#include <string>

// Writes every "WAV" resource of `module` to DIRECTORY/NAME.wav, into a
// directory that exists. A resource known by number is written as "#N.wav";
// one that does not lie inside the module is left out with a warning.
// Returns what went wrong, or "".
std::string SaveSoundResources(HMODULE module, const std::string& directory);
