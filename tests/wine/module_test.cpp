// Loads the built Kelmora.gau as the simulator does, knowing it only by its
// exports, the byte offsets of its records and its resources, and drives it
// through a life with a minimal PanelServices table of this test's own.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

namespace {

// ---- Reading the module's records by offset ---------------------------------

uint32_t Word(const void* record, int offset)
{
    uint32_t word;
    std::memcpy(&word, static_cast<const BYTE*>(record) + offset, 4);
    return word;
}

int32_t SignedWord(const void* record, int offset)
{
    return static_cast<int32_t>(Word(record, offset));
}

BYTE* Address(const void* record, int offset)
{
    return reinterpret_cast<BYTE*>(static_cast<uintptr_t>(Word(record, offset)));
}

void SetWord(void* record, int offset, const void* address)
{
    const uint32_t word = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(address));
    std::memcpy(static_cast<BYTE*>(record) + offset, &word, 4);
}

// The one element of a null-closed list, which must end right after it.
BYTE* OnlyElement(const BYTE* list)
{
    EXPECT_EQ(Word(list, 4), 0u) << "a list holds one element";
    return Address(list, 0);
}

// ---- A minimal host ---------------------------------------------------------

struct ServiceCall {
    std::string service;
    std::vector<uint32_t> args;
    bool operator==(const ServiceCall&) const = default;
};

std::ostream& operator<<(std::ostream& out, const ServiceCall& call)
{
    out << call.service << "(";
    for (size_t i = 0; i < call.args.size(); ++i) out << (i ? ", " : "") << std::hex << call.args[i];
    return out << ")";
}

uint32_t Number(const void* address)
{
    return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(address));
}

struct Host {
    std::vector<ServiceCall> calls;
    BYTE imageRecord[16] = {};       // what the element install stores in the face
    char text[32] = "stale text";    // the hidden element's text buffer
    std::map<int32_t, double> tokens;  // the simulator's current values
    std::vector<double> heights;     // what the string callback returned
    std::vector<double> red, yellow; // what the icon callbacks returned
    // The token 73 value that the table held while the callbacks ran.
    std::vector<double> altitudeTokenDuringUpdate;
    BYTE* tokenTable73 = nullptr;
    bool storesText = true;          // a host that never gives the element a buffer: false
};

Host TheHost;

void Record(const char* service, std::vector<uint32_t> args)
{
    TheHost.calls.push_back({service, std::move(args)});
}

void __stdcall QueryElements(BYTE* root) { Record("query", {Number(root)}); }
void __stdcall InstallElements(BYTE* root, int32_t value)
{
    Record("install", {Number(root), uint32_t(value)});
    SetWord(root, 60, TheHost.imageRecord);
}
void __stdcall InitializeElements(BYTE* root)
{
    Record("initialize", {Number(root)});
    BYTE* stringElement = OnlyElement(Address(root, 40));
    if (TheHost.storesText) SetWord(stringElement, 184, TheHost.text);
}
void __stdcall UpdateElements(BYTE* root)
{
    Record("update", {Number(root)});
    BYTE* stringElement = OnlyElement(Address(root, 40));
    BYTE* yellow = OnlyElement(Address(stringElement, 40));
    BYTE* red = OnlyElement(Address(yellow, 40));
    if (TheHost.tokenTable73) TheHost.altitudeTokenDuringUpdate.push_back(*reinterpret_cast<double*>(TheHost.tokenTable73 + 12));
    auto stringCallback = reinterpret_cast<double(__stdcall*)(double)>(Address(stringElement, 180));
    TheHost.heights.push_back(stringCallback(TheHost.tokens[SignedWord(stringElement, 60)]));
    auto iconCallback = [](BYTE* icon) {
        return reinterpret_cast<double(__stdcall*)(BYTE*)>(Address(icon, 88))(icon);
    };
    TheHost.yellow.push_back(iconCallback(yellow));
    TheHost.red.push_back(iconCallback(red));
}
void __stdcall GenerateElements(BYTE* root, int32_t value) { Record("generate", {Number(root), uint32_t(value)}); }
void __stdcall DrawElements(BYTE* root) { Record("draw", {Number(root)}); }
void __stdcall KillElements(BYTE* root) { Record("kill", {Number(root)}); }
void __stdcall InstallMouseList(BYTE* list, BYTE* header, BYTE* hostRecord)
{
    Record("install mouse", {Number(list), Number(header), Number(hostRecord)});
}
void __stdcall RegisterMouseList(BYTE* list, BYTE* header) { Record("register mouse", {Number(list), Number(header)}); }
void __stdcall UnregisterMouseList(BYTE* list, BYTE* header) { Record("unregister mouse", {Number(list), Number(header)}); }
void __stdcall InitializeToken(BYTE* variable)
{
    const int32_t token = SignedWord(variable, 0);
    Record("initialize token", {uint32_t(token)});
    if (token == 73) TheHost.tokenTable73 = variable;
    std::memcpy(variable + 12, &TheHost.tokens[token], 8);
}
void __stdcall LookUpToken(BYTE* variable)
{
    const int32_t token = SignedWord(variable, 0);
    Record("look up token", {uint32_t(token)});
    std::memcpy(variable + 12, &TheHost.tokens[token], 8);
}

