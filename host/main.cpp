// kelmora-host.exe: flies a flight file through the gauge module as the
// simulator's panel system would, from LoadLibrary to FreeLibrary, and tells
// what the gauge did at every update.
//
// With --cell-rows N the flight is a run of cells of N rows each, and every
// cell is flown by a load of its own: FreeLibrary and LoadLibrary between
// cells give each one the module's state as it is at load. The envelope
// sweeps fly thousands of short cells so, in one process.
//
// With "-" for the flight file the rows come down standard input while the
// gauge flies, each row one update as soon as it is whole: a live flight.
// The stream's end ends the gauge's life. What was flown is written out
// before the host waits for the next row, so that the timeline, the log and
// the records keep up with the flight.
//
// Exit status: 0 when the flight was flown, 1 when the gauge or the recorder
// cannot be used or an output cannot be written, 2 for a bad command line or
// flight file, 3 when the gauge faulted or called a service the host does not
// offer, 130 and 143 when the run was interrupted (Ctrl-C, or a request to
// end). A run that did not fly the whole flight never exits 0. A bad panel
// placement (--panel, --panel-cfg) is a bad command line or file: status 2.
#include <windows.h>

#include <fcntl.h>
#include <io.h>

#include <charconv>
#include <cmath>
#include <cstdio>
#include <new>
#include <string>
#include <vector>

#include "event_log.h"
#include "flight_file.h"
#include "gauge_module.h"
#include "live_window.h"
#include "module_calls.h"
#include "numbers.h"
#include "output_file.h"
#include "panel_placement.h"
#include "panel_services.h"
#include "run_report.h"
#include "sound_files.h"
#include "sound_recorder.h"
#include "update_records.h"

