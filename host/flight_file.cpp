#include "flight_file.h"

#include "numbers.h"
#include "quoted.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include <unistd.h>

namespace {

// The columns that are not tokens: events of the panel system around a row,
// and the recording's position and clock, which the host only passes on to
// the records.
enum class RowFlag { None, Click, NewFlight, PanelShown, Passed };

// The columns, the token each feeds, and the factor from the column's unit to
// the token's: ground elevation and vertical speed arrive in 1/256 metres.
// The simulator delivers each token as a number of its own type, so the host
// puts each cell on that grid, the nearest multiple of 1 / steps, and refuses
// what the type cannot hold: `least` to `most` steps.
struct ColumnRule {
    const char* name;
    int32_t token;  // 0: not a token
    double scale;
    double steps;
    double least, most;
    bool required;
    RowFlag flag;
};
constexpr double Int32Least = -2147483648.0, Int32Most = 2147483647.0, Uint32Most = 4294967295.0;
constexpr ColumnRule Columns[] = {
    // metres, a signed 32-bit whole part and a 16-bit fraction
    {"altitude_m", 73, 1, 65536, Int32Least * 65536, (Int32Most + 1) * 65536 - 1, true, RowFlag::None},
    {"ground_m", 2, 256, 1, Int32Least, Int32Most, true, RowFlag::None},   // signed 32-bit, m x 256
    {"vs_mps", 65, 256, 1, Int32Least, Int32Most, true, RowFlag::None},    // signed 32-bit, m/s x 256
    {"airspeed_kt", 61, 1, 128, Int32Least, Int32Most, true, RowFlag::None},  // knots in steps of 1/128
    {"gear", 333, 1, 1, 0, Uint32Most, true, RowFlag::None},               // unsigned 32-bit
    {"flaps", 329, 1, 1, 0, Uint32Most, true, RowFlag::None},              // unsigned 32-bit
    {"gs_dev", 41, 1, 1, -128, 127, true, RowFlag::None},                  // a signed byte
    {"on_ground", 60, 1, 1, 0, 1, true, RowFlag::None},                    // exactly 0.0 or 1.0
    {"click", 0, 1, 1, 0, 0, false, RowFlag::Click},
    {"new_flight", 0, 1, 1, 0, 0, false, RowFlag::NewFlight},
    {"panel_shown", 0, 1, 1, 0, 0, false, RowFlag::PanelShown},
    {"latitude", 0, 1, 1, 0, 0, false, RowFlag::Passed},
    {"longitude", 0, 1, 1, 0, 0, false, RowFlag::Passed},
    {"time_of_day", 0, 1, 1, 0, 0, false, RowFlag::Passed},
};
constexpr int ColumnCount = int(std::size(Columns));
constexpr int FirstPassedColumn = FlightTokenCount + 3;
static_assert(ColumnCount == FirstPassedColumn + PassedColumnCount,
              "every token has its column, then the three events, then the columns passed on");

// The token numbers are listed twice, here and in FlightTokens; they must agree.
constexpr bool ColumnsFollowTokens()
{
    for (int t = 0; t < FlightTokenCount; ++t)
        if (Columns[t].token != FlightTokens[t]) return false;
    return true;
}
static_assert(ColumnsFollowTokens());

// A flight file is written by a program or by hand, a few dozen characters a
// row; anything far beyond that is not a flight file, and reading it whole
// would only exhaust the memory.
constexpr size_t MostLineBytes = 1 << 20;
constexpr size_t MostCellChars = 64;

std::string_view Trimmed(std::string_view text)
{
    const size_t first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos) return {};
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

std::vector<std::string_view> Cells(std::string_view line)
{
    std::vector<std::string_view> cells;
    size_t start = 0;
    for (size_t comma; (comma = line.find(',', start)) != std::string_view::npos; start = comma + 1)
        cells.push_back(Trimmed(line.substr(start, comma - start)));
    cells.push_back(Trimmed(line.substr(start)));
    return cells;
}

// Reads a file a line at a time through one buffer, never holding more than
// a line of MostLineBytes. It takes what each read brings, so that a line
// that comes down a pipe is returned as soon as it is whole, not once the
// buffer is full.
class LineReader {
public:
    explicit LineReader(std::FILE* file) : file_(file) {}
    enum Result { Line, End, TooLong, Failed };