void* Services[0xa4 / 4 + 1];

void FillServices()
{
    const std::pair<int, void*> entries[] = {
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
        {0x98, reinterpret_cast<void*>(InitializeToken)},
        {0xa0, reinterpret_cast<void*>(LookUpToken)},
    };
    for (const auto& [offset, service] : entries) Services[offset / 4] = service;
}

std::vector<BYTE> FileBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

class ModuleTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        module_ = LoadLibraryA(KELMORA_GAU);
        ASSERT_NE(module_, nullptr) << "LoadLibrary(" << KELMORA_GAU << ") failed, error " << GetLastError();
        FillServices();
    }
    static void TearDownTestSuite() { FreeLibrary(module_); }

    static BYTE* Export(const char* name) { return reinterpret_cast<BYTE*>(GetProcAddress(module_, name)); }
    static BYTE* Header() { return Address(Export("Linkage"), 24); }
    typedef void(__stdcall* Routine)();
    typedef void(__stdcall* RoutineWithValue)(int32_t);
    static Routine HeaderRoutine(int offset) { return reinterpret_cast<Routine>(Address(Header(), offset)); }
    static RoutineWithValue HeaderRoutineWithValue(int offset)
    {
        return reinterpret_cast<RoutineWithValue>(Address(Header(), offset));
    }

    static HMODULE module_;
};

HMODULE ModuleTest::module_ = nullptr;

// ---- The records as the host finds them -------------------------------------

TEST_F(ModuleTest, ExportsLeadTheHostToTheGauge)
{
    BYTE* importTable = Export("ImportTable");
    BYTE* linkage = Export("Linkage");
    ASSERT_NE(importTable, nullptr);
    ASSERT_NE(linkage, nullptr);
    EXPECT_EQ(GetProcAddress(module_, "DllEntry"), nullptr);

    EXPECT_EQ(Word(importTable, 0), 0x0Fu);
    for (int offset : {4, 8, 12}) EXPECT_EQ(Word(importTable, offset), 0u) << offset;

    EXPECT_EQ(Word(linkage, 0), 0x13u);
    for (int offset : {12, 16, 20, 28}) EXPECT_EQ(Word(linkage, offset), 0u) << offset;
    for (int offset : {4, 8}) {
        ASSERT_NE(Word(linkage, offset), 0u);
        reinterpret_cast<Routine>(Address(linkage, offset))();  // ModuleInit, ModuleDeinit
    }

    BYTE* header = Header();
    EXPECT_EQ(Word(header, 0), 610u);
    EXPECT_STREQ(reinterpret_cast<const char*>(Address(header, 4)), "Kelmora");
    for (int offset = 12; offset <= 36; offset += 4) EXPECT_NE(Word(header, offset), 0u) << offset;
    EXPECT_EQ(Word(header, 40), 0u);
    EXPECT_EQ(Word(header, 44), 100u);
    for (int offset = 48; offset < 88; offset += 4) EXPECT_EQ(Word(header, offset), 0u) << offset;
}

