/*
 * Computes CRC-32 in reflected and direct bit order and a reflected CRC-16. Tables built at
 * compile time let the sliced loops take eight bytes a step, with a byte loop for the tail; on
 * x86-64, reflected CRC-32 inputs of 64 bytes or more are folded by carry-less multiplication when
 * the processor has it. The reflected CRC-32 paths give the same value and differ only in speed.
 * The register goes in and comes out without inversion, so callers apply their own start and end
 * values and can pass one block's result into the next.
 */
#include "LowLevel/Crc.h"

#include "LowLevel/Cpu.h"

#include <array>
#include <bit>
#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#define KVT_CRC_FOLDING 1
#endif

namespace
{

using Table32 = std::array<std::array<std::uint32_t, 256>, 8>;
using Table16 = std::array<std::array<std::uint16_t, 256>, 8>;

// Table k gives a byte's contribution after k further zero bytes have passed through the register.
constexpr Table32 MakeReflected32()
{
    Table32 t{};
    for (std::uint32_t i = 0; i < 256; ++i)
    {
        std::uint32_t x = i;
        // Works from the lowest bit: 0x80 reaches 1 after seven shifts, and the eighth makes
        // t[0][0x80] the polynomial itself.
        for (int bit = 0; bit < 8; ++bit)
            x = (x & 1u) != 0 ? (x >> 1) ^ 0xEDB88320u : x >> 1;
        t[0][i] = x;
    }
    // Row k is built from row k - 1, so k has to be the outer loop.
    for (std::size_t k = 1; k < 8; ++k)
        for (std::size_t i = 0; i < 256; ++i)
            t[k][i] = (t[k - 1][i] >> 8) ^ t[0][t[k - 1][i] & 0xFFu];
    return t;
}

constexpr Table32 MakeDirect32()
{
    Table32 t{};
    for (std::uint32_t i = 0; i < 256; ++i)
    {
        // This register shifts out at the top, so the byte starts in bits 24 to 31. For 1, seven
        // shifts reach 0x80000000 and the eighth gives 0x04C11DB7.
        std::uint32_t x = i << 24;
        for (int bit = 0; bit < 8; ++bit)
            x = (x & 0x80000000u) != 0 ? (x << 1) ^ 0x04C11DB7u : x << 1;
        t[0][i] = x;
    }
    for (std::size_t k = 1; k < 8; ++k)
        for (std::size_t i = 0; i < 256; ++i)
            t[k][i] = (t[k - 1][i] << 8) ^ t[0][t[k - 1][i] >> 24];
    return t;
}

constexpr Table16 MakeReflected16()
{
    Table16 t{};
    for (std::uint32_t i = 0; i < 256; ++i)
    {
        // x stays within 16 bits throughout, so the cast below drops nothing.
        std::uint32_t x = i;
        for (int bit = 0; bit < 8; ++bit)
            x = (x & 1u) != 0 ? (x >> 1) ^ 0xA001u : x >> 1;
        t[0][i] = static_cast<std::uint16_t>(x);
    }
    for (std::size_t k = 1; k < 8; ++k)
        for (std::size_t i = 0; i < 256; ++i)
            t[k][i] = static_cast<std::uint16_t>((t[k - 1][i] >> 8) ^ t[0][t[k - 1][i] & 0xFFu]);
    return t;
}

// Being constexpr, the tables need no set-up call or lock before first use; each 32-bit one takes
// 8 KB.
constexpr Table32 kReflected32 = MakeReflected32();
constexpr Table32 kDirect32 = MakeDirect32();
constexpr Table16 kReflected16 = MakeReflected16();

// Eight bytes as a little-endian value, from any address.
inline std::uint64_t LoadLE64(const std::uint8_t* p)
{
    // memcpy allows any alignment. On a big-endian machine the swap puts the first byte back in
    // the low bits, where the slicing expects it.
    std::uint64_t v;
    std::memcpy(&v, p, sizeof v);
    if constexpr (std::endian::native == std::endian::big)
        v = __builtin_bswap64(v);
    return v;
}

} // namespace

