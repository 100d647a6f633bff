// A host's panel services for the native tests: a PanelServices table whose
// entries record every call and do what the gauge relies on a host to do.
// The element install stores a host record in the face, the element
// initialize gives the hidden element a text buffer, the element update runs
// the element callbacks, and the token services write the simulator's
// current values. FakePanel::Install() puts the table into ImportTable.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "gauge/gauge_records.h"

struct PanelCall {
    std::string service;
    std::vector<uintptr_t> args;
    bool operator==(const PanelCall&) const = default;
};

class FakePanel {
public:
    static void Install();
    static void Reset();
    static std::vector<PanelCall>& Calls();
    // The simulator's current token values; tokens not set read 0.
    static std::map<int32_t, double>& Tokens();
    // What the element update's callbacks returned, one entry per update.
    static std::vector<double>& Heights();
    static std::vector<double>& RedLamp();
    static std::vector<double>& YellowLamp();

    static BYTE hostImage[16];
    static char text[32];
};
