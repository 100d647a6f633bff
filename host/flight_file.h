// The flight file: the simulator's state, one row per update, in CSV.
//
//   # comment lines start with '#'; blank lines are skipped
//   altitude_m,ground_m,vs_mps,airspeed_kt,gear,flaps,gs_dev,on_ground[,click][,new_flight][,panel_shown]
//       [,latitude,longitude,time_of_day]
//   304.8,0,-15.24,200,0,0,0,0
//
// The header names the columns in any order; every cell is a finite decimal
// number. Each token's cell becomes what the simulator can hold for that
// token, rounded to the nearest value of its type (token 41 is a signed byte,
// token 2 whole 1/256 metres, ...), and a cell outside the type's range is
// refused. A file that breaks any of this, or has a line over 1 MiB or a cell
// over 64 characters, is refused as a whole, before anything runs, with the
// file and line at fault.
#pragma once

#include <stdint.h>

#include <cstdio>
#include <iterator>
#include <memory>
#include <optional>
#include <string_view>
#include <string>
#include <vector>

// The simulator tokens the flight file gives, with the value the host keeps
// for each.
constexpr int32_t FlightTokens[] = {73, 2, 65, 61, 333, 329, 41, 60};
constexpr int FlightTokenCount = int(std::size(FlightTokens));

// Where and when a recorded flight was (latitude, longitude, time_of_day):
// optional columns that the gauge never reads, passed on to the records.
constexpr int PassedColumnCount = 3;

// The simulator's state during one update.
struct FlightRow {
    double tokenValues[FlightTokenCount];  // in the order of FlightTokens, in the token's own units, on its grid
    bool click;                            // a left click on the face just before this row's update
    bool newFlight;                        // the simulator starts a new flight before this row's update
    bool panelShown;                       // the gauge's window is shown: false, no update and no draw
    double passed[PassedColumnCount];      // as in the file; NaN where the file has not the column
};

struct Flight {
    std::vector<FlightRow> rows;
    bool passed[PassedColumnCount] = {};   // which of the passed-on columns the file has
};

// Reads a flight file a row at a time, as its lines come: from a file, or
// from a pipe that brings each row while the gauge flies. Faults are told as
// "NAME:LINE: what is wrong".
class FlightReader {
public:
    // Reads from `in`, which stays the caller's; `name` is what messages call it.
    FlightReader(std::FILE* in, std::string name);
    ~FlightReader();
    FlightReader(const FlightReader&) = delete;
    FlightReader& operator=(const FlightReader&) = delete;

    // Reads up to and including the header, and notes in `flight` which of the
    // passed-on columns it names. False, with `error` set, at a fault.
    bool ReadHeader(Flight& flight, std::string& error);
    enum Result { Row, End, Fault };
    // The next row, with its cells on their tokens' grid.
    Result Next(FlightRow& row, std::string& error);
    int HeaderLine() const;

private:
    struct State;
    bool NextContent(std::string_view* content, std::string& error);
    bool Fail(int line, const std::string& what, std::string& error) const;

    std::unique_ptr<State> state_;
    std::string name_;
    bool passed_[PassedColumnCount] = {};
};

// Reads a flight file. On a fault returns nothing and sets `error` to
// "FILE:LINE: what is wrong".
std::optional<Flight> ReadFlightFile(const std::string& path, std::string& error);

// The current value of a simulator token in this row. Token 1 always reads 0;
// false for a token the flight file does not give.
bool TokenValue(const FlightRow& row, int32_t token, double* value);

// The row's cells as flown, for the records (update_records.h): the
// columns' names, then the cells in the flight file's own units, each after a
// tab and in the fewest digits that read back to the same double. The
// passed-on columns follow the flags, those the flight file has.
//
//   	altitude_m	ground_m	vs_mps	airspeed_kt	gear	flaps	gs_dev	on_ground	click	new_flight	panel_shown[	latitude	longitude	time_of_day]
void AppendFlownColumnNames(const Flight& flight, std::string& out);
void AppendFlownCells(const FlightRow& row, std::string& out);
