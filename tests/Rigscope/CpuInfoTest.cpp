/*
 * Checks how processor facts are worked out from CPUID answers, /proc/cpuinfo and the cpufreq
 * files in sysfs. Tests fill a CPUID table and a fixture folder first, then build the run context,
 * acquire, and read results either from the collector's fields or from the serialized tree. CpuRun
 * bundles these steps and LeafValue looks up one leaf by path. The cache test brings its own CPUID
 * source, as it needs answers that change from one ask to the next.
 */
#include "CpuInfo.h"
#include "RigscopeTestSupport.h"

#include <gtest/gtest.h>

namespace rigscope::test
{
namespace
{

// Walks from the root node down one path part at a time, and takes the last part as a leaf name. A
// leaf that exists but is empty gives "", so "<missing>" tells an absent value from a blank one.
std::string LeafValue(const Serializer& s, const std::string& path)
{
    // "A/B/C": child nodes then a leaf.
    const SerializerNode* node = s.Root();
    std::size_t start = 0;
    while (node)
    {
        const std::size_t slash = path.find('/', start);
        // For the last part slash is npos, so the length is huge and substr cuts it at the end of
        // the string.
        const std::string part = path.substr(start, slash - start);
        if (slash == std::string::npos)
        {
            for (const auto& leaf : node->leaves)
                if (leaf.name == part)
                    return leaf.value;
            return "<missing>";
        }
        const SerializerNode* next = nullptr;
        for (const auto& child : node->children)
            if (child->name == part)
                next = child.get();
        // A part with no matching child leaves node null, which ends the loop and gives
        // "<missing>".
        node = next;
        start = slash + 1;
    }
    return "<missing>";
}

// Keeps one run and its collector together. The order is: fill the fixture and the CPUID table,
// Make, Acquire, then Leaf. The collector is built on the context that run holds, so cpu is
// declared after run and destroyed before it.
struct CpuRun
{
    TestRun run;
    std::unique_ptr<CpuInfo> cpu;
    bool acquired = false;

