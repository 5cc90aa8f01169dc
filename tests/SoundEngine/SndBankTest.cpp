// Sample banks: the tagged reader, refused images and dropped zones, and playing patches through
// the engine on the stepped clock.
#include "datawriters/SndBankWriter.h"

#include "SndTestFixture.h"
#include "SoundEngine/SndBank.h"
#include "SoundEngine/SndCodec.h"
#include "SoundEngine/SndHeap.h"

#include <cmath>
#include <iterator>
#include <cstring>
#include <string>

using SndBank = SoundEngineTest;

namespace
{

// Builds sample bank images in memory from sine tones and checks how they are read and played. The
// first tests hand raw bytes to the tag reader, or whole images to SNDBANK_inspect and
// SNDBANK_readheader, with no engine running. The fixture tests start the engine, add a bank, play
// its patches by index and step the clock with pass() until sounds progress or end. Adding and
// playing happen between SND_lock and SND_unlock, and the lock is released before the clock is
// stepped. An image stays in the test's own buffer, which has to outlive the bank's use of it.
std::vector<int16_t> tone(int frames, double freq = 440, double rate = 22050, double amp = 8000)
{
    std::vector<int16_t> s(static_cast<size_t>(frames));
    for (int i = 0; i < frames; ++i)
        s[static_cast<size_t>(i)] =
            static_cast<int16_t>(std::lround(amp * std::sin(2 * M_PI * freq * i / rate)));
    return s;
}

// Each channel gets the same tone. The default of 22050 frames lasts one second at the root note,
// which the timing checks below rely on.
SndBankZone zone(int codec = 8, int frames = 22050, int channels = 1)
{
    SndBankZone z;
    z.codec = codec;
    z.channels.assign(static_cast<size_t>(channels), tone(frames));
    return z;
}

// A write failure is reported with the writer's error text but does not stop the test, so the
// image returned may then be empty or partial.
std::vector<uint8_t> bank(const std::vector<SndBankPatch>& patches, const SndBankOptions& o = {})
{
    std::vector<uint8_t> img;
    std::string error;
    EXPECT_TRUE(SndBankWrite(patches, o, &img, &error)) << error;
    return img;
}

// The bytes argument is the width of the stored value, and 0 makes an item with no value at all.
// Tests use narrow widths to check sign extension and clamping.
SndBankItem item(uint8_t tag, int64_t value, int bytes = 4)
{
    SndBankItem it;
    it.tag = tag;
    it.value = SndBankValue(value, bytes);
    return it;
}

// The two lists run out of step once a zone is dropped: reasons has an entry for every zone
// reported, zones only for the kept ones.
struct Seen
{
    std::vector<std::string> reasons; // "" for a kept zone
    std::vector<SNDZONE> zones;
};

// Callback for SNDBANK_inspect. Reports with a negative zone number are not about a single zone
// and are skipped. A null z means the zone was dropped, and a drop without a reason is stored as
// "?" so that it can't pass for a kept zone.
void record(void* ctx, int, int zone, const SNDZONE* z, const char* reason)
{
    if (zone < 0)
        return;
    Seen* s = static_cast<Seen*>(ctx);
    s->reasons.push_back(z ? "" : (reason ? reason : "?"));
    if (z)
        s->zones.push_back(*z);
}

// Only for images that are accepted as a whole: a refused image fails the check here, before its
// zones are looked at.
Seen inspect(const std::vector<uint8_t>& img)
{
    Seen s;
    EXPECT_GE(SNDBANK_inspect(img.data(), img.size(), record, &s, nullptr), 0);
    return s;
}

} // namespace

