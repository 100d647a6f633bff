// Drives the module as a host would, and as a careless one might: the gauge
// routines, the click and the module entry in any order, with any token
// values (NaN, infinities and huge numbers among them), a text buffer that
// comes and goes, and sound loads that fail. After every call the module's
// state must keep its invariants; the sanitizers watch everything else.
//
// The host is the fake panel of the native tests. An input is a header and a
// sequence of operations, each an opcode byte and its operands; missing bytes
// read as zero.
//   header     missing-sounds mask (2 bytes, bit n: no resource for Callout n),
//              DirectSound lock split (1 byte)
//   0 update   repeat (1 + byte % 40), row mask (2 bytes, bit n: TokenRow n
//              changes), then a value for each changed row, in row order:
//              selector < 16: Palette[selector]; 255: 8 raw bytes as a double;
//              otherwise a little-endian int16 follows
//   1 click    two argument bytes
//   2 kill
//   3 initialize  fault byte and count byte: with the fault byte below 0x80,
//              the Api numbered fault % (number of Apis) fails on its
//              (1 + count % 16)th call from now; then the routine runs
//   4 install  argument byte
//   5 query, generate or draw  (byte % 3), generate's argument byte
//   6 module entry  (byte % 3): the gauge's module, a module without sounds, null
//   7 text     the host's text buffer is taken away or given back
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "alert_invariants.h"
#include "fake_dsound.h"
#include "fake_panel.h"
#include "fake_platform.h"
#include "fake_windows.h"
#include "gauge/gauge_routines.h"
#include "loadable_sound.h"

namespace {

constexpr const char* GaugePath = "C:\\FS98\\GAUGES\\Kelmora.gau";
constexpr const char* OtherPath = "C:\\FS98\\GAUGES\\Other.gau";

constexpr double Palette[16] = {
    std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
    -std::numeric_limits<double>::infinity(), 1e300, -1e300, std::numeric_limits<double>::max(),
    -std::numeric_limits<double>::max(), std::numeric_limits<double>::denorm_min(), -0.0,
    2147483648.0, -2147483649.0, 16380, 16381, 12000, 0.5, 1,
};

class Input {
public:
    Input(const uint8_t* data, size_t size) : data_(data), size_(size) {}
    bool done() const { return at_ >= size_; }
    uint8_t Byte() { return at_ < size_ ? data_[at_++] : 0; }
    template <typename T>
    T Raw()
    {
        uint8_t bytes[sizeof(T)] = {};
        for (uint8_t& b : bytes) b = Byte();
        T value;
        std::memcpy(&value, bytes, sizeof value);
        return value;
    }
    double Value()
    {
        const uint8_t selector = Byte();
        if (selector < std::size(Palette)) return Palette[selector];
        if (selector == 0xFF) return Raw<double>();
        return Raw<int16_t>();
    }

private:
    const uint8_t* data_;
    size_t size_;
    size_t at_ = 0;
};

void Check(int operation, const char* what)
{
    const char* broken = BrokenAlertInvariant();
    if (!broken) {
        for (double red : FakePanel::RedLamp())
            if (red != 0.0 && red != -1.0) broken = "red lamp value the host saw";
        for (double yellow : FakePanel::YellowLamp())
            if (yellow != 1.0 && yellow != -1.0) broken = "yellow lamp value the host saw";
    }
    if (broken) {
        std::fprintf(stderr, "operation %d (%s) broke: %s\n", operation, what, broken);
        std::abort();
    }
    // What the fake host recorded is checked; only this call's is kept.
    FakePanel::Calls().clear();
    FakePanel::Heights().clear();
    FakePanel::RedLamp().clear();
    FakePanel::YellowLamp().clear();
}

// Everything module-level as a fresh load of the module has it.
void LoadModule(Input& input, HMODULE modules[3])
{
    ResetFakePlatform();
    FakePanel::Reset();
    FakePanel::Install();
    AlertState = AlertStateAtLoad;
    SoundBank = {};
    for (SoundHandle& handle : CalloutHandles) handle = 0;
    for (TokenVariable& variable : TokenTable) variable.value = 0.0;
    FaceElement.hostImage = nullptr;
    AltitudeElement.text = nullptr;
    std::memset(ModuleFileName, 0, sizeof ModuleFileName);

    const uint16_t missing = input.Raw<uint16_t>();
    FakeDirectSound::LockSplit() = input.Byte();
    modules[0] = FakeModules::Add(GaugePath);
    for (int c = 0; c < CalloutCount; ++c)
        if (!(missing & (1u << c))) FakeModules::AddResource(modules[0], "WAV", CalloutNames[c], LoadableSoundImage());
    modules[1] = FakeModules::Add(OtherPath);
    modules[2] = nullptr;
    DllEntry(modules[0], 1, nullptr);
}

void FailLater(Input& input)
{
    const uint8_t fault = input.Byte(), nth = input.Byte();
    if (fault >= 0x80) return;
    const Api api = static_cast<Api>(fault % (static_cast<int>(Api::Release) + 1));
    const int from = static_cast<int>(PlatformJournal::Of(api).size());
    PlatformFaults::Fail(api, from + 1 + nth % 16);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Input input(data, size);
    HMODULE modules[3];
    LoadModule(input, modules);
    for (int operation = 0; !input.done(); ++operation) {
        switch (input.Byte() % 8) {
        case 0: {
            const int repeat = 1 + input.Byte() % 40;
            const uint16_t rows = input.Raw<uint16_t>();
            for (int row = 0; row < TokenRowCount; ++row)
                if (rows & (1u << row)) FakePanel::Tokens()[TokenTable[row].token] = input.Value();
            for (int n = 0; n < repeat; ++n) {
                GaugeUpdate();
                Check(operation, "update");
            }
            break;
        }
        case 1: {
            const int32_t first = input.Byte(), second = input.Byte();
            GaugeMouseList[1].function(first, second);
            Check(operation, "click");
            break;
        }
        case 2:
            GaugeKill();
            Check(operation, "kill");
            break;
        case 3:
            FailLater(input);
            GaugeInitialize();
            Check(operation, "initialize");
            break;
        case 4:
            GaugeInstall(input.Byte());
            Check(operation, "install");
            break;
        case 5: {
            const uint8_t which = input.Byte() % 3;
            if (which == 0) GaugeQuery();
            else if (which == 1) GaugeGenerate(input.Byte());
            else GaugeDraw();
            Check(operation, "query, generate or draw");
            break;
        }
        case 6:
            DllEntry(modules[input.Byte() % 3], 1, nullptr);
            Check(operation, "module entry");
            break;
        case 7:
            AltitudeElement.text = AltitudeElement.text ? nullptr : FakePanel::text;
            break;
        }
    }
    return 0;
}
