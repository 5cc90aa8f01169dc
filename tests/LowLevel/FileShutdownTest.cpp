#include "LowLevel/File.h"

#include "support/FilesTestDouble.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <thread>

namespace
{

std::atomic<int> g_outstanding{0};

void* CountingAlloc(const char*, std::uint32_t size, std::uint32_t)
{
    ++g_outstanding;
    return std::malloc(size ? size : 1);
}

void CountingFree(void* memory)
{
    if (memory)
        --g_outstanding;
    std::free(memory);
}

// Operations still queued when the library shuts down (a run ending mid-load) are dropped, and
// their path copies go back to the allocator with them.
TEST(FileShutdown, DroppedOperationsReleaseTheirPaths)
{
    FilesTempFolder folder;
    FilesTestDouble fs;
    FilesErrorCapture errors;
    host::FilesSetDataRoot(folder.Path());
    folder.Write("held.bin", std::vector<std::uint8_t>(64, 1));
    g_outstanding = 0;
    FILE_setallochooks(CountingAlloc, CountingFree);
    ASSERT_TRUE(FILESYS_init(16, 0, 16));
    std::uint32_t file = 0;
    ASSERT_TRUE(FILE_open("held.bin", 1, 0, &file));
    std::uint8_t buffer[16];
    fs.CloseGate();
    FILE_queueread(file, 0, buffer, sizeof buffer, 0, 0);
    ASSERT_TRUE(fs.WaitHeld(1));
    for (const char* name : {"a\\one.dat", "b\\two.dat", "c\\three.dat"})
        ASSERT_NE(FILE_queueopen(name, 1, 5, 0), 0u);
    FILE_queueexists("d\\four.dat", 5, 0);
    std::thread stopper([] { FILESYS_shutdown(); });
    while (!FILESYS_shuttingdown())
        std::this_thread::yield();
    fs.OpenGate();
    stopper.join();
    EXPECT_EQ(g_outstanding.load(), 0);
    FILE_setallochooks(nullptr, nullptr);
    host::FilesSetDataRoot(host::FilesCurrentDirectory());
}

} // namespace