TEST(SndTag, ItemsLengthsAndValues)
{
    // 0xFC padding, a 4-byte length, a one-byte -1, a three-byte 0x800000 and an end mark.
    const uint8_t b[] = {0xFC, 0xFC, 7, 0xFF, 0, 0, 0, 2, 0x12, 0x34, 8, 1, 0xFF, 9, 3, 0x80, 0, 0, 0xFF};
    // The reader keeps its place in pos, so each call continues after the item before it, and pos
    // must go back to 0 for every new buffer.
    size_t pos = 0;
    SNDTAGITEM it;
    ASSERT_EQ(SNDTAG_next(b, sizeof b, &pos, &it), 1);
    EXPECT_EQ(it.tag, 7);
    // The length byte 0xFF announces a four-byte length, high byte first: 0, 0, 0, 2. The two
    // value bytes 0x12 and 0x34 then give 0x1234.
    EXPECT_EQ(it.value, 0x1234);
    ASSERT_EQ(SNDTAG_next(b, sizeof b, &pos, &it), 1);
    EXPECT_EQ(it.value, -1);
    ASSERT_EQ(SNDTAG_next(b, sizeof b, &pos, &it), 1);
    // Values are signed at their own width: 0x800000 in three bytes is 8388608 - 16777216 =
    // -8388608.
    EXPECT_EQ(it.value, -8388608);
    EXPECT_EQ(SNDTAG_next(b, sizeof b, &pos, &it), 0xFF);
    // A length running past the end, and a 4-byte length of 0xFFFFFFFF.
    const uint8_t c[] = {7, 5, 1, 2};
    pos = 0;
    // The item claims 5 value bytes and only 2 are left.
    EXPECT_EQ(SNDTAG_next(c, sizeof c, &pos, &it), -1);
    const uint8_t d[] = {7, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 1, 0xFF};
    pos = 0;
    // The value would start at offset 6, and 6 + 0xFFFFFFFF wraps to 5 in 32 bits, which looks
    // like a place inside the 8 bytes. The length has to be refused all the same.
    EXPECT_EQ(SNDTAG_next(d, sizeof d, &pos, &it), -1);
    const uint8_t e[] = {7, 1, 3};
    pos = 0;
    ASSERT_EQ(SNDTAG_next(e, sizeof e, &pos, &it), 1);
    EXPECT_EQ(SNDTAG_next(e, sizeof e, &pos, &it), -1) << "no end mark before the end";
}

TEST(SndBankImage, RefusedImages)
{
    SndBankPatch p;
    p.zones.push_back(zone());
    const std::vector<uint8_t> good = bank({p});
    // The unedited image must be accepted first, otherwise the refusals below would prove nothing
    // about the edits.
    ASSERT_GE(SNDBANK_inspect(good.data(), good.size(), nullptr, nullptr, nullptr), 1);
    struct Case
    {
        const char* what;
        std::vector<uint8_t> img;
    };
    std::vector<Case> cases;
    cases.push_back({"shorter than 20 bytes", std::vector<uint8_t>(good.begin(), good.begin() + 19)});
    cases.push_back({"cut to 30 bytes", std::vector<uint8_t>(good.begin(), good.begin() + 30)});
    SndBankOptions big;
    big.sizeWord2 = 1 << 30;
    cases.push_back({"size words above the bytes", bank({p}, big)});
    SndBankPatch tiny;
    // Ten frames keep the image short. With a second of sample data behind it, the oversized patch
    // table could still fall inside the image.
    tiny.zones.push_back(zone(8, 10));
    std::vector<uint8_t> table = bank({tiny});
    table[6] = 0xFF; // 255 patches: the table runs outside
    cases.push_back({"patch table outside", table});
    SndBankOptions small;
    // The two size words add up to 10, less than the 20 bytes an image needs at least.
    small.sizeWord1 = 10;
    small.sizeWord2 = 0;
    cases.push_back({"size words below the header", bank({p}, small)});
    for (const Case& c : cases)
    {
        std::string reason;
        EXPECT_EQ(SNDBANK_inspect(c.img.data(), c.img.size(), nullptr, nullptr, &reason), SNDERR_BADHANDLE)
            << c.what;
        EXPECT_FALSE(reason.empty()) << c.what;
    }
}

