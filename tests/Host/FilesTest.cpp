// ctest label: files
#include "Host/Files.h"

#include "support/FilesTestDouble.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <filesystem>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace
{

// These tests run the host file layer against real files in a temporary folder, so the answers
// come from the system and not from a mock. A failure's cause is read with FilesLastError straight
// after the call that failed, before another file call can change it. Tests of replacement also
// count the folder's entries, which shows up a temporary left behind. The data root is shared by
// the whole process, so a test that moves it sets it back at its end.
TEST(HostFiles, CaseFoldedResolution)
{
    FilesTempFolder t;
    t.Write("root/system/a.txt", "a");
    t.Write("root/system/B.txt", "b");
    t.Write("root/System2/x", "x");
    host::FilesSetDataRoot(t.Path());
    // Backslashes count as separators, and each component is matched without regard to case but
    // answered in its spelling on disk. "System" has to match as a whole component: it finds
    // "system", not its neighbour "System2".
    EXPECT_EQ(host::FilesResolve("ROOT\\System\\A.TXT"), t.Path() + "/root/system/a.txt");
    EXPECT_EQ(host::FilesResolve("root/system/b.TXT"), t.Path() + "/root/system/B.txt");
    EXPECT_EQ(host::FilesResolve(t.Path() + "/ROOT/SYSTEM/a.txt"), t.Path() + "/root/system/a.txt");
    // A name that is not there resolves to the empty string unless the second argument allows a
    // new last component.
    EXPECT_EQ(host::FilesResolve("root\\missing.txt"), "");
    // A created file keeps its new last component as given.
    EXPECT_EQ(host::FilesResolve("ROOT\\system\\New.Txt", true), t.Path() + "/root/system/New.Txt");
    EXPECT_EQ(host::FilesResolve("a|b"), "");
    EXPECT_EQ(host::FilesResolve(std::string(5000, 'a')), "");
    // The root outlives this test; left alone, it would have later relative paths resolved under
    // this folder.
    host::FilesSetDataRoot(host::FilesCurrentDirectory());
}

TEST(HostFiles, ListingIsSortedAndPlain)
{
    FilesTempFolder t;
    t.Write("d/beta.txt", "bb");
    t.Write("d/Alpha.txt", "a");
    t.Write("d/alpha.txt", "aaa");
    t.Write("d/sub/inner.txt", "i");
    t.Write("d/Gamma", "g");
    // The FIFO and the folder "sub" are there to be left out of the listing; the link to a regular
    // file stays in.
    ASSERT_EQ(::mkfifo((t.Path() + "/d/pipe").c_str(), 0644), 0);
    std::filesystem::create_symlink(t.Path() + "/d/beta.txt", t.Path() + "/d/link.txt");
    std::vector<host::FilesListEntry> list;
    ASSERT_TRUE(host::FilesList(t.Path() + "/d", &list));
    std::vector<std::string> names;
    for (auto& e : list)
        names.push_back(e.name);
    // The order ignores case: by plain bytes "Gamma" would come before "alpha.txt". "Alpha.txt"
    // and "alpha.txt" are equal when folded, and the capital goes first, so the order does not
    // depend on how the folder is read.
    EXPECT_EQ(names, (std::vector<std::string>{"Alpha.txt", "alpha.txt", "beta.txt", "Gamma", "link.txt"}));
    // Entry 1 is "alpha.txt" with its three bytes; a size of 1 would mean the sizes had been mixed
    // up with "Alpha.txt".
    EXPECT_EQ(list[1].size, 3u);
    // A folder that is missing is a failure, not an empty list.
    EXPECT_FALSE(host::FilesList(t.Path() + "/none", &list));
}

TEST(HostFiles, AtomicReplaceAndMoves)
{
    FilesTempFolder t;
    const std::string p = t.Path() + "/out.bin";
    ASSERT_TRUE(host::FilesAtomicReplace(p, "one", 3));
    // The first call creates the target and this one replaces it, so both cases go through the
    // same function.
    ASSERT_TRUE(host::FilesAtomicReplace(p, "second", 6));
    std::vector<std::uint8_t> data;
    ASSERT_TRUE(host::FilesReadAll(p, &data));
    EXPECT_EQ(std::string(data.begin(), data.end()), "second");
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(t.Path()), {}), 1); // no temporary left
    EXPECT_FALSE(host::FilesAtomicReplace(t.Path() + "/no/such/folder/x", "x", 1));
    EXPECT_TRUE(host::FilesMakeFolder(t.Path() + "/f"));
    // Making a folder that already exists succeeds, so a caller need not look first.
    EXPECT_TRUE(host::FilesMakeFolder(t.Path() + "/f"));
    EXPECT_TRUE(host::FilesMove(p, t.Path() + "/f/moved.bin"));
    EXPECT_TRUE(host::FilesDelete(t.Path() + "/f/moved.bin"));
    EXPECT_FALSE(host::FilesDelete(t.Path() + "/f/moved.bin"));
    EXPECT_EQ(host::FilesLastError(), host::FilesErrorNotFound());
    EXPECT_FALSE(host::FilesErrorText(host::FilesErrorNotFound()).empty());
}