    Result Next(std::string& line)
    {
        line.clear();
        for (;;) {
            if (at_ == filled_) {
                const auto got = read(fileno(file_), buffer_, sizeof buffer_);
                if (got < 0) return Failed;
                filled_ = size_t(got);
                at_ = 0;
                if (filled_ == 0) return line.empty() && !pending_ ? End : (pending_ = false, Line);
            }
            pending_ = true;
            const char* start = buffer_ + at_;
            const void* newline = std::memchr(start, '\n', filled_ - at_);
            const size_t take = newline ? static_cast<const char*>(newline) - start : filled_ - at_;
            if (take > MostLineBytes - line.size()) return TooLong;
            line.append(start, take);
            at_ += take;
            if (newline) {
                ++at_;
                pending_ = false;
                return Line;
            }
        }
    }

private:
    std::FILE* file_;
    char buffer_[1 << 16];
    size_t filled_ = 0, at_ = 0;
    bool pending_ = false;  // characters of a line read and not yet returned
};

std::string Shortest(double value)
{
    std::string text;
    AppendShortest(text, value);
    return text;
}

}  // namespace

struct FlightReader::State {
    explicit State(std::FILE* in) : reader(in) {}
    LineReader reader;
    std::string text;                      // the line being read
    int line = 0;                          // its number
    int columnOf[ColumnCount];             // cell index of each column in a row, -1 for absent
    size_t headerCells = 0;
    int headerLine = 0;
};

FlightReader::FlightReader(std::FILE* in, std::string name) : state_(new State(in)), name_(std::move(name)) {}
FlightReader::~FlightReader() = default;

bool FlightReader::Fail(int line, const std::string& what, std::string& error) const
{
    error = name_ + ":" + std::to_string(line) + ": " + what;
    return false;
}

