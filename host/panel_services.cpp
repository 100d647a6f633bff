#include "panel_services.h"

#include <windows.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <utility>

#include "run_report.h"

namespace {

// The gauge's services reach the host without a context: one panel at a time.
Panel* ThePanel = nullptr;

// The lamps, as the gauge chains them: the yellow lamp's icon first, then the red's.
constexpr int YellowLampIcon = 0, RedLampIcon = 1;

// Frame f of an icon is bitmap resourceId + 3f.
constexpr int32_t IconBitmapStep = 3;

// The word GaugeGenerate gets at a new flight.
constexpr uint32_t NewFlightGenerate = 2;

// A failure list: records of failure, reaction and the panel system's word,
// closed by a record of three zeros; far fewer than this many.
constexpr int FailureRecordBytes = 12, FailureStateWord = 8, MostFailureRecords = 64;

// The mouse event the host's clicks are: a single click of the left button.
constexpr uint32_t LeftSingleClick = 0x20000000;

constexpr uint32_t HostImageTag = 0x4B484D49;  // "IMHK": a record of this host's

// Where the host's click was, as it hands it to the mouse function.
struct MousePosition {
    int32_t x, y;
};
MousePosition ClickPosition;

// Every service runs the host's own arithmetic under the host's own x87
// control word, whatever word the gauge runs under.
void __stdcall QueryElements(BYTE* root) { HostFpuScope fpu; ThePanel->QueryElements(root); }
void __stdcall InstallElements(BYTE* root, uint32_t value) { HostFpuScope fpu; ThePanel->InstallElements(root, value); }
void __stdcall InitializeElements(BYTE* root) { HostFpuScope fpu; ThePanel->InitializeElements(root); }
void __stdcall UpdateElements(BYTE* root) { HostFpuScope fpu; ThePanel->UpdateElements(root); }
void __stdcall GenerateElements(BYTE* root, uint32_t value) { HostFpuScope fpu; ThePanel->GenerateElements(root, value); }
void __stdcall DrawElements(BYTE* root) { HostFpuScope fpu; ThePanel->DrawElements(root); }
void __stdcall KillElements(BYTE* root) { HostFpuScope fpu; ThePanel->KillElements(root); }
void __stdcall InstallMouseList(BYTE* list, BYTE* header, BYTE* anchor)
{
    HostFpuScope fpu;
    ThePanel->InstallMouseList(list, header, anchor);
}
void __stdcall RegisterMouseList(BYTE* list, BYTE* header) { HostFpuScope fpu; ThePanel->RegisterMouseList(list, header); }
void __stdcall UnregisterMouseList(BYTE* list, BYTE* header)
{
    HostFpuScope fpu;
    ThePanel->UnregisterMouseList(list, header);
}
void __stdcall InitializeTokenVariable(BYTE* variable) { HostFpuScope fpu; ThePanel->InitializeTokenVariable(variable); }
void __stdcall LookUpTokenVariable(BYTE* variable) { HostFpuScope fpu; ThePanel->LookUpTokenVariable(variable); }

struct ServiceEntry {
    uint32_t offset;
    void* service;
};
const ServiceEntry ServiceEntries[] = {
    {0x60, reinterpret_cast<void*>(QueryElements)},
    {0x64, reinterpret_cast<void*>(InstallElements)},
    {0x68, reinterpret_cast<void*>(InitializeElements)},
    {0x6c, reinterpret_cast<void*>(UpdateElements)},
    {0x70, reinterpret_cast<void*>(GenerateElements)},
    {0x74, reinterpret_cast<void*>(DrawElements)},
    {0x7c, reinterpret_cast<void*>(KillElements)},
    {0x80, reinterpret_cast<void*>(InstallMouseList)},
    {0x84, reinterpret_cast<void*>(RegisterMouseList)},
    {0x88, reinterpret_cast<void*>(UnregisterMouseList)},
    {0x98, reinterpret_cast<void*>(InitializeTokenVariable)},
    {0xa0, reinterpret_cast<void*>(LookUpTokenVariable)},
};

// An entry the host does not serve. Its arguments are unknown, so there is no
// way back into the gauge with the stack as it expects: the run stops here.
template <size_t Entry>
void __cdecl UnservedService()
{
    char text[96];
    std::snprintf(text, sizeof text, "the gauge called the service at offset 0x%02x, which the host does not offer",
                  unsigned(Entry * 4));
    Report.Warn(text);
    std::fflush(nullptr);
    ExitProcess(3);
}

template <size_t... Entries>
void FillUnserved(void** table, std::index_sequence<Entries...>)
{
    ((table[Entries] = reinterpret_cast<void*>(&UnservedService<Entries>)), ...);
}

const char* StageName(int stage)
{
    static const char* const names[] = {"loaded", "queried", "installed", "initialized", "killed"};
    return names[stage];
}

}  // namespace

