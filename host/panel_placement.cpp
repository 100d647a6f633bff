#include "panel_placement.h"

#include <climits>
#include <cstdint>
#include <cstdio>
#include <fstream>

#include "quoted.h"

namespace {

// The panel window's pixels, and the largest gauge a frame is drawn for.
constexpr int LargestCorner = 32767;
constexpr int LargestSide = 4096;
// FS98 reads at most this many windows, and a window's size_mm is 100 unless
// the panel file says otherwise.
constexpr int MostWindows = 64;
constexpr int DefaultSizeMm = 100;
constexpr int MostGaugeLines = 10000;

std::string Trimmed(const std::string& text, const char* blanks = " \t")
{
    const size_t first = text.find_first_not_of(blanks);
    if (first == std::string::npos) return "";
    return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

// A line without its "//" comment, trimmed.
std::string Content(const std::string& line) { return Trimmed(line.substr(0, line.find("//"))); }

char Lower(char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }

bool SameName(const std::string& a, const std::string& b)
{
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (Lower(a[i]) != Lower(b[i])) return false;
    return true;
}

// "prefix" followed by one to four digits and nothing else, in any case:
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

std::string TwoDigits(const char* prefix, int number)
{
    char name[24];
    std::snprintf(name, sizeof name, "%s%02d", prefix, number);
    return name;
}

// A number as C's atoi reads it: blanks, a sign, then digits up to the first
// other character; no digits read as 0. (A value beyond an int, which atoi
// leaves undefined, is held at the int's ends.)
long long Atoi(const std::string& text)
{
    size_t at = text.find_first_not_of(" \t");
    if (at == std::string::npos) return 0;
    const bool negative = text[at] == '-';
    if (text[at] == '-' || text[at] == '+') ++at;
    long long value = 0;
    for (; at < text.size() && text[at] >= '0' && text[at] <= '9'; ++at)
        if (value <= INT_MAX) value = value * 10 + (text[at] - '0');
    if (value > INT_MAX) value = INT_MAX + 1LL;
    return negative ? -value : value;
}

// A gauge line's value, split at its commas, each field trimmed of blanks
// and tabs; trailing commas end the value.
std::vector<std::string> Fields(const std::string& value)
{
    const std::string text = Trimmed(value, " \t,");
    std::vector<std::string> fields;
    size_t start = 0;
    for (size_t comma; (comma = text.find(',', start)) != std::string::npos; start = comma + 1)
        fields.push_back(Trimmed(text.substr(start, comma - start)));
    fields.push_back(Trimmed(text.substr(start)));
    return fields;
}

// The key and value of a "key=value" line; nothing for any other line.
std::optional<std::pair<std::string, std::string>> Entry(const std::string& content)
{
    const size_t equals = content.find('=');
    if (equals == std::string::npos) return std::nullopt;
    return std::make_pair(Trimmed(content.substr(0, equals)), content.substr(equals + 1));
}

// The gauge line as FS98 would load it: the same number and place, the
// module's own file name first, and no field FS98 does not read.
std::string LoadingLine(const std::string& key, const std::string& stem, const std::vector<std::string>& fields)
{
    std::string line = key + "=" + stem;
    for (size_t f = 1; f < fields.size() && f < 4; ++f) line += ", " + fields[f];
    return Quoted(line);
}

std::string StemOf(const std::string& file)
{
    const size_t dot = file.rfind('.');
    return dot == std::string::npos || dot == 0 ? file : file.substr(0, dot);
}

// Reads a gauge line's value (the part after "gaugeNN="): its first field
// names the module's file, then x, y and an optional width in the window's
// units, scaled to pixels by `pixelsPerUnits` / `units`.
std::string ParseValue(const std::string& key, const std::string& value, const std::string& moduleFile,
                       PanelPlacement& placement)
{
    const std::vector<std::string> fields = Fields(value);
    const std::string& name = fields[0];
    const std::string stem = StemOf(moduleFile);
    if (name.find('!') != std::string::npos)
        return "FS98 takes the whole first field " + Quoted(name) + " as the module's file name, and looks for " +
               Quoted(name + ".gau") + " in Gauges (simulators from the 2000 version read MODULE!GAUGE; FS98 does "
               "not). The line FS98 loads: " + LoadingLine(key, stem, fields);
    if (!SameName(name + ".gau", moduleFile))
        return "FS98 looks for " + Quoted(name + ".gau") + " in Gauges, but the module flown is " +
               Quoted(moduleFile) + (SameName(StemOf(moduleFile) + ".gau", moduleFile)
                                         ? ". The line that loads it: " + LoadingLine(key, stem, fields)
                                         : ", which FS98 loads under no gauge line: it takes only .gau files");
    if (fields.size() < 3) return "the gauge must be followed by its x and y on the panel";
    placement.file = name;

    struct Field {
        const char* what;
        int least, most;  // in pixels
    };
    const Field rules[] = {{"x", -LargestCorner, LargestCorner}, {"y", -LargestCorner, LargestCorner},
                           {"the width", 1, LargestSide}};
    int pixels[3] = {};
    const size_t read = fields.size() < 4 ? fields.size() : 4;
    for (size_t f = 1; f < read; ++f) {
        const Field& rule = rules[f - 1];
        const long long units = Atoi(fields[f]);
        const long long scaled = units * placement.pixelsPerUnits / placement.units;
        if (fields[f] != std::to_string(units))
            placement.notes.push_back(placement.where + ": note: FS98 reads " + rule.what + " " + Quoted(fields[f]) +
                                      " as " + std::to_string(units) + ", as C's atoi reads a number");
        if (scaled < rule.least || scaled > rule.most)
            return std::string(rule.what) + " " + Quoted(fields[f]) + " reads as " + std::to_string(units) +
                   (fields[f] != std::to_string(units) ? std::string(" (C's atoi)") : "") +
                   (placement.units == 1 ? std::string(" pixels")
                                         : " units, " + std::to_string(scaled) + " pixels on this window") +
                   "; it must be from " + std::to_string(rule.least) + " to " + std::to_string(rule.most) + " pixels";
        pixels[f - 1] = int(scaled);
        if (f == 3) placement.width = int(units);
    }
    placement.x = pixels[0];
    placement.y = pixels[1];
    if (fields.size() > 4)
        placement.notes.push_back(placement.where + ": note: FS98 reads no height: " + Quoted(fields[4]) +
                                  (fields.size() > 5 ? " and the fields after it are" : " is") +
                                  " not read; the height follows the width and the face's shape");
    placement.given = true;
    return "";
}

// A panel file as FS98 reads it: sections of "key=value" lines. Keys and
// section names are compared without regard to case.
struct Section {
    std::string name;  // inside the brackets, trimmed
    int line;
    std::vector<std::pair<std::string, std::pair<std::string, int>>> entries;  // key, value and its line

    const std::pair<std::string, int>* Find(const std::string& key) const
    {
        for (const auto& [k, value] : entries)
            if (SameName(k, key)) return &value;
        return nullptr;
    }
};

// A panel file is written by hand or by a panel editor, a few dozen
// characters a line; anything far beyond that is not a panel file, and
// reading it whole would only exhaust the memory.
constexpr size_t MostLineChars = 1 << 20;

// The file's text, one string per line: UTF-8 or ANSI as it stands, UTF-16
// (with its byte-order mark) narrowed, every character past ASCII as '?'.
// On a fault returns nothing and sets `error` to "FILE: what is wrong" or
// "FILE:LINE: what is wrong".
std::optional<std::vector<std::string>> ReadLines(const std::string& path, std::string& error)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = path + ": cannot open the panel configuration";
        return std::nullopt;
    }
    std::vector<std::string> lines(1);
    // Takes the next character of the text; false when it would make the
    // line longer than a line can be.
    auto take = [&lines](char c) {
        std::string& line = lines.back();
        if (c == '\n') {
            if (!line.empty() && line.back() == '\r') line.pop_back();
            lines.emplace_back();
        } else if (line.size() == MostLineChars) {
            return false;
        } else {
            line += c;
        }
        return true;
    };
    enum class Encoding { Narrow, Utf16Little, Utf16Big } encoding = Encoding::Narrow;
    bool first = true;
    std::string bytes;  // read and not yet taken: between reads, at most a UTF-16 unit's first byte
    char chunk[1 << 16];
    while (in.read(chunk, sizeof chunk), in.gcount() > 0) {
        bytes.append(chunk, size_t(in.gcount()));
        size_t at = 0;
        if (first) {
            // A read fills the chunk unless the file ends there, so the
            // first one holds the byte-order mark whole.
            first = false;
            if (bytes.rfind("\xFF\xFE", 0) == 0) encoding = Encoding::Utf16Little, at = 2;
            else if (bytes.rfind("\xFE\xFF", 0) == 0) encoding = Encoding::Utf16Big, at = 2;
            else if (bytes.rfind("\xEF\xBB\xBF", 0) == 0) at = 3;
        }
        bool fits = true;
        if (encoding == Encoding::Narrow) {
            for (; at < bytes.size() && fits; ++at) fits = take(bytes[at]);
        } else {
            for (; at + 1 < bytes.size() && fits; at += 2) {
                const uint8_t a = uint8_t(bytes[at]), b = uint8_t(bytes[at + 1]);
                const unsigned unit = encoding == Encoding::Utf16Little ? a | b << 8 : a << 8 | b;
                fits = take(unit < 0x80 ? char(unit) : '?');
            }
        }
        if (!fits) {
            error = path + ":" + std::to_string(lines.size()) +
                    ": the line is longer than a panel configuration's lines can be (1 MiB)";
            return std::nullopt;
        }
        bytes.erase(0, at);
    }
    if (in.bad()) {
        error = path + ": cannot read the panel configuration";
        return std::nullopt;
    }
    // The text's last line needs no line end; a line end closing the text
    // begins no line.
    if (lines.back().empty()) lines.pop_back();
    else if (lines.back().back() == '\r') lines.back().pop_back();
    return lines;
}

