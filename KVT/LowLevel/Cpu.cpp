/*
 * Identifies the processor and finds its clock rate, keeping the results in g_flags and copying
 * them to g_info and g_lowLevelConfig. The first CPU_detect reads the identification leaves,
 * applies the environment overrides and takes the rate from the operating system or, failing that,
 * from a measurement; later calls only rebuild g_info. CPU_getname derives its name from the same
 * flags, overrides included. CPU_getfeatures and the leaf readers take another path: they ask the
 * real processor and ignore the overrides.
 */
#include "LowLevel/Cpu.h"

#include <climits>
#include <cstring>

#include "Host/Os.h"
#include "Host/Time.h"
#include "LowLevel/LowLevel.h"

namespace
{

CPUFLAGS g_flags;
CPUINFO g_info;
// Keeps the last name found, and stays "Pentium" while no known vendor has been seen.
char g_name[16] = "Pentium";

constexpr std::uint32_t kMeasureSamples = 5;
constexpr std::uint32_t kWaitGuardReads = 1000000;

// The 12 characters lie in EBX, EDX, ECX order: "Genu", "ineI" and "ntel" for GenuineIntel.
void VendorText(const host::CpuidRegs& r, char (&out)[13])
{
    std::memcpy(out + 0, &r.ebx, 4);
    std::memcpy(out + 4, &r.edx, 4);
    std::memcpy(out + 8, &r.ecx, 4);
    out[12] = '\0';
}

// Decimal like atoi in the C locale: blanks, a sign, leading digits; saturates at the i32 range.
std::int32_t ParseDecimal(const char* s)
{
    while (*s == ' ' || (*s >= '\t' && *s <= '\r'))
        ++s;
    bool negative = false;
    if (*s == '+' || *s == '-')
        negative = *s++ == '-';
    std::int64_t v = 0;
    for (; *s >= '0' && *s <= '9'; ++s)
    {
        v = v * 10 + (*s - '0');
        // Clamping at 2147483648 after each digit keeps v from overflowing and still lets the
        // negative limit through: "-99999999999" gives -2147483648, "99999999999" gives
        // 2147483647.
        if (v > static_cast<std::int64_t>(INT_MAX) + 1)
            v = static_cast<std::int64_t>(INT_MAX) + 1;
    }
    if (negative)
        v = -v;
    if (v > INT_MAX)
        v = INT_MAX;
    return static_cast<std::int32_t>(v);
}

// An unset variable leaves the detected flag as it is. A set one replaces it with its number, so
// text that doesn't start with a number turns the flag off.
void Override(host::Os& os, const char* name, std::int32_t& flag)
{
    if (const char* value = os.GetEnv(name))
        flag = ParseDecimal(value);
}

// Reads the performance counter until it has advanced by n counts, or until it stays at its
// starting value for the guard's number of reads.
void WaitCounts(host::Time& time, std::uint64_t n)
{
    const std::uint64_t start = time.PerfCounter();
    // Counts reads equal to start, so a counter that stands still ends the wait instead of hanging
    // the caller.
    std::uint32_t stuck = 0;
    for (;;)
    {
        const std::uint64_t now = time.PerfCounter();
        // The unsigned difference stays right when the counter wraps past its top value.
        if (now - start >= n)
            return;
        if (now == start && ++stuck >= kWaitGuardReads)
            return;
    }
}

void FirstDetection()
{
    g_flags = CPUFLAGS{};
    host::Os& os = host::GetOs();
    host::CpuidRegs r;
    // On x86-64 the identification instruction always exists; without it (another processor, or a
    // scripted one) every extension stays off and only the clock rate is looked for.
    if (os.Cpuid(0, r))
    {
        g_flags.processorCount = os.ProcessorCount();
        const std::uint32_t maxLeaf = r.eax;
        VendorText(r, g_flags.vendor);
        if (maxLeaf != 0)
        {
            if (std::strcmp(g_flags.vendor, "GenuineIntel") == 0)
                g_flags.intel = 1;
            else if (std::strcmp(g_flags.vendor, "AuthenticAMD") == 0)
                g_flags.amd = 1;
            else if (std::strcmp(g_flags.vendor, "CyrixInstead") == 0)
                g_flags.cyrix = 1;
            else if (std::strcmp(g_flags.vendor, "CentaurHauls") == 0)
                g_flags.centaur = 1;

            host::CpuidRegs leaf1;
            os.Cpuid(1, leaf1);
            // Only the base fields are used: 0x906EA gives family 6, model 14, stepping 10.
            g_flags.family = static_cast<std::int32_t>((leaf1.eax >> 8) & 0xF);
            g_flags.model = static_cast<std::int32_t>((leaf1.eax >> 4) & 0xF);
            g_flags.stepping = static_cast<std::int32_t>(leaf1.eax & 0xF);
            g_flags.family6OrLater = g_flags.family >= 6;

            host::CpuidRegs ext;
            os.Cpuid(0x80000000u, ext);
            // Leaf 0x80000000 reports the highest extended leaf, so its answer must be above that
            // number before leaf 0x80000001 can be read.
            if (g_flags.amd && ext.eax > 0x80000000u)
            {
                host::CpuidRegs ext1;
                os.Cpuid(0x80000001u, ext1);
                g_flags.amd3dnow = (ext1.edx >> 31) & 1;
                g_flags.extendedMmx = (ext1.edx >> 22) & 1;
            }

            const std::uint32_t edx = leaf1.edx;
            g_flags.sse2 = (edx >> 26) & 1;
            g_flags.mmx = (edx >> 23) & 1;
            g_flags.sse = (edx >> 25) & 1;
            g_flags.timeStampCounter = (edx >> 4) & 1;
            g_flags.conditionalMoves = (edx >> 15) & 1;
            // SSE includes the extended MMX instructions. This runs before the overrides, so
            // ISSSE=0 leaves extendedMmx set and ISMOVNT is the one that changes it.
            if (g_flags.sse)
                g_flags.extendedMmx = 1;
            Override(os, "ISMMX", g_flags.mmx);
            Override(os, "ISK3D", g_flags.amd3dnow);
            Override(os, "ISSSE", g_flags.sse);
            Override(os, "ISSSE2", g_flags.sse2);
            Override(os, "ISMOVNT", g_flags.extendedMmx);
        }
    }

    const std::uint64_t mhz = os.NominalMhz();
    std::uint64_t rate = mhz * 1000000ull;
    // The measurement covers a fifth of a second, so 600000000 cycles give 3000000000 Hz.
    if (rate == 0)
        rate = static_cast<std::uint64_t>(CPU_measureclock()) * 5u;
    g_flags.clockRate = rate;
    const auto low = static_cast<std::uint32_t>(rate);
    // 3200 MHz gives 3200000000, which fits; 5000 MHz doesn't fit in 32 bits and is stored as
    // 0xFFFFFFFF.
    g_flags.clockRate32 = ((rate >> 32) != 0 || low == 0xFFFFFFFFu) ? 0xFFFFFFFFu : low;
    // Set even when no rate was found, so later calls don't repeat the measurement.
    g_flags.detected = 1;

    g_lowLevelConfig.processorCount = g_flags.processorCount;
    g_lowLevelConfig.family6OrLater = g_flags.family6OrLater;
    g_lowLevelConfig.hasTimeStampCounter = g_flags.timeStampCounter;
    g_lowLevelConfig.vendorIntel = g_flags.intel;
}

// Zeroing first and copying at most size - 1 characters keeps the text terminated and the rest of
// the field 0; longer text is cut.
void CopyText(char* out, std::size_t size, const char* text)
{
    std::memset(out, 0, size);
    std::strncpy(out, text, size - 1);
}

// Without identification the record is still usable: the vendor reads "AnonymousCPU" and the other
// fields are 0.
void InitFeatures(host::Os& os, CPUFEATURES* record)
{
    std::memset(record, 0, sizeof *record);
    std::memcpy(record->vendor, "AnonymousCPU", 13);
    host::CpuidRegs r;
    if (!os.Cpuid(0, r))
        return;
    VendorText(r, record->vendor);
    host::CpuidRegs leaf1;
    os.Cpuid(1, leaf1);
    record->signature = leaf1.eax;
    record->features = leaf1.edx;
    const std::uint32_t family = (leaf1.eax >> 8) & 0xF;
    record->hasCycleCounter = leaf1.eax != 0 && family > 4 && (leaf1.edx & CPUFEATURE_TSC) != 0;
}

} // namespace

