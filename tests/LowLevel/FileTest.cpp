// ctest label: files
#include "LowLevel/File.h"

#include "support/FilesTestDouble.h"
#include "support/HostDoubles.h"
#include "support/ProcThreads.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <mutex>
#include <thread>

namespace
{

std::mutex g_orderLock;
std::vector<std::uintptr_t> g_order;

// Collects the operation and records its user value.
void Record(std::uint32_t handle, std::int32_t, std::uintptr_t user)
{
    FILESYS_completeop(handle);
    std::lock_guard<std::mutex> lock(g_orderLock);
    g_order.push_back(user);
}

std::vector<std::uintptr_t> Order()
{
    std::lock_guard<std::mutex> lock(g_orderLock);
    return g_order;
}

class FileTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        host::FilesSetDataRoot(folder.Path());
        fs.SetUnit(1 << 20); // one system read per queued read
        ASSERT_TRUE(FILESYS_init(64, 0, 64));
        {
            std::lock_guard<std::mutex> lock(g_orderLock);
            g_order.clear();
        }
        path = folder.Write("data.bin", std::vector<std::uint8_t>(20000, 7));
        ASSERT_TRUE(FILE_open("data.bin", 1, 0, &file));
    }
    void TearDown() override
    {
        fs.OpenGate();
        FILESYS_shutdown();
        host::FilesSetDataRoot(host::FilesCurrentDirectory());
    }

    // Holds the worker inside a read until the gate opens; returns that read's handle.
    std::uint32_t HoldWorker()
    {
        fs.CloseGate();
        const std::uint32_t h = FILE_queueread(file, 0, buffer, 16, 0, 999);
        EXPECT_TRUE(fs.WaitHeld(1));
        return h;
    }

    FilesTempFolder folder;
    FilesTestDouble fs;
    FilesErrorCapture errors;
    std::string path;
    std::uint32_t file = 0;
    std::uint8_t buffer[20000];
};

TEST_F(FileTest, PriorityThenQueueOrder)
{
    const std::uint32_t busy = HoldWorker();
    FILESYS_callbackop(busy, Record);
    for (auto [priority, user] :
         std::vector<std::pair<int, int>>{{50, 1}, {10, 2}, {20, 3}, {20, 4}, {30, 5}})
    {
        const std::uint32_t h =
            FILE_queueread(file, 0, buffer, 16, priority, static_cast<std::uintptr_t>(user));
        FILESYS_callbackop(h, Record);
    }
    // A re-prioritised operation keeps its place among its new equals.
    fs.OpenGate();
    while (Order().size() < 6)
        std::this_thread::yield();
    EXPECT_EQ(Order(), (std::vector<std::uintptr_t>{999, 2, 3, 4, 5, 1}));
}

// Handles wrap from 0xFFFFFF to 1 without 0, and operations queued after the wrap stay behind
// older ones of their priority.
TEST_F(FileTest, SequenceWrapKeepsQueueOrder)
{
    const int device = FILE_filedevice(file);
    const std::uint32_t busy = HoldWorker();
    FILESYS_callbackop(busy, Record);
    FILE_setnextsequence(device, 0xFFFFFE);
    std::vector<std::uint32_t> handles;
    for (int i = 0; i < 4; ++i)
    {
        handles.push_back(FILE_queueread(file, 0, buffer, 16, 40, static_cast<std::uintptr_t>(i)));
        FILESYS_callbackop(handles.back(), Record);
    }
    EXPECT_EQ(handles[0] >> 5, 0xFFFFFEu);
    EXPECT_EQ(handles[1] >> 5, 0xFFFFFFu);
    EXPECT_EQ(handles[2] >> 5, 1u);
    EXPECT_EQ(handles[3] >> 5, 3u); // 2 is the held read's: handles stay unique
    const std::uint32_t moved = handles[1];
    FILE_setpriority(moved, 40); // same priority: keeps its original place
    fs.OpenGate();
    while (Order().size() < 5)
        std::this_thread::yield();
    EXPECT_EQ(Order(), (std::vector<std::uintptr_t>{999, 0, 1, 2, 3}));
}

