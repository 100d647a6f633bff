// What the host tells about each update: one JSON line for the event log,
// and a readable timeline of the updates where something changed.
#pragma once

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

struct UpdateRecord {
    std::optional<int> cell;        // with --cell-rows: the cell, from 0; else none
    int life;                       // from 1
    int update;                     // from 0 within the life
    double timeS;                   // update / rate
    std::optional<double> heightFt; // what the string element's callback returned
    std::vector<std::string> plays; // sounds started since the previous record, in call order
    std::optional<double> red;      // what the red lamp's callback returned
    std::optional<double> yellow;   // what the yellow lamp's callback returned
};

// Appends the record's line, newline included, to `out`:
// {"life": 1, "update": 0, "time_s": 0, "height_ft": 1041.9..., "plays": [], "red": -1, "yellow": -1}
// With a cell, "cell" comes first. Numbers have 17 significant digits, so that each reads back to the same
// double; a value the gauge never gave is null.
void AppendJsonLine(const UpdateRecord& record, std::string& out);

// Appends `text` as a JSON string, quotes included, control characters escaped.
void AppendJsonString(std::string& out, const std::string& text);

// Prints the updates at which a sound started or a lamp changed, with the
// first and last update of each life, as a table.
class Timeline {
public:
    explicit Timeline(std::FILE* out) : out_(out) {}
    void Add(const UpdateRecord& record);
    void Finish();  // the last update of the last life

private:
    void Print(const UpdateRecord& record, const std::string& events);
    std::FILE* out_;
    std::optional<UpdateRecord> previous_;
    bool previousPrinted_ = false;
    std::string events_;  // this update's, its buffer kept from update to update
};