struct ElementRow {
    const char* name;
    int32_t kind, resourceId, x, y;
    bool failures;
    uint32_t imageFlags;
    int callbackOffset;  // 0 for none
};

TEST_F(ModuleTest, TheElementsFormOneChain)
{
    const ElementRow rows[] = {
        {"face", 0, 255, 0, 0, true, 0x01, 0},
        {"hidden string element", 2, -1, -20, -20, false, 0x07, 180},
        {"yellow lamp", 4, 4096, 0, 0, true, 0x07, 88},
        {"red lamp", 4, 4096, 0, 0, true, 0x07, 88},
    };
    BYTE* header = Header();
    BYTE* element = OnlyElement(Address(header, 8));
    BYTE* failureList = Address(element, 44);
    for (const ElementRow& row : rows) {
        ASSERT_NE(element, nullptr) << row.name;
        EXPECT_EQ(SignedWord(element, 0), row.kind) << row.name;
        EXPECT_EQ(SignedWord(element, 4), row.resourceId) << row.name;
        EXPECT_EQ(SignedWord(element, 8), row.x) << row.name;
        EXPECT_EQ(SignedWord(element, 12), row.y) << row.name;
        EXPECT_EQ(Address(element, 32), header) << row.name;
        EXPECT_EQ(Address(element, 44), row.failures ? failureList : nullptr) << row.name;
        EXPECT_EQ(Word(element, 48), row.imageFlags) << row.name;
        if (row.callbackOffset) EXPECT_NE(Word(element, row.callbackOffset), 0u) << row.name;
        BYTE* next = Address(element, 40);
        element = next ? OnlyElement(next) : nullptr;
    }
    EXPECT_EQ(element, nullptr) << "the red lamp ends the chain";

    // Records of 12 bytes: failure, reaction and the panel system's word,
    // then a closing record of three zeros.
    const int32_t failures[] = {1, 2, 0, 0, 0, 0};
    for (int word = 0; word < 6; ++word) EXPECT_EQ(SignedWord(failureList, 4 * word), failures[word]) << word;

    BYTE* stringElement = OnlyElement(Address(OnlyElement(Address(header, 8)), 40));
    EXPECT_EQ(SignedWord(stringElement, 60), 73);
    EXPECT_EQ(SignedWord(stringElement, 88), 0);
    EXPECT_EQ(SignedWord(stringElement, 116), 1);
    EXPECT_STREQ(reinterpret_cast<const char*>(stringElement + 248), "Courier New");
    EXPECT_EQ(Word(stringElement, 288), 0x25u);
}

// ---- One life, as the host goes through it ----------------------------------

