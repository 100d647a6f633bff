#include "flight_file.h"

#include <charconv>
#include <cmath>
#include <fstream>

namespace {

// The columns, the token each feeds, and the factor from the column's unit to
// the token's: ground elevation and vertical speed arrive in 1/256 metres.
struct ColumnRule {
    const char* name;
    int32_t token;  // 0: not a token (the click)
    double scale;
    bool required;
};
constexpr ColumnRule Columns[] = {
    {"altitude_m", 73, 1, true},  {"ground_m", 2, 256, true}, {"vs_mps", 65, 256, true},
    {"airspeed_kt", 61, 1, true}, {"gear", 333, 1, true},     {"flaps", 329, 1, true},
    {"gs_dev", 41, 1, true},      {"on_ground", 60, 1, true}, {"click", 0, 1, false},
};
constexpr int ColumnCount = int(std::size(Columns));
static_assert(ColumnCount == FlightTokenCount + 1, "every token has its column, and there is the click");

// The token numbers are listed twice, here and in FlightTokens; they must agree.
constexpr bool ColumnsFollowTokens()
{
    for (int t = 0; t < FlightTokenCount; ++t)
        if (Columns[t].token != FlightTokens[t]) return false;
    return true;
}
static_assert(ColumnsFollowTokens());

std::string Trimmed(const std::string& text)
{
    const size_t first = text.find_first_not_of(" \t");
    if (first == std::string::npos) return "";
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

std::vector<std::string> Cells(const std::string& line)
{
    std::vector<std::string> cells;
    size_t start = 0;
    for (size_t comma; (comma = line.find(',', start)) != std::string::npos; start = comma + 1)
        cells.push_back(Trimmed(line.substr(start, comma - start)));
    cells.push_back(Trimmed(line.substr(start)));
    return cells;
}

// A decimal number, as a whole cell; an optional leading '+' is allowed. A
// number too large for a double reads as infinite.
bool ParseNumber(const std::string& cell, double* value)
{
    const char* begin = cell.data();
    const char* end = begin + cell.size();
    if (begin != end && *begin == '+') {
        ++begin;
        if (begin != end && (*begin == '+' || *begin == '-')) return false;  // one sign only
    }
    if (begin == end) return false;
    const auto [stop, problem] = std::from_chars(begin, end, *value, std::chars_format::general);
    if (problem == std::errc::result_out_of_range && stop == end) {
        *value = HUGE_VAL;
        return true;
    }
    return problem == std::errc() && stop == end;
}

std::string Quoted(const std::string& text) { return "\"" + text + "\""; }

}  // namespace

std::optional<Flight> ReadFlightFile(const std::string& path, std::string& error)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = path + ": cannot open the flight file";
        return std::nullopt;
    }
    auto fail = [&](int line, const std::string& what) {
        error = path + ":" + std::to_string(line) + ": " + what;
        return std::nullopt;
    };

    int columnOf[ColumnCount];  // cell index of each column in a row, -1 for absent
    std::fill(std::begin(columnOf), std::end(columnOf), -1);
    size_t headerCells = 0;
    int headerLine = 0;
    Flight flight;
    std::string text;
    for (int line = 1; std::getline(in, text); ++line) {
        if (!text.empty() && text.back() == '\r') text.pop_back();
        const std::string content = Trimmed(text);
        if (content.empty() || content[0] == '#') continue;
        const std::vector<std::string> cells = Cells(content);

        if (headerLine == 0) {
            headerLine = line;
            headerCells = cells.size();
            for (size_t c = 0; c < cells.size(); ++c) {
                int known = -1;
                for (int k = 0; k < ColumnCount; ++k)
                    if (cells[c] == Columns[k].name) known = k;
                if (known < 0) {
                    std::string names;
                    for (const ColumnRule& rule : Columns) names += std::string(names.empty() ? "" : ", ") + rule.name;
                    return fail(line, "unknown column " + Quoted(cells[c]) + "; the columns are " + names);
                }
                if (columnOf[known] >= 0) return fail(line, "column " + Quoted(cells[c]) + " is named twice");
                columnOf[known] = int(c);
            }
            for (int k = 0; k < ColumnCount; ++k)
                if (Columns[k].required && columnOf[k] < 0) return fail(line, "missing column " + Quoted(Columns[k].name));
            continue;
        }

        if (cells.size() != headerCells)
            return fail(line, std::to_string(cells.size()) + " cells, but the header on line " + std::to_string(headerLine) +
                                  " names " + std::to_string(headerCells) + " columns");
        FlightRow row = {};
        for (int k = 0; k < ColumnCount; ++k) {
            if (columnOf[k] < 0) continue;
            const std::string& cell = cells[columnOf[k]];
            double value;
            if (!ParseNumber(cell, &value))
                return fail(line, "column " + Quoted(Columns[k].name) + ": " + Quoted(cell) + " is not a decimal number");
            if (!std::isfinite(value))
                return fail(line, "column " + Quoted(Columns[k].name) + ": " + Quoted(cell) + " is not a finite number");
            if (Columns[k].token == 0)
                row.click = value != 0;
            else
                row.tokenValues[k] = value * Columns[k].scale;
        }
        flight.rows.push_back(row);
    }
    if (headerLine == 0) return fail(1, "no header line naming the columns");
    if (flight.rows.empty()) return fail(headerLine, "no rows after the header");
    return flight;
}

bool TokenValue(const FlightRow& row, int32_t token, double* value)
{
    if (token == 1) {
        *value = 0;
        return true;
    }
    for (int t = 0; t < FlightTokenCount; ++t)
        if (FlightTokens[t] == token) {
            *value = row.tokenValues[t];
            return true;
        }
    return false;
}
