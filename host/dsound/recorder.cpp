// The recorder's shared state and its private exports to the host.
#include "recorder.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <vector>

#include "../module_resource.h"
#include "../numbers.h"
#include "../quoted.h"

// A buffer adds itself when constructed and takes itself off when its count reaches 0; a Release
// made to fail leaves it counted.
int32_t LiveBufferCount = 0;

namespace {

RecorderSetup Setup = {};  // sink null until the host attaches
HMODULE Builtin = nullptr;
DirectSoundCreateFunction BuiltinCreate = nullptr;

// ---- The failure plan --------------------------------------------------------

struct FailureRule {
    const char* kind;       // as the host names it on the command line
    HRESULT injected;       // what a failed call returns
};
// FailableCall values index this table and Plans alike, so the rows must stand in the enum's
// order. The assertion below checks the number of rows, not their order.
const FailureRule FailureRules[] = {
    {"DirectSoundCreate", DSERR_NODRIVER},
    {"SetCooperativeLevel", DSERR_GENERIC},
    {"CreateSoundBuffer", DSERR_OUTOFMEMORY},
    {"SetSpeakerConfig", DSERR_GENERIC},
    {"Lock", DSERR_BUFFERLOST},
    {"Unlock", DSERR_GENERIC},
    {"SetCurrentPosition", DSERR_GENERIC},
    {"Play", DSERR_BUFFERLOST},
    {"Release", DS_OK},  // a count, not a result: the buffer keeps its reference
};
static_assert(std::size(FailureRules) == size_t(FailableCall::Count));

// Counting starts when the dll is loaded, and RecorderAttach does not reset it.
struct FailurePlan {
    int32_t callsSoFar = 0;
    bool failEvery = false;
    std::vector<int32_t> failing;  // numbers of the calls to fail, from 1
};
FailurePlan Plans[size_t(FailableCall::Count)];

// ---- The gauge's sounds ------------------------------------------------------

struct NamedSound {
    std::string name;
    const BYTE* data;
    size_t size;
};
// Each data pointer points into the resource image and is not a copy. SoundNameOf hands out
// pointers into the names, and buffers keep them, so this list must not change while a buffer
// holds one.
std::vector<NamedSound> Sounds;

// Lowest byte first: 24 08 00 00 (hex) gives 0x0824, or 2084. The top byte is made unsigned before
// its shift, so that a value from 0x80 up does not run into an int's sign bit.
uint32_t LittleWord(const BYTE* at) { return at[0] | at[1] << 8 | at[2] << 16 | uint32_t(at[3]) << 24; }

// The data chunk of a RIFF/WAVE image, found by walking its chunks; false when
// the image has none that fits.
bool FindDataChunk(const BYTE* image, size_t size, const BYTE** data, size_t* dataSize)
{
    constexpr size_t RiffHeaderBytes = 12, ChunkHeaderBytes = 8;
    if (size < RiffHeaderBytes || std::memcmp(image, "RIFF", 4) != 0 || std::memcmp(image + 8, "WAVE", 4) != 0)
        return false;
    size_t offset = RiffHeaderBytes;
    // The offset never passes size, because both checks below bound it, so this subtraction cannot
    // wrap. With a 16-byte first chunk at 12, the body starts at 20 and the next chunk at 36.
    while (ChunkHeaderBytes <= size - offset) {
        const size_t length = LittleWord(image + offset + 4);
        const size_t body = offset + ChunkHeaderBytes;
        // Compared with what is left instead of added to body, so that a huge length cannot
        // overflow the sum.
        if (length > size - body) return false;
        if (std::memcmp(image + offset, "data", 4) == 0) {
            *data = image + body;
            *dataSize = length;
            return true;
        }
        // A length of 5 moves on by 6, one of 16 by 16. The data chunk returns before this step,
        // so it may end the image without its pad byte.
        const size_t padded = length + (length & 1);  // chunks start on even offsets
        if (padded > size - body) return false;
        offset = body + padded;
    }
    return false;
}

// Called once for each "WAV" resource. One without a usable data chunk is passed over, and TRUE
// keeps the enumeration going.
BOOL CALLBACK CollectSound(HMODULE module, LPCSTR type, LPSTR name, LONG_PTR)
{
    DWORD bytes;
    const BYTE* image = ModuleResourceBytes(module, FindResourceA(module, name, type), &bytes);
    const BYTE* data;
    size_t size;
    if (image && FindDataChunk(image, bytes, &data, &size)) {
        // A resource may be named by a number in place of a string pointer; number 101 is then
        // listed as "#101".
        std::string text = IS_INTRESOURCE(name) ? Printed("#%u", unsigned(uintptr_t(name))) : std::string(name);
        Sounds.push_back({text, data, size});
    }
    return TRUE;
}

HMODULE ThisModule()
{
    HMODULE module = nullptr;
    // Finds the module by an address inside it. The reference count stays unchanged, so no
    // FreeLibrary is owed.
    GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                       reinterpret_cast<LPCSTR>(&ThisModule), &module);
    return module;
}

}  // namespace