TEST(SndBankImage, MalformedZonesAreDroppedOthersKept)
{
    struct Case
    {
        const char* what;
        SndBankZone z;
        bool kept;
    };
    std::vector<Case> cases;
    // Every case starts from a valid 100-frame zone and applies its edit to that, so the edit
    // alone decides between kept and dropped.
    auto add = [&](const char* what, bool kept, auto edit)
    {
        SndBankZone z = zone(8, 100);
        edit(z);
        cases.push_back({what, z, kept});
    };
    add("channels 0", false, [](SndBankZone& z) { z.channelsOverride = 0; });
    add("channels 7", false, [](SndBankZone& z) { z.channelsOverride = 7; });
    add("rate 0", false, [](SndBankZone& z) { z.extra.push_back(item(0x84, 0)); });
    // 0x7FFFFFFF + 1 is 0x80000000, which reads back as a negative number from four signed bytes.
    // The LL suffix keeps the addition itself from overflowing int.
    add("negative frames", false, [](SndBankZone& z) { z.framesOverride = 0x7FFFFFFF + 1LL; });
    add("data past the end", false, [](SndBankZone& z) { z.framesOverride = 100000; });
    add("data offset negative", false, [](SndBankZone& z) { z.dataOffsetDelta = -100000; });
    add("gain curve outside", false, [](SndBankZone& z) { z.extra.push_back(item(18, 100000, 4)); });
    add("envelope outside", false,
        [](SndBankZone& z)
        {
            z.extra.push_back(item(9, 1000, 2));
            z.extra.push_back(item(25, 10, 2));
        });
    // Table offsets count from the item's own value, so -30 points back to bytes that are still
    // within the image, and the zone is kept.
    add("tremolo table at a negative offset inside", true,
        [](SndBankZone& z)
        {
            z.extra.push_back(item(29, -30, 2));
            z.extra.push_back(item(30, 4, 1));
        });
    // No item 30 gives the table a length here, so the wild offset is never used and the zone is
    // kept.
    add("tremolo of length 0 is absent", true,
        [](SndBankZone& z) { z.extra.push_back(item(29, 100000, 4)); });
    for (const Case& c : cases)
    {
        // The edited zone sits between two good ones. The third being kept shows that the reader
        // finds the next zone after dropping one.
        SndBankPatch p;
        p.zones.push_back(zone(8, 100));
        p.zones.push_back(c.z);
        p.zones.push_back(zone(8, 100));
        const Seen s = inspect(bank({p}));
        ASSERT_EQ(s.reasons.size(), 3u) << c.what;
        EXPECT_EQ(s.reasons[0], "");
        EXPECT_EQ(s.reasons[1].empty(), c.kept) << c.what << ": " << s.reasons[1];
        EXPECT_EQ(s.reasons[2], "") << c.what;
    }
    // An item cut by the end of the image drops that zone and ends the patch.
    SndBankPatch p;
    p.zones.push_back(zone(8, 10));
    SndBankZone cut = zone(8, 10);
    SndBankItem longItem = item(0x70, 0);
    // The item states a length of nearly 4 GiB but carries only four bytes, so the reader has no
    // way to find what follows it.
    longItem.lengthOverride = 0xFFFFFFFF;
    cut.extra.push_back(longItem);
    p.zones.push_back(cut);
    const Seen s = inspect(bank({p}));
    ASSERT_EQ(s.reasons.size(), 2u);
    EXPECT_EQ(s.reasons[0], "");
    EXPECT_NE(s.reasons[1], "");
}

TEST(SndBankImage, LoopsAndTables)
{
    SndBankPatch p;
    SndBankZone a = zone(8, 100);
    a.loopStart = 50;
    // The last loop frame is 50 + 51 - 1 = 100, while a zone of 100 frames ends at frame 99.
    a.loopLength = 51; // loop end 100 >= frames: plays once
    SndBankZone b = zone(8, 100);
    b.extra.push_back(item(0x86, 10));
    b.extra.push_back(item(0x87, 0)); // length 0: no loop
    SndBankZone c = zone(8, 100);
    c.loopStart = 10;
    // The last loop frame is 10 + 90 - 1 = 99, exactly the final frame, so this loop is kept.
    c.loopLength = 90;
    c.extra.push_back(item(30, 300, 2)); // cut to 255
    c.extra.push_back(item(29, 0, 1));   // table at its own value byte
    c.extra.push_back(item(7, 0, 0));    // length 0 keeps the default
    p.zones = {a, b, c};
    const std::vector<uint8_t> img = bank({p});
    const Seen s = inspect(img);
    // All three zones must be kept, since the indexes below take zones[0] to zones[2] as a, b and
    // c.
    ASSERT_EQ(s.zones.size(), 3u);
    EXPECT_EQ(s.zones[0].loopLength, 0);
    EXPECT_LE(s.zones[1].loopLength, 0);
    EXPECT_EQ(s.zones[2].loopStart, 10);
    EXPECT_EQ(s.zones[2].loopLength, 90);
    EXPECT_EQ(s.zones[2].tremoloLength, 255);
    EXPECT_GE(s.zones[2].tremolo, 0);
    EXPECT_EQ(s.zones[2].root, 60);
    EXPECT_EQ(SNDBANK_pan(0), -16384);
    EXPECT_EQ(SNDBANK_pan(64), 0);
    // There are 64 steps below the centre but only 63 above it. At 256 a step the top would stop
    // at 63 * 256 = 16128, yet 127 has to give the full 16383.
    EXPECT_EQ(SNDBANK_pan(127), 16383);
}

