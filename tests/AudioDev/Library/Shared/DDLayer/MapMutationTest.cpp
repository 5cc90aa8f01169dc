#include "AudioDev/AudioEngineFixture.h"
#include "Common/Random.h"
#include "datawriters/SndStreamWriter.h"

#include <iterator>

namespace
{

// Mutations of a writer-made image: a flipped byte, a cut, or a word rewritten with a value that
// counts, lengths, numbers and offsets are likely to trip over.
constexpr uint32_t kTrippingValues[] = {0,  1,  2,   3,   9,          12,         13,
                                        20, 21, 255, 256, 0x7FFFFFFF, 0xFFFFFFFF, 0x10000};

std::vector<uint8_t> Mutate(std::vector<uint8_t> b)
{
    const int kind = Random_Next() % 4;
    const auto at = [&]
    { return b.empty() ? size_t{0} : static_cast<size_t>(Random_Next()) * 7919 % b.size(); };
    if (b.empty())
        return b;
    if (kind == 0)
        b[at()] ^= static_cast<uint8_t>(1u << (Random_Next() % 8));
    else if (kind == 1)
        b.resize(at());
    else
    {
        uint32_t v = kTrippingValues[Random_Next() % (sizeof kTrippingValues / sizeof kTrippingValues[0])];
        if (kind == 3)
            v = static_cast<uint32_t>(Random_Next()) | (static_cast<uint32_t>(Random_Next()) << 15);
        const size_t p = at() & ~size_t{3};
        for (size_t i = 0; i < 4 && p + i < b.size(); ++i)
            b[p + i] = static_cast<uint8_t>(v >> (8 * i));
    }
    return b;
}

std::vector<uint8_t> Combined(const std::vector<uint8_t>& bank, const std::vector<uint8_t>& sfx)
{
    std::vector<uint8_t> o(TbMapStreamer::kCombinedId, TbMapStreamer::kCombinedId + 16);
    auto u32 = [&](uint32_t v)
    {
        for (int i = 0; i < 4; ++i)
            o.push_back(static_cast<uint8_t>(v >> (8 * i)));
    };
    u32(0);
    u32(static_cast<uint32_t>(bank.size()));
    o.insert(o.end(), bank.begin(), bank.end());
    u32(static_cast<uint32_t>(sfx.size()));
    o.insert(o.end(), sfx.begin(), sfx.end());
    return o;
}

// Each test takes one kind of image, so the four run side by side.
class MapMutation : public AudioEngineTest
{
protected:
    void SetUp() override
    {
        AudioEngineTest::SetUp();
        TbMapStreamer::Instance().SetAutoLoad(false);
        TbDebug::SetOutputHook([](const char*) {});
        TbDebug::SetReportHook(nullptr);
        base = AudioLiveCount();
        seed = Random_State();
        Random_Seed(27);
    }
    void TearDown() override
    {
        Random_Seed(seed);
        TbMapStreamer::Instance().SetAutoLoad(true);
        AudioEngineTest::TearDown();
    }

