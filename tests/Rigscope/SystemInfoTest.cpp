/*
 * These tests run the collectors for operating system, memory and the whole system against a
 * made-up system root, so the results do not depend on the host. A test first fills the fixture
 * and the processor data of a TestRun, then builds a collector on run.Make(), calls Acquire, and
 * checks fields, log lines or the serialized XML. The files have to be in place before Acquire,
 * which reads them. The exception is the SDL version, which comes from the library in use.
 * VersionNumber is tested on plain strings.
 */
#include "RigscopeTestSupport.h"
#include "SystemInfo.h"

#include <gtest/gtest.h>

#include <SDL.h>

namespace rigscope::test
{
namespace
{

TEST(OperatingSystemInfo, VersionIsDistributionKernelNameAndRelease)
{
    struct Case
    {
        const char* what;
        std::vector<std::pair<std::string, std::string>> files;
        bool ok;
        std::string version;
    };
    // The expected text is the distribution name, the kernel name and the release, so a
    // distribution whose name ends in Linux shows the word twice. Backslash escapes are resolved
    // inside double quotes and kept as they are inside single quotes. The junk string gives its
    // length of 5 because it starts with a null byte.
    const Case cases[] = {
        {"double-quoted with escapes",
         {{"/etc/os-release", "NAME=Debian\nPRETTY_NAME=\"Debian \\\"GNU\\\"/Linux \\\\ 12 \\$x\"\n"}},
         true,
         "Debian \"GNU\"/Linux \\ 12 $x Linux 6.1.0-18-amd64"},
        {"single-quoted",
         {{"/etc/os-release", "PRETTY_NAME='Fedora Linux 39 (Workstation \\ Edition)'"}},
         true,
         "Fedora Linux 39 (Workstation \\ Edition) Linux 6.1.0-18-amd64"},
        {"no PRETTY_NAME: NAME",
         {{"/etc/os-release", "# comment\nNAME=Gentoo\nID=gentoo\n"}},
         true,
         "Gentoo Linux 6.1.0-18-amd64"},
        {"no os-release at all", {}, true, "Linux 6.1.0-18-amd64"},
        {"only /usr/lib/os-release",
         {{"/usr/lib/os-release", "PRETTY_NAME=\"Arch Linux\"\n"}},
         true,
         "Arch Linux Linux 6.1.0-18-amd64"},
        {"/etc wins over /usr/lib",
         {{"/etc/os-release", "PRETTY_NAME=Etc\n"}, {"/usr/lib/os-release", "PRETTY_NAME=Usr\n"}},
         true,
         "Etc Linux 6.1.0-18-amd64"},
        {"binary junk and long lines",
         {{"/etc/os-release",
           std::string("\x00\x01\xff=\n", 5) + std::string(9000, 'A') + "\nPRETTY_NAME=Ok"}},
         true,
         "Ok Linux 6.1.0-18-amd64"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        // A new run for each case, so that an os-release file from one case cannot answer for the
        // next.
        TestRun run;
        run.fixture.Kernel("Linux", "6.1.0-18-amd64");
        for (const auto& [path, content] : c.files)
            run.fixture.File(path, content);
        OperatingSystemInfo os(run.Make());
        EXPECT_EQ(os.Acquire(), c.ok);
        EXPECT_EQ(os.VersionText(), c.version);
    }
}

TEST(OperatingSystemInfo, WithoutKernelFactsItFailsAndKeepsNa)
{
    TestRun run;
    run.fixture.File("/etc/os-release", "PRETTY_NAME=X\n");
    // The kernel name is there but its release is not. One of the two is not enough, even with a
    // readable distribution name.
    run.fixture.File("/proc/sys/kernel/ostype", "Linux\n");
    OperatingSystemInfo os(run.Make());
    EXPECT_FALSE(os.Acquire());
    EXPECT_EQ(os.VersionText(), "n/a");
    run.ctx->serializer.OpenNode("R");
    os.Serialize();
    // The first child of R is the node the collector wrote, and its second leaf holds the id code,
    // which is UN when nothing was acquired.
    EXPECT_EQ(run.ctx->serializer.Root()->children[0]->leaves[1].value, "UN");
}

TEST(OperatingSystemInfo, IdCodesKeepTheirTable)
{
    // The known ids are single bits. 3 combines the bits 1 and 2, matches no entry and gives UN,
    // as 0 does.
    const std::pair<int, const char*> ids[] = {{1, "95"},  {2, "98"},   {4, "ME"}, {8, "NT"}, {16, "2K"},
                                               {32, "XP"}, {64, "2K3"}, {0, "UN"}, {3, "UN"}};
    for (const auto& [id, code] : ids)
        EXPECT_STREQ(OperatingSystemInfo::IdCode(id), code) << id;
}

TEST(MemoryInfo, CountsComeFromMeminfoInBytes)
{
    struct Case
    {
        const char* what;
        std::string meminfo;
        bool ok;
        std::uint64_t totalMb, availMb, virtTotalMb, virtAvailMb, swapMb;
    };
    // Total memory is rounded down to whole MB and one is added: 261734 kB is 255 MB and gives
    // 256, and 1048576 kB gives 1025. Available virtual memory is CommitLimit minus Committed_AS,
    // here 256 - 128 = 128 MB; where more is committed than the limit, the result must be 0 and
    // not a wrapped unsigned number. The overflowing total is larger than 64 bits can hold and
    // makes Acquire fail.
    const Case cases[] = {
        {"MemTotal with the added MB",
         "MemTotal:         261734 kB\nMemFree: 1 kB\nMemAvailable:     102400 kB\nSwapTotal: 2048 kB\n"
         "SwapFree: 1024 kB\nCommitLimit: 262144 kB\nCommitted_AS: 131072 kB\n",
         true, 256, 100, 256, 128, 2},
        {"no MemAvailable: free + buffers + cached",
         "MemTotal: 1048576 kB\nMemFree: 102400 kB\nBuffers: 102400 kB\nCached: 102400 kB", true, 1025, 300,
         0, 0, 0},
        {"committed above the limit floors at 0",
         "MemTotal: 1048576 kB\nCommitLimit: 1024 kB\nCommitted_AS: 4096 kB\n", true, 1025, 0, 1, 0, 0},
        {"huge counts stay 64-bit", "MemTotal: 17179869184 kB\nMemAvailable: 17179869184 kB\n", true,
         16777217, 16777216, 0, 0, 0},
        {"missing MemTotal", "MemFree: 1 kB\n", false, 0, 0, 0, 0, 0},
        {"overflowing MemTotal", "MemTotal: 99999999999999999999 kB\n", false, 0, 0, 0, 0, 0},
        {"MemTotal without a unit", "MemTotal: 1024\n", false, 0, 0, 0, 0, 0},
        {"non-decimal MemTotal", "MemTotal: 0x400 kB\n", false, 0, 0, 0, 0, 0},
        {"empty file", "", false, 0, 0, 0, 0, 0},
        {"binary junk", std::string("\x00\xff\x01:\x02 kB\n", 8), false, 0, 0, 0, 0, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        TestRun run;
        run.fixture.File("/proc/meminfo", c.meminfo);
        MemoryInfo memory(run.Make());
        ASSERT_EQ(memory.Acquire(), c.ok);
        // The figures in the failing rows are only fillers and are not compared.
        if (!c.ok)
            continue;
        // The fields hold bytes and this division drops the remainder, so an error below one MB
        // would not show.
        constexpr std::uint64_t kMb = 1048576;
        EXPECT_EQ(memory.totalPhysical / kMb, c.totalMb);
        EXPECT_EQ(memory.availablePhysical / kMb, c.availMb);
        EXPECT_EQ(memory.totalVirtual / kMb, c.virtTotalMb);
        EXPECT_EQ(memory.availableVirtual / kMb, c.virtAvailMb);
        EXPECT_EQ(memory.totalPagefile / kMb, c.swapMb);
    }
}

TEST(SystemInfo, AcquireLogsProgressAndMemoryInMb)
{
    TestRun run;
    BasicMachine(run.fixture);
    PentiumThree(run.cpuid);
    run.fixture.File("/proc/cpuinfo", "cpu MHz : 500.0\n");
    SystemInfo system(run.Make());
    EXPECT_TRUE(system.Acquire());
    // SDL_GetVersion reports the library loaded at run time, so the expected lines follow whatever
    // SDL the machine has.
    SDL_version v;
    SDL_GetVersion(&v);
    const std::string shortVersion = std::to_string(v.major) + "." + std::to_string(v.minor);
    const std::vector<std::string> want = {
        "Getting Operating System Information...",
        "\tDebian GNU/Linux 12 (bookworm) Linux 6.1.0-18-amd64",
        "Getting CPU Information...",
        "\tIntel Pentium III 500 Mhz",
        "Getting Memory Information...",
        "\tSystem  \tAvailable: 97,\tTotal: 256",
        "\tVirtual \tAvailable: 78,\tTotal: 127",
        "\tPagefile\tAvailable: 0,\tTotal: 0",
        "Getting DirectX Information...",
        "\tShort Version:\t" + shortVersion,
        "\tLong Version:\t" + shortVersion + "." + std::to_string(v.patch),
        "\tVideo Memory:",
    };
    // The whole list is compared, so an added, missing or reordered log line fails the test.
    EXPECT_EQ(run.lines, want);
    // The major number goes in the upper 16 bits and the minor in bits 8 to 15; the patch is left
    // out. Version 2.30 would give 0x00021E00.
    EXPECT_EQ(system.directX.version.Packed(), (static_cast<std::uint32_t>(v.major) << 16) | (v.minor << 8));
}

TEST(SystemInfo, EveryCollectorFailingStillSerializesTheFixedElements)
{
    TestRun run; // an empty root
    // Processor data comes from run.cpuid and not from the root, so it is set separately from the
    // empty file tree.
    SetVendor(run.cpuid, "HygonGenuine");
    SystemInfo system(run.Make());
    EXPECT_FALSE(system.Acquire());
    // Messages from the later collectors show that one failure does not stop the others.
    for (const char* line :
         {"*** Unable to Acquire Operating System Information.", "*** Unable to Acquire CPU Information.",
          "*** Unable to Acquire Memory Information.", "*** Unable to read /sys: display devices unknown.",
          "*** Unable to Acquire Direct Draw Information.", "*** Unable to Acquire DirectX Information."})
        EXPECT_TRUE(run.HasLine(line)) << line;
    // Serializing succeeds after a failed Acquire, and the elements then carry n/a or 0 in place
    // of facts.
    EXPECT_TRUE(system.Serialize());
    const std::string doc = XmlWriter(run.ctx->serializer.Root(), true).WriteDocument();
    EXPECT_NE(doc.find("<Version>n/a</Version>"), std::string::npos);
    EXPECT_NE(doc.find("<Clock_Speed>n/a Mhz</Clock_Speed>"), std::string::npos);
    EXPECT_NE(doc.find("<Number_of_Display_Devices>0</Number_of_Display_Devices>"), std::string::npos);
    EXPECT_NE(doc.find("<Total_System_Memory>0</Total_System_Memory>"), std::string::npos);
}

TEST(VersionNumber, FormatsAndParsesItsFourParts)
{
    VersionNumber v;
    v.Set(5, 3, 2600, 1106);
    EXPECT_EQ(v.Text(), "5.03.2600.1106");
    // Each part takes 16 bits, the first one highest: 5, 3, 2600 and 1106 are 0005, 0003, 0A28 and
    // 0452 in hex. The text pads the second part to two digits and the last two to four.
    EXPECT_EQ(v.Value(), 0x000500030A280452ull);
    // Each run of digits is a part, whatever separates them, so the 18 after the dash becomes the
    // fourth. Missing parts are 0, a fifth is dropped, and a part too large for 16 bits is held at
    // 65535.
    const std::pair<const char*, const char*> texts[] = {
        {"2.0.1", "2.00.0001.0000"},        {"6.1.0-18-amd64", "6.01.0000.0018"},
        {"70000.1", "65535.01.0000.0000"},  {"", "0.00.0000.0000"},
        {"v1.2.3.4.5", "1.02.0003.0004"},   {"99999999999999999999999.7", "65535.07.0000.0000"},
        {"\xff\x01junk", "0.00.0000.0000"},
    };
    for (const auto& [text, want] : texts)
        EXPECT_EQ(VersionNumber::FromText(text).Text(), want) << text;
}

} // namespace
} // namespace rigscope::test
