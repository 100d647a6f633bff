/*
 * Numbers the warnings and stamps each message with the cell, life, update and activity that
 * callers keep in the global Report. Warnings go to stderr and then through Trace, which does
 * nothing until OpenTrace has succeeded.
 */
#include "run_report.h"

#include <cstdint>
#include <cstdio>

RunReport Report;

std::string RunReport::OpenTrace(const std::string& path)
{
    auto trace = std::make_unique<OutputFile>(path, "trace");
    // The member is replaced only after a successful open, so a failure leaves the previous trace
    // as it was.
    if (std::string problem = trace->Open(); !problem.empty()) return problem;
    trace_ = std::move(trace);
    return "";
}

void RunReport::CloseTrace()
{
    if (trace_) trace_->Close();
    trace_.reset();
}

void RunReport::Trace(const std::string& what)
{
    if (!trace_) return;
    std::string line;
    if (cell >= 0) line.append("C").append(std::to_string(cell)).append(" ");
    // With cell 0, life 2 and update 5 the line starts "C0 L2 U5"; between updates it starts "C0
    // L2 U-".
    line.append("L").append(std::to_string(life)).append(" U");
    line.append(update >= 0 ? std::to_string(update) : "-").append(" ").append(activity).append(": ").append(what);
    line += '\n';
    trace_->Write(line);
}

void RunReport::Warn(const std::string& what)
{
    ++warnings_;
    std::string where = (cell >= 0 ? "cell " + std::to_string(cell) + ", " : "") + "life " + std::to_string(life);
    if (update >= 0) where += ", update " + std::to_string(update);
    std::fprintf(stderr, "kelmora-host: warning: %s, %s: %s\n", where.c_str(), activity, what.c_str());
    Trace("warning: " + what);
}

std::string Hex(const void* address)
{
    char text[16];
    std::snprintf(text, sizeof text, "0x%08x", static_cast<unsigned>(reinterpret_cast<uintptr_t>(address)));
    return text;
}
