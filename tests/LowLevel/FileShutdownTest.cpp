// ctest label: files
#include "LowLevel/File.h"

#include "LowLevel/LowLevel.h"
#include "support/FilesTestDouble.h"
#include "support/RecordingErrorHook.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <thread>

#include <unistd.h>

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

namespace
{

std::atomic<int> g_libraryAllocs{0};

void* LibraryAlloc(const char*, std::uint32_t size, std::uint32_t)
{
    ++g_libraryAllocs;
    return std::malloc(size ? size : 1);
}

void LibraryFree(void* memory)
{
    std::free(memory);
}

// Without hooks of its own the file library reports through the library's error hook and
// allocates through the library's hooks.
TEST(FileLibraryHooks, ReportsAndAllocationsGoThroughTheLibrary)
{
    FilesTempFolder folder;
    host::FilesSetDataRoot(folder.Path());
    kvttest::RecordingErrorHook hook;
    FILE_sethooks(LibraryAlloc, LibraryFree);
    g_libraryAllocs = 0;
    ASSERT_TRUE(FILESYS_init(8, 0, 8));
    std::uint32_t file = 0;
    EXPECT_FALSE(FILE_open("missing.dat", 1, 0, &file));
    EXPECT_GT(g_libraryAllocs.load(), 1); // the module block and the queued path
    EXPECT_EQ(FILESYS_completeop(12345), 0u);
    EXPECT_EQ(hook.Reports(),
              (std::vector<std::string>{"FILESYS_completeop - OPERATION NOT FOUND IN COMPLETED LIST.\n"}));
    FILESYS_shutdown();
    FILE_sethooks(nullptr, nullptr);
    host::FilesSetDataRoot(host::FilesCurrentDirectory());
}

} // namespace

// A program may end without shutting the library down while a worker waits for work: the exit
// must not wait on that worker. The alarm turns a hang into a failure.
TEST(FileShutdownDeathTest, ExitWithAWaitingWorkerDoesNotHang)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    FilesTempFolder folder;
    folder.Write("one.bin", std::vector<std::uint8_t>(8, 1));
    const std::string root = folder.Path();
    EXPECT_EXIT(
        {
            ::alarm(20);
            host::FilesSetDataRoot(root);
            std::uint32_t file = 0;
            if (!FILESYS_init(16, 0, 16) || !FILE_open("one.bin", 1, 0, &file))
                std::_Exit(3);
            std::uint8_t buffer[8];
            FILE_read(file, 0, buffer, sizeof buffer, 0);
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "");
}
