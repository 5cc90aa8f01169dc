// Writer-made string files with flipped bytes, cuts and rewritten counts, slot numbers, offsets,
// lengths and insert records, loaded through the resource manager; every string is acquired and
// released over fields of random shapes. Nothing may crash, hang, read outside its buffers (under
// the sanitizers) or keep pool memory.
#include "VELT/StringTestSupport.h"

#include "Common/NameHash.h"
#include "Common/Random.h"

#include <gtest/gtest.h>

namespace
{

constexpr int kCases = 2000;
constexpr std::uint32_t kFields[] = {0x51, 0x52, 0x53, 0x01B23891};

const char kSource[] = R"(language English
language French
group G
string A
  English "plain"
string B
  English "n={0x51} t={0x52} b={0x53}"
string C redo
  English "[{0x51:string}|{0x52:resultA}|{0x53:table}|{0x51:resultB}]"
string D
  English "{0x52:string}{0x53}"
string E
  English ""
)";

std::uint32_t Next32()
{
    return static_cast<std::uint32_t>(Random_Next()) << 17 ^ static_cast<std::uint32_t>(Random_Next()) << 2 ^
           static_cast<std::uint32_t>(Random_Next());
}

// One of the mutations: flipped bytes, a cut, or a word rewritten with a value near a bound.
void Mutate(std::vector<std::uint8_t>& bytes)
{
    if (bytes.empty())
        return;
    const int kind = Random_Next() % 4;
    const auto at = [&] { return static_cast<std::size_t>(Next32()) % bytes.size(); };
    if (kind == 0)
        for (int n = 1 + Random_Next() % 4; n > 0; --n)
            bytes[at()] ^= static_cast<std::uint8_t>(1u << (Random_Next() % 8));
    else if (kind == 1)
        bytes.resize(at());
    else
    {
        // A header word, an entry or record word, or a text's prefix or insert record.
        const std::uint32_t values[] = {0,
                                        1,
                                        2,
                                        3,
                                        0xFF,
                                        0xFFFF,
                                        0x10000,
                                        0x7FFFFFFF,
                                        0xFFFFFFFF,
                                        static_cast<std::uint32_t>(bytes.size()),
                                        static_cast<std::uint32_t>(bytes.size() - 1),
                                        Next32()};
        const std::uint32_t v = values[static_cast<std::size_t>(Random_Next()) % std::size(values)];
        const std::size_t where = kind == 2 ? (static_cast<std::size_t>(Random_Next()) % 16) * 4 : at() & ~1u;
        const int width = kind == 2 ? 4 : 2;
        for (int b = 0; b < width && where + b < bytes.size(); ++b)
            bytes[where + b] = static_cast<std::uint8_t>(v >> (8 * b));
    }
}

class StringMutation : public StringTest
{
protected:
    std::vector<std::uint8_t> Built(const std::string& path)
    {
        StringSourceDesc desc;
        int line = 0;
        std::string message;
        EXPECT_TRUE(StringSourceParse(kSource, &desc, &line, &message)) << message;
        for (StringBuildFile& f : StringSourceBuild(desc, true))
            if (f.path == path)
                return f.bytes;
        return {};
    }
    // Fields of random types, counts and sizes, with random bytes.
    void RandomFields()
    {
        store.Close();
        store.Open(dataPool.get(), kDataStorePool, *space);
        for (std::uint32_t id : kFields)
        {
            const DataStoreField* f = nullptr;
            if (store.AddField(id, static_cast<std::uint32_t>(Random_Next() % 12),
                               static_cast<std::uint32_t>(Random_Next() % 7),
                               static_cast<std::uint32_t>(Random_Next() % 10), &f) != 0)
                continue;
            for (std::uint32_t b = 0; b < f->bytes; ++b)
                f->data[b] = static_cast<std::uint8_t>(Random_Next() % 4 == 0 ? 0xFF : Random_Next());
            // Now and then a word names one of the strings, so string parts nest.
            if (f->bytes >= 4 && Random_Next() % 2 == 0)
            {
                const std::uint32_t id = Crc32_Key(Random_Next() % 2 ? "C" : "A");
                for (int b = 0; b < 4; ++b)
                    f->data[b] = static_cast<std::uint8_t>(id >> (8 * b));
            }
        }
    }
    void AcquireAll()
    {
        for (const char* name : {"A", "B", "C", "D", "E"})
            for (int n = -1; n <= 1; ++n)
            {
                std::uint32_t h = 0;
                if (m.GetString(Crc32_Key(name), n, &h) == 0)
                {
                    (void)m.Text(h).size();
                    held.push_back(h);
                }
            }
        ReleaseHeld();
    }
};

} // namespace