TEST_F(FileTest, CancelAndLateCallbacks)
{
    const std::uint32_t busy = HoldWorker();
    const std::uint32_t read = FILE_queueread(file, 0, buffer, 100, 5, 7);
    const std::uint32_t open = FILE_queueopen("data.bin", 1, 5, 8);
    std::atomic<int> cancelStatus{0};
    static std::atomic<int>* s_status;
    s_status = &cancelStatus;
    FILESYS_callbackop(read, [](std::uint32_t, std::int32_t status, std::uintptr_t) { *s_status = status; });
    FILE_cancel(read);
    EXPECT_EQ(cancelStatus.load(), -1); // called at once
    EXPECT_EQ(FILE_status(read), -1);
    EXPECT_EQ(FILESYS_completeop(read), 0u); // nothing was transferred
    FILE_cancel(open);
    EXPECT_EQ(FILESYS_completeop(open), 0u);
    fs.OpenGate();
    EXPECT_EQ(FILE_wait(busy), 1);
    // A callback attached to a finished operation runs at once on this thread.
    std::thread::id ran;
    static std::thread::id* s_ran;
    s_ran = &ran;
    FILESYS_callbackop(busy,
                       [](std::uint32_t h, std::int32_t status, std::uintptr_t)
                       {
                           *s_ran = std::this_thread::get_id();
                           EXPECT_EQ(status, 1);
                           EXPECT_EQ(FILESYS_completeop(h), 16u);
                       });
    EXPECT_EQ(ran, std::this_thread::get_id());
    // Unknown handles.
    EXPECT_EQ(FILE_status(busy), -3);
    EXPECT_EQ(FILE_wait(0), -3);
    FILESYS_callbackop(busy, Record);
    EXPECT_TRUE(errors.Saw("FILESYS_callbackop - UNKNOWN FILEOP.\n"));
    EXPECT_EQ(FILESYS_completeop(busy), 0u);
    EXPECT_TRUE(errors.Saw("FILESYS_completeop - OPERATION NOT FOUND IN COMPLETED LIST.\n"));
}

// A cancel callback that waits for another thread's query of the same device finishes: no
// callback runs under the device lock.
TEST_F(FileTest, CancelCallbackMayWaitForAnotherThread)
{
    const std::uint32_t busy = HoldWorker();
    const std::uint32_t read = FILE_queueread(file, 0, buffer, 100, 5, busy);
    FILESYS_callbackop(read,
                       [](std::uint32_t, std::int32_t, std::uintptr_t other)
                       {
                           int seen = 99;
                           std::thread t([&] { seen = FILE_status(static_cast<std::uint32_t>(other)); });
                           t.join();
                           EXPECT_EQ(seen, 0);
                       });
    FILE_cancel(read);
    EXPECT_EQ(FILESYS_completeop(read), 0u);
    fs.OpenGate();
    FILE_wait(busy);
    FILESYS_completeop(busy);
}

TEST_F(FileTest, ChunkedReads)
{
    EXPECT_EQ(FILE_read(file, 0, buffer, 20000, 10), 20000u);
    EXPECT_EQ(fs.ReadSizes(), (std::vector<std::size_t>{8192, 8192, 3616}));
    // A file that ends inside the second chunk: that chunk is short and no third one follows.
    folder.Write("short.bin", std::vector<std::uint8_t>(8292, 1));
    std::uint32_t shortFile = 0;
    ASSERT_TRUE(FILE_open("short.bin", 1, 0, &shortFile));
    const std::size_t before = fs.ReadSizes().size();
    EXPECT_EQ(FILE_read(shortFile, 0, buffer, 20000, 10), 8292u);
    EXPECT_EQ(fs.ReadSizes().size() - before, 2u);
    // From another thread too (waiting on the completion signal).
    std::uint32_t got = 0;
    std::thread t([&] { got = FILE_read(file, 100, buffer, 12000, 10); });
    t.join();
    EXPECT_EQ(got, 12000u);
}

TEST_F(FileTest, RunsOutOfOperations)
{
    HoldWorker();
    std::vector<std::uint32_t> handles;
    for (int i = 1; i < 64; ++i)
        handles.push_back(FILE_queueread(file, 0, buffer, 1, 50, 0));
    EXPECT_EQ(FILE_queueread(file, 0, buffer, 1, 50, 0), 0u);
    EXPECT_TRUE(errors.Saw("FILE_allocateop - NO FREE OPS LEFT TO ALLOCATE.\n"));
    fs.OpenGate();
}

// Shutdown with a thread waiting: the queued operation is dropped and the waiter returns -3.
TEST_F(FileTest, ShutdownWithAWaiter)
{
    HoldWorker();
    const std::uint32_t queued = FILE_queueread(file, 0, buffer, 1, 50, 0);
    std::atomic<int> result{99};
    std::thread waiter([&] { result = FILE_wait(queued); });
    std::thread stopper([] { FILESYS_shutdown(); });
    while (!FILESYS_shuttingdown())
        std::this_thread::yield();
    fs.OpenGate();
    stopper.join();
    waiter.join();
    EXPECT_EQ(result.load(), -3);
    ASSERT_TRUE(FILESYS_init(64, 0, 64)); // for TearDown
}