TEST_F(ModuleTest, ALifeCallsTheServicesInOrder)
{
    TheHost = Host{};
    SetWord(Export("ImportTable"), 4, Services);
    BYTE* header = Header();
    BYTE* root = OnlyElement(Address(header, 8));

    HeaderRoutine(12)();                    // GaugeQuery
    HeaderRoutineWithValue(16)(0x5150);     // GaugeInstall
    ASSERT_GE(TheHost.calls.size(), 4u);
    BYTE* mouseList = reinterpret_cast<BYTE*>(static_cast<uintptr_t>(TheHost.calls[2].args[0]));

    // The aircraft descends at 3000 ft/min through 1000 ft above a sea-level
    // field with the gear up: past the sink-rate limit, not the pull-up one.
    const double metresPerFoot = 1 / 3.280843;
    auto fly = [&](int update) {
        const double heightFt = 1000 - update * 50.0 / 18;
        TheHost.tokens[73] = (heightFt + 9) * metresPerFoot;
        TheHost.tokens[65] = -3000 * 1.30048;
        TheHost.tokens[61] = 250;
    };
    fly(0);
    HeaderRoutine(20)();                    // GaugeInitialize
    EXPECT_EQ(std::string(TheHost.text), "stale text") << "nothing writes the text before an update";
    for (int update = 1; update <= 12; ++update) {
        fly(update);
        HeaderRoutine(24)();                // GaugeUpdate
        HeaderRoutineWithValue(28)(7);      // GaugeGenerate
        HeaderRoutine(32)();                // GaugeDraw
    }
    HeaderRoutine(36)();                    // GaugeKill

    std::vector<ServiceCall> expected = {
        {"query", {Number(root)}},
        {"install", {Number(root), 0x5150}},
        {"install mouse", {Number(mouseList), Number(header), Number(TheHost.imageRecord + 4)}},
        {"register mouse", {Number(mouseList), Number(header)}},
        {"initialize", {Number(root)}},
    };
    const uint32_t tokens[] = {2, 73, 65, 61, 333, 329, 41, 1, 60};
    for (uint32_t token : tokens) expected.push_back({"initialize token", {token}});
    for (int update = 1; update <= 12; ++update) {
        expected.push_back({"update", {Number(root)}});
        for (uint32_t token : tokens) expected.push_back({"look up token", {token}});
        expected.push_back({"generate", {Number(root), 7}});
        expected.push_back({"draw", {Number(root)}});
    }
    expected.push_back({"unregister mouse", {Number(mouseList), Number(header)}});
    expected.push_back({"kill", {Number(root)}});
    EXPECT_EQ(TheHost.calls, expected);

    // The height comes from the altitude passed now; the token record still
    // held the previous update's altitude while the callbacks ran.
    ASSERT_EQ(TheHost.heights.size(), 12u);
    for (int update = 1; update <= 12; ++update) {
        EXPECT_NEAR(TheHost.heights[update - 1], 1000 - update * 50.0 / 18, 1e-6);
        fly(update - 1);
        EXPECT_EQ(TheHost.altitudeTokenDuringUpdate[update - 1], TheHost.tokens[73]) << update;
    }
    EXPECT_EQ(TheHost.text[0], '\0');
    // Below 1333 ft the descent counts from the start value: sink rate in the
    // 7th counted evaluation, and the red lamp lit from then on.
    for (int update = 1; update <= 12; ++update) {
        const bool lit = update >= 7;
        EXPECT_EQ(TheHost.red[update - 1], lit ? 0.0 : -1.0) << update;
        EXPECT_EQ(TheHost.yellow[update - 1], -1.0) << update;
    }
}

TEST_F(ModuleTest, TheClickAreaTogglesTheGlideslopeCancel)
{
    TheHost = Host{};
    SetWord(Export("ImportTable"), 4, Services);
    HeaderRoutineWithValue(16)(0);
    BYTE* mouseList = reinterpret_cast<BYTE*>(static_cast<uintptr_t>(TheHost.calls[1].args[0]));

    const int32_t kinds[] = {1, 2, 3, 0};
    for (int record = 0; record < 4; ++record) {
        BYTE* rect = mouseList + 44 * record;
        EXPECT_EQ(SignedWord(rect, 0), kinds[record]) << record;
        EXPECT_EQ(SignedWord(rect, 20), record == 1 ? 5 : -1) << record;
        EXPECT_EQ(Word(rect, 28), record == 1 ? 0x20000000u : 0u) << record;
        EXPECT_EQ(Word(rect, 36) != 0, record == 1) << record;
    }
    BYTE* area = mouseList + 44;
    EXPECT_EQ((std::vector<int32_t>{SignedWord(area, 4), SignedWord(area, 8), SignedWord(area, 12),
                                    SignedWord(area, 16)}),
              (std::vector<int32_t>{2, 16, 28, 15}));

    BYTE* root = OnlyElement(Address(Header(), 8));
    BYTE* yellow = OnlyElement(Address(OnlyElement(Address(root, 40)), 40));
    auto yellowValue = reinterpret_cast<double(__stdcall*)(BYTE*)>(Address(yellow, 88));
    auto click = reinterpret_cast<int32_t(__stdcall*)(int32_t, int32_t)>(Address(area, 36));
    const double before = yellowValue(yellow);
    EXPECT_EQ(click(15, 24), 0);
    EXPECT_EQ(yellowValue(yellow), 1.0);
    EXPECT_EQ(click(15, 24), 0);
    EXPECT_EQ(yellowValue(yellow), before);
    HeaderRoutine(36)();
}

