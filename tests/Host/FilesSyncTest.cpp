// The atomic replace's durability: the folder that names the new file is synced after the rename and
// before the call reports success, and a failure of that sync is the call's failure. The test binary
// supplies its own fsync, which the host layer's calls bind to: it records each sync (the synced
// object, and what the target held at that moment) and can fail the folder's sync.
#include "Host/Files.h"

#include "support/FilesTestDouble.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace
{

struct SyncCall
{
    bool folder = false;
    dev_t dev = 0;
    ino_t ino = 0;
    std::string target; // what the watched target held when the sync was called
};

struct SyncLog
{
    bool on = false;
    std::string watched;
    int failFolderWith = 0; // errno for a folder's sync; 0 lets it through
    int failFileWith = 0;   // errno for a file's sync
    void (*onFileSync)() = nullptr;
    std::vector<SyncCall> calls;
};
SyncLog g_sync;

std::string Contents(const std::string& path)
{
    std::ifstream f(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), {});
}

} // namespace

extern "C" int fsync(int fd)
{
    if (g_sync.on)
    {
        struct stat st;
        SyncCall c;
        if (::fstat(fd, &st) == 0)
        {
            c.folder = S_ISDIR(st.st_mode);
            c.dev = st.st_dev;
            c.ino = st.st_ino;
        }
        c.target = Contents(g_sync.watched);
        g_sync.calls.push_back(c);
        if (c.folder && g_sync.failFolderWith)
        {
            errno = g_sync.failFolderWith;
            return -1;
        }
        if (!c.folder && g_sync.onFileSync)
            g_sync.onFileSync();
        if (!c.folder && g_sync.failFileWith)
        {
            errno = g_sync.failFileWith;
            return -1;
        }
    }
    return static_cast<int>(::syscall(SYS_fsync, fd));
}

namespace
{

class AtomicReplaceSync : public ::testing::Test
{
protected:
    void SetUp() override
    {
        target = folder.Path() + "/screen.cli";
        ASSERT_TRUE(host::FilesAtomicReplace(target, "old", 3));
        g_sync = SyncLog{};
        g_sync.watched = target;
        g_sync.on = true;
    }
    void TearDown() override { g_sync = SyncLog{}; }
    FilesTempFolder folder;
    std::string target;
};

TEST_F(AtomicReplaceSync, TheFolderIsSyncedAfterTheRenameBeforeTheCallReturns)
{
    ASSERT_TRUE(host::FilesAtomicReplace(target, "new", 3));
    g_sync.on = false;
    struct stat dir;
    ASSERT_EQ(::stat(folder.Path().c_str(), &dir), 0);
    ASSERT_EQ(g_sync.calls.size(), 2u);
    EXPECT_FALSE(g_sync.calls[0].folder) << "the temporary file first";
    EXPECT_EQ(g_sync.calls[0].target, "old") << "before the rename";
    const SyncCall& last = g_sync.calls[1];
    EXPECT_TRUE(last.folder);
    EXPECT_EQ(last.dev, dir.st_dev);
    EXPECT_EQ(last.ino, dir.st_ino) << "the folder that names the target";
    EXPECT_EQ(last.target, "new") << "after the rename";
}

TEST_F(AtomicReplaceSync, AFailedFolderSyncIsTheCallsFailureWithItsError)
{
    for (const int error : {EIO, ENOSPC})
    {
        SCOPED_TRACE(error);
        g_sync.calls.clear();
        g_sync.failFolderWith = error;
        EXPECT_FALSE(host::FilesAtomicReplace(target, "newer", 5));
        EXPECT_EQ(host::FilesLastError(), error);
        EXPECT_EQ(errno, error);
        EXPECT_EQ(Contents(target), "newer") << "the new file is in place";
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.Path()), {}), 1)
            << "no temporary left";
    }
    // Targets that are not regular files keep their handling: /dev/null takes the bytes unsynced.
    g_sync.calls.clear();
    EXPECT_TRUE(host::FilesAtomicReplace("/dev/null", "x", 1));
    EXPECT_TRUE(g_sync.calls.empty());
}

} // namespace

namespace
{

TEST_F(AtomicReplaceSync, TheStageNamesTheSyncOrTheRenameThatFailed)
{
    host::FilesReplaceStage stage = host::FilesReplaceStage::None;
    g_sync.failFileWith = EIO;
    EXPECT_FALSE(host::FilesAtomicReplace(target, "newer", 5, &stage));
    EXPECT_EQ(stage, host::FilesReplaceStage::Sync);
    EXPECT_EQ(Contents(target), "old") << "the old file byte for byte";
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.Path()), {}), 1)
        << "no temporary left";

    // A folder put where the target was makes the rename fail.
    g_sync.failFileWith = 0;
    static std::string s_target;
    s_target = target;
    g_sync.onFileSync = []
    {
        std::filesystem::remove(s_target);
        std::filesystem::create_directories(s_target + "/inside");
    };
    EXPECT_FALSE(host::FilesAtomicReplace(target, "newer", 5, &stage));
    EXPECT_EQ(stage, host::FilesReplaceStage::Rename);
    EXPECT_TRUE(std::filesystem::is_directory(target + "/inside"));
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.Path()), {}), 1)
        << "no temporary left";

    // The folder's sync fails after the new file is in place.
    g_sync.onFileSync = nullptr;
    std::filesystem::remove_all(target);
    g_sync.failFolderWith = EIO;
    EXPECT_FALSE(host::FilesAtomicReplace(target, "newest", 6, &stage));
    EXPECT_EQ(stage, host::FilesReplaceStage::FolderSync);
    EXPECT_EQ(Contents(target), "newest");
}

} // namespace
