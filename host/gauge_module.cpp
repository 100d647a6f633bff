/*
 * Loads a gauge module and turns its two exported records into a GaugeModule whose addresses have
 * been checked against the loaded image. Load goes from the exports to the gauge header, and from
 * there to the routines and the element lists. It asks Holds about each record first, since Word,
 * SignedWord and AddressAt check nothing themselves. A fault found after loading unloads the
 * library again and leaves only an error text.
 */
#include "gauge_module.h"

#include "run_report.h"

#include <algorithm>
#include <cstring>

// Indexed by GaugeRoutine, so the order must follow that enum; Load names a faulty routine by the
// index it was read with.
const char* const RoutineNames[RoutineCount] = {
    "GaugeQuery", "GaugeInstall", "GaugeInitialize", "GaugeUpdate", "GaugeGenerate", "GaugeDraw", "GaugeKill",
};

uint32_t Word(const BYTE* record, int offset)
{
    uint32_t word;
    std::memcpy(&word, record + offset, 4);
    return word;
}

int32_t SignedWord(const BYTE* record, int offset) { return static_cast<int32_t>(Word(record, offset)); }

BYTE* AddressAt(const BYTE* record, int offset)
{
    // A record keeps an address as 32 bits; Number is the way back.
    return reinterpret_cast<BYTE*>(static_cast<uintptr_t>(Word(record, offset)));
}

void SetWord(BYTE* record, int offset, uint32_t word) { std::memcpy(record + offset, &word, 4); }

uint32_t Number(const void* address) { return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(address)); }

namespace {

constexpr size_t MostElements = 64;

// Bytes of the record of each kind of element the host knows.
int ElementBytes(int32_t kind)
{
    switch (kind) {
    case StaticImageKind: return offsets::StaticImageBytes;
    case StringKind: return offsets::StringBytes;
    case IconKind: return offsets::IconBytes;
    default: return 0;
    }
}

}  // namespace

bool GaugeModule::Holds(const void* address, size_t bytes) const
{
    const BYTE* at = static_cast<const BYTE*>(address);
    // Null lies below the image and is refused here, so the routine and callback checks need no
    // null test of their own.
    if (at < image_ || at >= image_ + imageBytes_) return false;
    // Compares with the room left instead of adding to the address, so a huge count cannot wrap
    // round. In an image of 0x5000 bytes, 4 bytes at offset 0x4FFC fit and 5 do not.
    return bytes <= imageBytes_ - size_t(at - image_);
}

bool GaugeModule::IsElement(const void* address) const
{
    return std::find(elements.begin(), elements.end(), address) != elements.end();
}

