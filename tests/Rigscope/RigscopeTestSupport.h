// Shared pieces of the reporter's tests: a run context over a fixture root with a table CPUID
// source, a scripted clock, a recording spawner and a given environment, whose loggers
// collect their lines.
#pragma once

#include "FixtureRoot.h"
#include "Linux/Clock.h"
#include "Linux/CpuidSource.h"
#include "Linux/Spawner.h"
#include "RunContext.h"

#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace rigscope::test
{

class RecordingSpawner final : public Spawner
{
public:
    bool Spawn(const std::string& program, const std::vector<std::string>& argv, std::string& error) override
    {
        calls.push_back({program, argv});
        if (!failWith.empty())
        {
            error = failWith;
            return false;
        }
        return true;
    }
    void Reap(bool) override { ++reaps; }

    struct Call
    {
        std::string program;
        std::vector<std::string> argv;
    };
    std::vector<Call> calls;
    std::string failWith; // non-empty: spawning fails with this text
    int reaps = 0;
};

// CPUID answers built in code: the vendor string of leaf 0 and any rows.
inline void SetVendor(TableCpuid& t, const char* id12, std::uint32_t maxLeaf = 2)
{
    std::uint32_t w[3];
    std::memcpy(w, id12, 12);
    t.Set(0, 0, CpuidRegs{maxLeaf, w[0], w[2], w[1]});
}

inline void SetBrand(TableCpuid& t, const std::string& brand48)
{
    std::string b = brand48;
    b.resize(48, '\0');
    for (std::uint32_t i = 0; i < 3; ++i)
    {
        std::uint32_t w[4];
        std::memcpy(w, b.data() + 16 * i, 16);
        t.Set(0x80000002u + i, 0, CpuidRegs{w[0], w[1], w[2], w[3]});
    }
}

inline std::string ReadWhole(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

struct TestRun
{
    FixtureRoot fixture;
    TableCpuid cpuid;
    ScriptedClock clock;
    RecordingSpawner spawner;
    std::map<std::string, std::string> env;
    TempDir errDir;
    std::FILE* err = nullptr;
    std::vector<std::string> lines; // every line of both loggers, as the sink got it
    std::unique_ptr<RunContext> ctx;

    TestRun() { err = std::fopen((errDir.Path() + "/stderr").c_str(), "w+"); }
    ~TestRun()
    {
        ctx.reset();
        if (err)
            std::fclose(err);
    }

    // Makes the context (once the fixture and the tables are ready).
    RunContext& Make(bool captureLines = true)
    {
        ctx = std::make_unique<RunContext>(
            SysRoot(fixture.Root()), cpuid, clock, spawner,
            [this](const char* name) -> std::optional<std::string>
            {
                const auto it = env.find(name);
                return it == env.end() ? std::nullopt : std::optional<std::string>(it->second);
            },
            err);
        ctx->passwordHome = [] { return std::optional<std::string>(); };
        if (captureLines)
        {
            const LogSink sink = [this](const char* line) { lines.emplace_back(line); };
            ctx->infoLog.SetSink(sink);
            ctx->errorLog.SetSink(sink);
        }
        return *ctx;
    }

    std::string ErrText()
    {
        std::fflush(err);
        return ReadWhole(errDir.Path() + "/stderr");
    }

    bool HasLine(const std::string& line) const
    {
        for (const std::string& l : lines)
            if (l == line)
                return true;
        return false;
    }
};

// A fixture machine with an os-release, a kernel and memory, enough for the collectors
// that do not concern a test.
inline void BasicMachine(const FixtureRoot& r)
{
    r.Kernel("Linux", "6.1.0-18-amd64");
    r.File("/etc/os-release", "PRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\n");
    r.File("/proc/meminfo", "MemTotal: 261734 kB\nMemAvailable: 100000 kB\nSwapTotal: 0 kB\nSwapFree: 0 kB\n"
                            "CommitLimit: 130867 kB\nCommitted_AS: 50000 kB\n");
    r.Folder("/sys/class");
}

// An Intel family 6 model 7 processor without extended leaves ("Pentium III").
inline void PentiumThree(TableCpuid& t)
{
    SetVendor(t, "GenuineIntel");
    t.Set(1, 0, CpuidRegs{0x00000672, 0, 0, 0x0383f9ff});
    t.Set(2, 0, CpuidRegs{0x00000001, 0, 0, 0x0c040843});
    t.Set(0x80000000u, 0, CpuidRegs{0x00000002, 0, 0, 0});
}

} // namespace rigscope::test
