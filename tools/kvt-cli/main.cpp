// kvt-cli: runs command lines and scripts through the game's command tree.
#include "ConsoleScript.h"
#include "TestCommands.h"

#include "CLI/CLIRegistry.h"
#include "CLI/CLIScriptRequest.h"
#include "Memory/HeapManager.h"
#include "ToolCommand.h"
#include "ToolFiles.h"
#include "ToolMessages.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

namespace
{
// The options, for the help; the actions run in the order given, so main reads them itself.
const tool::Option kOptions[] = {
    {"--exec", "LINE", "run one command line", "-e"},
    {"--buffer", "FILE", "run FILE from a block of exactly its size"},
    {"--resource", "FILE", "run FILE as a script resource (failures unreported)"},
    {"--complete", "TEXT INDEX", "complete TEXT with candidate INDEX and print it"},
    {"--heap-table", nullptr, "print the heap table"},
    {"--console", "SCRIPT|-", "run a console script (text, key, ime, update, open, dump) and dump"},
};
// Used for the tool name and the help only. A new option needs an entry in kOptions and also a
// branch in main's argument loop.
const tool::ToolTable kTool = {
    "kvt-cli",
    "Runs command text through the command tree, one ACTION after another: a SCRIPT file ('-' reads\n"
    "standard input) or one of the options below.",
    {},
    {"", "ACTION...", "", kOptions},
};

enum class Kind
{
    Script,
    Exec,
    Buffer,
    Resource,
    Complete,
    HeapTable,
    Console
};

// One request from the command line, stored while parsing and carried out later in the same order.
struct Action
{
    Kind kind;
    // The command line for Exec, the text to complete for Complete, a path for Script, Buffer,
    // Resource and Console, and empty for HeapTable.
    std::string text;
    int index;
    // Filled for Console while the arguments are parsed, so running needs no second read of the
    // script.
    std::vector<ConsoleStep> steps = {};
};

bool ParseIndex(const char* text, int* out)
{
    char* end = nullptr;
    const long v = std::strtol(text, &end, 10);
    // Empty text has to be refused here because strtol would leave end on the terminator and
    // return 0. The range check keeps the value within 32 bits where long is wider, and the lower
    // bound is written as a subtraction because 2147483648L does not fit a 32-bit long.
    if (!*text || *end || v < -2147483647L - 1 || v > 2147483647L)
        return false;
    *out = int(v);
    return true;
}

// Reads a whole file into a block of exactly its size (null data for an empty file); false with
// errno set when it cannot be opened or read.
bool ReadWhole(const char* path, std::vector<char>* out)
{
    std::vector<std::uint8_t> bytes;
    if (!tool::ReadWholeFile(path, &bytes))
        return false;
    out->assign(bytes.begin(), bytes.end());
    return true;
}

void PrintToStdout(void*, const char* text)
{
    std::fputs(text, stdout);
}

// Runs a file's bytes from a block of exactly their size, so any over-read is caught.
void RunBlock(const std::vector<char>& bytes, bool asResource)
{
    const std::size_t size = bytes.size();
    // malloc(0) may return null, which the next check would take for a failed allocation, so an
    // empty file gets one byte while size stays 0.
    char* block = static_cast<char*>(std::malloc(size ? size : 1));
    if (!block)
        return;
    // An empty vector's data() may be null, which memcpy must not be given even for zero bytes.
    if (size)
        std::memcpy(block, bytes.data(), size);
    if (asResource)
    {
        CLIScriptRequest request;
        request.OnLoad(block, std::uint32_t(size));
        // Unloading comes before the block is freed, so the request is finished with while its
        // bytes still exist.
        request.OnUnload();
    }
    else
        CLIRegistry::Get().ExecuteBuffer(block, std::uint32_t(size), &ConsoleErrorSink::Instance());
    std::free(block);
}
} // namespace

