// The processor collector: vendor, name, identification fields, feature flags, cache sizes
// and clock rate, all from the CPUID source of the run context, the clock rate measured
// against its performance counter.
#pragma once

#include "Serializer.h"

#include <cstdint>
#include <span>
#include <string>

namespace rigscope
{

class RunContext;
class Clock;
class CpuidSource;

struct CpuVendorEntry
{
    const char* id;   // the 12 characters of leaf 0's EBX, EDX, ECX
    const char* name; // the vendor's name
};
// Index 0 is "Unknown".
std::span<const CpuVendorEntry> CpuVendorTable();

// Whether an extended leaf may be asked on this processor.
bool CpuidLeafSupported(CpuidSource& cpuid, std::uint32_t leaf, int vendor, int family, int model);

// The value of the longest run of equal samples; the smallest among runs of equal length.
double MostFrequentValue(std::span<const double> samples);
// Spins on the performance counter for the given milliseconds.
void BusyWaitMs(Clock& clock, int milliseconds);
// Cycles counted across callback(clock, argument).
double CountCycles(Clock& clock, void (*callback)(Clock&, int), int argument);

class CpuVendor final : public Acquirable, public Serializable
{
public:
    explicit CpuVendor(RunContext& ctx);
    bool Acquire() override;
    bool Serialize() override;
    int Index() const { return m_index; }
    const char* Name() const;

private:
    RunContext& m_ctx;
    int m_index = 0;
};

class CpuType final : public Acquirable, public Serializable
{
public:
    explicit CpuType(RunContext& ctx);
    bool Acquire() override; // wrong use: logs and fails
    bool Acquire(int vendor);
    bool ReadBrandString(int vendor);
    bool Identify(int vendor, int family, int extendedFamily, int model, int extendedModel);
    bool Serialize() override;

    int stepping = -1;
    int model = -1;
    int family = -1;
    int processorType = -1;
    int extendedModel = -1;
    int extendedFamily = -1;
    std::string name;

private:
    RunContext& m_ctx;
};

class CpuClockSpeed final : public Acquirable, public Serializable
{
public:
    explicit CpuClockSpeed(RunContext& ctx);
    bool Acquire() override;
    bool Serialize() override;
    // The nominal rate in Hz from /sys or /proc/cpuinfo; 0 when none is given.
    std::uint64_t NominalRate() const;

    double mhz = 0.0;
    std::string text = "n/a";

private:
    RunContext& m_ctx;
};

class CpuFeatures final : public Acquirable, public Serializable
{
public:
    explicit CpuFeatures(RunContext& ctx);
    bool Acquire() override; // wrong use: logs and fails
    bool Acquire(int vendor, const CpuType& type);
    void Clear();
    bool ReadExtendedCache(int vendor, const CpuType& type);
    bool ReadCacheDescriptors();
    bool Serialize() override;

    bool fpu = false, tsc = false, apic = false, mtrr = false, cmov = false, serial = false, acpi = false,
         mmx = false, sse = false, sse2 = false, thermal = false, ia64 = false, amd3dNow = false,
         amd3dNowPlus = false, extendedMmx = false, multiprocessor = false, mmxPlus = false,
         hyperThreading = false, temperatureSensor = false, frequencyId = false, voltageId = false;
    int logicalPerPhysical = 1;
    int initialApicId = 0;
    double l1 = -1.0, l2 = -1.0, l3 = -1.0; // KB, -1 unknown

private:
    RunContext& m_ctx;
};

class CpuInfo final : public Acquirable, public Serializable
{
public:
    explicit CpuInfo(RunContext& ctx);
    bool Acquire() override;
    bool Serialize() override;
    std::string Summary() const;

    CpuVendor vendor;
    CpuType type;
    CpuClockSpeed clock;
    CpuFeatures features;
};

} // namespace rigscope