TEST_F(FileTest, AtomicSections)
{
    struct Arg
    {
        std::uint32_t file;
        std::uint8_t* buffer;
        int innerPending;
        std::uint32_t outer;
    } arg{file, buffer, -1, 0};
    const int device = FILE_filedevice(file);
    const std::uint32_t result = FILESYS_atomic(
        [](int priority, void* p) -> std::uint32_t
        {
            auto* a = static_cast<Arg*>(p);
            std::uint32_t deferred = 0;
            std::thread other([&] { deferred = FILE_queueread(a->file, 0, a->buffer, 4, 120, 0); });
            other.join();
            const std::uint32_t urgent = FILE_queueread(a->file, 0, a->buffer, 4, 99, 0);
            EXPECT_EQ(FILE_wait(urgent), 1);
            FILESYS_completeop(urgent);
            a->innerPending = FILE_status(deferred);
            a->outer = deferred;
            // A nested section may not lower the ceiling it runs under.
            EXPECT_EQ(FILESYS_atomic([](int, void*) -> std::uint32_t { return 5; }, FILE_filedevice(a->file),
                                     200, nullptr),
                      0u);
            return static_cast<std::uint32_t>(priority);
        },
        device, 100, &arg);
    EXPECT_EQ(result, 100u);
    EXPECT_EQ(arg.innerPending, 0);
    EXPECT_TRUE(
        errors.Saw("FILESYS_atomic - CALLED AT PRIORITY (200) LOWER THAN CURRENT DEVICE PRIORITY (100).\n"));
    EXPECT_EQ(FILE_wait(arg.outer), 1);
    FILESYS_completeop(arg.outer);
    EXPECT_EQ(FILESYS_atomic([](int, void*) -> std::uint32_t { return 1; }, 40, 100, nullptr), 0u);
    EXPECT_TRUE(errors.Saw("FILESYS_atomic - CALLED WITH ILLEGAL FILE DEVICE (40).\n"));
}

TEST_F(FileTest, OneCallHelpers)
{
    static std::string s_cached;
    FILE_setcachehook(
        [](const char* p, const void*, std::uint32_t size, int priority)
        { s_cached = std::string(p) + ":" + std::to_string(size) + ":" + std::to_string(priority); });
    // ".." steps out of a folder that must exist, as on the file system: "Out" is not there.
    EXPECT_FALSE(FILE_save("Out\\..\\saved.txt", "hello", 5));
    EXPECT_TRUE(FILE_save("saved.txt", "hello", 5));
    EXPECT_EQ(FILE_size("SAVED.TXT"), 5u);
    std::uint32_t size = 0;
    void* data = FILE_loadsize("saved.txt", &size, FILE_LOADCACHEFLAG);
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(std::string(static_cast<char*>(data), size), "hello");
    std::free(data);
    EXPECT_EQ(s_cached, "saved.txt:5:200");
    char into[3];
    EXPECT_EQ(FILE_loadinto("saved.txt", into, 3), 3u);
    EXPECT_TRUE(FILE_existsdefault("saved.txt"));
    EXPECT_FALSE(FILE_existsdefault("missing.txt"));
    EXPECT_EQ(FILE_load("missing.txt", 0), nullptr);
    EXPECT_EQ(FILE_size("missing.txt"), 0u);
    EXPECT_TRUE(errors.Saw("FILE_size - unable to open file missing.txt\n"));
    FILE_setcachehook(nullptr);
}

// Workers of two devices show their names.
TEST_F(FileTest, OneWorkerPerDevice)
{
    folder.Write("d/other.bin", "x");
    fs.SetDevice(folder.Path() + "/d/", 4);
    EXPECT_EQ(FILE_pathdevice("d\\other.bin"), 4);
    EXPECT_EQ(FILE_pathdevice("data.bin"), 3);
    EXPECT_EQ(FILE_driveletter("data.bin"), 'C');
    EXPECT_EQ(FILE_pathdevice("archive.big|member"), 0);
    EXPECT_TRUE(FILE_exists("d\\other.bin", 0));
    EXPECT_FALSE(kvttest::ProcThreadsNamed("kvt-file-3").empty());
    EXPECT_FALSE(kvttest::ProcThreadsNamed("kvt-file-4").empty());
}

