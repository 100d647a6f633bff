/*
 * Stands in for the host's side of the panel interface. Install() fills the Services table with
 * the functions below and hands it to ImportTable; the gauge then calls through the table, and
 * every service logs its call before doing any work. Tests set token values beforehand and
 * afterwards read the logged calls, the callbacks' results and the two shared buffers. All this
 * state belongs to the whole process and carries over from test to test until Reset(), which
 * leaves the table itself installed.
 */
#include "fake_panel.h"

#include <cstring>

BYTE FakePanel::hostImage[16];
char FakePanel::text[32];

namespace {

uintptr_t Number(const void* address)
{
    return reinterpret_cast<uintptr_t>(address);
}

void Record(const char* service, std::vector<uintptr_t> args)
{
    FakePanel::Calls().push_back({service, std::move(args)});
}

// The elements in the order the host reaches them from the root.
std::vector<ElementHeader*> Chain(ElementHeader* root)
{
    // Follows only the first entry of each nextList. A null list or a null first entry ends the
    // walk, and a null root gives an empty chain. The links must not form a loop, or the walk
    // would never end.
    std::vector<ElementHeader*> chain;
    for (ElementHeader* element = root; element;)
        chain.push_back(element), element = element->nextList ? (*element->nextList)[0] : nullptr;
    return chain;
}

void QueryElements(ElementHeader* root) { Record("query", {Number(root)}); }

void InstallElements(ElementHeader* root, int32_t value)
{
    // A negative value is sign-extended on its way to uintptr_t, so -1 is logged as all one bits.
    // An expected PanelCall has to be built with the same conversion to compare equal.
    Record("install", {Number(root), uintptr_t(value)});
    // The cast is unchecked: the root passed to install must be a StaticImageElement.
    reinterpret_cast<StaticImageElement*>(root)->hostImage = FakePanel::hostImage;
}

void InitializeElements(ElementHeader* root)
{
    Record("initialize", {Number(root)});
    for (ElementHeader* element : Chain(root))
        if (element->kind == StringKind) reinterpret_cast<StringElement*>(element)->text = FakePanel::text;
}

void UpdateElements(ElementHeader* root)
{
    Record("update", {Number(root)});
    // Icons are told apart by their place in the chain alone: the first one met is logged as
    // yellow, the second as red. Callbacks of further icons are not run.
    std::vector<double>* lamps[] = {&FakePanel::YellowLamp(), &FakePanel::RedLamp()};
    int icon = 0;
    for (ElementHeader* element : Chain(root)) {
        if (element->kind == StringKind) {
            auto* string = reinterpret_cast<StringElement*>(element);
            // Looking up an unset token with [] inserts it with the value 0, so Tokens() can grow
            // during an update.
            FakePanel::Heights().push_back(string->callback(FakePanel::Tokens()[string->sources[0].token]));
        } else if (element->kind == IconKind && icon < 2) {
            lamps[icon++]->push_back(reinterpret_cast<IconElement*>(element)->callback(0));
        }
    }
}

void GenerateElements(ElementHeader* root, int32_t value) { Record("generate", {Number(root), uintptr_t(value)}); }
void DrawElements(ElementHeader* root) { Record("draw", {Number(root)}); }
void KillElements(ElementHeader* root) { Record("kill", {Number(root)}); }

void InstallMouseList(MouseRect* list, GaugeHeader* header, BYTE* hostRecord)
{
    Record("install mouse", {Number(list), Number(header), Number(hostRecord)});
}

void RegisterMouseList(MouseRect* list, GaugeHeader* header) { Record("register mouse", {Number(list), Number(header)}); }
void UnregisterMouseList(MouseRect* list, GaugeHeader* header) { Record("unregister mouse", {Number(list), Number(header)}); }

void InitializeToken(TokenVariable* variable)
{
    Record("initialize token", {uintptr_t(variable->token)});
    // Takes the value at the time of the call; a later change in Tokens() reaches the variable
    // only through another token service call.
    variable->value = FakePanel::Tokens()[variable->token];
}

void LookUpToken(TokenVariable* variable)
{
    Record("look up token", {uintptr_t(variable->token)});
    variable->value = FakePanel::Tokens()[variable->token];
}

// One entry per 32-bit slot of the host's table.
const void* Services[0xa4 / PanelServiceEntryBytes + 1];

}  // namespace


void FakePanel::Install()
{
    const std::pair<PanelServiceOffset, const void*> entries[] = {
        {QueryElementsService, reinterpret_cast<const void*>(QueryElements)},
        {InstallElementsService, reinterpret_cast<const void*>(InstallElements)},
        {InitializeElementsService, reinterpret_cast<const void*>(InitializeElements)},
        {UpdateElementsService, reinterpret_cast<const void*>(UpdateElements)},
        {GenerateElementsService, reinterpret_cast<const void*>(GenerateElements)},
        {DrawElementsService, reinterpret_cast<const void*>(DrawElements)},
        {KillElementsService, reinterpret_cast<const void*>(KillElements)},
        {InstallMouseListService, reinterpret_cast<const void*>(InstallMouseList)},
        {RegisterMouseListService, reinterpret_cast<const void*>(RegisterMouseList)},
        {UnregisterMouseListService, reinterpret_cast<const void*>(UnregisterMouseList)},
        {InitializeTokenVariableService, reinterpret_cast<const void*>(InitializeToken)},
        {LookUpTokenVariableService, reinterpret_cast<const void*>(LookUpToken)},
    };
    // Offsets count bytes in the host's table, while native pointers may be wider than its slots,
    // so the offset becomes an index. With 4-byte entries, 0xa4 (164) gives 41, the last slot of
    // the array. Slots without an entry here stay null.
    for (const auto& [offset, service] : entries) Services[offset / PanelServiceEntryBytes] = service;
    ImportTable.panelServices = Services;
}

void FakePanel::Reset()
{
    Calls().clear();
    Tokens().clear();
    Heights().clear();
    RedLamp().clear();
    YellowLamp().clear();
    std::memset(hostImage, 0, sizeof hostImage);
    // Leaves the buffer non-empty, so a test can tell text the gauge wrote or cleared from text it
    // never touched.
    std::strcpy(text, "stale text");
}

std::vector<PanelCall>& FakePanel::Calls()
{
    static std::vector<PanelCall> calls;
    return calls;
}

std::map<int32_t, double>& FakePanel::Tokens()
{
    static std::map<int32_t, double> tokens;
    return tokens;
}

std::vector<double>& FakePanel::Heights()
{
    static std::vector<double> heights;
    return heights;
}

std::vector<double>& FakePanel::RedLamp()
{
    static std::vector<double> values;
    return values;
}

std::vector<double>& FakePanel::YellowLamp()
{
    static std::vector<double> values;
    return values;
}
