/*
 * Gets one start-up block from the general allocator, lays block heap 0 over it and carves a range
 * for each row of the heap table, over which a CHeap is created. Init builds these layers from the
 * bottom up and Shutdown takes them down from the top. The static lookups, GlobalAlloc and
 * GlobalFree go to the single instance from Get. Log formats messages and hands them to a
 * replaceable hook; without a hook they are dropped.
 */
#include "Memory/HeapManager.h"

#include "CLI/CLIRegistry.h"
#include "Memory/BlockHeap.h"
#include "Memory/GeneralAllocator.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>

namespace
{
// The heap table: name, size in bytes, alignment as a shift, block-heap flags.
struct HeapTableRow
{
    const char* name;
    std::uint32_t size;
    std::uint32_t alignShift;
    std::uint32_t blockFlags;
};

// Rows are indexed by heap id. Each size is a multiple of its alignment (51200 is 1600 * 32), so
// Create, which rounds down, keeps it whole.
constexpr HeapTableRow kHeapTable[HEAP_COUNT] = {
    {"GAMEPLAY", 184320, 5, 0},   {"AUDIO", 6815744, 5, 0},   {"VESKFILE", 540672, 7, 0},
    {"ANIMATION", 3072000, 4, 0}, {"RENDER", 3584000, 7, 0},  {"SCENE", 5120000, 7, 0},
    {"DATA", 20480000, 7, 0},     {"SYSTEM", 1536000, 4, 0},  {"FRONTEND", 3584000, 5, 0},
    {"GLOBAL", 51200, 5, 0},      {"LANGUAGE", 512000, 4, 0},
};

// Room the block heap needs beside each heap: its header and alignment.
constexpr std::uint32_t kCarveReserve = 128;
constexpr int kLogBufferSize = 2048;

// Read by every thread that logs; set by tests and tools.
std::atomic<HeapLogHook> g_logHook{nullptr};
std::atomic<void*> g_logUser{nullptr};

bool ValidId(int id)
{
    return id >= 0 && id < HEAP_COUNT;
}

void DoNothing(std::uintptr_t, int, CLIValue*) {}
} // namespace

HeapManager::HeapManager() = default;

HeapManager::~HeapManager()
{
    Shutdown();
}

HeapManager& HeapManager::Get()
{
    static HeapManager manager;
    return manager;
}

// The eleven sizes add up to 45479936 bytes and the reserve to 11 * 128 = 1408, giving 45481344.
std::uint32_t HeapManager::StartupBlockSize()
{
    std::uint32_t total = 0;
    for (const HeapTableRow& row : kHeapTable)
        total += row.size + kCarveReserve;
    return total;
}

// A heap that cannot be carved is logged and left uncreated, so it refuses requests while the
// others still work; the result is then false.
bool HeapManager::Init()
{
    if (m_generalBlock)
        return true;
    const std::uint32_t total = StartupBlockSize();
    for (int id = 0; id < HEAP_COUNT; ++id)
        m_sizes[id] = kHeapTable[id].size;
    void* block = GeneralAlloc(total);
    if (!block)
    {
        Log("HEAP Allocation FAILED for %s (size=%dK)!! \n", "RAM", int((total + 1023) >> 10));
        return false;
    }
    m_generalBlock = block;
    BLOCKHEAP_createram(block, total);

    bool ok = true;
    for (int id = 0; id < HEAP_COUNT; ++id)
    {
        const HeapTableRow& row = kHeapTable[id];
        // Must precede Create, which rounds the size with this alignment.
        m_heaps[id].SetAlignment(1u << row.alignShift);
        m_blocks[id] = BLOCKHEAP_alloc(row.name, std::int32_t(row.size), row.blockFlags);
        if (!m_blocks[id])
        {
            Log("HEAP Allocation FAILED for %s (size=%dK)!! \n", row.name, int((row.size + 1023) >> 10));
            ok = false;
            continue;
        }
        m_heaps[id].Create(row.name, row.size, m_blocks[id]);
    }
    return ok;
}

// Heaps close before their blocks go back, and the block heaps are destroyed before the start-up
// block is freed, since their records lie inside it. Clearing m_generalBlock lets Init run again.
void HeapManager::Shutdown()
{
    for (int id = 0; id < HEAP_COUNT; ++id)
    {
        m_heaps[id].Close();
        m_heaps[id].SetAlignment(16);
        if (m_blocks[id])
            BLOCKHEAP_free(m_blocks[id]);
        m_blocks[id] = nullptr;
        m_sizes[id] = 0;
    }
    if (m_generalBlock)
    {
        BLOCKHEAP_destroyall();
        GeneralFree(m_generalBlock);
        m_generalBlock = nullptr;
    }
}

CHeap* HeapManager::GetHeap(int id)
{
    return ValidId(id) ? &Get().m_heaps[id] : nullptr;
}

