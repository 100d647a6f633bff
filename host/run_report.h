// Where the run stands, and what the host says about it: warnings on stderr
// for anything the gauge does that a host does not expect, and, when asked
// for, a trace file with one line per thing that happened.
#pragma once

#include <memory>
#include <string>

#include "output_file.h"

class RunReport {
public:
    int cell = -1;                    // the cell under way with --cell-rows, from 0; -1 without cells
    int life = 0;                     // from 1; 0 before the first life
    int update = -1;                  // the update under way, from 0; -1 between updates
    const char* activity = "loading"; // the gauge routine or callback running, or what the host is doing

    // Starts the trace; returns why it cannot be written, or "".
    std::string OpenTrace(const std::string& path);
    void CloseTrace();
    bool Tracing() const { return trace_ != nullptr; }
    // One line of the trace: "[C<cell> ]L<life> U<update or -> <activity>: <what>".
    void Trace(const std::string& what);
    // A warning, on stderr and in the trace; the run goes on.
    void Warn(const std::string& what);
    int Warnings() const { return warnings_; }

private:
    std::unique_ptr<OutputFile> trace_;
    int warnings_ = 0;
};

// The one report of the run.
extern RunReport Report;

// The current activity for the lifetime of a scope.
class Activity {
public:
    explicit Activity(const char* name) : saved_(Report.activity) { Report.activity = name; }
    ~Activity() { Report.activity = saved_; }
    Activity(const Activity&) = delete;
    Activity& operator=(const Activity&) = delete;

private:
    const char* saved_;
};

std::string Hex(const void* address);
