// Where the panel places the gauge and at what size, as an aircraft's
// panel.cfg says it: a line in a [WindowNN] section
//
//   gauge05=Kelmora!Kelmora, 400, 300, 96
//
// that names the gauge (MODULE!GAUGE, or the older MODULE alone for a
// module's one gauge), then x and y of its top-left corner in the panel
// window's pixels, and optionally its width and height there. A missing
// height follows the face's aspect; without a width the face keeps its own
// size.
#pragma once

#include <optional>
#include <string>

struct PanelPlacement {
    std::string module;                // the module's file name without ".gau"
    std::string gauge;                 // the gauge's name; empty in the older form
    int x = 0, y = 0;
    std::optional<int> width, height;
    std::string where;                 // "--panel" or "FILE:LINE", for messages
};

// Reads one gauge line ("gaugeNN=..."). Returns what is wrong with it, or "".
std::string ParseGaugeLine(const std::string& line, PanelPlacement& placement);

// Finds, in the panel configuration file at `path`, the gauge line that
// names the module `module`: in the section [WindowNN] whose number is
// `window`, or without one in the first window section that has such a line.
// On a fault returns nothing and sets `error` to "FILE:LINE: what is wrong"
// (or "FILE: what is wrong" for a fault of the whole file).
std::optional<PanelPlacement> ReadPanelConfig(const std::string& path, std::optional<int> window,
                                              const std::string& module, std::string& error);

// The placement the command line asks for the module at `gaugePath`: a gauge
// line (--panel), or the one that a panel configuration file gives
// (--panel-cfg, with --window); without either the face keeps its own size
// at the panel's corner. Returns what is wrong ("--panel: ..." or
// "FILE:LINE: ..."), or "".
std::string PlacementFromCommandLine(const std::string& line, const std::string& configPath, std::optional<int> window,
                                     const std::string& gaugePath, PanelPlacement& placement);

// What is wrong with the gauge a placement names, for a module whose one
// gauge is called `name`, or "". The older form names the module's gauge
// whatever it is called.
std::string GaugeNameProblem(const PanelPlacement& placement, const std::string& name);

// The name a panel line gives the module at `path`: its file name without
// the extension ("Kelmora" for .../Kelmora.gau).
std::string ModuleNameOf(const std::string& path);

// Whether two names of modules or gauges are the same; like Windows file
// names, they are compared without regard to case.
bool SameName(const std::string& a, const std::string& b);

// The gauge's size on the panel for a face of faceWidth x faceHeight pixels.
void SizeOnPanel(const PanelPlacement& placement, int faceWidth, int faceHeight, int* width, int* height);