// ---- A host that breaks the order of a life -----------------------------------

// Each case loads the module afresh, so that it starts from the state of a
// load, and goes as far as GaugeInstall, which hands over the mouse list.
class MisbehavingHostTest : public ModuleTest {
protected:
    void SetUp() override
    {
        FreeLibrary(module_);
        module_ = LoadLibraryA(KELMORA_GAU);
        ASSERT_NE(module_, nullptr);
        TheHost = Host{};
        TheHost.tokens[73] = 500 / 3.280843;  // level at about 490 ft
        SetWord(Export("ImportTable"), 4, Services);
        HeaderRoutine(12)();
        HeaderRoutineWithValue(16)(0);
        ASSERT_EQ(TheHost.calls.size(), 4u);
        mouseList_ = reinterpret_cast<BYTE*>(uintptr_t(TheHost.calls[2].args[0]));
        TheHost.calls.clear();
    }

    BYTE* StringElement() { return OnlyElement(Address(OnlyElement(Address(Header(), 8)), 40)); }
    int32_t Click()
    {
        return reinterpret_cast<int32_t(__stdcall*)(int32_t, int32_t)>(Address(mouseList_ + 44, 36))(15, 24);
    }
    std::vector<std::string> ServicesCalled()
    {
        std::vector<std::string> names;
        for (const ServiceCall& call : TheHost.calls) names.push_back(call.service);
        return names;
    }

    BYTE* mouseList_ = nullptr;
};

// Before GaugeInitialize the element has no text buffer and the tokens were
// never initialized: the update still runs the evaluation, writes no text,
// and the lamps read dark; a click still toggles the cancel.
TEST_F(MisbehavingHostTest, AnUpdateADrawAndAClickBeforeInitialize)
{
    HeaderRoutine(24)();  // GaugeUpdate
    HeaderRoutine(32)();  // GaugeDraw
    EXPECT_EQ(Click(), 0);
    ASSERT_EQ(TheHost.heights.size(), 1u);
    EXPECT_NEAR(TheHost.heights[0], 491, 1);
    EXPECT_EQ(Word(StringElement(), 184), 0u) << "no buffer was ever given";
    EXPECT_EQ(std::string(TheHost.text), "stale text");
    EXPECT_EQ(TheHost.red[0], -1.0);
    EXPECT_EQ(TheHost.yellow[0], -1.0);
    auto yellow = OnlyElement(Address(StringElement(), 40));
    EXPECT_EQ(reinterpret_cast<double(__stdcall*)(BYTE*)>(Address(yellow, 88))(yellow), 1.0) << "the cancel is on";
}

// Kill twice: the second kill gives nothing back twice; it only repeats its
// two services. A click after kill still reaches the function if a host
// calls it: it toggles the cancel and sounds nothing.
TEST_F(MisbehavingHostTest, KillTwiceAndAClickAfterKill)
{
    HeaderRoutine(20)();
    HeaderRoutine(24)();
    HeaderRoutine(36)();
    TheHost.calls.clear();
    HeaderRoutine(36)();
    EXPECT_EQ(ServicesCalled(), (std::vector<std::string>{"unregister mouse", "kill"}));
    EXPECT_EQ(Click(), 0);
    EXPECT_EQ(Click(), 0);
}

