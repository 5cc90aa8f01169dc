/*
 * Checks how the pad manager loads, validates and saves its key map file. The cases share the one
 * PadManager instance, and Start loads the file, so a case that needs a file writes it first and
 * calls Shutdown before it starts again. Results are read from two sides: the message on stdout
 * and the 71 map entries left in memory. A file is a 4-byte version, 01 01 44 50, then up to 284
 * bytes of map, which are laid over the defaults and kept only if the whole result is valid.
 */
#include "Platform/InputFixture.h"

#include "datawriters/KeyConfigWriter.h"

#include "Common/NameHash.h"
#include "Host/Files.h"

#include <array>
#include <cstring>
#include <filesystem>
#include <random>

namespace fs = std::filesystem;

namespace
{

// Owns a temporary save folder and the path of the config file in it. The save folder and the
// writer are static settings that outlive a case, so SetUp points the first at a new folder and
// TearDown puts the real writer back.
class KeyConfigTest : public InputTest
{
protected:
    void SetUp() override
    {
        InputTest::SetUp();
        dir = fs::temp_directory_path() / ("kvt-keyconfig-" + std::to_string(std::random_device{}()));
        fs::remove_all(dir);
        fs::create_directories(dir);
        PCDisplay::SetSaveFolder(dir.string().c_str());
        file = dir / "KeyConfig.data";
    }
    void TearDown() override
    {
        InputTest::TearDown();
        PadManager::SetKeyConfigWriter(nullptr);
        fs::remove_all(dir);
    }

    std::vector<std::uint32_t> Defaults() const
    {
        const std::uint32_t* d = PadManager::DefaultKeyMap();
        return {d, d + PadManager::kKeyMapEntries};
    }
    std::vector<std::uint32_t> Working() const
    {
        return {PadManager::Get().keyMap, PadManager::Get().keyMap + PadManager::kKeyMapEntries};
    }
    void Write(const std::vector<std::uint8_t>& bytes)
    {
        ASSERT_TRUE(datawriters::WriteKeyConfig(file.string(), bytes));
    }
    // Starts the pad manager (which loads the file) and returns what it printed.
    std::string StartAndLoad()
    {
        // Capture has to begin before Start, because the load and its message happen inside that
        // call.
        testing::internal::CaptureStdout();
        Start(InputProfileBuilder().Build());
        return testing::internal::GetCapturedStdout();
    }

