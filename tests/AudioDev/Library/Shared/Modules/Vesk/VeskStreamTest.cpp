/*
 * Checks streams that play a sequence of bank samples and ask their owner for each following
 * segment. Owners are scripted with a fixed list, and a test starts a stream through the manager,
 * runs frames, and then looks at the owner, the stream or the frames the device kept. Voice
 * handles are one above the stream's index, so 0 means that nothing was started. A stream uses
 * both its owner and its bank, so it has to be gone before either of them is destroyed.
 */
#include "AudioDev/AudioEngineFixture.h"
#include "datawriters/SndStreamWriter.h"

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <thread>

namespace
{

// An owner that plays a fixed list of samples of one bank, noting what the stream had consumed.
struct ScriptedOwner final : ITbStreamOwner
{
    Bank::CBank* bank = nullptr;
    std::vector<uint32_t> samples; // after the first
    size_t next = 0;
    std::vector<int64_t> askedAt;
    std::function<int64_t()> consumed;
    // Returning false tells the stream that no segment follows.
    bool NextSegment(uint32_t* sample, Bank::CBank** b) override
    {
        // Noted before the list is checked, so the last request, which is turned down, is recorded
        // too.
        if (consumed)
            askedAt.push_back(consumed());
        if (next >= samples.size())
            return false;
        *sample = samples[next++];
        *b = bank;
        return true;
    }
    bool AtEndOfSequence() override { return false; }
};

// A clock that moves only when a test sets it. It is a global because the time source is a plain
// function.
uint32_t g_now = 0;
uint32_t Now()
{
    return g_now;
}

template <typename T> T* NewBank()
{
    // Allocating from the audio heap needs the lock.
    TbLockScope lock;
    return AudioNew<T>("Bank", 0);
}

// A memory bank whose samples report chosen format flags.
struct FlagBank final : Bank::CBank
{
    // Borrows the handle of a bank that is really loaded, so the engine accepts it.
    FlagBank(int32_t handle, uint32_t flags) : CBank(true), flags(flags) { handle_ = handle; }
    // The handle belongs to the other bank. Clearing it here, before the base destructor runs,
    // keeps that destructor from acting on it.
    ~FlagBank() override { handle_ = -1; }
    uint32_t GetSampleFlags(uint32_t) override { return flags; }
    uint32_t GetSampleLength(uint32_t) override { return 100; }
    bool LoadStep(const char*, uint32_t, uint32_t) override { return false; }
    uint32_t flags;
};

class VeskStreamTest : public AudioEngineTest
{
protected:
    Bank::CSyncBank* bank = nullptr;

    void TearDown() override
    {
        // Streams go first because they read from the bank, then the bank, and the engine last.
        VeskStream_DestroyAll();
        if (bank)
            bank->Release();
        AudioEngineTest::TearDown();
    }
    void LoadBank(const std::vector<uint8_t>& image)
    {
        folder.Write("seq.sdt", image);
        bank = NewBank<Bank::CSyncBank>();
        bank->LoadStep("seq.sdt", 0, 0);
        ASSERT_GE(bank->Handle(), 0);
    }
    uint32_t StartStream(ScriptedOwner& owner, uint32_t sample)
    {
        TbVoiceParams r;
        r.sample = sample;
        r.bank = bank;
        r.flags = TbVoiceFlag::kNonPositional;
        r.valid = TbVoiceValid::kOwner | TbVoiceValid::kPan;
        r.owner = &owner;
        owner.bank = bank;
        // Stays 0 if the start fails, which callers take as the sign of failure.
        uint32_t voice = 0;
        manager->StartVoice(r, &voice);
        return voice;
    }
    CVeskStream* Stream(uint32_t voice)
    {
        // The engine lock covers the lookup only; the pointer is used after it is released. That
        // works here as long as the test itself drives the frames.
        SND_lock();
        CVeskStream* s = VeskStream_Find(static_cast<int32_t>(voice) - 1);
        SND_unlock();
        return s;
    }
};

} // namespace

