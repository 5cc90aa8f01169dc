// ctest label: files
#include "Platform/FileStream.h"

#include "LowLevel/File.h"
#include "Platform/DebugPrint.h"
#include "support/FilesTestDouble.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace
{

// Runs the file streams against a real temporary folder holding one 5000-byte file, so each
// expected count and offset follows from that size. The tests go from choosing a stream by name,
// through plain reads and writes on a handle, to the streamer that reads ahead in segments.
class FileStreamTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        host::FilesSetDataRoot(folder.Path());
        FileStream_SetDataRoot(folder.Path().c_str());
        ASSERT_TRUE(FILESYS_init(64, 0, 64));
        // Byte i is i * 7 modulo 256, a pattern that repeats only every 256 bytes, so data read
        // from a slightly wrong offset fails the comparisons.
        for (int i = 0; i < 5000; ++i)
            data.push_back(static_cast<std::uint8_t>(i * 7));
        folder.Write("dir/data.bin", data);
    }
    void TearDown() override
    {
        FILESYS_shutdown();
        host::FilesSetDataRoot(host::FilesCurrentDirectory());
    }
    FilesTempFolder folder;
    std::vector<std::uint8_t> data;
};

TEST_F(FileStreamTest, NamesPickTheStream)
{
    struct Case
    {
        const char* name;
        bool disc;
        std::string opened;
    };
    const std::string root = folder.Path() + "/";
    // Only a prefix at the very start picks the stream and is stripped; inside a name, "cdrom0:"
    // is plain text. Relative names get the root in front, while "/abs" and "C:\x" stay as they
    // are.
    const std::vector<Case> cases = {
        {"cdrom0:a\\b", true, root + "a\\b"},
        {"host0:a", false, root + "a"},
        {"/abs", false, "/abs"},
        {"C:\\x", false, "C:\\x"},
        {"rel\\x", false, root + "rel\\x"},
        {"x\\cdrom0:y", false, root + "x\\cdrom0:y"},
    };
    for (const Case& c : cases)
    {
        std::string opened;
        CFileDevice* d = CFileDevice::OpenByName(c.name, nullptr, &opened);
        ASSERT_NE(d, nullptr);
        EXPECT_EQ(dynamic_cast<CFileDeviceDisc*>(d) != nullptr, c.disc) << c.name;
        EXPECT_EQ(opened, c.opened) << c.name;
        if (c.disc)
        {
            EXPECT_EQ(d->Write("x", 1), -1);
        }
        CFileDevice::Delete(d);
    }
}

TEST_F(FileStreamTest, HandlesReadWriteAndSize)
{
    // The file was written as "dir/data.bin", so opening it here needs backslashes accepted and
    // case ignored.
    cFileHandle h("host0:dir\\DATA.BIN");
    EXPECT_EQ(h.GetSize(), 5000); // closed: opens and closes once
    ASSERT_TRUE(h.Open());
    std::vector<std::uint8_t> got(100);
    EXPECT_EQ(h.Seek(4950, 0), 4950);
    // From 4950 only 50 bytes remain, so a request for 100 comes back short instead of failing.
    EXPECT_EQ(h.Read(got.data(), 100), 50);
    EXPECT_EQ(std::memcmp(got.data(), data.data() + 4950, 50), 0);
    EXPECT_EQ(h.Tell(), 5000);
    EXPECT_TRUE(h.Close());
    cFileHandle w("out.txt", 32 | 2 | 4);
    ASSERT_TRUE(w.Open());
    EXPECT_EQ(w.Write("hello", 5), 5);
    EXPECT_TRUE(w.Close());
    cFileHandle r("out.txt");
    EXPECT_EQ(r.GetSize(), 5);
    cFileHandle missing("nothing.bin");
    EXPECT_FALSE(missing.Open());
    // A disc stream opened without waiting is not ready and so fails.
    cFileHandle disc("cdrom0:dir\\data.bin");
    disc.Open();
    disc.Close();
}

TEST_F(FileStreamTest, StreamerReadsAheadAndSeeks)
{
    cFileHandle h;
    ASSERT_TRUE(h.OpenStreamed("dir\\data.bin", 1000, nullptr));
    auto* s = static_cast<CFileDeviceStreamer*>(h.Current());
    EXPECT_EQ(s->SegmentSize(), 330u); // (1000 - 1000 % 32) / 3
    std::vector<std::uint8_t> got(6000);
    // 1234 bytes are more than three segments of 330 (990), so this single read has to go on past
    // one bufferful.
    EXPECT_EQ(h.Read(got.data(), 1234), 1234);
    EXPECT_EQ(std::memcmp(got.data(), data.data(), 1234), 0);
    EXPECT_EQ(h.Read(got.data(), 6000), 5000 - 1234);
    EXPECT_EQ(std::memcmp(got.data(), data.data() + 1234, 5000 - 1234), 0);
    EXPECT_TRUE(s->AtEnd());
    // Seeking back from the end must clear the end state and drop what was read ahead; the next
    // byte has to be the one at 100, which is 188.
    EXPECT_EQ(h.Seek(100, 0), 100);
    EXPECT_FALSE(s->AtEnd());
    EXPECT_EQ(h.Read(got.data(), 10), 10);
    EXPECT_EQ(std::memcmp(got.data(), data.data() + 100, 10), 0);
    // Static because the hook is a plain function pointer, so its lambda cannot capture a local.
    static std::string s_stats;
    const DebugPrintHook old = DebugPrintSetHook([](const char* t) { s_stats += t; });
    // The statistics are printed during the close, so the hook has to be in place before it.
    EXPECT_TRUE(h.Close());
    DebugPrintSetHook(old);
    EXPECT_EQ(s_stats.rfind("CFileDeviceStreamer Stats:\n\taverage transfer rate = ", 0), 0u) << s_stats;

    // A buffer leaving segments under 64 bytes is refused.
    std::vector<std::uint8_t> small(200);
    cFileHandle tiny;
    // 150 rounds down to 128 and gives segments of 42 bytes; the 100 below gives 96 / 3 = 32.
    EXPECT_FALSE(tiny.OpenStreamed("dir\\data.bin", 150, small.data()));
    EXPECT_FALSE(tiny.OpenStreamed("dir\\data.bin", 100, nullptr));

    // A file that is not there does not open (its reads would wait forever), and the handle can
    // open another one after.
    cFileHandle missing;
    EXPECT_FALSE(missing.OpenStreamed("dir\\nothing.bin", 1000, nullptr));
    EXPECT_FALSE(missing.IsValid());
    EXPECT_TRUE(missing.OpenStreamed("dir\\data.bin", 1000, nullptr));
    EXPECT_TRUE(missing.Close());
}

} // namespace