    fs::path dir;
    fs::path file;
};

TEST_F(KeyConfigTest, MissingWrongVersionOrShortFilesKeepTheDefaultsSilently)
{
    // An empty file and the first three bytes of a valid version: both too short to hold a
    // version.
    std::vector<std::vector<std::uint8_t>> files = {{}, {0x01, 0x01, 0x44}};
    for (int bit = 0; bit < 32; ++bit)
    {
        std::vector<std::uint32_t> swapped = Defaults();
        std::swap(swapped[2], swapped[3]);
        // Each version is wrong in exactly one bit. The map has two entries swapped, so a file
        // that was loaded anyway would show up as a difference from the defaults.
        files.push_back(datawriters::KeyConfigBytes(swapped, datawriters::kKeyConfigVersion ^ (1u << bit)));
    }
    EXPECT_EQ(StartAndLoad(), "") << "missing file";
    EXPECT_EQ(Working(), Defaults());
    for (const auto& bytes : files)
    {
        PadManager::Get().Shutdown();
        Write(bytes);
        EXPECT_EQ(StartAndLoad(), "");
        EXPECT_EQ(Working(), Defaults());
    }
}

TEST_F(KeyConfigTest, VersionOnlyMeansNoFile)
{
    // Only the four version bytes are written. Unlike an absent file, which loads silently, this
    // one prints a message.
    Write(datawriters::KeyConfigBytes({}));
    EXPECT_EQ(StartAndLoad(), "No key config file present");
    EXPECT_EQ(Working(), Defaults());
}

TEST_F(KeyConfigTest, ShortFileReplacesOnlyItsBytesAndLongFileUsesTheFirst284)
{
    std::vector<std::uint32_t> swapped = Defaults();
    std::swap(swapped[2], swapped[3]); // Up and Down
    std::vector<std::uint8_t> bytes = datawriters::KeyConfigBytes(swapped);
    // 100 bytes are the version and 96 bytes of map, so entries 0 to 23 come from the file and 24
    // to 70 stay at their defaults. The swapped entries 2 and 3 lie in the part that is kept.
    bytes.resize(100);
    Write(bytes);
    EXPECT_EQ(StartAndLoad(), "Key config read OK");
    std::vector<std::uint32_t> expect = Defaults();
    std::swap(expect[2], expect[3]);
    EXPECT_EQ(Working(), expect);

    PadManager::Get().Shutdown();
    std::vector<std::uint32_t> changed = Defaults();
    changed[16] = 0x000D000C; // mouse button 3 on channel 12
    bytes = datawriters::KeyConfigBytes(changed);
    // Only 4 + 284 = 288 bytes are used, so the twelve 0xEE bytes at the end must have no effect.
    bytes.resize(300, 0xEE);
    Write(bytes);
    EXPECT_EQ(StartAndLoad(), "Key config read OK");
    EXPECT_EQ(Working(), changed);
}

TEST_F(KeyConfigTest, MapsThatWouldIndexPastTheirTablesAreRejected)
{
    const auto with = [this](int at, std::uint32_t e)
    {
        std::vector<std::uint32_t> m = Defaults();
        m[static_cast<std::size_t>(at)] = e;
        return m;
    };
    std::vector<std::uint32_t> noEnd = Defaults();
    noEnd.back() = 0x00000003;
    std::vector<std::uint32_t> threeSections = Defaults();
    threeSections[19] = 0x00000003;
    // An entry has a control code in its high half and a channel in its low half. The first bad
    // one has channel 0x2B = 43, the next two have codes 0x12B = 299 and 0xF000. The last two maps
    // fail as a whole, for want of the closing terminator or of a fourth section.
    const std::vector<std::vector<std::uint32_t>> bad = {with(2, 0x00F2002B), with(2, 0x012B0001),
                                                         with(2, 0xF0000001), noEnd, threeSections};
    for (const auto& m : bad)
    {
        PadManager::Get().Shutdown();
        Write(datawriters::KeyConfigBytes(m));
        EXPECT_EQ(StartAndLoad(), "Key config rejected");
        EXPECT_EQ(Working(), Defaults());
    }
    // A terminator early in the map is fine when four sections come before it.
    std::vector<std::uint32_t> early = Defaults();
    early[60] = kMapEnd;
    PadManager::Get().Shutdown();
    Write(datawriters::KeyConfigBytes(early));
    EXPECT_EQ(StartAndLoad(), "Key config read OK");
    EXPECT_EQ(Working(), early);
}

TEST_F(KeyConfigTest, SaveThenLoadGivesTheMapBackByteForByte)
{
    EXPECT_EQ(StartAndLoad(), "");
    // Start loads the map anew, so after the restart below this edit can come back only through
    // the file.
    PadManager::Get().keyMap[2] = 0x00FA0001;
    const std::vector<std::uint32_t> saved = Working();
    testing::internal::CaptureStdout();
    PadManager::Get().SaveKeyConfig();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Key config save OK");
    ASSERT_EQ(fs::file_size(file), 288u);
    std::vector<std::uint8_t> bytes;
    ASSERT_TRUE(host::FilesReadAll(file.string(), &bytes));
    EXPECT_EQ(bytes, datawriters::KeyConfigBytes(saved));
    PadManager::Get().Shutdown();
    EXPECT_EQ(StartAndLoad(), "Key config read OK");
    EXPECT_EQ(Working(), saved);
}

TEST_F(KeyConfigTest, FailedSaveSaysSoAndLeavesTheOldFileWhole)
{
    const std::vector<std::uint8_t> old = datawriters::KeyConfigBytes(Defaults());
    Write(old);
    StartAndLoad();
    PadManager::Get().keyMap[2] = 0x00FA0001;
    PadManager::SetKeyConfigWriter([](const char*, const void*, std::uint32_t) { return false; });
    testing::internal::CaptureStdout();
    PadManager::Get().SaveKeyConfig();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Key config save failed");
    std::vector<std::uint8_t> bytes;
    ASSERT_TRUE(host::FilesReadAll(file.string(), &bytes));
    EXPECT_EQ(bytes, old);

    // The real writer, with a folder where the file should be.
    PadManager::SetKeyConfigWriter(nullptr);
    fs::remove(file);
    // A folder now holds the file's name, so the real writer cannot put a file there. The folder
    // must still stand afterwards.
    fs::create_directory(file);
    testing::internal::CaptureStdout();
    PadManager::Get().SaveKeyConfig();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Key config save failed");
    EXPECT_TRUE(fs::is_directory(file));
    int entries = 0;
    for (const auto& e : fs::directory_iterator(dir))
        entries += e.path() != file ? 1 : 0;
    EXPECT_EQ(entries, 0) << "no temporary file left";
}

TEST_F(KeyConfigTest, WithoutASaveFolderNothingIsReadOrWritten)
{
    PCDisplay::SetSaveFolder("");
    EXPECT_EQ(StartAndLoad(), "");
    EXPECT_TRUE(PadManager::Get().KeyConfigPath().empty());
    testing::internal::CaptureStdout();
    PadManager::Get().SaveKeyConfig();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

TEST_F(KeyConfigTest, RandomFilesAreUsedOnlyWhenValid)
{
    std::uint32_t seed = 12345;
    // A linear congruential generator with a fixed seed gives 15-bit values, so every run tries
    // the same 10000 files. The first value is 7584, and 7584 % 401 makes the first file 366 bytes
    // long.
    const auto next = [&seed]
    {
        seed = seed * 214013u + 2531011u;
        return (seed >> 16) & 0x7FFF;
    };
    const std::vector<std::uint32_t> defaults = Defaults();
    Start(InputProfileBuilder().Build());
    testing::internal::CaptureStdout();
    int accepted = 0;
    for (int n = 0; n < 10000; ++n)
    {
        const std::size_t size = next() % 401;
        // Exactly the file's size, so a read past its end is caught under the sanitizers.
        std::vector<std::uint8_t> bytes(size);
        for (auto& b : bytes)
            b = static_cast<std::uint8_t>(next());
        // Mostly valid headers and plausible entries, so both outcomes happen.
        if (size >= 4 && next() % 4 != 0)
            std::memcpy(bytes.data(), "\x01\x01\x44\x50", 4);
        if (next() % 2 == 0)
            for (std::size_t i = 4; i + 4 <= size; i += 4)
            {
                // About one entry in eight gets its low 15 bits changed and the others keep their
                // default. Past entry 70 the defaults start over.
                const std::uint32_t e =
                    defaults[((i - 4) / 4) % defaults.size()] ^ (next() % 8 == 0 ? next() : 0);
                for (int b = 0; b < 4; ++b)
                    bytes[i + b] = static_cast<std::uint8_t>(e >> (8 * b));
            }
        // The round before may have left an accepted map behind. Starting from the defaults again
        // means a rejected file must leave exactly those.
        std::memcpy(PadManager::Get().keyMap, defaults.data(), PadManager::kKeyMapBytes);
        PadManager::Get().LoadKeyConfigData(bytes.data(), bytes.size());
        // A separate model of the load, byte by byte: file byte 9 belongs to entry (9 - 4) / 4 = 1
        // at shift 8. Without the right version `merged` stays at the defaults, so such a round
        // counts as accepted when the defaults themselves are valid.
        std::vector<std::uint32_t> merged = defaults;
        if (size >= 4 && std::memcmp(bytes.data(), "\x01\x01\x44\x50", 4) == 0)
            for (std::size_t i = 4; i < size && i < 288; ++i)
            {
                const std::uint32_t shift = 8 * static_cast<std::uint32_t>((i - 4) % 4);
                std::uint32_t& e = merged[(i - 4) / 4];
                e = (e & ~(0xFFu << shift)) | static_cast<std::uint32_t>(bytes[i]) << shift;
            }
        const bool valid = PadManager::IsValidKeyMap(merged.data());
        EXPECT_EQ(Working(), valid ? merged : defaults) << n;
        accepted += valid ? 1 : 0;
    }
    testing::internal::GetCapturedStdout();
    EXPECT_GT(accepted, 100);
    EXPECT_LT(accepted, 9000);
}

TEST_F(KeyConfigTest, KeyNamesAreRegisteredUnderTheirCrc)
{
    Start(InputProfileBuilder().Build());
    PadManager::Get().BuildLocalisedKeyNames();
    ASSERT_EQ(services.strings.size(), 255u) << "offset 256 has no name";
    const auto find = [this](int n) -> const InputServices::Entry*
    {
        const std::string name = "Localised_PC_Key_" + std::to_string(n);
        const std::uint32_t id = Crc32(name.data(), static_cast<std::uint32_t>(name.size()), 0);
        for (const auto& e : services.strings)
            if (e.hash == id)
                return &e;
        return nullptr;
    };
    ASSERT_NE(find(28), nullptr);
    EXPECT_EQ(find(28)->text, u"Return");
    // `find` works out its hash with Crc32 too, so only a literal value shows a change in Crc32
    // itself.
    EXPECT_EQ(find(28)->hash, 0xB18B5A68u);
    EXPECT_EQ(find(17)->hash, 0x0A19143Au);
    EXPECT_EQ(find(200)->text, u"Up");
    EXPECT_EQ(find(256), nullptr);
}

} // namespace
