/*
 * Puts the string manager under test on a real file library and resource manager, all rooted in a
 * temporary folder. A test calls Build to write the index and group files, Start to bring in the
 * index and choose a language, and Get to acquire strings, whose handles gather in held until
 * ReleaseHeld gives them back. Loading a loadset here means mounting a folder, so files reach the
 * manager's requests through the resource manager as its folders come and go. TearDown closes the
 * manager before the folders are unmounted, and only then counts the requests still alive.
 */
#include "VELT/StringTestSupport.h"

#include "Host/Files.h"
#include "LowLevel/File.h"
#include "Resource/ResourceManager.h"

#include <cstring>

const char kMenuSource[] = R"(language English
language French
group Menu
string Play
  English "Play"
  French "Jouer"
string Quit
  English "Quit"
string Cards
  English "Cards: {0xA20DAF5D} of 104"
  French "Cartes : {0xA20DAF5D} sur 104"
)";

void StringTestLoadsets::LoadLoadset(std::uint32_t index)
{
    calls.push_back("load " + std::to_string(index));
    static const struct
    {
        std::uint32_t index;
        const char* category;
        const char* folder;
    } kFolders[] = {{kIndex, "Languages", "Language"},
                    {kEnglish, "EnglishStrings", "Language/English"},
                    {kFrench, "FrenchStrings", "Language/French"}};
    // An index that is already mounted, or is not in the table, mounts nothing, yet the call is
    // still recorded in calls.
    for (const auto& f : kFolders)
        if (f.index == index && !m_mounts.count(index))
            m_mounts[index] = ResourceManager::MountFolder(f.category, f.folder, &heap);
}

void StringTestLoadsets::UnloadLoadset(std::uint32_t index)
{
    calls.push_back("unload " + std::to_string(index));
    const auto at = m_mounts.find(index);
    if (at == m_mounts.end())
        return;
    ResourceManager::UnmountFolder(at->second);
    m_mounts.erase(at);
}

void StringTestLoadsets::WaitForLoads()
{
    ResourceManager::WaitForLoads();
}

void StringTestLoadsets::UnloadAll()
{
    // UnloadLoadset erases the entry, so the loop takes begin() afresh each time instead of
    // keeping an iterator that would be invalid.
    while (!m_mounts.empty())
        UnloadLoadset(m_mounts.begin()->first);
    ResourceManager::WaitForLoads();
}

void StringTest::SetUp()
{
    host::FilesSetDataRoot(folder.Path());
    ASSERT_TRUE(FILESYS_init(64, 0, 64));
    ResourceManager::Reset();
    ResourceManager::SetAllocator(&names);
    // Stale bytes in the pools show any read of memory nobody wrote.
    std::memset(pool.get(), 0xA5, kPool);
    store.Open(dataPool.get(), kDataStorePool, *space);
    ASSERT_EQ(m.Open(pool.get(), kPool, &requests, *space), 0u);
    m.SetResources(&loadsets);
    ASSERT_EQ(m.RegisterDefaultInserts(), 0u);
}

void StringTest::TearDown()
{
    m.Close();
    m.SetResources(nullptr);
    store.Close();
    loadsets.UnloadAll();
    EXPECT_EQ(requests.Live(), 0u) << "every request freed";
    ResourceManager::Reset();
    ResourceManager::SetAllocator(nullptr);
    FILESYS_shutdown();
    host::FilesSetDataRoot(host::FilesCurrentDirectory());
}

void StringTest::Build(const std::string& source)
{
    StringSourceDesc desc;
    int line = 0;
    std::string message;
    // The assertion returns from Build alone: after a parse error no file is written, and the
    // calling test runs on.
    ASSERT_TRUE(StringSourceParse(source, &desc, &line, &message)) << line << ": " << message;
    for (const StringBuildFile& f : StringSourceBuild(desc, true))
        folder.Write(f.path, f.bytes);
}

void StringTest::Start(std::uint32_t englishLoadset, std::uint32_t frenchLoadset)
{
    ASSERT_EQ(m.LoadIndex("Languages", "INDEX.SDX"), 0u);
    loadsets.LoadLoadset(StringTestLoadsets::kIndex);
    loadsets.WaitForLoads();
    ASSERT_EQ(m.AddLanguage(kEnglish, "English", englishLoadset), 0u);
    ASSERT_EQ(m.AddLanguage(kFrench, "French", frenchLoadset), 0u);
    ASSERT_EQ(m.SetLanguage(kEnglish), 0u);
}

std::string StringTest::Utf8(std::u16string_view text)
{
    std::string out;
    for (char16_t u : text)
        if (u < 0x80)
            out.push_back(static_cast<char>(u));
        else
            out += "\\u" + std::to_string(u);
    return out;
}

std::string StringTest::Get(std::uint32_t id, std::int64_t n)
{
    std::uint32_t handle = 0;
    const std::uint32_t status = m.GetString(id, n, &handle);
    if (status != 0)
    {
        char text[16];
        // A status of 0x80020001 reads "#80020001": nine characters and the terminator, within the
        // 16 bytes.
        std::snprintf(text, sizeof text, "#%08X", status);
        return text;
    }
    held.push_back(handle);
    return Utf8(m.Text(handle));
}

void StringTest::ReleaseHeld()
{
    for (std::uint32_t h : held)
        EXPECT_EQ(m.ReleaseString(h), 0u);
    held.clear();
}

void StringTest::Field(std::uint32_t id, std::uint32_t type, std::uint32_t count, std::uint32_t size,
                       std::vector<std::uint64_t> values)
{
    const DataStoreField* f = nullptr;
    ASSERT_EQ(store.AddField(id, type, count, size, &f), 0u);
    // Writes each value low byte first: with 4-byte elements, 0x01020304 at i = 1 fills bytes 4 to
    // 7 with 04 03 02 01. The limit of 8 keeps the shift below the 64 bits of a value; wider
    // elements keep their other bytes as AddField left them. There must be no more values than
    // count.
    for (std::size_t i = 0; i < values.size(); ++i)
        for (std::uint32_t b = 0; b < f->elementSize && b < 8; ++b)
            f->data[i * f->elementSize + b] = static_cast<std::uint8_t>(values[i] >> (8 * b));
}
