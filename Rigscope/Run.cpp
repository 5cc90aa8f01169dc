/*
 * Turns a command line into a run mode, carries out that run and reduces its result bits to an
 * exit status. RunInMode sets the sinks of both loggers and then starts the support run, the
 * export or a run that does nothing. The first two gather facts through SystemInfo into the
 * context's serializer, and WriteReport puts that tree on disk. A step that reports failure adds a
 * bit to the result and the run goes on, so a partial report can still be written.
 */
#include "Run.h"

#include "FileSystem.h"
#include "Linux/Posix.h"
#include "Linux/Spawner.h"
#include "OutputEnvironment.h"
#include "ReportPage.h"
#include "ReportWindow.h"
#include "RunContext.h"
#include "SystemInfo.h"

#include <memory>
#include <new>
#include <optional>

namespace rigscope
{

// Compares whole tokens, case included: "--support" yields "support" and matches, "supported" does
// not. Separators at the end leave one empty token, which matches nothing and ends the loop.
RunMode ParseRunMode(std::string_view commandLine)
{
    const auto separator = [](char c) { return c == '/' || c == '\\' || c == ' ' || c == '-'; };
    std::size_t i = 0;
    while (i < commandLine.size())
    {
        while (i < commandLine.size() && separator(commandLine[i]))
            ++i;
        std::size_t j = i;
        while (j < commandLine.size() && !separator(commandLine[j]))
            ++j;
        const std::string_view token = commandLine.substr(i, j - i);
        if (token == "lodge")
            return kRunExport;
        if (token == "support")
            return kRunSupport;
        i = j;
    }
    return kRunNone;
}

// The program path in argv[0] is left out, so a folder named "support" in it cannot choose the
// mode. Quoting is not kept: an argument with blanks is split again by ParseRunMode.
std::string JoinArguments(int argc, const char* const* argv)
{
    std::string line;
    for (int i = 1; i < argc; ++i)
    {
        if (i > 1)
            line += ' ';
        line += argv[i];
    }
    return line;
}

std::uint32_t RunNone()
{
    return 0;
}

namespace
{

// With "/home/u" as current folder, "out/a.xml" becomes "/home/u/out/a.xml". If the current folder
// is unknown, the path comes back still relative.
std::string AbsolutePath(const std::string& path)
{
    if (!path.empty() && path.front() == '/')
        return path;
    const std::optional<std::string> cwd = posix::CurrentFolder();
    if (!cwd)
        return path;
    std::string out = *cwd;
    if (out.back() != '/')
        out += '/';
    return out + path;
}

bool WriteReport(RunContext& ctx, const std::string& path)
{
    std::string error;
    if (XmlWriter(ctx.serializer.Root(), true).Write(path, &error))
        return true;
    ctx.errorLog.Print("Unable to write %s: %s", path.c_str(), error.c_str());
    return false;
}

} // namespace

std::uint32_t RunSupport(RunContext& ctx)
{
    try
    {
        // Makes the window object before the first log line. A missing display does not end up in
        // the catch, as the object then exists without a window.
        ctx.window();
    }
    catch (...)
    {
        return kResultNoWindowObject;
    }
    std::uint32_t result = 0;
    // Declared outside the try block, so the collectors stay alive through the message loop.
    std::unique_ptr<SystemInfo> system;
    try
    {
        Logger& info = ctx.infoLog;
        info.Print("BUILD TYPE: Client");
        info.Print("Beginning Run...");
        info.Print("Creating file system instance...");
        const std::string folder = ctx.fileSystem().GetOutputFolder();
        // File names are appended directly, so the folder must end with "/".
        const std::string reportPath = folder + "Rigscope.xml";
        info.Print("Creating serializer instance...");
        info.Print("Creating local system comparison instance...");
        system = std::make_unique<SystemInfo>(ctx);
        info.Print("Setting up environment for output...");
        OutputEnvironment(ctx).Prepare();
        if (ctx.afterOutputPrepared)
            ctx.afterOutputPrepared(folder);
        info.Print("Getting System Information...");
        // A failed Acquire does not stop the run: whatever was gathered is still serialized and
        // written.
        if (!system->Acquire())
            result = kResultAcquireFailed;
        info.Print("Serializing System Information...");
        if (!system->Serialize())
            result |= kResultSerializeFailed;
        info.Print("Dumping XML Output...");
        const bool written = WriteReport(ctx, reportPath);
        // Shares its bit with a failed Serialize, so the result alone cannot tell the two apart.
        if (!written)
            result |= kResultSerializeFailed;
        // The browser gets the page made from the report; when it cannot be made, the report
        // itself, which a browser that applies the stylesheet can still show.
        std::string shown = reportPath;
        if (written)
        {
            std::string reason;
            const std::string pagePath = folder + "Rigscope.html";
            if (WriteReportPage(reportPath, folder + "Rigscope.xsl", pagePath, &reason))
                shown = pagePath;
            else
                ctx.errorLog.Print("Unable to write %s: %s", pagePath.c_str(), reason.c_str());
        }
        // The opener is fixed and gets the path as one argument: nothing in the path or the
        // environment can change what runs. A report that was not written leaves nothing to show.
        std::string error;
        if (written && !ctx.spawner.Spawn("xdg-open", {"xdg-open", AbsolutePath(shown)}, error))
        {
            ctx.errorLog.Print("ShellExecute FAILED");
            ctx.errorLog.Print("Windows returned: %s", error.c_str());
        }
        info.Print("Run Complete.");
    }
    catch (...)
    {
        ShowFatalError(ctx, "TERMINATING RUN! \nCaught an unhandled exception.");
        // Bits set before the exception are kept.
        result |= kResultException;
    }
    // Runs after an exception too, so the window stays open with the log and the error in it.
    ctx.window().RunMessageLoop();
    return result;
}

// All four collectors run even when one fails, and each failure only sets its bit. An exception is
// left to the caller.
std::uint32_t CollectRegistrationExport(RunContext& ctx)
{
    std::uint32_t result = 0;
    SystemInfo system(ctx);
    if (!system.os.Acquire())
        result |= kResultAcquireFailed;
    if (!system.cpu.Acquire())
        result |= kResultAcquireFailed;
    if (!system.directX.Acquire())
        result |= kResultAcquireFailed;
    if (!system.memory.Acquire())
        result |= kResultAcquireFailed;
    ctx.serializer.OpenNode("System_Info");
    if (!system.os.Serialize())
        result |= kResultSerializeFailed;
    if (!system.cpu.Serialize())
        result |= kResultSerializeFailed;
    if (!system.directX.Serialize())
        result |= kResultSerializeFailed;
    if (!system.memory.Serialize())
        result |= kResultSerializeFailed;
    ctx.serializer.CloseNode();
    return result;
}

std::uint32_t RunRegistrationExport(RunContext& ctx)
{
    std::uint32_t result = 0;
    try
    {
        // If this throws, the assignment never happens: bits collected inside are lost and the
        // result is kResultException alone.
        result = CollectRegistrationExport(ctx);
        const std::string folder = ctx.fileSystem().GetOutputFolder();
        CreateDirectoryEx(ctx, folder);
        if (!WriteReport(ctx, folder + "Regbook.xml"))
            result |= kResultSerializeFailed;
    }
    catch (...)
    {
        result |= kResultException;
    }
    return result;
}

std::uint32_t RunInMode(RunContext& ctx, RunMode mode)
{
    switch (mode)
    {
        case kRunExport:
            ctx.infoLog.SetSink(NullLogSink);
            ctx.errorLog.SetSink(NullLogSink);
            return RunRegistrationExport(ctx);
        case kRunSupport:
        {
            // The sink holds the context by reference. That holds because the loggers keeping the
            // sink are members of the same context.
            const LogSink sink = [&ctx](const char* line) { DialogLogSink(ctx, line); };
            ctx.infoLog.SetSink(sink);
            ctx.errorLog.SetSink(sink);
            return RunSupport(ctx);
        }
        default:
            ctx.infoLog.SetSink(NullLogSink);
            ctx.errorLog.SetSink(NullLogSink);
            return RunNone();
    }
}

int ExitStatusOf(std::uint32_t result)
{
    // Must come first: this value has all bits set and would otherwise turn into 0x13. As a normal
    // case, 0x1002 becomes 0x12.
    if (result == kResultNoWindowObject)
        return 255;
    return static_cast<int>((result & 0x3) | ((result & kResultException) ? 0x10 : 0));
}

} // namespace rigscope