// A replacement written in pieces leaves the target as it was until Commit, and one dropped
// uncommitted leaves nothing behind.
TEST(HostFiles, AReplacementInPiecesTouchesTheTargetOnlyAtCommit)
{
    FilesTempFolder t;
    const std::string p = t.Path() + "/out.bin";
    ASSERT_TRUE(host::FilesAtomicReplace(p, "old", 3));
    // Each call opens the path again, so it sees whichever file holds the name at that moment. The
    // lambda uses EXPECT because ASSERT returns without a value, which a lambda returning a string
    // cannot do.
    const auto contents = [&]
    {
        std::vector<std::uint8_t> data;
        EXPECT_TRUE(host::FilesReadAll(p, &data));
        return std::string(data.begin(), data.end());
    };
    {
        host::FilesReplacement r;
        ASSERT_TRUE(r.Open(p));
        ASSERT_TRUE(r.Write("ne", 2));
        ASSERT_TRUE(r.Write("w!", 2));
        EXPECT_EQ(contents(), "old");
        // The temporary sits beside the target, since a rename cannot cross file systems.
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(t.Path()), {}), 2) << "the temporary";
        ASSERT_TRUE(r.Commit());
        EXPECT_FALSE(r.Write("x", 1)) << "committed";
    }
    EXPECT_EQ(contents(), "new!");
    {
        // The inner scope matters: the replacement is dropped when r is destroyed at its closing
        // brace, so the checks have to follow that brace.
        host::FilesReplacement r;
        ASSERT_TRUE(r.Open(p));
        ASSERT_TRUE(r.Write("dropped", 7));
    }
    EXPECT_EQ(contents(), "new!");
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(t.Path()), {}), 1) << "no temporary left";
    host::FilesReplacement none;
    EXPECT_FALSE(none.Open(t.Path() + "/no/such/folder/x"));
    EXPECT_EQ(host::FilesLastError(), ENOENT);
    host::FilesReplacement device;
    // A device goes through the same Open, Write and Commit, so callers need no separate path for
    // it.
    ASSERT_TRUE(device.Open("/dev/null"));
    EXPECT_TRUE(device.Write("x", 1));
    EXPECT_TRUE(device.Commit());
}

// A target that is not a regular file is never replaced and never waited on: /dev/null and a
// FIFO with a reader take the bytes, a FIFO without a reader and a folder fail at once.
TEST(HostFiles, AtomicReplaceOfSpecialTargets)
{
    FilesTempFolder t;
    EXPECT_TRUE(host::FilesAtomicReplace("/dev/null", "x", 1));
    const std::string pipe = t.Path() + "/pipe";
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    // Opening a FIFO for writing without blocking fails with ENXIO when nobody reads it; a
    // blocking open would hang the test here.
    EXPECT_FALSE(host::FilesAtomicReplace(pipe, "x", 1));
    EXPECT_EQ(host::FilesLastError(), ENXIO);
    // The reader needs O_NONBLOCK as well, because a plain open would wait for a writer that this
    // single thread could never supply.
    const int reader = ::open(pipe.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    EXPECT_TRUE(host::FilesAtomicReplace(pipe, "abc", 3));
    char got[8] = {};
    // The bytes stay in the pipe's buffer after the writer has closed, so they can be read once
    // the call is over.
    EXPECT_EQ(::read(reader, got, sizeof got), 3);
    ::close(reader);
    ASSERT_TRUE(host::FilesMakeFolder(t.Path() + "/folder"));
    EXPECT_FALSE(host::FilesAtomicReplace(t.Path() + "/folder", "x", 1));
    EXPECT_EQ(host::FilesLastError(), EISDIR);
    struct stat st;
    ASSERT_EQ(::lstat(pipe.c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode)) << "the FIFO is not replaced";
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(t.Path()), {}), 2); // no temporary left
}