Panel::Panel(const GaugeModule& gauge, const PanelOptions& options)
    : gauge_(gauge),
      options_(options),
      size_(SizeOnPanel(options.placement, gauge.sizeMm, Frame::Width, Frame::Height)),
      hostImages_(gauge.elements.size()),
      texts_(gauge.elements.size()),
      iconValues_(gauge.elements.size()),
      frames_(gauge.handle, options.framesDirectory, options.faces, size_.width, size_.height)
{
    constexpr size_t entries = sizeof services_ / sizeof services_[0];
    FillUnserved(services_, std::make_index_sequence<entries>());
    for (const ServiceEntry& entry : ServiceEntries) services_[entry.offset / 4] = entry.service;
    ThePanel = this;
}

Panel::~Panel() { ThePanel = nullptr; }

void Panel::StartLife()
{
    // The simulator releases the module after a kill, and the next load finds
    // the mouse list as built; these lives keep the module loaded. (Latest
    // first: a list installed twice was scaled twice.)
    for (auto saved = unscaledBoxes_.rbegin(); saved != unscaledBoxes_.rend(); ++saved)
        std::memcpy(saved->record + offsets::MouseBox, saved->box, sizeof saved->box);
    unscaledBoxes_.clear();
    failureStates_.clear();
    failureListsWarned_.clear();
    stage_ = Stage::Loaded;
    mouseList_ = nullptr;
    mouseRegistered_ = false;
    clickAreas_.clear();
    tokensInitialized_.clear();
    for (auto& value : iconValues_) value.reset();
    values_ = {};
    frames_.StartLife();
}

UpdateValues Panel::TakeUpdateValues() { return std::exchange(values_, {}); }

// ---- Calls into the gauge -----------------------------------------------------

ModuleCall Panel::Call(const char* name, const void* address, std::initializer_list<uint32_t> arguments,
                       bool returnsFloat, int32_t expectedBytes)
{
    Activity activity(name);
    const ModuleCall call = CallModule(address, arguments, returnsFloat, options_.fpu);
    if (call.bytesTaken != expectedBytes)
        Report.Warn("took " + std::to_string(call.bytesTaken) + " bytes of arguments off the stack, not " +
                    std::to_string(expectedBytes) + ": it is not __stdcall with the arguments the host passes");
    if (options_.fpu.ChangesTheWord() && !call.controlWordKept)
        Report.Warn("returned with the x87 control word changed");
    return call;
}

void Panel::Run(GaugeRoutine routine, uint32_t word)
{
    const bool takesWord = routine == GaugeInstall || routine == GaugeGenerate;
    Activity activity(RoutineNames[routine]);
    Report.Trace("called");
    running_ = routine;
    if (takesWord)
        Call(RoutineNames[routine], gauge_.routines[routine], {word}, false, 4);
    else
        Call(RoutineNames[routine], gauge_.routines[routine], {}, false, 0);
    running_.reset();
}

void Panel::InstallGauge() { Run(GaugeInstall, Number(gauge_.handle)); }

void Panel::QueryHiddenGauge() { Run(GaugeQuery); }

void Panel::InitializeForNewFlight()
{
    // No kill comes before it: the gauge goes from running to initialized again.
    if (stage_ == Stage::Initialized) stage_ = Stage::Installed;
    Run(GaugeInitialize);
}