// Initialize twice without a kill: the elements and the nine tokens are
// initialized again and the gauge runs on. (The first life's nine sounds
// stay loaded until the module is unloaded; the native tests show that.)
TEST_F(MisbehavingHostTest, InitializeTwiceWithoutKill)
{
    HeaderRoutine(20)();
    HeaderRoutine(20)();
    for (int update = 0; update < 3; ++update) HeaderRoutine(24)();
    const std::vector<std::string> services = ServicesCalled();
    EXPECT_EQ(std::count(services.begin(), services.end(), "initialize"), 2);
    EXPECT_EQ(std::count(services.begin(), services.end(), "initialize token"), 18);
    EXPECT_EQ(TheHost.heights.size(), 3u);
    EXPECT_EQ(TheHost.text[0], '\0');
    HeaderRoutine(36)();
}

// A host that never gives the hidden element a text buffer: the gauge writes
// no text and still evaluates, lights and returns the height.
TEST_F(MisbehavingHostTest, ANullTextBuffer)
{
    TheHost.storesText = false;
    TheHost.tokens[65] = -3000 * 1.30048;
    TheHost.tokens[73] = 1009 / 3.280843;
    HeaderRoutine(20)();
    for (int update = 0; update < 8; ++update) HeaderRoutine(24)();
    EXPECT_EQ(Word(StringElement(), 184), 0u);
    ASSERT_EQ(TheHost.red.size(), 8u);
    EXPECT_EQ(TheHost.red[6], 0.0) << "the sink-rate callout lit the lamp in the 7th update";
    EXPECT_NEAR(TheHost.heights[7], 1000, 1e-6);
    HeaderRoutine(36)();
}

// ---- Resources, through Windows' own resource API ----------------------------

std::vector<BYTE> ResourceBytes(HMODULE module, HRSRC found)
{
    const BYTE* image = static_cast<const BYTE*>(LockResource(LoadResource(module, found)));
    return {image, image + SizeofResource(module, found)};
}

TEST_F(ModuleTest, CarriesTheNineSoundsByName)
{
    for (const char* name : {"SINKRATE", "PULLUP", "GEAR", "TOLOTERRAIN", "FLAPS", "GLIDESLOPE",
                             "GLIDESLOPELOUD", "KLICK1", "DONTSINK"}) {
        HRSRC found = FindResourceA(module_, name, "WAV");
        ASSERT_NE(found, nullptr) << name;
        EXPECT_EQ(ResourceBytes(module_, found), FileBytes(std::string(KELMORA_RES) + "/" + name + ".wav"))
            << name;
    }
}

TEST_F(ModuleTest, CarriesTheThreeBitmapsAndNoOthers)
{
    const std::pair<int, const char*> bitmaps[] = {{255, "face.bmp"}, {4096, "red-lamp.bmp"}, {4099, "yellow-lamp.bmp"}};
    for (const auto& [id, file] : bitmaps) {
        HRSRC found = FindResourceA(module_, MAKEINTRESOURCEA(id), MAKEINTRESOURCEA(2));  // RT_BITMAP
        ASSERT_NE(found, nullptr) << id;
        // The resource form is the file without its 14-byte file header.
        const std::vector<BYTE> bmp = FileBytes(std::string(KELMORA_RES) + "/" + file);
        ASSERT_GT(bmp.size(), 14u);
        EXPECT_EQ(ResourceBytes(module_, found), std::vector<BYTE>(bmp.begin() + 14, bmp.end())) << id;
        EXPECT_EQ(SizeofResource(module_, found), 2120u) << id;
    }
    for (int id : {4097, 4098}) EXPECT_EQ(FindResourceA(module_, MAKEINTRESOURCEA(id), MAKEINTRESOURCEA(2)), nullptr);
}

// A node of a version resource: its key, its value bytes, and its children.
struct VersionNode {
    std::string key;
    std::vector<BYTE> value;
    WORD type;
    std::vector<VersionNode> children;
};