// Only regular files open for reading; a FIFO without a writer does not block the open.
TEST(HostFiles, OpenRegularRefusesOtherKinds)
{
    FilesTempFolder t;
    t.Write("a.txt", "a");
    ASSERT_EQ(::mkfifo((t.Path() + "/pipe").c_str(), 0600), 0);
    // Starts out true, so the check after the open proves that success writes false.
    bool notRegular = true;
    std::FILE* f = host::FilesOpenRegular(t.Path() + "/a.txt", &notRegular);
    ASSERT_NE(f, nullptr);
    EXPECT_FALSE(notRegular);
    EXPECT_EQ(std::fgetc(f), 'a');
    std::fclose(f);
    for (const std::string& path : {t.Path() + "/pipe", t.Path(), std::string("/dev/zero")})
    {
        SCOPED_TRACE(path);
        EXPECT_EQ(host::FilesOpenRegular(path, &notRegular), nullptr);
        EXPECT_TRUE(notRegular);
    }
    // The loop left the flag true; a missing file has to clear it, which is how a caller tells
    // "not there" from "wrong kind".
    EXPECT_EQ(host::FilesOpenRegular(t.Path() + "/missing", &notRegular), nullptr);
    EXPECT_FALSE(notRegular);
}

// The whole-file read and the file library's open never wait on a FIFO without a writer: both
// refuse it (and a socket's kind) at once; /dev/null still reads as empty.
TEST(HostFiles, ReadersRefuseAFifoAtOnce)
{
    FilesTempFolder t;
    const std::string pipe = t.Path() + "/pipe";
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    // Starts with one byte, so finding it empty later shows that reading /dev/null cleared the old
    // contents.
    std::vector<std::uint8_t> bytes{1};
    EXPECT_FALSE(host::FilesReadAll(pipe, &bytes));
    EXPECT_EQ(host::FilesLastError(), EINVAL);
    EXPECT_TRUE(host::FilesReadAll("/dev/null", &bytes));
    EXPECT_TRUE(bytes.empty());
    // Mode 0 lacks the read-only flag; the refusal must not depend on how the file is opened.
    for (const std::uint32_t mode : {host::kFileModeReadOnly, std::uint32_t{0}})
    {
        SCOPED_TRACE(mode);
        EXPECT_EQ(host::FilesOps().Open(pipe, mode), -1);
        EXPECT_EQ(host::FilesLastError(), EINVAL);
    }
    t.Write("a.txt", "a");
    const int fd = host::FilesOps().Open(t.Path() + "/a.txt", host::kFileModeReadOnly);
    ASSERT_GE(fd, 0);
    char got = 0;
    EXPECT_EQ(host::FilesOps().Pread(fd, &got, 1, 0), 1);
    EXPECT_EQ(got, 'a');
    host::FilesOps().Close(fd);
}

TEST(HostFiles, Devices)
{
    FilesTempFolder t;
    host::FilesSetDataRoot(t.Path());
    EXPECT_EQ(host::FilesPathDevice("anything.txt"), 3);
    EXPECT_EQ(host::FilesPathDevice("C:\\x"), 3);
    EXPECT_EQ(host::FilesPathDevice("x|y"), 0);
    // The device's root is the mount point that holds the data root, not the data root itself.
    EXPECT_EQ(host::FilesDeviceRoot(3), host::FilesMountPoint(t.Path()));
    // The amount differs from machine to machine, so only the call's success is checked.
    std::uint64_t free = 0;
    EXPECT_TRUE(host::FilesFreeSpace(t.Path(), &free));
    host::FilesSetDataRoot(host::FilesCurrentDirectory());
}

TEST(HostFiles, FoldedCompare)
{
    EXPECT_EQ(host::FilesCompareFolded("ABC", "abc"), 0);
    // Unfolded bytes would give the opposite sign, as 'a' (0x61) is above 'A' (0x41); folded, 'c'
    // against 'd' decides.
    EXPECT_LT(host::FilesCompareFolded("abc", "ABD"), 0);
    EXPECT_GT(host::FilesCompareFolded("b", "A"), 0);
    EXPECT_LT(host::FilesCompareFolded("ab", "abc"), 0);
    EXPECT_NE(host::FilesCompareFolded("\xC4", "\xE4"), 0); // ASCII only
}

} // namespace