    // Builds the context; the fixture's clock rate is 2.4 GHz unless a test writes its own.
    RunContext& Make()
    {
        RunContext& ctx = run.Make();
        cpu = std::make_unique<CpuInfo>(ctx);
        return ctx;
    }
    bool Acquire()
    {
        acquired = cpu->Acquire();
        // Serializing happens even when Acquire failed, so a test can also check what a failed
        // collector writes. "R" is the enclosing node, which is why the paths given to Leaf start
        // below it, at CPU_Info.
        run.ctx->serializer.OpenNode("R");
        cpu->Serialize();
        run.ctx->serializer.CloseNode();
        return acquired;
    }
    std::string Leaf(const std::string& p)
    {
        return LeafValue(run.ctx->serializer, "CPU_Info/Processor/" + p);
    }
};

// Each case sets up the leaves one processor would answer. Leaf 1 EAX holds the signature:
// stepping in bits 0-3, model in 4-7, family in 8-11, extended model in 16-19 and extended family
// in 20-27. So 0x000006c0 is family 6 model 12, and 0x000005d0 is family 5 model 13.
TEST(CpuType, IdentifiesProcessorsByVendorFamilyAndModel)
{
    struct Case
    {
        const char* what;
        std::function<void(TableCpuid&)> setup;
        bool ok;
        std::string name;
    };
    const Case cases[] = {
        {"Intel family 15 brand with 14 leading blanks",
         [](TableCpuid& t)
         {
             SetVendor(t, "GenuineIntel");
             t.Set(1, 0, CpuidRegs{0x00000f24, 0, 0, 0});
             // Leaf 0x80000000 answers with the highest extended leaf. The brand text lies in
             // 0x80000002 to 0x80000004, so this is the lowest answer that still covers all of it.
             t.Set(0x80000000u, 0, CpuidRegs{0x80000004u, 0, 0, 0});
             SetBrand(t, std::string(14, ' ') + "Intel(R) Pentium(R) 4 CPU 2.40GHz");
         },
         true, "Intel(R) Pentium(R) 4 CPU 2.40GHz"},
        {"Intel family 6 with extended leaves reads its brand",
         [](TableCpuid& t)
         {
             SetVendor(t, "GenuineIntel");
             t.Set(1, 0, CpuidRegs{0x000906ea, 0, 0, 0});
             t.Set(0x80000000u, 0, CpuidRegs{0x80000008u, 0, 0, 0});
             SetBrand(t, "Intel(R) Core(TM) i7-8700 CPU @ 3.20GHz");
         },
         true, "Intel(R) Core(TM) i7-8700 CPU @ 3.20GHz"},
        {"Intel family 6 model 7 without bit 31 uses the table", PentiumThree, true, "Pentium III"},
        {"Intel family 6 model 12 without extended leaves fails",
         [](TableCpuid& t)
         {
             SetVendor(t, "GenuineIntel");
             // No extended leaves are set, so there is no brand to read, and the case expects a
             // failure with an empty name.
             t.Set(1, 0, CpuidRegs{0x000006c0, 0, 0, 0});
         },
         false, ""},
        {"AMD family 5 model 13 keeps its final blank",
         [](TableCpuid& t)
         {
             SetVendor(t, "AuthenticAMD");
             t.Set(1, 0, CpuidRegs{0x000005d0, 0, 0, 0});
         },
         true, "K6-2+/III+ "},
        {"AMD brand with leading blanks is stored whole",
         [](TableCpuid& t)
         {
             SetVendor(t, "AuthenticAMD");
             t.Set(1, 0, CpuidRegs{0x00000f00, 0, 0, 0});
             t.Set(0x80000000u, 0, CpuidRegs{0x80000008u, 0, 0, 0});
             // The two leading blanks must survive here, while the Intel case above expects its 14
             // to be dropped.
             SetBrand(t, "  AMD Athlon(tm) 64");
         },
         true, "  AMD Athlon(tm) 64"},
        {"UMC identification string with its final blank",
         [](TableCpuid& t)
         {
             // A vendor id is always 12 bytes across EBX, EDX and ECX, so the final blank is part
             // of the id and has to match.
             SetVendor(t, "UMC UMC UMC ");
             t.Set(1, 0, CpuidRegs{0x00000410, 0, 0, 0});
         },
         true, "U5D"},
        {"NSC any model", [](TableCpuid& t) { SetVendor(t, "Geode by NSC"); }, true, "Cx486SLC/DLC/Cx486S"},
        {"Intel family 15 with an unknown extended family",
         [](TableCpuid& t)
         {
             // Bits 20-27 hold 3, an extended family the lookup does not name. That still counts
             // as success, with the name "Unknown", unlike the failing case above.
             SetVendor(t, "GenuineIntel");
             t.Set(1, 0, CpuidRegs{0x00300f00, 0, 0, 0});
         },
         true, "Unknown"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        CpuRun r;
        // The table is filled before the context is made, and the vendor is acquired before the
        // type, because the type lookup takes the vendor's index.
        c.setup(r.run.cpuid);
        RunContext& ctx = r.Make();
        CpuVendor vendor(ctx);
        ASSERT_TRUE(vendor.Acquire());
        CpuType type(ctx);
        EXPECT_EQ(type.Acquire(vendor.Index()), c.ok);
        EXPECT_EQ(type.name, c.name);
        // The error line must appear exactly when Acquire fails, so an "Unknown" name must not
        // print it.
        EXPECT_EQ(r.run.HasLine("*** Unable to retrieve CPU type."), !c.ok);
    }
}

// A vendor id that is not recognised makes Acquire return false, yet the document is still
// written, with "Unknown", an empty id and "n/a" in place of a clock rate.
TEST(CpuVendor, UnknownVendorFailsTheWholeCollector)
{
    CpuRun r;
    BasicMachine(r.run.fixture);
    SetVendor(r.run.cpuid, "HygonGenuine");
    r.Make();
    EXPECT_FALSE(r.Acquire());
    EXPECT_EQ(r.Leaf("Vendor"), "Unknown");
    EXPECT_EQ(r.Leaf("Vendor_ID"), "");
    EXPECT_EQ(r.Leaf("Clock_Speed"), "n/a Mhz");
}

// Follows one Intel processor from raw registers to leaves. EBX bits 16-23 of leaf 1 are 0x10,
// hence 16 logical processors, which count because EDX bit 28 (HTT) is set. EDX bit 18, the serial
// number flag, is clear in 0x1f8bfbff, hence "False".
TEST(CpuFeatures, ReadsFlagsLogicalCountAndExtendedCache)
{
    CpuRun r;
    r.run.fixture.File("/proc/cpuinfo", "cpu MHz : 3000.000\n");
    TableCpuid& t = r.run.cpuid;
    SetVendor(t, "GenuineIntel");
    // Family 6, extended model 9, model 14; HTT with 16 logical processors.
    t.Set(1, 0, CpuidRegs{0x000906ea, 0x10100800, 0, 0x1f8bfbff});
    t.Set(0x80000000u, 0, CpuidRegs{0x80000008u, 0, 0, 0});
    SetBrand(t, "Intel(R) Core(TM) i7-8700 CPU @ 3.20GHz");
    // The L2 size in KB is the upper half of ECX: 0x0100 is 256.
    t.Set(0x80000006u, 0, CpuidRegs{0, 0, 0x01006040, 0}); // 256 KB L2; leaf 0x80000005 is all zeros
    r.Make();
    ASSERT_TRUE(r.Acquire());
    EXPECT_EQ(r.Leaf("Features/FPU"), "True");
    EXPECT_EQ(r.Leaf("Features/SSE2"), "True");
    EXPECT_EQ(r.Leaf("Features/Serial"), "False");
    EXPECT_EQ(r.Leaf("Extended_Features/Hyper_Threading_Support"), "True");
    EXPECT_EQ(r.Leaf("Extended_Features/Logical_Processors_Per_Physical"), "16");
    // Leaf 0x80000001 is not set in the table and answers zeros, so the extended flags read as
    // absent.
    EXPECT_EQ(r.Leaf("Extended_Features/MMX_Plus"), "False");
    EXPECT_EQ(r.Leaf("Cache/Level1Cache"), "<missing>") << "a size of 0 is unknown";
    EXPECT_EQ(r.Leaf("Cache/Level2Cache"), "256.0");
    EXPECT_EQ(r.Leaf("Type_Specifics/Family"), "6");
    EXPECT_EQ(r.Leaf("Type_Specifics/ExtendedModel"), "9");
    EXPECT_EQ(r.Leaf("Type_Specifics/Model"), "14");
    EXPECT_EQ(r.Leaf("Clock_Speed"), "3000 Mhz");
    // The summary joins vendor, brand and clock. The brand text brings its own "Intel(R)", so the
    // word shows twice.
    EXPECT_EQ(r.cpu->Summary(), "Intel Intel(R) Core(TM) i7-8700 CPU @ 3.20GHz 3000 Mhz");
}

// In leaf 0x80000001, EDX 0xC0480000 has bits 31, 30, 22 and 19 set: 3DNow!, its extension, the
// MMX extensions and multiprocessor support. Leaf 0x80000007 gives 0x7, whose bit 0 is the
// temperature sensor and bit 2 the voltage control.
TEST(CpuFeatures, AmdExtendedLeavesGiveThreeDNowAndPowerBits)
{
    CpuRun r;
    TableCpuid& t = r.run.cpuid;
    SetVendor(t, "AuthenticAMD");
    t.Set(1, 0, CpuidRegs{0x00000681, 0x00000800, 0, 0x0383fbff}); // no HTT: one logical processor
    t.Set(0x80000000u, 0, CpuidRegs{0x80000008u, 0, 0, 0});
    t.Set(0x80000001u, 0, CpuidRegs{0, 0, 0, 0xC0480000u});
    // The top byte of ECX is the L1 data size and that of EDX the L1 instruction size, both in KB:
    // 0x40 + 0x40 gives 128. Leaf 0x80000006 stays unset, so no L2 size is written.
    t.Set(0x80000005u, 0, CpuidRegs{0, 0, 0x40000000u, 0x40000000u});
    t.Set(0x80000007u, 0, CpuidRegs{0, 0, 0, 0x7});
    r.Make();
    ASSERT_TRUE(r.Acquire());
    EXPECT_EQ(r.Leaf("Features/_3DNow"), "True");
    EXPECT_EQ(r.Leaf("Features/_3DNowPlus"), "True");
    EXPECT_EQ(r.Leaf("Features/SSE_MMX"), "True");
    EXPECT_EQ(r.Leaf("Extended_Features/Multiple_Processor_Support"), "True");
    EXPECT_EQ(r.Leaf("Extended_Features/Logical_Processors_Per_Physical"), "1");
    EXPECT_EQ(r.Leaf("Extended_Features/Voltage_ID"), "True");
    EXPECT_EQ(r.Leaf("Extended_Features/Temperature_Sense_Diode"), "True");
    EXPECT_EQ(r.Leaf("Cache/Level1Cache"), "128.0");
    EXPECT_EQ(r.Leaf("Cache/Level2Cache"), "<missing>");
}

// The low byte of EAX says how often leaf 2 must be asked, and the other bytes of the four
// registers are cache descriptors. 0x00066601 therefore asks once and carries 0x66 (8 KB data) and
// 0x06 (8 KB instruction), giving 16.0. A level never described is missing from the output,
// whereas 0x40 stores an L2 of 0.0.
TEST(CpuFeatures, CacheDescriptorsRaiseRunningMaxima)
{
    struct Case
    {
        const char* what;
        std::vector<CpuidRegs> rounds; // answers of leaf 2 in order (the first holds the count)
        std::string l1, l2, l3;
    };
    // Sizes of one level only ever rise: 0x41 sets 128 and a later 0x40 leaves it, while 0x45 in a
    // second round lifts it to 2048. The trace cache counts only when nothing else gives L1: 0x0A
    // and 0x08 make 8 + 16 = 24 with the 12 of 0x70 left out, but 0x70 alone gives 12.
    const Case cases[] = {
        {"unknown 0xB0 stores nothing",
         {{0x000000b0u << 8 | 1, 0, 0, 0}},
         "<missing>",
         "<missing>",
         "<missing>"},
        {"0x66 and 0x06 add data and instruction",
         {{0x00066601u, 0, 0, 0}},
         "16.0",
         "<missing>",
         "<missing>"},
        {"0x0A, 0x08, 0x70: trace cache not added",
         {{0x70080a01u, 0, 0, 0}},
         "24.0",
         "<missing>",
         "<missing>"},
        {"0x70 alone gives the trace size", {{0x00007001u, 0, 0, 0}}, "12.0", "<missing>", "<missing>"},
        {"0x40 alone: no L2", {{0x00004001u, 0, 0, 0}}, "<missing>", "0.0", "<missing>"},
        {"0x41 then 0x40 keeps 128", {{0x00404101u, 0, 0, 0}}, "<missing>", "128.0", "<missing>"},
        {"registers EBX, ECX, EDX carry descriptors",
         {{0x01, 0x00000022u, 0x00000043u, 0x0000000cu}},
         "16.0",
         "512.0",
         "512.0"},
        {"a count byte of 2 asks twice",
         {{0x00004102u, 0, 0, 0}, {0x00004502u, 0, 0, 0}},
         "<missing>",
         "2048.0",
         "<missing>"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        // Leaf 2 answers change between asks, as on the processors that need several.
        class Rounds final : public CpuidSource
        {
        public:
            explicit Rounds(const std::vector<CpuidRegs>& r) : m_rounds(r) {}
            CpuidRegs Query(std::uint32_t leaf, std::uint32_t) override
            {
                if (leaf == 0)
                {
                    // The highest basic leaf is 2, just enough for the descriptors, and the vendor
                    // text is spread over EBX, EDX and ECX in that order.
                    CpuidRegs v{2, 0, 0, 0};
                    std::memcpy(&v.ebx, "Genu", 4);
                    std::memcpy(&v.edx, "ineI", 4);
                    std::memcpy(&v.ecx, "ntel", 4);
                    return v;
                }
                if (leaf == 1)
                    return CpuidRegs{0x00000f24, 0, 0, 0};
                if (leaf == 2)
                    return m_rounds[std::min(m_next++, m_rounds.size() - 1)];
                // Zeros for everything else mean no extended leaves, so the cache sizes can come
                // only from leaf 2.
                return {};
            }

        private:
            std::vector<CpuidRegs> m_rounds;
            std::size_t m_next = 0;
        } source(c.rounds);
        TestRun run;
        // The context is built by hand so that it reads this source instead of the run's CPUID
        // table. The lookup passed as a lambda finds no value for any name.
        RunContext ctx(
            SysRoot(run.fixture.Root()), source, run.clock, run.spawner,
            [](const char*) { return std::optional<std::string>(); }, run.err);
        CpuInfo cpu(ctx);
        ASSERT_TRUE(cpu.Acquire());
        ctx.serializer.OpenNode("R");
        cpu.Serialize();
        ctx.serializer.CloseNode();
        EXPECT_EQ(LeafValue(ctx.serializer, "CPU_Info/Processor/Cache/Level1Cache"), c.l1);
        EXPECT_EQ(LeafValue(ctx.serializer, "CPU_Info/Processor/Cache/Level2Cache"), c.l2);
        EXPECT_EQ(LeafValue(ctx.serializer, "CPU_Info/Processor/Cache/Level3Cache"), c.l3);
    }
}

// Equal samples need not stand together: 5 occurs three times apart and wins. In 4, 9, 4, 9 both
// occur twice, and the smaller is taken. With no samples the result is 0.
TEST(CpuClockSpeed, MostFrequentValueTakesTheLongestRunThenTheSmallest)
{
    struct Case
    {
        const char* what;
        std::vector<double> samples;
        double want;
    };
    const Case cases[] = {
        {"three equal of eight", {9, 5, 7, 5, 8, 5, 1, 2}, 5},
        {"all distinct gives the smallest", {8, 7, 6, 5, 4, 3, 2, 1}, 1},
        {"two runs of two give the smaller", {4, 9, 4, 9, 1, 2, 3, 5}, 4},
        {"empty", {}, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(MostFrequentValue(c.samples), c.want);
    }
}

// The sources are tried in order: base_frequency, cpuinfo_max_freq, then the first "cpu MHz" line.
// Sysfs gives kHz, so 3600000 becomes 3600. Fractions are cut, not rounded: 1999.9 gives 1999.
// Text or a number too large to hold counts as no value.
TEST(CpuClockSpeed, MeasuresTheNominalRateFromSysOrProc)
{
    struct Case
    {
        const char* what;
        std::vector<std::pair<std::string, std::string>> files;
        std::string text;
    };
    const std::string freq = "/sys/devices/system/cpu/cpu0/cpufreq/";
    const Case cases[] = {
        {"base frequency first",
         {{freq + "base_frequency", "3600000\n"},
          {freq + "cpuinfo_max_freq", "4700000\n"},
          {"/proc/cpuinfo", "cpu MHz : 800.0\n"}},
         "3600"},
        {"only the maximum frequency", {{freq + "cpuinfo_max_freq", "4700000"}}, "4700"},
        {"cpu MHz of /proc/cpuinfo",
         {{"/proc/cpuinfo", "processor\t: 0\ncpu MHz\t\t: 2445.414\ncpu MHz : 1.0\n"}},
         "2445"},
        {"bad sysfs values fall through",
         {{freq + "base_frequency", "fast\n"}, {"/proc/cpuinfo", "cpu MHz : 1999.9"}},
         "1999"},
        {"no rate at all", {{"/proc/cpuinfo", "processor : 0\n"}}, "n/a"},
        {"huge number", {{freq + "base_frequency", "99999999999999999999999\n"}}, "n/a"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        TestRun run;
        for (const auto& [path, content] : c.files)
            run.fixture.File(path, content);
        CpuClockSpeed clock(run.Make());
        // Acquire succeeds even when no rate is found, so a machine that hides its clock shows
        // "n/a" without failing the collector.
        EXPECT_TRUE(clock.Acquire());
        EXPECT_TRUE(clock.IsAcquired());
        EXPECT_EQ(clock.text, c.text);
    }
}

TEST(CpuClockSpeed, BusyWaitEndsAfterTheTargetOnTheScriptedClock)
{
    ScriptedClock clock(1'000'000); // 1 ms per read
    BusyWaitMs(clock, 50);
    // 50 steps of 1'000'000 ns reach the target exactly, and one step more would read 51'000'000.
    EXPECT_EQ(clock.Now(), 50'000'000);
    ScriptedClock none;
    none.SetHasCounter(false);
    BusyWaitMs(none, 50);
    EXPECT_EQ(none.Now(), 0) << "without a counter the wait returns at once";
}

// A row counts only if all of it parses. Leaf 8 has a bad EAX, leaf 9 lacks EDX, and the EAX of
// leaf 0xa does not fit 32 bits, so three rows remain. The last has no newline and still counts.
TEST(CpuidTable, ParsesRecordedRowsAndIgnoresTheRest)
{
    TableCpuid t;
    const int rows =
        t.Parse("CPU:\n"
                "   0x00000000 0x00: eax=0x00000010 ebx=0x68747541 ecx=0x444d4163 edx=0x69746e65\n"
                "   0x00000007 0x01: eax=0x1 ebx=0x2 ecx=0x3 edx=0x4\n"
                "   0x00000008 0x00: eax=0xZZ ebx=0x2 ecx=0x3 edx=0x4\n"
                "   0x00000009 0x00: eax=0x1 ebx=0x2 ecx=0x3\n"
                "   0x0000000a 0x00: eax=0x100000000 ebx=0 ecx=0 edx=0\n"
                "\x01\xff garbage\n"
                "   0x80000000 0x00: eax=0x80000008 ebx=0x0 ecx=0x0 edx=0x0");
    EXPECT_EQ(rows, 3);
    EXPECT_EQ(t.Query(0).ebx, 0x68747541u);
    EXPECT_EQ(t.Query(7, 1).edx, 4u);
    EXPECT_EQ(t.Query(7, 0).edx, 0u) << "unlisted sub-leaves answer zeros";
    // The EBX of this row was readable, but nothing of a refused row is kept.
    EXPECT_EQ(t.Query(8).ebx, 0u);
    EXPECT_EQ(t.Query(0x80000000u).eax, 0x80000008u);
}

} // namespace
} // namespace rigscope::test
