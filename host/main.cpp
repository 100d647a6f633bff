// kelmora-host.exe: flies a flight file through the gauge module as the
// simulator's panel system would, from LoadLibrary to FreeLibrary, and tells
// what the gauge did at every update.
//
// Exit status: 0 when the flight was flown, 1 when the gauge or the recorder
// cannot be used, 2 for a bad command line or flight file, 3 when the gauge
// faulted or called a service the host does not offer.
#include <windows.h>

#include <charconv>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "event_log.h"
#include "flight_file.h"
#include "gauge_module.h"
#include "module_calls.h"
#include "panel_services.h"
#include "run_report.h"
#include "sound_recorder.h"

namespace {

const char Usage[] =
    "usage: kelmora-host.exe FLIGHT.csv --gauge PATH [--log OUT.jsonl] [--timeline] [--lives N] [--rate HZ]\n"
    "                        [--fpu single|double|extended] [--builtin-dsound] [--ds-fail KIND:N|KIND:all]...\n"
    "                        [--frames DIR] [--trace FILE] [--click-at X,Y] [--click-after-kill]\n";

struct Options {
    std::string flight;
    std::string gauge;
    std::string log;
    bool timeline = false;
    int lives = 1;
    double rate = 18;
    FpuPrecision precision = FpuPrecision::Unchanged;
    bool builtinDsound = false;
    std::vector<std::string> failPlans;
    std::string frames;
    std::string trace;
    int clickX = 15, clickY = 24;  // the face point of the flight file's clicks
    bool clickAfterKill = false;
};

template <typename Number>
bool Parse(const std::string& text, Number* value)
{
    const auto [end, problem] = std::from_chars(text.data(), text.data() + text.size(), *value);
    return problem == std::errc() && end == text.data() + text.size();
}

// Reads the command line into `options`; returns what is wrong with it, or "".
std::string ReadCommandLine(int argc, char** argv, Options& options)
{
    for (int a = 1; a < argc; ++a) {
        const std::string option = argv[a];
        auto value = [&](std::string* into) {
            if (a + 1 >= argc) return false;
            *into = argv[++a];
            return true;
        };
        std::string text;
        if (option.rfind("--", 0) != 0) {
            if (!options.flight.empty()) return "more than one flight file: " + option;
            options.flight = option;
        } else if (option == "--gauge") {
            if (!value(&options.gauge)) return "--gauge needs a path";
        } else if (option == "--log") {
            if (!value(&options.log)) return "--log needs a path";
        } else if (option == "--timeline") {
            options.timeline = true;
        } else if (option == "--lives") {
            if (!value(&text) || !Parse(text, &options.lives) || options.lives < 1 || options.lives > 1000)
                return "--lives needs a whole number from 1 to 1000";
        } else if (option == "--rate") {
            if (!value(&text) || !Parse(text, &options.rate) || !std::isfinite(options.rate) || options.rate <= 0)
                return "--rate needs a number of updates per second above 0";
        } else if (option == "--fpu") {
            if (!value(&text) || !ParseFpuPrecision(text, &options.precision))
                return "--fpu needs single, double or extended";
        } else if (option == "--builtin-dsound") {
            options.builtinDsound = true;
        } else if (option == "--ds-fail") {
            if (!value(&text)) return "--ds-fail needs KIND:N or KIND:all";
            options.failPlans.push_back(text);
        } else if (option == "--frames") {
            if (!value(&options.frames)) return "--frames needs a directory";
        } else if (option == "--trace") {
            if (!value(&options.trace)) return "--trace needs a path";
        } else if (option == "--click-at") {
            const size_t comma = value(&text) ? text.find(',') : std::string::npos;
            if (comma == std::string::npos || !Parse(text.substr(0, comma), &options.clickX) ||
                !Parse(text.substr(comma + 1), &options.clickY))
                return "--click-at needs a face point X,Y";
        } else if (option == "--click-after-kill") {
            options.clickAfterKill = true;
        } else {
            return "unknown option " + option;
        }
    }
    if (options.flight.empty()) return "no flight file";
    if (options.gauge.empty()) return "no --gauge";
    return "";
}

LONG WINAPI ReportFault(EXCEPTION_POINTERS* fault)
{
    std::fflush(nullptr);
    std::fprintf(stderr, "kelmora-host: life %d, update %d, %s: the gauge faulted: exception 0x%08lx at %s\n", Report.life,
                 Report.update, Report.activity, fault->ExceptionRecord->ExceptionCode,
                 Hex(fault->ExceptionRecord->ExceptionAddress).c_str());
    std::fflush(stderr);
    ExitProcess(3);
}

int Fail(int status, const std::string& message)
{
    std::fprintf(stderr, "kelmora-host: %s\n", message.c_str());
    return status;
}

}  // namespace