namespace
{

// Existence answers no only when nothing is there; a path the system cannot look at is unknown.
TEST(HostFiles, ExistenceSaysNoOnlyForWhatIsNotThere)
{
    FilesTempFolder t;
    t.Write("file", "x");
    // The link points at itself, so following it fails without showing whether anything is there.
    const std::string loop = t.Path() + "/loop";
    ASSERT_EQ(::symlink(loop.c_str(), loop.c_str()), 0);
    const std::string pipe = t.Path() + "/pipe";
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    ASSERT_EQ(::symlink((t.Path() + "/file").c_str(), (t.Path() + "/link").c_str()), 0);
    struct Case
    {
        const char* name;
        host::FilesPresence presence;
        bool special;
    };
    // Existence follows a link, while the special test looks at the name itself: "link" leads to a
    // regular file and is still special. "file/below" is a clear no, since nothing can lie beneath
    // a regular file.
    const Case cases[] = {
        {"file", host::FilesPresence::Yes, false},      {"missing", host::FilesPresence::No, false},
        {"file/below", host::FilesPresence::No, false}, {"loop", host::FilesPresence::Unknown, true},
        {"pipe", host::FilesPresence::Yes, true},       {"link", host::FilesPresence::Yes, true},
        {"", host::FilesPresence::Yes, true}, // the folder itself
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const std::string p = t.Path() + "/" + c.name;
        EXPECT_EQ(host::FilesExists(p), c.presence);
        EXPECT_EQ(host::FilesIsSpecial(p), c.special);
    }
    EXPECT_EQ(host::FilesExists(t.Path() + "/" + std::string(5000, 'n')), host::FilesPresence::Unknown);
}

// Reading a regular file never waits: a FIFO without a writer, a folder and a device are refused
// at once, a missing file says ENOENT.
TEST(HostFiles, OpenRegularReadRefusesWhatIsNoRegularFile)
{
    FilesTempFolder t;
    t.Write("file", "12345");
    const std::string pipe = t.Path() + "/pipe";
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    std::uint64_t size = 9;
    const int fd = host::FilesOpenRegularRead(t.Path() + "/file", &size);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(size, 5u);
    char got[8] = {};
    // Eight bytes are asked for from offset 1 of five, so four arrive; the zeros already in the
    // buffer end the string for the next check.
    EXPECT_EQ(host::FilesOps().Pread(fd, got, sizeof got, 1), 4);
    EXPECT_STREQ(got, "2345");
    host::FilesOps().Close(fd);
    const struct
    {
        std::string path;
        int error;
    } refused[] = {
        {pipe, EINVAL}, {t.Path(), EISDIR}, {"/dev/zero", EINVAL}, {t.Path() + "/missing", ENOENT}};
    // The size is still 5 from the successful open, so the first refusal shows that it is reset to
    // 0.
    for (const auto& r : refused)
    {
        SCOPED_TRACE(r.path);
        EXPECT_EQ(host::FilesOpenRegularRead(r.path, &size), -1);
        EXPECT_EQ(host::FilesLastError(), r.error);
        EXPECT_EQ(size, 0u);
    }
}

// The stage a failed replacement names, with the old file left byte for byte and no temporary.
TEST(HostFiles, AFailedReplacementNamesItsStage)
{
    FilesTempFolder t;
    const std::string p = t.Path() + "/KVT";
    ASSERT_TRUE(host::FilesAtomicReplace(p, "old file", 8));
    host::FilesReplaceStage stage = host::FilesReplaceStage::None;
    EXPECT_FALSE(host::FilesAtomicReplace(t.Path() + "/no/such/KVT", "x", 1, &stage));
    EXPECT_EQ(stage, host::FilesReplaceStage::Create);

    // A file size limit stops the write short of its bytes.
    const std::string big(100000, 'n');
    // The limit is set in a child because it would hold for the rest of the process, and a lowered
    // hard limit cannot normally be raised again.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0)
    {
        // By default SIGXFSZ ends the process; when it is ignored, the write that passes the limit
        // fails with EFBIG instead.
        std::signal(SIGXFSZ, SIG_IGN);
        const struct rlimit limit = {4096, 4096};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        // The child answers through its exit code, since a test failure recorded in its memory
        // would not reach the parent. It leaves with _exit so that it neither runs on into the
        // parent's checks nor runs the exit handlers.
        host::FilesReplaceStage s = host::FilesReplaceStage::None;
        const bool ok = host::FilesAtomicReplace(p, big.data(), big.size(), &s);
        ::_exit(!ok && s == host::FilesReplaceStage::Write && host::FilesLastError() == EFBIG ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the write stopped short with EFBIG";
    std::vector<std::uint8_t> data;
    ASSERT_TRUE(host::FilesReadAll(p, &data));
    EXPECT_EQ(std::string(data.begin(), data.end()), "old file");
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(t.Path()), {}), 1) << "no temporary left";
    // The stage still says Create from the first failure, so this also shows that success sets it
    // back to None.
    EXPECT_TRUE(host::FilesAtomicReplace(p, "new", 3, &stage));
    EXPECT_EQ(stage, host::FilesReplaceStage::None);
}

} // namespace
