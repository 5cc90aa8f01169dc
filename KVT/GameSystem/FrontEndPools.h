// The three memory pools the application carves from the SYSTEM heap for the front end: the
// DataStore (71,680 bytes), the script manager (32,768) and the string manager (158,720).
//
// Each pool record is set to: total size, 16, 1, block, name, total - 16, block, block, heap;
// the block starts with one free-block header {total - 16, 1, 0}. A pool whose allocation fails
// stays empty. The managers' Close operations give the blocks back.
#pragma once

#include <cstdint>

class IMemory;

struct FrontEndPool
{
    std::uint32_t totalSize = 0;
    std::uint32_t headerSize = 0;
    std::uint32_t blockCount = 0;
    void* block = nullptr;
    const char* name = nullptr;
    std::uint32_t freeSize = 0;
    void* firstFree = nullptr;
    void* base = nullptr;
    IMemory* heap = nullptr;
};

enum FrontEndPoolId
{
    POOL_DATASTORE = 0,
    POOL_SCRIPTMANAGER = 1,
    POOL_STRINGMANAGER = 2,
    POOL_COUNT = 3
};

namespace FrontEndPools
{
void Carve(IMemory* heap);
FrontEndPool& Get(int id);
// Returns the pool's block to its heap and empties the record.
void Free(int id);
} // namespace FrontEndPools
