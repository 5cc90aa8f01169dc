/*
 * Checks TbFile over a memory block and over a disk file, and what it reports when it refuses a
 * call. The fixture writes a file of known bytes below a temporary data root, so a byte that was
 * read tells the position it came from. Access() reaches the strategy object beneath the file,
 * which the tests move or misuse directly.
 */
#include "AudioDev/AudioTestSupport.h"
#include "AudioDev/Library/Shared/Engine/TbFile.h"
#include "Host/Files.h"
#include "LowLevel/File.h"
#include "support/FilesTestDouble.h"

#include <numeric>

namespace
{

class TbFileTest : public AudioMemoryTest
{
protected:
    FilesTempFolder folder;
    std::vector<uint8_t> data = std::vector<uint8_t>(1000);

    void SetUp() override
    {
        AudioMemoryTest::SetUp();
        std::iota(data.begin(), data.end(), 0);
        host::FilesSetDataRoot(folder.Path());
        ASSERT_TRUE(FILESYS_init(64, 0, 64));
        folder.Write("Audio/Banks/data.bin", data);
    }
    void TearDown() override
    {
        FILESYS_shutdown();
        host::FilesSetDataRoot(host::FilesCurrentDirectory());
        // Checked while the audio heap still exists; the test's own TbFile objects are already
        // destroyed by now.
        EXPECT_EQ(AudioLiveCount(), 0);
        AudioMemoryTest::TearDown();
    }
};

} // namespace

TEST_F(TbFileTest, MemoryFileStaysInsideItsBlock)
{
    // Declared before f, so f is destroyed while the lock is still held.
    TbLockScope lock;
    TbFile f;
    ASSERT_TRUE(f.OpenMemory(data.data(), 10));
    uint8_t buffer[16] = {};
    EXPECT_EQ(f.Seek(6), 6);
    // Only bytes 6 to 9 are left of the 10, so a request for 8 gives 4.
    EXPECT_EQ(f.Read(buffer, 8), 4u);
    EXPECT_EQ(buffer[0], 6);
    EXPECT_EQ(buffer[3], 9);
    EXPECT_EQ(f.Read(buffer, 8), 0u);
    EXPECT_EQ(f.Seek(50), 10);
    // Origin 1 is relative: 10 - 3 = 7, and going back 30 from there stops at 0.
    EXPECT_EQ(f.Access()->Seek(-3, 1), 7);
    EXPECT_EQ(f.Access()->Seek(-30, 1), 0);
    EXPECT_TRUE(f.IsMemory());
    EXPECT_EQ(f.GetData(), data.data());
    EXPECT_EQ(f.Size(), 10u);
}

TEST_F(TbFileTest, DiskFileReseeksWhenAnotherUserMovedTheStrategy)
{
    TbFile f;
    // Another case of the names than on disk, with the game's separators.
    ASSERT_TRUE(f.Open("audio\\BANKS\\Data.bin"));
    EXPECT_FALSE(f.IsMemory());
    EXPECT_EQ(f.Size(), 1000u);
    uint8_t buffer[4];
    ASSERT_EQ(f.Read(buffer, 4), 4u);
    f.Access()->Seek(500, 0);
    ASSERT_EQ(f.Read(buffer, 4), 4u);
    // The strategy was moved to 500, yet the read goes on at f's own position, 4.
    EXPECT_EQ(buffer[0], 4);
    EXPECT_EQ(f.Tell(), 8u);
    f.Access()->Seek(900, 0);
    ASSERT_EQ(f.Read(buffer, 4), 4u);
    EXPECT_EQ(buffer[0], 8);
    EXPECT_EQ(f.Seek(998), 998);
    EXPECT_EQ(f.Read(buffer, 4), 2u);
}

TEST_F(TbFileTest, RefusalsAreReported)
{
    TbFile f;
    EXPECT_FALSE(f.Open("Audio\\Banks\\missing.bin"));
    EXPECT_FALSE(f.IsOpen());
    EXPECT_EQ(AudioLiveCount(), 0);
    EXPECT_TRUE(AudioRecorder::Reports().empty());

    uint8_t buffer[4];
    EXPECT_EQ(f.Read(buffer, 4), 0u);
    EXPECT_EQ(f.Seek(0), -1);
    // A missing file is an ordinary failure without a report, while using a closed file is
    // reported each time.
    EXPECT_EQ(AudioRecorder::Reports().size(), 2u);
    EXPECT_EQ(AudioRecorder::Reports()[0].file, "Engine\\Dev\\TbFile");

    ASSERT_TRUE(f.Open("Audio\\Banks\\data.bin"));
    AudioRecorder::Clear();
    EXPECT_FALSE(f.Open("Audio\\Banks\\data.bin"));
    EXPECT_TRUE(AudioRecorder::Has("already open"));
    // Origin 2 is refused: the call returns 0 and reports.
    EXPECT_EQ(f.Access()->Seek(0, 2), 0);
    EXPECT_EQ(AudioRecorder::Reports().back().file, "Engine\\Dev\\TbVeskFileAccess");
    EXPECT_EQ(f.Read(buffer, 4), 4u);
}