TEST(SndBankImage, Headers)
{
    std::vector<SndBankItem> items = {item(0x82, 2, 1), item(0x84, 32000, 4), item(0x85, 1234, 4),
                                      item(0xA0, 8, 1), item(0x80, 3, 1),     item(0x88, 100, 4)};
    SndBankItem user;
    user.tag = 20;
    user.value = {1, 2, 3};
    items.push_back(user);
    SndBankItem stretch;
    stretch.tag = 0x98;
    stretch.value = {9, 9, 9, 9, 9};
    items.push_back(stretch);
    std::vector<uint8_t> heap(1 << 16);
    // Reading a header puts the stretch data into blocks of the sound heap, so the heap is set up
    // by hand here, with no engine to do it. Its memory is the vector, which must stay alive and
    // unresized.
    SNDHEAP_init(heap.data(), static_cast<uint32_t>(heap.size()));
    const std::vector<uint8_t> pt = SndHeaderPT(items);
    SNDFORMAT f{};
    SNDPATCHRECORD rec{};
    SNDSAMPLEINFO info{};
    ASSERT_EQ(SNDBANK_readheader(pt.data(), pt.size(), nullptr, &f, &rec, &info), kHeaderPT);
    EXPECT_EQ(f.rate, 32000);
    EXPECT_EQ(f.channels, 2);
    EXPECT_EQ(f.codec, 8);
    EXPECT_EQ(rec.variant, 3);
    EXPECT_EQ(info.frames, 1234u);
    EXPECT_EQ(info.position[0], 100u);
    EXPECT_EQ(rec.userCount, 1);
    EXPECT_EQ(rec.userBytes[0], 3u);
    ASSERT_EQ(rec.stretchBytes[0], 5u);
    EXPECT_EQ(static_cast<uint8_t*>(rec.stretch[0])[4], 9);
    // The record owns its heap blocks until this call, and the count of 0 after it shows that none
    // is left.
    SNDBANK_freepatch(&rec);
    EXPECT_EQ(SNDHEAP_blockcount(), 0);

    const std::vector<uint8_t> g = SndHeaderGSTR(items);
    ASSERT_EQ(SNDBANK_readheader(g.data(), g.size(), nullptr, &f, &rec, &info), kHeaderGSTR);
    EXPECT_EQ(f.rate, 32000);
    EXPECT_EQ(rec.sampleFlags, 4);
    // The same items went into this header, including a variant of 3, but this kind of header
    // reports 2.
    EXPECT_EQ(rec.variant, 2);
    // Dropping the last three bytes takes away the end of the item list, which makes the whole
    // header unreadable.
    const std::vector<uint8_t> cut(pt.begin(), pt.end() - 3);
    EXPECT_EQ(SNDBANK_readheader(cut.data(), cut.size(), nullptr, &f, &rec, &info), SNDERR_BADHANDLE);
}

// ---- through the engine ----

