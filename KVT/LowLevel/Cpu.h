// Processor detection: vendor, family and extensions (which select the memory routines), the
// clock rate, and the two records other code reads.
//
// CPUFEATURES is filled from the real processor before first use; the math library tests its
// feature bit 25 (SSE). The environment overrides (ISMMX, ISK3D, ISSSE, ISSSE2, ISMOVNT) change
// the flags of CPU_getflags, never this word.
#pragma once

#include <cstdint>

struct CPUFEATURES
{
    std::uint32_t signature; // leaf 1, EAX
    std::uint32_t features;  // leaf 1, EDX
    std::int32_t hasCycleCounter;
    char vendor[13]; // leaf 0 vendor text, "AnonymousCPU" until identified
};

constexpr std::uint32_t CPUFEATURE_TSC = 1u << 4;
constexpr std::uint32_t CPUFEATURE_CMOV = 1u << 15;
constexpr std::uint32_t CPUFEATURE_MMX = 1u << 23;
constexpr std::uint32_t CPUFEATURE_SSE = 1u << 25;
constexpr std::uint32_t CPUFEATURE_SSE2 = 1u << 26;

// Fills a record from the processor (vendor text, signature, feature bits).
void CPU_initfeatures(CPUFEATURES* record);
// The program's record, filled on first use.
const CPUFEATURES& CPU_getfeatures();
// Whether the processor answers identification leaves at all.
bool CPU_hasidentification();
// One identification leaf of the real processor (as CPU_getfeatures reads it): EAX, EBX, ECX, EDX
// in out[0..3]. False, with zeros, when the leaf lies above the highest of its range (basic
// leaves from 0, extended ones from 0x80000000) or the processor has no identification.
bool CPU_readleaf(std::uint32_t leaf, std::uint32_t out[4]);
// Whether the processor has SSE (feature bit 25).
inline bool CPU_hassse()
{
    return (CPU_getfeatures().features & CPUFEATURE_SSE) != 0;
}
// Whether the processor has the carry-less multiply (leaf 1, ECX bit 1), read once.
bool CPU_hascarrylessmultiply();

struct CPUINFO
{
    std::uint64_t clockRate; // Hz
    char name[16];
    std::int32_t processorCount;
    char vendor[16];
    std::int32_t family;
    std::int32_t model;
    std::int32_t stepping;
    std::int32_t family6OrLater;
    std::int32_t intel;
    std::int32_t amd;
    std::int32_t cyrix;
    std::int32_t centaur;
    std::int32_t timeStampCounter;
    std::int32_t conditionalMoves;
    std::int32_t extendedMmx;
    std::int32_t mmx;
    std::int32_t sse;
    std::int32_t sse2;
    std::int32_t amd3dnow;
};

// The detection flags (written by the first CPU_detect, read without locks afterwards).
struct CPUFLAGS
{
    std::int32_t processorCount;
    std::int32_t family6OrLater;
    std::int32_t timeStampCounter;
    std::int32_t intel;
    std::int32_t amd;
    std::int32_t cyrix;
    std::int32_t centaur;
    std::int32_t conditionalMoves;
    std::int32_t mmx;
    std::int32_t extendedMmx;
    std::int32_t sse;
    std::int32_t sse2;
    std::int32_t amd3dnow;
    std::int32_t family;
    std::int32_t model;
    std::int32_t stepping;
    char vendor[13];
    std::uint64_t clockRate;   // Hz
    std::uint32_t clockRate32; // Hz, 0xFFFFFFFF when it does not fit
    std::int32_t detected;
};

// Detects the processor (flags on the first call, CPUINFO on every call). Returns the clock rate
// in Hz (0xFFFFFFFF when it does not fit 32 bits), or 0 when none was found.
std::uint32_t CPU_detect();
const CPUINFO* CPU_getfrequency();
const char* CPU_getname();
std::uint64_t CPU_readcyclecounter();
const CPUFLAGS& CPU_getflags();
// Measures the cycle counter over 200 ms windows; the cycles of one window (0 when none counted).
std::uint32_t CPU_measureclock();
// Test hook: forgets the detection (flags, records, persisting name) as if never run.
void CPU_testreset();
