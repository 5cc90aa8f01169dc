// Block memory routines that pick the widest variant the processor flags allow, on every call.
// All variants give the bytes a plain byte loop gives and touch nothing outside their ranges.
// Overlapping ranges are defined only for MEM_move, which equals memmove for every overlap.
#pragma once

#include <cstddef>
#include <cstdint>

void MEM_copy(void* destination, const void* source, std::size_t count);
void MEM_set(void* destination, int value, std::size_t count);
void MEM_clear(void* destination, std::size_t count);
void MEM_move(void* destination, const void* source, std::size_t count);

// The variants, for tests and benchmarks.
enum class MemVariant
{
    Plain,       // byte loop
    Mmx,         // 64-bit word moves
    Sse,         // unaligned 128-bit moves
    ExtendedMmx, // non-temporal stores, ended by a store fence
};

enum class MemOp
{
    Copy,
    Set,
    Clear,
};

// The variant a call of the operation would take with the current processor flags.
MemVariant MEM_variantfor(MemOp op);
// Runs one variant directly (the value is ignored for Copy and Clear, source for Set and Clear).
void MEM_runvariant(MemOp op, MemVariant variant, void* destination, const void* source, int value,
                    std::size_t count);
