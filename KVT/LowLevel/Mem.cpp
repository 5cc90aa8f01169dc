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

// Every wide variant loads each group before storing it and walks upward, so a destination below
// an overlapping source is copied correctly (MEM_move relies on it).

// 64-bit words, four to a step.
void WordCopy(Byte* d, const Byte* s, std::size_t n)
{
    std::size_t i = 0;
    for (; i + 32 <= n; i += 32)
    {
        std::uint64_t w[4];
        std::memcpy(w, s + i, 32);
        std::memcpy(d + i, w, 32);
    }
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
// Non-temporal stores bypass the cache, which pays off only for blocks larger than it; below this
// size the streaming variants take cached 128-bit moves.
constexpr std::size_t kStreamBytes = std::size_t{2} << 20;

__m128i Load(const Byte* p)
{
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}
void Store(Byte* p, __m128i v)
{
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v);
}

// Below the streaming threshold, fills from kStringBytes on and copies from kStringCopyBytes up
// to kStringCopyEnd take the processor's string moves: processors with fast string moves run them
// with their widest cached stores, where the loops below store 16 bytes at a time (at 4 KiB the
// 128-bit copy took up to twice memcpy's time; from 64 KiB on it stays within 1.5 times). The
// string copy is a byte-by-byte copy upward by definition, so a destination below an overlapping
// source still gets the plain loop's bytes.
constexpr std::size_t kStringBytes = 512;
constexpr std::size_t kStringCopyBytes = 2048;
constexpr std::size_t kStringCopyEnd = std::size_t{64} << 10;

void StringSet(Byte* d, Byte v, std::size_t n)
{
    asm volatile("rep stosb" : "+D"(d), "+c"(n) : "a"(v) : "memory");
}

void StringCopy(Byte* d, const Byte* s, std::size_t n)
{
    asm volatile("rep movsb" : "+D"(d), "+S"(s), "+c"(n) : : "memory");
}

void SseCopy(Byte* d, const Byte* s, std::size_t n)
{
    if (n >= kStringCopyBytes && n < kStringCopyEnd)
    {
        StringCopy(d, s, n);
        return;
    }
    std::size_t i = 0;
    // Longer blocks first bring the destination to a 16-byte boundary, so the stores are aligned.
    if (n >= 128)
    {
        const std::size_t head = (16 - (reinterpret_cast<std::uintptr_t>(d) & 15u)) & 15u;
        PlainCopy(d, s, head);
        i = head;
        for (; i + 64 <= n; i += 64)
        {
            const __m128i a = Load(s + i), b = Load(s + i + 16), c = Load(s + i + 32), e = Load(s + i + 48);
            _mm_store_si128(reinterpret_cast<__m128i*>(d + i), a);
            _mm_store_si128(reinterpret_cast<__m128i*>(d + i + 16), b);
            _mm_store_si128(reinterpret_cast<__m128i*>(d + i + 32), c);
            _mm_store_si128(reinterpret_cast<__m128i*>(d + i + 48), e);
        }
    }
    for (; i + 64 <= n; i += 64)
    {
        const __m128i a = Load(s + i), b = Load(s + i + 16), c = Load(s + i + 32), e = Load(s + i + 48);
        Store(d + i, a);
        Store(d + i + 16, b);
        Store(d + i + 32, c);
        Store(d + i + 48, e);
    }
    for (; i + 16 <= n; i += 16)
        Store(d + i, Load(s + i));
    WordCopy(d + i, s + i, n - i);
}

// A fill may store a byte twice, so from 16 bytes on the first and last 16 go unaligned and the
// middle in aligned groups.
void SseSet(Byte* d, Byte v, std::size_t n)
{
    if (n < 16)
    {
        WordSet(d, v, n);
        return;
    }
    if (n >= kStringBytes && n < kStreamBytes)
    {
        StringSet(d, v, n);
        return;
    }
    const __m128i w = _mm_set1_epi8(static_cast<char>(v));
    Store(d, w);
    Store(d + n - 16, w);
    std::size_t i = 16 - (reinterpret_cast<std::uintptr_t>(d) & 15u);
    for (; i + 64 <= n; i += 64)
    {
        _mm_store_si128(reinterpret_cast<__m128i*>(d + i), w);
        _mm_store_si128(reinterpret_cast<__m128i*>(d + i + 16), w);
        _mm_store_si128(reinterpret_cast<__m128i*>(d + i + 32), w);
        _mm_store_si128(reinterpret_cast<__m128i*>(d + i + 48), w);
    }
    for (; i + 16 <= n; i += 16)
        _mm_store_si128(reinterpret_cast<__m128i*>(d + i), w);
}

// Bytes up to the destination's 16-byte boundary, then aligned non-temporal stores, ended by a
// store fence so a thread signalled afterwards sees the bytes.
void StreamCopy(Byte* d, const Byte* s, std::size_t n)
{
    if (n < kStreamBytes)
    {
        SseCopy(d, s, n);
        return;
    }
    std::size_t i = 0;
    while ((reinterpret_cast<std::uintptr_t>(d + i) & 15u) != 0)
    {
        d[i] = s[i];
        ++i;
    }
    for (; i + 64 <= n; i += 64)
    {
        const __m128i a = Load(s + i), b = Load(s + i + 16), c = Load(s + i + 32), e = Load(s + i + 48);
        _mm_stream_si128(reinterpret_cast<__m128i*>(d + i), a);
        _mm_stream_si128(reinterpret_cast<__m128i*>(d + i + 16), b);
        _mm_stream_si128(reinterpret_cast<__m128i*>(d + i + 32), c);
        _mm_stream_si128(reinterpret_cast<__m128i*>(d + i + 48), e);
    }
    _mm_sfence();
    SseCopy(d + i, s + i, n - i);
}

void StreamSet(Byte* d, Byte v, std::size_t n)
{
    if (n < kStreamBytes)
    {
        SseSet(d, v, n);
        return;
    }
    std::size_t i = 0;
    while ((reinterpret_cast<std::uintptr_t>(d + i) & 15u) != 0)
        d[i++] = v;
    const __m128i w = _mm_set1_epi8(static_cast<char>(v));
    for (; i + 16 <= n; i += 16)
        _mm_stream_si128(reinterpret_cast<__m128i*>(d + i), w);
    _mm_sfence();
    SseSet(d + i, v, n - i);
}

// Downward in 16-byte groups, each loaded before it is stored: correct for a destination above an
// overlapping source, like the byte loop from the end it stands for.
void BackwardCopy(Byte* d, const Byte* s, std::size_t n)
{
    std::size_t i = n;
    for (; i >= 16; i -= 16)
        Store(d + i - 16, Load(s + i - 16));
    for (; i > 0; --i)
        d[i - 1] = s[i - 1];
}
#else
void BackwardCopy(Byte* d, const Byte* s, std::size_t n)
{
    for (std::size_t i = n; i > 0; --i)
        d[i - 1] = s[i - 1];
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
        BackwardCopy(d, s, count);
        return;
    }
    MEM_copy(destination, source, count);
}
