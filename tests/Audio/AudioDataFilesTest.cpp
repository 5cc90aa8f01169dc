/*
 * Builds small bank tables in memory with the audiofat writer, installs them in a BankTableRequest
 * and checks which paths it finds. Install validates the table first, and a refused table leaves
 * the request unloaded. After that, Lookup searches by folder and file, while Resolve first deals
 * with the path around them and also yields the name of the data file. The name hash is tested by
 * itself, since reader and writer must agree on it.
 */
#include "Audio/AudioDataFiles.h"

#include "datawriters/AudioFatWriter.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace
{

// The sizes 10, 7, 5 and 3 all differ, so a size alone tells which entry was found. The name
// crowd.sdt stands in two folders on purpose, to show which one a lookup picks.
std::vector<audiofat::Folder> Folders()
{
    return {
        {"Crowd",
         {{"crowd.sdt", std::vector<std::uint8_t>(10, 1)}, {"loop.sdt", std::vector<std::uint8_t>(7, 2)}}},
        {"Stadium\\Bren", {{"stadium.sdt", std::vector<std::uint8_t>(5, 3)}}},
        {"Gui", {{"crowd.sdt", std::vector<std::uint8_t>(3, 4)}}}};
}

// The table in a block of exactly its size, so a read past it is caught under the sanitizers.
struct Table
{
    explicit Table(std::vector<std::uint8_t> bytes) : size(static_cast<std::uint32_t>(bytes.size()))
    {
        data = std::make_unique<std::uint8_t[]>(bytes.size());
        std::copy(bytes.begin(), bytes.end(), data.get());
    }
    std::unique_ptr<std::uint8_t[]> data;
    std::uint32_t size;
};

TEST(AudioNameHash, FoldsCaseAndSeparatorsOverSignedBytes)
{
    EXPECT_EQ(AudioNameHash(""), 0u);
    EXPECT_EQ(AudioNameHash("a"), 97u);
    // Each step multiplies the hash by 16 and adds the next byte: 97 * 16 + 98 = 1650.
    EXPECT_EQ(AudioNameHash("ab"), 97u * 16 + 98);
    EXPECT_EQ(AudioNameHash("Crowd/CROWD.sdt"), AudioNameHash("crowd\\crowd.sdt"));
    // Long names fold their top nibble back in, and a byte of 0x80 and up counts as negative.
    const std::string longName = "Stadium\\Bren_Sum\\stadium_ambience.sdt";
    EXPECT_EQ(AudioNameHash(longName), audiofat::AudioFatHash(longName));
    EXPECT_EQ(AudioNameHash(longName) & 0xF0000000u, 0u);
    // As a signed byte 0xE9 is -23, or 0xFFFFFFE9 in 32 bits. The top nibble is folded in as 0xF0,
    // turning E9 into 19, and is then cleared.
    EXPECT_EQ(AudioNameHash("\xE9"), 0x0FFFFF19u);
}

TEST(BankTable, LooksNamesUpByFolderAndFileWithoutRegardToCaseOrSeparator)
{
    audiofat::Image image;
    std::string error;
    ASSERT_TRUE(audiofat::Write(Folders(), &image, &error)) << error;
    Table t(image.table);
    BankTableRequest banks(BankTableRequest::Kind::Banks, "audio\\banks.dat", "audio\\banks");
    ASSERT_TRUE(banks.Install(t.data.get(), t.size, &error)) << error;

    TbStreamInfo a, b;
    ASSERT_TRUE(banks.Lookup("Crowd\\crowd.sdt", &a));
    ASSERT_TRUE(banks.Lookup("crowd/CROWD.SDT", &b));
    EXPECT_EQ(a.offset, b.offset);
    EXPECT_EQ(a.size, 10u);
    // The folder name itself contains a separator, so the path has to be split at its last one.
    ASSERT_TRUE(banks.Lookup("Stadium/Bren\\stadium.sdt", &a));
    EXPECT_EQ(a.size, 5u);
    EXPECT_EQ(a.offset, 20u) << "files packed 4-aligned: 10 -> 12, 7 -> 20";

    struct Case
    {
        const char* path;
        bool found;
        std::uint32_t size;
    } cases[] = {
        {"crowd.sdt", true, 10},   // a bare name: the first folder only
        {"stadium.sdt", false, 0}, // in another folder
        {"Gui\\crowd.sdt", true, 3}, {"Nowhere\\crowd.sdt", false, 0}, {"Crowd\\none.sdt", false, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.path);
        TbStreamInfo info;
        EXPECT_EQ(banks.Lookup(c.path, &info), c.found);
        // After a failed lookup the content of info is not relied on, so zero stands in for the
        // size.
        EXPECT_EQ(c.found ? info.size : 0u, c.size);
    }

    // Resolve takes paths below the prefix and names the data file.
    TbStreamInfo info;
    EXPECT_TRUE(banks.Resolve("Audio\\Banks\\Crowd\\loop.sdt", &info));
    EXPECT_STREQ(banks.ResolvedName(), "audio\\banks.dat");
    EXPECT_EQ(info.size, 7u);
    EXPECT_TRUE(banks.Resolve("AUDIO\\BANKS\\crowd.sdt", &info));
    EXPECT_FALSE(banks.Resolve("Audio\\Other\\Crowd\\loop.sdt", &info));
    // Lookup would accept this path, but Resolve demands the prefix, which it compares without
    // regard to case.
    EXPECT_FALSE(banks.Resolve("Crowd\\loop.sdt", &info));
    banks.Uninstall();
    EXPECT_FALSE(banks.Resolve("Audio\\Banks\\Crowd\\loop.sdt", &info)) << "not loaded";
}

TEST(BankTable, ATableWhoseDirectoryPassesItsEntriesIsRefused)
{
    audiofat::Image good;
    std::string error;
    ASSERT_TRUE(audiofat::Write(Folders(), &good, &error));
    std::vector<audiofat::Folder> past = Folders();
    // The table has four file entries in all, so a count of 9 overruns them wherever the folder
    // begins.
    past[2].count = 9;
    audiofat::Image pastImage;
    ASSERT_TRUE(audiofat::Write(past, &pastImage, &error));
    std::vector<audiofat::Folder> far = Folders();
    far[0].first = 0xFFFF;
    audiofat::Image farImage;
    ASSERT_TRUE(audiofat::Write(far, &farImage, &error));
    audiofat::Image many;
    // A directory count of 0x40000000 times an entry size divisible by four wraps to zero in 32
    // bits, so a check on the wrapped product alone would let it through.
    ASSERT_TRUE(audiofat::Write(Folders(), &many, &error, 0x40000000u));

    struct Bad
    {
        const char* what;
        std::vector<std::uint8_t> bytes;
        const char* reason;
    } cases[] = {
        {"empty", {}, "table shorter than its header"},
        {"cut in the header", std::vector<std::uint8_t>(good.table.begin(), good.table.begin() + 20),
         "table shorter than its header"},
        {"cut inside the directory", std::vector<std::uint8_t>(good.table.begin(), good.table.begin() + 30),
         "directory past the end of the table"},
        {"a count past the file entries", pastImage.table, "folder 2 past the file entries"},
        {"a first index past the file entries", farImage.table, "folder 0 past the file entries"},
        {"a directory count past the table", many.table, "directory past the end of the table"},
    };
    for (const Bad& c : cases)
    {
        SCOPED_TRACE(c.what);
        // Even for the empty case the pointer is not null, because a zero-length array allocation
        // still returns one. The refusal therefore comes from the size.
        Table t(c.bytes);
        BankTableRequest banks(BankTableRequest::Kind::Banks, "audio\\banks.dat", "audio\\banks");
        std::string reason;
        EXPECT_FALSE(banks.Install(t.data.get(), t.size, &reason));
        EXPECT_EQ(reason, c.reason);
        EXPECT_FALSE(banks.Loaded());
        TbStreamInfo info;
        EXPECT_FALSE(banks.Resolve("audio\\banks\\Crowd\\crowd.sdt", &info));
    }
}

TEST(BankTable, TheSpeechTableCutsAtTheLastDatFolder)
{
    audiofat::Image image;
    std::string error;
    ASSERT_TRUE(audiofat::Write({{"x", {{"s1", std::vector<std::uint8_t>(6, 1)}}}}, &image, &error));
    Table t(image.table);
    // This kind is given no prefix. The path is cut after its last dat folder, the front part gets
    // the base before it and .dat behind it, and the remainder is looked up as a bare name in the
    // table's first folder. For Speech\dat\s1 that gives Base\Speech\dat.dat and the entry s1.
    BankTableRequest speech(BankTableRequest::Kind::Speech, "Base\\", nullptr);
    ASSERT_TRUE(speech.Install(t.data.get(), t.size, &error));
    struct Case
    {
        const char* path;
        const char* data; // null: not resolved
    } cases[] = {
        {"Speech\\Update\\dat\\s1", "Base\\Speech\\Update\\dat.dat"},
        {"SpeechData\\dat\\s1", "Base\\SpeechData\\dat.dat"},
        {"Speech\\dat\\s1", "Base\\Speech\\dat.dat"},
        {"Speech/DAT/s1", "Base\\Speech/DAT.dat"},
        {"Speech\\s1", nullptr},
        {"Speech\\dat\\s2", nullptr},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.path);
        TbStreamInfo info;
        const bool resolved = speech.Resolve(c.path, &info);
        EXPECT_EQ(resolved, c.data != nullptr);
        if (resolved)
        {
            EXPECT_STREQ(speech.ResolvedName(), c.data);
            EXPECT_EQ(info.size, 6u);
        }
    }
}

} // namespace
