// The x87 state across the host's calls into the gauge and the gauge's calls
// into the host's services: the word the gauge finds, the host's word back
// after, flags that would trap neither side. The routines here stand in for
// the gauge's: they note what the unit holds when they run.
#include "module_calls.h"
#include "x87_unit.h"

#include <stdint.h>

#include <gtest/gtest.h>

namespace {

uint16_t ExceptionFlagsNow() { return StatusWord() & 0x3F; }

constexpr uint16_t Inexact = 0x20, Invalid = 0x01;

// Arithmetic the compiler cannot fold away or move, to raise flags with.
volatile double Zero = 0, One = 1, Three = 3, Tiny = 4e-320, Result;
__attribute__((noinline)) void RaiseInvalid() { Result = Zero / Zero; }
__attribute__((noinline)) void RaiseInexact() { Result = One / Three; }
__attribute__((noinline)) void TouchDenormal() { Result = Tiny * Three; }
__attribute__((noinline)) void RaiseNothing() { Result = One + One; }

uint16_t WordSeen, FlagsSeen;

void __stdcall NotesTheUnit(uint32_t, uint32_t)
{
    WordSeen = ControlWord();
    FlagsSeen = ExceptionFlagsNow();
    RaiseNothing();  // traps if a flag is left pending under a word that unmasks it
}

void __stdcall ChangesTheWord() { SetControlWord(ControlWord() ^ 0x0300); }

double __stdcall ReturnsAFloat(uint32_t, uint32_t) { return 2.5; }

int __cdecl TakesNothingOff(uint32_t) { return 7; }

// A service the gauge calls: the host's arithmetic touches a denormal, which
// under the gauge's word 0x027D would trap.
uint16_t WordInService, FlagsAfterService, WordAfterService;
void HostService()
{
    HostFpuScope host;
    WordInService = ControlWord();
    TouchDenormal();
}

void __stdcall CallsAServiceWithFlags()
{
    RaiseInexact();
    HostService();
    FlagsAfterService = ExceptionFlagsNow();
    WordAfterService = ControlWord();
}

void __stdcall CallsAServiceWithoutFlags()
{
    asm volatile("fnclex");
    HostService();
    FlagsAfterService = ExceptionFlagsNow();
    WordAfterService = ControlWord();
}

FpuSetting Precision(FpuPrecision precision) { return {precision, std::nullopt}; }
FpuSetting Word(uint16_t word) { return {FpuPrecision::Unchanged, word}; }

TEST(ModuleCalls, TheGaugeFindsTheWordAskedForAndTheHostGetsItsOwnBack)
{
    const uint16_t hosts = ControlWord();
    const struct {
        const char* name;
        FpuSetting fpu;
        uint16_t seen;
    } cases[] = {
        {"unchanged", {}, hosts},
        {"single", Precision(FpuPrecision::Single), uint16_t(hosts & ~0x0300)},
        {"double", Precision(FpuPrecision::Double), uint16_t((hosts & ~0x0300) | 0x0200)},
        {"extended", Precision(FpuPrecision::Extended), uint16_t(hosts | 0x0300)},
        {"a whole word", Word(0x0C7F), 0x0C7F},
        {"reserved bits as the unit holds them", Word(0x0000), 0x0040},
    };
    for (const auto& c : cases) {
        const ModuleCall call = CallModule(reinterpret_cast<const void*>(NotesTheUnit), {1, 2}, false, c.fpu);
        EXPECT_EQ(WordSeen, c.seen) << c.name;
        EXPECT_TRUE(call.controlWordKept) << c.name;
        EXPECT_EQ(call.bytesTaken, 8) << c.name;
        EXPECT_EQ(ControlWord(), hosts) << c.name;
    }
}

TEST(ModuleCalls, AWordTheGaugeLeftChangedIsToldAndUndone)
{
    const uint16_t hosts = ControlWord();
    for (const FpuSetting& fpu : {FpuSetting{}, Word(0x027D)}) {
        const ModuleCall call = CallModule(reinterpret_cast<const void*>(ChangesTheWord), {}, false, fpu);
        EXPECT_FALSE(call.controlWordKept);
        EXPECT_EQ(ControlWord(), hosts);
    }
}

TEST(ModuleCalls, ResultsAndTheBytesTheCalleeTook)
{
    const ModuleCall value = CallModule(reinterpret_cast<const void*>(ReturnsAFloat), {0, 0}, true, {});
    EXPECT_EQ(value.floatResult, 2.5);
    EXPECT_EQ(value.bytesTaken, 8);
    const ModuleCall cdecl = CallModule(reinterpret_cast<const void*>(TakesNothingOff), {0}, false, {});
    EXPECT_EQ(cdecl.integerResult, 7u);
    EXPECT_EQ(cdecl.bytesTaken, 0);
}

TEST(ModuleCalls, FlagsTheHostLeftNeverTrapAGaugeThatUnmasksThem)
{
    RaiseInvalid();
    ASSERT_NE(ExceptionFlagsNow() & Invalid, 0);
    CallModule(reinterpret_cast<const void*>(NotesTheUnit), {0, 0}, false, Word(0x027E));  // invalid operation unmasked
    EXPECT_EQ(FlagsSeen & Invalid, 0);
}

TEST(ModuleCalls, AServiceRunsUnderTheHostsWordAndGivesTheGaugeItsFlagsBack)
{
    const uint16_t hosts = ControlWord();
    // The denormal operand unmasked: the host's flag left in the unit would
    // trap at the gauge's next x87 instruction.
    const struct {
        const char* name;
        void(__stdcall* routine)();
        uint16_t flags;
    } cases[] = {
        {"flags raised before the service", CallsAServiceWithFlags, Inexact},
        {"no flags before the service", CallsAServiceWithoutFlags, 0},
    };
    for (const auto& c : cases) {
        CallModule(reinterpret_cast<const void*>(c.routine), {}, false, Word(0x027D));
        EXPECT_EQ(WordInService, hosts) << c.name;
        EXPECT_EQ(FlagsAfterService, c.flags) << c.name;
        EXPECT_EQ(WordAfterService, 0x027D) << c.name;
    }
}

}  // namespace