TEST_F(SndBank, PlaysAtPitchAndEnds)
{
    ASSERT_EQ(start([](SNDCONFIG& c) { c.softVoices = 8; }), 0);
    SndBankPatch p;
    p.zones.push_back(zone(8, 22050));
    const std::vector<uint8_t> img = bank({p});
    int32_t h = -1;
    SND_lock();
    ASSERT_EQ(SNDBANK_add(&h, img.data(), img.size()), 8);
    SNDPARAMS params{};
    SND_defaultparams(&params);
    // Twelve semitones above the default root of 60 is one octave, so the pitch doubles: 0x2000,
    // against 0x1000 at the root.
    params.note = 72;
    const SNDHANDLE s = SNDBANK_play(h, 0, &params);
    ASSERT_GE(s, 0);
    const int first = SNDVOICE_resolve(s);
    EXPECT_EQ(g_snd.voices[first].finalPitch, 0x2000);
    EXPECT_EQ(SNDBANK_play(h, 1, &params), SNDERR_BADHANDLE) << "index equal to the patch count";
    EXPECT_EQ(SNDBANK_haspatch(h, 0), 1);
    EXPECT_EQ(SNDBANK_size(h), static_cast<int64_t>(img.size()));
    SND_unlock();
    SND_stop(s);
    params.note = 60;
    SND_lock();
    const SNDHANDLE t = SNDBANK_play(h, 0, &params);
    SND_unlock();
    // One second of sound reads as 100, so the time left is in hundredths of a second.
    EXPECT_EQ(SND_timeleft(t), 100);
    pass(0);
    // Half a second of mixed output (the decoder runs ahead of the device by the write-ahead).
    for (int i = 0; i < 200 && g_mix.framesMixed < 22050; ++i)
        pass(10);
    EXPECT_NEAR(SND_timeleft(t), 50, 1);
    for (int i = 0; i < 200 && SND_hasended(t) == 0; ++i)
        pass(10);
    EXPECT_EQ(SND_hasended(t), 1) << "a one-shot ends after its data";
    EXPECT_EQ(SNDBANK_remove(h), 0);
    // A removed bank's handle is dead, so a second removal is an error and not a silent success.
    EXPECT_EQ(SNDBANK_remove(h), SNDERR_BADHANDLE);
}

TEST_F(SndBank, OutOfRangeValuesAreClamped)
{
    ASSERT_EQ(start(), 0);
    SndBankPatch p;
    SndBankZone z = zone(8, 1000);
    // Root 127 played at note 0 is the widest downward step, and the item adds the lowest 16-bit
    // value to it. The base pitch has to stop at -32768, because a wrapped sum could come out as a
    // high pitch.
    z.root = 127;
    z.extra.push_back(item(16, -32768, 2));
    p.zones.push_back(z);
    const std::vector<uint8_t> img = bank({p});
    int32_t h = -1;
    SND_lock();
    SNDBANK_add(&h, img.data(), img.size());
    SNDPARAMS params{};
    SND_defaultparams(&params);
    params.velocity = 200;
    params.note = 0;
    const SNDHANDLE s = SNDBANK_play(h, 0, &params);
    ASSERT_GE(s, 0);
    const SNDVOICE& v = g_snd.voices[SNDVOICE_resolve(s)];
    EXPECT_EQ(v.velocityVolume, 127) << "velocity clamped to 127";
    EXPECT_GT(v.gain, 0.0f);
    EXPECT_EQ(v.basePitch, -32768);
    SND_unlock();
}

TEST_F(SndBank, CodecIdsWithoutDecoder)
{
    // Set before the start so that the device keeps its output from the first frame on.
    device.keepFrames(true);
    ASSERT_EQ(start(), 0);
    SndBankPatch bad, silent;
    // Two unplayable codec ids behave differently: 77 makes the start fail, while 16 starts a
    // voice that gives silence for as long as its data would last.
    bad.zones.push_back(zone(77, 100));
    silent.zones.push_back(zone(16, 22050));
    const std::vector<uint8_t> img = bank({bad, silent});
    int32_t h = -1;
    SND_lock();
    SNDBANK_add(&h, img.data(), img.size());
    SNDPARAMS params{};
    SND_defaultparams(&params);
    EXPECT_EQ(SNDBANK_play(h, 0, &params), SNDERR_NOVOICE);
    uint16_t counts[6];
    EXPECT_EQ(SND_voicecount(counts), 0) << "the failed start keeps no voice";
    const SNDHANDLE s = SNDBANK_play(h, 1, &params);
    SND_unlock();
    ASSERT_GE(s, 0);
    pass(0);
    // 90 steps of 10 ms make 900 ms, just short of the one-second sound. The 30 steps after that
    // reach 1200 ms, past its end.
    for (int i = 0; i < 90; ++i)
        pass(10);
    EXPECT_EQ(SND_hasended(s), 0);
    for (int i = 0; i < 30; ++i)
        pass(10);
    EXPECT_EQ(SND_hasended(s), 1) << "a second of silence, then the voice is free";
    for (int16_t v : device.keptFrames())
        ASSERT_EQ(v, 0);
}

