/*
 * Loads sound banks from .sdt files and checks what they tell about their samples, both for banks
 * held in memory and for streamed ones that keep only a table of positions. Most tests create a
 * bank with NewBank, call LoadStep on it directly, query it and release it; the last goes through
 * map registration, which picks the file and loads it. Files that are short, missing or
 * inconsistent must leave a bank that can still be queried and released.
 */
#include "AudioDev/AudioEngineFixture.h"
#include "datawriters/SndStreamWriter.h"

namespace
{

class CBankTest : public AudioEngineTest
{
protected:
    std::vector<uint8_t> Streamed(uint32_t requests, const audiomap::StreamedBankOptions& o = {})
    {
        std::vector<SndStreamInput> in;
        for (uint32_t i = 0; i < requests; ++i)
        {
            SndStreamInput s;
            s.rate = 22050;
            s.channels = {Tone(220.0 * (i + 1), 2205)};
            in.push_back(s);
        }
        std::vector<uint8_t> out;
        std::string error;
        // EXPECT rather than ASSERT, because googletest's fatal assertions can only be used in
        // functions returning void.
        EXPECT_TRUE(SndStreamedBankWrite(in, {}, o, &out, &error)) << error;
        return out;
    }
};

// The lock covers just the allocation and is dropped on return, so LoadStep runs without it. The
// caller owns the bank and has to call Release.
template <typename T> T* NewBank(const char* tag)
{
    TbLockScope lock;
    return AudioNew<T>(tag, 0);
}

} // namespace

TEST_F(CBankTest, MemoryBankLoadsWholeAndKnowsItsSamples)
{
    folder.Write("b.sdt", BankImage({Tone(440, 11025), Tone(660, 300)}));
    auto* bank = NewBank<Bank::CSyncBank>("Bank::CSyncBank");
    // LoadStep returns false here although the load succeeds, so Loaded() is what tells the
    // outcome. The file was written as b.sdt, so case does not matter in the name.
    EXPECT_FALSE(bank->LoadStep("B.SDT", 0, 0));
    EXPECT_TRUE(bank->Loaded());
    EXPECT_GE(bank->Handle(), 0);
    EXPECT_EQ(bank->PatchCount(), 2);
    // Half a second keeps its length in milliseconds.
    EXPECT_EQ(bank->GetSampleLength(1), 500u);
    // 300 samples at 22050 Hz last 13.6 ms, and the fraction is dropped. Samples count from 1, so
    // number 3 is outside this bank and has length 0.
    EXPECT_EQ(bank->GetSampleLength(2), 13u);
    EXPECT_EQ(bank->GetSampleLength(3), 0u);
    EXPECT_EQ(bank->GetSampleFlags(1),
              TbFormat::kMono | TbFormat::kRate22050 | TbFormat::kPcm16 | TbFormat::kMode0);
    EXPECT_TRUE(bank->HasSample(2));
    EXPECT_FALSE(bank->HasSample(3));
    EXPECT_EQ(reinterpret_cast<uintptr_t>(bank->Data()) % 32, 0u);
    bank->Release();
    EXPECT_TRUE(AudioRecorder::Reports().empty());
}

TEST_F(CBankTest, UnreadableBanksStayEmpty)
{
    folder.Write("short.sdt", BankImage({Tone(440, 1000)}));
    const int before = AudioLiveCount();
    {
        // The double stays in force only for this block, so the missing file below is looked up
        // without it.
        FilesTestDouble fs;
        fs.ShortRead("short.sdt", 100);
        auto* bank = NewBank<Bank::CSyncBank>("Bank::CSyncBank");
        EXPECT_FALSE(bank->LoadStep("short.sdt", 0, 0));
        EXPECT_FALSE(bank->Loaded());
        EXPECT_EQ(bank->Handle(), -1);
        EXPECT_TRUE(AudioRecorder::Has("short read"));
        EXPECT_EQ(AudioRecorder::Reports()[0].file, "Engine\\Dev\\Bank\\CBank");
        // Only the bank object itself is still allocated; the failed load keeps no buffer.
        EXPECT_EQ(AudioLiveCount(), before + 1);
        bank->Release();
    }
    AudioRecorder::Clear();
    auto* missing = NewBank<Bank::CSyncBank>("Bank::CSyncBank");
    EXPECT_FALSE(missing->LoadStep("none.sdt", 0, 0));
    EXPECT_TRUE(AudioRecorder::Has("could not open"));
    missing->Release();
    EXPECT_EQ(AudioLiveCount(), before);
}