TEST_F(VeskStreamTest, TheNextSegmentIsAskedForHalfWayWithoutAGap)
{
    LoadBank(BankImage({std::vector<int16_t>(1000, 8000), std::vector<int16_t>(1000, 8000)}));
    device.keepFrames(true);
    ScriptedOwner owner;
    owner.samples = {2};
    const uint32_t voice = StartStream(owner, 1);
    ASSERT_NE(voice, 0u);
    CVeskStream* s = Stream(voice);
    ASSERT_NE(s, nullptr);
    // Set after the start because it needs the stream. No frame has run since, so no request is
    // missed.
    owner.consumed = [s] { return s->AskedAt(); };
    for (int i = 0; i < 30; ++i)
        Frame();
    ASSERT_GE(owner.askedAt.size(), 2u);
    // Half of the 1000-frame segment, with up to 512 frames of delay before the request is made.
    EXPECT_GE(owner.askedAt[0], 500);
    EXPECT_LT(owner.askedAt[0], 500 + 512);
    // Both segments, one after the other: no silent frame between the first and the last sound.
    const std::vector<int16_t> out = device.keptFrames();
    // These starting values make ASSERT_LT below fail if no sound was kept at all. The output is
    // interleaved stereo, so steps of 2 look at the left channel only.
    size_t first = out.size(), last = 0;
    for (size_t i = 0; i < out.size(); i += 2)
        if (out[i] != 0)
        {
            first = std::min(first, i);
            last = i;
        }
    ASSERT_LT(first, last);
    size_t silent = 0;
    // The input is a constant 8000, so any zero between the first and last sound is a gap.
    for (size_t i = first; i < last; i += 2)
        silent += out[i] == 0;
    EXPECT_EQ(silent, 0u);
    EXPECT_GT((last - first) / 2, 3900u) << "2000 frames at 22050 Hz are about 4000 at the output rate";
}

TEST_F(VeskStreamTest, FormatsWithoutAStreamFailTheirStart)
{
    LoadBank(BankImage({Tone(440, 1000)}));
    const int before = AudioLiveCount();
    for (uint32_t codec : {TbFormat::kCodec5, TbFormat::kCodec15, TbFormat::kCodec1})
    {
        SCOPED_TRACE(codec);
        FlagBank* fake = nullptr;
        {
            TbLockScope lock;
            fake = AudioNew<FlagBank>("FlagBank", 0, bank->Handle(),
                                      TbFormat::kMono | TbFormat::kRate22050 | codec);
        }
        ScriptedOwner owner;
        TbVoiceParams r;
        r.sample = 1;
        r.bank = fake;
        r.valid = TbVoiceValid::kOwner;
        r.owner = &owner;
        // Starts at 5, so the 0 checked below shows that the failed start wrote the handle.
        uint32_t voice = 5;
        EXPECT_FALSE(manager->StartVoice(r, &voice));
        EXPECT_EQ(voice, 0u);
        Frame();
        EXPECT_EQ(Module()->StreamCount(), 0u);
        fake->Release();
        // Releasing the fake must bring the count back, which shows that the refused stream kept
        // no reference and left no memory behind.
        EXPECT_EQ(AudioLiveCount(), before);
    }
    bank->Release();
    bank = nullptr;
    // A real bank is refused as well when it is built with these values.
    LoadBank(BankImage({Tone(440, 1000)}, 8, 11025));
    ScriptedOwner owner;
    EXPECT_EQ(StartStream(owner, 1), 0u);
}

TEST_F(VeskStreamTest, OneStreamedBankSampleAtATime)
{
    std::vector<SndStreamInput> in(1);
    in[0].rate = 22050;
    in[0].channels = {Tone(220, 22050)};
    std::vector<uint8_t> file;
    std::string error;
    ASSERT_TRUE(SndStreamedBankWrite(in, {}, {}, &file, &error)) << error;
    folder.Write("loop.sdt", file);
    auto* streamed = NewBank<Bank::CSRMBank>();
    streamed->LoadStep("loop.sdt", 0, 0);
    TbVoiceParams r;
    r.sample = 1;
    r.bank = streamed;
    uint32_t first = 0, second = 0;
    EXPECT_TRUE(manager->StartVoice(r, &first));
    // The handle less one carries the module stream's bit, which tells this voice from an ordinary
    // one.
    EXPECT_EQ((first - 1) & VeskModule::kModuleStreamBit,
              static_cast<uint32_t>(VeskModule::kModuleStreamBit));
    // The first is still playing, so a second start is refused and its handle stays 0.
    EXPECT_FALSE(manager->StartVoice(r, &second));
    EXPECT_EQ(second, 0u);
    TbVoiceParams live;
    live.flags = TbVoiceFlag::kNonPositional;
    live.valid = TbVoiceValid::kVolume;
    live.volume = 0.5f;
    EXPECT_TRUE(Module()->UpdateVoice(first, nullptr, live));
    EXPECT_TRUE(Module()->StopVoice(first));
    streamed->Release();
}

