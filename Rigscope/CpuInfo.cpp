/*
 * Identifies the processor through CPUID, measures its clock and writes the results to the
 * serializer. CpuInfo runs the steps in a fixed order: the vendor index found first decides which
 * extended leaves may be asked and which name table applies, and the family and model read next
 * are needed for the features. The clock comes last and combines a nominal rate from the system
 * files with timed busy waits. The parts share the RunContext, which supplies the CPUID source,
 * the clock, the system files and the error log. Serialize is meant to run after Acquire, as it
 * writes whatever the fields hold.
 */
#include "CpuInfo.h"

#include "Linux/Clock.h"
#include "Linux/CpuidSource.h"
#include "RunContext.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace rigscope
{

namespace
{

// The position in this table is the vendor number used throughout, so the rows must stay in the
// order of the Vendor enum. Row 0 is the fallback and takes no part in the search.
constexpr CpuVendorEntry kVendors[] = {
    {"", "Unknown"},
    {"GenuineIntel", "Intel"},
    {"AuthenticAMD", "AMD"},
    {"AMD ISBETTER", "AMD"},
    {"CyrixInstead", "Cyrix"},
    {"NexGenDriven", "NexGen"},
    {"CentaurHauls", "Centaur"},
    {"RiseRiseRise", "Rise"},
    {"UMC UMC UMC ", "UMC"},
    {"GenuineTMx86", "TMx86"},
    {"Geode by NSC", "NSC"},
};

// Each value is an index into kVendors; a new vendor needs a row there at the same position.
enum Vendor
{
    kUnknown = 0,
    kIntel = 1,
    kAmd = 2,
    // A second id string of the same maker; both switches below treat it like kAmd.
    kAmdOld = 3,
    kCyrix = 4,
    kNexGen = 5,
    kCentaur = 6,
    kRise = 7,
    kUmc = 8,
    kTransmeta = 9,
    kNsc = 10,
};

bool Bit(std::uint32_t value, int bit)
{
    return ((value >> bit) & 1u) != 0;
}

// Stores the low byte first, the order in which CPUID packs text: 0x756E6547 becomes "Genu".
void Put4(char* out, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        out[i] = static_cast<char>((v >> (8 * i)) & 0xFF);
}

struct NameRow
{
    int family;
    int model; // -1: any model
    const char* name;
};

// The first matching row wins, so a row with model -1 would hide later rows of its family. Null
// means that no row matches.
const char* FindName(std::span<const NameRow> rows, int family, int model)
{
    for (const NameRow& r : rows)
    {
        if (r.family == family && (r.model < 0 || r.model == model))
            return r.name;
    }
    return nullptr;
}

// Family 15 has no rows because Identify decides it from the extended family.
constexpr NameRow kIntelNames[] = {
    {3, -1, "Newer 80386 family"},
    {4, 0, "80486DX-25/33"},
    {4, 1, "80486DX-50"},
    {4, 2, "80486SX"},
    {4, 3, "80486DX2"},
    {4, 7, "80486DX2"},
    {4, 4, "80486SL"},
    {4, 5, "80486SX2"},
    {4, 8, "80486DX4"},
    {4, 9, "80486DX4"},
    {5, 0, "P5"},
    {5, 1, "P5"},
    {5, 2, "P54C"},
    {5, 7, "P54C"},
    {5, 3, "P24T"},
    {5, 4, "P55C"},
    {5, 8, "P55C"},
    {6, 0, "P6"},
    {6, 1, "P6"},
    {6, 3, "Pentium II"},
    {6, 5, "Pentium II"},
    {6, 6, "Pentium II"},
    {6, 7, "Pentium III"},
    {6, 8, "Pentium III"},
    {6, 10, "Pentium III"},
    {6, 11, "Pentium III"},
    {7, -1, "Merced (IA-64)"},
};

constexpr NameRow kAmdNames[] = {
    {4, 3, "80486DX2"}, {4, 7, "80486DX2"},  {4, 8, "80486DX4"}, {4, 9, "80486DX4"}, {4, 14, "5x86"},
    {4, 15, "5x86WB"},  {5, 0, "SSA5"},      {5, 1, "5k86"},     {5, 2, "5k86"},     {5, 3, "5k86"},
    {5, 6, "K6"},       {5, 7, "K6"},        {5, 8, "K6-2"},     {5, 9, "K6-III"},   {5, 13, "K6-2+/III+ "},
    {6, 1, "Athlon"},   {6, 2, "Athlon"},    {6, 4, "Athlon"},   {6, 6, "Athlon"},   {6, 3, "Duron"},
    {6, 7, "Duron"},    {6, 8, "Athlon XP"},
};

constexpr NameRow kCyrixNames[] = {
    {4, 4, "MediaGX GX/GXm"},
    {4, 9, "5x86"},
    {5, 2, "Cx6x86"},
    {5, 4, "MediaGX GXm"},
    {6, 0, "6x86MX"},
    {6, 5, "Cyrix M2 Core"},
    {6, 6, "WinChip C5A Core"},
    {6, 7, "WinChip C5B/C5C Core"},
    {6, 8, "WinChip C5C-T Core"},
};

constexpr NameRow kNexGenNames[] = {{5, 0, "Nx586/Nx586FPU"}};
constexpr NameRow kCentaurNames[] = {
    {5, 4, "C6"}, {5, 8, "C2"}, {5, 9, "C3"}, {6, 6, "VIA Cyrix III - Samuel"}};
constexpr NameRow kRiseNames[] = {{5, 0, "mP6"}, {5, 2, "mP6"}};
constexpr NameRow kUmcNames[] = {{4, 1, "U5D"}, {4, 2, "U5S"}};
constexpr NameRow kTransmetaNames[] = {{5, 4, "Crusoe TM3x00 and TM5x00"}};

// Cache descriptor decoding: which size a descriptor byte raises.
enum class Cache
{
    // None and Tlb descriptors are passed over, while Unknown makes the reader give up on the
    // whole set.
    None,
    Tlb,
    L1Instruction,
    L1Data,
    Trace,
    L2,
    // States that there is no level 2 cache, which is recorded as size 0 and not as the -1 of an
    // unknown size.
    NoL2,
    L3,
    Unknown
};

// The value is a size in KB, or in K micro-ops for a trace cache. It is 0 for the kinds that carry
// no size.
struct Descriptor
{
    Cache kind;
    int value;
};

// A byte without a case becomes Unknown, so a descriptor has to be listed here even when it has no
// effect on the sizes.
Descriptor DecodeDescriptor(std::uint8_t d)
{
    switch (d)
    {
        case 0x00:
            return {Cache::None, 0};
        case 0x01:
        case 0x02:
        case 0x03:
        case 0x04:
        case 0x50:
        case 0x51:
        case 0x52:
        case 0x5B:
        case 0x5C:
        case 0x5D:
        case 0x90:
        case 0x96:
        case 0x9B:
            return {Cache::Tlb, 0};
        case 0x06:
            return {Cache::L1Instruction, 8};
        case 0x08:
        case 0x15:
        case 0x77:
            return {Cache::L1Instruction, 16};
        case 0x0A:
        case 0x66:
            return {Cache::L1Data, 8};
        case 0x0C:
        case 0x10:
        case 0x67:
            return {Cache::L1Data, 16};
        case 0x68:
            return {Cache::L1Data, 32};
        case 0x70:
            return {Cache::Trace, 12};
        case 0x71:
            return {Cache::Trace, 16};
        case 0x72:
            return {Cache::Trace, 32};
        case 0x1A:
            return {Cache::L2, 96};
        case 0x39:
        case 0x41:
        case 0x79:
        case 0x81:
            return {Cache::L2, 128};
        case 0x3C:
        case 0x42:
        case 0x7A:
        case 0x7E:
        case 0x82:
            return {Cache::L2, 256};
        case 0x43:
        case 0x7B:
        case 0x83:
            return {Cache::L2, 512};
        case 0x44:
        case 0x7C:
        case 0x84:
            return {Cache::L2, 1024};
        case 0x45:
        case 0x85:
            return {Cache::L2, 2048};
        case 0x40:
            return {Cache::NoL2, 0};
        case 0x22:
            return {Cache::L3, 512};
        case 0x23:
            return {Cache::L3, 1024};
        case 0x25:
        case 0x88:
            return {Cache::L3, 2048};
        case 0x29:
        case 0x89:
            return {Cache::L3, 4096};
        case 0x8D:
            return {Cache::L3, 3072};
        case 0x8A:
            return {Cache::L3, 8192};
        default:
            return {Cache::Unknown, 0};
    }
}

// Keeps the largest size seen. As the slots start at -1, the first descriptor always counts: 128
// followed by 512 leaves 512, in either order.
void RaiseTo(double& slot, int value)
{
    if (slot < value)
        slot = value;
}

// Gives BusyWaitMs the shape of the callback that CountCycles takes.
void WaitCallback(Clock& clock, int ms)
{
    BusyWaitMs(clock, ms);
}

} // namespace

std::span<const CpuVendorEntry> CpuVendorTable()
{
    return kVendors;
}

// Decides in two stages whether an extended leaf may be read: older models of some vendors are
// refused without a query, then the processor's own highest extended leaf is compared with the
// wanted one.
bool CpuidLeafSupported(CpuidSource& cpuid, std::uint32_t leaf, int vendor, int family, int model)
{
    switch (vendor)
    {
        case kAmd:
        case kAmdOld:
            // Family 5 model 5 is refused here, while family 5 model 6 goes on to the query.
            if (family < 5 || (family == 5 && model < 6))
                return false;
            break;
        case kCyrix:
            if (family < 5 || (family == 5 && model < 4) || (family == 6 && model < 5))
                return false;
            break;
        case kCentaur:
            if (family < 5 || (family == 5 && model < 8))
                return false;
            break;
        case kTransmeta:
            if (family < 5)
                return false;
            break;
        default:
            break; // Intel included: its family says nothing about the extended leaves
    }
    const CpuidRegs r = cpuid.Query(0x80000000u);
    // Only an answer with bit 31 set describes the extended range; older processors
    // echo other data there.
    if ((r.eax & 0x80000000u) == 0)
        return false;
    // Bit 31 is masked off on both sides, leaving the leaf numbers: an answer of 0x80000004 admits
    // leaf 0x80000004 (4 >= 4) but not 0x80000005.
    return (r.eax & 0x7FFFFFFFu) >= (leaf & 0x7FFFFFFFu);
}

// Sorts a copy, so that equal samples form runs, and returns the value of the longest run. Samples
// must not be NaN, which has no place in the sort order and is not equal to itself.
double MostFrequentValue(std::span<const double> samples)
{
    if (samples.empty())
        return 0.0;
    std::vector<double> sorted(samples.begin(), samples.end());
    std::sort(sorted.begin(), sorted.end());
    double best = sorted[0];
    std::size_t bestRun = 0;
    std::size_t i = 0;
    while (i < sorted.size())
    {
        std::size_t j = i;
        while (j < sorted.size() && sorted[j] == sorted[i])
            ++j;
        // The strict comparison keeps the earlier run on a tie, so the smallest value wins: 3, 5,
        // 5, 3, 7 gives 3, and samples that all differ give the lowest.
        if (j - i > bestRun)
        {
            bestRun = j - i;
            best = sorted[i];
        }
        i = j;
    }
    return best;
}

// Spins on the performance counter instead of sleeping, so the processor stays busy for the whole
// time. Without a usable frequency it returns at once.
void BusyWaitMs(Clock& clock, int milliseconds)
{
    std::int64_t frequency = 0;
    if (!clock.PerfFrequency(frequency) || frequency <= 0)
        return;
    // Dividing first keeps the product small: 10,000,000 ticks a second and 50 ms give 10,000 * 50
    // = 500,000 ticks. A frequency under 1000 gives a target of 0 and no wait.
    const std::int64_t target = frequency / 1000 * milliseconds;
    const std::int64_t start = clock.PerfCounter();
    while (clock.PerfCounter() - start < target)
    {
    }
}

// The count includes the cost of the call itself. An exception from the clock or the callback is
// caught and reported as -1, a value no real difference can have.
double CountCycles(Clock& clock, void (*callback)(Clock&, int), int argument)
{
    try
    {
        const std::uint64_t before = clock.CycleCounter();
        callback(clock, argument);
        const std::uint64_t after = clock.CycleCounter();
        return static_cast<double>(after - before);
    }
    catch (...)
    {
        return -1.0;
    }
}

CpuVendor::CpuVendor(RunContext& ctx) : Serializable(ctx.serializer), m_ctx(ctx) {}

// Builds the 12-character id of leaf 0 and looks it up. An unknown vendor returns false, which
// also ends CpuInfo::Acquire.
bool CpuVendor::Acquire()
{
    const CpuidRegs r = m_ctx.cpuid.Query(0);
    char id[13] = {};
    // The id is spread over EBX, EDX and ECX in this order, not in register order.
    Put4(id, r.ebx);
    Put4(id + 4, r.edx);
    Put4(id + 8, r.ecx);
    for (int i = 1; i < static_cast<int>(std::size(kVendors)); ++i)
    {
        // The searched ids have 12 characters, so 13 bytes compare the terminator as well and need
        // an exact match.
        if (std::memcmp(id, kVendors[i].id, 13) == 0)
        {
            m_index = i;
            return SetAcquired(true);
        }
    }
    // Resets the result of an earlier call, so that Name gives "Unknown".
    m_index = 0;
    return false;
}

const char* CpuVendor::Name() const
{
    return kVendors[m_index].name;
}

bool CpuVendor::Serialize()
{
    bool ok = m_serializer.AddLeafCStr("Vendor", Name());
    // The |= operator does not short-circuit, so this leaf is written even if the first one
    // failed; the same holds for the other Serialize methods.
    ok |= m_serializer.AddLeafCStr("Vendor_ID", kVendors[m_index].id);
    return ok;
}

CpuType::CpuType(RunContext& ctx) : Serializable(ctx.serializer), m_ctx(ctx) {}

// The type cannot be read without the vendor number, so the inherited form only logs and fails;
// call the overload below.
bool CpuType::Acquire()
{
    m_ctx.errorLog.Print("Incorrect ussage of CpuType::Acquire.");
    return false;
}

// Unpacks the signature of leaf 1 and then finds a name, from the brand string if possible and
// from the tables otherwise. For example, 0xF27 gives stepping 7, model 2 and family 15.
bool CpuType::Acquire(int vendor)
{
    const CpuidRegs r = m_ctx.cpuid.Query(1);
    stepping = static_cast<int>(r.eax & 0xF);
    model = static_cast<int>((r.eax >> 4) & 0xF);
    family = static_cast<int>((r.eax >> 8) & 0xF);
    processorType = static_cast<int>((r.eax >> 12) & 0x3);
    // The extended parts are kept apart and not added to model and family, because the name tables
    // and the leaf check use the plain values.
    extendedModel = static_cast<int>((r.eax >> 16) & 0xF);
    extendedFamily = static_cast<int>((r.eax >> 20) & 0xFF);
    bool ok;
    // The brand string is spread over three leaves, so all of them must be there before any is
    // read.
    if (CpuidLeafSupported(m_ctx.cpuid, 0x80000002u, vendor, family, model) &&
        CpuidLeafSupported(m_ctx.cpuid, 0x80000003u, vendor, family, model) &&
        CpuidLeafSupported(m_ctx.cpuid, 0x80000004u, vendor, family, model))
        ok = ReadBrandString(vendor);
    else
        ok = Identify(vendor, family, extendedFamily, model, extendedModel);
    if (ok)
        return SetAcquired(true);
    m_ctx.errorLog.Print("Unable to retrieve CPU type.");
    // Drops a name left from an earlier call; the numbers read above stay.
    name.clear();
    return false;
}

bool CpuType::ReadBrandString(int vendor)
{
    // Three leaves of 16 bytes each, plus a zero that ends the text even when the processor fills
    // all 48.
    char brand[49] = {};
    for (std::uint32_t i = 0; i < 3; ++i)
    {
        const CpuidRegs r = m_ctx.cpuid.Query(0x80000002u + i);
        Put4(brand + 16 * i, r.eax);
        Put4(brand + 16 * i + 4, r.ebx);
        Put4(brand + 16 * i + 8, r.ecx);
        Put4(brand + 16 * i + 12, r.edx);
    }
    std::string text = brand; // stops at the first terminator
    // Intel brand strings may be padded with spaces in front. Text made of spaces alone is erased
    // entirely.
    if (vendor == kIntel)
        text.erase(0, text.find_first_not_of(' ') == std::string::npos ? text.size()
                                                                       : text.find_first_not_of(' '));
    name = std::move(text);
    // An empty brand still counts as success, so the tables are not tried after it.
    return true;
}

// Names the processor from vendor, family and model when there is no brand string. False means
// that no table row fits, and Acquire then fails.
bool CpuType::Identify(int vendor, int fam, int extFamily, int mdl, int /*extModel*/)
{
    const char* found = nullptr;
    switch (vendor)
    {
        case kIntel:
            if (fam == 15)
            {
                // Within extended family 0, models 0 to 2 are named; a higher model stays null and
                // counts as not found.
                if (extFamily == 0)
                    found = mdl <= 2 ? "Pentium IV" : nullptr;
                else if (extFamily == 1)
                    found = "McKinley (IA-64)";
                else
                    found = "Unknown";
            }
            else
            {
                found = FindName(kIntelNames, fam, mdl);
            }
            break;
        case kAmd:
        case kAmdOld:
            found = FindName(kAmdNames, fam, mdl);
            break;
        case kCyrix:
            found = FindName(kCyrixNames, fam, mdl);
            break;
        case kNexGen:
            found = FindName(kNexGenNames, fam, mdl);
            break;
        case kCentaur:
            found = FindName(kCentaurNames, fam, mdl);
            break;
        case kRise:
            found = FindName(kRiseNames, fam, mdl);
            break;
        case kUmc:
            found = FindName(kUmcNames, fam, mdl);
            break;
        case kTransmeta:
            found = FindName(kTransmetaNames, fam, mdl);
            break;
        case kNsc:
            // This vendor has one name, whatever the family and model.
            found = "Cx486SLC/DLC/Cx486S";
            break;
        default:
            break;
    }
    if (!found)
        return false;
    name = found;
    return true;
}

bool CpuType::Serialize()
{
    bool ok = m_serializer.AddLeaf("Type", name);
    ok |= m_serializer.OpenNode("Type_Specifics");
    ok |= m_serializer.AddLeafInt("Model", model);
    ok |= m_serializer.AddLeafInt("Stepping", stepping);
    ok |= m_serializer.AddLeafInt("Family", family);
    ok |= m_serializer.AddLeafInt("ExtendedModel", extendedModel);
    ok |= m_serializer.AddLeafInt("ExtendedFamily", extendedFamily);
    ok |= m_serializer.AddLeafInt("ExtendedType", processorType);
    ok |= m_serializer.CloseNode();
    return ok;
}

CpuClockSpeed::CpuClockSpeed(RunContext& ctx) : Serializable(ctx.serializer), m_ctx(ctx) {}

namespace
{

// A decimal number with an optional fraction ("2445.414") scaled by 10^scale, truncated.
std::optional<std::uint64_t> ParseScaled(std::string_view text, int scale)
{
    // Without a dot, find gives npos and substr takes the whole text as the integer part.
    const std::size_t dot = text.find('.');
    const auto whole = ParseDecimal(text.substr(0, dot));
    if (!whole)
        return std::nullopt;
    std::uint64_t value = *whole;
    std::string_view fraction = dot == std::string_view::npos ? std::string_view() : text.substr(dot + 1);
    // The fraction is checked to be a number before its characters are used as digits below. An
    // empty one, as in "12.", is accepted.
    if (dot != std::string_view::npos && !fraction.empty() && !ParseDecimal(fraction))
        return std::nullopt;
    // Appends one fraction digit per power of ten and a zero once they run out; digits beyond the
    // scale are dropped. With scale 6, "2445.414" takes 4, 1, 4, 0, 0, 0 and becomes 2445414000.
    for (int i = 0; i < scale; ++i)
    {
        if (value > UINT64_MAX / 10)
            return std::nullopt;
        value *= 10;
        if (static_cast<std::size_t>(i) < fraction.size())
            value += static_cast<std::uint64_t>(fraction[static_cast<std::size_t>(i)] - '0');
    }
    return value;
}

} // namespace

// Gives the rate in Hz from the first source that has one: the base frequency, then the maximum
// frequency, then /proc/cpuinfo. The result is 0 when none does.
std::uint64_t CpuClockSpeed::NominalRate() const
{
    // The largest kHz value that can be multiplied by 1000 without overflow.
    constexpr std::uint64_t kMaxKhz = UINT64_MAX / 1000;
    for (const char* file : {"/sys/devices/system/cpu/cpu0/cpufreq/base_frequency",
                             "/sys/devices/system/cpu/cpu0/cpufreq/cpuinfo_max_freq"})
    {
        if (const auto v = m_ctx.root.ReadValue(file))
        {
            // A zero, unreadable or too large number does not end the search; the next file is
            // tried.
            if (const auto khz = ParseDecimal(*v); khz && *khz > 0 && *khz <= kMaxKhz)
                return *khz * 1000;
        }
    }
    std::string cpuinfo;
    if (m_ctx.root.ReadFile("/proc/cpuinfo", cpuinfo) != SysRoot::Status::Ok)
        return 0;
    std::string_view rest = cpuinfo;
    while (!rest.empty())
    {
        const std::size_t end = rest.find('\n');
        const std::string_view line = rest.substr(0, end);
        // The last line may lack a newline, in which case the rest becomes empty and the loop
        // ends.
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
        const std::size_t colon = line.find(':');
        if (colon == std::string_view::npos || Trim(line.substr(0, colon)) != "cpu MHz")
            continue;
        // MHz with up to six decimals gives Hz.
        const auto hz = ParseScaled(Trim(line.substr(colon + 1)), 6);
        // The first "cpu MHz" line decides: if its number cannot be parsed the result is 0, and
        // the lines of other processors are not consulted.
        return hz.value_or(0);
    }
    return 0;
}

// Counts the cycles of eight busy waits of 50 ms, about 0.4 seconds in all, and takes the most
// frequent count.
bool CpuClockSpeed::Acquire()
{
    const std::uint64_t rate = NominalRate();
    if (rate == 0)
        return SetAcquired(true); // no rate: the text stays "n/a"
    // The clock gets the rate before the first sample is taken; keep this order.
    m_ctx.clock.SetNominalRate(rate);
    double samples[8];
    for (double& s : samples)
        s = CountCycles(m_ctx.clock, WaitCallback, 50);
    const double value = MostFrequentValue(samples);
    // Cycles in 50 ms times 0.02 are cycles per millisecond, and times 0.001 per microsecond,
    // which is MHz: 122,270,700 cycles give 2445.414.
    mhz = value * 0.02 * 0.001;
    // The cast drops the fraction, so 2445.414 is shown as 2445.
    text = std::to_string(static_cast<long long>(mhz));
    return SetAcquired(true);
}

bool CpuClockSpeed::Serialize()
{
    return m_serializer.AddLeaf("Clock_Speed", text + " Mhz");
}

CpuFeatures::CpuFeatures(RunContext& ctx) : Serializable(ctx.serializer), m_ctx(ctx) {}

bool CpuFeatures::Acquire()
{
    // Vendor and type are needed to judge the extended leaves, so the form without them only logs
    // and fails.
    m_ctx.errorLog.Print("Incorrect ussage of CpuFeatures::Acquire.");
    return false;
}

// Puts back the values that mean nothing is known. For cache sizes that is -1, since 0 is a valid
// answer meaning no cache.
void CpuFeatures::Clear()
{
    fpu = tsc = apic = mtrr = cmov = serial = acpi = mmx = sse = sse2 = thermal = ia64 = false;
    amd3dNow = amd3dNowPlus = extendedMmx = multiprocessor = mmxPlus = hyperThreading = false;
    temperatureSensor = frequencyId = voltageId = false;
    logicalPerPhysical = 1;
    initialApicId = 0;
    l1 = l2 = l3 = -1.0;
}

// Reads the standard flags, then the extended ones if the processor has them, then the cache
// sizes. It clears first because some fields are set only under a condition and would otherwise
// keep old values.
bool CpuFeatures::Acquire(int vendor, const CpuType& type)
{
    Clear();
    const CpuidRegs r = m_ctx.cpuid.Query(1);
    fpu = Bit(r.edx, 0);
    tsc = Bit(r.edx, 4);
    apic = Bit(r.edx, 9);
    mtrr = Bit(r.edx, 12);
    cmov = Bit(r.edx, 15);
    serial = Bit(r.edx, 18);
    acpi = Bit(r.edx, 22);
    mmx = Bit(r.edx, 23);
    sse = Bit(r.edx, 25);
    sse2 = Bit(r.edx, 26);
    hyperThreading = Bit(r.edx, 28);
    thermal = Bit(r.edx, 29);
    ia64 = Bit(r.edx, 30);
    // The count in bits 16 to 23 of EBX is used only with the hyper-threading flag; without it the
    // package counts as one logical processor.
    logicalPerPhysical = hyperThreading ? static_cast<int>((r.ebx >> 16) & 0xFF) : 1;
    if (hyperThreading && apic)
        initialApicId = static_cast<int>((r.ebx >> 24) & 0xFF);
    // The check for leaf 0x80000007 also covers the read of 0x80000001 below, because the
    // supported leaves are judged by the highest one.
    const bool extended = CpuidLeafSupported(m_ctx.cpuid, 0x80000007u, vendor, type.family, type.model);
    // Intel is left out because these EDX bits are read in AMD's meaning.
    if (extended && vendor != kIntel)
    {
        const CpuidRegs e = m_ctx.cpuid.Query(0x80000001u);
        amd3dNow = Bit(e.edx, 31);
        amd3dNowPlus = Bit(e.edx, 30);
        extendedMmx = Bit(e.edx, 22);
        multiprocessor = Bit(e.edx, 19);
    }
    if (extended)
    {
        const CpuidRegs p = m_ctx.cpuid.Query(0x80000007u);
        temperatureSensor = Bit(p.edx, 0);
        frequencyId = Bit(p.edx, 1);
        voltageId = Bit(p.edx, 2);
    }
    // The descriptors are a fallback for when the extended leaves gave neither a level 1 nor a
    // level 2 size. Their result is ignored, so unknown caches do not make Acquire fail.
    if (!ReadExtendedCache(vendor, type))
        ReadCacheDescriptors();
    return SetAcquired(true);
}

// Reads level 1 and level 2 directly in KB. Level 3 is not read on this path and stays -1.
bool CpuFeatures::ReadExtendedCache(int vendor, const CpuType& type)
{
    l1 = l2 = l3 = -1.0;
    if (CpuidLeafSupported(m_ctx.cpuid, 0x80000005u, vendor, type.family, type.model))
    {
        const CpuidRegs r = m_ctx.cpuid.Query(0x80000005u);
        // The top bytes hold the data size (ECX) and the instruction size (EDX), and level 1 is
        // reported as their sum: 64 + 64 gives 128.
        const std::uint32_t size = (r.ecx >> 24) + (r.edx >> 24);
        if (size > 0) // processors without the fields answer 0: unknown, not none
            l1 = size;
    }
    if (CpuidLeafSupported(m_ctx.cpuid, 0x80000006u, vendor, type.family, type.model))
    {
        const CpuidRegs r = m_ctx.cpuid.Query(0x80000006u);
        // The upper half of ECX is the size in KB: 0x02008140 gives 0x0200, which is 512.
        const std::uint32_t size = r.ecx >> 16;
        if (size > 0)
            l2 = size;
    }
    return l1 >= 0 || l2 >= 0;
}

// Collects the descriptor bytes of leaf 2 in local sizes and stores them only at the end, so a set
// that is given up leaves the members untouched.
bool CpuFeatures::ReadCacheDescriptors()
{
    double instruction = -1, data = -1, trace = -1, level2 = -1, level3 = -1;
    const CpuidRegs first = m_ctx.cpuid.Query(2);
    // The low byte of EAX says how often the leaf has to be queried. At 0 the loop does not run
    // and the sizes stay -1.
    const int rounds = static_cast<int>(first.eax & 0xFF);
    for (int round = 0; round < rounds; ++round)
    {
        // The query that gave the count is also the first round, so its answer is used and not
        // asked for again.
        const CpuidRegs r = round == 0 ? first : m_ctx.cpuid.Query(2);
        std::uint8_t bytes[15];
        // Starts at the second byte of EAX, as the lowest one is the count. These 3 bytes and the
        // 12 of the other registers fill the array of 15.
        for (int i = 0; i < 3; ++i)
            bytes[i] = static_cast<std::uint8_t>(r.eax >> (8 * (i + 1)));
        const std::uint32_t words[3] = {r.ebx, r.ecx, r.edx};
        for (int w = 0; w < 3; ++w)
            for (int i = 0; i < 4; ++i)
                bytes[3 + 4 * w + i] = static_cast<std::uint8_t>(words[w] >> (8 * i));
        for (const std::uint8_t b : bytes)
        {
            const Descriptor d = DecodeDescriptor(b);
            switch (d.kind)
            {
                case Cache::None:
                case Cache::Tlb:
                    break;
                case Cache::L1Instruction:
                    RaiseTo(instruction, d.value);
                    break;
                case Cache::L1Data:
                    RaiseTo(data, d.value);
                    break;
                case Cache::Trace:
                    RaiseTo(trace, d.value);
                    break;
                case Cache::L2:
                    RaiseTo(level2, d.value);
                    break;
                case Cache::NoL2:
                    // A size already found is kept, and a later one still raises the 0, so the
                    // order of the descriptors does not matter.
                    if (level2 < 0)
                        level2 = 0;
                    break;
                case Cache::L3:
                    RaiseTo(level3, d.value);
                    break;
                case Cache::Unknown:
                    // With one byte not understood, the sizes collected so far might be
                    // incomplete, so none is stored.
                    return false;
            }
        }
    }
    // Level 1 is the sum of both halves when both are known, otherwise the known half. The trace
    // cache counts only when neither is: data 8 with trace 12 gives 8.
    if (instruction >= 0 && data >= 0)
        l1 = instruction + data;
    else if (instruction >= 0)
        l1 = instruction;
    else if (data >= 0)
        l1 = data;
    else
        l1 = trace;
    l2 = level2;
    l3 = level3;
    return true;
}

bool CpuFeatures::Serialize()
{
    Serializer& s = m_serializer;
    bool ok = s.OpenNode("Features");
    const std::pair<const char*, bool> flags[] = {
        {"FPU", fpu},
        {"TSC", tsc},
        {"APIC", apic},
        {"MTRR", mtrr},
        {"CMOV", cmov},
        {"Serial", serial},
        {"ACPI", acpi},
        {"MMX", mmx},
        {"SSE", sse},
        {"SSE2", sse2},
        {"Thermal", thermal},
        {"IA64", ia64},
        {"_3DNow", amd3dNow},
        {"_3DNowPlus", amd3dNowPlus},
        {"SSE_MMX", extendedMmx},
    };
    for (const auto& [name, value] : flags)
        ok |= s.AddLeafBool(name, value);
    ok |= s.CloseNode();
    ok |= s.OpenNode("Extended_Features");
    ok |= s.AddLeafBool("Multiple_Processor_Support", multiprocessor);
    ok |= s.AddLeafBool("MMX_Plus", mmxPlus);
    ok |= s.AddLeafBool("Hyper_Threading_Support", hyperThreading);
    ok |= s.AddLeafInt("Logical_Processors_Per_Physical", logicalPerPhysical);
    ok |= s.AddLeafBool("Voltage_ID", voltageId);
    ok |= s.AddLeafBool("Frequency_ID", frequencyId);
    ok |= s.AddLeafBool("Temperature_Sense_Diode", temperatureSensor);
    ok |= s.CloseNode();
    ok |= s.OpenNode("Cache");
    // A size of -1 is unknown and its leaf is left out, while 0 is written as a real answer.
    if (l1 >= 0)
        ok |= s.AddLeafDouble("Level1Cache", l1);
    if (l2 >= 0)
        ok |= s.AddLeafDouble("Level2Cache", l2);
    if (l3 >= 0)
        ok |= s.AddLeafDouble("Level3Cache", l3);
    ok |= s.CloseNode();
    return ok;
}

CpuInfo::CpuInfo(RunContext& ctx)
    : Serializable(ctx.serializer), vendor(ctx), type(ctx), clock(ctx), features(ctx)
{
}

// The order matters: the vendor number is an input of the type, and both are inputs of the
// features. The first failure ends the run, so the later parts keep their previous values and this
// object is not marked as acquired here.
bool CpuInfo::Acquire()
{
    if (!vendor.Acquire())
        return false;
    if (!type.Acquire(vendor.Index()))
        return false;
    if (!features.Acquire(vendor.Index(), type))
        return false;
    if (!clock.Acquire())
        return false;
    return SetAcquired(true);
}

bool CpuInfo::Serialize()
{
    bool ok = m_serializer.OpenNode("CPU_Info");
    ok |= m_serializer.OpenNode("Processor");
    ok |= vendor.Serialize();
    ok |= type.Serialize();
    ok |= clock.Serialize();
    ok |= features.Serialize();
    // Closes Processor and then CPU_Info. The parts above must have closed their own nodes by now,
    // or these calls would close the wrong ones.
    ok |= m_serializer.CloseNode();
    ok |= m_serializer.CloseNode();
    return ok;
}

// Joins the results into one line such as "Intel Pentium IV 2445 Mhz". If no clock rate was found,
// the placeholder text stands in place of the number.
std::string CpuInfo::Summary() const
{
    return std::string(vendor.Name()) + " " + type.name + " " + clock.text + " Mhz";
}

} // namespace rigscope
