// ctest label: files
#include "LowLevel/FCache.h"

#include "LowLevel/File.h"
#include "LowLevel/LowLevel.h"
#include "datawriters/CacheWriter.h"
#include "support/FilesTestDouble.h"
#include "support/ProcThreads.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace
{

// Guards g_prints, since the module's copy thread may print while a test is searching the list.
std::mutex g_printsLock;
std::vector<std::string> g_prints;

// Stores a copy of the text, so the caller's buffer need not outlive the call.
void CapturePrint(const char* text)
{
    const std::lock_guard<std::mutex> lock(g_printsLock);
    g_prints.emplace_back(text);
}

// Looks for the text anywhere within a captured print, so callers can give just the telling part
// of a message. The search covers everything printed since SetUp cleared the list.
bool Printed(const std::string& text)
{
    const std::lock_guard<std::mutex> lock(g_printsLock);
    for (const std::string& p : g_prints)
        if (p.find(text) != std::string::npos)
            return true;
    return false;
}

// Makes repeatable filler from a linear congruential generator. The same size and seed give the
// same bytes, so a test can rebuild the expected content instead of keeping it.
std::vector<std::uint8_t> Bytes(std::uint32_t size, std::uint32_t seed)
{
    std::vector<std::uint8_t> out(size);
    std::uint32_t x = seed;
    for (std::uint8_t& b : out)
    {
        x = x * 1103515245u + 12345u;
        b = static_cast<std::uint8_t>(x >> 16);
    }
    return out;
}

// A file that cannot be opened gives an empty string, which the list test uses to show that
// low.bin was not copied.
std::string ReadAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

class FCacheTest : public ::testing::Test
{
protected:
    // Prepares folders, limits and the file system but does not start the cache module. Each test
    // first writes the database it wants and then calls FCACHE_init or Restart, because the
    // database is read at that point.
    void SetUp() override
    {
        {
            const std::lock_guard<std::mutex> lock(g_printsLock);
            g_prints.clear();
        }
        FCACHE_setprinthook(CapturePrint);
        host::FilesSetDataRoot(folder.Path());
        cache = folder.Path() + "/cache/";
        // Relative to the data root, so the module's own files pass through the lookup too.
        g_lowLevelConfig.cacheFolder = "cache/";
        g_lowLevelConfig.cacheSourceFolder = "src/";
        // A limit of 2^40 bytes keeps the size check out of the way of tests that are not about
        // it.
        g_lowLevelConfig.cacheSizeLimit = std::int64_t(1) << 40;
        g_lowLevelConfig.cacheFreeFloor = -1;
        ASSERT_TRUE(FILESYS_init(64, 0, 64));
    }
    // The cache stops before the file system because its own files go through that layer. The
    // configuration is global, so it is put back once nothing uses it any more, and the block
    // limit is cleared so that it cannot cut short a copy in a later test.
    void TearDown() override
    {
        FCACHE_stopafterblocks(0);
        FCACHE_shutdown();
        FILESYS_shutdown();
        g_lowLevelConfig.cacheFolder = nullptr;
        g_lowLevelConfig.cacheSourceFolder = nullptr;
        g_lowLevelConfig.cacheSizeLimit = 0;
        g_lowLevelConfig.cacheFreeFloor = 0;
        FCACHE_setprinthook(nullptr);
        host::FilesSetDataRoot(host::FilesCurrentDirectory());
    }
    // Only puts the file on disk; a running module does not take it up until Restart.
    void WriteDatabase(const CacheDatabase& d) { folder.Write("cache/cache.dat", WriteCacheDatabase(d)); }
    // Restarts the module so that it reads the database again.
    void Restart()
    {
        // Some tests come here before any FCACHE_init, so the shutdown must accept a module that
        // was never started.
        FCACHE_shutdown();
        FCACHE_init();
    }
    FilesTempFolder folder;
    std::string cache;
};

TEST(FCacheChecksum, KnownValues)
{
    const char* check = "123456789";
    EXPECT_EQ(CRC32_compute(check, 9), 0x74527081u);
    EXPECT_EQ(CacheChecksum(reinterpret_cast<const std::uint8_t*>(check), 9), 0x74527081u);
    // Three bytes give 0, whatever they contain: this checksum is not a plain CRC-32 of the input.
    EXPECT_EQ(CRC32_compute(check, 3), 0u);
    // With a start of 0 the 16-bit form gives the usual ARC check value; the next line shows that
    // the start value changes the result.
    EXPECT_EQ(CRC16_compute(check, 9, 0), 0xBB3D);
    EXPECT_EQ(CRC16_compute(check, 9, FCACHE_RESUMESTART), 0x28C4);
    // The table forms agree with the bitwise forms of the writer on arbitrary data.
    const std::vector<std::uint8_t> data = Bytes(5000, 7);
    EXPECT_EQ(CRC32_compute(data.data(), 5000), CacheChecksum(data.data(), 5000));
    EXPECT_EQ(CRC16_compute(data.data(), 5000, 0x1234), CacheResumeChecksum(data.data(), 5000, 0x1234));
    // Every short length and alignment, where the head, eight-byte steps and last four bytes meet.
    for (std::uint32_t align = 0; align < 16; ++align)
        for (std::uint32_t n = 0; n <= 40; ++n)
        {
            const std::uint8_t* p = data.data() + align;
            ASSERT_EQ(CRC32_compute(p, n), CacheChecksum(p, n)) << align << " " << n;
            ASSERT_EQ(CRC16_compute(p, n, FCACHE_RESUMESTART), CacheResumeChecksum(p, n, FCACHE_RESUMESTART))
                << n;
        }
}

TEST_F(FCacheTest, DamagedDatabasesAreDiscarded)
{
    // Each row spoils a valid two-record database in a single way. The "good" row proves that the
    // undamaged form is accepted, so the zeros of the other rows come from the damage.
    struct Case
    {
        const char* what;
        void (*damage)(CacheDatabase&);
    };
    const Case cases[] = {
        {"good", [](CacheDatabase&) {}},
        {"version 2", [](CacheDatabase& d) { d.version = 2; }},
        {"header size", [](CacheDatabase& d) { d.headerSize = 300; }},
        {"checksum", [](CacheDatabase& d) { d.checksum = 1; }},
        {"count above the records", [](CacheDatabase& d) { d.count = 3; }},
        {"count below the records", [](CacheDatabase& d) { d.count = 1; }},
        {"huge count", [](CacheDatabase& d) { d.count = 0x7FFFFFFF; }},
        {"unterminated name", [](CacheDatabase& d) { d.unterminatedRecord = 1; }},
        {"unterminated resume name", [](CacheDatabase& d) { d.unterminatedResumeName = true; }},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        // The database is built anew for each row, so no damage carries over.
        CacheDatabase d;
        d.records = {{"a.txt", 1}, {"b.txt", 1}};
        c.damage(d);
        WriteDatabase(d);
        Restart();
        // Looks up the second record, which must be found only when the database was accepted.
        EXPECT_EQ(FCACHE_lookup("b.txt"), std::strcmp(c.what, "good") == 0 ? 1 : 0);
    }
}

TEST_F(FCacheTest, LookupFoldsCaseAndSeparatorsAndRefusesEscapes)
{
    CacheDatabase d;
    // The records mix upper and lower case and use forward slashes, while the lookups below use
    // other spellings of the same names.
    d.records = {{"Data/Level1.dat", 1}, {"data/part.dat", 0}, {"zeta.bin", 1}};
    WriteDatabase(d);
    FCACHE_init();
    EXPECT_EQ(FCACHE_lookup("DATA\\level1.DAT"), 1);
    // A leading ".\" is dropped before the names are compared.
    EXPECT_EQ(FCACHE_lookup(".\\data\\LEVEL1.dat"), 1);
    EXPECT_EQ(FCACHE_lookup("data/part.dat"), 0); // recorded, copy incomplete
    EXPECT_EQ(FCACHE_lookup("ZETA.BIN"), 1);
    // A name must match in full; being the start of "zeta.bin" is not enough.
    EXPECT_EQ(FCACHE_lookup("zeta"), 0);
    // Absolute and drive paths are never cache paths.
    EXPECT_EQ(FCACHE_lookup("/zeta.bin"), 0);
    EXPECT_EQ(FCACHE_lookup("\\zeta.bin"), 0);
    EXPECT_EQ(FCACHE_lookup("C:zeta.bin"), 0);
    // Refused although it would resolve to the recorded zeta.bin: a ".." part is rejected, not
    // worked out.
    EXPECT_EQ(FCACHE_lookup("data\\..\\zeta.bin"), 0);
    EXPECT_TRUE(Printed("refused name data\\..\\zeta.bin"));
}

TEST_F(FCacheTest, OpensAreRedirectedUnlessModeBit6)
{
    // The two files differ in content, so the text that is read tells which of them was opened.
    folder.Write("data/a.txt", std::string("original"));
    folder.Write("cache/data/a.txt", std::string("cached copy"));
    CacheDatabase d;
    d.records = {{"data/a.txt", 1}};
    WriteDatabase(d);
    FCACHE_init();
    std::uint32_t size = 0;
    char* text = static_cast<char*>(FILE_loadsize("DATA\\A.TXT", &size, 0));
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(std::string(text, size), "cached copy");
    std::free(text);
    std::uint32_t file = 0;
    // Mode 0x41 is 0x40 plus 1; bit 6 asks for the file itself, so the cached copy is passed over.
    ASSERT_TRUE(FILE_open("data\\a.txt", 0x41, FILE_SYNCPRIORITY, &file));
    // The zeroed buffer leaves a terminator after the 8 bytes of "original", which the string
    // comparison needs.
    char buffer[16] = {};
    EXPECT_EQ(FILE_read(file, 0, buffer, sizeof buffer, FILE_SYNCPRIORITY), 8u);
    EXPECT_STREQ(buffer, "original");
    FILE_close(file, FILE_SYNCPRIORITY);
}

TEST_F(FCacheTest, CacheDataFileWritesRecordsWithinTheLimit)
{
    FCACHE_init();
    const std::vector<std::uint8_t> data = Bytes(3000, 1);
    // The subfolders do not exist yet, so the call has to create them as well.
    EXPECT_EQ(CacheDataFile("sub\\dir\\File.bin", data.data(), 3000, 200), 1);
    EXPECT_TRUE(ReadAll(cache + "sub/dir/File.bin") == std::string(data.begin(), data.end()));
    EXPECT_EQ(FCACHE_lookup("SUB/DIR/file.bin"), 1);
    // Another spelling of the same name counts as success but writes no second copy and no second
    // record.
    EXPECT_EQ(CacheDataFile("sub\\dir\\file.BIN", data.data(), 3000, 200), 1);
    EXPECT_TRUE(Printed("Already cached.\n"));
    EXPECT_EQ(CacheDataFile("..\\outside.bin", data.data(), 3000, 200), 0);

    // The database survives a restart, sorted, with its total.
    EXPECT_EQ(CacheDataFile("a.bin", data.data(), 10, 200), 1);
    Restart();
    EXPECT_EQ(FCACHE_lookup("a.bin"), 1);
    EXPECT_EQ(FCACHE_lookup("sub\\dir\\file.bin"), 1);
    const std::string db = ReadAll(cache + "cache.dat");
    // The header takes 296 bytes and each record 261, so two records make 818.
    ASSERT_EQ(db.size(), 296u + 2 * 261u);
    // a.bin was added last but stands first, because the records are written in sorted order.
    EXPECT_STREQ(db.c_str() + 296, "a.bin");
    std::uint64_t total = 0;
    std::memcpy(&total, db.data() + 16, 8);
    // 3000 + 10: neither the repeated name nor the refused one adds to the total.
    EXPECT_EQ(total, 3010u);

    // Size limit 1000000 with 999000 cached refuses a 2000-byte file.
    CacheDatabase full;
    full.records = {{"big.bin", 1}};
    // The limit works from the total stored in the database, so big.bin itself need not exist.
    full.totalBytes = 999000;
    WriteDatabase(full);
    Restart();
    // Set after the restart and still effective, so the limit is looked at when a file is added.
    g_lowLevelConfig.cacheSizeLimit = 1000000;
    // 999000 + 2000 would pass 1000000; the next file brings the total to 999999 and fits.
    EXPECT_EQ(CacheDataFile("more.bin", data.data(), 2000, 200), 0);
    EXPECT_EQ(CacheDataFile("less.bin", data.data(), 999, 200), 1);
}

TEST_F(FCacheTest, LoadWithTheCacheFlagCopiesTheFile)
{
    folder.Write("levels/one.lvl", std::string("level data"));
    FCACHE_init();
    std::uint32_t size = 0;
    void* plain = FILE_loadsize("levels\\one.lvl", &size, 0);
    ASSERT_NE(plain, nullptr);
    std::free(plain);
    // A load without the flag leaves the cache untouched.
    EXPECT_EQ(FCACHE_lookup("levels\\one.lvl"), 0);
    void* cached = FILE_loadsize("levels\\one.lvl", &size, FILE_LOADCACHEFLAG);
    ASSERT_NE(cached, nullptr);
    std::free(cached);
    // The record is there as soon as the load returns, so the test needs no waiting.
    EXPECT_EQ(FCACHE_lookup("levels\\one.lvl"), 1);
    EXPECT_EQ(ReadAll(cache + "levels/one.lvl"), "level data");
}

TEST_F(FCacheTest, ListFileQueuesCopiesAndRefusesEscapingNames)
{
    folder.Write("src/one.bin", Bytes(20000, 2));
    folder.Write("src/Two/two.bin", Bytes(8192, 3));
    folder.Write("src/low.bin", Bytes(10, 4));
    // This file lies in the cache folder without a database record; the list entry for it adds the
    // record and copies nothing.
    folder.Write("cache/there.bin", Bytes(77, 5));
    std::string list =
        WriteCacheList({{"x", "5", "one.bin"}, {"x", "1", "low.bin"}, {"x", "3", "two\\two.bin"}});
    list += WriteCacheList({{"x", "9", "..\\escape.bin"},
                            {"x", "9", "/etc/passwd"},
                            {"x", "9", "C:\\x.bin"},
                            {"x", "9", "there.bin"},
                            {"bad line", "", ""}},
                           false);
    folder.Write("list.txt", list);
    FCACHE_init();
    // Only one.bin and two.bin are queued. low.bin is left out with its value of 1, three names
    // are refused, there.bin is already present and the bad line is skipped.
    EXPECT_EQ(FCACHE_queuelist("list.txt"), 2);
    for (const char* name : {"..\\escape.bin", "/etc/passwd", "C:\\x.bin"})
        EXPECT_TRUE(Printed(std::string("refused name ") + name)) << name;
    EXPECT_TRUE(Printed("Already in cache, updating database.\n"));
    EXPECT_EQ(FCACHE_lookup("there.bin"), 1);
    // The list woke the copy thread: it copies the queued files from the source folder.
    while (FCACHE_lookup("one.bin") != 1 || FCACHE_lookup("two\\two.bin") != 1)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    Restart(); // the thread wrote the database after the queue ran empty
    // The sizes cover a last block that is partly filled, 20000 = 2 * 8192 + 3616, and a file of
    // exactly 8192 bytes.
    const std::vector<std::uint8_t> one = Bytes(20000, 2), two = Bytes(8192, 3);
    EXPECT_TRUE(ReadAll(cache + "one.bin") == std::string(one.begin(), one.end()));
    EXPECT_TRUE(ReadAll(cache + "two/two.bin") == std::string(two.begin(), two.end()));
    EXPECT_EQ(ReadAll(cache + "low.bin"), "");
    EXPECT_EQ(FCACHE_lookup("ONE.BIN"), 1);
    EXPECT_EQ(FCACHE_lookup("two/two.bin"), 1);
    EXPECT_EQ(FCACHE_lookup("low.bin"), 0);
}

TEST_F(FCacheTest, InterruptedStreamingCopyResumesWhenIntact)
{
    // Five full blocks and 100 bytes: stopping after three leaves both whole blocks and a short
    // tail to copy.
    const std::uint32_t size = 5 * 8192 + 100;
    const std::vector<std::uint8_t> first = Bytes(size, 11);
    for (bool damage : {false, true})
    {
        SCOPED_TRACE(damage ? "damaged temporary file" : "intact temporary file");
        folder.Write("src/movie.bin", first);
        Restart();
        // Makes the copy stop after three blocks, which stands in for an interruption at a known
        // place.
        FCACHE_stopafterblocks(3);
        EXPECT_EQ(FCACHE_cachefilestream("movie.bin", 200), 0);
        FCACHE_stopafterblocks(0);
        FCACHE_abort(false);
        // Saves the resume position and name to disk, where the restarted module will find them.
        FCACHE_writedatabase();
        const std::string db = ReadAll(cache + "cache.dat");
        ASSERT_GE(db.size(), 296u);
        std::uint32_t resume = 0;
        std::memcpy(&resume, db.data() + 24, 4);
        // Three blocks of 8192 bytes were finished.
        EXPECT_EQ(resume, 24576u);
        EXPECT_STREQ(db.c_str() + 28, "movie.bin");
        if (damage)
        {
            std::string tmp = ReadAll(cache + "C_TMP00_.DAT");
            // Byte 100 lies within the 24576 bytes already copied, so their checksum no longer
            // matches and the copy has to start over.
            tmp[100] ^= 1;
            folder.Write("cache/C_TMP00_.DAT", tmp);
        }
        // A changed source shows which bytes came from the temporary file.
        std::vector<std::uint8_t> second = first;
        // Byte 5 belongs to the first block. A resumed copy keeps the old value from the temporary
        // file, while a copy from the beginning picks up the new one.
        second[5] ^= 0xFF;
        folder.Write("src/movie.bin", second);
        Restart();
        EXPECT_EQ(FCACHE_cachefilestream("movie.bin", 200), 1);
        // The intact round therefore expects the old content, and the damaged round the changed
        // source.
        const std::vector<std::uint8_t>& expected = damage ? second : first;
        EXPECT_TRUE(ReadAll(cache + "movie.bin") == std::string(expected.begin(), expected.end()));
        EXPECT_EQ(FCACHE_lookup("movie.bin"), 1);
        // Next round starts from an empty cache.
        FCACHE_shutdown();
        // Removing the database and the copy matters, since otherwise the next round would find
        // movie.bin cached and copy nothing.
        std::remove((cache + "cache.dat").c_str());
        std::remove((cache + "movie.bin").c_str());
    }
}

// Nice values of the threads named "kvt-fcache" once exactly `count` of them are listed. The thread
// names itself once it runs, and a joined thread can stay listed for a moment while the kernel
// finishes its exit: this waits (generously) for the count.
std::vector<int> CopyThreads(std::size_t count)
{
    // Returns one nice value per listed thread, so the size of the result is also the thread
    // count.
    std::vector<int> nices;
    for (const kvttest::ProcThread& t : kvttest::WaitForProcThreads(
             "kvt-fcache", [count](const kvttest::ProcThreadList& l) { return l.size() == count; }))
        nices.push_back(t.nice);
    return nices;
}

// The copy thread is a library thread at idle priority, named, and gone after shutdown.
TEST_F(FCacheTest, CopyThreadRunsAtIdleUntilShutdown)
{
    FCACHE_init();
    // On Linux 19 is the weakest nice value, so the copy thread yields to ordinary work.
    EXPECT_EQ(CopyThreads(1), std::vector<int>{19});
    FCACHE_shutdown();
    EXPECT_TRUE(CopyThreads(0).empty()); // the thread ended with the shutdown
    // A second start gets a new thread.
    FCACHE_init();
    // This second thread is still running when the test ends; TearDown stops it through
    // FCACHE_shutdown.
    EXPECT_EQ(CopyThreads(1).size(), 1u);
}

} // namespace