TEST_F(VeskStreamTest, EndedStreamsGoAfterTheirDeadline)
{
    TbSetTimeSource(Now);
    g_now = 1000;
    LoadBank(BankImage({Tone(440, 200)}));
    for (bool paused : {false, true})
    {
        SCOPED_TRACE(paused);
        ScriptedOwner owner;
        const uint32_t voice = StartStream(owner, 1);
        ASSERT_NE(voice, 0u);
        while (!Stream(voice)->Ended())
            Frame();
        // Frames do not move g_now, so this is exactly the time at which the stream ended.
        const uint32_t ended = g_now;
        if (paused)
        {
            TbVoiceParams hold;
            hold.flags = TbVoiceFlag::kNonPositional | TbVoiceFlag::kHold;
            Module()->UpdateVoice(voice, nullptr, hold);
            // Twice the normal 1000 of waiting passes on hold, and the stream must survive it.
            g_now = ended + 2000;
            Frame();
            EXPECT_NE(Stream(voice), nullptr) << "a paused stream stays";
            TbVoiceParams resume;
            resume.flags = TbVoiceFlag::kNonPositional | TbVoiceFlag::kResume;
            Module()->UpdateVoice(voice, nullptr, resume);
        }
        // Time on hold is added to the deadline, and the stream goes only once the clock is past
        // it. In the first round it ends at 1000, is still there at 2000 and is gone at 2001. In
        // the second it ends at 2101 and is held until 4101, so it is still there at 5101 and gone
        // at 5102.
        const uint32_t due = ended + 1000 + (paused ? 2000 : 0);
        g_now = due;
        Frame();
        EXPECT_NE(Stream(voice), nullptr);
        g_now = due + 1;
        Frame();
        EXPECT_EQ(Stream(voice), nullptr);
        g_now += 100;
    }
}

TEST_F(VeskStreamTest, AdpcmSegmentsNeverWriteTheBank)
{
    const std::vector<int16_t> a = Tone(330, 2000), a2 = Tone(440, 2000);
    const std::vector<int16_t> b = Tone(550, 3000), b2 = Tone(660, 3000);
    std::vector<SndBankPatch> patches(2);
    SndBankZone za, zb;
    za.codec = zb.codec = 10;
    za.channels = {a, a2};
    zb.channels = {b, b2};
    patches[0].zones = {za};
    patches[1].zones = {zb};
    std::vector<uint8_t> image;
    std::string error;
    ASSERT_TRUE(SndBankWrite(patches, {}, &image, &error)) << error;
    LoadBank(image);
    // A copy of the loaded bank, to be compared byte by byte once the segments have played.
    const std::vector<uint8_t> before(bank->Data(), bank->Data() + bank->DataSize());
    ScriptedOwner owner;
    // Both samples are played twice, so a write made while one was first played would also be met
    // by its second use.
    owner.samples = {2, 1, 2};
    ASSERT_NE(StartStream(owner, 1), 0u);
    for (int i = 0; i < 150; ++i)
        Frame();
    // Shows that the whole list was handed out; otherwise an unchanged bank would prove little.
    EXPECT_EQ(owner.next, 3u);
    const std::vector<uint8_t> after(bank->Data(), bank->Data() + bank->DataSize());
    EXPECT_TRUE(before == after);
}

TEST_F(VeskStreamTest, AFailedProbeUsesTheRequestedCount)
{
    StopManager();
    // The counts are static, so values from an earlier probe have to be dropped first.
    CDsQuery::Reset();
    SND_resetconfig_fortest();
    device.setCreateResult(host::SoundCreate::NoDriver);
    CDsQuery q(nullptr);
    EXPECT_FALSE(q.Capabilities());
    EXPECT_EQ(CDsQuery::Free(), 0u);
    EXPECT_EQ(CDsQuery::Maximum(), 0u);
    EXPECT_FALSE(q.Usable(64));
    // A failed probe reports 0 free voices and is not usable, so the budget is the requested 64.
    EXPECT_EQ(TbHardwareBudget(q.Usable(64), CDsQuery::Free(), 64, 0), 64u);
    SND_resetconfig_fortest();
    device.setCreateResult(host::SoundCreate::Ok);
}

// Owners go while their streams are consumed on the real service thread: each stops its stream
// (which destroys it under the engine lock) before it is deleted, so no callback reaches it.
TEST_F(VeskStreamTest, OwnersGoWhileTheServiceThreadConsumes)
{
    LoadBank(BankImage({Tone(440, 400), Tone(660, 300)}));
    StopManager();
    // A device on the real clock, and service on a thread of its own, replace the frame-by-frame
    // driving of the other tests.
    host::NullSound live(host::systemSoundClock());
    SND_resetconfig_fortest();
    SNDOUT_sethost(&live);
    SNDOUT_setclock(&host::systemSoundClock());
    SNDOUT_usethread(true);
    ASSERT_TRUE(StartManager());
    // The bank was registered with the engine that just stopped: load it again.
    bank->Release();
    bank = nullptr;
    LoadBank(BankImage({Tone(440, 400), Tone(660, 300)}));

    // 160 rounds: each of the 20 waits between start and stop eight times.
    for (uint32_t round = 0; round < 160; ++round)
    {
        auto owner = std::make_unique<ScriptedOwner>();
        // Even rounds repeat sample 1 and odd rounds go on to sample 2. Fifty segments last far
        // longer than the wait of 5 to 24 milliseconds, so streams are stopped in mid-sequence.
        owner->samples = std::vector<uint32_t>(50, (round & 1) + 1);
        const uint32_t voice = StartStream(*owner, 1);
        std::this_thread::sleep_for(std::chrono::milliseconds(5 + round % 20));
        if (voice)
            Module()->StopVoice(voice);
        owner.reset();
        // Runs an update after the owner is deleted, when no stream may refer to it any more.
        UpdateModuleCommand update;
        manager->RunLocked(update);
    }
    bank->Release();
    // Cleared so that TearDown does not release the bank a second time.
    bank = nullptr;
    // The engine stops before the fixture's clock and device are put back, because live is a local
    // that is destroyed when the test returns.
    StopManager();
    SNDOUT_usethread(false);
    SNDOUT_setclock(&clock);
    SNDOUT_sethost(&device);
}

