// kvt-cli: runs command lines and scripts through the game's command tree.
#include "TestCommands.h"

#include "CLI/CLIRegistry.h"
#include "CLI/CLIScriptRequest.h"
#include "Memory/HeapManager.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace
{
const char kUsage[] = "usage: kvt-cli ACTION...\n"
                      "Runs command text through the command tree, in the order given.\n"
                      "  SCRIPT                 run a script file ('-' reads standard input)\n"
                      "  -e, --exec LINE        run one command line\n"
                      "  --buffer FILE          run FILE from a block of exactly its size\n"
                      "  --resource FILE        run FILE as a script resource (failures unreported)\n"
                      "  --complete TEXT INDEX  complete TEXT with candidate INDEX and print it\n"
                      "  --heap-table           print the heap table\n"
                      "  --help                 print this help and exit\n"
                      "Exit status: 0 after a normal run, 1 when a file cannot be opened, 2 on wrong use.\n";

enum class Kind
{
    Script,
    Exec,
    Buffer,
    Resource,
    Complete,
    HeapTable
};

struct Action
{
    Kind kind;
    std::string text;
    int index;
};

int UsageError(const char* what)
{
    std::fprintf(stderr, "kvt-cli: %s\n%s", what, kUsage);
    return 2;
}

bool ParseIndex(const char* text, int* out)
{
    char* end = nullptr;
    const long v = std::strtol(text, &end, 10);
    if (!*text || *end || v < -2147483647L - 1 || v > 2147483647L)
        return false;
    *out = int(v);
    return true;
}

// Reads a whole file into a block of exactly its size (null data for an empty file).
bool ReadWhole(const char* path, std::vector<char>* out)
{
    std::FILE* f = std::fopen(path, "rb");
    if (!f)
        return false;
    char chunk[4096];
    std::size_t got = 0;
    while ((got = std::fread(chunk, 1, sizeof(chunk), f)) > 0)
        out->insert(out->end(), chunk, chunk + got);
    const bool failed = std::ferror(f) != 0; // a folder opens but cannot be read
    std::fclose(f);
    return !failed;
}

void PrintToStdout(void*, const char* text)
{
    std::fputs(text, stdout);
}

// Runs a file's bytes from a block of exactly their size, so any over-read is caught.
void RunBlock(const std::vector<char>& bytes, bool asResource)
{
    const std::size_t size = bytes.size();
    char* block = static_cast<char*>(std::malloc(size ? size : 1));
    if (!block)
        return;
    if (size)
        std::memcpy(block, bytes.data(), size);
    if (asResource)
    {
        CLIScriptRequest request;
        request.OnLoad(block, std::uint32_t(size));
        request.OnUnload();
    }
    else
        CLIRegistry::Get().ExecuteBuffer(block, std::uint32_t(size), &ConsoleErrorSink::Instance());
    std::free(block);
}
} // namespace

int main(int argc, char** argv)
{
    std::vector<Action> actions;
    for (int i = 1; i < argc; ++i)
    {
        const std::string arg = argv[i];
        const auto needs = [&](int n) { return i + n < argc; };
        if (arg == "--help")
        {
            std::fputs(kUsage, stdout);
            return 0;
        }
        if (arg == "-e" || arg == "--exec")
        {
            if (!needs(1))
                return UsageError("missing LINE after -e");
            actions.push_back({Kind::Exec, argv[++i], 0});
        }
        else if (arg == "--buffer" || arg == "--resource")
        {
            if (!needs(1))
                return UsageError("missing FILE");
            actions.push_back({arg == "--buffer" ? Kind::Buffer : Kind::Resource, argv[++i], 0});
        }
        else if (arg == "--complete")
        {
            int index = 0;
            if (!needs(2))
                return UsageError("--complete needs TEXT and INDEX");
            if (!ParseIndex(argv[i + 2], &index))
                return UsageError("INDEX must be an integer");
            actions.push_back({Kind::Complete, argv[i + 1], index});
            i += 2;
        }
        else if (arg == "--heap-table")
            actions.push_back({Kind::HeapTable, "", 0});
        else if (arg.size() > 1 && arg[0] == '-')
            return UsageError(("unknown option " + arg).c_str());
        else
            actions.push_back({Kind::Script, arg, 0});
    }
    if (actions.empty())
        return UsageError("no action given");

    if (!HeapManager::Get().Init())
    {
        std::fputs("kvt-cli: heap start-up failed\n", stderr);
        return 1;
    }
    CLIRegistry& registry = CLIRegistry::Get();
    registry.SetAllocator(HeapManager::GetHeap(HEAP_SYSTEM));
    HeapManager::RegisterCommands();
    RegisterTestCommands();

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
                    std::fflush(stdout);
                    std::fprintf(stderr, "kvt-cli: cannot open %s\n", action.text.c_str());
                    status = 1;
                }
                break;
            }
            case Kind::Exec:
                registry.ExecuteString(action.text.c_str(), &ConsoleErrorSink::Instance());
                break;
            case Kind::Buffer:
            case Kind::Resource:
            {
                std::vector<char> bytes;
                if (!ReadWhole(action.text.c_str(), &bytes))
                {
                    std::fflush(stdout);
                    std::fprintf(stderr, "kvt-cli: cannot open %s\n", action.text.c_str());
                    status = 1;
                    break;
                }
                RunBlock(bytes, action.kind == Kind::Resource);
                break;
            }
            case Kind::Complete:
            {
                char buffer[256] = {};
                std::strncpy(buffer, action.text.c_str(), sizeof(buffer) - 1);
                registry.Complete(buffer, int(sizeof(buffer)), action.index);
                std::printf("%s\n", buffer);
                break;
            }
            case Kind::HeapTable:
            {
                const HeapLogHook previous = HeapManager::SetLogHook(&PrintToStdout, nullptr);
                HeapManager::PrintHeapTable();
                HeapManager::SetLogHook(previous, nullptr);
                break;
            }
        }
    }
    std::fflush(stdout);
    return status;
}