// Gives 0 before Init and after Shutdown, whereas the name and alignment come straight from the
// table.
std::uint32_t HeapManager::GetHeapSize(int id)
{
    return ValidId(id) ? Get().m_sizes[id] : 0;
}

const char* HeapManager::GetHeapName(int id)
{
    return ValidId(id) ? kHeapTable[id].name : nullptr;
}

std::uint32_t HeapManager::GetHeapAlignment(int id)
{
    return ValidId(id) ? 1u << kHeapTable[id].alignShift : 0;
}

// Keeps the low 32 bits of the distance from the start-up block. Without that block the start is
// null, and the result is the low bits of the address itself.
std::uint32_t HeapManager::AddressOffset(const void* p)
{
    if (!p)
        return 0;
    const std::uintptr_t at = reinterpret_cast<std::uintptr_t>(p);
    const std::uintptr_t start = reinterpret_cast<std::uintptr_t>(Get().m_generalBlock);
    return std::uint32_t(at - start);
}

void HeapManager::Log(const char* format, ...)
{
    char text[kLogBufferSize];
    va_list args;
    va_start(args, format);
    // Text beyond 2047 characters is cut off.
    std::vsnprintf(text, sizeof(text), format, args);
    va_end(args);
    // Loaded once, so the pointer tested is the one called even if SetLogHook runs in between.
    const HeapLogHook hook = g_logHook.load();
    if (hook)
        hook(g_logUser.load(), text);
}

HeapLogHook HeapManager::SetLogHook(HeapLogHook hook, void* user)
{
    // Stored before the hook, so a thread that reads the new hook does not pair it with the
    // earlier user pointer.
    g_logUser.store(user);
    return g_logHook.exchange(hook);
}

void HeapManager::PrintHeapTable()
{
    static const char kRule[] = "+------------------------+----------+----------+-----------------+\n";
    Log("\n");
    Log(kRule);
    Log("| Heap                   | Size     | Used     | Address         |\n");
    Log(kRule);
    std::uint64_t totalSize = 0;
    std::uint64_t totalUsed = 0;
    std::uint32_t lowest = 0xFFFFFFFFu;
    std::uint32_t highest = 0;
    bool any = false;
    for (int i = 0; i < kHeapRegistrySize; ++i)
    {
        const CHeap* heap = CHeap::RegistryEntry(i);
        if (!heap)
            continue;
        const HeapStats stats = heap->GetStats();
        const std::uint32_t base = AddressOffset(heap->GetBase());
        const std::uint32_t end = base + heap->GetSize();
        // The Used column shows the peak, not the current figure.
        Log("|%24s|%10d|%10d|%08X-%08X|\n", heap->GetName(), int(heap->GetSize()), int(stats.peakUsed), base,
            end);
        totalSize += heap->GetSize();
        totalUsed += stats.peakUsed;
        // An uncreated heap is listed with base 0, which would otherwise drag the lowest address
        // down to 0.
        if (heap->GetBase())
        {
            any = true;
            if (base < lowest)
                lowest = base;
            if (end > highest)
                highest = end;
        }
    }
    if (!any)
        lowest = 0;
    Log(kRule);
    Log("|                 TOTALS |%10d|%10d|%08X-%08X|\n", int(std::uint32_t(totalSize)),
        int(std::uint32_t(totalUsed)), lowest, highest);
    Log(kRule);
}

// Builds a Heaps root with one group per table row and an All group, each holding Usage and
// Allocs. A heap's nodes are given its id, the shared ones 0.
void HeapManager::RegisterCommands()
{
    CLIRegistry& registry = CLIRegistry::Get();
    CLINode* heaps = registry.AddRoot("Heaps", 0, nullptr);
    registry.AddNode(heaps, "LeakStamp", 0, &DoNothing);
    registry.AddNode(heaps, "LeakShow", 0, &DoNothing);
    for (int id = 0; id < HEAP_COUNT; ++id)
    {
        CLINode* group = registry.AddNode(heaps, kHeapTable[id].name, std::uintptr_t(id), nullptr);
        registry.AddNode(group, "Usage", std::uintptr_t(id), &DoNothing);
        registry.AddNode(group, "Allocs", std::uintptr_t(id), &DoNothing);
    }
    CLINode* all = registry.AddNode(heaps, "All", 0, nullptr);
    registry.AddNode(all, "Usage", 0, &DoNothing);
    registry.AddNode(all, "Allocs", 0, &DoNothing);
}

void* HeapManager::GlobalAlloc(std::size_t size)
{
    // The heap takes 32-bit sizes: 0x100000010 would be cut to 16 and return far too small a
    // block.
    if (size > 0xFFFFFFFFu)
        return nullptr;
    return Get().m_heaps[HEAP_GLOBAL].Alloc(std::uint32_t(size), "Memory\\HeapManager", 262);
}

void HeapManager::GlobalFree(void* p)
{
    if (p)
        Get().m_heaps[HEAP_GLOBAL].Free(p, "Memory\\HeapManager", 280);
}
