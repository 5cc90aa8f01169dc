// ctest label: files
#include "LowLevel/AsyncFile.h"

#include "LowLevel/File.h"
#include "support/FilesTestDouble.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>

namespace
{

class AsyncFileTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        host::FilesSetDataRoot(folder.Path());
        fs.SetUnit(1 << 20);
        ASSERT_TRUE(FILESYS_init(64, 0, 64));
        ASYNCFILE_init(16, 0);
        for (int i = 0; i < 20000; ++i)
            data.push_back(static_cast<std::uint8_t>(i * 13));
        folder.Write("a.bin", data);
    }
    void TearDown() override
    {
        fs.OpenGate();
        ASYNCFILE_shutdown();
        FILESYS_shutdown();
        host::FilesSetDataRoot(host::FilesCurrentDirectory());
    }
    static void WaitDone(std::uint32_t id)
    {
        while (ASYNCFILE_isdone(id) == 0)
            std::this_thread::yield();
    }
    FilesTempFolder folder;
    FilesTestDouble fs;
    FilesErrorCapture errors;
    std::vector<std::uint8_t> data;
};

TEST_F(AsyncFileTest, InitLimits)
{
    ASYNCFILE_init(16, 0);
    EXPECT_TRUE(errors.Saw("ASYNCFILE_init - already initialized\n"));
    ASYNCFILE_shutdown();
    ASYNCFILE_init(257, 0);
    EXPECT_TRUE(errors.Saw("ASYNCFILE_init - too many async requests specified (max 256)\n"));
    ASYNCFILE_init(256, 0);
    EXPECT_EQ(ASYNCFILE_isdone(0x100), -1);
}

TEST_F(AsyncFileTest, WholeFileLoad)
{
    const std::uint32_t id = ASYNCFILE_load("a.bin", 0);
    ASSERT_GE(id, 0x100u);
    static std::atomic<std::uint32_t> s_told{0};
    s_told = 0;
    ASYNCFILE_setcallback(id, [](std::uint32_t i) { s_told = i; });
    WaitDone(id);
    void* buffer = nullptr;
    std::uint32_t size = 0;
    EXPECT_EQ(ASYNCFILE_release(id, &buffer, &size), 1);
    EXPECT_EQ(size, 20000u);
    EXPECT_EQ(std::memcmp(buffer, data.data(), 20000), 0);
    std::free(buffer);
    EXPECT_EQ(s_told.load(), id);
    EXPECT_EQ(fs.ReadSizes(), (std::vector<std::size_t>{8192, 8192, 3616}));
    // The id is stale now; a new request in the slot gets another id.
    EXPECT_EQ(ASYNCFILE_release(id, &buffer, &size), -1);
    ASYNCFILE_setcallback(id, [](std::uint32_t) {});
    EXPECT_TRUE(errors.Saw("ASYNCFILE_setcallback - unknown request handle\n"));
    const std::uint32_t next = ASYNCFILE_load("a.bin", 0);
    EXPECT_NE(next, id);
    WaitDone(next);
    EXPECT_EQ(ASYNCFILE_release(next, &buffer, &size), 1);
    std::free(buffer);
}

// A file of exactly 16384 bytes ends with a read of 0 bytes.
TEST_F(AsyncFileTest, MultipleOfTheChunkEndsWithAnEmptyRead)
{
    folder.Write("b.bin", std::vector<std::uint8_t>(16384, 5));
    std::vector<std::uint8_t> into(20000);
    const std::uint32_t id = ASYNCFILE_loadat("b.bin", into.data(), 20000);
    WaitDone(id);
    std::uint32_t size = 0;
    void* at = nullptr;
    EXPECT_EQ(ASYNCFILE_release(id, &at, &size), 1);
    EXPECT_EQ(size, 16384u);
    EXPECT_EQ(at, into.data());
    EXPECT_EQ(fs.ReadSizes().size(), 2u); // the second read reaches the end: FILE_readfile reads nothing
}