// The next line that is neither blank nor a comment, trimmed; false at the
// end or at a fault (then `error` is set).
bool FlightReader::NextContent(std::string_view* content, std::string& error)
{
    State& s = *state_;
    error.clear();
    for (;;) {
        ++s.line;
        const LineReader::Result read = s.reader.Next(s.text);
        if (read == LineReader::End) return false;
        if (read == LineReader::Failed) return Fail(s.line, "cannot read the flight file", error);
        if (read == LineReader::TooLong)
            return Fail(s.line, "the line is longer than a flight file's lines can be (1 MiB)", error);
        std::string_view text = s.text;
        // Editors on Windows may save a UTF-8 file with a byte order mark;
        // it is no part of the first line.
        if (s.line == 1 && text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
        if (!text.empty() && text.back() == '\r') text.remove_suffix(1);
        text = Trimmed(text);
        if (text.empty() || text[0] == '#') continue;
        *content = text;
        return true;
    }
}

bool FlightReader::ReadHeader(Flight& flight, std::string& error)
{
    State& s = *state_;
    std::string_view content;
    if (!NextContent(&content, error)) return error.empty() ? Fail(1, "no header line naming the columns", error) : false;
    const std::vector<std::string_view> cells = Cells(content);
    std::fill(std::begin(s.columnOf), std::end(s.columnOf), -1);
    s.headerLine = s.line;
    s.headerCells = cells.size();
    for (size_t c = 0; c < cells.size(); ++c) {
        int known = -1;
        for (int k = 0; k < ColumnCount; ++k)
            if (cells[c] == Columns[k].name) known = k;
        if (known < 0) {
            std::string names;
            for (const ColumnRule& rule : Columns) names += std::string(names.empty() ? "" : ", ") + rule.name;
            return Fail(s.line, "unknown column " + Quoted(cells[c]) + "; the columns are " + names, error);
        }
        if (s.columnOf[known] >= 0) return Fail(s.line, "column " + Quoted(cells[c]) + " is named twice", error);
        s.columnOf[known] = int(c);
        if (known >= FirstPassedColumn) flight.passed[known - FirstPassedColumn] = true;
    }
    for (int k = 0; k < ColumnCount; ++k)
        if (Columns[k].required && s.columnOf[k] < 0)
            return Fail(s.line, "missing column " + Quoted(Columns[k].name), error);
    std::copy(std::begin(flight.passed), std::end(flight.passed), std::begin(passed_));
    return true;
}

FlightReader::Result FlightReader::Next(FlightRow& row, std::string& error)
{
    State& s = *state_;
    std::string_view content;
    if (!NextContent(&content, error)) return error.empty() ? End : Fault;
    const int line = s.line;
    const std::vector<std::string_view> cells = Cells(content);
    if (cells.size() != s.headerCells) {
        Fail(line, std::to_string(cells.size()) + " cells, but the header on line " + std::to_string(s.headerLine) +
                       " names " + std::to_string(s.headerCells) + " columns", error);
        return Fault;
    }
    row = {};
    row.panelShown = true;
    for (int p = 0; p < PassedColumnCount; ++p) row.passed[p] = passed_[p] ? 0 : NAN;
    for (int k = 0; k < ColumnCount; ++k) {
        if (s.columnOf[k] < 0) continue;
        const std::string_view cell = cells[s.columnOf[k]];
        // The message is made only for a fault: the loop runs for every cell of a long flight.
        auto fault = [&](const std::string& what) {
            Fail(line, "column " + Quoted(Columns[k].name) + ": " + what, error);
            return Fault;
        };
        if (cell.size() > MostCellChars)
            return fault("a cell of " + std::to_string(cell.size()) + " characters, longer than a number (" +
                         std::to_string(MostCellChars) + "): " + Quoted(cell));
        double value;
        const Parsed parsed = ParseDecimal(cell, &value);
        if (parsed == Parsed::NotANumber) return fault(Quoted(cell) + " is not a decimal number");
        if (parsed == Parsed::TooLarge) return fault(Quoted(cell) + " is too large for a number");
        if (!std::isfinite(value)) return fault(Quoted(cell) + " is not a finite number");
        const ColumnRule& rule = Columns[k];
        switch (rule.flag) {
        case RowFlag::Click: row.click = value != 0; continue;
        case RowFlag::NewFlight: row.newFlight = value != 0; continue;
        case RowFlag::PanelShown: row.panelShown = value != 0; continue;
        case RowFlag::Passed: row.passed[k - FirstPassedColumn] = value; continue;
        case RowFlag::None: break;
        }
        const double steps = std::nearbyint(value * rule.scale * rule.steps);
        if (!(steps >= rule.least && steps <= rule.most))
            return fault(Quoted(cell) + " is outside what token " + std::to_string(rule.token) + " holds: " +
                         Shortest(rule.least / rule.steps / rule.scale) + " to " +
                         Shortest(rule.most / rule.steps / rule.scale));
        row.tokenValues[k] = steps / rule.steps;
    }
    return Row;
}

int FlightReader::HeaderLine() const { return state_->headerLine; }

std::optional<Flight> ReadFlightFile(const std::string& path, std::string& error)
{
    std::FILE* in = std::fopen(path.c_str(), "rb");
    if (!in) {
        error = path + ": cannot open the flight file";
        return std::nullopt;
    }
    struct Closer {
        std::FILE* file;
        ~Closer() { std::fclose(file); }
    } closer{in};
    Flight flight;
    FlightReader reader(in, path);
    if (!reader.ReadHeader(flight, error)) return std::nullopt;
    for (FlightRow row;;) {
        const FlightReader::Result read = reader.Next(row, error);
        if (read == FlightReader::Fault) return std::nullopt;
        if (read == FlightReader::End) break;
        flight.rows.push_back(row);
    }
    if (flight.rows.empty()) {
        error = path + ":" + std::to_string(reader.HeaderLine()) + ": no rows after the header";
        return std::nullopt;
    }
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

void AppendFlownColumnNames(const Flight& flight, std::string& out)
{
    for (int k = 0; k < ColumnCount; ++k) {
        if (k >= FirstPassedColumn && !flight.passed[k - FirstPassedColumn]) continue;
        out += '\t';
        out += Columns[k].name;
    }
}

void AppendFlownCells(const FlightRow& row, std::string& out)
{
    for (int k = 0; k < FlightTokenCount; ++k) {
        out += '\t';
        // Dividing by the power of two the column was scaled by gives back the
        // cell as it was flown, on its token's grid.
        AppendShortest(out, row.tokenValues[k] / Columns[k].scale);
    }
    for (const bool flag : {row.click, row.newFlight, row.panelShown}) {
        out += '\t';
        AppendShortest(out, flag);
    }
    for (const double value : row.passed) {
        if (std::isnan(value)) continue;  // a column the flight file does not have
        out += '\t';
        AppendShortest(out, value);
    }
}