void CPU_initfeatures(CPUFEATURES* record)
{
    InitFeatures(host::GetOs(), record);
}

// The static is filled once, even if several threads arrive together, and later calls return the
// same record.
const CPUFEATURES& CPU_getfeatures()
{
    // Always the real processor: a scripted back end installed by a test does not change it.
    static const CPUFEATURES record = []
    {
        CPUFEATURES r;
        InitFeatures(host::RealOs(), &r);
        return r;
    }();
    return record;
}

bool CPU_hasidentification()
{
    host::CpuidRegs r;
    return host::RealOs().Cpuid(0, r);
}

bool CPU_readleaf(std::uint32_t leaf, std::uint32_t out[4])
{
    out[0] = out[1] = out[2] = out[3] = 0;
    host::Os& os = host::RealOs();
    host::CpuidRegs range;
    // The mask picks the leaf that reports the limit of the range: leaf 7 is checked against leaf
    // 0, and 0x80000001 against 0x80000000.
    if (!os.Cpuid(leaf & 0x80000000u, range) || range.eax < leaf)
        return false;
    host::CpuidRegs r;
    os.Cpuid(leaf, r);
    out[0] = r.eax;
    out[1] = r.ebx;
    out[2] = r.ecx;
    out[3] = r.edx;
    return true;
}

bool CPU_hascarrylessmultiply()
{
    static const bool has = []
    {
        std::uint32_t leaf1[4];
        return CPU_readleaf(1, leaf1) && ((leaf1[2] >> 1) & 1u) != 0;
    }();
    return has;
}