void Panel::NewFlightUpdate()
{
    Run(GaugeUpdate);
    Run(GaugeGenerate, NewFlightGenerate);
    Report.Trace("the panel system redraws the panel");
    Run(GaugeDraw);
}

void Panel::FrameUpdate()
{
    Run(GaugeUpdate);
    Run(GaugeDraw);
}

void Panel::KillGauge() { Run(GaugeKill); }

void Panel::RunModuleEntry(const void* entry, const char* name)
{
    Activity activity(name);
    Report.Trace("called");
    Call(name, entry, {}, false, 0);
}

bool Panel::Clickable(int x, int y) const
{
    if (!mouseRegistered_) return false;
    for (const ClickArea& area : clickAreas_)
        if (x >= area.left && x < area.right && y >= area.top && y < area.bottom && (area.events & LeftSingleClick) &&
            area.function)
            return true;
    return false;
}

void Panel::Click(int x, int y)
{
    Activity activity("click");
    const std::string at = "left click at (" + std::to_string(x) + ", " + std::to_string(y) + ")";
    if (!mouseRegistered_) {
        Report.Trace(at + ": no mouse list is registered, nothing is called");
        return;
    }
    // The rectangles are in the gauge's pixels, which begin at its corner.
    const int gx = x - options_.placement.x, gy = y - options_.placement.y;
    for (const ClickArea& area : clickAreas_) {
        const bool inside = gx >= area.left && gx < area.right && gy >= area.top && gy < area.bottom;
        if (!inside || !(area.events & LeftSingleClick) || !area.function) continue;
        Report.Trace(at + ": calls the mouse function of the rectangle (" + std::to_string(area.x) + ", " +
                     std::to_string(area.y) + ", " + std::to_string(area.width) + ", " + std::to_string(area.height) + ")");
        ClickPosition = {gx, gy};
        inCallback_ = true;
        const ModuleCall call = Call("mouse function", area.function, {Number(&ClickPosition), LeftSingleClick}, false, 8);
        inCallback_ = false;
        Report.Trace("the mouse function returned " + std::to_string(int32_t(call.integerResult)));
        return;
    }
    Report.Trace(at + ": outside every clickable rectangle, nothing is called");
}

void Panel::ClickFace(int x, int y)
{
    Click(options_.placement.x + PanelCentre(x, Frame::Width, size_.width),
          options_.placement.y + PanelCentre(y, Frame::Height, size_.height));
}

// ---- Checks every service makes ------------------------------------------------

template <typename Arguments>
bool Panel::Serve(const char* service, GaugeRoutine expected, BYTE* root, Stage needed, const Arguments& arguments)
{
    if (Report.Tracing()) Report.Trace(std::string(service) + "(" + arguments() + ")");
    return Check(service, expected, root, needed);
}

bool Panel::Check(const char* service, GaugeRoutine expected, BYTE* root, Stage needed)
{
    if (inCallback_) Report.Warn(std::string(service) + " called from within a callback");
    else if (running_ != expected)
        Report.Warn(std::string(service) + " called outside " + RoutineNames[expected]);
    if (root && root != gauge_.root) {
        Report.Warn(std::string(service) + " with " + Hex(root) + ", which is not the gauge's root element; ignored");
        return false;
    }
    if (stage_ != needed) {
        Report.Warn(std::string(service) + " while the gauge is " + StageName(int(stage_)) + ", not " +
                    StageName(int(needed)));
        return stage_ != Stage::Killed && stage_ > needed;  // a later stage has what the service needs
    }
    return true;
}

bool Panel::InHostImageRecord(const BYTE* address, size_t bytes) const
{
    for (const HostImageRecord& record : hostImages_) {
        const BYTE* start = reinterpret_cast<const BYTE*>(&record);
        if (address >= start && address < start + sizeof record && bytes <= size_t(start + sizeof record - address))
            return true;
    }
    return false;
}

bool Panel::KnownHeader(const char* service, const BYTE* header)
{
    if (header == gauge_.header) return true;
    Report.Warn(std::string(service) + " with " + Hex(header) + ", which is not the gauge's header; ignored");
    return false;
}

// ---- Element services ------------------------------------------------------------

