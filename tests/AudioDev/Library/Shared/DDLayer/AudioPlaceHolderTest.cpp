/*
 * Checks the place holders that stand for played sounds and the list that holds them, ranks them
 * by key and gives at most 64 of them a voice. The tests write small maps and banks shaped for one
 * case, play them through the body, step time with Frame and read the outcome through Find. A
 * stopped sound is collected by a later frame, after which its handle finds nothing, so handles
 * rather than pointers are used past a stop. The thread test runs the same machinery against the
 * real service thread, and the last test checks the ranking's selection on plain arrays without an
 * engine.
 */
#include "AudioDev/AudioBodyFixture.h"

#include "SoundEngine/SndBank.h"

#include <algorithm>
#include <chrono>
#include <set>
#include <thread>

namespace
{

using Sound = audiomap::Sound;

class PlaceHolderTest : public AudioBodyTest
{
protected:
    // The segments a sequence place holder gives, asked as its stream asks (under the engine lock).
    static std::vector<uint32_t> Segments(CAudioPlaceHolder* ph, int most)
    {
        // The first entry is the sample chosen when the sound was played, and up to most further
        // ones come from NextSegment, so asking for 300 can give 301. NextSegment moves the
        // sequence on, so a second walk over the same place holder would continue and not start
        // over.
        std::vector<uint32_t> samples{ph->Sample().sample};
        SND_lock();
        for (int i = 0; i < most; ++i)
        {
            uint32_t sample = 0;
            Bank::CBank* bank = nullptr;
            if (!ph->NextSegment(&sample, &bank))
                break;
            EXPECT_NE(bank, nullptr);
            samples.push_back(sample);
        }
        SND_unlock();
        return samples;
    }
    // Priority 50 is what the key checks below count on: a key is the priority in the upper 16
    // bits and 0xFFFF less the distance in the lower 16.
    static Sound Make(uint32_t id, uint16_t flags, std::vector<audiomap::Variant> variants,
                      uint32_t priority = 50)
    {
        Sound s;
        s.id = id;
        s.flags = flags;
        s.priority = priority;
        s.variants = std::move(variants);
        return s;
    }
};

TEST_F(PlaceHolderTest, HandlesOfDestroyedPlaceHoldersFailEveryLookupAndGenerationsWrap)
{
    const uint32_t a = Play(crowd, 7);
    ASSERT_NE(a, 0u);
    ASSERT_TRUE(body->StopSound(a));
    Frame(); // collected
    const uint32_t b = Play(crowd, 7);
    // A handle has the slot in its low half and a generation in its high half. Reusing the slot
    // changes the generation, which is what makes the old handle fail although its slot is
    // occupied again.
    ASSERT_EQ(b & 0xFFFF, a & 0xFFFF) << "the slot is reused";
    ASSERT_NE(b, a);
    const TbVector3 p{1, 2, 3};
    EXPECT_EQ(Find(a), nullptr);
    EXPECT_FALSE(body->StopSound(a));
    EXPECT_EQ(body->SetSoundPosition(a, &p, &p), 0u);
    // Setters answer with the handle they acted on, so 0 means that nothing was found.
    EXPECT_EQ(body->SetSoundControl(a, 1, 5), 0u);
    SetSoundVolumeCommand volume(0.5f, a);
    EXPECT_FALSE(body->Execute(&volume));
    EXPECT_NE(Find(b), nullptr);
    EXPECT_EQ(Find(0), nullptr);
    EXPECT_EQ(Find(b & 0xFFFF), nullptr) << "a high half of 0 is never valid";

    // With the counter at its maximum the next place holder wraps to 1 and skips 0, which keeps
    // every handle different from the 0 that means none.
    List().SetGeneration(AudioPlaceHlderLst::kMaxGeneration);
    const uint32_t c = Play(crowd, 7);
    EXPECT_EQ(c >> 16, 1u);
}

TEST_F(PlaceHolderTest, KindsFollowTheSoundAndRequestFlags)
{
    // The kind comes from the sound's own flags unless the request overrides them: sound 3 is a
    // sequence of kind 2, but with kSingle it plays as the plain kind 3.
    struct Case
    {
        uint32_t sound;
        uint32_t flags;
        int kind;
    } cases[] = {
        {1, 0, 3}, {3, 0, 2}, {4, 0, 5}, {5, 0, 3}, {6, 0, 5}, {3, PlayFlag::kSingle, 3},
    };
    for (const Case& c : cases)
    {
        const uint32_t h = Play(crowd, c.sound, {}, c.flags);
        ASSERT_NE(Find(h), nullptr) << c.sound;
        EXPECT_EQ(Find(h)->KindNumber(), c.kind) << c.sound << " flags " << c.flags;
    }
    // A request for a list of pairs gets the sentence kind 5, whatever kind its sounds would have
    // alone.
    const CLstSntnc::Pair pairs[] = {{crowd, 1}};
    const ListPlayRequest list(pairs, 1);
    EXPECT_EQ(Find(body->Play(0, &list))->KindNumber(), 5);
}

TEST_F(PlaceHolderTest, RandomSequencesRepeatWithTwoVariantsNeverWithThree)
{
    const uint32_t two = RegisterMap("two", CrowdBankMap({Make(1, 0x6, {Plays(1), Plays(2)})}));
    auto repeats = [](const std::vector<uint32_t>& s)
    {
        int n = 0;
        // Counts neighbours that are equal: 1, 1, 2, 2, 2 gives 3.
        for (size_t i = 1; i < s.size(); ++i)
            n += s[i] == s[i - 1];
        return n;
    };
    const std::vector<uint32_t> three = Segments(Find(Play(crowd, 4)), 300);
    // The starting sample and all 300 segments asked for: a random sequence does not run out.
    ASSERT_EQ(three.size(), 301u);
    EXPECT_EQ(repeats(three), 0);
    // If two variants could not repeat, they would strictly alternate and the count would be 0.
    EXPECT_GT(repeats(Segments(Find(Play(two, 1)), 300)), 0);
}

TEST_F(PlaceHolderTest, OnlyTheSixtyFourLargestKeysHoldVoicesAndTheRestGetThemBack)
{
    const TbVector3 at{0, 0, 0}, front{0, 0, 1}, top{0, 1, 0}, still{};
    ASSERT_TRUE(body->SetListener(0, 1, &at, &front, &top, &still));
    // All 70 have the same priority, so the distance k alone decides the order, and the nearest 64
    // should win.
    std::vector<uint32_t> h;
    for (int k = 1; k <= 70; ++k)
        h.push_back(Play(crowd, 7, {0, 0, static_cast<float>(k)}));
    Frame();
    EXPECT_EQ(List().ActiveVoices(), 64);
    EXPECT_EQ(List().StartedVoices(), 64);
    for (int k = 1; k <= 70; ++k)
        EXPECT_EQ(Find(h[k - 1])->Voice() != 0, k <= 64) << k;
    // For priority 50 at distance 1 the low half is 0xFFFE. The lowest key still holding a voice
    // belongs to distance 64.
    EXPECT_EQ(List().Ranked(0)->Key(), (50u << 16) | (0xFFFF - 1));
    EXPECT_EQ(List().LowestKey(), (50u << 16) | (0xFFFF - 64));
    // Stopping the six nearest frees six voices, exactly enough for the sounds at 65 to 70 that
    // had none.
    for (int k = 1; k <= 6; ++k)
        body->StopSound(h[k - 1]);
    Frame();
    EXPECT_EQ(List().ActiveVoices(), 64);
    for (int k = 65; k <= 70; ++k)
        EXPECT_NE(Find(h[k - 1])->Voice(), 0u) << k;
}

TEST_F(PlaceHolderTest, ASoundRegainingItsVoiceFollowsItsTimeline)
{
    // A 4-second sound in a bank of its own, far from the listener; 64 nearer looping sounds
    // take the voices until they stop at 2.5 s or 3.5 s.
    WriteBank("long", {std::vector<int16_t>(4 * 22050, 1000)});
    audiomap::Map m;
    m.banks = {{"sound\\Banks\\long", 0}};
    audiomap::Group g;
    g.sounds = {Make(1, 0, {Plays(1)})};
    // The sound plays at 500, so its range has to reach beyond that.
    g.sounds[0].variants[0].distance = 1000;
    m.groups.push_back(g);
    const uint32_t longCategory = RegisterMap("long", m);
    for (const uint32_t stopAt : {2500u, 3500u})
    {
        const uint32_t sound = Play(longCategory, 1, {0, 0, 500});
        CAudioPlaceHolder* ph = Find(sound);
        ASSERT_EQ(ph->Length(), 4000u);
        // The end time is fixed from the play on, so taking off the 4000 ms length gives the start
        // of the timeline.
        const uint32_t start = ph->EndTime() - 4000;
        std::vector<uint32_t> blockers;
        // At distance 1 and equal priority these rank above the sound at 500 and fill all 64
        // voices.
        for (int k = 0; k < 64; ++k)
            blockers.push_back(Play(crowd, 7, {0, 0, 1}));
        Frame();
        EXPECT_EQ(ph->Voice(), 0u);
        while (TbNow() - start < stopAt)
            Frame();
        for (uint32_t b : blockers)
            body->StopSound(b);
        Frame();
        ASSERT_EQ(Find(sound), ph);
        // The position has moved on with the clock although no voice was playing; the 20 ms leave
        // room for the frames around the stop.
        EXPECT_NEAR(ph->TimelinePosition(), stopAt, 20);
        // Regained at 2.5 s, the voice starts with 1.5 s still to play. At 3.5 s only half a
        // second is left, and the sound stays silent although voices are free.
        EXPECT_EQ(ph->Voice() != 0, stopAt == 2500u) << stopAt;
        body->StopSound(sound);
        Frame();
    }
}

TEST_F(PlaceHolderTest, SwitchesChooseByTheirControl)
{
    Sound miss = Make(1, 0x406, {Plays(1), Plays(2)});
    miss.control = 1;
    // A link names the next variant and the control range that selects it: variant 2 for values 10
    // to 20. The control starts at 0, which lies outside.
    miss.variants[0].links = {{2, 10, 20}};
    Sound chain = Make(2, 0x406, {Plays(1), Plays(2), Plays(3), Plays(4)});
    chain.control = 1;
    chain.variants[0].links = {{2, 0, 100}};
    chain.variants[1].links = {{3, 0, 100}};
    Sound zero = Make(3, 0x406, {Plays(1), Plays(2), Plays(3)});
    zero.control = 1;
    // Both links match control 0, so the weights have to decide, and both are set to 0 below. A
    // draw over that sum has no range to draw from.
    zero.variants[0].links = {{2, 0, 100}, {3, 0, 100}};
    zero.variants[1].weight = zero.variants[2].weight = 0;
    const uint32_t c = RegisterMap("switch", CrowdBankMap({miss, chain, zero}));

    // A control value in no link's range: nothing to play, control 0 becomes 127.
    CAudioPlaceHolder* ph = Find(Play(c, 1));
    ASSERT_NE(ph, nullptr);
    EXPECT_TRUE(ph->State() & PhState::kNoSample);
    EXPECT_EQ(ph->Controls()->values[0], 127);
    Frame();
    EXPECT_EQ(List().ActiveVoices(), 0);

    // The chain goes 1 -> 2 -> 3 and ends at variant 3, which has no links.
    CAudioPlaceHolder* ch = Find(Play(c, 2));
    ASSERT_EQ(ch->KindNumber(), 1);
    // The link from 1 to 2 is already taken when Play returns, so the walk starts with 2. Variant
    // 4 is not reached because no link leads to it.
    EXPECT_EQ(Segments(ch, 10), (std::vector<uint32_t>{2, 3}));
    EXPECT_TRUE(ch->AtEndOfSequence());

    // Candidates whose weights sum to 0: the first one.
    for (int i = 0; i < 20; ++i)
        EXPECT_EQ(Find(Play(c, 3))->Sample().sample, 2u);

    // The data set's switch plays variant 2 at control 0; a later control changes no variant.
    const uint32_t s = Play(crowd, 5, {}, PlayFlag::kNonPositional);
    EXPECT_EQ(Find(s)->Sample().sample, 2u);
    EXPECT_EQ(body->SetSoundControl(s, 1, 70), s);
    EXPECT_EQ(Find(s)->Controls()->values[0], 70);
    EXPECT_EQ(Find(s)->Sample().sample, 2u);
}

TEST_F(PlaceHolderTest, OrderedSequencesEndAfterTheirLastVariantUnlessTheyLoop)
{
    // The two flag values differ only in 0x8, the bit that makes the sequence loop.
    const uint32_t c = RegisterMap("ordered", CrowdBankMap({Make(1, 0x14, {Plays(4), Plays(5), Plays(1)}),
                                                            Make(2, 0x1C, {Plays(4), Plays(5)})}));
    CAudioPlaceHolder* once = Find(Play(c, 1));
    EXPECT_EQ(Segments(once, 10), (std::vector<uint32_t>{4, 5, 1}));
    EXPECT_TRUE(once->AtEndOfSequence());
    // Four segments after the first one, so the order wraps twice: 4, 5, 4, 5, 4.
    EXPECT_EQ(Segments(Find(Play(c, 2)), 4), (std::vector<uint32_t>{4, 5, 4, 5, 4}));
}

TEST_F(PlaceHolderTest, ConcurrentSentenceSpawnsChildrenKeepsFourAndSurvivesAFullList)
{
    Sound s = Make(1, 0x4, {Plays(4)});
    // The wide range keeps the sentence in hearing when it is moved to x = 5 further down.
    s.variants[0].distance = 1000;
    const uint32_t c = RegisterMap("sentence", CrowdBankMap({s}));
    const uint32_t h = Play(c, 1);
    auto* sentence = static_cast<CConcurrentSentence*>(Find(h));
    ASSERT_EQ(sentence->KindNumber(), 5);
    auto live = [&]
    {
        int n = 0;
        // Counts filled child slots; a filled slot can still hold the handle of a child that has
        // since gone.
        for (int i = 0; i < CConcurrentSentence::kChildren; ++i)
            n += sentence->Children()[i] != 0;
        return n;
    };
    for (int frame = 1; frame <= 4; ++frame)
    {
        // Each frame adds one child, so after frame 3 there are three children and, with the
        // sentence itself, four place holders in use.
        Frame();
        EXPECT_EQ(live(), frame);
        EXPECT_EQ(List().Used(), frame + 1);
    }
    EXPECT_EQ(List().ActiveVoices(), 3) << "a child gets its voice in the frame after it was made";
    Frame();
    EXPECT_EQ(live(), 4);
    // That is the sentence, its four kept children and the stopped fifth, which stays in the list
    // until the next update collects it.
    EXPECT_EQ(List().Used(), 6) << "the fifth child is made and stopped at once";
    Frame();
    EXPECT_EQ(List().Used(), 6) << "the stopped one is collected as the next is made";

    // A full list: no child, the message, and the sentence goes on.
    for (int i = List().Used(); i < AudioPlaceHlderLst::kMaxPlaceHolders; ++i)
        ASSERT_NE(Play(crowd, 7), 0u);
    AudioRecorder::Clear();
    for (int i = 0; i < 4; ++i)
        body->StopSound(sentence->Children()[i]);
    Frame();
    Frame();
    // Losing all its children does not finish a sentence; only the stop below ends it.
    EXPECT_EQ(Find(h), sentence);
    EXPECT_FALSE(sentence->State() & PhState::kFinished);
    // Moving the sentence moves its children.
    const TbVector3 p{5, 0, 0};
    ASSERT_EQ(body->SetSoundPosition(h, &p, nullptr), h);
    for (int i = 0; i < 4; ++i)
    {
        // The children were stopped above, so a slot may hold a handle that finds nothing; only
        // those still found are checked.
        if (CAudioPlaceHolder* child = Find(sentence->Children()[i]))
        {
            EXPECT_EQ(child->Position().x, 5.0f);
        }
    }
    ASSERT_TRUE(body->StopSound(h));
    Frame();
    EXPECT_EQ(Find(h), nullptr);
}

TEST_F(PlaceHolderTest, AFullListRefusesThe257thPlaceHolder)
{
    // Starts at 1 and so makes 255 place holders, which leaves the last place for the bed.
    for (int i = 1; i < AudioPlaceHlderLst::kMaxPlaceHolders; ++i)
        ASSERT_NE(Play(crowd, 7), 0u) << i;
    const uint32_t bed = Play(crowd, 2); // priority 40: the cheer may replace it
    ASSERT_NE(bed, 0u);
    EXPECT_EQ(List().Blocks(), 2);
    AudioRecorder::Clear();
    // The replaced sound stays in the list until the update, so its successor needs a place of its
    // own. There is none, and the bed's handle comes back although the cheer's priority is the
    // higher one.
    EXPECT_EQ(Play(crowd, 1, {}, 0, bed), bed);
    EXPECT_NE(AudioRecorder::Printed().find("SOUND failed to add new PH block!\n"), std::string::npos);
    EXPECT_EQ(List().Used(), 256);
    EXPECT_EQ(List().Peak(), 256);
    EXPECT_EQ(List().Looping(), 256);
    // Without a previous handle to return, the refusal shows as 0.
    EXPECT_EQ(Play(crowd, 7), 0u);
}

TEST_F(PlaceHolderTest, ABankStillLoadingKeepsThePlaceHolderWaiting)
{
    WriteBank("late", {std::vector<int16_t>(22050, 500)});
    audiomap::Map m;
    m.banks = {{"sound\\Banks\\late", 0}};
    audiomap::Group g;
    g.sounds = {Make(1, 0x200, {Plays(1)})};
    m.groups.push_back(g);
    folder.Write("audio/banks/late.map", audiomap::WriteCombinedMap(m));
    ITbStreamControl* loads = nullptr;
    GetStreamControlCommand get(&loads);
    body->Execute(&get);
    loads->EnableStreaming(0); // the bank waits in the load queue
    uint32_t id = 0;
    ASSERT_TRUE(body->RegisterCategory("Banks\\", "late", &id));
    // Guards the test itself: if the bank had loaded at once, there would be nothing to wait for.
    ASSERT_GT(TbLoadQueueCount(), 0);
    CAudioPlaceHolder* ph = Find(Play(id, 1));
    ASSERT_NE(ph, nullptr);
    EXPECT_TRUE(ph->State() & PhState::kWaitBank);
    int frames = 0;
    // Waiting has no effect on the place holder however many frames pass: it is neither dropped
    // nor given a voice while the queue stands still.
    Frames(20);
    EXPECT_EQ(ph->Voice(), 0u);
    EXPECT_TRUE(ph->State() & PhState::kWaitBank);
    loads->EnableStreaming(1);
    // The limit of 200 frames turns a load that does not finish into a failed check below instead
    // of an endless loop.
    while ((ph->State() & PhState::kWaitBank) && frames < 200)
    {
        EXPECT_EQ(ph->Voice(), 0u);
        Frame();
        ++frames;
    }
    EXPECT_FALSE(ph->State() & PhState::kWaitBank);
    EXPECT_NE(ph->Voice(), 0u);
    // 22050 samples at 22050 Hz are 1000 ms, a length known only once the bank is there.
    EXPECT_EQ(ph->Length(), 1000u);
    // Frame updates first and then moves the clock on by 10 ms, so the update that found the bank
    // ran at TbNow() - 10.
    EXPECT_EQ(ph->EndTime(), TbNow() - 10 + 1000) << "the timeline starts when the bank is there";
}

TEST_F(PlaceHolderTest, AVoiceTheModuleRefusesIsLostForThatFrameOnly)
{
    // Sample 9 of a bank of five: the engine refuses every start.
    const uint32_t c = RegisterMap("refused", CrowdBankMap({Make(1, 0x8, {Plays(9)})}));
    const uint32_t h = Play(c, 1);
    for (int frame = 0; frame < 3; ++frame)
    {
        Frame();
        ASSERT_NE(Find(h), nullptr);
        EXPECT_EQ(Find(h)->Voice(), 0u);
        // A refusal leaves neither flag: kFinished would have the sound collected, and kActive
        // would claim a voice it does not have.
        EXPECT_FALSE(Find(h)->State() & (PhState::kFinished | PhState::kActive));
        EXPECT_EQ(List().Ranked(0), Find(h)) << "it competes again";
    }
}

TEST_F(PlaceHolderTest, RangesAndKeysStayDefined)
{
    Sound pan = Make(1, 0x200, {Plays(1)});
    // A range of zero width has to give its one value, with no random draw over an empty span.
    pan.variants[0].panMin = pan.variants[0].panMax = 30;
    Sound far = Make(2, 0, {Plays(1)});
    far.variants[0].distance = 100000;
    Sound volumes = Make(3, 0, {Plays(1)});
    volumes.variants[0].volumeMin = 120; // reversed and above 100
    volumes.variants[0].volumeMax = 90;
    volumes.variants[0].pitchMin = 5;
    volumes.variants[0].pitchMax = -5;
    const uint32_t c = RegisterMap("ranges", CrowdBankMap({pan, far, volumes}));

    EXPECT_EQ(Find(Play(c, 1))->PanPercent(), 30u);
    // 0xFFFF less 70000 would be negative. The low half stops at 1 instead, so a very distant
    // sound ranks last within its priority and does not borrow from the priority bits.
    CAudioPlaceHolder* distant = Find(Play(c, 2, {70000, 0, 0}));
    EXPECT_TRUE(distant->CheckAudible(TbNow()));
    EXPECT_EQ(distant->Key(), (50u << 16) | 1u);
    for (int i = 0; i < 50; ++i)
    {
        CAudioPlaceHolder* v = Find(Play(c, 3));
        // The reversed range 120 to 90 is read as 90 to 120 and capped at 100, and the pitch range
        // 5 to -5 as -5 to 5. The draw is random, hence the 50 rounds.
        EXPECT_GE(v->Volume(), 90);
        EXPECT_LE(v->Volume(), 100);
        EXPECT_GE(v->Pitch(), -5);
        EXPECT_LE(v->Pitch(), 5);
        body->StopSound(v->Handle());
        Frame();
    }

    // Positions that are not numbers are ignored, at the request and later.
    const float nan = std::nanf("");
    CAudioPlaceHolder* ph = Find(Play(c, 2, {nan, 0, 0}));
    // The bad request still plays, at the origin.
    EXPECT_EQ(ph->Position().x, 0.0f);
    const TbVector3 good{3, 4, 0}, bad{nan, 1, 1};
    body->SetSoundPosition(ph->Handle(), &good, nullptr);
    body->SetSoundPosition(ph->Handle(), &bad, &bad);
    // The position that was not a number left the last good one in place.
    EXPECT_EQ(ph->Position().x, 3.0f);
    EXPECT_TRUE(ph->CheckAudible(TbNow()));
    // (3, 4, 0) is 5 away from the origin, since 9 + 16 = 25, which gives a low half of 0xFFFF -
    // 5.
    EXPECT_EQ(ph->Key() & 0xFFFF, 0xFFFFu - 5);
}

TEST_F(PlaceHolderTest, OneToOneRequestsEachKeepTheirOwnSample)
{
    // One request more than there are records, so the fifth takes the record the first one used.
    // The first must keep its sample 1 all the same.
    const uint32_t sounds[] = {1, 2, 3, 4, 3};
    for (uint32_t s : sounds)
        EXPECT_EQ(Play(gui, s), 0u) << "fire and forget";
    EXPECT_EQ(TbMapStreamer::Instance().Category(gui)->LastOneToOne(), 1) << "four records rotate";
    Frame();
    // A multiset, because the order in the ranking does not matter here but sample 3 has to appear
    // twice.
    std::multiset<uint32_t> samples;
    for (int i = 0; i < List().Audible(); ++i)
        samples.insert(List().Ranked(i)->Sample().sample);
    EXPECT_EQ(samples, (std::multiset<uint32_t>{1, 2, 3, 3, 4}));
    EXPECT_EQ(List().ActiveVoices(), 5);
}

TEST_F(PlaceHolderTest, ListSentencesPlayTheirPairsInOrderAndEndAtAMissingOne)
{
    // The fourth pair names a sound the map lacks. The sentence ends there and does not skip on to
    // the fifth, so three segments come out of five pairs.
    const CLstSntnc::Pair pairs[] = {{crowd, 3}, {gui, 2}, {crowd, 1}, {crowd, 99}, {gui, 1}};
    const ListPlayRequest request(pairs, 5);
    const uint32_t h = body->Play(0, &request);
    CAudioPlaceHolder* ph = Find(h);
    ASSERT_NE(ph, nullptr);
    const std::vector<uint32_t> segments = Segments(ph, 10);
    ASSERT_EQ(segments.size(), 3u);
    EXPECT_EQ(segments[0], 4u);
    EXPECT_EQ(segments[1], 2u);
    // Sound 1 picks its variant at random, so any of samples 1 to 3 is right.
    EXPECT_GE(segments[2], 1u);
    EXPECT_LE(segments[2], 3u);
    EXPECT_TRUE(ph->AtEndOfSequence());

    std::vector<CLstSntnc::Pair> many(17, CLstSntnc::Pair{crowd, 1});
    const ListPlayRequest tooLong(many.data(), 17);
    // Seventeen pairs are more than a sentence takes. The request is refused as a whole, not cut
    // short, and the running sentence keeps its handle.
    EXPECT_EQ(body->Play(h, &tooLong), h);
    EXPECT_EQ(List().Used(), 1);
}

TEST_F(PlaceHolderTest, ASequenceFinishesWithItsLastSegment)
{
    const uint32_t h = Play(crowd, 3, {}, PlayFlag::kNonPositional);
    Frame();
    ASSERT_NE(Find(h)->Voice(), 0u);
    int frames = 0;
    // The 400 frames bound the loop, so a sequence that does not finish fails the check after it.
    while (Find(h) && frames < 400)
    {
        Frame();
        ++frames;
    }
    EXPECT_EQ(Find(h), nullptr);
    // 150 frames of 10 ms are 1.5 s.
    EXPECT_GT(frames, 150) << "both segments played";
}

TEST_F(PlaceHolderTest, PausedSoundsHoldTheirVoiceAndResume)
{
    const uint32_t h = Play(crowd, 7);
    Frame();
    PauseSoundCommand pause(h);
    // Pausing and resuming both answer false although they work, so the effect has to be read from
    // the state.
    EXPECT_FALSE(body->Execute(&pause));
    Frame();
    EXPECT_TRUE(Find(h)->State() & PhState::kPaused);
    // The voice is kept and not given up for the pause, so resuming does not have to compete for
    // one.
    EXPECT_NE(Find(h)->Voice(), 0u);
    ResumeSoundCommand resume(h);
    EXPECT_FALSE(body->Execute(&resume));
    Frame();
    EXPECT_FALSE(Find(h)->State() & PhState::kPaused);
    EXPECT_NE(Find(h)->Voice(), 0u);
}

} // namespace

