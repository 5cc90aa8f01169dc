#include "Memory/HeapManager.h"

#include "Memory/BlockHeap.h"
#include "Memory/HeapObject.h"
#include "support/CoreTestMemory.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
// Brings the manager up for one test and always takes it down again.
struct ManagerUp
{
    ManagerUp() { ok = HeapManager::Get().Init(); }
    ~ManagerUp() { HeapManager::Get().Shutdown(); }
    bool ok;
};

std::vector<std::string> TableRows()
{
    CoreHeapLogCapture log;
    HeapManager::PrintHeapTable();
    return log.lines;
}
} // namespace

TEST(HeapManager, InitCarvesTheElevenHeapsFromOneBlock)
{
    CoreGeneralAllocatorSpy spy;
    {
        ManagerUp up;
        ASSERT_TRUE(up.ok);
        EXPECT_EQ(spy.requests, std::vector<std::size_t>{45481344});
        EXPECT_EQ(HeapManager::StartupBlockSize(), 45481344u);

        // What stays free in the block heap after the carve.
        EXPECT_EQ(BLOCKHEAP_freecount(0), 1u);
        const BlockHeader* rest = BLOCKHEAP_firstfree(0);
        ASSERT_NE(rest, nullptr);
        EXPECT_EQ(HeapManager::AddressOffset(rest), 45480352u);
        EXPECT_EQ(rest->size, 944u);

        for (int id = 0; id < HEAP_COUNT; ++id)
        {
            SCOPED_TRACE(HeapManager::GetHeapName(id));
            const CHeap* heap = HeapManager::GetHeap(id);
            EXPECT_TRUE(heap->IsCreated());
            EXPECT_EQ(heap->GetSize(), HeapManager::GetHeapSize(id));
            EXPECT_EQ(heap->GetAlignment(), HeapManager::GetHeapAlignment(id));
            EXPECT_EQ(heap->GetStats().used, 0u);
        }
        EXPECT_EQ(HeapManager::GetHeap(HEAP_COUNT), nullptr);
        EXPECT_EQ(HeapManager::GetHeapSize(-1), 0u);

        const std::vector<std::string> rows = TableRows();
        ASSERT_EQ(rows.size(), 4u + 11u + 3u);
        EXPECT_EQ(rows[0], "\n");
        EXPECT_EQ(rows[1], "+------------------------+----------+----------+-----------------+\n");
        EXPECT_EQ(rows[2], "| Heap                   | Size     | Used     | Address         |\n");
        EXPECT_EQ(rows[4], "|                GAMEPLAY|    184320|         0|00000100-0002D100|\n");
        EXPECT_EQ(rows[5], "|                   AUDIO|   6815744|         0|0002D110-006AD110|\n");
        for (int id = 0; id < HEAP_COUNT; ++id)
            EXPECT_NE(rows[4 + id].find(HeapManager::GetHeapName(id)), std::string::npos);
        EXPECT_EQ(rows[14], "|                LANGUAGE|    512000|         0|02AE29A0-02B5F9A0|\n");
        EXPECT_EQ(rows[16], "|                 TOTALS |  45479936|         0|00000100-02B5F9A0|\n");
    }
    EXPECT_EQ(spy.releases, 1);
    EXPECT_FALSE(HeapManager::Get().IsInitialised());
}

TEST(HeapManager, InitAndShutdownRepeat)
{
    for (int round = 0; round < 3; ++round)
    {
        ManagerUp up;
        ASSERT_TRUE(up.ok);
        CHeap* system = HeapManager::GetHeap(HEAP_SYSTEM);
        void* p = system->Alloc(100, "test", round);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(system->GetStats().used, 128u);
        system->Free(p, "test", round);
    }
    // After Shutdown every heap refuses, touching no memory.
    CoreHeapLogCapture log;
    EXPECT_EQ(HeapManager::GetHeap(HEAP_DATA)->Alloc(16, "after", 1), nullptr);
    EXPECT_EQ(log.lines, std::vector<std::string>{"ALLOCATION FAILED 32 (FILE:after, LINE:1)\n"});
}

TEST(HeapManager, InitWithTheGeneralAllocatorFailing)
{
    CoreGeneralAllocatorSpy spy;
    spy.fail = true;
    CoreHeapLogCapture log;
    ManagerUp up;
    EXPECT_FALSE(up.ok);
    EXPECT_EQ(log.lines, std::vector<std::string>{"HEAP Allocation FAILED for RAM (size=44416K)!! \n"});
    for (int id = 0; id < HEAP_COUNT; ++id)
        EXPECT_EQ(HeapManager::GetHeap(id)->Alloc(1, "test", id), nullptr);
}

TEST(HeapManager, ExtraNamedHeapJoinsTheTable)
{
    ManagerUp up;
    ASSERT_TRUE(up.ok);
    CHeap extra;
    ASSERT_TRUE(extra.OpenNamed(4096, "EXTRA"));
    void* p = extra.Alloc(100, "test", 1);
    const std::vector<std::string> rows = TableRows();
    ASSERT_EQ(rows.size(), 4u + 12u + 3u);
    EXPECT_EQ(rows[15].substr(0, 48), "|                   EXTRA|      4096|       128|");
    EXPECT_EQ(rows[17].substr(0, 48), "|                 TOTALS |  45484032|       128|");
    extra.Free(p, "test", 2);
    extra.Close();
    EXPECT_EQ(TableRows().size(), 4u + 11u + 3u);
}

TEST(HeapManager, GlobalAllocationNamesItsLines)
{
    ManagerUp up;
    ASSERT_TRUE(up.ok);
    CoreHeapLogCapture log;
    EXPECT_EQ(HeapManager::GlobalAlloc(1u << 20), nullptr);
    EXPECT_EQ(log.lines.at(0), "ALLOCATION FAILED 1048608 (FILE:Memory\\HeapManager, LINE:262)\n");
    log.lines.clear();
    HeapManager::GlobalFree(nullptr);
    EXPECT_TRUE(log.lines.empty());
    int local = 0;
    HeapManager::GlobalFree(&local);
    ASSERT_EQ(log.lines.size(), 1u);
    EXPECT_NE(log.lines[0].find("(FILE:Memory\\HeapManager, line:280)"), std::string::npos);
}

namespace
{
struct Counted : HeapObject
{
    Counted() { ++constructed; }
    ~Counted() { ++destroyed; }
    static inline int constructed = 0;
    static inline int destroyed = 0;
    char payload[40] = {};
};
} // namespace

TEST(HeapManager, ObjectsLiveInTheGlobalHeap)
{
    Counted::constructed = Counted::destroyed = 0;
    {
        ManagerUp up;
        ASSERT_TRUE(up.ok);
        const CHeap* global = HeapManager::GetHeap(HEAP_GLOBAL);
        Counted* c = new Counted;
        ASSERT_NE(c, nullptr);
        EXPECT_EQ(global->GetStats().used, 64u);
        delete c;
        EXPECT_EQ(global->GetStats().used, 0u);
        Counted* none = nullptr;
        delete none;
        EXPECT_EQ(Counted::destroyed, 1);
    }
    // With the GLOBAL heap gone, new yields null and runs no constructor.
    CoreHeapLogCapture log;
    Counted* failed = new Counted;
    EXPECT_EQ(failed, nullptr);
    EXPECT_EQ(Counted::constructed, 1);
}
