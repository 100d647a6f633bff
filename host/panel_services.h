// The panel system as the gauge sees it: the PanelServices table with the
// element, mouse and token services, the calls into the gauge's routines and
// callbacks, and what the host keeps of the gauge between those calls. What
// each draw shows goes to the frame composer (frames.h), which makes the
// faces of it.
//
// The gauge calls the services only from within its routines, on the host's
// thread; each service checks that it comes in the routine and the order a
// life of the gauge goes through, with arguments the host knows, and reports
// anything else as a warning instead of acting on it blindly.
#pragma once

#include <deque>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "flight_file.h"
#include "frames.h"
#include "gauge_module.h"
#include "module_calls.h"
#include "panel_placement.h"

struct PanelOptions {
    FpuSetting fpu;
    std::string framesDirectory;  // empty: no frames are written
    PanelPlacement placement;     // where the panel shows the gauge, and how large
    FaceFiles* faces = nullptr;   // the run's faces; null: none are kept
};

// What the gauge's callbacks returned during one update.
struct UpdateValues {
    std::optional<double> heightFt;  // the string element's callback
    std::optional<double> red;       // the red lamp's callback
    std::optional<double> yellow;    // the yellow lamp's callback
};

class Panel {
public:
    Panel(const GaugeModule& gauge, const PanelOptions& options);
    ~Panel();
    Panel(const Panel&) = delete;
    Panel& operator=(const Panel&) = delete;

    // The PanelServices table whose address goes into the gauge's ImportTable.
    void* ServiceTable() { return services_; }

    // Starts a life of the gauge: its services are expected in order again,
    // and the module's records are as a fresh load of it finds them.
    void StartLife();
    // Makes a row of the flight the simulator's current state.
    void SetRow(const FlightRow& row) { row_ = &row; }
    // Calls a gauge routine through the header's address; GaugeInstall and
    // GaugeGenerate get `word`.
    void Run(GaugeRoutine routine, uint32_t word = 0);

    // The panel system's sequences, as the simulator runs them.
    // Loading the panel: a shown window's gauge is installed, with the
    // module's handle; a hidden window's is only queried.
    void InstallGauge();
    void QueryHiddenGauge();
    // After the panel is loaded and at every new flight (a situation loaded,
    // the flight reset), with no kill before it: GaugeInitialize, then the
    // update that follows it, with a generate and the panel's redraw.
    void InitializeForNewFlight();
    void NewFlightUpdate();
    // Every frame of a shown window: an update and a draw, nothing else.
    void FrameUpdate();
    // A change of panel or a window resize: the gauge is killed.
    void KillGauge();
    // Calls ModuleInit or ModuleDeinit through Linkage's address.
    void RunModuleEntry(const void* entry, const char* name);
    // A left click at pixel (x, y) of the panel window, between two gauge
    // routines.
    void Click(int x, int y);
    // A left click at the middle of face pixel (x, y) as the panel shows it.
    void ClickFace(int x, int y);
    // What the callbacks returned since the last call.
    UpdateValues TakeUpdateValues();
    // Whether a left click at gauge pixel (x, y) falls in a rectangle of the
    // registered mouse list, and so calls the gauge's mouse function.
    bool Clickable(int x, int y) const;
    // The gauge's size on the panel, in pixels, and the face as last drawn.
    int Width() const { return size_.width; }
    int Height() const { return size_.height; }
    const std::optional<Frame>& LastFrame() const { return frames_.LastFrame(); }

    // The services; the gauge reaches them only through the table.
    void QueryElements(BYTE* root);
    void InstallElements(BYTE* root, uint32_t value);
    void InitializeElements(BYTE* root);
    void UpdateElements(BYTE* root);
    void GenerateElements(BYTE* root, uint32_t value);
    void DrawElements(BYTE* root);
    void KillElements(BYTE* root);
    void InstallMouseList(BYTE* list, BYTE* header, BYTE* anchor);
    void RegisterMouseList(BYTE* list, BYTE* header);
    void UnregisterMouseList(BYTE* list, BYTE* header);
    void InitializeTokenVariable(BYTE* variable);
    void LookUpTokenVariable(BYTE* variable);

private:
    // What the host keeps for a drawn static image, as the simulator lays it
    // out. Its address goes into the element's hostImage. Bytes 4 to 11 hold
    // the image's size on the panel, x then y: the gauge installs its mouse
    // list with their address, and the mouse list's rectangles are scaled by
    // the size found there.
    struct HostImageRecord {
        uint32_t tag;
        int32_t width, height;
        uint32_t reserved;
    };
    // A clickable rectangle of the installed mouse list: in face pixels as
    // the gauge gave it, and as the panel system scaled it, in the gauge's
    // pixels on the panel.
    struct ClickArea {
        int32_t x, y, width, height;
        int32_t left, top, right, bottom;
        uint32_t events;
        const void* function;
    };
    // A mouse record's box as the module held it before the panel system
    // scaled it in place.
    struct ModuleBox {
        BYTE* record;
        int32_t box[4];
    };
    // The word the panel system keeps in each record of a failure list: the
    // address of its own state of that failure. No failure is ever set here.
    struct FailureState {
        int32_t failure;
    };
    // The stages of one life, in the order the services move through them.
    enum class Stage { Loaded, Queried, Installed, Initialized, Killed };

    // Traces a service call and checks its routine, root and stage. The
    // arguments are put into words only when a trace is written: the
    // services of every update must cost next to nothing.
    template <typename Arguments>
    bool Serve(const char* service, GaugeRoutine expected, BYTE* root, Stage needed, const Arguments& arguments);
    bool Check(const char* service, GaugeRoutine expected, BYTE* root, Stage needed);
    bool KnownHeader(const char* service, const BYTE* header);
    bool InHostImageRecord(const BYTE* address, size_t bytes) const;
    ModuleCall Call(const char* name, const void* address, std::initializer_list<uint32_t> arguments, bool returnsFloat,
                    int32_t expectedBytes);
    std::string TokenArguments(const BYTE* variable) const;
    void WriteTokenValue(BYTE* variable);
    void ResetFailureList(BYTE* element);
    void ReadFailureList(const BYTE* element);

    const GaugeModule& gauge_;
    PanelOptions options_;
    const PanelSize size_;  // the gauge's size on the panel
    void* services_[0xa4 / 4];
    const FlightRow* row_ = nullptr;
    std::optional<GaugeRoutine> running_;
    bool inCallback_ = false;

    Stage stage_ = Stage::Loaded;
    std::vector<HostImageRecord> hostImages_;  // one per element, used by static images
    std::vector<std::vector<char>> texts_;     // one text buffer per element, used by strings; install to kill
    std::vector<std::optional<double>> iconValues_;  // what each icon's callback last returned
    UpdateValues values_;

    BYTE* mouseList_ = nullptr;  // installed this life
    bool mouseRegistered_ = false;
    std::vector<ClickArea> clickAreas_;
    std::vector<ModuleBox> unscaledBoxes_;  // the boxes scaled in place this life

    std::deque<FailureState> failureStates_;   // one per failure record reset; each stays where it is
    std::set<const BYTE*> failureListsWarned_;  // lists already found at fault

    std::set<const BYTE*> tokensInitialized_;  // this life
    std::set<int32_t> unknownTokens_;          // warned about once

    std::vector<DrawnBitmap> drawing_;  // what this draw shows, kept to spare an allocation per draw
    FrameComposer frames_;
};