namespace
{

// One table lookup per byte; it also finishes the tail of the sliced path.
std::uint32_t Reflected32Bytes(std::uint32_t crc, const std::uint8_t* p, std::size_t length)
{
    for (; length > 0; --length, ++p)
        crc = (crc >> 8) ^ kReflected32[0][(crc ^ *p) & 0xFFu];
    return crc;
}

std::uint32_t Reflected32Sliced(std::uint32_t crc, const std::uint8_t* p, std::size_t length)
{
    const auto& t = kReflected32;
    for (; length >= 8; length -= 8, p += 8)
    {
        // The xor mixes the register into the first four bytes. The first byte has seven more
        // behind it in the block and so uses t[7]; the eighth uses t[0].
        const std::uint64_t v = LoadLE64(p) ^ crc;
        crc = t[7][v & 0xFF] ^ t[6][(v >> 8) & 0xFF] ^ t[5][(v >> 16) & 0xFF] ^ t[4][(v >> 24) & 0xFF] ^
              t[3][(v >> 32) & 0xFF] ^ t[2][(v >> 40) & 0xFF] ^ t[1][(v >> 48) & 0xFF] ^ t[0][v >> 56];
    }
    return Reflected32Bytes(crc, p, length);
}

#ifdef KVT_CRC_FOLDING

// Folding pays for its set-up from this length on; shorter inputs take the sliced path.
constexpr std::size_t kFoldFrom = 64;

// Carries a 128-bit lane forward by the distance its constant pair encodes: each half is
// multiplied by a power of x reduced mod P (bit-reflected, as the register is).
__attribute__((target("pclmul,sse2"))) inline __m128i Fold(__m128i x, __m128i k)
{
    // 0x00 multiplies the two low halves and 0x11 the two high ones; xor adds the products without
    // carries.
    return _mm_xor_si128(_mm_clmulepi64_si128(x, k, 0x00), _mm_clmulepi64_si128(x, k, 0x11));
}

// Four lanes fold 64 bytes ahead a step, then into one lane 16 bytes at a time. The last lane is a
// 16-byte message with the same CRC from 0 as everything folded so far, so the table finishes it.
__attribute__((target("pclmul,sse2"))) std::uint32_t
Reflected32Folded(std::uint32_t crc, const std::uint8_t* p, std::size_t length)
{
    auto load = [](const std::uint8_t* at) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(at)); };
    const __m128i by64 = _mm_set_epi64x(0x1C6E41596, 0x154442BD4);
    const __m128i by16 = _mm_set_epi64x(0x0CCAA009E, 0x1751997D0);
    // Needs at least 64 bytes: the four loads are unchecked, and a smaller length would wrap in
    // the subtraction below. The register enters through the first four bytes, as in the sliced
    // path.
    __m128i x0 = _mm_xor_si128(load(p), _mm_cvtsi32_si128(static_cast<int>(crc)));
    __m128i x1 = load(p + 16);
    __m128i x2 = load(p + 32);
    __m128i x3 = load(p + 48);
    p += 64;
    length -= 64;
    // For 150 bytes, 64 are loaded up front, one round here takes 64, one 16-byte fold follows,
    // and the last 6 go through the table.
    for (; length >= 64; length -= 64, p += 64)
    {
        x0 = _mm_xor_si128(Fold(x0, by64), load(p));
        x1 = _mm_xor_si128(Fold(x1, by64), load(p + 16));
        x2 = _mm_xor_si128(Fold(x2, by64), load(p + 32));
        x3 = _mm_xor_si128(Fold(x3, by64), load(p + 48));
    }
    // The lanes lie 16 bytes apart, so the earliest is carried 16 bytes forward before each next
    // one is added.
    __m128i x = _mm_xor_si128(Fold(x0, by16), x1);
    x = _mm_xor_si128(Fold(x, by16), x2);
    x = _mm_xor_si128(Fold(x, by16), x3);
    for (; length >= 16; length -= 16, p += 16)
        x = _mm_xor_si128(Fold(x, by16), load(p));
    alignas(16) std::uint8_t last[16];
    _mm_store_si128(reinterpret_cast<__m128i*>(last), x);
    // Starts from 0 because the caller's register is already mixed into the lanes; the result then
    // runs over the 0 to 15 bytes left.
    return Reflected32Sliced(Reflected32Sliced(0, last, 16), p, length);
}