namespace
{

class PlaceHolderThreadTest : public AudioBodyTest
{
protected:
    // The body must not exist yet, because the test picks the real clock and the service thread
    // before the engine starts.
    PlaceHolderThreadTest() { createBody = false; }
};

// Sequences destroyed while the engine's service thread asks them for segments: each goes with
// its stream stopped under the engine lock first, so no callback reaches a destroyed record.
TEST_F(PlaceHolderThreadTest, SequencesDestroyedMidSegmentOnTheServiceThread)
{
    SNDOUT_setclock(&host::systemSoundClock());
    SNDOUT_usethread(true);
    ASSERT_TRUE(Create());
    SetSoundDataSuffixCommand suffix("");
    body->Execute(&suffix);
    uint32_t id = 0;
    ASSERT_TRUE(body->RegisterCategory("Banks\\", "crowd", &id));
    std::vector<uint32_t> live;
    // A fixed seed makes the same choices in every run; only the timing against the service thread
    // varies.
    uint32_t x = 1;
    int destroyed = 0;
    // At least 400 rounds of churn (a few seconds of the service thread's work), more on a slow machine
    // until more than 100 sequences went mid-use; 20,000 rounds end a run where none can be stopped.
    for (int round = 0; round < 20000 && (round < 400 || destroyed <= 100); ++round)
    {
        x = x * 1664525u + 1013904223u;
        // Keeps up to 40 sequences going, so the service thread has many to ask for segments when
        // one is stopped.
        if (live.size() < 40)
        {
            const PlayRequest request(id, (x >> 16) % 2 ? 4 : 3, {}, PlayFlag::kNonPositional);
            live.push_back(body->Play(0, &request));
        }
        if ((x >> 8) % 3 == 0 && !live.empty())
        {
            const size_t k = (x >> 4) % live.size();
            // Adds 1 only if the sequence was still there. Some end by themselves and leave a
            // stale handle in live, and those stops return false and do not count.
            destroyed += body->StopSound(live[k]);
            live.erase(live.begin() + static_cast<std::ptrdiff_t>(k));
        }
        UpdateCommand update;
        body->Execute(&update);
        // Pauses of 2 to 9 ms shift the stops against the service thread's passes.
        std::this_thread::sleep_for(std::chrono::milliseconds(2 + (x >> 24) % 8));
    }
    EXPECT_GT(destroyed, 100);
    // The body goes while the thread is still running, so the sequences left over are destroyed
    // under the same conditions.
    body->Release();
    body = nullptr;
    SNDOUT_usethread(false);
}

} // namespace