// ---- For the sound objects ---------------------------------------------------

bool TakeInjectedFailure(FailableCall kind, HRESULT* result)
{
    FailurePlan& plan = Plans[size_t(kind)];
    // Counted whether or not the call fails. After the plan "Play:3", the first two calls pass,
    // the third gets DSERR_BUFFERLOST and the fourth passes again.
    const int32_t number = ++plan.callsSoFar;
    bool fail = plan.failEvery;
    for (int32_t failing : plan.failing) fail = fail || failing == number;
    if (fail) *result = FailureRules[size_t(kind)].injected;
    return fail;
}

const char* SoundNameOf(const BYTE* bytes, size_t size)
{
    // The sizes must be equal before the bytes are compared, which keeps memcmp inside both
    // blocks. Of two resources with the same data, the first one listed gives the name.
    for (const NamedSound& sound : Sounds)
        if (sound.size == size && std::memcmp(sound.data, bytes, size) == 0) return sound.name.c_str();
    return "?";
}

DirectSoundCreateFunction BuiltinDirectSoundCreate() { return BuiltinCreate; }

std::string Printed(const char* format, ...)
{
    // Longer texts are cut to 511 characters and stay terminated.
    char text[512];
    va_list arguments;
    va_start(arguments, format);
    std::vsnprintf(text, sizeof text, format, arguments);
    va_end(arguments);
    return text;
}

const char* ResultName(HRESULT result, char (&spare)[16])
{
    static const std::pair<HRESULT, const char*> names[] = {
        {DS_OK, "DS_OK"},
        {DSERR_ALLOCATED, "DSERR_ALLOCATED"},
        {DSERR_CONTROLUNAVAIL, "DSERR_CONTROLUNAVAIL"},
        {DSERR_INVALIDPARAM, "DSERR_INVALIDPARAM"},
        {DSERR_INVALIDCALL, "DSERR_INVALIDCALL"},
        {DSERR_GENERIC, "DSERR_GENERIC"},
        {DSERR_PRIOLEVELNEEDED, "DSERR_PRIOLEVELNEEDED"},
        {DSERR_OUTOFMEMORY, "DSERR_OUTOFMEMORY"},
        {DSERR_BADFORMAT, "DSERR_BADFORMAT"},
        {DSERR_UNSUPPORTED, "DSERR_UNSUPPORTED"},
        {DSERR_NODRIVER, "DSERR_NODRIVER"},
        {DSERR_ALREADYINITIALIZED, "DSERR_ALREADYINITIALIZED"},
        {DSERR_NOAGGREGATION, "DSERR_NOAGGREGATION"},
        {DSERR_BUFFERLOST, "DSERR_BUFFERLOST"},
        {DSERR_OTHERAPPHASPRIO, "DSERR_OTHERAPPHASPRIO"},
        {DSERR_UNINITIALIZED, "DSERR_UNINITIALIZED"},
        {E_NOINTERFACE, "E_NOINTERFACE"},
    };
    for (const auto& [value, name] : names)
        if (value == result) return name;
    // A result not in the table is written into the caller's array, so the returned pointer is
    // good only as long as that array.
    std::snprintf(spare, sizeof spare, "0x%08lx", static_cast<unsigned long>(result));
    return spare;
}

CallReport::CallReport(const char* method, std::string object, Text arguments)
    : method_(method), object_(std::move(object)), arguments_(std::move(arguments))
{
}

HRESULT CallReport::Finish(HRESULT result)
{
    // The name is copied into a string inside the lambda, because spare ends with it.
    Send(result, [result] {
        char spare[16];
        return std::string(ResultName(result, spare));
    }, nullptr);
    return result;
}

HRESULT CallReport::Misuse(HRESULT result, std::string what)
{
    // Kept in the member so that the pointer passed to Send outlives the argument.
    misuse_ = std::move(what);
    Send(result, [result] {
        char spare[16];
        return std::string(ResultName(result, spare));
    }, misuse_.c_str());
    return result;
}

