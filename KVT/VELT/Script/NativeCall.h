// What a native receives: the outgoing words of the script, in script order, and the means to
// report a bad address. Natives have the signature std::uint32_t (*)(NativeCall&); the result is
// pushed or dropped as the calling opcode says. Floats travel as their bit patterns.
#pragma once

#include <cstdint>
#include <cstring>

class CVELT_VM;
class CVELT_ScriptModule;
class ScriptSpace;

struct NativeCall
{
    const std::uint8_t* words = nullptr; // count little-endian words
    std::uint32_t count = 0;
    std::uint32_t floatMask = 0; // bit i set when word i was stored as a float
    CVELT_VM* vm = nullptr;
    CVELT_ScriptModule* module = nullptr;
    ScriptSpace* space = nullptr;
    std::uint32_t nativeId = 0; // the id of the row called
    bool faulted = false;
    std::uint32_t faultAddress = 0;

    // Word i; 0 past the count.
    std::uint32_t Arg(std::uint32_t i) const
    {
        if (i >= count)
            return 0;
        const std::uint8_t* p = words + 4 * i;
        return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
               static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
    }
    float FloatArg(std::uint32_t i) const
    {
        const std::uint32_t bits = Arg(i);
        float f;
        std::memcpy(&f, &bits, 4);
        return f;
    }
    // Reports a bad address: the script ends with 0x80040020 once the native returns. The native
    // does nothing more with it.
    void Fault(std::uint32_t address)
    {
        if (!faulted)
        {
            faulted = true;
            faultAddress = address;
        }
    }
};

using NativeFn = std::uint32_t (*)(NativeCall&);

// One row of a native table: {id, function, kind}. A table ends at the first row with id 0.
struct NativeEntry
{
    std::uint32_t id;
    NativeFn function;
    std::uint32_t kind;
};

inline std::uint32_t FloatBits(float f)
{
    std::uint32_t bits;
    std::memcpy(&bits, &f, 4);
    return bits;
}

inline float BitsFloat(std::uint32_t bits)
{
    float f;
    std::memcpy(&f, &bits, 4);
    return f;
}
