// Where the panel places the gauge and at what size, read as Flight
// Simulator 98's panel system reads an aircraft's panel.cfg: a line in a
// [WindowNN] section
//
//   gauge05=Kelmora, 400, 300, 64
//
// whose first field is the module's file name in Gauges (".gau" added), then
// x and y of its top-left corner and an optional width, in the window's
// size_mm units: the window's bitmap is size_mm units wide. Each field reads
// as C's atoi reads it ("64.5" is 64, junk is 0). Without a width the gauge is
// as wide as its header's sizeMm; its height follows the face's shape. FS98
// reads no height, and no "MODULE!GAUGE" form (simulators from the 2000
// version do); it loads only the windows that [Window Titles] lists as
// Window00, Window01, ... without a gap, and reads a window's gauge lines
// gauge00, gauge01, ... up to the first number missing.
#pragma once

#include <optional>
#include <string>
#include <vector>

struct PanelPlacement {
    bool given = false;           // a gauge line places the gauge; else the face keeps its own size at the corner
    std::string file;             // the line's first field: the module's file name in Gauges, without ".gau"
    int x = 0, y = 0;             // the gauge's top-left corner on the panel window, in pixels
    std::optional<int> width;     // in the window's units; none: the gauge header's sizeMm
    // Panel pixels per unit: the window bitmap's width over its size_mm, or 1
    // when the units are taken as pixels.
    int pixelsPerUnits = 1, units = 1;
    std::string where;            // "--panel" or "FILE:LINE", for messages
    std::vector<std::string> notes;  // what the reading took as it is, for the user
};

// Finds, in the panel configuration file at `path`, the gauge line that
// places the module file `moduleFile` ("Kelmora.gau"): in the section
// [WindowNN] whose number is `window`, or without one in the first window
// section that has such a line. A line that FS98 would not load is refused
// with the reason and the line that would load. On a fault returns nothing
// and sets `error` to "FILE:LINE: what is wrong" (or "FILE: what is wrong"
// for a fault of the whole file).
std::optional<PanelPlacement> ReadPanelConfig(const std::string& path, std::optional<int> window,
                                              const std::string& moduleFile, std::string& error);

// The placement the command line asks for the module file `moduleFile`: a
// gauge line (--panel), or the one that a panel configuration file gives
// (--panel-cfg, with --window); without either the face keeps its own size
// at the panel's corner. Returns what is wrong ("--panel: ..." or
// "FILE:LINE: ..."), or "".
std::string PlacementFromCommandLine(const std::optional<std::string>& line, const std::string& configPath,
                                     std::optional<int> window, const std::string& moduleFile,
                                     PanelPlacement& placement);

// The file name of the module at `path` ("Kelmora.gau" for .../Kelmora.gau).
std::string FileNameOf(const std::string& path);

// What is wrong with the size a placement without a width gives a gauge
// whose header's sizeMm is `sizeMm`, or "".
std::string GaugeSizeProblem(const PanelPlacement& placement, int sizeMm);

// A gauge's size on the panel, in pixels.
struct PanelSize {
    int width, height;
};

// The gauge's size on the panel for a face of faceWidth x faceHeight pixels
// and a gauge header whose sizeMm is `sizeMm`.
PanelSize SizeOnPanel(const PanelPlacement& placement, int sizeMm, int faceWidth, int faceHeight);
