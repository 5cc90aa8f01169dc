// libFuzzer target: a screen list read into the screen table as the front end reads it. Nothing may
// be read outside the input or written outside the block; a list that is taken must walk cleanly,
// fit its block, and find each screen by its id.
#include "Frontend/ScreenTable.h"

#include "GameFlow/FlowWarning.h"
#include "Memory/MallocMemory.h"

#include <cstdlib>
#include <cstring>
#include <vector>

namespace
{

// Every key names a loadset, so the loadset arrays fill as far as a list asks.
std::uint32_t Lookup(void*, std::uint32_t key)
{
    return key % 200 + 1;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static MallocMemory heap;
    if (size > 1u << 20)
        return 0;
    FlowSetWarningSink([](void*, const char*) {}, nullptr);
    // An exact-size copy, so a read past the list's end lands outside the allocation.
    std::vector<std::uint8_t> text(data, data + size);
    ScreenTable table;
    if (table.Parse(text.data(), static_cast<std::uint32_t>(text.size()), &heap, Lookup, nullptr))
    {
        if (table.BytesUsed() > ScreenTable::kBlockBytes)
            std::abort();
        std::uint32_t count = 0;
        std::size_t bytes = 0;
        for (const ScreenEntry* e = table.First(); e; e = e->next)
        {
            ++count;
            bytes += std::strlen(e->name);
            if (table.Find(e->nameId) != e)
                std::abort();
            std::uint32_t layers = 0;
            for (const LayerEntry* l = e->layers; l; l = l->next)
            {
                ++layers;
                bytes += std::strlen(l->category) + std::strlen(l->fileName);
            }
            if (layers != e->layerCount)
                std::abort();
        }
        if (count != table.Count() || bytes > ScreenTable::kBlockBytes)
            std::abort();
    }
    else if (table.First() || table.Count())
        std::abort();
    table.Clear();
    FlowSetWarningSink(nullptr, nullptr);
    return 0;
}
