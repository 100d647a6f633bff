#include "panel_placement.h"

#include <charconv>
#include <cstdio>
#include <fstream>
#include <vector>

namespace {

// The panel window's pixels, and the largest gauge a frame is drawn for.
constexpr int LargestCorner = 32767;
constexpr int LargestSide = 4096;

std::string Trimmed(const std::string& text)
{
    const size_t first = text.find_first_not_of(" \t");
    if (first == std::string::npos) return "";
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

// A line without its "//" comment, trimmed.
std::string Content(const std::string& line)
{
    return Trimmed(line.substr(0, line.find("//")));
}

char Lower(char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }

// "prefix" followed by at least one digit and nothing else, in any case:
// the digits' value, or nothing.
std::optional<int> Numbered(const std::string& text, const std::string& prefix)
{
    if (text.size() <= prefix.size() || text.size() > prefix.size() + 4) return std::nullopt;
    for (size_t i = 0; i < prefix.size(); ++i)
        if (Lower(text[i]) != prefix[i]) return std::nullopt;
    int number = 0;
    for (size_t i = prefix.size(); i < text.size(); ++i) {
        if (text[i] < '0' || text[i] > '9') return std::nullopt;
        number = number * 10 + (text[i] - '0');
    }
    return number;
}

std::string Quoted(const std::string& text) { return "\"" + text + "\""; }

// The value of a "gaugeNN=" line, or nothing for any other line.
std::optional<std::string> GaugeValue(const std::string& content)
{
    const size_t equals = content.find('=');
    if (equals == std::string::npos || !Numbered(Trimmed(content.substr(0, equals)), "gauge")) return std::nullopt;
    return content.substr(equals + 1);
}

// The module part of a gauge line's first field: before any '!'.
std::string ModulePart(const std::string& value)
{
    const std::string name = Trimmed(value.substr(0, value.find(',')));
    return Trimmed(name.substr(0, name.find('!')));
}

std::string ParseValue(const std::string& value, PanelPlacement& placement)
{
    std::vector<std::string> fields;
    size_t start = 0;
    for (size_t comma; (comma = value.find(',', start)) != std::string::npos; start = comma + 1)
        fields.push_back(Trimmed(value.substr(start, comma - start)));
    fields.push_back(Trimmed(value.substr(start)));

    const std::string& name = fields[0];
    const size_t bang = name.find('!');
    placement.module = Trimmed(name.substr(0, bang));
    placement.gauge = bang == std::string::npos ? "" : Trimmed(name.substr(bang + 1));
    if (placement.module.empty() || (bang != std::string::npos && placement.gauge.empty()))
        return Quoted(name) + " names no gauge: it must be MODULE or MODULE!GAUGE";
    if (fields.size() < 3) return "the gauge must be followed by its x and y on the panel";
    if (fields.size() > 5) return "more than the gauge, x, y, width and height";

    struct Field {
        const char* what;
        int least, most;
    };
    const Field rules[] = {{"x", 0, LargestCorner}, {"y", 0, LargestCorner},
                           {"the width", 1, LargestSide}, {"the height", 1, LargestSide}};
    int numbers[4];
    for (size_t f = 1; f < fields.size(); ++f) {
        const std::string& text = fields[f];
        const Field& rule = rules[f - 1];
        int number = 0;
        const auto [end, problem] = std::from_chars(text.data(), text.data() + text.size(), number);
        if (text.empty() || problem != std::errc() || end != text.data() + text.size() || number < rule.least ||
            number > rule.most)
            return std::string(rule.what) + " " + Quoted(text) + " is not a whole number of pixels from " +
                   std::to_string(rule.least) + " to " + std::to_string(rule.most);
        numbers[f - 1] = number;
    }
    placement.x = numbers[0];
    placement.y = numbers[1];
    placement.width.reset();
    placement.height.reset();
    if (fields.size() > 3) placement.width = numbers[2];
    if (fields.size() > 4) placement.height = numbers[3];
    return "";
}

std::string WindowName(int window)
{
    char name[24];
    std::snprintf(name, sizeof name, "[Window%02d]", window);
    return name;
}

}  // namespace

std::string ModuleNameOf(const std::string& path)
{
    const size_t slash = path.find_last_of("/\\");
    const std::string file = slash == std::string::npos ? path : path.substr(slash + 1);
    return file.substr(0, file.rfind('.'));
}

bool SameName(const std::string& a, const std::string& b)
{
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (Lower(a[i]) != Lower(b[i])) return false;
    return true;
}

std::string ParseGaugeLine(const std::string& line, PanelPlacement& placement)
{
    const std::optional<std::string> value = GaugeValue(Content(line));
    if (!value) return "not a gauge line: it must begin gaugeNN=";
    return ParseValue(*value, placement);
}

std::optional<PanelPlacement> ReadPanelConfig(const std::string& path, std::optional<int> window,
                                              const std::string& module, std::string& error)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = path + ": cannot open the panel configuration";
        return std::nullopt;
    }
    bool inWanted = false;   // in a window section that may hold the line
    int wantedLine = 0;      // where the wanted window's section begins
    std::string text;
    for (int line = 1; std::getline(in, text); ++line) {
        if (!text.empty() && text.back() == '\r') text.pop_back();
        const std::string content = Content(text);
        if (content.empty() || content[0] == ';') continue;
        if (content[0] == '[') {
            const std::optional<int> number =
                content.back() == ']' ? Numbered(Trimmed(content.substr(1, content.size() - 2)), "window")
                                      : std::nullopt;
            inWanted = number && (!window || *number == *window);
            if (inWanted && window) wantedLine = line;
            continue;
        }
        if (!inWanted) continue;
        const std::optional<std::string> value = GaugeValue(content);
        if (!value || !SameName(ModulePart(*value), module)) continue;
        PanelPlacement placement;
        placement.where = path + ":" + std::to_string(line);
        if (const std::string problem = ParseValue(*value, placement); !problem.empty()) {
            error = placement.where + ": " + problem;
            return std::nullopt;
        }
        return placement;
    }
    if (window && wantedLine)
        error = path + ":" + std::to_string(wantedLine) + ": " + WindowName(*window) + " has no gauge line that names " + module;
    else if (window)
        error = path + ": there is no section " + WindowName(*window);
    else
        error = path + ": no [WindowNN] section has a gauge line that names " + module;
    return std::nullopt;
}

