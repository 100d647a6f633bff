#include "run_report.h"

#include <windows.h>

#include <cstdint>
#include <cstdio>

RunReport Report;

std::string RunReport::OpenTrace(const std::string& path)
{
    auto trace = std::make_unique<OutputFile>(path, "trace");
    if (std::string problem = trace->Open(); !problem.empty()) return problem;
    trace_ = std::move(trace);
    return "";
}

void RunReport::CloseTrace()
{
    if (trace_) trace_->Close();
    trace_.reset();
}

void RunReport::FailOutput(const std::string& what)
{
    std::fprintf(stderr, "kelmora-host: %s\n", what.c_str());
    std::fflush(nullptr);
    ExitProcess(1);
}

void RunReport::Trace(const std::string& what)
{
    if (!trace_) return;
    std::string line;
    if (cell >= 0) line.append("C").append(std::to_string(cell)).append(" ");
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

std::string Quoted(std::string_view text)
{
    // How much of the input a message quotes.
    constexpr size_t MostQuotedChars = 80;
    std::string out = "\"";
    size_t shown = 0;
    for (const char c : text) {
        if (shown == MostQuotedChars) {
            out += "...";
            break;
        }
        const unsigned char byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7F || c == '"' || c == '\\') {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\x%02x", byte);
            out += escaped;
        } else {
            out += c;
        }
        ++shown;
    }
    return out + "\"";
}