void Panel::QueryElements(BYTE* root)
{
    if (Serve("query elements", GaugeQuery, root, Stage::Loaded, [&] { return Hex(root); })) stage_ = Stage::Queried;
}

void Panel::InstallElements(BYTE* root, uint32_t value)
{
    // Installed after a query (a window hidden at load) or at once.
    if (!Serve("install elements", GaugeInstall, root, stage_ == Stage::Queried ? Stage::Queried : Stage::Loaded,
               [&] { return Hex(root) + ", " + Hex(reinterpret_cast<const void*>(uintptr_t(value))); }))
        return;
    for (size_t e = 0; e < gauge_.elements.size(); ++e) {
        BYTE* element = gauge_.elements[e];
        const int32_t kind = SignedWord(element, offsets::ElementKind);
        if (AddressAt(element, offsets::ElementFailures)) ResetFailureList(element);
        if (kind == StringKind) {
            // The panel system's own text buffer: 4n + 1 bytes for the 16-bit
            // n at byte 292, until the kill.
            const size_t bytes = 4 * size_t(Word(element, offsets::StringTextLength) & 0xFFFF) + 1;
            texts_[e].assign(bytes, '\0');
            SetWord(element, offsets::StringText, Number(texts_[e].data()));
            if (Report.Tracing())
                Report.Trace("the string element " + Hex(element) + " gets a text buffer of " + std::to_string(bytes) +
                             " bytes at " + Hex(texts_[e].data()));
        }
        if (kind != StaticImageKind) continue;
        // The face is shown at the gauge's size on the panel; any other static
        // image is scaled as the face is (and has no size without a bitmap).
        int32_t width = size_.width, height = size_.height;
        if (element != gauge_.root) {
            const Bitmap* bitmap = frames_.BitmapResource(SignedWord(element, offsets::ElementResource));
            width = bitmap ? PanelEdge(bitmap->width, Frame::Width, size_.width) : 0;
            height = bitmap ? PanelEdge(bitmap->height, Frame::Height, size_.height) : 0;
        }
        hostImages_[e] = {HostImageTag, width, height, 0};
        SetWord(element, offsets::StaticImageHostImage, Number(&hostImages_[e]));
    }
    stage_ = Stage::Installed;
}

void Panel::InitializeElements(BYTE* root)
{
    if (Serve("initialize elements", GaugeInitialize, root, Stage::Installed, [&] { return Hex(root); }))
        stage_ = Stage::Initialized;
}

// The panel system resets a failure list by writing the address of its own
// state into each record's third word, 12 bytes a record, up to the record
// whose failure is 0. A list of records of another size, or one that does not
// close with three zeros, would have it write into and read past the module's
// data.
void Panel::ResetFailureList(BYTE* element)
{
    BYTE* list = AddressAt(element, offsets::ElementFailures);
    auto fault = [&](const std::string& what) {
        if (failureListsWarned_.insert(list).second) Report.Warn("the failure list " + Hex(list) + " " + what);
    };
    for (int r = 0;; ++r) {
        BYTE* record = list + r * FailureRecordBytes;
        if (r == MostFailureRecords || !gauge_.Holds(record, FailureRecordBytes))
            return fault("has no closing record inside the module");
        if (SignedWord(record, 0) == 0) {
            if (Word(record, 4) != 0 || Word(record, FailureStateWord) != 0)
                fault("does not close with a record of three zeros: the panel system reads failure records of "
                      "12 bytes (failure, reaction and a word of its own)");
            else if (Report.Tracing())
                Report.Trace("the failure list " + Hex(list) + " of " + Hex(element) + " is reset: " +
                             std::to_string(r) + " records of 12 bytes and the closing one");
            return;
        }
        failureStates_.push_back({SignedWord(record, 0)});
        SetWord(record, FailureStateWord, Number(&failureStates_.back()));
    }
}