TEST_F(StringMutation, GroupFiles)
{
    Build(kSource);
    Start();
    const std::vector<std::uint8_t> good = Built("Language/English/G.STS");
    ASSERT_FALSE(good.empty());
    const std::uint32_t group = Crc32_Key("G");
    ASSERT_EQ(m.LoadGroup(group), 0u);
    const std::uint32_t start = FreeBytes();
    Random_Seed(44);
    for (int i = 0; i < kCases; ++i)
    {
        std::vector<std::uint8_t> bytes = good;
        Mutate(bytes);
        if (Random_Next() % 3 == 0)
            Mutate(bytes);
        folder.Write("Language/English/G.STS", bytes);
        RandomFields();
        // The folder goes and comes back: the group's request sees OnUnload, then the new bytes.
        loadsets.UnloadLoadset(StringTestLoadsets::kEnglish);
        loadsets.WaitForLoads();
        loadsets.LoadLoadset(StringTestLoadsets::kEnglish);
        loadsets.WaitForLoads();
        if (m.GroupState(group).state == CVELT_StringManager::GroupStatus::None ||
            m.GroupState(group).state == CVELT_StringManager::GroupStatus::Refused)
        {
            m.LoadGroup(group); // refused: reaped here; asked for again for the next case
        }
        AcquireAll();
        ASSERT_EQ(FreeBytes(), start) << "case " << i;
    }
    EXPECT_TRUE(m.Heap().Validate());
}

TEST_F(StringMutation, IndexFiles)
{
    Build(kSource);
    const std::vector<std::uint8_t> good = Built("Language/INDEX.SDX");
    ASSERT_FALSE(good.empty());
    ASSERT_EQ(m.AddLanguage(kEnglish, "English", StringTestLoadsets::kEnglish), 0u);
    ASSERT_EQ(m.SetLanguage(kEnglish), 0u);
    loadsets.LoadLoadset(StringTestLoadsets::kEnglish);
    const std::uint32_t start = FreeBytes();
    Random_Seed(45);
    testing::internal::CaptureStderr(); // the refusal lines
    for (int i = 0; i < kCases; ++i)
    {
        std::vector<std::uint8_t> bytes = good;
        Mutate(bytes);
        if (Random_Next() % 3 == 0)
            Mutate(bytes);
        folder.Write("Language/INDEX.SDX", bytes);
        RandomFields();
        ASSERT_EQ(m.LoadIndex("Languages", "INDEX.SDX"), 0u);
        loadsets.LoadLoadset(StringTestLoadsets::kIndex);
        loadsets.WaitForLoads();
        if (m.HasIndex())
        {
            m.RegisterDynamicString(Next32(), u"dyn");
            m.LoadGroup(Crc32_Key("G"));
            AcquireAll();
            m.Unload();
        }
        else
            m.Unload(); // without an index: 0x80020001, and the request stays until Close
        m.Close();
        ASSERT_EQ(m.Open(pool.get(), kPool, &requests, *space), 0u);
        ASSERT_EQ(m.RegisterDefaultInserts(), 0u);
        ASSERT_EQ(m.AddLanguage(kEnglish, "English", StringTestLoadsets::kEnglish), 0u);
        ASSERT_EQ(m.SetLanguage(kEnglish), 0u);
        loadsets.UnloadLoadset(StringTestLoadsets::kIndex);
        loadsets.WaitForLoads();
        ASSERT_EQ(FreeBytes(), start) << "case " << i;
        ASSERT_EQ(requests.Live(), 0u) << "case " << i;
    }
    testing::internal::GetCapturedStderr();
}
