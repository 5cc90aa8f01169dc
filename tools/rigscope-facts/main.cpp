// rigscope_facts: writes the document "rigscope lodge" writes, from the same collectors, with
// the facts read under a chosen root and the processor answers replayed from a table.
#include "FileSystem.h"
#include "Linux/Clock.h"
#include "Linux/CpuidSource.h"
#include "Linux/Spawner.h"
#include "Run.h"
#include "RunContext.h"

#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>

namespace
{

struct Option
{
    const char* name;
    const char* argument; // nullptr for a flag
    const char* help;
};

constexpr Option kOptions[] = {
    {"--root", "DIR", "read /proc, /sys, /etc, /usr and /lib/modules under DIR (default /)"},
    {"--cpuid", "FILE", "replay CPUID answers from a \"cpuid -1 -r\" table instead of the processor"},
    {"--instant-clock", nullptr, "measure the clock on a scripted clock: the nominal rate, at once"},
    {"--out", "FILE", "write the document to FILE (default: standard output)"},
    {"--help", nullptr, "print this help and exit"},
};

void PrintHelp()
{
    std::printf("usage: rigscope_facts [--root DIR] [--cpuid FILE] [--instant-clock] [--out FILE]\n"
                "Writes the report \"rigscope lodge\" would write; log lines go to standard error.\n\n");
    for (const Option& o : kOptions)
    {
        std::string left = o.name;
        if (o.argument)
            left += std::string(" ") + o.argument;
        std::printf("  %-20s %s\n", left.c_str(), o.help);
    }
}

} // namespace

int main(int argc, char** argv)
{
    using namespace rigscope;
    std::string root = "/";
    std::string cpuidFile;
    std::string out;
    bool instant = false;
    for (int i = 1; i < argc; ++i)
    {
        const std::string arg = argv[i];
        const auto value = [&](std::string& into)
        {
            if (i + 1 >= argc)
            {
                std::fprintf(stderr, "rigscope_facts: %s needs a value\n", arg.c_str());
                return false;
            }
            into = argv[++i];
            return true;
        };
        if (arg == "--help")
        {
            PrintHelp();
            return 0;
        }
        if (arg == "--instant-clock")
            instant = true;
        else if (arg == "--root" || arg == "--cpuid" || arg == "--out")
        {
            if (!value(arg == "--root" ? root : arg == "--cpuid" ? cpuidFile : out))
                return 2;
        }
        else
        {
            std::fprintf(stderr, "rigscope_facts: unknown option %s (see --help)\n", arg.c_str());
            return 2;
        }
    }

    std::unique_ptr<CpuidSource> cpuid;
    if (cpuidFile.empty())
        cpuid = std::make_unique<HardwareCpuid>();
    else
    {
        std::ifstream in(cpuidFile, std::ios::binary);
        std::string text(SysRoot::kMaxFileBytes, '\0');
        in.read(text.data(), static_cast<std::streamsize>(text.size()));
        text.resize(static_cast<std::size_t>(in.gcount()));
        if (!in && !in.eof())
        {
            std::fprintf(stderr, "rigscope_facts: cannot read %s\n", cpuidFile.c_str());
            return 2;
        }
        auto table = std::make_unique<TableCpuid>();
        table->Parse(text);
        cpuid = std::move(table);
    }
    std::unique_ptr<Clock> clock;
    if (instant)
        clock = std::make_unique<ScriptedClock>();
    else
        clock = std::make_unique<MonotonicClock>();
    PosixSpawner spawner;
    RunContext ctx(SysRoot(root), *cpuid, *clock, spawner, ProcessEnvironment());
    const LogSink toStderr = [](const char* line) { std::fprintf(stderr, "%s\n", line); };
    ctx.infoLog.SetSink(toStderr);
    ctx.errorLog.SetSink(toStderr);

    std::uint32_t result = CollectRegistrationExport(ctx);
    const std::string document = XmlWriter(ctx.serializer.Root(), true).WriteDocument();
    if (out.empty())
    {
        if (std::fwrite(document.data(), 1, document.size(), stdout) != document.size() ||
            std::fflush(stdout) != 0)
            result |= kResultSerializeFailed;
    }
    else
    {
        std::string error;
        if (!WriteFileAtomic(out, document, &error))
        {
            ctx.errorLog.Print("Unable to write %s: %s", out.c_str(), error.c_str());
            result |= kResultSerializeFailed;
        }
    }
    return ExitStatusOf(result);
}