// The panel system asks a list's state at every update and draw of an element
// that names it: it follows each record's word and the next record's, 20
// bytes on. Each must be a state of its own, or the closing record's 0.
void Panel::ReadFailureList(const BYTE* element)
{
    const BYTE* list = AddressAt(element, offsets::ElementFailures);
    if (!list || failureListsWarned_.count(list)) return;
    auto known = [&](uint32_t word) {
        for (const FailureState& state : failureStates_)
            if (word == Number(&state)) return true;
        return false;
    };
    for (int r = 0; r < MostFailureRecords; ++r) {
        const BYTE* record = list + r * FailureRecordBytes;
        if (!gauge_.Holds(record, FailureRecordBytes) || SignedWord(record, 0) == 0) return;
        const uint32_t own = Word(record, FailureStateWord);
        const uint32_t next = gauge_.Holds(record, FailureRecordBytes + FailureStateWord + 4)
                                  ? Word(record, FailureRecordBytes + FailureStateWord) : 1;
        if (!known(own) || (next != 0 && !known(next))) {
            failureListsWarned_.insert(list);
            Report.Warn("the failure list " + Hex(list) + " holds " + Hex(reinterpret_cast<const void*>(uintptr_t(
                            known(own) ? next : own))) + " where the panel system keeps the address of its state");
            return;
        }
    }
}

void Panel::UpdateElements(BYTE* root)
{
    if (!Serve("update elements", GaugeUpdate, root, Stage::Initialized, [&] { return Hex(root); })) return;
    int icons = 0;
    for (size_t e = 0; e < gauge_.elements.size(); ++e) {
        BYTE* element = gauge_.elements[e];
        const int32_t kind = SignedWord(element, offsets::ElementKind);
        ReadFailureList(element);
        if (kind == StringKind) {
            if (AddressAt(element, offsets::StringText) != reinterpret_cast<BYTE*>(texts_[e].data()))
                Report.Warn("the string element " + Hex(element) + " no longer holds the host's text buffer");
            const int32_t token = SignedWord(element, offsets::StringFirstSource + offsets::TokenNumber);
            double value = 0;
            if (!TokenValue(*row_, token, &value) && unknownTokens_.insert(token).second)
                Report.Warn("the string element's source token " + std::to_string(token) + " is unknown; it reads 0.0");
            uint32_t words[2];
            std::memcpy(words, &value, sizeof words);
            inCallback_ = true;
            const ModuleCall call = Call("string element callback", AddressAt(element, offsets::StringCallback),
                                         {words[0], words[1]}, true, 8);
            inCallback_ = false;
            // The panel system keeps what the callback returned as the source's value.
            std::memcpy(element + offsets::StringFirstSource + offsets::TokenValue, &call.floatResult,
                        sizeof call.floatResult);
            if (!values_.heightFt) values_.heightFt = call.floatResult;
        } else if (kind == IconKind) {
            inCallback_ = true;
            const ModuleCall call =
                Call(icons == YellowLampIcon ? "yellow lamp callback" : icons == RedLampIcon ? "red lamp callback" : "icon callback",
                     AddressAt(element, offsets::IconCallback), {Number(element + offsets::IconSource)}, true, 4);
            inCallback_ = false;
            iconValues_[e] = call.floatResult;
            if (icons == YellowLampIcon) values_.yellow = call.floatResult;
            if (icons == RedLampIcon) values_.red = call.floatResult;
            ++icons;
        }
    }
}

void Panel::GenerateElements(BYTE* root, uint32_t value)
{
    Serve("generate elements", GaugeGenerate, root, Stage::Initialized, [&] { return Hex(root) + ", " + std::to_string(value); });
}

void Panel::DrawElements(BYTE* root)
{
    if (!Serve("draw elements", GaugeDraw, root, Stage::Initialized, [&] { return Hex(root); })) return;
    drawing_.clear();
    for (size_t e = 0; e < gauge_.elements.size(); ++e) {
        const BYTE* element = gauge_.elements[e];
        const int32_t kind = SignedWord(element, offsets::ElementKind);
        int32_t id = SignedWord(element, offsets::ElementResource);
        ReadFailureList(element);
        if (kind == StringKind) continue;  // its text is not drawn
        if (kind == IconKind) {
            // The frame is the value truncated: exactly -1 hides the icon, any
            // other negative shows the first frame, and a value past the last
            // frame shows the last.
            const std::optional<double> value = iconValues_[e];
            if (!value || *value == -1) continue;
            const int32_t frames = std::max<int32_t>(1, SignedWord(element, offsets::IconFrameCount));
            id += IconBitmapStep * (!(*value >= 0) ? 0 : *value >= frames ? frames - 1 : int32_t(*value));
        }
        drawing_.push_back({id, SignedWord(element, offsets::ElementX), SignedWord(element, offsets::ElementY),
                            (Word(element, offsets::ElementImageFlags) & ImageFlagBlackIsClear) != 0});
    }
    frames_.Draw(drawing_);
}