std::uint32_t CPU_measureclock()
{
    host::Time& time = host::GetTime();
    const std::uint64_t window = time.PerfFrequency() / 5; // counts of 200 ms
    std::uint32_t samples[kMeasureSamples];
    for (std::uint32_t& sample : samples)
    {
        // Waiting for the counter to move starts the window on a fresh count, not part-way through
        // one.
        WaitCounts(time, 1);
        const std::uint64_t start = time.CycleCounter();
        WaitCounts(time, window);
        // 32 bits hold the cycles of 200 ms up to about 21 GHz.
        sample = static_cast<std::uint32_t>(time.CycleCounter() - start);
    }
    // Leave out the first sample and every zero one; the second-smallest of the rest, or the only one.
    std::uint32_t smallest = 0;
    std::uint32_t second = 0;
    int nonZero = 0;
    for (std::uint32_t i = 1; i < kMeasureSamples; ++i)
    {
        const std::uint32_t s = samples[i];
        if (s == 0)
            continue;
        ++nonZero;
        // With 640, 600, 0, 620 the pair (smallest, second) goes from (640, 0) to (600, 640),
        // skips the zero and ends at (600, 620), so 620 is returned. The nonZero == 2 test below
        // admits a second value that isn't smaller than the first, while second is still 0.
        if (nonZero == 1 || s < smallest)
        {
            second = nonZero == 1 ? 0 : smallest;
            smallest = s;
        }
        else if (nonZero == 2 || s < second)
        {
            second = s;
        }
    }
    return nonZero >= 2 ? second : smallest;
}

// When no rate was found, g_info is cleared and 0 returned. g_info is rewritten in place, so a
// pointer from CPU_getfrequency shows the new contents after each call.
std::uint32_t CPU_detect()
{
    if (!g_flags.detected)
        FirstDetection();
    if (g_flags.clockRate32 == 0)
    {
        std::memset(&g_info, 0, sizeof g_info);
        return 0;
    }
    g_info.clockRate = g_flags.clockRate;
    CopyText(g_info.name, sizeof g_info.name, CPU_getname());
    g_info.processorCount = g_flags.processorCount;
    CopyText(g_info.vendor, sizeof g_info.vendor, g_flags.vendor);
    g_info.family = g_flags.family;
    g_info.model = g_flags.model;
    g_info.stepping = g_flags.stepping;
    g_info.family6OrLater = g_flags.family6OrLater;
    g_info.intel = g_flags.intel;
    g_info.amd = g_flags.amd;
    g_info.cyrix = g_flags.cyrix;
    g_info.centaur = g_flags.centaur;
    g_info.timeStampCounter = g_flags.timeStampCounter;
    g_info.conditionalMoves = g_flags.conditionalMoves;
    g_info.extendedMmx = g_flags.extendedMmx;
    g_info.mmx = g_flags.mmx;
    g_info.sse = g_flags.sse;
    g_info.sse2 = g_flags.sse2;
    g_info.amd3dnow = g_flags.amd3dnow;
    return g_flags.clockRate32;
}

const CPUINFO* CPU_getfrequency()
{
    return &g_info;
}

// Each nested test refines the name, and the last assignment wins. An Intel family 6 with mmx and
// sse gives "Pentium3", while sse2 gives "Pentium4" whatever the family. Without a known vendor
// the earlier g_name stays.
const char* CPU_getname()
{
    const CPUFLAGS& f = g_flags;
    const char* name = nullptr;
    if (f.intel)
    {
        name = "Pentium";
        if (f.family6OrLater)
        {
            name = "PentiumPro";
            if (f.mmx)
            {
                name = "Pentium2";
                if (f.sse)
                    name = "Pentium3";
            }
        }
        if (f.sse2)
            name = "Pentium4";
    }
    else if (f.amd)
    {
        name = "K6";
        if (f.amd3dnow)
        {
            name = "K6-2";
            if (f.family6OrLater)
            {
                name = "Athlon";
                if (f.sse)
                {
                    name = "AthlonXP";
                    if (f.processorCount >= 2)
                        name = "AthlonMP";
                }
            }
        }
    }
    else if (f.cyrix)
    {
        name = "Cyrix";
    }
    else if (f.centaur)
    {
        name = "WinChip";
    }
    if (name)
        CopyText(g_name, sizeof g_name, name);
    return g_name;
}

std::uint64_t CPU_readcyclecounter()
{
    return host::GetTime().CycleCounter();
}

// Refers to the live flags, which are all zero until the first CPU_detect.
const CPUFLAGS& CPU_getflags()
{
    return g_flags;
}

// The statics inside CPU_getfeatures and CPU_hascarrylessmultiply keep their values, as they
// describe the real processor.
void CPU_testreset()
{
    g_flags = CPUFLAGS{};
    std::memset(&g_info, 0, sizeof g_info);
    CopyText(g_name, sizeof g_name, "Pentium");
    g_lowLevelConfig.processorCount = 0;
    g_lowLevelConfig.family6OrLater = 0;
    g_lowLevelConfig.hasTimeStampCounter = 0;
    g_lowLevelConfig.vendorIntel = 0;
}