namespace {

const char Usage[] =
    "usage: kelmora-host.exe FLIGHT.csv|- --gauge PATH [--log OUT.jsonl] [--timeline] [--lives N] [--rate HZ]\n"
    "                        [--fpu single|double|extended] [--fpu-control WORD] [--builtin-dsound]\n"
    "                        [--ds-fail KIND:N|KIND:all]... [--panel LINE | --panel-cfg PANEL.cfg [--window N]]\n"
    "                        [--frame-dir DIR] [--faces DIR] [--save-sounds DIR] [--cell-rows N] [--trace FILE]\n"
    "                        [--records OUT.tsv]\n"
    "                        [--click-at X,Y] [--click-after-kill] [--timing] [--show]\n";

struct Options {
    std::string flight;
    std::string gauge;
    std::string log;
    std::string records;
    bool timeline = false;
    int lives = 1;
    double rate = 18;
    FpuSetting fpu;
    bool builtinDsound = false;
    std::vector<std::string> failPlans;
    std::string frameDirectory;
    std::string facesDirectory;
    std::string soundsDirectory;
    size_t cellRows = 0;  // 0: the whole flight is one load
    std::string trace;
    // Where the flight file's clicks fall: a pixel of the panel window, or
    // without one the middle of face point (15, 24), on the yellow lamp.
    std::optional<std::pair<int, int>> clickAt;
    std::optional<std::string> panelLine;
    std::string panelConfig;
    std::optional<int> window;
    PanelPlacement placement;
    bool clickAfterKill = false;
    bool timing = false;  // say on stderr how long the flying took, the host's start left out
    bool show = false;    // the face in a window of its own as a stream of rows is flown
};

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
            if (!value(&options.log) || options.log.empty()) return "--log needs a path";
        } else if (option == "--records") {
            if (!value(&options.records) || options.records.empty()) return "--records needs a path";
        } else if (option == "--timeline") {
            options.timeline = true;
        } else if (option == "--lives") {
            if (!value(&text) || !ParseWhole(text, &options.lives) || options.lives < 1 || options.lives > 1000)
                return "--lives needs a whole number from 1 to 1000";
        } else if (option == "--rate") {
            if (!value(&text) || ParseDecimal(text, &options.rate) != Parsed::Number || !std::isfinite(options.rate) || options.rate <= 0)
                return "--rate needs a number of updates per second above 0";
        } else if (option == "--fpu") {
            if (!value(&text) || !ParseFpuPrecision(text, &options.fpu.precision))
                return "--fpu needs single, double or extended";
        } else if (option == "--fpu-control") {
            uint16_t word;
            if (!value(&text) || !ParseFpuControlWord(text, &word))
                return "--fpu-control needs an x87 control word in hexadecimal, such as 0x027F";
            options.fpu.controlWord = word;
        } else if (option == "--panel") {
            if (!value(&text) || text.empty()) return "--panel needs a panel.cfg gauge line";
            options.panelLine = text;
        } else if (option == "--panel-cfg") {
            if (!value(&options.panelConfig)) return "--panel-cfg needs a path";
        } else if (option == "--window") {
            int window;
            if (!value(&text) || !ParseWhole(text, &window) || window < 0 || window > 9999)
                return "--window needs the number of a [WindowNN] section";
            options.window = window;
        } else if (option == "--builtin-dsound") {
            options.builtinDsound = true;
        } else if (option == "--ds-fail") {
            if (!value(&text)) return "--ds-fail needs KIND:N or KIND:all";
            options.failPlans.push_back(text);
        } else if (option == "--frame-dir") {
            if (!value(&options.frameDirectory) || options.frameDirectory.empty()) return "--frame-dir needs a directory";
        } else if (option == "--faces") {
            if (!value(&options.facesDirectory) || options.facesDirectory.empty()) return "--faces needs a directory";
        } else if (option == "--save-sounds") {
            if (!value(&options.soundsDirectory) || options.soundsDirectory.empty())
                return "--save-sounds needs a directory";
        } else if (option == "--cell-rows") {
            if (!value(&text) || !ParseWhole(text, &options.cellRows) || options.cellRows < 1)
                return "--cell-rows needs a whole number of rows from 1";
        } else if (option == "--trace") {
            if (!value(&options.trace) || options.trace.empty()) return "--trace needs a path";
        } else if (option == "--click-at") {
            const size_t comma = value(&text) ? text.find(',') : std::string::npos;
            std::pair<int, int> at;
            if (comma == std::string::npos || !ParseWhole(text.substr(0, comma), &at.first) ||
                !ParseWhole(text.substr(comma + 1), &at.second))
                return "--click-at needs a panel pixel X,Y";
            options.clickAt = at;
        } else if (option == "--click-after-kill") {
            options.clickAfterKill = true;
        } else if (option == "--timing") {
            options.timing = true;
        } else if (option == "--show") {
            options.show = true;
        } else {
            return "unknown option " + option;
        }
    }
    if (options.flight.empty()) return "no flight file";
    if (options.gauge.empty()) return "no --gauge";
    // The timeline tells one flight; the cells are read from the log.
    if (options.cellRows && options.timeline) return "--timeline and --cell-rows do not go together";
    // A stream is read once, as it comes: there is no second life or cell of it.
    if (options.flight == "-" && (options.cellRows || options.lives > 1))
        return "a flight from standard input (-) is flown once: no --lives or --cell-rows";
    // A flight read whole is flown faster than anyone could watch it.
    if (options.show && options.flight != "-") return "--show is for a flight from standard input (-)";
    if (options.fpu.precision != FpuPrecision::Unchanged && options.fpu.controlWord)
        return "--fpu and --fpu-control do not go together";
    if (options.panelLine && !options.panelConfig.empty()) return "--panel and --panel-cfg do not go together";
    if (options.window && options.panelConfig.empty()) return "--window needs --panel-cfg";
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

// Ctrl-C (SIGINT under Wine) and the requests to end (SIGTERM, a closed
// console) stop the run at once with the shell's statuses for those signals,
// never with the 0 of a finished flight. Whatever was written so far is
// incomplete; whoever started the run throws it away.
BOOL WINAPI EndOnInterrupt(DWORD event)
{
    std::fputs("kelmora-host: interrupted\n", stderr);
    std::fflush(stderr);
    ExitProcess(event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT ? 130 : 143);
}