void Panel::KillElements(BYTE* root)
{
    if (!Serve("kill elements", GaugeKill, root, Stage::Initialized, [&] { return Hex(root); })) return;
    for (std::vector<char>& text : texts_) std::vector<char>().swap(text);  // the panel system frees them
    stage_ = Stage::Killed;
}

// ---- Mouse services ----------------------------------------------------------------

void Panel::InstallMouseList(BYTE* list, BYTE* header, BYTE* anchor)
{
    Serve("install mouse list", GaugeInstall, nullptr, Stage::Installed,
          [&] { return Hex(list) + ", " + Hex(header) + ", " + Hex(anchor); });
    if (!KnownHeader("install mouse list", header)) return;
    if (anchor != reinterpret_cast<BYTE*>(&hostImages_[0].width))
        Report.Warn("install mouse list with " + Hex(anchor) + ", not the face's host record + 4 (" +
                    Hex(&hostImages_[0].width) + ")");
    // The rectangles are scaled by the size the pointer leads to, as the
    // simulator does; a pointer to anything else gives another size.
    int32_t size[2] = {Frame::Width, Frame::Height};
    if (!InHostImageRecord(anchor, sizeof size) && !gauge_.Holds(anchor, sizeof size))
        Report.Warn("install mouse list with " + Hex(anchor) + ", which points at no size the host knows; "
                    "the rectangles are not scaled");
    else
        std::memcpy(size, anchor, sizeof size);
    if (size[0] <= 0 || size[1] <= 0) {
        Report.Warn("install mouse list: the size at " + Hex(anchor) + " is " + std::to_string(size[0]) + " x " +
                    std::to_string(size[1]) + "; the rectangles are not scaled");
        size[0] = Frame::Width, size[1] = Frame::Height;
    }
    constexpr int MostRecords = 256;
    std::vector<BYTE*> records;  // up to the end record
    for (int r = 0;; ++r) {
        BYTE* rect = list + r * offsets::MouseRectBytes;
        if (r == MostRecords || !gauge_.Holds(rect, offsets::MouseRectBytes)) {
            Report.Warn("the mouse list " + Hex(list) + " has no end inside the module; ignored");
            return;
        }
        const int32_t kind = SignedWord(rect, offsets::MouseKind);
        if (kind == MouseListEnd) break;
        if (kind != MouseGroupOpen && kind != MouseGroupClose && kind != MouseRectangle) {
            Report.Warn("mouse record " + std::to_string(r) + " is of kind " + std::to_string(kind) + "; the list is ignored");
            return;
        }
        records.push_back(rect);
    }
    // The panel system scales every record's box in place, in the module's
    // data, from face pixels to the gauge's pixels on the panel, each of x, y,
    // width and height truncated on its own.
    std::vector<ClickArea> areas;
    bool groupOpen = false;
    for (size_t r = 0; r < records.size(); ++r) {
        BYTE* rect = records[r];
        ModuleBox saved = {rect, {}};
        std::memcpy(saved.box, rect + offsets::MouseBox, sizeof saved.box);
        unscaledBoxes_.push_back(saved);
        const int faces[4] = {Frame::Width, Frame::Height, Frame::Width, Frame::Height};
        int32_t scaled[4];
        for (int k = 0; k < 4; ++k) scaled[k] = int32_t(int64_t(saved.box[k]) * size[k % 2] / faces[k]);
        std::memcpy(rect + offsets::MouseBox, scaled, sizeof scaled);

        const int32_t kind = SignedWord(rect, offsets::MouseKind);
        if (kind == MouseGroupOpen) groupOpen = true;
        else if (kind == MouseGroupClose) groupOpen = false;
        else if (!groupOpen) {
            Report.Warn("mouse record " + std::to_string(r) + " is a rectangle outside any group; it is ignored");
        } else {
            const void* function = AddressAt(rect, offsets::MouseFunction);
            if (function && !gauge_.Holds(function, 1)) {
                Report.Warn("the mouse function of record " + std::to_string(r) + " lies outside the module; it is ignored");
                function = nullptr;
            }
            auto edge = [](int32_t corner, int32_t side) {
                return int32_t(std::clamp<int64_t>(int64_t(corner) + side, INT32_MIN, INT32_MAX));
            };
            areas.push_back({saved.box[0], saved.box[1], saved.box[2], saved.box[3], scaled[0], scaled[1],
                             edge(scaled[0], scaled[2]), edge(scaled[1], scaled[3]), Word(rect, offsets::MouseEvents),
                             function});
        }
    }
    mouseList_ = list;
    clickAreas_ = areas;
}