std::vector<Section> ReadSections(const std::vector<std::string>& lines)
{
    std::vector<Section> sections;
    for (size_t n = 0; n < lines.size(); ++n) {
        const std::string content = Content(lines[n]);
        if (content.empty() || content[0] == ';') continue;
        if (content[0] == '[') {
            // A comment may follow the header.
            const size_t close = content.find(']');
            const std::string after = close == std::string::npos ? "x" : Trimmed(content.substr(close + 1));
            if (after.empty() || after[0] == ';') {
                sections.push_back({Trimmed(content.substr(1, close - 1)), int(n + 1), {}});
                continue;
            }
        }
        if (sections.empty()) continue;
        if (const auto entry = Entry(content)) sections.back().entries.push_back({entry->first, {entry->second, int(n + 1)}});
    }
    return sections;
}

// The width of the bitmap file of a window: the BITMAPINFOHEADER's width, or
// nothing when the file is not there or not a bitmap.
std::optional<int> BitmapWidth(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    unsigned char header[26];
    if (!in.read(reinterpret_cast<char*>(header), sizeof header) || header[0] != 'B' || header[1] != 'M')
        return std::nullopt;
    const int32_t width = int32_t(header[18] | header[19] << 8 | header[20] << 16 | uint32_t(header[21]) << 24);
    return width > 0 ? std::optional<int>(width) : std::nullopt;
}