// A directory the run writes into: made when missing; a path that names
// something other than a directory is refused.
bool MakeDirectory(const std::string& path)
{
    if (CreateDirectoryA(path.c_str(), nullptr)) return true;
    const DWORD attributes = GetFileAttributesA(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

int Fail(int status, const std::string& message)
{
    std::fprintf(stderr, "kelmora-host: %s\n", message.c_str());
    return status;
}

// Where one load's updates go.
struct Outputs {
    OutputFile* log = nullptr;
    OutputFile* records = nullptr;
    FaceFiles* faces = nullptr;
    Timeline* timeline = nullptr;
    LiveWindow* window = nullptr;
};

// The rows that one load flies, in order, life after life: a stretch of a
// flight read whole, or the rows of a stream, each as it arrives.
class Rows {
public:
    virtual ~Rows() = default;
    // The row of update i of the life, or null after its last update.
    virtual const FlightRow* At(size_t i) = 0;
    size_t flown = 0;  // updates flown, over all lives
};

class FlightStretch : public Rows {
public:
    FlightStretch(const Flight& flight, size_t first, size_t count) : flight_(flight), first_(first), count_(count) {}
    const FlightRow* At(size_t i) override { return i < count_ ? (++flown, &flight_.rows[first_ + i]) : nullptr; }

private:
    const Flight& flight_;
    size_t first_, count_;
};

// Rows as they come down a pipe. Before it waits for the next row it puts
// out what the updates so far wrote, which otherwise would wait for a full
// buffer while the pilot flies on. With the gauge's window, a thread of its
// own reads the pipe, a row at a time when asked, so that the window is
// drawn and takes its clicks while no row comes.
class StreamRows : public Rows {
public:
    StreamRows(FlightReader& reader, const Outputs& outputs) : reader_(reader), outputs_(outputs) {}
    ~StreamRows()
    {
        for (HANDLE handle : {thread_, wanted_, ready_})
            if (handle) CloseHandle(handle);
    }
    const FlightRow* At(size_t) override
    {
        if (outputs_.log) outputs_.log->Flush();
        if (outputs_.records) outputs_.records->Flush();
        std::fflush(stdout);
        if (!(outputs_.window && outputs_.window->IsOpen() ? NextWhileShowing() : Next())) return nullptr;
        ++flown;
        return &row_;
    }
    std::string error;  // a row at fault, which ended the stream

private:
    bool Next() { return (read_ = reader_.Next(row_, error)) == FlightReader::Row; }

    bool NextWhileShowing()
    {
        if (!thread_) {
            wanted_ = CreateEventA(nullptr, FALSE, FALSE, nullptr);
            ready_ = CreateEventA(nullptr, FALSE, FALSE, nullptr);
            thread_ = CreateThread(nullptr, 0, ReadRows, this, 0, nullptr);
            if (!wanted_ || !ready_ || !thread_) return Next();  // the window then waits with the rows
        }
        SetEvent(wanted_);
        while (MsgWaitForMultipleObjects(1, &ready_, FALSE, INFINITE, QS_ALLINPUT) != WAIT_OBJECT_0)
            outputs_.window->Pump();
        return read_ == FlightReader::Row;
    }

    // The reading thread: a row each time the flight asks for one, until the stream ends.
    static DWORD WINAPI ReadRows(void* context)
    {
        auto* self = static_cast<StreamRows*>(context);
        for (bool more = true; more;) {
            WaitForSingleObject(self->wanted_, INFINITE);
            more = self->Next();
            SetEvent(self->ready_);
        }
        return 0;
    }

    FlightReader& reader_;
    const Outputs& outputs_;
    FlightRow row_;
    FlightReader::Result read_ = FlightReader::End;
    HANDLE thread_ = nullptr, wanted_ = nullptr, ready_ = nullptr;
};

// Flies the rows through one load of the gauge, from LoadLibrary to
// FreeLibrary, every life of it. Returns the exit status: 0, or 1 when the
// gauge or the recorder cannot be used.
//
// `gaugePath` is the file to load; after a load it becomes the loader's own
// name of the file. Under Wine a Unix path costs a millisecond a load to
// resolve, and the envelope sweeps load the gauge thousands of times.
int FlyOneLoad(const Options& options, Rows& rows, SoundRecorder& recorder, const Outputs& outputs,
               std::string& gaugePath)
{
    std::string error;
    Report.life = 0;
    Report.update = -1;
    Report.activity = "loading";
    std::optional<GaugeModule> gauge = GaugeModule::Load(gaugePath, error);
    if (!gauge) return Fail(1, error);
    if (const std::string problem = GaugeSizeProblem(options.placement, gauge->sizeMm); !problem.empty()) {
        FreeLibrary(gauge->handle);
        std::fprintf(stderr, "%s\n", problem.c_str());
        return 2;
    }
    char loaded[MAX_PATH];
    const DWORD length = GetModuleFileNameA(gauge->handle, loaded, MAX_PATH);
    if (length > 0 && length < MAX_PATH) gaugePath = loaded;
    if (const std::string problem = recorder.Attach(gauge->handle, options.builtinDsound); !problem.empty())
        return Fail(1, "dsound: " + problem);
    // Every load of one file carries the same sounds: the first one saves them.
    if (!options.soundsDirectory.empty() && Report.cell <= 0)
        if (const std::string problem = SaveSoundResources(gauge->handle, options.soundsDirectory); !problem.empty())
            return Fail(1, problem);

    Report.activity = "between routines";
    std::optional<int> cell;
    if (Report.cell >= 0) cell = Report.cell;
    {
        Panel panel(*gauge, {options.fpu, options.frameDirectory, options.placement, outputs.faces});
        if (outputs.window && !outputs.window->IsOpen())
            if (const std::string problem = outputs.window->Open(panel.Width(), panel.Height()); !problem.empty())
                std::fprintf(stderr, "kelmora-host: %s; the flight goes on without it\n", problem.c_str());
        // Before any routine of the gauge runs, it must find the host's services.
        SetWord(gauge->importTable, offsets::ImportServices, Number(panel.ServiceTable()));
        panel.RunModuleEntry(gauge->moduleInit, "ModuleInit");
        auto click = [&] {
            if (options.clickAt) panel.Click(options.clickAt->first, options.clickAt->second);
            else panel.ClickFace(15, 24);
        };

        std::vector<std::string> plays;
        std::string line;  // one line of the log, its buffer kept from update to update
        for (int life = 1; life <= options.lives; ++life) {
            Report.life = life;
            panel.StartLife();
            // The panel system installs the gauge when it loads a shown
            // window, and then starts a new flight; a window hidden at load is
            // only queried, and the gauge is installed once it is shown.
            bool installed = false, queried = false, newFlight = true;
            FlightRow current;  // the row the panel holds as the simulator's state, until the next
            for (size_t i = 0; const FlightRow* next = rows.At(i); ++i) {
                Report.update = int(i);
                current = *next;
                FlightRow& row = current;
                // A click in the gauge's window comes before the update, as
                // the panel system's mouse does. One that the gauge takes is
                // the row's click, so that the records tell it.
                if (outputs.window)
                    for (const auto& [x, y] : outputs.window->TakeClicks())
                        if (panel.Clickable(x, y)) row.click = true;
                panel.SetRow(row);
                newFlight = newFlight || row.newFlight;
                UpdateValues values;
                if (row.panelShown) {
                    if (!installed) panel.InstallGauge();
                    installed = true;
                    if (newFlight) panel.InitializeForNewFlight();
                    if (row.click) click();
                    if (newFlight) panel.NewFlightUpdate();
                    else panel.FrameUpdate();
                    newFlight = false;
                    values = panel.TakeUpdateValues();
                    if (!values.heightFt) Report.Warn("the string element's callback was not called in this update");
                    if (!values.red || !values.yellow) Report.Warn("a lamp's callback was not called in this update");
                } else if (!installed && !queried) {
                    panel.QueryHiddenGauge();
                    queried = true;
                }
                // A hidden window's gauge is not updated: its line tells no values.
                for (std::string& play : recorder.TakePlays()) plays.push_back(std::move(play));
                const UpdateRecord record = {cell, life, int(i), double(i) / options.rate, values.heightFt,
                                             std::move(plays), values.red, values.yellow};
                plays.clear();
                // Not flushed line by line: a fault of the gauge flushes the log
                // before the host stops, and a flush an update would cost more
                // than the update itself.
                if (outputs.log) {
                    line.clear();
                    AppendJsonLine(record, line);
                    outputs.log->Write(line);
                }
                if (outputs.records) {
                    line.clear();
                    AppendRecord(record, row, line);
                    outputs.records->Write(line);
                }
                if (outputs.timeline) outputs.timeline->Add(record);
                if (outputs.window && panel.LastFrame()) outputs.window->Show(*panel.LastFrame());
            }
            Report.update = -1;
            if (installed) panel.KillGauge();
            if (const int live = recorder.LiveBuffers(); live != 0)
                Report.Warn("GaugeKill left " + std::to_string(live) + " sound buffers holding a reference");
            if (options.clickAfterKill) click();
            // Sounds started after the last update of a life belong to the next line.
            for (std::string& play : recorder.TakePlays()) plays.push_back(std::move(play));
        }
        if (!plays.empty()) Report.Warn(std::to_string(plays.size()) + " sounds started after the last update");
        panel.RunModuleEntry(gauge->moduleDeinit, "ModuleDeinit");
    }
    Report.activity = "FreeLibrary";
    FreeLibrary(gauge->handle);
    Report.Trace("the gauge is unloaded");
    return 0;
}

int Fly(int argc, char** argv)
{
    Options options;
    if (const std::string problem = ReadCommandLine(argc, argv, options); !problem.empty()) {
        std::fprintf(stderr, "kelmora-host: %s\n%s", problem.c_str(), Usage);
        return 2;
    }
    if (const std::string problem = PlacementFromCommandLine(options.panelLine, options.panelConfig, options.window,
                                                             FileNameOf(options.gauge), options.placement);
        !problem.empty()) {
        std::fprintf(stderr, "%s\n", problem.c_str());
        return 2;
    }
    for (const std::string& note : options.placement.notes) std::fprintf(stderr, "%s\n", note.c_str());
    std::string error;
    // A stream's rows are read as they come; only its header is read here.
    std::optional<FlightReader> stream;
    std::optional<Flight> flight;
    if (options.flight == "-") {
        _setmode(_fileno(stdin), _O_BINARY);
        stream.emplace(stdin, "standard input");
        flight.emplace();
        if (!stream->ReadHeader(*flight, error)) flight.reset();
    } else {
        flight = ReadFlightFile(options.flight, error);
    }
    if (!flight) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 2;
    }
    const size_t rows = flight->rows.size();
    if (options.cellRows && rows % options.cellRows != 0) {
        std::fprintf(stderr, "%s: %zu rows do not make whole cells of %zu rows\n", options.flight.c_str(), rows,
                     options.cellRows);
        return 2;
    }

    SoundRecorder recorder;
    if (!recorder.Load(error)) return Fail(1, error);
    for (const std::string& plan : options.failPlans)
        if (const std::string problem = recorder.FailCall(plan); !problem.empty()) return Fail(2, "--ds-fail " + problem);

    // Every output is opened before the first update: one that cannot be
    // made is a fault of the command line, found before anything runs.
    OutputFile log(options.log, "log"), records(options.records, "records");
    Outputs outputs;
    if (!options.log.empty()) {
        if (const std::string problem = log.Open(); !problem.empty()) return Fail(2, problem);
        outputs.log = &log;
    }
    if (!options.records.empty()) {
        if (const std::string problem = records.Open(); !problem.empty()) return Fail(2, problem);
        std::string header;
        AppendRecordHeader(*flight, options.cellRows != 0, header);
        records.Write(header);
        outputs.records = &records;
    }
    if (!options.trace.empty())
        if (const std::string problem = Report.OpenTrace(options.trace); !problem.empty()) return Fail(2, problem);
    if (!options.frameDirectory.empty() && !MakeDirectory(options.frameDirectory))
        return Fail(2, options.frameDirectory + ": cannot make the frames directory");
    FaceFiles faces(options.facesDirectory);
    if (!options.facesDirectory.empty()) {
        if (!MakeDirectory(options.facesDirectory))
            return Fail(2, options.facesDirectory + ": cannot make the faces directory");
        if (const std::string problem = faces.Open(options.cellRows != 0); !problem.empty()) return Fail(2, problem);
        outputs.faces = &faces;
    }
    if (!options.soundsDirectory.empty() && !MakeDirectory(options.soundsDirectory))
        return Fail(2, options.soundsDirectory + ": cannot make the sounds directory");
    SetUnhandledExceptionFilter(ReportFault);

    Timeline timeline(stdout);
    if (options.timeline) outputs.timeline = &timeline;
    LiveWindow window;
    if (options.show) outputs.window = &window;
    const size_t cellRows = options.cellRows ? options.cellRows : rows;
    std::string gaugePath = options.gauge;
    LARGE_INTEGER frequency, start, end;
    QueryPerformanceFrequency(&frequency);
    QueryPerformanceCounter(&start);
    size_t flown = 0;
    std::string streamFault;
    if (stream) {
        StreamRows streamed(*stream, outputs);
        if (const int status = FlyOneLoad(options, streamed, recorder, outputs, gaugePath); status != 0) return status;
        flown = streamed.flown;
        streamFault = streamed.error;
    }
    for (size_t first = 0; first < rows; first += cellRows) {
        if (options.cellRows) Report.cell = int(first / cellRows);
        FlightStretch stretch(*flight, first, cellRows);
        if (const int status = FlyOneLoad(options, stretch, recorder, outputs, gaugePath); status != 0) return status;
        flown += stretch.flown;
    }
    QueryPerformanceCounter(&end);
    if (options.timing)
        std::fprintf(stderr, "kelmora-host: flew %zu updates in %.6f s, from the first load to the last unload\n",
                     flown, double(end.QuadPart - start.QuadPart) / double(frequency.QuadPart));
    if (options.timeline) timeline.Finish();
    Report.CloseTrace();
    if (outputs.log) log.Close();
    if (outputs.records) records.Close();
    if (outputs.faces) faces.Close();
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) return Fail(1, "cannot write the timeline");
    // A stream cut short by a row at fault was flown up to that row, and its
    // outputs tell so far; the run still failed.
    if (!streamFault.empty()) {
        std::fprintf(stderr, "%s\n", streamFault.c_str());
        return 2;
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    // Messages and the timeline go out as written: Windows' text mode would
    // end every line in CR LF. Both are buffered, and flushed on every way
    // out: a fault, an interrupt, an output that fails, the end.
    _setmode(_fileno(stdout), _O_BINARY);
    _setmode(_fileno(stderr), _O_BINARY);
    std::setvbuf(stdout, nullptr, _IOFBF, 1 << 16);
    std::setvbuf(stderr, nullptr, _IOFBF, 1 << 12);
    SetConsoleCtrlHandler(EndOnInterrupt, TRUE);
    try {
        return Fly(argc, argv);
    } catch (const std::bad_alloc&) {
        std::fputs("kelmora-host: there is not enough memory for this flight\n", stderr);
        return 1;
    }
}
