// libFuzzer target of the tuning scripts: each input is checked against the gameplay parameter
// tree as a script and, when the tree would take every line, run through it with no match active.
#include "CLI/CLIErrorSink.h"
#include "CLI/CLIRegistry.h"
#include "CLI/CliScriptCheck.h"
#include "CLI/ConsoleOutput.h"
#include "Gameplay/Match/GameplayParameters.h"
#include "Memory/IMemory.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace
{

class MallocMemory final : public IMemory
{
public:
    void* Alloc(std::uint32_t size, const char*, int) override { return std::malloc(size ? size : 1); }
    void Free(void* p, const char*, int) override { std::free(p); }
};

void Quiet(void*, const char*) {}

CLIRegistry& Tree()
{
    static MallocMemory memory;
    static const bool registered = []
    {
        ConsoleOutput::SetWriter(Quiet, nullptr);
        CLIRegistry::Get().SetAllocator(&memory);
        RegisterGameplayParameters();
        return true;
    }();
    (void)registered;
    return CLIRegistry::Get();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size > (1u << 16))
        return 0;
    CLIRegistry& tree = Tree();
    std::unique_ptr<char[]> copy(new char[size ? size : 1]);
    std::memcpy(copy.get(), data, size);
    const auto n = static_cast<std::uint32_t>(size);
    const CliScriptCheckResult check = CliScript_Check(tree, copy.get(), n);
    if (check.ok && size > 0)
        tree.ExecuteBuffer(copy.get(), n, &SilentErrorSink::Instance());
    return 0;
}