int main(int argc, char** argv)
{
    Options options;
    if (const std::string problem = ReadCommandLine(argc, argv, options); !problem.empty()) {
        std::fprintf(stderr, "kelmora-host: %s\n%s", problem.c_str(), Usage);
        return 2;
    }
    std::string error;
    const std::optional<Flight> flight = ReadFlightFile(options.flight, error);
    if (!flight) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 2;
    }

    SoundRecorder recorder;
    if (!recorder.Load(error)) return Fail(1, error);
    for (const std::string& plan : options.failPlans)
        if (const std::string problem = recorder.FailCall(plan); !problem.empty()) return Fail(2, "--ds-fail " + problem);

    std::FILE* log = nullptr;
    if (!options.log.empty() && !(log = std::fopen(options.log.c_str(), "wb")))
        return Fail(1, options.log + ": cannot write the log");
    if (!options.trace.empty() && !Report.OpenTrace(options.trace))
        return Fail(1, options.trace + ": cannot write the trace");
    if (!options.frames.empty() && !CreateDirectoryA(options.frames.c_str(), nullptr) &&
        GetLastError() != ERROR_ALREADY_EXISTS)
        return Fail(1, options.frames + ": cannot make the frames directory");
    SetUnhandledExceptionFilter(ReportFault);

    std::optional<GaugeModule> gauge = GaugeModule::Load(options.gauge, error);
    if (!gauge) return Fail(1, error);
    if (const std::string problem = recorder.Attach(gauge->handle, options.builtinDsound); !problem.empty())
        return Fail(1, "dsound: " + problem);

    Report.activity = "between routines";
    Panel panel(*gauge, {options.precision, options.frames});
    // Before any routine of the gauge runs, it must find the host's services.
    SetWord(gauge->importTable, offsets::ImportServices, Number(panel.ServiceTable()));
    panel.RunModuleEntry(gauge->moduleInit, "ModuleInit");

    Timeline timeline(stdout);
    std::vector<std::string> plays;
    for (int life = 1; life <= options.lives; ++life) {
        Report.life = life;
        panel.StartLife();
        panel.Run(GaugeQuery);
        panel.Run(GaugeInstall);
        panel.SetRow(flight->rows[0]);
        panel.Run(GaugeInitialize);
        for (size_t i = 0; i < flight->rows.size(); ++i) {
            Report.update = int(i);
            const FlightRow& row = flight->rows[i];
            panel.SetRow(row);
            if (row.click) panel.Click(options.clickX, options.clickY);
            panel.Run(GaugeUpdate);
            panel.Run(GaugeGenerate);
            panel.Run(GaugeDraw);

            const UpdateValues values = panel.TakeUpdateValues();
            for (std::string& play : recorder.TakePlays()) plays.push_back(std::move(play));
            const UpdateRecord record = {life, int(i), double(i) / options.rate, values.heightFt, std::move(plays),
                                         values.red, values.yellow};
            plays.clear();
            if (!record.heightFt) Report.Warn("the string element's callback was not called in this update");
            if (!record.red || !record.yellow) Report.Warn("a lamp's callback was not called in this update");
            if (log) {
                std::fprintf(log, "%s\n", JsonLine(record).c_str());
                std::fflush(log);
            }
            if (options.timeline) timeline.Add(record);
        }
        Report.update = -1;
        panel.Run(GaugeKill);
        if (const int live = recorder.LiveBuffers(); live != 0)
            Report.Warn("GaugeKill left " + std::to_string(live) + " sound buffers holding a reference");
        if (options.clickAfterKill) panel.Click(options.clickX, options.clickY);
        // Sounds started after the last update of a life belong to the next line.
        for (std::string& play : recorder.TakePlays()) plays.push_back(std::move(play));
    }
    if (options.timeline) timeline.Finish();
    if (!plays.empty()) Report.Warn(std::to_string(plays.size()) + " sounds started after the last update");

    panel.RunModuleEntry(gauge->moduleDeinit, "ModuleDeinit");
    Report.activity = "FreeLibrary";
    FreeLibrary(gauge->handle);
    Report.Trace("the gauge is unloaded");
    Report.CloseTrace();
    if (log) std::fclose(log);
    return 0;
}
