// kvt-llprobe: looks at the low-level library and the common code from the command line. Each
// command prints plain lines that scripts can compare (tools/check_hashes.py does).
#include <cerrno>
#include <cinttypes>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "Common/Matrix44.h"
#include "Common/NameHash.h"
#include "Common/Random.h"
#include "Host/Null/NullOs.h"
#include "Host/Os.h"
#include "LowLevel/Cpu.h"
#include "LowLevel/Mem.h"
#include "LowLevel/Print.h"
#include "LowLevel/Thread.h"
#include "LowLevel/Timer.h"

namespace
{

constexpr int kUsageStatus = 2;

struct Command
{
    const char* name;
    const char* args;
    const char* help;
    int (*run)(int argc, char** argv);
};

int Crc(int argc, char** argv);
int Hash(int argc, char** argv);
int Rand(int argc, char** argv);
int Matmul(int argc, char** argv);
int Cpu(int argc, char** argv);
int Channels(int argc, char** argv);
int Timer(int argc, char** argv);
int Mem(int argc, char** argv);

const Command kCommands[] = {
    {"crc", "[--init N] [--wide] [--hex] TEXT...",
     "name key of each text: CRC-32 from N (default 0), no inversion; --wide feeds each character as two "
     "bytes, low first; --hex takes each TEXT as hexadecimal bytes",
     Crc},
    {"hash", "TEXT...", "case-folded name hash of each text", Hash},
    {"rand", "[--seed N] COUNT",
     "the next COUNT results (0..32767) of the game's generator, seed 1 unless given", Rand},
    {"matmul", "[--seed N] [--count K]",
     "multiplies K pairs of generated matrices by the scalar and the SIMD path and compares the bits",
     Matmul},
    {"cpu", "", "processor detection: vendor, name, numbers, flags, clock rate and the feature word", Cpu},
    {"channels", "[CHANNEL-LIST [DEVICE-LIST]]",
     "the print channels and devices a PRINT_CHANNEL and PRINT_DEVICE value would enable", Channels},
    {"timer", "[--freq F] [--ms N]", "runs the multimedia timer for N ms (default 500) and counts its ticks",
     Timer},
    {"mem", "", "checks every memory routine variant against a byte loop and names the ones in use", Mem},
};

void Usage(std::FILE* out)
{
    std::fprintf(out, "usage: kvt-llprobe COMMAND [ARGS...]\n\ncommands:\n");
    for (const Command& c : kCommands)
        std::fprintf(out, "  %s %s\n      %s\n", c.name, c.args, c.help);
    std::fprintf(out, "\n  --help  shows this text\n");
}

int Fail(const char* command, const char* message)
{
    std::fprintf(stderr, "kvt-llprobe %s: %s\n", command, message);
    return kUsageStatus;
}

// A whole-string unsigned number (decimal, or hexadecimal with 0x) up to max.
bool ParseNumber(const char* text, std::uint64_t max, std::uint64_t& out)
{
    if (!text || !*text || *text == '-' || *text == '+' || *text == ' ')
        return false;
    errno = 0;
    char* end = nullptr;
    const unsigned long long v = std::strtoull(text, &end, 0);
    if (errno != 0 || *end != '\0' || v > max)
        return false;
    out = v;
    return true;
}

bool ParseHexBytes(const char* text, std::vector<unsigned char>& out)
{
    const std::size_t n = std::strlen(text);
    if (n % 2 != 0)
        return false;
    for (std::size_t i = 0; i < n; i += 2)
    {
        auto digit = [](char c) -> int
        {
            if (c >= '0' && c <= '9')
                return c - '0';
            if (c >= 'a' && c <= 'f')
                return c - 'a' + 10;
            if (c >= 'A' && c <= 'F')
                return c - 'A' + 10;
            return -1;
        };
        const int hi = digit(text[i]), lo = digit(text[i + 1]);
        if (hi < 0 || lo < 0)
            return false;
        out.push_back(static_cast<unsigned char>(hi * 16 + lo));
    }
    return true;
}

int Crc(int argc, char** argv)
{
    std::uint64_t init = 0;
    bool wide = false, hex = false;
    int i = 0;
    for (; i < argc && std::strncmp(argv[i], "--", 2) == 0; ++i)
    {
        if (std::strcmp(argv[i], "--init") == 0)
        {
            if (++i >= argc || !ParseNumber(argv[i], 0xFFFFFFFFu, init))
                return Fail("crc", "--init needs a number from 0 to 0xFFFFFFFF");
        }
        else if (std::strcmp(argv[i], "--wide") == 0)
        {
            wide = true;
        }
        else if (std::strcmp(argv[i], "--hex") == 0)
        {
            hex = true;
        }
        else if (std::strcmp(argv[i], "--") == 0)
        {
            ++i;
            break;
        }
        else
        {
            return Fail("crc", (std::string("unknown option ") + argv[i]).c_str());
        }
    }
    if (i >= argc)
        return Fail("crc", "no TEXT given");
    if (wide && hex)
        return Fail("crc", "--wide and --hex exclude each other");
    for (; i < argc; ++i)
    {
        std::vector<unsigned char> bytes;
        if (hex)
        {
            if (!ParseHexBytes(argv[i], bytes))
                return Fail("crc", (std::string("not hexadecimal bytes: ") + argv[i]).c_str());
        }
        else if (wide)
        {
            // Each byte of the argument is one character (Latin-1 code unit), two bytes, low first.
            for (const char* p = argv[i]; *p; ++p)
            {
                bytes.push_back(static_cast<unsigned char>(*p));
                bytes.push_back(0);
            }
        }
        else
        {
            bytes.assign(argv[i], argv[i] + std::strlen(argv[i]));
        }
        const auto length = static_cast<std::uint32_t>(bytes.size());
        std::printf("0x%08" PRIX32 "\n", Crc32(bytes.data(), length, static_cast<std::uint32_t>(init)));
    }
    return 0;
}

int Hash(int argc, char** argv)
{
    if (argc < 1)
        return Fail("hash", "no TEXT given");
    for (int i = 0; i < argc; ++i)
        std::printf("0x%08" PRIX32 "\n", HashNameNoCase(argv[i]));
    return 0;
}

int Rand(int argc, char** argv)
{
    std::uint64_t seed = 1, count = 0;
    int i = 0;
    if (i < argc && std::strcmp(argv[i], "--seed") == 0)
    {
        if (++i >= argc || !ParseNumber(argv[i], 0xFFFFFFFFu, seed))
            return Fail("rand", "--seed needs a number from 0 to 0xFFFFFFFF");
        ++i;
    }
    if (i + 1 != argc || !ParseNumber(argv[i], 1000000, count))
        return Fail("rand", "COUNT must be one number from 0 to 1000000");
    Random_Seed(static_cast<std::uint32_t>(seed));
    for (std::uint64_t n = 0; n < count; ++n)
        std::printf("%d\n", Random_Next());
    return 0;
}

int Matmul(int argc, char** argv)
{
    std::uint64_t seed = 1, count = 1000;
    for (int i = 0; i < argc; ++i)
    {
        std::uint64_t* target = nullptr;
        if (std::strcmp(argv[i], "--seed") == 0)
            target = &seed;
        else if (std::strcmp(argv[i], "--count") == 0)
            target = &count;
        else
            return Fail("matmul", (std::string("unknown option ") + argv[i]).c_str());
        if (++i >= argc || !ParseNumber(argv[i], target == &seed ? 0xFFFFFFFFu : 10000000u, *target))
            return Fail("matmul", "--seed and --count need a number");
    }
    Random_Seed(static_cast<std::uint32_t>(seed));
    auto element = [] { return (static_cast<float>(Random_Next()) - 16384.0f) / 1024.0f; };
    std::uint64_t differ = 0;
    for (std::uint64_t n = 0; n < count; ++n)
    {
        Matrix44 a, b, s, v;
        for (auto& row : a.m)
            for (float& x : row)
                x = element();
        for (auto& row : b.m)
            for (float& x : row)
                x = element();
        Matrix44_MultiplyScalar(a, b, s);
        Matrix44_MultiplySimd(a, b, v);
        if (std::memcmp(&s, &v, sizeof s) != 0)
            ++differ;
    }
    std::printf("path %s\n", Matrix44_UsesSimd() ? "simd" : "scalar");
    std::printf("products %" PRIu64 "\n", count);
    std::printf("differing %" PRIu64 "\n", differ);
    return differ == 0 ? 0 : 1;
}

int Cpu(int argc, char**)
{
    if (argc != 0)
        return Fail("cpu", "takes no arguments");
    THREAD_init();
    const std::uint32_t rate = CPU_detect();
    const CPUFLAGS& f = CPU_getflags();
    const CPUFEATURES& w = CPU_getfeatures();
    std::printf("vendor %s\n", f.vendor);
    std::printf("name %s\n", CPU_getname());
    std::printf("family %d\nmodel %d\nstepping %d\n", f.family, f.model, f.stepping);
    std::printf("processors %d\n", f.processorCount);
    std::printf("flags family6=%d tsc=%d cmov=%d mmx=%d extmmx=%d sse=%d sse2=%d 3dnow=%d\n",
                f.family6OrLater, f.timeStampCounter, f.conditionalMoves, f.mmx, f.extendedMmx, f.sse, f.sse2,
                f.amd3dnow);
    std::printf("clock %" PRIu64 " Hz\n", CPU_getfrequency()->clockRate);
    std::printf("clock32 0x%08" PRIX32 "\n", rate);
    std::printf("features signature=0x%08" PRIX32 " edx=0x%08" PRIX32 " cyclecounter=%d vendor=%s\n",
                w.signature, w.features, w.hasCycleCounter, w.vendor);
    return 0;
}

int Channels(int argc, char** argv)
{
    if (argc > 2)
        return Fail("channels", "at most a channel list and a device list");
    // The lists are applied on a null OS so the real environment plays no part.
    host::NullOs null;
    if (argc >= 1)
        null.SetEnv("PRINT_CHANNEL", argv[0]);
    if (argc >= 2)
        null.SetEnv("PRINT_DEVICE", argv[1]);
    host::SetOs(&null);
    PRINT_shutdown();
    PRINT_init();
    std::string channels, devices;
    for (int c = 0; c < PRINT_CHANNELS; ++c)
    {
        if (PRINT_channelflags(c) & PRINT_ENABLED)
        {
            const char* name = PRINT_channelname(c);
            channels += (channels.empty() ? "" : " ") + (name ? std::string(name) : "#" + std::to_string(c));
        }
    }
    const char* deviceNames[] = {nullptr, "console", "debugger", "file log"};
    for (int d = 1; d < 4; ++d)
    {
        if (PRINT_deviceflags(d) & PRINT_ENABLED)
            devices += (devices.empty() ? "" : ",") + std::string(deviceNames[d]);
    }
    PRINT_shutdown();
    host::SetOs(nullptr);
    std::printf("channels %s\n", channels.empty() ? "(none)" : channels.c_str());
    std::printf("devices %s\n", devices.empty() ? "(none)" : devices.c_str());
    return 0;
}

int Timer(int argc, char** argv)
{
    std::uint64_t frequency = 100, ms = 500;
    for (int i = 0; i < argc; ++i)
    {
        std::uint64_t* target = nullptr;
        if (std::strcmp(argv[i], "--freq") == 0)
            target = &frequency;
        else if (std::strcmp(argv[i], "--ms") == 0)
            target = &ms;
        else
            return Fail("timer", (std::string("unknown option ") + argv[i]).c_str());
        if (++i >= argc || !ParseNumber(argv[i], target == &ms ? 60000u : INT_MAX, *target))
            return Fail("timer", "--freq needs a number, --ms a number from 0 to 60000");
    }
    THREAD_init();
    PRINT_init();
    const int running = TIMER_init(static_cast<int>(frequency));
    if (running == 0)
    {
        std::printf("frequency 0\n");
        return 1;
    }
    const std::uint32_t start = TIMER_getticks();
    THREAD_sleep(static_cast<std::uint32_t>(ms));
    const std::uint32_t ticks = TIMER_getticks() - start;
    std::printf("frequency %d\n", running);
    std::printf("period 0x%08" PRIX32 "\n", TIMER_period());
    std::printf("ticks %" PRIu32 " in %" PRIu64 " ms (expected about %" PRIu64 ")\n", ticks, ms,
                ms * static_cast<std::uint64_t>(running) / 1000u);
    std::printf("resyncs %" PRIu32 "\n", TIMER_resynccount());
    TIMER_shutdown();
    THREAD_shutdown();
    return 0;
}

int Mem(int argc, char**)
{
    if (argc != 0)
        return Fail("mem", "takes no arguments");
    THREAD_init();
    CPU_detect();
    const char* names[] = {"plain", "mmx", "sse", "extended-mmx"};
    const MemVariant variants[] = {MemVariant::Plain, MemVariant::Mmx, MemVariant::Sse,
                                   MemVariant::ExtendedMmx};
    int bad = 0;
    std::vector<unsigned char> src(300), got(340), want(340);
    for (std::size_t i = 0; i < src.size(); ++i)
        src[i] = static_cast<unsigned char>(i * 37 + 11);
    for (int v = 0; v < 4; ++v)
    {
        for (std::size_t n = 0; n <= 260; ++n)
        {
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

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2)
    {
        std::fprintf(stderr, "kvt-llprobe: no command given\n");
        Usage(stderr);
        return kUsageStatus;
    }
    if (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)
    {
        Usage(stdout);
        return 0;
    }
    for (const Command& c : kCommands)
    {
        if (std::strcmp(argv[1], c.name) == 0)
            return c.run(argc - 2, argv + 2);
    }
    std::fprintf(stderr, "kvt-llprobe: unknown command %s\n", argv[1]);
    Usage(stderr);
    return kUsageStatus;
}