TEST_F(FileTest, Primitives)
{
    folder.Write("p120.bin", std::vector<std::uint8_t>(120, 3));
    std::uint32_t f = 0;
    ASSERT_TRUE(FILE_openwin32("p120.bin", 1, &f));
    FILE_seek(f, 90);
    std::uint8_t out[100];
    EXPECT_EQ(FILE_readfile(f, out, 100), 30u);
    EXPECT_EQ(FILE_tell(f), 120u);
    FILE_closehandle(f);
    EXPECT_EQ(FILE_closehandle(f), 0); // no longer valid

    // A mapped file: writes stop at its end.
    folder.Write("m100.bin", std::vector<std::uint8_t>(100, 0));
    ASSERT_TRUE(FILE_openwin32("m100.bin", 8, &f));
    ASSERT_NE(FILE_getview(f), nullptr);
    FILE_seek(f, 90);
    std::memset(out, 9, sizeof out);
    EXPECT_EQ(FILE_writefile(f, out, 100), 10u);
    FILE_closehandle(f);

    // A mapped open of an empty file succeeds unmapped with bit 3 cleared.
    folder.Write("empty.bin", std::vector<std::uint8_t>{});
    ASSERT_TRUE(FILE_openwin32("empty.bin", 9, &f));
    std::uint32_t mode = 0, size = 99;
    FILE_getinfo(f, &mode, &size);
    EXPECT_EQ(mode, 1u);
    EXPECT_EQ(size, 0u);
    EXPECT_EQ(FILE_getview(f), nullptr);
    FILE_closehandle(f);
}

// With every entry in use an open fails and changes no entry.
TEST_F(FileTest, FullHandleTable)
{
    FILESYS_shutdown();
    ASSERT_TRUE(FILESYS_init(2, 0, 8));
    std::uint32_t a = 0, b = 0, c = 0;
    ASSERT_TRUE(FILE_openwin32("data.bin", 1, &a));
    ASSERT_TRUE(FILE_openwin32("data.bin", 1, &b));
    EXPECT_FALSE(FILE_openwin32("data.bin", 1, &c));
    EXPECT_EQ(c, 0u);
    EXPECT_EQ(FILE_tell(a), 0u);
    EXPECT_TRUE(FILE_closehandle(a));
    EXPECT_TRUE(FILE_closehandle(b));
}

// The drive of a path's full form by mounted file system, with the root it was found by.
TEST_F(FileTest, DriveScan)
{
    folder.Write("d/other.bin", "x");
    fs.SetDevice(folder.Path() + "/d/", 4);
    const std::string dataMount = host::FilesMountPoint(folder.Path());
    struct Case
    {
        const char* what;
        const char* path;
        char letter;
        std::string root;
    };
    const Case kCases[] = {
        {"relative file", "data.bin", 'C', dataMount},
        {"case-folded relative file", "DATA.BIN", 'C', dataMount},
        {"missing folders resolve lexically", "no\\such\\folder\\f.txt", 'C', dataMount},
        {"drive letter of the data root", "C:\\no\\such\\f.txt", 'C', dataMount},
        {"path on another file system", "d\\other.bin", 'D', dataMount},
        {"network path", "\\\\server\\share\\dir\\f.txt", 0, "\\\\server\\share\\"},
        {"letter no drive has", "Q:\\x\\y.txt", 0, "Q:\\"},
    };
    for (const Case& c : kCases)
    {
        SCOPED_TRACE(c.what);
        char root[512] = "unchanged";
        EXPECT_EQ(FILE_drivescan(c.path, root, sizeof root), c.letter);
        EXPECT_EQ(std::string(root), c.root);
    }

    // A file system the host counts as network has no drive; its root is still its mount point.
    folder.Write("net/f.txt", "x");
    fs.SetDevice(folder.Path() + "/net/", 0);
    char root[512];
    EXPECT_EQ(FILE_drivescan("net\\f.txt", root, sizeof root), 0);
    EXPECT_EQ(std::string(root), dataMount);

    // A null path scans the current directory; the root is cut to the buffer.
    fs.SetDevice(host::FilesCurrentDirectory(), 5);
    EXPECT_EQ(FILE_drivescan(nullptr, root, sizeof root), 'E');
    EXPECT_EQ(std::string(root), host::FilesMountPoint(host::FilesCurrentDirectory()));
    char small[2] = {'z', 'z'};
    EXPECT_EQ(FILE_drivescan("data.bin", small, sizeof small), 'C');
    EXPECT_EQ(small[0], dataMount[0]);
    EXPECT_EQ(small[1], 0);
}

