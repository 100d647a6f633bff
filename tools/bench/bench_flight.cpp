#include "bench_flight.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace {

[[noreturn]] void Refuse(const std::string& where, const std::string& what)
{
    std::fprintf(stderr, "%s: %s\n", where.c_str(), what.c_str());
    std::exit(2);
}

std::vector<std::string> Cells(const std::string& line)
{
    std::vector<std::string> cells;
    std::stringstream in(line);
    for (std::string cell; std::getline(in, cell, ',');) cells.push_back(cell);
    return cells;
}

// The flight file's columns and the token rows their values go to; the
// simulator keeps ground elevation and vertical speed in 1/256 units.
struct Column {
    const char* name;
    int row;          // TokenRow, or -1 for the click
    double scale;
};

const Column Columns[] = {
    {"altitude_m", AltitudeRow, 1},       {"ground_m", GroundElevationRow, 256},
    {"vs_mps", VerticalSpeedRow, 256},    {"airspeed_kt", AirspeedRow, 1},
    {"gear", GearPositionRow, 1},         {"flaps", FlapsPositionRow, 1},
    {"gs_dev", GlideslopeDeviationRow, 1}, {"on_ground", OnGroundRow, 1},
    {"click", -1, 1},
};

}  // namespace

std::vector<BenchUpdate> ReadBenchFlight(const std::string& path)
{
    std::ifstream in(path);
    if (!in) Refuse(path, "cannot be read");
    std::vector<int> columnOf;  // for each cell of a row, its entry in Columns
    std::vector<std::vector<double>> rows;
    int number = 0;
    for (std::string line; std::getline(in, line);) {
        ++number;
        const std::string where = path + ":" + std::to_string(number);
        if (line.empty() || line[0] == '#') continue;
        const std::vector<std::string> cells = Cells(line);
        if (columnOf.empty()) {
            for (const std::string& name : cells) {
                int found = -1;
                for (int c = 0; c < int(std::size(Columns)); ++c)
                    if (name == Columns[c].name) found = c;
                if (found < 0) Refuse(where, "unknown column '" + name + "'");
                columnOf.push_back(found);
            }
            continue;
        }
        if (cells.size() != columnOf.size()) Refuse(where, "a row of the wrong length");
        std::vector<double> values(std::size(Columns), 0.0);
        for (size_t i = 0; i < cells.size(); ++i) {
            char* end = nullptr;
            const double value = std::strtod(cells[i].c_str(), &end);
            if (end == cells[i].c_str() || *end != '\0' || !std::isfinite(value))
                Refuse(where, "'" + cells[i] + "' is not a finite number");
            values[columnOf[i]] = value;
        }
        rows.push_back(values);
    }
    if (rows.empty()) Refuse(path, "no rows");

    auto lookUp = [](const std::vector<double>& values) {
        for (int c = 0; c < int(std::size(Columns)); ++c)
            if (Columns[c].row >= 0) TokenTable[Columns[c].row].value = values[c] * Columns[c].scale;
    };
    std::vector<BenchUpdate> updates;
    for (TokenVariable& variable : TokenTable) variable.value = 0.0;
    lookUp(rows[0]);
    for (const std::vector<double>& values : rows) {
        updates.push_back({MakeFlightSample(values[0]), values[8] != 0});
        lookUp(values);
    }
    return updates;
}
