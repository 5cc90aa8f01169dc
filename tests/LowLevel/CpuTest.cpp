/*
 * Scripts a processor through the null OS and checks the name, flags and clock rate that detection
 * derives from it. A test sets the identification leaves, the nominal rate or the environment,
 * calls CPU_detect and then reads the results through the getters. Detection keeps its result, so
 * a test that detects again under new conditions calls CPU_testreset first. With a nominal rate of
 * zero the clock is measured, and a scripted time source supplies the counter values. The closing
 * test reads the real processor instead.
 */
#include "LowLevel/Cpu.h"

#include <gtest/gtest.h>

#include <cstring>

#include "LowLevel/LowLevel.h"
#include "support/HostDoubles.h"

namespace
{

// Builds the answer to leaf 0: the highest leaf in eax and the vendor text in ebx, edx, ecx order.
// "GenuineIntel" becomes "Genu", "ineI" and "ntel". The text must have at least 12 characters,
// since that many are copied whatever its length.
host::CpuidRegs Vendor(const char* text, std::uint32_t maxLeaf = 1)
{
    host::CpuidRegs r;
    r.eax = maxLeaf;
    std::memcpy(&r.ebx, text + 0, 4);
    std::memcpy(&r.edx, text + 4, 4);
    std::memcpy(&r.ecx, text + 8, 4);
    return r;
}

constexpr std::uint32_t kTsc = 1u << 4, kCmov = 1u << 15, kMmx = 1u << 23, kSse = 1u << 25, kSse2 = 1u << 26;

// Packs the fields without masking, so model and stepping must stay below 16 or they spill into
// the next field. Signature(6, 8, 3) gives 0x683.
std::uint32_t Signature(std::uint32_t family, std::uint32_t model, std::uint32_t stepping)
{
    return (family << 8) | (model << 4) | stepping;
}

struct Cpu : ::testing::Test
{
    void SetUp() override
    {
        // The detected state is global and outlives a test, so it is cleared both before and after
        // each one.
        CPU_testreset();
        null.os.SetNominalMhz(2400);
    }
    void TearDown() override { CPU_testreset(); }
    // Scripts the leaves only; a detection that has already run is not repeated by it. With extEdx
    // zero the highest extended leaf is reported as 0x80000000, so leaf 0x80000001 counts as
    // absent.
    void Processor(const char* vendor, std::uint32_t signature, std::uint32_t edx, std::uint32_t extEdx = 0,
                   int count = 1)
    {
        null.os.SetCpuid(0, Vendor(vendor));
        null.os.SetCpuid(1, {signature, 0, 0, edx});
        null.os.SetCpuid(0x80000000u, {extEdx ? 0x80000001u : 0x80000000u, 0, 0, 0});
        null.os.SetCpuid(0x80000001u, {0, 0, 0, extEdx});
        null.os.SetProcessorCount(count);
    }
    kvttest::ScopedNullOs null;
};

TEST_F(Cpu, NamesByVendorAndFeatures)
{
    // The rows vary vendor, family, feature bits and processor count to pin down which of them
    // decides the name. For example, SSE2 gives "Pentium4" for family 5 as well as 15, and a
    // second processor turns "AthlonXP" into "AthlonMP".
    struct Case
    {
        const char* what;
        const char* vendor;
        std::uint32_t family;
        std::uint32_t edx;
        std::uint32_t extEdx;
        int count;
        const char* name;
    };
    const std::uint32_t k3dnow = 1u << 31;
    const Case cases[] = {
        {"Intel family 5", "GenuineIntel", 5, 0, 0, 1, "Pentium"},
        {"Intel family 6", "GenuineIntel", 6, 0, 0, 1, "PentiumPro"},
        {"Intel 6 MMX", "GenuineIntel", 6, kMmx, 0, 1, "Pentium2"},
        {"Intel 6 MMX SSE", "GenuineIntel", 6, kMmx | kSse, 0, 1, "Pentium3"},
        {"Intel 15 SSE2", "GenuineIntel", 15, kMmx | kSse | kSse2, 0, 1, "Pentium4"},
        {"Intel 5 SSE2", "GenuineIntel", 5, kSse2, 0, 1, "Pentium4"},
        {"AMD plain", "AuthenticAMD", 5, 0, 0, 1, "K6"},
        {"AMD 3DNow!", "AuthenticAMD", 5, 0, k3dnow, 1, "K6-2"},
        {"AMD 3DNow! family 6", "AuthenticAMD", 6, 0, k3dnow, 1, "Athlon"},
        {"AMD SSE one processor", "AuthenticAMD", 6, kSse, k3dnow, 1, "AthlonXP"},
        {"AMD SSE two processors", "AuthenticAMD", 6, kSse, k3dnow, 2, "AthlonMP"},
        {"Cyrix", "CyrixInstead", 5, 0, 0, 1, "Cyrix"},
        {"Centaur", "CentaurHauls", 6, 0, 0, 1, "WinChip"},
        {"unknown keeps the name", "SomeoneElse!", 6, 0, 0, 1, "Pentium"},
        {"AMD 3DNow! bit but no extended leaf", "AuthenticAMD", 6, kSse, 0, 1, "K6"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        // Without this reset every row after the first would see the name detected for the first
        // row.
        CPU_testreset();
        Processor(c.vendor, Signature(c.family, 3, 2), c.edx, c.extEdx, c.count);
        CPU_detect();
        EXPECT_STREQ(CPU_getname(), c.name);
        EXPECT_STREQ(CPU_getfrequency()->name, c.name);
    }
}

TEST_F(Cpu, FlagsRecordAndConfigurationBlock)
{
    // The extra bits fill the extended model and family fields, giving 0x0FFF0683, to show that
    // they do not change the decoded 6, 8 and 3.
    Processor("GenuineIntel", Signature(6, 8, 3) | 0x0FFF0000u, kTsc | kCmov | kMmx | kSse, 0, 4);
    EXPECT_EQ(CPU_detect(), 2400000000u);
    const CPUFLAGS& f = CPU_getflags();
    EXPECT_EQ(f.family, 6); // the plain field, extended family and model ignored
    EXPECT_EQ(f.model, 8);
    EXPECT_EQ(f.stepping, 3);
    EXPECT_EQ(f.sse, 1);
    EXPECT_EQ(f.extendedMmx, 1); // SSE brings the non-temporal stores
    EXPECT_EQ(f.sse2, 0);
    const CPUINFO* info = CPU_getfrequency();
    EXPECT_EQ(info->clockRate, 2400000000ull);
    EXPECT_EQ(info->processorCount, 4);
    EXPECT_STREQ(info->vendor, "GenuineIntel");
    EXPECT_EQ(info->timeStampCounter, 1);
    EXPECT_EQ(info->conditionalMoves, 1);
    // Detection also publishes its findings in the global configuration block, so both places are
    // checked.
    EXPECT_EQ(g_lowLevelConfig.processorCount, 4);
    EXPECT_EQ(g_lowLevelConfig.family6OrLater, 1);
    EXPECT_EQ(g_lowLevelConfig.hasTimeStampCounter, 1);
    EXPECT_EQ(g_lowLevelConfig.vendorIntel, 1);
}

TEST_F(Cpu, EnvironmentOverridesChangeFlagsNotFeatureWord)
{
    Processor("GenuineIntel", Signature(6, 8, 3), kMmx | kSse | kSse2);
    struct Case
    {
        const char* name;
        const char* value;
        // A pointer to member lets one loop check a different flag in each row.
        std::int32_t CPUFLAGS::*flag;
        std::int32_t want;
    };
    // The values are read like atoi: leading space and sign are accepted and reading stops at the
    // first character that is no digit. " -0x" and "junk" give 0, while "+7abc" gives 7, which is
    // stored as it is and not reduced to 1.
    const Case cases[] = {
        {"ISSSE", "0", &CPUFLAGS::sse, 0},      {"ISSSE2", " -0x", &CPUFLAGS::sse2, 0},
        {"ISMMX", "junk", &CPUFLAGS::mmx, 0},   {"ISMOVNT", "0", &CPUFLAGS::extendedMmx, 0},
        {"ISK3D", "1", &CPUFLAGS::amd3dnow, 1}, {"ISMMX", "+7abc", &CPUFLAGS::mmx, 7},
    };
    const std::uint32_t word = CPU_getfeatures().features;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        CPU_testreset();
        null.os.SetEnv(c.name, c.value);
        CPU_detect();
        EXPECT_EQ(CPU_getflags().*c.flag, c.want);
        // Each override is removed again so that the next row sees only its own.
        null.os.UnsetEnv(c.name);
    }
    EXPECT_EQ(CPU_getfeatures().features, word);
    // A detection runs once: a changed environment has no effect until reset.
    null.os.SetEnv("ISSSE", "0");
    CPU_testreset();
    CPU_detect();
    null.os.UnsetEnv("ISSSE");
    // The variable is gone by now, but sse stays 0 because this call keeps the result of the
    // detection before it.
    CPU_detect();
    EXPECT_EQ(CPU_getflags().sse, 0);
}

TEST_F(Cpu, HighestLeafZeroGivesNoFlags)
{
    Processor("GenuineIntel", Signature(6, 8, 3), kMmx | kSse | kSse2);
    // Leaf 0 now says that no higher leaf exists, so the feature bits scripted in leaf 1 must be
    // ignored. Even the vendor flag stays 0, and the name is the default.
    null.os.SetCpuid(0, Vendor("GenuineIntel", 0));
    EXPECT_EQ(CPU_detect(), 2400000000u);
    EXPECT_STREQ(CPU_getname(), "Pentium");
    EXPECT_EQ(CPU_getflags().intel, 0);
    EXPECT_EQ(CPU_getflags().sse, 0);
    EXPECT_EQ(CPU_getflags().mmx, 0);
}

TEST_F(Cpu, NoIdentificationInstructionLeavesFlagsOff)
{
    null.os.SetNoCpuid(true);
    EXPECT_EQ(CPU_detect(), 2400000000u);
    EXPECT_EQ(CPU_getflags().mmx, 0);
    EXPECT_EQ(CPU_getflags().sse, 0);
    EXPECT_EQ(CPU_getflags().processorCount, 0);
    CPUFEATURES record;
    CPU_initfeatures(&record);
    EXPECT_STREQ(record.vendor, "AnonymousCPU");
    EXPECT_EQ(record.signature, 0u);
    EXPECT_EQ(record.hasCycleCounter, 0);
}

TEST_F(Cpu, FeatureRecordFromScriptedProcessor)
{
    Processor("GenuineIntel", Signature(6, 8, 3), kTsc | kSse);
    CPUFEATURES record;
    CPU_initfeatures(&record);
    EXPECT_STREQ(record.vendor, "GenuineIntel");
    EXPECT_EQ(record.signature, Signature(6, 8, 3));
    EXPECT_EQ(record.features, kTsc | kSse);
    EXPECT_EQ(record.hasCycleCounter, 1);
    Processor("GenuineIntel", Signature(4, 8, 3), kTsc); // family 4: no cycle counter
    // CPU_initfeatures works out the caller's record afresh on each call, so no reset is needed
    // between the two processors.
    CPU_initfeatures(&record);
    EXPECT_EQ(record.hasCycleCounter, 0);
}

// Measurement when the nominal rate is missing: five 200 ms windows of the performance counter,
// the first left out, then the second-smallest of the non-zero rest, times 5.
TEST_F(Cpu, MeasuredClockAndOverflowOfTheThirtyTwoBitForm)
{
    kvttest::ScopedScriptedTime clock(1000);
    // A zero nominal rate is what makes detection measure the clock.
    null.os.SetNominalMhz(0);
    Processor("GenuineIntel", Signature(6, 8, 3), kTsc);
    clock.time.SetPerfStep(1000000); // each counter read moves the clock 1 ms
    clock.time.SetCycleRate(5000000000ull);
    const std::uint32_t rate = CPU_detect();
    // The measured 5025000000 exceeds the 32-bit maximum of 4294967295, so the returned form
    // saturates instead of wrapping.
    EXPECT_EQ(rate, 0xFFFFFFFFu);
    // Each window spans 201 counter reads of 1 ms (the wait's own first read included):
    // 5e9 * 0.201 cycles, times 5. The u64 keeps what the u32 cannot.
    EXPECT_EQ(CPU_getfrequency()->clockRate, 5025000000ull);
    EXPECT_EQ(CPU_getflags().clockRate32, 0xFFFFFFFFu);
}

TEST_F(Cpu, MeasurementSkipsZeroSamples)
{
    kvttest::ScopedScriptedTime clock(1000);
    clock.time.SetPerfStep(1000000);
    // Pairs of reads per window: first discarded, then 0, 700, 0, 900 cycles.
    clock.time.ScriptCycles({0, 100, 1000, 1000, 2000, 2700, 3000, 3000, 4000, 4900});
    // The first window's 100 is dropped and the zeros are skipped, which leaves 700 and 900; the
    // second-smallest is 900.
    EXPECT_EQ(CPU_measureclock(), 900u);
    clock.time.ScriptCycles({0, 100, 1000, 1000, 2000, 2700, 3000, 3000, 4000, 4000});
    EXPECT_EQ(CPU_measureclock(), 700u); // only one non-zero sample
    clock.time.ScriptCycles({0, 8, 0, 7, 0, 5, 0, 6, 0, 9});
    EXPECT_EQ(CPU_measureclock(), 6u); // 7, 5, 6, 9 after the first: second-smallest
    clock.time.ScriptCycles({0, 8, 0, 0, 0, 0, 0, 0, 0, 0});
    EXPECT_EQ(CPU_measureclock(), 0u); // all zero after the first
}

TEST_F(Cpu, MeasuredRateIsFiveTimesTheSample)
{
    kvttest::ScopedScriptedTime clock(1000);
    clock.time.SetPerfStep(1000000);
    null.os.SetNominalMhz(0);
    Processor("GenuineIntel", Signature(6, 8, 3), kTsc);
    clock.time.ScriptCycles({0, 8, 0, 7, 0, 5, 0, 6, 0, 9});
    // The windows after the first give 7, 5, 6 and 9. The second-smallest is 6, and five windows
    // of 200 ms make a second, so the rate is 30.
    EXPECT_EQ(CPU_detect(), 30u);
    EXPECT_EQ(CPU_getfrequency()->clockRate, 30u);
}

TEST_F(Cpu, StuckCounterAndNoRateGiveAnEmptyRecord)
{
    kvttest::ScopedScriptedTime clock(1000); // the counter never moves: the guard ends each wait
    null.os.SetNominalMhz(0);
    Processor("GenuineIntel", Signature(6, 8, 3), kTsc);
    EXPECT_EQ(CPU_detect(), 0u);
    const CPUINFO* info = CPU_getfrequency();
    EXPECT_EQ(info->clockRate, 0u);
    // A rate of zero leaves the whole record empty, including the name and the processor count
    // that were scripted.
    EXPECT_EQ(info->name[0], '\0');
    EXPECT_EQ(info->processorCount, 0);
}

TEST(CpuFeatures, RealProcessorWordIsFilled)
{
    // This test does not use the fixture, so no null OS is put in place here.
    const CPUFEATURES& f = CPU_getfeatures();
#if defined(__x86_64__)
    EXPECT_NE(f.signature, 0u);
    EXPECT_TRUE(CPU_hassse()); // every x86-64 processor has SSE
    EXPECT_STRNE(f.vendor, "AnonymousCPU");
#else
    EXPECT_STREQ(f.vendor, "AnonymousCPU");
#endif
}

} // namespace