void Panel::RegisterMouseList(BYTE* list, BYTE* header)
{
    Serve("register mouse list", GaugeInstall, nullptr, Stage::Installed, [&] { return Hex(list) + ", " + Hex(header); });
    if (!KnownHeader("register mouse list", header)) return;
    if (!mouseList_ || list != mouseList_) {
        Report.Warn("register mouse list with " + Hex(list) + ", which is not the installed mouse list; ignored");
        return;
    }
    mouseRegistered_ = true;
}

void Panel::UnregisterMouseList(BYTE* list, BYTE* header)
{
    Serve("unregister mouse list", GaugeKill, nullptr, Stage::Initialized, [&] { return Hex(list) + ", " + Hex(header); });
    if (!KnownHeader("unregister mouse list", header)) return;
    if (!mouseRegistered_ || list != mouseList_) {
        Report.Warn("unregister mouse list with " + Hex(list) + ", which is not registered; ignored");
        return;
    }
    mouseRegistered_ = false;
}

// ---- Token services -----------------------------------------------------------------

std::string Panel::TokenArguments(const BYTE* variable) const
{
    if (!gauge_.Holds(variable, offsets::TokenVariableBytes)) return Hex(variable);
    return Hex(variable) + ": token " + std::to_string(SignedWord(variable, offsets::TokenNumber));
}

void Panel::WriteTokenValue(BYTE* variable)
{
    const int32_t token = SignedWord(variable, offsets::TokenNumber);
    double value = 0;
    if (!TokenValue(*row_, token, &value) && unknownTokens_.insert(token).second)
        Report.Warn("token " + std::to_string(token) + " is unknown to the host; it reads 0.0");
    std::memcpy(variable + offsets::TokenValue, &value, sizeof value);
}

void Panel::InitializeTokenVariable(BYTE* variable)
{
    Serve("initialize token variable", GaugeInitialize, nullptr, Stage::Initialized, [&] { return TokenArguments(variable); });
    if (!gauge_.Holds(variable, offsets::TokenVariableBytes)) {
        Report.Warn("initialize token variable with " + Hex(variable) + ", which lies outside the module; ignored");
        return;
    }
    // The panel system ties the record to its token and writes no value: only
    // a look-up does, so the first update after an initialize reads whatever
    // the record held.
    tokensInitialized_.insert(variable);
}

void Panel::LookUpTokenVariable(BYTE* variable)
{
    Serve("look up token variable", GaugeUpdate, nullptr, Stage::Initialized, [&] { return TokenArguments(variable); });
    if (!gauge_.Holds(variable, offsets::TokenVariableBytes)) {
        Report.Warn("look up token variable with " + Hex(variable) + ", which lies outside the module; ignored");
        return;
    }
    if (!tokensInitialized_.count(variable))
        Report.Warn("look up token variable " + Hex(variable) + " (token " +
                    std::to_string(SignedWord(variable, offsets::TokenNumber)) + "), which was not initialized this life");
    WriteTokenValue(variable);
}