size_t Align4(size_t offset) { return (offset + 3) & ~size_t(3); }

VersionNode ReadVersionNode(const BYTE* base, size_t offset)
{
    WORD length, valueLength, type;
    std::memcpy(&length, base + offset, 2);
    std::memcpy(&valueLength, base + offset + 2, 2);
    std::memcpy(&type, base + offset + 4, 2);
    VersionNode node{{}, {}, type, {}};
    size_t at = offset + 6;
    for (WORD c; std::memcpy(&c, base + at, 2), at += 2, c != 0;) node.key.push_back(char(c));
    at = Align4(at);
    const size_t valueBytes = type == 1 ? valueLength * 2u : valueLength;  // text values count characters
    node.value.assign(base + at, base + at + valueBytes);
    at = Align4(at + valueBytes);
    while (at < offset + length) {
        node.children.push_back(ReadVersionNode(base, at));
        WORD childLength;
        std::memcpy(&childLength, base + at, 2);
        at = Align4(at + childLength);
    }
    return node;
}

std::string TextValue(const VersionNode& node)
{
    std::string text;
    for (size_t i = 0; i + 1 < node.value.size(); i += 2)
        if (node.value[i] || node.value[i + 1]) text.push_back(char(node.value[i]));
    return text;
}

TEST_F(ModuleTest, CarriesTheVersionBlock)
{
    HRSRC found = FindResourceExA(module_, MAKEINTRESOURCEA(16), MAKEINTRESOURCEA(1), 0x0409);  // RT_VERSION
    ASSERT_NE(found, nullptr);
    const std::vector<BYTE> bytes = ResourceBytes(module_, found);
    const VersionNode root = ReadVersionNode(bytes.data(), 0);
    EXPECT_EQ(root.key, "VS_VERSION_INFO");

    ASSERT_EQ(root.value.size(), 52u);
    uint32_t fixed[13];
    std::memcpy(fixed, root.value.data(), 52);
    const uint32_t expectedFixed[13] = {
        0xFEEF04BD, 0x00010000,   // signature, structure version
        0x00010000, 0x00000000,   // file version 1.0.0.0
        0x00010000, 0x00000000,   // product version 1.0.0.0
        0x3F, 0,                  // flags mask, flags
        0x10004, 2, 0,            // operating system, file type, subtype
        0, 0,                     // date
    };
    for (int i = 0; i < 13; ++i) EXPECT_EQ(fixed[i], expectedFixed[i]) << "fixed word " << i;

    ASSERT_EQ(root.children.size(), 2u);
    const VersionNode& strings = root.children[0];
    EXPECT_EQ(strings.key, "StringFileInfo");
    ASSERT_EQ(strings.children.size(), 1u);
    EXPECT_EQ(strings.children[0].key, "040904B0");
    const std::vector<std::pair<std::string, std::string>> entries = {
        {"CompanyName", "Kelmora"},         {"FileDescription", "FS98 Gauge"},
        {"FileVersion", "1.0"},             {"LegalCopyright", "Copyright (C) 2026 Kelmora"},
        {"ProductName", "Kelmora"},         {"ProductVersion", "1.0"},
    };
    const std::vector<VersionNode>& table = strings.children[0].children;
    ASSERT_EQ(table.size(), entries.size());
    for (size_t i = 0; i < entries.size(); ++i) {
        EXPECT_EQ(table[i].key, entries[i].first);
        EXPECT_EQ(TextValue(table[i]), entries[i].second) << entries[i].first;
    }

    const VersionNode& vars = root.children[1];
    EXPECT_EQ(vars.key, "VarFileInfo");
    ASSERT_EQ(vars.children.size(), 1u);
    EXPECT_EQ(vars.children[0].key, "Translation");
    EXPECT_EQ(vars.children[0].value, (std::vector<BYTE>{0x09, 0x04, 0xB0, 0x04}));
}

}  // namespace