ULONG CallReport::FinishCount(ULONG count, const char* misuse)
{
    Send(HRESULT(count), [count] { return Printed("%lu", static_cast<unsigned long>(count)) + " references"; }, misuse);
    return count;
}

void CallReport::Send(HRESULT result, const Text& resultText, const char* misuse)
{
    // Before the host attaches, calls are served but not reported.
    if (!Setup.sink) return;
    std::string text;
    if (Setup.describeCalls || misuse) {
        // "IDirectSoundBuffer::Play" shows as "Play" after its object.
        const char* shortName = std::strrchr(method_, ':');
        const std::string what = detail ? detail() : "";
        // A traced call reads like "buffer 3 Play(0, 0, 0x0) = DS_OK: plays ?". A method without a
        // colon, such as DirectSoundCreate, is shown whole.
        text = object_ + (object_.empty() ? "" : " ") + (shortName ? shortName + 1 : method_) + "(" + arguments_() +
               ") = " + resultText() + (what.empty() ? "" : ": " + what);
    }
    // The text belongs to this function, so the sink must copy whatever it wants to keep.
    const RecordedCall call = {method_, text.empty() ? nullptr : text.c_str(), result, sound, misuse};
    Setup.sink(&call, Setup.context);
}

// ---- Private exports for the host --------------------------------------------

extern "C" const char* __cdecl RecorderAttach(RecorderSetup* setup)
{
    // The size is checked before any other field is used, since a different layout would put those
    // fields elsewhere.
    if (!setup || setup->size != sizeof(RecorderSetup)) return "the host and the recorder were built from different links";
    if (!setup->sink || !setup->gauge) return "no sink or no gauge to record for";
    Sounds.clear();
    EnumResourceNamesA(setup->gauge, "WAV", CollectSound, 0);
    if (setup->forwardToBuiltin) {
        // Wine's own DirectSound, by the path of its stand-in in the system
        // directory: loaded so, it comes as a module of its own beside this
        // one, which already serves the gauge's import.
        char path[MAX_PATH];
        const UINT length = GetSystemDirectoryA(path, MAX_PATH);
        // The file name's 11 characters and the terminator need 12 bytes. A length beyond
        // MAX_PATH, returned when the path did not fit, is caught here too.
        if (length == 0 || length + 12 >= MAX_PATH) return "no system directory for Wine's own dsound.dll";
        std::strcat(path, "\\dsound.dll");
        Builtin = LoadLibraryA(path);
        // If the loader gave back this module, forwarding would make the recorder call itself
        // without end.
        if (!Builtin || Builtin == ThisModule()) return "Wine's own dsound.dll could not be loaded beside the recorder";
        BuiltinCreate = reinterpret_cast<DirectSoundCreateFunction>(reinterpret_cast<void*>(GetProcAddress(Builtin, "DirectSoundCreate")));
        if (!BuiltinCreate) return "Wine's own dsound.dll has no DirectSoundCreate";
        GetModuleFileNameA(Builtin, setup->builtinPath, MAX_PATH);
    }
    // Copied only after every check has passed, so a refused attach does not switch the sink.
    Setup = *setup;
    return nullptr;
}

extern "C" const char* __cdecl RecorderFailCall(const char* plan)
{
    // Static, so the returned message outlives the call; the next refused plan overwrites it.
    static std::string problem;
    const char* colon = plan ? std::strrchr(plan, ':') : nullptr;
    if (!colon) return (problem = Quoted(plan ? plan : "") + " is not KIND:N or KIND:all").c_str();
    const std::string kind(plan, colon);
    const std::string count(colon + 1);
    for (size_t k = 0; k < std::size(FailureRules); ++k) {
        if (kind != FailureRules[k].kind) continue;
        if (count == "all") {
            Plans[k].failEvery = true;
            return nullptr;
        }
        long number = 0;
        if (!ParseWhole(count, &number) || number < 1 || number > 1000000)
            return (problem = Quoted(plan) + ": the call number must be a whole number from 1, or 'all'").c_str();
        // Plans add up: "Play:2" followed by "Play:5" fails both calls.
        Plans[k].failing.push_back(int32_t(number));
        return nullptr;
    }
    std::string kinds;
    for (const FailureRule& rule : FailureRules) kinds += std::string(kinds.empty() ? "" : ", ") + rule.kind;
    return (problem = Quoted(plan) + ": no such kind of call; the kinds are " + kinds).c_str();
}

extern "C" int32_t __cdecl RecorderLiveBuffers() { return LiveBufferCount; }