#endif

} // namespace

// A folded request falls back to slicing below 64 bytes or without the multiply instruction, so
// each path can be asked for on any processor.
std::uint32_t CRC_reflected32path(CrcPath path, std::uint32_t crc, const void* data, std::size_t length)
{
    const auto* p = static_cast<const std::uint8_t*>(data);
    switch (path)
    {
        case CrcPath::Bytes:
            return Reflected32Bytes(crc, p, length);
        case CrcPath::Sliced:
            break;
        case CrcPath::Folded:
#ifdef KVT_CRC_FOLDING
            if (length >= kFoldFrom && CPU_hascarrylessmultiply())
                return Reflected32Folded(crc, p, length);
#endif
            break;
    }
    return Reflected32Sliced(crc, p, length);
}

std::uint32_t CRC_reflected32(std::uint32_t crc, const void* data, std::size_t length)
{
#ifdef KVT_CRC_FOLDING
    // The processor is asked once. The check must guard the folded call, because its instructions
    // fault on a processor that lacks them.
    static const bool fold = CPU_hascarrylessmultiply();
    if (fold && length >= kFoldFrom)
        return Reflected32Folded(crc, static_cast<const std::uint8_t*>(data), length);
#endif
    return Reflected32Sliced(crc, static_cast<const std::uint8_t*>(data), length);
}

std::uint32_t CRC_direct32(std::uint32_t crc, const void* data, std::size_t length)
{
    const auto* p = static_cast<const std::uint8_t*>(data);
    const auto& t = kDirect32;
    for (; length >= 8; length -= 8, p += 8)
    {
        // The register lines up with the first four bytes read big-endian.
        const std::uint64_t v = LoadLE64(p);
        const std::uint32_t hi = crc ^ __builtin_bswap32(static_cast<std::uint32_t>(v));
        const auto lo = static_cast<std::uint32_t>(v >> 32);
        // hi was swapped, so block byte 0 is on top and uses t[7]. lo keeps little-endian order,
        // so byte 4 is its lowest byte and uses t[3].
        crc = t[7][hi >> 24] ^ t[6][(hi >> 16) & 0xFF] ^ t[5][(hi >> 8) & 0xFF] ^ t[4][hi & 0xFF] ^
              t[3][lo & 0xFF] ^ t[2][(lo >> 8) & 0xFF] ^ t[1][(lo >> 16) & 0xFF] ^ t[0][lo >> 24];
    }
    for (; length > 0; --length, ++p)
        crc = (crc << 8) ^ t[0][(crc >> 24) ^ *p];
    return crc;
}

std::uint16_t CRC_reflected16(std::uint16_t crc, const void* data, std::size_t length)
{
    const auto* p = static_cast<const std::uint8_t*>(data);
    const auto& t = kReflected16;
    std::uint32_t c = crc;
    for (; length >= 8; length -= 8, p += 8)
    {
        // A 16-bit register reaches only into the first two bytes; the other six index their
        // tables unchanged.
        const std::uint64_t v = LoadLE64(p) ^ c;
        c = t[7][v & 0xFF] ^ t[6][(v >> 8) & 0xFF] ^ t[5][(v >> 16) & 0xFF] ^ t[4][(v >> 24) & 0xFF] ^
            t[3][(v >> 32) & 0xFF] ^ t[2][(v >> 40) & 0xFF] ^ t[1][(v >> 48) & 0xFF] ^ t[0][v >> 56];
    }
    for (; length > 0; --length, ++p)
        c = (c >> 8) ^ t[0][(c ^ *p) & 0xFFu];
    // The table entries are 16 bits wide, so c stays within 0xFFFF and the cast loses nothing.
    return static_cast<std::uint16_t>(c);
}

// The 8-bit index can't leave the 256 entries, so no range check is needed.
std::uint32_t CRC_reflected32entry(std::uint8_t index)
{
    return kReflected32[0][index];
}