// Works in two passes: first all arguments are parsed into actions, then the heap and command tree
// are set up and the actions run. A usage error anywhere on the command line therefore stops the
// tool before the first action has had an effect.
int main(int argc, char** argv)
{
    using tool::UsageError;
    tool::SetToolName(kTool.name);
    std::vector<Action> actions;
    for (int i = 1; i < argc; ++i)
    {
        const std::string arg = argv[i];
        // True when n more arguments follow the current one. With argc 3 and i 1, needs(1) tests 2
        // < 3 and holds, while needs(2) tests 3 < 3 and fails.
        const auto needs = [&](int n) { return i + n < argc; };
        if (arg == "--help" || arg == "-h")
        {
            tool::PrintHelp(kTool, stdout);
            return 0;
        }
        if (arg == "-e" || arg == "--exec")
        {
            if (!needs(1))
                return UsageError("missing LINE after -e");
            // Advancing i consumes the value, so the loop does not read it as an action of its
            // own.
            actions.push_back({Kind::Exec, argv[++i], 0});
        }
        else if (arg == "--buffer" || arg == "--resource")
        {
            if (!needs(1))
                return UsageError(arg + " needs FILE");
            actions.push_back({arg == "--buffer" ? Kind::Buffer : Kind::Resource, argv[++i], 0});
        }
        else if (arg == "--complete")
        {
            int index = 0;
            if (!needs(2))
                return UsageError("--complete needs TEXT and INDEX");
            // INDEX is checked in place before i moves; both values are skipped together once the
            // action is stored.
            if (!ParseIndex(argv[i + 2], &index))
                return UsageError("INDEX must be an integer");
            actions.push_back({Kind::Complete, argv[i + 1], index});
            i += 2;
        }
        else if (arg == "--heap-table")
            actions.push_back({Kind::HeapTable, "", 0});
        else if (arg == "--console")
        {
            if (!needs(1))
                return UsageError("--console needs SCRIPT");
            const std::string path = argv[++i];
            std::vector<char> bytes;
            // Standard input is read to its end here, during parsing, so a later "-" script action
            // finds it already used up.
            if (path == "-")
                bytes.assign(std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>());
            else if (!ReadWhole(path.c_str(), &bytes))
                return tool::SystemError(path, errno);
            Action a{Kind::Console, path, 0};
            int line = 0;
            std::string reason;
            if (!ParseConsoleScript(std::string(bytes.begin(), bytes.end()), a.steps, line, reason))
                return tool::Failure("console line " + std::to_string(line) + ": " + reason,
                                     tool::kExitUsage);
            actions.push_back(std::move(a));
        }
        else if (arg.size() > 1 && arg[0] == '-')
            return UsageError("unknown option " + arg);
        else
            actions.push_back({Kind::Script, arg, 0});
    }
    if (actions.empty())
        return UsageError("no action given");

    // The heaps must exist first, since the registry takes its allocator from the system heap and
    // the commands are registered after that.
    if (!HeapManager::Get().Init())
    {
        return tool::Failure("heap start-up failed");
    }
    CLIRegistry& registry = CLIRegistry::Get();
    registry.SetAllocator(HeapManager::GetHeap(HEAP_SYSTEM));
    HeapManager::RegisterCommands();
    RegisterTestCommands();

    // A failed file action does not stop the ones after it. The exit status is that of the latest
    // failure, and later successes do not reset it.
    int status = 0;
    for (const Action& action : actions)
    {
        switch (action.kind)
        {
            case Kind::Script:
            {
                const bool ran =
                    action.text == "-"
                        ? registry.ExecuteStandardInput(&ConsoleErrorSink::Instance())
                        : registry.ExecuteFile(action.text.c_str(), &ConsoleErrorSink::Instance());
                if (!ran)
                {
                    // The registry says only that the file did not run; a look at it (without
                    // opening it, which could wait on a pipe) tells why.
                    std::error_code ec;
                    (void)std::filesystem::status(action.text, ec);
                    // Standard input is tested first because the status lookup above treated "-"
                    // as a file name, so its error says nothing here. For real paths, an error
                    // code means the lookup itself failed; without one, the path exists but was
                    // not accepted as a script.
                    if (action.text == "-")
                        status = tool::FileError("-", "standard input cannot be read");
                    else if (ec)
                        status = tool::SystemError(action.text, ec.value());
                    else
                        status = tool::Refused(action.text, "not a regular file of at most 1 MiB");
                }
                break;
            }
            case Kind::Exec:
                registry.ExecuteString(action.text.c_str(), &ConsoleErrorSink::Instance());
                break;
            case Kind::Buffer:
            case Kind::Resource:
            {
                // Both kinds load the file the same way; only the flag passed to RunBlock
                // separates them.
                std::vector<char> bytes;
                if (!ReadWhole(action.text.c_str(), &bytes))
                {
                    status = tool::SystemError(action.text, errno);
                    break;
                }
                RunBlock(bytes, action.kind == Kind::Resource);
                break;
            }
            case Kind::Complete:
            {
                char buffer[256] = {};
                // Copies at most 255 characters, so the zeroed last byte keeps the buffer
                // terminated. Longer text is cut, and Complete edits what remains in place.
                std::strncpy(buffer, action.text.c_str(), sizeof(buffer) - 1);
                registry.Complete(buffer, int(sizeof(buffer)), action.index);
                std::printf("%s\n", buffer);
                break;
            }
            case Kind::Console:
                RunConsoleScript(action.steps);
                break;
            case Kind::HeapTable:
            {
                // The heap table is written through the log hook, so the hook points at stdout
                // just for this call and the earlier one is put back.
                const HeapLogHook previous = HeapManager::SetLogHook(&PrintToStdout, nullptr);
                HeapManager::PrintHeapTable();
                HeapManager::SetLogHook(previous, nullptr);
                break;
            }
        }
    }
    // Has an effect only if a console action ran.
    EndConsole();
    std::fflush(stdout);
    return status;
}
