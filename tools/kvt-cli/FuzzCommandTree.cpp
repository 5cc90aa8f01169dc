// libFuzzer target over the command tree's two entry points that take outside text:
// ExecuteBuffer (script bytes, in a block of exactly their size) and Complete (the console's
// Tab key, in a buffer of a chosen size).
#include "TestCommands.h"

#include "CLI/CLIRegistry.h"
#include "CLI/ConsoleOutput.h"
#include "Memory/HeapManager.h"
#include "Memory/IMemory.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace
{
class MallocMemory : public IMemory
{
public:
    void* Alloc(std::uint32_t size, const char*, int) override { return std::malloc(size ? size : 1); }
    void Free(void* p, const char*, int) override { std::free(p); }
};

void Discard(void*, const char*) {}

bool SetUp()
{
    static MallocMemory memory;
    ConsoleOutput::SetWriter(&Discard, nullptr);
    CLIRegistry::Get().SetAllocator(&memory);
    HeapManager::RegisterCommands();
    RegisterTestCommands();
    return true;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const bool ready = SetUp();
    (void)ready;
    if (size < 3)
        return 0;
    const std::uint8_t mode = data[0];
    const int bufferSize = 1 + data[1];
    const int index = int(std::int8_t(data[2]));
    data += 3;
    size -= 3;
    if (mode & 1)
    {
        char* block = static_cast<char*>(std::malloc(size ? size : 1));
        std::memcpy(block, data, size);
        CLIRegistry::Get().ExecuteBuffer(block, std::uint32_t(size), &ConsoleErrorSink::Instance());
        std::free(block);
    }
    else
    {
        char* buffer = static_cast<char*>(std::malloc(std::size_t(bufferSize)));
        const std::size_t n = size < std::size_t(bufferSize) ? size : std::size_t(bufferSize);
        std::memcpy(buffer, data, n);
        if (mode & 2)
            buffer[bufferSize - 1] = 0;
        CLIRegistry::Get().Complete(buffer, bufferSize, index);
        std::free(buffer);
    }
    return 0;
}
