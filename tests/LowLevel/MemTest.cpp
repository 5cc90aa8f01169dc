/*
 * Compares the memory copy, set, clear and move routines with the standard library, byte for byte.
 * Each variant is called directly over many lengths and alignments, inside buffers with guard
 * bytes, so a write outside the range fails the same comparison. The move tests and the choice
 * test instead go through processor detection, which they steer with environment variables and
 * CPUID values on a substitute OS. There the order is fixed: set the environment, reset the flags,
 * detect again.
 */
#include "LowLevel/Mem.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "LowLevel/Cpu.h"
#include "support/HostDoubles.h"

namespace
{

constexpr MemVariant kVariants[] = {MemVariant::Plain, MemVariant::Mmx, MemVariant::Sse,
                                    MemVariant::ExtendedMmx};
// Untouched bytes kept on each side of the target range.
constexpr std::size_t kGuard = 32;

// 131 is odd, so the values repeat only after 256 bytes, and a copy that is off by a few bytes
// cannot look right. With seed 3 the bytes start 22, 153, 28.
std::vector<unsigned char> Pattern(std::size_t n, unsigned seed)
{
    std::vector<unsigned char> v(n);
    for (std::size_t i = 0; i < n; ++i)
        v[i] = static_cast<unsigned char>((i * 131u + seed * 7u + 1u) & 0xFF);
    return v;
}

// Every variant, every length up to 80 and the lengths around each step of the wide paths, at
// every destination misalignment: the bytes of a plain loop, and the guard bytes untouched.
TEST(MemVariants, CopySetClearMatchPlainAndStayInRange)
{
    std::vector<std::size_t> sizes;
    for (std::size_t n = 0; n <= 80; ++n)
        sizes.push_back(n);
    for (const std::size_t n : {127u, 128u, 129u, 511u, 512u, 513u, 2047u, 2048u, 2049u, 4095u, 4096u, 4097u,
                                65535u, 65536u, 65537u, (1u << 20) + 3u})
        sizes.push_back(n);
    for (const MemVariant variant : kVariants)
    {
        // Sixteen neighbouring start addresses cover every position within a 16-byte block,
        // wherever the vector itself begins.
        for (std::size_t offset = 0; offset < 16; ++offset)
        {
            for (const std::size_t n : sizes)
            {
                SCOPED_TRACE(::testing::Message() << "variant " << static_cast<int>(variant) << " offset "
                                                  << offset << " count " << n);
                // The 16 spare bytes cover the source offset of up to 3.
                const auto src = Pattern(n + 16, 3);
                // Behind the target there remain 48 - offset bytes, so at least 33 even at offset
                // 15.
                std::vector<unsigned char> buf(n + 2 * kGuard + 16, 0xEE);
                unsigned char* d = buf.data() + kGuard + offset;
                // The source is shifted by 0 to 3 bytes independently of the full target offset:
                // at offset 5 it starts 1 byte in, so both sides are rarely aligned alike.
                MEM_runvariant(MemOp::Copy, variant, d, src.data() + (offset & 3), 0, n);
                // The expected buffer is guard bytes plus the standard result, and it is carried
                // through the set and clear steps below, which rewrite the same range.
                std::vector<unsigned char> want(buf.size(), 0xEE);
                std::memcpy(want.data() + kGuard + offset, src.data() + (offset & 3), n);
                ASSERT_TRUE(buf == want);

                MEM_runvariant(MemOp::Set, variant, d, nullptr, 0x1A5, n); // value taken as a byte
                std::memset(want.data() + kGuard + offset, 0xA5, n);
                ASSERT_TRUE(buf == want);

                // Clear has to ignore the value argument; 0x77 would show up in the buffer if it
                // were used.
                MEM_runvariant(MemOp::Clear, variant, d, nullptr, 0x77, n);
                std::memset(want.data() + kGuard + offset, 0, n);
                ASSERT_TRUE(buf == want);
            }
        }
    }
}

// Blocks past the cache size take the non-temporal stores; same bytes, nothing outside the range.
TEST(MemVariants, LargeBlocksMatchAndStayInRange)
{
    // 3 MiB and 37 bytes: the odd remainder makes the code finish with a tail shorter than its
    // large blocks.
    const std::size_t n = (std::size_t{3} << 20) + 37;
    const auto src = Pattern(n + 8, 5);
    for (const MemVariant variant : kVariants)
    {
        for (const std::size_t offset : {std::size_t{0}, std::size_t{7}})
        {
            SCOPED_TRACE(::testing::Message()
                         << "variant " << static_cast<int>(variant) << " offset " << offset);
            std::vector<unsigned char> buf(n + 2 * kGuard + 8, 0xEE), want(buf.size(), 0xEE);
            unsigned char* d = buf.data() + kGuard + offset;
            MEM_runvariant(MemOp::Copy, variant, d, src.data() + 3, 0, n);
            std::memcpy(want.data() + kGuard + offset, src.data() + 3, n);
            ASSERT_TRUE(buf == want);
            MEM_runvariant(MemOp::Set, variant, d, nullptr, 0x3C, n);
            std::memset(want.data() + kGuard + offset, 0x3C, n);
            ASSERT_TRUE(buf == want);
        }
    }
    // Long overlapping moves both ways.
    for (const long shift : {-17L, -1L, 1L, 17L})
    {
        // A negative shift can be copied forwards, but a positive one has to run from the end, or
        // source bytes are overwritten before they are read.
        std::vector<unsigned char> a = Pattern(200000, 2), b = a;
        MEM_move(a.data() + 100 + shift, a.data() + 100, 150000);
        std::memmove(b.data() + 100 + shift, b.data() + 100, 150000);
        ASSERT_TRUE(a == b) << "shift " << shift;
    }
}

// MEM_move equals memmove for every overlap, whichever variant the forward copy takes.
TEST(MemMove, EqualsMemmoveForEveryOverlap)
{
    kvttest::ScopedNullOs null;
    // One row per set of variables, where "1" switches a processor flag on and "0" switches it
    // off.
    struct Flags
    {
        const char* what;
        const char* sse;
        const char* movnt;
        const char* mmx;
    };
    const Flags flagSets[] = {{"all variants off", "0", "0", "0"},
                              {"mmx", "0", "0", "1"},
                              {"sse", "1", "0", "0"},
                              {"extended mmx", "0", "1", "0"}};
    null.os.SetCpuid(0, {1, 0x756e6547, 0x6c65746e, 0x49656e69});
    for (const Flags& f : flagSets)
    {
        SCOPED_TRACE(f.what);
        null.os.SetEnv("ISSSE", f.sse);
        null.os.SetEnv("ISMOVNT", f.movnt);
        null.os.SetEnv("ISMMX", f.mmx);
        null.os.SetNominalMhz(1000);
        // Comes after the variables are set, so that detection picks up this row and not the flags
        // of the previous one.
        CPU_testreset();
        CPU_detect();
        for (std::size_t n : {0u, 1u, 7u, 10u, 33u, 100u, 200u, 700u, 2048u, 4100u})
        {
            // The source starts at 60, so the lowest write is at 20, and the largest case ends at
            // 60 + 40 + 4100 = 4200, exactly the buffer size.
            for (long shift = -40; shift <= 40; ++shift)
            {
                std::vector<unsigned char> a = Pattern(4200, 9), b = a;
                unsigned char* src = a.data() + 60;
                MEM_move(src + shift, src, n);
                std::memmove(b.data() + 60 + shift, b.data() + 60, n);
                // Whole buffers are compared, so a stray write outside the moved range fails too.
                ASSERT_EQ(a, b) << "count " << n << " shift " << shift;
            }
        }
    }
    // Drops the flags forced by this test, so that later code does not keep running on them.
    CPU_testreset();
}

TEST(MemMove, ShiftByOneBothWays)
{
    unsigned char up[12] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 0xF0, 0xF1};
    // A plain forward loop would copy the first 0 into every place. Moved correctly, 9 replaces
    // 0xF0 while 0xF1 behind the range stays.
    MEM_move(up + 1, up, 10);
    const unsigned char wantUp[12] = {0, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 0xF1};
    EXPECT_EQ(0, std::memcmp(up, wantUp, 12));
    unsigned char down[12] = {0xF0, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 0xF1};
    // Moving down leaves the old last byte in place, so 9 appears twice.
    MEM_move(down, down + 1, 10);
    const unsigned char wantDown[12] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 9, 0xF1};
    EXPECT_EQ(0, std::memcmp(down, wantDown, 12));
}