std::string PlacementFromCommandLine(const std::string& line, const std::string& configPath, std::optional<int> window,
                                     const std::string& gaugePath, PanelPlacement& placement)
{
    const std::string module = ModuleNameOf(gaugePath);
    if (!configPath.empty()) {
        std::string error;
        std::optional<PanelPlacement> found = ReadPanelConfig(configPath, window, module, error);
        if (!found) return error;
        placement = *found;
        return "";
    }
    if (line.empty()) return "";
    placement.where = "--panel";
    if (const std::string problem = ParseGaugeLine(line, placement); !problem.empty()) return "--panel: " + problem;
    if (!SameName(placement.module, module))
        return "--panel: the line names the module " + placement.module + ", but the gauge flown is " + module +
               " (" + gaugePath + ")";
    return "";
}

std::string GaugeNameProblem(const PanelPlacement& placement, const std::string& name)
{
    if (placement.gauge.empty() || SameName(placement.gauge, name)) return "";
    return placement.where + ": the module " + placement.module + " holds the gauge " + Quoted(name) + ", not " +
           Quoted(placement.gauge);
}

void SizeOnPanel(const PanelPlacement& placement, int faceWidth, int faceHeight, int* width, int* height)
{
    if (!placement.width) {
        *width = faceWidth;
        *height = faceHeight;
        return;
    }
    *width = *placement.width;
    // Rounded to the nearest pixel.
    *height = placement.height ? *placement.height : int((2 * long(*width) * faceHeight + faceWidth) / (2 * faceWidth));
}