// The ranking's selection against the plain insertion it stands for: each (key, list place) in
// list order goes after every entry of at least its key, and a full array drops its lowest.
TEST(PlaceHolderRanking, SelectionKeepsWhatInsertingInListOrderKeeps)
{
    uint32_t x = 99;
    auto next = [&x]
    {
        x = x * 1664525u + 1013904223u;
        // The lowest bits of such a generator repeat after few steps, so they are dropped.
        return x >> 8;
    };
    // The counts lie on both sides of each capacity, with 63, 64 and 65 around the largest, and 0
    // for an empty list.
    for (int count : {0, 1, 5, 63, 64, 65, 130, 256})
        for (int capacity : {1, 7, 64})
            for (uint32_t distinct : {2u, 40u, 100000u}) // many ties, some, almost none
            {
                SCOPED_TRACE(testing::Message() << count << " " << capacity << " " << distinct);
                std::vector<uint32_t> keys;
                for (int i = 0; i < count; ++i)
                    keys.push_back(1 + next() % distinct);
                std::vector<std::pair<uint32_t, int>> plain; // key, list place
                for (int i = 0; i < count; ++i)
                {
                    // A key equal to the lowest kept one is turned away as well: on a tie the
                    // earlier place in the list wins.
                    if (static_cast<int>(plain.size()) == capacity && keys[i] <= plain.back().first)
                        continue;
                    size_t at = plain.size();
                    // The strict comparison stops behind equal keys, which keeps ties in list
                    // order.
                    while (at > 0 && plain[at - 1].first < keys[i])
                        --at;
                    plain.insert(plain.begin() + static_cast<std::ptrdiff_t>(at), {keys[i], i});
                    if (static_cast<int>(plain.size()) > capacity)
                        plain.pop_back();
                }
                std::vector<uint64_t> words;
                // Packs key and place so that one comparison of whole words ranks both. The place
                // is inverted because an earlier one must win: key 5 at places 0 and 1 gets the
                // low halves 0xFFFFFFFF and 0xFFFFFFFE, so place 0 is the larger word.
                for (int i = 0; i < count; ++i)
                    words.push_back((uint64_t{keys[i]} << 32) | (0xFFFFFFFFu - static_cast<uint32_t>(i)));
                AudioPlaceHlderLst::SelectTop(words.data(), count, capacity);
                ASSERT_EQ(static_cast<int>(plain.size()), std::min(count, capacity));
                // Only the kept entries at the front are compared, and in order, so the selection
                // has to leave them sorted from the largest down.
                for (size_t i = 0; i < plain.size(); ++i)
                {
                    EXPECT_EQ(words[i] >> 32, plain[i].first) << i;
                    // Undoes the inversion to get the list place back, which shows that ties were
                    // settled the same way and not only that the keys agree.
                    EXPECT_EQ(0xFFFFFFFFu - static_cast<uint32_t>(words[i]),
                              static_cast<uint32_t>(plain[i].second))
                        << i;
                }
            }
}