TEST_F(AsyncFileTest, CancelInProgress)
{
    fs.CloseGate();
    const std::uint32_t id = ASYNCFILE_load("a.bin", 0);
    ASSERT_TRUE(fs.WaitHeld(1));
    EXPECT_EQ(ASYNCFILE_cancel(id), 1);
    fs.OpenGate();
    while (ASYNCFILE_isdone(id) != -1)
        std::this_thread::yield();
    void* buffer = nullptr;
    EXPECT_EQ(ASYNCFILE_release(id, &buffer, nullptr), -1);
    EXPECT_EQ(buffer, nullptr);
}

// Operations the allocation hook takes from the pool while the request's buffer is allocated, so
// that the read following the size query cannot be queued.
std::mutex g_heldLock;
std::vector<std::uint32_t> g_held;

void* ExhaustingAlloc(const char* name, std::uint32_t size, std::uint32_t)
{
    if (std::strcmp(name, "ASYNCFILEBUF") == 0)
    {
        while (const std::uint32_t h = FILE_queueexists("a.bin", 200, 0))
        {
            std::lock_guard<std::mutex> lock(g_heldLock);
            g_held.push_back(h);
        }
    }
    return std::malloc(size ? size : 1);
}

// A follow-up that cannot be queued ends the request with the file it opened closed, and without
// its callback; the release hands back what was loaded.
TEST_F(AsyncFileTest, FollowUpThatCannotBeQueuedClosesTheFile)
{
    ASYNCFILE_shutdown();
    FILESYS_shutdown();
    ASSERT_TRUE(FILESYS_init(2, 0, 4)); // two handle entries: one held below, one for the request
    ASYNCFILE_init(16, 0);
    {
        std::lock_guard<std::mutex> lock(g_heldLock);
        g_held.clear();
    }
    folder.Write("hold.bin", std::vector<std::uint8_t>(16, 1));
    std::uint32_t holdFile = 0;
    ASSERT_TRUE(FILE_open("hold.bin", 1, 0, &holdFile));
    std::uint8_t holdBuffer[16];
    fs.CloseGate();
    const std::uint32_t hold = FILE_queueread(holdFile, 0, holdBuffer, 16, 0, 0);
    ASSERT_TRUE(fs.WaitHeld(1));

    FILE_setallochooks(ExhaustingAlloc, std::free);
    const std::uint32_t id = ASYNCFILE_load("a.bin", 0);
    ASSERT_GE(id, 0x100u);
    static std::atomic<int> s_told{0};
    s_told = 0;
    ASYNCFILE_setcallback(id, [](std::uint32_t) { ++s_told; });
    fs.OpenGate();
    WaitDone(id);
    FILE_setallochooks(nullptr, nullptr);

    EXPECT_TRUE(errors.Saw("FILE_allocateop - NO FREE OPS LEFT TO ALLOCATE.\n"));
    EXPECT_TRUE(errors.Saw("ASYNCFILE_load - unable to initiate file read\n"));
    EXPECT_EQ(s_told.load(), 0);
    void* buffer = nullptr;
    std::uint32_t size = 99;
    EXPECT_EQ(ASYNCFILE_release(id, &buffer, &size), 1);
    EXPECT_EQ(size, 0u);
    EXPECT_NE(buffer, nullptr); // the buffer allocated for the file, now the caller's
    std::free(buffer);

    FILE_wait(hold);
    FILESYS_completeop(hold);
    std::vector<std::uint32_t> held;
    {
        std::lock_guard<std::mutex> lock(g_heldLock);
        held.swap(g_held);
    }
    EXPECT_FALSE(held.empty());
    for (const std::uint32_t h : held)
    {
        FILE_wait(h);
        FILESYS_completeop(h);
    }
    EXPECT_TRUE(FILE_close(holdFile, 0));

    // Both handle entries are free again: the request's file was closed on the worker.
    std::uint32_t a = 0, b = 0;
    EXPECT_TRUE(FILE_openwin32("a.bin", 1, &a));
    EXPECT_TRUE(FILE_openwin32("a.bin", 1, &b));
    FILE_closehandle(a);
    FILE_closehandle(b);
}

} // namespace