std::string DirectoryOf(const std::string& path)
{
    const size_t slash = path.find_last_of("/\\");
    return slash == std::string::npos ? "" : path.substr(0, slash + 1);
}

}  // namespace

std::string FileNameOf(const std::string& path)
{
    const size_t slash = path.find_last_of("/\\");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::optional<PanelPlacement> ReadPanelConfig(const std::string& path, std::optional<int> window,
                                              const std::string& moduleFile, std::string& error)
{
    const std::optional<std::vector<std::string>> lines = ReadLines(path, error);
    if (!lines) return std::nullopt;
    const std::vector<Section> sections = ReadSections(*lines);
    const std::string stem = StemOf(moduleFile);
    auto at = [&](int line) { return path + ":" + std::to_string(line); };

    // The gauge line naming the module: the first field, or its part before a '!'.
    struct Found {
        const Section* section;
        std::string key, value;
        int line;
    };
    auto lineIn = [&](const Section& section) -> std::optional<Found> {
        for (const auto& [key, entry] : section.entries) {
            if (!Numbered(key, "gauge")) continue;
            const std::string first = Fields(entry.first)[0];
            if (SameName(Trimmed(first.substr(0, first.find('!'))), stem)) return Found{&section, key, entry.first, entry.second};
        }
        return std::nullopt;
    };
    std::optional<Found> found;
    const Section* wanted = nullptr;
    for (const Section& section : sections) {
        const std::optional<int> number = Numbered(section.name, "window");
        if (!number || (window && *number != *window)) continue;
        wanted = &section;
        if ((found = lineIn(section))) break;
    }
    if (!found) {
        for (const Section& section : sections)
            if (Numbered(section.name, "vcockpit") && !window)
                if (const std::optional<Found> cockpit = lineIn(section)) {
                    error = at(cockpit->line) + ": the line is in [" + section.name + "], a virtual cockpit, which FS98 "
                            "does not have; place it in a [WindowNN] section";
                    return std::nullopt;
                }
        if (window && wanted)
            error = at(wanted->line) + ": [" + wanted->name + "] has no gauge line that names " + stem;
        else if (window)
            error = path + ": there is no section [" + TwoDigits("Window", *window) + "]";
        else
            error = path + ": no [WindowNN] section has a gauge line that names " + stem +
                    " (FS98 looks for its first field and .gau in Gauges)";
        return std::nullopt;
    }

    const Section& section = *found->section;
    const int number = *Numbered(section.name, "window");
    const std::string where = at(found->line);
    // FS98 asks for each name as it spells it, two digits or more: "gauge05"
    // and "[Window01]", and the first line of a name.
    const int gauge = *Numbered(found->key, "gauge");
    if (!SameName(section.name, TwoDigits("Window", number))) {
        error = at(section.line) + ": FS98 reads the section [" + TwoDigits("Window", number) + "], not [" +
                section.name + "]";
        return std::nullopt;
    }
    if (!SameName(found->key, TwoDigits("gauge", gauge))) {
        error = where + ": FS98 reads the line " + TwoDigits("gauge", gauge) + ", not " + found->key +
                ". The line FS98 loads: " + LoadingLine(TwoDigits("gauge", gauge), stem, Fields(found->value));
        return std::nullopt;
    }
    if (const auto* first = section.Find(found->key); first && first->second != found->line) {
        error = where + ": FS98 reads only the first " + found->key + " of [" + section.name + "], on line " +
                std::to_string(first->second) + "; give this line a number of its own";
        return std::nullopt;
    }
    // The windows FS98 loads: Window00, Window01, ... in [Window Titles], to the first missing.
    int listed = 0;
    const Section* titles = nullptr;
    for (const Section& s : sections)
        if (SameName(s.name, "Window Titles")) titles = &s;
    while (titles && listed < MostWindows && titles->Find(TwoDigits("Window", listed))) ++listed;
    if (number >= listed) {
        error = where + ": [" + section.name + "] is not listed in [Window Titles]" +
                (listed ? " (it lists Window00 to " + TwoDigits("Window", listed - 1) + ")" : "") +
                ", and FS98 loads only the windows listed there, from Window00 without a gap. The line that "
                "loads it, under [Window Titles]: " + Quoted(TwoDigits("Window", number) + "=Kelmora") +
                (number > listed ? ", with every number before it" : "");
        return std::nullopt;
    }
    // The gauge lines FS98 reads: gauge00, gauge01, ... to the first missing.
    for (int n = 0; n < gauge && n < MostGaugeLines; ++n)
        if (!section.Find(TwoDigits("gauge", n))) {
            error = where + ": FS98 reads [" + section.name + "]'s gauge lines from gauge00 and stops at " +
                    TwoDigits("gauge", n) + ", the first number missing, so it never reads " + found->key +
                    ". The line FS98 loads: " + LoadingLine(TwoDigits("gauge", n), stem, Fields(found->value));
            return std::nullopt;
        }

    PanelPlacement placement;
    placement.where = where;
    // Units: the window's bitmap is size_mm units wide.
    const auto* sizeMm = section.Find("size_mm");
    const int units = sizeMm ? int(Atoi(sizeMm->first)) : DefaultSizeMm;
    const auto* bitmap = section.Find("file");
    const std::optional<int> pixels = bitmap ? BitmapWidth(DirectoryOf(path) + Trimmed(bitmap->first)) : std::nullopt;
    if (pixels && units > 0) {
        placement.pixelsPerUnits = *pixels;
        placement.units = units;
    } else {
        placement.notes.push_back(
            where + ": note: x, y and the width are taken as panel pixels: " +
            (!bitmap ? "[" + section.name + "] names no bitmap (file=)"
             : !pixels ? "its bitmap " + Quoted(Trimmed(bitmap->first)) + " is not there, or not a bitmap"
                       : "its size_mm " + Quoted(Trimmed(sizeMm->first)) + " is no size") +
            ", which would give the window's units");
    }
    if (const std::string problem = ParseValue(found->key, found->value, moduleFile, placement); !problem.empty()) {
        error = where + ": " + problem;
        return std::nullopt;
    }
    return placement;
}

std::string PlacementFromCommandLine(const std::optional<std::string>& line, const std::string& configPath,
                                     std::optional<int> window, const std::string& moduleFile,
                                     PanelPlacement& placement)
{
    if (!configPath.empty()) {
        std::string error;
        std::optional<PanelPlacement> found = ReadPanelConfig(configPath, window, moduleFile, error);
        if (!found) return error;
        placement = *found;
        return "";
    }
    if (!line) return "";
    placement = {};
    placement.where = "--panel";
    const std::string content = Content(*line);
    const std::optional<std::pair<std::string, std::string>> entry = Entry(content);
    if (!entry || !Numbered(entry->first, "gauge"))
        return "--panel: " + Quoted(*line) + " is not a gauge line: it must begin gaugeNN=";
    if (const std::string problem = ParseValue(entry->first, entry->second, moduleFile, placement); !problem.empty())
        return "--panel: " + problem;
    placement.notes.push_back("--panel: note: x, y and the width are taken as panel pixels (in a panel.cfg they are "
                              "in the window's size_mm units)");
    return "";
}

namespace {

long long WidthInPixels(const PanelPlacement& placement, int sizeMm)
{
    const long long units = placement.width ? *placement.width : sizeMm;
    return units * placement.pixelsPerUnits / placement.units;
}

}  // namespace

std::string GaugeSizeProblem(const PanelPlacement& placement, int sizeMm)
{
    const long long pixels = WidthInPixels(placement, sizeMm);
    if (!placement.given || (pixels >= 1 && pixels <= LargestSide)) return "";
    return placement.where + ": without a width FS98 makes the gauge as wide as its header's sizeMm, " +
           std::to_string(sizeMm) + " units: " + std::to_string(pixels) + " pixels on this window; it must be from 1 to " +
           std::to_string(LargestSide) + " pixels, so give the line a width";
}

PanelSize SizeOnPanel(const PanelPlacement& placement, int sizeMm, int faceWidth, int faceHeight)
{
    if (!placement.given) return {faceWidth, faceHeight};
    const long long pixels = WidthInPixels(placement, sizeMm);
    const int width = int(pixels < 1 ? 1 : pixels > LargestSide ? LargestSide : pixels);
    // FS98 truncates the height that follows from the width.
    return {width, int(int64_t(width) * faceHeight / faceWidth)};
}