// A stereo ADPCM sequence through a library stream sounds exactly as its samples played one by one:
// each channel of each segment starts from a zero history of its own.
TEST_F(VeskStreamTest, StereoAdpcmSequenceEqualsOneShots)
{
    StopManager();
    SND_resetconfig_fortest();
    SNDCONFIG c;
    SND_getconfig(&c);
    // Set between the reset and the start, so that the manager starts with this rate.
    c.outputRate = 22050;
    SND_setconfig(&c);
    ASSERT_TRUE(StartManager());
    std::vector<SndBankPatch> patches(2);
    for (int p = 0; p < 2; ++p)
    {
        SndBankZone z;
        z.codec = 10;
        // The two samples differ in length, and the channels of each differ in pitch, so swapped
        // channels or segments would not compare equal.
        z.channels = {Tone(330 + 110 * p, 2800 + 560 * p), Tone(770 - 110 * p, 2800 + 560 * p)};
        patches[p].zones = {z};
    }
    std::vector<uint8_t> image;
    std::string error;
    ASSERT_TRUE(SndBankWrite(patches, {}, &image, &error)) << error;
    LoadBank(image);
    device.keepFrames(true);
    auto run = [&](int frames)
    {
        for (int i = 0; i < frames; ++i)
            Frame();
    };
    for (uint32_t sample : {1u, 2u})
    {
        TbVoiceParams r;
        r.sample = sample;
        r.bank = bank;
        r.flags = TbVoiceFlag::kNonPositional;
        r.valid = TbVoiceValid::kPan;
        uint32_t voice = 0;
        ASSERT_TRUE(manager->StartVoice(r, &voice));
        // Enough frames for the sample to end and leave silence behind it, which the search for
        // regions relies on.
        run(40);
    }
    ScriptedOwner owner;
    owner.samples = {2};
    ASSERT_NE(StartStream(owner, 1), 0u);
    run(60);
    const std::vector<int16_t> out = device.keptFrames();
    // Sounding regions: two one-shots, then the sequence.
    std::vector<std::pair<size_t, size_t>> regions;
    const size_t frames = out.size() / 2;
    for (size_t i = 0; i < frames;)
    {
        if (out[2 * i] == 0 && out[2 * i + 1] == 0)
        {
            ++i;
            continue;
        }
        size_t j = i;
        size_t quiet = 0;
        // A region ends after 50 silent frames in a row, so single zeros within a tone do not
        // split it. The silent tail is then taken off its end.
        while (j < frames && quiet < 50)
        {
            quiet = (out[2 * j] == 0 && out[2 * j + 1] == 0) ? quiet + 1 : 0;
            ++j;
        }
        regions.push_back({i, j - quiet});
        i = j;
    }
    ASSERT_EQ(regions.size(), 3u);
    // Regions are counted in frames, so a sample is found at 2 * frame + channel.
    const size_t first = regions[0].second - regions[0].first;
    const size_t second = regions[1].second - regions[1].first;
    // The second segment begins on a silent frame of its own: align it on the sequence's end.
    ASSERT_GE(regions[2].second - regions[2].first, first + second);
    // For example, if the one-shots sound for 2799 and 3359 frames and one silent frame lies
    // between the segments, the sequence has 6159 frames and the second segment is compared from
    // 2800, not 2799.
    const size_t secondAt = regions[2].second - second;
    for (int ch = 0; ch < 2; ++ch)
    {
        SCOPED_TRACE(ch);
        size_t differ = 0;
        // Adds 1 for each sample that differs, so a failure shows how many were wrong in this
        // channel.
        for (size_t k = 0; k < first; ++k)
            differ += out[2 * (regions[2].first + k) + ch] != out[2 * (regions[0].first + k) + ch];
        for (size_t k = 0; k < second; ++k)
            differ += out[2 * (secondAt + k) + ch] != out[2 * (regions[1].first + k) + ch];
        EXPECT_EQ(differ, 0u);
    }
}
