/*
 * Takes three fixed-size blocks from one heap, writes a small free-block header at the start of
 * each and keeps their records in a file-scope table. Carve fills the table, Get exposes a record
 * and Free returns a block.
 */
#include "GameSystem/FrontEndPools.h"

#include "Memory/IMemory.h"

#include <cstring>

namespace
{

FrontEndPool g_pools[POOL_COUNT];

constexpr struct
{
    std::uint32_t size;
    const char* name;
    int line;
} kPools[POOL_COUNT] = {
    {71680, "DataStore", 331}, {32768, "ScriptManager", 336}, {158720, "String Manager", 341}};

// Writes least significant byte first whatever the host order: 71,664 (0x117F0) becomes F0 17 01
// 00.
void PutU32(std::uint8_t* at, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        at[i] = static_cast<std::uint8_t>((v >> (8 * i)) & 0xFF);
}

} // namespace

namespace FrontEndPools
{

void Carve(IMemory* heap)
{
    for (int i = 0; i < POOL_COUNT; ++i)
    {
        if (!heap)
            break;
        void* block = heap->Alloc(kPools[i].size, "GameSystem\\Application", kPools[i].line);
        // One failed allocation leaves its record untouched and the remaining pools are still
        // tried.
        if (!block)
            continue;
        const std::uint32_t total = kPools[i].size;
        g_pools[i] = FrontEndPool{total, 16, 1, block, kPools[i].name, total - 16, block, block, heap};
        auto* header = static_cast<std::uint8_t*>(block);
        std::memset(header, 0, 16);
        PutU32(header, total - 16);
        PutU32(header + 4, 1);
        PutU32(header + 8, 0);
    }
}

FrontEndPool& Get(int id)
{
    // An id out of range yields pool 0.
    return g_pools[id >= 0 && id < POOL_COUNT ? id : 0];
}

void Free(int id)
{
    if (id < 0 || id >= POOL_COUNT)
        return;
    FrontEndPool& p = g_pools[id];
    if (p.block && p.heap)
        p.heap->Free(p.block, "GameSystem\\Application", 360);
    // Clearing the record makes a second Free of the same id do nothing.
    p = FrontEndPool{};
}

} // namespace FrontEndPools