    // 2,000 mutants of the combined map (kind 0), its bank map (1) or its effect map (2), each
    // registered and released: nothing stays registered or allocated.
    void MutateMaps(int kind)
    {
        TbMapStreamer& ms = TbMapStreamer::Instance();
        audiomap::Map m = SimpleMap("sound\\Banks\\a", {1, 2, 3});
        m.banks.push_back({"sound\\Banks\\b", 0x02});
        m.groups[0].sounds[1].variants.push_back(m.groups[0].sounds[0].variants[0]);
        m.groups[0].sounds[1].variants[0].links = {{2, 0, 50}, {1, 51, 100}};
        m.groups[0].sounds[2].variants[0].refs.push_back({2, 100, 2});
        m.groups.push_back(m.groups[0]);
        const std::vector<uint8_t> bank = audiomap::WriteBankMap(m), sfx = audiomap::WriteSfxMap(m);
        const std::vector<uint8_t> combined = audiomap::WriteCombinedMap(m);
        const std::vector<uint8_t> kinds[3] = {combined, bank, sfx};
        for (int i = 0; i < 2000; ++i)
        {
            const std::vector<uint8_t> changed = Mutate(kinds[kind]);
            const std::vector<uint8_t> image =
                kind == 0 ? changed : (kind == 1 ? Combined(changed, sfx) : Combined(bank, changed));
            uint32_t id = 0;
            if (ms.RegisterPreloaded("Audio\\", image.data(), static_cast<uint32_t>(image.size()), &id))
                ms.ReleaseCategory(id);
            ASSERT_EQ(ms.CategoryCount(), 0) << i;
            ASSERT_EQ(ms.BankContainerCount(), 0) << i;
            ASSERT_EQ(AudioLiveCount(), base) << i;
        }
    }

    int base = 0;
    uint32_t seed = 0;
};

} // namespace

TEST_F(MapMutation, MutatedCombinedMapsLeaveNothingBehind)
{
    MutateMaps(0);
}

TEST_F(MapMutation, MutatedBankMapsLeaveNothingBehind)
{
    MutateMaps(1);
}

TEST_F(MapMutation, MutatedEffectMapsLeaveNothingBehind)
{
    MutateMaps(2);
}

// Every mutant of a streamed bank's 16-byte header (its count and three sample positions) of the
// kinds Mutate draws, taken in turn rather than drawn: each bit flipped, each cut, each word set to
// each tripping value and to eight drawn values. Every sample position a loaded bank gives lies
// inside the file, and nothing stays allocated.
TEST_F(MapMutation, MutatedStreamedBankHeadersLeaveNothingBehind)
{
    std::vector<SndStreamInput> in(3);
    for (SndStreamInput& s : in)
    {
        s.rate = 22050;
        s.channels = {Tone(300, 500)};
    }
    std::vector<uint8_t> streamed;
    std::string error;
    ASSERT_TRUE(SndStreamedBankWrite(in, {}, {}, &streamed, &error)) << error;
    ASSERT_GE(streamed.size(), 16u);
    std::vector<std::vector<uint8_t>> mutants;
    for (size_t bit = 0; bit < 16 * 8; ++bit)
    {
        mutants.push_back(streamed);
        mutants.back()[bit / 8] ^= static_cast<uint8_t>(1u << (bit % 8));
    }
    for (size_t cut = 0; cut < 16; ++cut)
        mutants.emplace_back(streamed.begin(), streamed.begin() + static_cast<long>(cut));
    for (size_t word = 0; word < 4; ++word)
    {
        std::vector<uint32_t> values(std::begin(kTrippingValues), std::end(kTrippingValues));
        for (int n = 0; n < 8; ++n)
            values.push_back(static_cast<uint32_t>(Random_Next()) |
                             (static_cast<uint32_t>(Random_Next()) << 15));
        for (uint32_t v : values)
        {
            mutants.push_back(streamed);
            for (size_t i = 0; i < 4; ++i)
                mutants.back()[word * 4 + i] = static_cast<uint8_t>(v >> (8 * i));
        }
    }
    for (const std::vector<uint8_t>& changed : mutants)
    {
        SCOPED_TRACE(&changed - mutants.data());
        folder.Write("m.sdt", changed);
        Bank::CSRMBank* b = nullptr;
        {
            TbLockScope lock;
            b = AudioNew<Bank::CSRMBank>("Bank::CSRMBank", 0);
        }
        b->LoadStep("m.sdt", 0, 0);
        uint32_t position = 0;
        for (uint32_t s = 0; s <= 4; ++s)
        {
            if (b->SamplePosition(s, &position))
            {
                ASSERT_LT(position, changed.size());
            }
        }
        b->Release();
        ASSERT_EQ(AudioLiveCount(), base);
    }
}