// Ending a file at its position, then moving; views cannot change their length.
TEST_F(FileTest, SetEnd)
{
    const std::string p = folder.Write("end.bin", std::vector<std::uint8_t>(100, 5));
    std::uint32_t f = 0;
    ASSERT_TRUE(FILE_openwin32("end.bin", 0, &f));
    std::uint32_t mode = 0, size = 0;

    // Position 40: the file ends there; moving to 70 stops at the new end.
    FILE_seek(f, 40);
    EXPECT_EQ(FILE_setend(f, 70), 1);
    FILE_getinfo(f, &mode, &size);
    EXPECT_EQ(size, 40u);
    EXPECT_EQ(FILE_tell(f), 40u);
    std::vector<std::uint8_t> disk;
    ASSERT_TRUE(host::FilesReadAll(p, &disk));
    EXPECT_EQ(disk, std::vector<std::uint8_t>(40, 5));

    // Moving back inside the file; a later write lands there and the size follows.
    FILE_seek(f, 30);
    EXPECT_EQ(FILE_setend(f, 10), 1);
    EXPECT_EQ(FILE_tell(f), 10u);
    const std::uint8_t more[25] = {};
    EXPECT_EQ(FILE_writefile(f, more, sizeof more), 25u);
    FILE_getinfo(f, &mode, &size);
    EXPECT_EQ(size, 35u);
    FILE_closehandle(f);
    ASSERT_TRUE(host::FilesReadAll(p, &disk));
    EXPECT_EQ(disk.size(), 35u);

    // The system refuses to end a file opened read-only: 0 with its error, the size kept.
    ASSERT_TRUE(FILE_openwin32("end.bin", 1, &f));
    FILE_seek(f, 5);
    host::FilesSetLastError(0);
    EXPECT_EQ(FILE_setend(f, 0), 0);
    EXPECT_NE(FILE_lasterror(), 0);
    EXPECT_EQ(FILE_tell(f), 0u);
    FILE_getinfo(f, &mode, &size);
    EXPECT_EQ(size, 35u);
    FILE_closehandle(f);

    // Mapped files and memory views are refused and keep their length.
    ASSERT_TRUE(FILE_openwin32("end.bin", 8, &f));
    FILE_seek(f, 3);
    EXPECT_EQ(FILE_setend(f, 0), 0);
    FILE_getinfo(f, &mode, &size);
    EXPECT_EQ(size, 35u);
    FILE_closehandle(f);
    std::uint8_t memory[16] = {};
    ASSERT_EQ(FILE_openview(memory, sizeof memory, 3, &f), 1);
    EXPECT_EQ(FILE_setend(f, 0), 0);
    FILE_closehandle(f);
    ASSERT_TRUE(host::FilesReadAll(p, &disk));
    EXPECT_EQ(disk.size(), 35u);

    // A handle that names no open file.
    EXPECT_EQ(FILE_setend(f, 0), 0);
    EXPECT_EQ(FILE_lasterror(), host::FilesErrorBadHandle());
}

// A device whose worker cannot be started hands out no operation: the record goes back to the
// pool and the queueing call fails, instead of a handle that would never complete.
TEST_F(FileTest, DeviceThatCannotStartQueuesNothing)
{
    FILESYS_shutdown();
    ASSERT_TRUE(FILESYS_init(64, 0, 1)); // one record: a lost one would show at once
    folder.Write("e/x.bin", "x");
    fs.SetDevice(folder.Path() + "/e/", 6);
    {
        kvttest::ScopedNullOs null;
        null.os.FailThreadStarts(1);
        EXPECT_EQ(FILE_queueexists("e\\x.bin", 0, 0), 0u);
        EXPECT_TRUE(errors.Saw("FILE_startdevice - FAILED TO START THREAD FOR FILE SYSTEM DEVICE.\n"));
        EXPECT_FALSE(errors.Saw("NO FREE OPS"));
        null.os.FailThreadStarts(1);
        EXPECT_EQ(FILESYS_atomic([](int, void*) -> std::uint32_t { return 7; }, 6, 100, nullptr), 0u);
    }
    // The next use starts the worker and gets the one record.
    EXPECT_TRUE(FILE_exists("e\\x.bin", 0));
    EXPECT_EQ(FILESYS_atomic([](int, void*) -> std::uint32_t { return 7; }, 6, 100, nullptr), 7u);
}

} // namespace
