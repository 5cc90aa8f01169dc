#include "LowLevel/Mem.h"

#include <cstring>

#include "LowLevel/Cpu.h"

#if defined(__x86_64__) || defined(__i386__)
#include <emmintrin.h>
#define KVT_MEM_X86 1
#else
#define KVT_MEM_X86 0
#endif

namespace
{

using Byte = unsigned char;

void PlainCopy(Byte* d, const Byte* s, std::size_t n)
{
    for (std::size_t i = 0; i < n; ++i)
        d[i] = s[i];
}

void PlainSet(Byte* d, Byte v, std::size_t n)
{
    for (std::size_t i = 0; i < n; ++i)
        d[i] = v;
}

// 64-bit words: each word is loaded before it is stored, in ascending order, so a destination
// below an overlapping source is copied correctly.
void WordCopy(Byte* d, const Byte* s, std::size_t n)
{
    std::size_t i = 0;
    for (; i + 8 <= n; i += 8)
    {
        std::uint64_t w;
        std::memcpy(&w, s + i, 8);
        std::memcpy(d + i, &w, 8);
    }
    PlainCopy(d + i, s + i, n - i);
}

void WordSet(Byte* d, Byte v, std::size_t n)
{
    const std::uint64_t w = 0x0101010101010101ull * v;
    std::size_t i = 0;
    for (; i + 8 <= n; i += 8)
        std::memcpy(d + i, &w, 8);
    PlainSet(d + i, v, n - i);
}

#if KVT_MEM_X86
void SseCopy(Byte* d, const Byte* s, std::size_t n)
{
    std::size_t i = 0;
    for (; i + 16 <= n; i += 16)
        _mm_storeu_si128(reinterpret_cast<__m128i*>(d + i),
                         _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i)));
    PlainCopy(d + i, s + i, n - i);
}

void SseSet(Byte* d, Byte v, std::size_t n)
{
    // Non-temporal 128-bit stores need 16-byte alignment: bytes up to it, then the stream.
    std::size_t i = 0;
    while (i < n && (reinterpret_cast<std::uintptr_t>(d + i) & 15u) != 0)
        d[i++] = v;
    const __m128i w = _mm_set1_epi8(static_cast<char>(v));
    for (; i + 16 <= n; i += 16)
        _mm_stream_si128(reinterpret_cast<__m128i*>(d + i), w);
    _mm_sfence();
    PlainSet(d + i, v, n - i);
}

// Non-temporal 64-bit stores, ended by a store fence so a thread signalled afterwards sees them.
void StreamCopy(Byte* d, const Byte* s, std::size_t n)
{
    std::size_t i = 0;
    while (i < n && (reinterpret_cast<std::uintptr_t>(d + i) & 7u) != 0)
    {
        d[i] = s[i];
        ++i;
    }
    for (; i + 8 <= n; i += 8)
    {
        long long w;
        std::memcpy(&w, s + i, 8);
        _mm_stream_si64(reinterpret_cast<long long*>(d + i), w);
    }
    _mm_sfence();
    PlainCopy(d + i, s + i, n - i);
}

void StreamSet(Byte* d, Byte v, std::size_t n)
{
    std::size_t i = 0;
    while (i < n && (reinterpret_cast<std::uintptr_t>(d + i) & 7u) != 0)
        d[i++] = v;
    const long long w = static_cast<long long>(0x0101010101010101ull * v);
    for (; i + 8 <= n; i += 8)
        _mm_stream_si64(reinterpret_cast<long long*>(d + i), w);
    _mm_sfence();
    PlainSet(d + i, v, n - i);
}
#endif

MemVariant Choose(MemOp op)
{
#if KVT_MEM_X86
    const CPUFLAGS& f = CPU_getflags();
    switch (op)
    {
        case MemOp::Copy:
        case MemOp::Set:
            if (f.extendedMmx)
                return MemVariant::ExtendedMmx;
            if (f.sse)
                return MemVariant::Sse;
            break;
        case MemOp::Clear:
            if (f.sse)
                return MemVariant::Sse;
            if (f.extendedMmx)
                return MemVariant::ExtendedMmx;
            break;
    }
    if (f.mmx)
        return MemVariant::Mmx;
#else
    (void)op;
#endif
    return MemVariant::Plain;
}

} // namespace

MemVariant MEM_variantfor(MemOp op)
{
    return Choose(op);
}

void MEM_runvariant(MemOp op, MemVariant variant, void* destination, const void* source, int value,
                    std::size_t count)
{
    Byte* const d = static_cast<Byte*>(destination);
    const Byte* const s = static_cast<const Byte*>(source);
    const Byte v = op == MemOp::Clear ? 0 : static_cast<Byte>(value);
    if (count == 0)
        return;
#if !KVT_MEM_X86
    if (variant == MemVariant::Sse || variant == MemVariant::ExtendedMmx)
        variant = MemVariant::Mmx;
#endif
    switch (variant)
    {
        case MemVariant::Plain:
            op == MemOp::Copy ? PlainCopy(d, s, count) : PlainSet(d, v, count);
            return;
        case MemVariant::Mmx:
            op == MemOp::Copy ? WordCopy(d, s, count) : WordSet(d, v, count);
            return;
#if KVT_MEM_X86
        case MemVariant::Sse:
            op == MemOp::Copy ? SseCopy(d, s, count) : SseSet(d, v, count);
            return;
        case MemVariant::ExtendedMmx:
            op == MemOp::Copy ? StreamCopy(d, s, count) : StreamSet(d, v, count);
            return;
#else
        default:
            return;
#endif
    }
}

void MEM_copy(void* destination, const void* source, std::size_t count)
{
    MEM_runvariant(MemOp::Copy, Choose(MemOp::Copy), destination, source, 0, count);
}

void MEM_set(void* destination, int value, std::size_t count)
{
    MEM_runvariant(MemOp::Set, Choose(MemOp::Set), destination, nullptr, value, count);
}

void MEM_clear(void* destination, std::size_t count)
{
    MEM_runvariant(MemOp::Clear, Choose(MemOp::Clear), destination, nullptr, 0, count);
}

void MEM_move(void* destination, const void* source, std::size_t count)
{
    Byte* const d = static_cast<Byte*>(destination);
    const Byte* const s = static_cast<const Byte*>(source);
    const auto du = reinterpret_cast<std::uintptr_t>(d);
    const auto su = reinterpret_cast<std::uintptr_t>(s);
    if (du > su && du - su < count)
    {
        // Destination inside the source above its start: from the end backwards.
        for (std::size_t i = count; i > 0; --i)
            d[i - 1] = s[i - 1];
        return;
    }
    MEM_copy(destination, source, count);
}
