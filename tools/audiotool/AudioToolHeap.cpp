/*
 * Replays a line-based script of alloc, free, stats and log commands against the library heap, set
 * up in a block of the size given by --size. Commands come from the --script file or else from
 * standard input, and results go to standard output. Allocations are known by their zero-based
 * order, which is how a free line names its target. The first bad line ends the run with a usage
 * error, but the heap is still shut down.
 */
#include "AudioDev/Library/Shared/Engine/MemAlloc.h"
#include "AudioDev/Library/Shared/HEAP/Heap.h"
#include "AudioTool.h"
#include "ToolMessages.h"
#include "ToolFiles.h"

#include <cerrno>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <vector>

int AudioToolHeap(const tool::Args& args)
{
    const std::string* sizeText = args.Value("--size");
    if (sizeText == nullptr)
        return tool::UsageError("heap needs --size BYTES");
    uint64_t size = 0;
    // The limit keeps the later narrowing to uint32_t lossless.
    if (!tool::ParseUnsigned(*sizeText, 0xFFFFFFF0u, &size))
        return tool::BadValue("--size", *sizeText, "a byte count");

    std::ifstream file;
    std::istream* in = &std::cin;
    if (const std::string* script = args.Value("--script"))
    {
        if (const int refused = tool::CheckReadable(*script))
            return refused;
        file.open(*script);
        if (!file)
            return tool::SystemError(*script, errno);
        in = &file;
    }
    // The 16 spare bytes pay for aligning the base: an address ending in 8 moves up by 8, one
    // ending in 0 stays. At most 15 bytes are skipped, so size bytes still fit.
    std::vector<uint8_t> block(static_cast<size_t>(size) + 16);
    uint8_t* base = block.data() + ((16 - (reinterpret_cast<uintptr_t>(block.data()) & 15)) & 15);
    if (!AudioMemorySetup(base, static_cast<uint32_t>(size)))
        return tool::Failure("library memory of " + *sizeText + " bytes refused");

    std::vector<void*> allocations;
    std::vector<std::string> tags; // kept alive: the heap stores copies, the log reads them there
    std::string line;
    int number = 0;
    int status = tool::kExitOk;
    while (status == tool::kExitOk && std::getline(*in, line))
    {
        ++number;
        std::istringstream words(line);
        std::string command;
        // Blank and # lines are skipped after being counted, so reported line numbers match the
        // script.
        if (!(words >> command) || command[0] == '#')
            continue;
        const std::string where = "line " + std::to_string(number) + ": ";
        if (command == "alloc")
        {
            std::string sizeWord, word;
            uint64_t bytes = 0;
            if (!(words >> sizeWord) || !tool::ParseUnsigned(sizeWord, 0xFFFFFFFFu, &bytes))
            {
                status = tool::UsageError(where + "alloc wants a size");
                break;
            }
            int top = 0;
            std::string tag;
            while (words >> word)
            {
                // The word top sets the flag when it comes first after the size; "alloc 64 top my
                // tag" gives top=1 and tag "my tag", while "alloc 64 top top" gives tag "top".
                if (word == "top" && !top && tag.empty())
                    top = 1;
                else
                    tag = tag.empty() ? word : tag + " " + word;
            }
            void* p =
                AudioAllocLocked(static_cast<uint32_t>(bytes), tag.empty() ? nullptr : tag.c_str(), top);
            if (p)
                std::printf("alloc %zu offset=%u\n", allocations.size(), AudioOffsetOf(p));
            else
                std::printf("alloc %zu null\n", allocations.size());
            // A null result is stored too, so the printed numbers stay equal to the indexes that
            // free uses.
            allocations.push_back(p);
        }
        else if (command == "free")
        {
            std::string word;
            uint64_t n = 0;
            if (!(words >> word) || !tool::ParseUnsigned(word, 0xFFFFFFFFu, &n) || n >= allocations.size())
            {
                status = tool::UsageError(where + "free wants the number of an allocation made before");
                break;
            }
            AudioFreeLocked(allocations[n]);
            std::printf("free %llu\n", static_cast<unsigned long long>(n));
        }
        else if (command == "stats")
        {
            const Heap::Stats& s = AudioHeap().GetStats();
            std::printf("stats free=%u total=%u requested=%u allocs=%u frees=%u peak=%u\n", s.bytesFree,
                        s.bytesTotal, s.bytesRequested, s.allocations, s.frees, s.peak);
        }
        else if (command == "log")
            AudioMemoryLog();
        else
            status = tool::UsageError(where + "unknown command '" + command + "'");
        std::fflush(stdout);
    }
    // Must run while block is still alive, since the heap lies inside it.
    AudioMemoryShutdown();
    return status;
}