TEST_F(CBankTest, StreamedBankTable)
{
    audiomap::StreamedBankOptions at;
    at.base = 64;
    folder.Write("s.sdt", Streamed(2, at));
    auto* bank = NewBank<Bank::CSRMBank>("Bank::CSRMBank");
    // The second argument is where the bank starts in the file and has to match the base it was
    // written with, 64.
    EXPECT_FALSE(bank->LoadStep("s.sdt", 64, 0));
    ASSERT_TRUE(bank->Loaded());
    EXPECT_EQ(bank->Count(), 2u);
    EXPECT_EQ(bank->GetSampleLength(1), Bank::kStreamedLength);
    uint32_t first = 0, second = 0, other = 0;
    ASSERT_TRUE(bank->SamplePosition(1, &first));
    ASSERT_TRUE(bank->SamplePosition(2, &second));
    EXPECT_GT(second, first);
    // The bank holds samples 1 and 2; a number outside that range gets the first sample's position
    // instead of a failure.
    for (uint32_t outside : {0u, 3u, 7u})
    {
        ASSERT_TRUE(bank->SamplePosition(outside, &other));
        EXPECT_EQ(other, first);
    }
    bank->Release();

    struct Bad
    {
        const char* what;
        std::vector<uint8_t> bytes;
        bool loads;
    };
    audiomap::StreamedBankOptions count;
    count.count = 1000;
    audiomap::StreamedBankOptions past;
    past.offsets = {{0, 0x100000}};
    std::vector<uint8_t> small = Streamed(1, count);
    // A table of 1000 four-byte positions after a four-byte count needs 4004 bytes, far more than
    // the 100 kept, so the load is refused. The bad offset in the other case loads without a
    // report and is caught only by SamplePosition.
    small.resize(100);
    const Bad cases[] = {{"count past the file", small, false},
                         {"offset past the file", Streamed(1, past), true}};
    for (const Bad& c : cases)
    {
        SCOPED_TRACE(c.what);
        folder.Write("bad.sdt", c.bytes);
        auto* b = NewBank<Bank::CSRMBank>("Bank::CSRMBank");
        AudioRecorder::Clear();
        b->LoadStep("bad.sdt", 0, 0);
        EXPECT_EQ(b->Loaded(), c.loads);
        EXPECT_EQ(AudioRecorder::Reports().empty(), c.loads);
        uint32_t p = 0;
        EXPECT_FALSE(b->SamplePosition(1, &p));
        b->Release();
    }
}

TEST_F(CBankTest, BankFilesFollowTheSuffix)
{
    TbMapStreamer& ms = TbMapStreamer::Instance();
    folder.Write("crowd/cheerhd.sdt", BankImage({Tone(440, 100)}));
    folder.Write("crowd/cheer.sdt", BankImage({Tone(440, 100)}));
    const auto image = audiomap::WriteCombinedMap(SimpleMap("sound\\Banks\\Cheer", {1}));
    TbSetSoundDataSuffix(nullptr);
    uint32_t id = 0;
    ASSERT_TRUE(ms.RegisterPreloaded("Crowd\\", image.data(), static_cast<uint32_t>(image.size()), &id));
    CBankContainer* b = ms.BankContainer(ms.Category(id)->BankSlot(0));
    EXPECT_EQ(b->fileName, "crowd\\cheerhd.sdt");
    EXPECT_TRUE(manager->IsBankReady(static_cast<uint32_t>(b->slot)));
    // Releasing the category drops the bank container too, so the next registration works out the
    // file name afresh with the new suffix.
    ms.ReleaseCategory(id);

    TbSetSoundDataSuffix("");
    ASSERT_TRUE(ms.RegisterPreloaded("Crowd\\", image.data(), static_cast<uint32_t>(image.size()), &id));
    b = ms.BankContainer(ms.Category(id)->BankSlot(0));
    EXPECT_EQ(b->fileName, "crowd\\cheer.sdt");
    // 100 samples at 22050 Hz last 4.5 ms, cut to 4.
    EXPECT_EQ(manager->GetSampleLength(static_cast<uint32_t>(b->slot), 1), 4u);
    EXPECT_TRUE(AudioRecorder::Reports().empty());
}
