#include "run_report.h"

#include <windows.h>

#include <cerrno>
#include <cstdint>
#include <cstring>

RunReport Report;

bool RunReport::OpenTrace(const std::string& path)
{
    trace_ = std::fopen(path.c_str(), "wb");
    return trace_ != nullptr;
}

bool RunReport::CloseTrace()
{
    const bool written = !trace_ || (!std::ferror(trace_) & (std::fclose(trace_) == 0));
    trace_ = nullptr;
    return written;
}

void RunReport::FailOutput(const std::string& what)
{
    std::fprintf(stderr, "kelmora-host: %s: %s\n", what.c_str(), std::strerror(errno));
    std::fflush(nullptr);
    ExitProcess(1);
}

void RunReport::Trace(const std::string& what)
{
    if (!trace_) return;
    if (cell >= 0) std::fprintf(trace_, "C%d ", cell);
    if (update >= 0)
        std::fprintf(trace_, "L%d U%d %s: %s\n", life, update, activity, what.c_str());
    else
        std::fprintf(trace_, "L%d U- %s: %s\n", life, activity, what.c_str());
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