std::optional<GaugeModule> GaugeModule::Load(const std::string& path, std::string& error)
{
    GaugeModule gauge;
    gauge.handle = LoadLibraryA(path.c_str());
    if (!gauge.handle) {
        error = path + ": cannot load the gauge module (Windows error " + std::to_string(GetLastError()) + ")";
        return std::nullopt;
    }
    // The loaded image's extent, from the headers the loader mapped at its
    // base. (GetModuleInformation tells the same, but under Wine it costs a
    // few milliseconds a load, which the envelope sweeps pay thousands of times.)
    const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(gauge.handle);
    const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS32*>(reinterpret_cast<const BYTE*>(dos) + dos->e_lfanew);
    gauge.image_ = reinterpret_cast<const BYTE*>(dos);
    gauge.imageBytes_ = nt->OptionalHeader.SizeOfImage;

    // Unloads the library, so no address into the module may be used after a call.
    auto fail = [&](const std::string& what) {
        error = path + ": " + what;
        FreeLibrary(gauge.handle);
        return std::nullopt;
    };
    // An exported record, when the module's image holds all of it.
    auto exported = [&](const char* name, int bytes) {
        BYTE* address = reinterpret_cast<BYTE*>(GetProcAddress(gauge.handle, name));
        return address && gauge.Holds(address, bytes) ? address : nullptr;
    };

    gauge.importTable = exported("ImportTable", 16);
    gauge.linkage = exported("Linkage", 32);
    if (!gauge.importTable) return fail("exports no ImportTable of 16 bytes");
    if (!gauge.linkage) return fail("exports no Linkage of 32 bytes");
    if (Word(gauge.importTable, offsets::ImportIdentifier) != offsets::ImportIdentifierValue)
        return fail("ImportTable does not begin with 0x0F");
    if (Word(gauge.linkage, offsets::LinkageIdentifier) != offsets::LinkageIdentifierValue)
        return fail("Linkage does not begin with 0x13");

    gauge.header = AddressAt(gauge.linkage, offsets::LinkageHeader);
    if (!gauge.Holds(gauge.header, offsets::HeaderBytes))
        return fail("Linkage's gauge header " + Hex(gauge.header) + " lies outside the module");
    gauge.sizeMm = SignedWord(gauge.header, offsets::HeaderSizeMm);
    if (Word(gauge.header, offsets::HeaderVersion) != offsets::HeaderVersionValue)
        return fail("the gauge header's version is " + std::to_string(Word(gauge.header, 0)) + ", not 610");

    constexpr int LongestName = 64;
    const BYTE* name = AddressAt(gauge.header, offsets::HeaderName);
    // A name is not required: a bad address leaves it empty, and copying stops at a zero byte,
    // after 64 characters or at the image's end.
    for (int i = 0; name && i < LongestName && gauge.Holds(name + i, 1) && name[i]; ++i) gauge.name += char(name[i]);

    gauge.moduleInit = AddressAt(gauge.linkage, offsets::LinkageModuleInit);
    gauge.moduleDeinit = AddressAt(gauge.linkage, offsets::LinkageModuleDeinit);
    // Routine r sits at byte 12 + 4r, so GaugeDraw, number 5, is read from byte 32.
    for (int r = 0; r < RoutineCount; ++r) gauge.routines[r] = AddressAt(gauge.header, offsets::HeaderRoutines + 4 * r);
    if (!gauge.Holds(gauge.moduleInit, 1) || !gauge.Holds(gauge.moduleDeinit, 1))
        return fail("Linkage's ModuleInit or ModuleDeinit lies outside the module");
    // One byte is enough to place an entry address; a null routine fails too, so all seven must be
    // present.
    for (int r = 0; r < RoutineCount; ++r)
        if (!gauge.Holds(gauge.routines[r], 1))
            return fail(std::string("the gauge header's ") + RoutineNames[r] + " lies outside the module");

    // The element lists: each a run of element addresses closed by null; an
    // element's next list hangs below it.
    std::string problem;
    // Depth first: an element is stored before the list below it is walked, so a root R over A and
    // B, with C below A, gives R, A, C, B. The lambda is handed itself as `self` because it cannot
    // name itself in its own body.
    auto walk = [&](auto& self, const BYTE* list) -> bool {
        for (int entry = 0;; ++entry) {
            if (!gauge.Holds(list + 4 * entry, 4)) {
                problem = "an element list at " + Hex(list) + " runs outside the module";
                return false;
            }
            BYTE* element = AddressAt(list, 4 * entry);
            if (!element) return true;
            // Each nested walk needs a newly stored element, so this test also bounds the
            // recursion. An element met twice is refused even when two lists merely share it.
            if (gauge.IsElement(element) || gauge.elements.size() == MostElements) {
                problem = "the element lists loop or hold more than " + std::to_string(MostElements) + " elements";
                return false;
            }
            // The 60 bytes every kind shares are checked first, because the kind that decides the
            // full size is itself read from them.
            if (!gauge.Holds(element, 60)) {
                problem = "the element " + Hex(element) + " lies outside the module";
                return false;
            }
            const int32_t kind = SignedWord(element, offsets::ElementKind);
            const int bytes = ElementBytes(kind);
            if (bytes == 0 || !gauge.Holds(element, bytes)) {
                problem = "the element " + Hex(element) + " is of kind " + std::to_string(kind) +
                          ", which the host does not draw, or lies partly outside the module";
                return false;
            }
            gauge.elements.push_back(element);
            const BYTE* next = AddressAt(element, offsets::ElementNextList);
            if (next && !self(self, next)) return false;
        }
    };
    if (!walk(walk, AddressAt(gauge.header, offsets::HeaderElementList))) return fail(problem);
    // A list whose first entry is null walks without error, so this must come before elements[0]
    // is read.
    if (gauge.elements.empty()) return fail("the gauge header's element list is empty");
    gauge.root = gauge.elements[0];
    for (BYTE* element : gauge.elements) {
        const int32_t kind = SignedWord(element, offsets::ElementKind);
        const int callback = kind == StringKind ? offsets::StringCallback : kind == IconKind ? offsets::IconCallback : 0;
        if (callback && !gauge.Holds(AddressAt(element, callback), 1))
            return fail("the callback of the element " + Hex(element) + " lies outside the module");
    }
    if (SignedWord(gauge.root, offsets::ElementKind) != StaticImageKind)
        return fail("the root element is not a static image, so it has no hostImage for the mouse list");
    return gauge;
}