// The order of preference among the variants follows the processor flags.
TEST(MemVariants, ChoiceFollowsTheFlags)
{
    kvttest::ScopedNullOs null;
    null.os.SetCpuid(0, {1, 0x756e6547, 0x6c65746e, 0x49656e69}); // "GenuineIntel"
    // The values are eax, ebx, ecx and edx. Bits 23, 25 and 26 of edx announce MMX, SSE and SSE2,
    // so every variant is available unless a variable turns it off.
    null.os.SetCpuid(1, {0x0673, 0, 0, (1u << 23) | (1u << 25) | (1u << 26)});
    null.os.SetNominalMhz(1000);
    // A null string leaves the variable unset, and the detected flag then decides.
    struct Case
    {
        const char* what;
        const char* sse;
        const char* movnt;
        const char* mmx;
        MemVariant copy, set, clear;
    };
    // Copy and set prefer ExtendedMmx, then Sse, Mmx and Plain. Clear puts Sse first, which is why
    // it changes in the second row while the other two do not.
    const Case cases[] = {
        {"everything", nullptr, nullptr, nullptr, MemVariant::ExtendedMmx, MemVariant::ExtendedMmx,
         MemVariant::Sse},
        {"ISSSE=0", "0", nullptr, nullptr, MemVariant::ExtendedMmx, MemVariant::ExtendedMmx,
         MemVariant::ExtendedMmx},
        {"ISMOVNT=0", nullptr, "0", nullptr, MemVariant::Sse, MemVariant::Sse, MemVariant::Sse},
        {"only mmx", "0", "0", nullptr, MemVariant::Mmx, MemVariant::Mmx, MemVariant::Mmx},
        {"nothing", "0", "0", "0", MemVariant::Plain, MemVariant::Plain, MemVariant::Plain},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        for (const auto& [name, value] : {std::pair{"ISSSE", c.sse}, {"ISMOVNT", c.movnt}, {"ISMMX", c.mmx}})
        {
            if (value)
                null.os.SetEnv(name, value);
            else
                null.os.UnsetEnv(name);
        }
        CPU_testreset();
        CPU_detect();
        EXPECT_EQ(MEM_variantfor(MemOp::Copy), c.copy);
        EXPECT_EQ(MEM_variantfor(MemOp::Set), c.set);
        EXPECT_EQ(MEM_variantfor(MemOp::Clear), c.clear);
    }
    CPU_testreset();
}

} // namespace
