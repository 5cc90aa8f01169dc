// rigscope_facts: writes the document "rigscope lodge" writes, from the same collectors, with
// the facts read under a chosen root and the processor answers replayed from a table.
#include "FileSystem.h"
#include "Linux/Clock.h"
#include "Linux/CpuidSource.h"
#include "Linux/Spawner.h"
#include "Run.h"
#include "RunContext.h"
#include "ToolCommand.h"
#include "ToolFiles.h"
#include "ToolMessages.h"

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>

namespace
{

constexpr int kExitNotGathered = 3; // a fact could not be gathered
constexpr int kExitException = 16;  // a collector stopped on an exception

// Settles the inputs first, so a bad root or table file ends the run before any collector starts.
// The collectors then fill ctx, the document is written, and only after that do the result bits
// become an exit status.
int Run(const tool::Args& args)
{
    using namespace rigscope;
    const std::string root = args.Value("--root") ? *args.Value("--root") : "/";
    const std::string cpuidFile = args.Value("--cpuid") ? *args.Value("--cpuid") : "";
    const std::string out = args.Value("--out") ? *args.Value("--out") : "";
    const bool instant = args.Has("--instant-clock");

    // A root that is not a folder would only show as facts that cannot be gathered.
    std::error_code rootError;
    const auto rootType = std::filesystem::status(root, rootError).type();
    // A missing root may come back with or without an error code; ENOENT stands in when none is
    // set.
    if (rootType == std::filesystem::file_type::not_found || rootError)
        return tool::SystemError(root, rootError ? rootError.value() : ENOENT);
    if (rootType != std::filesystem::file_type::directory)
        return tool::SystemError(root, ENOTDIR);

    // Declared before ctx, like the clock and the spawner, so that they are destroyed after it.
    std::unique_ptr<CpuidSource> cpuid;
    if (cpuidFile.empty())
        cpuid = std::make_unique<HardwareCpuid>();
    else
    {
        if (const int refused = tool::CheckReadable(cpuidFile))
            return refused;
        std::FILE* in = std::fopen(cpuidFile.c_str(), "rb");
        if (!in)
            return tool::SystemError(cpuidFile, errno);
        // The buffer starts at the size limit and shrinks to what fread delivered; bytes of the
        // file beyond kMaxFileBytes are not read.
        std::string text(SysRoot::kMaxFileBytes, '\0');
        text.resize(std::fread(text.data(), 1, text.size(), in));
        // errno is kept here because fclose may change it before the message is made.
        const int error = std::ferror(in) ? errno : 0;
        std::fclose(in);
        if (error)
            return tool::SystemError(cpuidFile, error);
        // Held as a TableCpuid until Parse has run, then handed over as the base type the context
        // is given.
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
    // Both logs go to standard error, which leaves standard output to the document when --out is
    // absent.
    const LogSink toStderr = [](const char* line) { std::fprintf(stderr, "%s\n", line); };
    ctx.infoLog.SetSink(toStderr);
    ctx.errorLog.SetSink(toStderr);

    // A set of bits, not yet a verdict: the document is written even when some of them report a
    // failure.
    std::uint32_t result = CollectRegistrationExport(ctx);
    const std::string document = XmlWriter(ctx.serializer.Root(), true).WriteDocument();
    if (out.empty())
    {
        // Cleared so that a stale errno is not blamed for the failure; a short write that sets
        // none is reported as EIO. The flush brings out errors that buffering would otherwise hide
        // until exit.
        errno = 0;
        if (std::fwrite(document.data(), 1, document.size(), stdout) != document.size() ||
            std::fflush(stdout) != 0)
            return tool::SystemError("standard output", errno ? errno : EIO);
    }
    else
    {
        std::string error;
        if (!WriteFileAtomic(out, document, &error))
            return tool::FileError(out, error);
    }
    // The tools' statuses, not the reporter's: 2 is wrong use here, so a failed write is 1.
    if (result & kResultException)
        return kExitException;
    // The order of these tests ranks the bits: an exception together with a fact not gathered
    // gives 16, not 3.
    if (result & kResultSerializeFailed)
        return tool::kExitFailed;
    if (result & kResultAcquireFailed)
        return kExitNotGathered;
    return tool::kExitOk;
}

const tool::Option kOptions[] = {
    {"--root", "DIR", "read /proc, /sys, /etc, /usr and /lib/modules under DIR (default /)"},
    {"--cpuid", "FILE", "replay CPUID answers from a \"cpuid -1 -r\" table instead of the processor"},
    {"--instant-clock", nullptr, "measure the clock on a scripted clock: the nominal rate, at once"},
    {"--out", "FILE", "write the document to FILE (default: standard output)"},
};
const tool::ExitCode kExits[] = {
    {kExitNotGathered, "a fact could not be gathered (the document is still written)"},
    {kExitException, "a collector stopped on an exception"},
};
const tool::ToolTable kTool = {
    "rigscope_facts",
    "Writes the report \"rigscope lodge\" would write, from the same collectors; log lines go to standard\n"
    "error.",
    {},
    {"", "", "", kOptions, 0, 0, Run},
    kExits,
};

} // namespace

int main(int argc, char** argv)
{
    return tool::RunTool(kTool, argc, argv);
}