TEST_F(SndBank, TableFullMoveAndRemoveAll)
{
    device.keepFrames(true);
    ASSERT_EQ(start([](SNDCONFIG& c) { c.bankSlots = 2; }), 0);
    SndBankPatch p;
    p.zones.push_back(zone(8, 44100));
    std::vector<uint8_t> img = bank({p});
    // c starts at 5, which is no error code, so the checks below show that a failed add overwrites
    // the handle with its error.
    int32_t a = -1, b = -1, c = 5;
    SND_lock();
    EXPECT_EQ(SNDBANK_add(&a, img.data(), img.size()), 8);
    EXPECT_EQ(SNDBANK_add(&b, img.data(), img.size()), 8);
    EXPECT_EQ(SNDBANK_add(&c, img.data(), img.size()), SNDERR_NOVOICE);
    EXPECT_EQ(c, SNDERR_NOVOICE);
    std::vector<uint8_t> bad(img.begin(), img.begin() + 30);
    // Frees a slot first, so the cut image is refused for its bytes and not because the table is
    // full.
    EXPECT_EQ(SNDBANK_remove(b), 0);
    EXPECT_EQ(SNDBANK_add(&c, bad.data(), bad.size()), SNDERR_BADHANDLE);
    EXPECT_EQ(c, SNDERR_BADHANDLE);
    SNDPARAMS params{};
    SND_defaultparams(&params);
    const SNDHANDLE s = SNDBANK_play(a, 0, &params);
    ASSERT_GE(s, 0);
    std::vector<uint8_t> moved(img.size());
    // A target one byte too small is refused before anything changes, and the playing voice goes
    // on.
    EXPECT_EQ(SNDBANK_move(moved.data(), a, img.size() - 1), SNDERR_NOVOICE);
    EXPECT_EQ(SND_hasended(s), 0);
    // From here the bank lives in moved, which the test owns and must keep until the bank is
    // removed.
    EXPECT_EQ(SNDBANK_move(moved.data(), a, moved.size()), 0);
    EXPECT_EQ(SND_hasended(s), 1) << "voices of a moved bank stop first";
    std::fill(img.begin(), img.end(), 0xCD); // the old buffer is gone
    const SNDHANDLE t = SNDBANK_play(a, 0, &params);
    ASSERT_GE(t, 0);
    SND_unlock();
    pass(0);
    pass(10);
    bool sound = false;
    for (int16_t v : device.keptFrames())
        sound = sound || v != 0;
    EXPECT_TRUE(sound) << "plays from the new buffer";
    SND_lock();
    // Handle -1 stands for all banks. Their voices stop too, and the old handles no longer work.
    EXPECT_EQ(SNDBANK_remove(-1), 0);
    EXPECT_EQ(SND_hasended(t), 1);
    EXPECT_EQ(SNDBANK_haspatch(a, 0), SNDERR_BADHANDLE);
    SND_unlock();
}

TEST_F(SndBank, TwoMatchingZonesShareOneHandle)
{
    ASSERT_EQ(start([](SNDCONFIG& c) { c.softVoices = 8; }), 0);
    SndBankPatch p;
    p.zones.push_back(zone(8, 44100));
    p.zones.push_back(zone(10, 44100));
    SndBankZone high = zone(8, 100);
    // The default note is 60, so only the first two zones match. They start as two voices behind
    // the one handle that SNDBANK_play returns.
    high.noteLo = 100; // does not match note 60
    p.zones.push_back(high);
    const std::vector<uint8_t> img = bank({p});
    int32_t h = -1;
    SND_lock();
    SNDBANK_add(&h, img.data(), img.size());
    SNDPARAMS params{};
    SND_defaultparams(&params);
    const SNDHANDLE s = SNDBANK_play(h, 0, &params);
    ASSERT_GE(s, 0);
    uint16_t counts[6];
    EXPECT_EQ(SND_voicecount(counts), 2);
    SND_unlock();
    EXPECT_GE(SND_stop(s), 0);
    EXPECT_EQ(SND_voicecount(counts), 0) << "stopping the handle stops both sounds";
}

