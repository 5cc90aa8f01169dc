// kvt-llprobe: runs the low-level library and the common code from the command line. Each command
// prints plain lines that scripts compare (tools/ci/check_hashes.py does). Exit status: 0 on success,
// 2 on a usage error, 1 after a fatal report.
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "Common/Matrix44.h"
#include "Common/NameHash.h"
#include "Common/Random.h"
#include "Host/Time.h"
#include "LowLevel/Cpu.h"
#include "LowLevel/LowLevel.h"
#include "LowLevel/Mem.h"
#include "LowLevel/Print.h"
#include "LowLevel/Thread.h"
#include "LowLevel/Timer.h"
#include "ToolCommand.h"
#include "ToolMessages.h"

namespace
{

int Fail(const char* command, const std::string& message)
{
    return tool::UsageError(std::string(command) + ": " + message);
}

// UTF-8 to UTF-16 code units; false on a malformed sequence.
bool Utf8ToUtf16(const char* text, std::vector<char16_t>& out)
{
    const auto* p = reinterpret_cast<const unsigned char*>(text);
    while (*p)
    {
        // The lead byte settles how many continuation bytes follow and keeps its own payload bits.
        // E2 82 AC starts as 2 with two to come, becomes 0x82 after the first and 0x20AC after the
        // second.
        std::uint32_t c = *p++;
        int more = 0;
        if (c >= 0xF0 && c <= 0xF4)
        {
            c &= 0x07;
            more = 3;
        }
        else if (c >= 0xE0)
        {
            c &= 0x0F;
            more = 2;
        }
        else if (c >= 0xC2 && c < 0xE0)
        {
            c &= 0x1F;
            more = 1;
        }
        else if (c >= 0x80)
        {
            return false;
        }
        for (int i = 0; i < more; ++i)
        {
            // The terminating zero is not a continuation byte either, so a sequence cut off by the
            // end of the text fails here and the pointer never passes the terminator.
            if ((*p & 0xC0) != 0x80)
                return false;
            c = (c << 6) | (*p++ & 0x3F);
        }
        // Rejects values that have a shorter encoding, surrogates written as three bytes and
        // values above 0x10FFFF. E0 80 80 decodes to 0, which is below 0x800, so it is refused.
        if ((more == 2 && (c < 0x800 || (c >= 0xD800 && c <= 0xDFFF))) ||
            (more == 3 && (c < 0x10000 || c > 0x10FFFF)))
            return false;
        if (c >= 0x10000)
        {
            // Splits the value into a surrogate pair of ten bits each. U+1F600 leaves 0xF600,
            // whose high part 0x3D gives 0xD83D and whose low part 0x200 gives 0xDE00.
            c -= 0x10000;
            out.push_back(static_cast<char16_t>(0xD800 + (c >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + (c & 0x3FF)));
        }
        else
        {
            out.push_back(static_cast<char16_t>(c));
        }
    }
    return true;
}

int Print(const tool::Args&)
{
    PRINT_init();
    for (int n = 0; n <= PRINT_MATH; ++n)
        PRINT_print(n, "[%d] %s\n", n, PRINT_channelname(n));
    return 0;
}

int Cpu(const tool::Args&)
{
    THREAD_init();
    PRINT_init();
    const std::uint32_t rate = CPU_detect();
    const CPUFLAGS& f = CPU_getflags();
    const std::pair<const char*, std::int32_t> flags[] = {
        {"mmx", f.mmx},
        {"extmmx", f.extendedMmx},
        {"sse", f.sse},
        {"sse2", f.sse2},
        {"3dnow", f.amd3dnow},
        {"cmov", f.conditionalMoves},
        {"tsc", f.timeStampCounter},
    };
    std::string set;
    for (const auto& [name, on] : flags)
    {
        if (on)
            set += (set.empty() ? "" : ",") + std::string(name);
    }
    std::printf("vendor=%s\nname=%s\nfamily=%d\nmodel=%d\nstepping=%d\nprocessors=%d\nflags=%s\n", f.vendor,
                CPU_getname(), f.family, f.model, f.stepping, f.processorCount, set.c_str());
    // Prints the rate twice: the 64-bit field and CPU_detect's 32-bit result, which cannot
    // represent a clock above 4,294,967,295 Hz.
    std::printf("clock_hz=%" PRIu64 "\nclock_u32=%" PRIu32 "\n", f.clockRate, rate);
    return 0;
}

int Ticks(const tool::Args& args)
{
    std::uint64_t seconds = 0;
    if (!tool::ParseUnsigned(args.operands[0], 3600, &seconds) || seconds == 0)
        return Fail("ticks", "SECONDS must be a whole number from 1 to 3600");
    THREAD_init();
    PRINT_init();
    CPU_detect();
    host::Time& time = host::GetTime();
    const int frequency = TIMER_init(100);
    if (frequency == 0)
        return 1;
    // Ticks and milliseconds are sampled in the same order before and after the sleep, so the
    // small delay between the two reads largely cancels. The unsigned differences stay right if a
    // counter wraps once.
    const std::uint32_t ticks0 = TIMER_getticks();
    const std::uint32_t ms0 = time.Milliseconds();
    THREAD_sleep(static_cast<std::uint32_t>(seconds * 1000));
    const std::uint32_t ticks = TIMER_getticks() - ticks0;
    const std::uint32_t elapsed = time.Milliseconds() - ms0;
    // Measures against the time that really passed, since a sleep can overrun: 1000 ticks over
    // 10010 ms give 99.90. No elapsed time gives 0 rather than a division by zero.
    const double rate = elapsed ? static_cast<double>(ticks) * 1000.0 / elapsed : 0.0;
    std::printf("frequency=%d ticks=%" PRIu32 " elapsed_ms=%" PRIu32 " rate=%.2f resync=%" PRIu32 "\n",
                frequency, ticks, elapsed, rate, TIMER_resynccount());
    // Shuts down in the reverse order of the calls to THREAD_init, PRINT_init and TIMER_init.
    TIMER_shutdown();
    PRINT_shutdown();
    THREAD_shutdown();
    return 0;
}

void CleanupA()
{
    std::printf("cleanup A\n");
}
void CleanupB()
{
    std::printf("cleanup B\n");
}
void CleanupC()
{
    std::printf("cleanup C\n");
}
void ReportFatal()
{
    ERROR_report("probe fatal %d\n", 42);
}

int Fatal(const tool::Args& args)
{
    const bool onThread = args.Has("--thread");
    THREAD_init();
    PRINT_init();
    CLEANUP_add(CleanupA);
    CLEANUP_add(CleanupB);
    CLEANUP_add(CleanupC);
    // Without --thread the report ends the process here, so the code below runs only for --thread.
    if (!onThread)
        ReportFatal();
    // The thread object is local to this function, and the endless wait below keeps it alive while
    // the worker reports. Returning instead would start a normal exit that could overtake the
    // fatal one.
    THREAD worker;
    if (!THREAD_create(&worker, ReportFatal, nullptr, 0, THREAD_PRIORITY_NORMAL))
        return 1;
    // The report ends the process from the worker; this thread only waits.
    for (;;)
        THREAD_sleep(1000);
}

int Crc(const tool::Args& args)
{
    std::uint64_t seed = 0;
    if (const std::string* text = args.Value("--seed");
        text && !tool::ParseUnsigned(*text, 0xFFFFFFFFu, &seed))
        return Fail("crc", "--seed needs a number from 0 to 0xFFFFFFFF");
    const bool wide = args.Has("--wide");
    for (const std::string& text : args.operands)
    {
        // Each text is hashed from the same seed, not chained from the previous result. With
        // --wide, a later text that is not UTF-8 ends the command after the earlier values have
        // been printed.
        std::vector<unsigned char> bytes;
        if (wide)
        {
            std::vector<char16_t> units;
            if (!Utf8ToUtf16(text.c_str(), units))
                return Fail("crc", "not UTF-8: " + text);
            for (const char16_t u : units)
            {
                // Fixes the byte order whatever the host's is: "A" becomes 41 00 and U+20AC
                // becomes AC 20.
                bytes.push_back(static_cast<unsigned char>(u & 0xFF));
                bytes.push_back(static_cast<unsigned char>(u >> 8));
            }
        }
        else
        {
            bytes.assign(text.begin(), text.end());
        }
        std::printf("0x%08" PRIX32 "\n", Crc32(bytes.data(), static_cast<std::uint32_t>(bytes.size()),
                                               static_cast<std::uint32_t>(seed)));
    }
    return 0;
}

int Hash(const tool::Args& args)
{
    for (const std::string& text : args.operands)
        std::printf("0x%08" PRIX32 "\n", HashNameNoCase(text.c_str()));
    return 0;
}

int Rand(const tool::Args& args)
{
    std::uint64_t seed = 1, count = 0;
    if (const std::string* text = args.Value("--seed");
        text && !tool::ParseUnsigned(*text, 0xFFFFFFFFu, &seed))
        return Fail("rand", "--seed needs a number from 0 to 0xFFFFFFFF");
    if (!tool::ParseUnsigned(args.operands[0], 100000000u, &count))
        return Fail("rand", "COUNT must be a number from 0 to 100000000");
    Random_Seed(static_cast<std::uint32_t>(seed));
    for (std::uint64_t n = 0; n < count; ++n)
        std::printf("%d\n", Random_Next());
    return 0;
}

int Matmul(const tool::Args& args)
{
    std::uint64_t count = 0;
    if (!tool::ParseUnsigned(args.operands[0], 100000000u, &count))
        return Fail("matmul", "COUNT must be a number from 0 to 100000000");
    THREAD_init();
    CPU_detect();
    Random_Seed(1);
    std::uint64_t mismatches = 0;
    for (std::uint64_t n = 0; n < count; ++n)
    {
        Matrix44 a, b, scalar, simd;
        // Maps the unit value onto a range centred on zero: 0.25 becomes -50 and 0.75 becomes 50,
        // so products add terms of both signs.
        for (auto& row : a.m)
            for (float& x : row)
                x = Random_Unit() * 200.0f - 100.0f;
        for (auto& row : b.m)
            for (float& x : row)
                x = Random_Unit() * 200.0f - 100.0f;
        Matrix44_MultiplyScalar(a, b, scalar);
        Matrix44_MultiplySimd(a, b, simd);
        // Compares the bytes, not the values, so the two paths must agree to the last bit: even
        // 0.0 against -0.0 counts as a mismatch.
        mismatches += std::memcmp(&scalar, &simd, sizeof scalar) != 0;
    }
    std::printf("matrices=%" PRIu64 " mismatches=%" PRIu64 "\n", count, mismatches);
    return mismatches == 0 ? 0 : 1;
}

int Mem(const tool::Args&)
{
    THREAD_init();
    CPU_detect();
    // Indexed below both by the loop counter and by the numeric value of a MemVariant, so this
    // list, variants and the enum must keep the same order.
    const char* names[] = {"plain", "mmx", "sse", "extended-mmx"};
    const MemVariant variants[] = {MemVariant::Plain, MemVariant::Mmx, MemVariant::Sse,
                                   MemVariant::ExtendedMmx};
    int bad = 0;
    // The largest case starts at 16 + 15 and writes 260 bytes, ending at 291 of 340, so there are
    // untouched bytes on both sides of the target.
    std::vector<unsigned char> src(300), got(340), want(340);
    // The factor 37 is odd, so the pattern repeats only after 256 bytes and a copy shifted by a
    // byte or a word shows up as a difference.
    for (std::size_t i = 0; i < src.size(); ++i)
        src[i] = static_cast<unsigned char>(i * 37 + 11);
    for (int v = 0; v < 4; ++v)
    {
        for (std::size_t n = 0; n <= 260; ++n)
        {
            // Sixteen consecutive starts cover each alignment of the destination within 16 bytes,
            // wherever the vector's storage begins. The source start stays fixed.
            for (std::size_t off = 0; off < 16; ++off)
            {
                for (const MemOp op : {MemOp::Copy, MemOp::Set, MemOp::Clear})
                {
                    std::memset(got.data(), 0xEE, got.size());
                    std::memset(want.data(), 0xEE, want.size());
                    MEM_runvariant(op, variants[v], got.data() + 16 + off, src.data(), 0x5A, n);
                    if (op == MemOp::Copy)
                        std::memcpy(want.data() + 16 + off, src.data(), n);
                    else
                        std::memset(want.data() + 16 + off, op == MemOp::Set ? 0x5A : 0, n);
                    // Whole buffers are compared, so a stray write before or after the target
                    // spoils the 0xEE filling and counts as well as a wrong byte inside it.
                    bad += got != want;
                }
            }
        }
        std::printf("variant %s %s\n", names[v], bad ? "MISMATCH" : "ok");
    }
    std::printf("copy uses %s\n", names[static_cast<int>(MEM_variantfor(MemOp::Copy))]);
    std::printf("set uses %s\n", names[static_cast<int>(MEM_variantfor(MemOp::Set))]);
    std::printf("clear uses %s\n", names[static_cast<int>(MEM_variantfor(MemOp::Clear))]);
    return bad ? 1 : 0;
}

const tool::Option kSeed[] = {{"--seed", "N", "start value, decimal or 0x hexadecimal"}};
const tool::Option kCrcOptions[] = {
    {"--seed", "N", "CRC start value, decimal or 0x hexadecimal (default 0)"},
    {"--wide", nullptr, "take the UTF-8 text as UTF-16, low byte first"},
};
const tool::Option kFatalOptions[] = {{"--thread", nullptr, "report from a library thread"}};

// Each row gives the name, operand text, help, options, least and most operands and the function.
// The lower bound of 1 is what lets Ticks, Rand and Matmul read operands[0] without a check; -1
// leaves the count open for crc and hash.
const tool::Command kCommands[] = {
    {"print", "", "prints \"[n] name\" on each channel 0..13", {}, 0, 0, Print},
    {"cpu",
     "",
     "processor detection: vendor, name, family, model, stepping, processors, flags, clock rate",
     {},
     0,
     0,
     Cpu},
    {"ticks",
     "SECONDS",
     "runs the 100 Hz timer for SECONDS (1 to 3600) and prints its ticks, rate and resyncs",
     {},
     1,
     1,
     Ticks},
    {"fatal", "", "registers cleanup functions A, B, C, then reports a fatal error", kFatalOptions, 0, 0,
     Fatal},
    {"crc", "TEXT...", "name key (CRC-32) of each TEXT", kCrcOptions, 1, -1, Crc},
    {"hash", "TEXT...", "case-folded name hash of each TEXT", {}, 1, -1, Hash},
    {"rand", "COUNT", "COUNT (0 to 100000000) results of the game's generator, seed 1 unless given", kSeed, 1,
     1, Rand},
    {"matmul",
     "COUNT",
     "COUNT generated matrix pairs on the scalar and the SIMD path; counts differing products",
     {},
     1,
     1,
     Matmul},
    {"mem",
     "",
     "checks every memory routine variant against a byte loop and names the ones in use",
     {},
     0,
     0,
     Mem},
};

const tool::ToolTable kTool = {
    "kvt-llprobe",
    "Runs the low-level library and the common code; each command prints plain lines for scripts.",
    kCommands,
    {},
    {},
    "PRINT_CHANNEL and PRINT_DEVICE choose the channels and devices print shows.\n"
    "Status 1 also follows a fatal report, and a difference found by matmul or mem.",
};

} // namespace

int main(int argc, char** argv)
{
    return tool::RunTool(kTool, argc, argv);
}