TEST_F(SndBank, RandomDrawsOnlyForNonZeroSpreads)
{
    ASSERT_EQ(start(), 0);
    SndBankPatch p;
    p.zones.push_back(zone(8, 100));
    SndBankPatch q;
    SndBankZone z = zone(8, 100);
    z.extra.push_back(item(13, 20, 1));
    q.zones.push_back(z);
    const std::vector<uint8_t> img = bank({p, q});
    int32_t h = -1;
    SND_lock();
    SNDBANK_add(&h, img.data(), img.size());
    SNDPARAMS params{};
    SND_defaultparams(&params);
    SND_randomseed(7);
    // This is the first number after seeding with 7. If a start after the same seeding draws
    // nothing, the next SND_random gives this number again; if it draws, the sequence has moved
    // on.
    const uint32_t expected = SND_random();
    SND_randomseed(7);
    SND_stop(SNDBANK_play(h, 0, &params));
    EXPECT_EQ(SND_random(), expected) << "no draw for a spread of 0";
    SND_randomseed(7);
    SND_stop(SNDBANK_play(h, 1, &params));
    EXPECT_NE(SND_random(), expected) << "one draw for the pan spread";
    SND_unlock();
}

TEST_F(SndBank, EveryFailedAllocationOfAStartFailsItAndTakesNothing)
{
    ASSERT_EQ(start(), 0);
    struct Case
    {
        const char* what;
        SndBankZone zone;
    };
    const Case cases[] = {
        {"pcm16", zone(8, 2205)},
        {"adpcm", zone(10, 2205)},
        {"linear-predictive", zone(4, 2205)},
        {"stereo pcm16", zone(8, 2205, 2)},
    };
    std::vector<SndBankPatch> patches;
    // Patches go in case by case, so the index p below picks both the case and its patch.
    for (const Case& c : cases)
        patches.push_back(SndBankPatch{{c.zone}});
    const std::vector<uint8_t> img = bank(patches);
    int32_t h = -1;
    SND_lock();
    ASSERT_EQ(SNDBANK_add(&h, img.data(), img.size()), 8);
    SND_unlock();
    SNDPARAMS params{};
    SND_defaultparams(&params);
    params.lowpass = 4000; // the start makes both filters too
    params.highpass = 200;
    for (int p = 0; p < static_cast<int>(std::size(cases)); ++p)
    {
        SCOPED_TRACE(cases[p].what);
        // Taken before the failures begin. Each failed start, and the stopped voice at the end,
        // must bring the heap back to this count.
        const int32_t blocks = SNDHEAP_blockcount();
        int n = 1;
        // Fails the first allocation of the start, then the second, and so on, until n is larger
        // than the number of allocations and the start succeeds.
        for (; n < 64; ++n)
        {
            SND_lock();
            // The lock is held from arming the failure to clearing it, so that other engine work
            // under the same lock can't use up the count.
            SNDHEAP_failnth(static_cast<uint32_t>(n));
            const SNDHANDLE s = SNDBANK_play(h, p, &params);
            const bool fired = SNDHEAP_failfired();
            SNDHEAP_failnth(0);
            SND_unlock();
            if (!fired)
            {
                // Every allocation of the start succeeded: codec node, resampler, filters.
                ASSERT_GE(s, 0);
                // Mixer channels share their index with voices, so the resolved voice number finds
                // the channel.
                const SNDCHANNEL& ch = g_mix.channels[SNDVOICE_resolve(s)];
                EXPECT_NE(ch.resampler, nullptr);
                EXPECT_NE(ch.lowpass, nullptr);
                EXPECT_NE(ch.highpass, nullptr);
                SND_stop(s);
                break;
            }
            EXPECT_EQ(s, SNDERR_NOVOICE) << "allocation " << n;
            EXPECT_EQ(SNDHEAP_blockcount(), blocks) << "allocation " << n;
            uint16_t counts[6];
            EXPECT_EQ(SND_voicecount(counts), 0) << "allocation " << n;
        }
        // n is the first number that no allocation reached, so 5 means that at least four
        // allocations were made and each was failed once.
        EXPECT_GE(n, 5) << "at least codec node, resampler and two filters";
        EXPECT_EQ(SNDHEAP_blockcount(), blocks) << "a stopped voice gives everything back";
    }
    SND_lock();
    EXPECT_EQ(SNDBANK_remove(h), 0);
    SND_unlock();
}
