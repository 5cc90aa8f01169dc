/*
 * Raises match, cut-scene and front-end events through the router and checks which speech requests
 * come out. The requests are read back from the fixture's trace as text, with a pair of numbers
 * before the colon-separated type and then the argument masks, so a test clears the trace before
 * it compares a later step. Pure rules such as the goal situation, the pass direction and marker
 * parsing are called directly with tables of rows. Samples, queueing and header registration are
 * checked on the commentary object itself, with frames run by hand where time matters.
 */
#include "Audio/SpeechFixture.h"

#include "Host/Null/ScriptedTime.h"
#include "Host/Time.h"

#include <cmath>

namespace
{

// Scorers are told apart by address: the k-th byte stands for position index k.
const char g_scorers[3] = {};
// The result is only an address and must never be dereferenced, as no CEntityDesc lies behind it.
const CEntityDesc* Scorer(int k)
{
    return reinterpret_cast<const CEntityDesc*>(&g_scorers[k]);
}
// Reverses Scorer by subtracting the array's start, so it is valid only for pointers that Scorer
// made. Scorer(2) gives position index 2.
EventActorFacts ScorerFacts(const CEntityDesc* d)
{
    EventActorFacts f;
    f.positionIndex = static_cast<std::uint32_t>(reinterpret_cast<const char*>(d) - g_scorers);
    return f;
}

class CommentaryTest : public SpeechFixture
{
protected:
    void SetUp() override
    {
        SpeechFixture::SetUp();
        // This hook is global. It is replaced after the base fixture is up and reset in TearDown,
        // so later tests do not run on the fake descriptions.
        g_eventActorAccess.description = &ScorerFacts;
    }
    void TearDown() override
    {
        g_eventActorAccess = EventActorAccess{};
        SpeechFixture::TearDown();
    }
    // Walks the headers of group 0 from index 1 until Header returns null. The result is null when
    // no header has the name, so callers that need it assert first.
    SpeechHeader* Named(const char* name)
    {
        for (int i = 1; SpeechHeader* h = commentary.Header(0, i); ++i)
            if (std::string(h->name) == name)
                return h;
        return nullptr;
    }
};

TEST_F(CommentaryTest, TextFilesNameTheStadiumAndTeams)
{
    EXPECT_EQ(commentary.stadiumId, 1u);
    EXPECT_EQ(commentary.teams[0].teamId, 4u) << "case and trailing blanks do not count";
    EXPECT_EQ(commentary.teams[1].teamId, 6u);
    EXPECT_EQ(commentary.voice, 2u);
    EXPECT_EQ(commentary.international, 0);
    // An unknown name gives 0. Trailing blanks and line ends are ignored, but text after the
    // blanks is not, so "Bulgaria  x" matches nothing. Stadium and team are searched separately:
    // Bulgaria is stadium 10 and team 13.
    struct Row
    {
        const char* text;
        std::uint32_t stadium, team;
    } rows[] = {{"Bren_Win", 1, 0},
                {"MARROWFEN \r\n", 11, 0},
                {"Bulgaria", 10, 13},
                {"Bulgaria  x", 0, 0},
                {"Ardenfell                              ", 0, 1},
                {"Ardenfellxxxxxxxxxxxxxxxxxxxxxxxxxxx", 0, 0},
                {"", 0, 0}};
    for (const Row& r : rows)
    {
        SCOPED_TRACE(r.text);
        EXPECT_EQ(CommentaryMasks::StadiumId(r.text), r.stadium);
        EXPECT_EQ(CommentaryMasks::TeamId(r.text), r.team);
    }
}

TEST_F(CommentaryTest, AGoalIsSaidWithSideTeamPositionAndMood)
{
    Router::Raise(GoalEvent{0, 10, 0, 0, Scorer(2), 0, 0});
    const std::vector<std::string> said = Speech();
    ASSERT_FALSE(said.empty());
    // Team 0 gives side 0x2 and its id 4, and position index 2 becomes the bit 0x4. In the later
    // goal by team 1, the same places hold 0x1, id 6 and, for index 0, 0x1.
    EXPECT_EQ(said[0], "speech 0:4 0x2,0x4,0x4,0x4");
    // The follow-up line, when the chance lets it through: nine masks, the first goal's situation.
    if (said.size() > 1)
    {
        EXPECT_EQ(said[1], "speech 0:15 0x2,0x4,0x6,0x8,0x1,0x2,0x4,0x1,0x4");
    }
    EXPECT_EQ(commentary.teams[0].score, 10);
    EXPECT_EQ(commentary.teams[0].goals[2], 1u);
    // A replayed goal holds the other lines back until the next cut-scene notice.
    trace.lines.clear();
    Router::Raise(GoalEvent{1, 10, 10, 0, Scorer(0), 1, 1});
    // Comparing the whole list proves that no follow-up line joined the goal line while the hold
    // was set.
    EXPECT_EQ(Speech(), (std::vector<std::string>{"speech 0:4 0x1,0x6,0x1,0x4"}));
    EXPECT_EQ(commentary.match.goalHold, 1);
    Router::Raise(CutSceneEvent{0, "X", 0, 0});
    EXPECT_EQ(commentary.match.goalHold, 0);
    // Other shot kinds say nothing.
    trace.lines.clear();
    Router::Raise(GoalEvent{0, 20, 10, 0, Scorer(0), 2, 0});
    EXPECT_TRUE(Speech().empty());
}

// Some codes mark a step and not a standing lead: going from 50 to 60 ahead gives 8, but from 60
// to 70 gives 0. Pulling level gives 4, and closing to 10 behind gives 2, while 20 behind gives 0.
TEST_F(CommentaryTest, GoalSituationsFollowTheMargin)
{
    struct Row
    {
        std::int32_t scorer, prev0, prev1, score0, score1;
        std::uint32_t situation;
    } rows[] = {
        {0, 0, 0, 10, 0, 1},      {0, 10, 30, 20, 30, 2},   {0, 20, 30, 30, 30, 4}, {1, 30, 20, 30, 30, 4},
        {0, 100, 50, 110, 50, 8}, {0, 110, 50, 120, 50, 0}, {0, 20, 0, 30, 0, 0},   {0, 30, 0, 40, 0, 0x10},
        {1, 0, 30, 0, 40, 0x10},  {0, 0, 20, 10, 20, 2},    {0, 0, 30, 10, 30, 0},
    };
    for (const Row& r : rows)
    {
        SCOPED_TRACE(::testing::Message()
                     << r.prev0 << ":" << r.prev1 << " -> " << r.score0 << ":" << r.score1);
        EXPECT_EQ(CommentaryEventHandler::GoalSituation(r.scorer, r.prev0, r.prev1, r.score0, r.score1),
                  r.situation);
    }
}

// The level comes from the sum of both bars. Sums of 0.1, 0.3, 0.6 and 1.0 give levels 0 to 3,
// while a sum lying exactly on 0.167, 0.5 or 0.833 gives 3.
TEST_F(CommentaryTest, TheLevelFollowsTheExcitementWithTheBoundsAtTheTop)
{
    struct Row
    {
        float a, b;
        std::int32_t level;
    } rows[] = {{0.1f, 0.0f, 0}, {0.167f, 0.0f, 3}, {0.2f, 0.1f, 1}, {0.5f, 0.0f, 3},
                {0.3f, 0.3f, 2}, {0.833f, 0.0f, 3}, {0.5f, 0.5f, 3}, {0.0f, 0.0f, 0}};
    for (const Row& r : rows)
    {
        SCOPED_TRACE(r.a + r.b);
        BarFillEvent e;
        e.releaseBars[0] = r.a;
        e.releaseBars[1] = r.b;
        Router::Raise(e);
        // The level is read only after a frame has run, so that the update has seen the new bars.
        Frame(now + 40);
        EXPECT_EQ(commentary.match.level, r.level);
    }
}

TEST_F(CommentaryTest, TheFilterKeepsLinesApart)
{
    struct Row
    {
        const char* what;
        std::uint32_t lastType;
        std::uint8_t goalHold, restricted;
        std::uint32_t type;
        bool pass;
    } rows[] = {
        {"a goal passes a held goal", 45, 1, 0, 4, true},
        {"another line waits for the cut-scene", 45, 1, 0, 15, false},
        {"type 14 right after a goal line", 4, 0, 0, 14, false},
        {"type 14 after the follow-up", 15, 0, 0, 14, false},
        {"type 30 twice", 30, 0, 0, 30, false},
        {"type 14 otherwise", 3, 0, 0, 14, true},
        {"type 16 after the intro", 0, 0, 0, 16, true},
        {"type 16 otherwise", 3, 0, 0, 16, false},
        {"type 40 after 39", 39, 0, 0, 40, true},
        {"type 40 otherwise", 38, 0, 0, 40, false},
        {"the outro line closes the match", 31, 0, 0, 9, false},
        {"the decisive phase lets duel lines through", 3, 0, 1, 21, true},
        {"and nothing else", 3, 0, 1, 3, false},
        {"its outro only after the catch line", 21, 0, 1, 31, true},
        {"not otherwise", 22, 0, 1, 31, false},
    };
    for (const Row& r : rows)
    {
        SCOPED_TRACE(r.what);
        // All three fields are set again for each row, because a line that passes changes lastType
        // and would otherwise leak into the next row.
        commentary.match.lastType = r.lastType;
        commentary.match.goalHold = r.goalHold;
        commentary.match.restricted = r.restricted;
        const std::uint32_t request[1] = {SPCH_eventid(0, 0, r.type)};
        EXPECT_EQ(CommentarySystem::OnFilter(request, 0), r.pass ? 1 : 0);
        // A line that passes becomes the new last type; a refused one leaves the old value, so it
        // cannot influence later decisions.
        EXPECT_EQ(commentary.match.lastType, r.pass ? r.type : r.lastType);
    }
}

TEST_F(CommentaryTest, AFullStreamQueueDropsTheNewestSamples)
{
    SpeechHeader* header = Named("MCg_Goal.hdr");
    ASSERT_NE(header, nullptr);
    ASSERT_GE(header->id, 0) << "the header of the match voice is registered";
    for (int i = 0; i < 40; ++i)
    {
        SPCHSAMPLE s{};
        s.handle = static_cast<std::uint32_t>(header->id);
        // The start offset tells the samples apart. Sample 0 has offset 0, which is what the queue
        // line checked further down ends with.
        s.start = static_cast<std::uint64_t>(i) * 256;
        s.event = SPCH_eventid(0, 0, 4);
        CommentarySystem::OnSample(&s);
    }
    // Of 40 samples 32 fit, and each of the other 8 is dropped with its own trace line.
    EXPECT_EQ(commentary.QueuedSamples(), 32);
    EXPECT_EQ(trace.Count("Commentary: speech queue full, line dropped"), 8);
    // The oldest is said first: the queue did not wrap over it.
    Frame(now + 40);
    EXPECT_EQ(trace.Count("queue audio\\Speech\\dat\\goal 0"), 1);
    // One frame hands on one sample, so 32 becomes 31.
    EXPECT_EQ(commentary.QueuedSamples(), 31);
    // A sample of no registered header is ignored.
    SPCHSAMPLE stray{};
    stray.handle = 999;
    CommentarySystem::OnSample(&stray);
    EXPECT_EQ(commentary.QueuedSamples(), 31);
}

TEST_F(CommentaryTest, HeadersWithBadOffsetsOrNamesStayUnregistered)
{
    std::vector<std::uint8_t> past = SpeechHeaderWrite("audio\\Speech\\dat\\x", OneSample());
    // The file opens with a little-endian table offset. These two bytes make its low half 0x10F0,
    // or 4336, far beyond this small file.
    past[0] = 0xF0;
    past[1] = 0x10; // the table offset lies past the end
    // An offset of 8 leaves bytes 4 to 7 for the stream name, and all four are letters, so no
    // terminator comes before the table.
    std::vector<std::uint8_t> unended = {8, 0, 0, 0, 'a', 'b', 'c', 'd'};
    const std::vector<std::uint8_t> table = OneSample();
    unended.insert(unended.end(), table.begin(), table.end());
    folder.Write("mc2/MCn_Goal.hdr", past);
    folder.Write("mc2/MCp_Goal.hdr", unended);
    // Two bytes cannot even hold the four-byte offset.
    folder.Write("mc2/MC_pnts.hdr", std::vector<std::uint8_t>{1, 0});
    Mount("MCSpeech1", "mc2");
    EXPECT_TRUE(trace.Has("Commentary: MCn_Goal.hdr: refused: table offset outside the file"));
    EXPECT_TRUE(trace.Has("Commentary: MCp_Goal.hdr: refused: stream name without its NUL"));
    EXPECT_TRUE(trace.Has("Commentary: MC_pnts.hdr: refused: table offset outside the file"));
    for (const char* name : {"MCn_Goal.hdr", "MCp_Goal.hdr", "MC_pnts.hdr"})
    {
        SCOPED_TRACE(name);
        ASSERT_NE(Named(name), nullptr);
        // A refused header stays in the list and can still be found by name; the id of -1 is what
        // marks it as unregistered.
        EXPECT_EQ(Named(name)->id, -1);
    }
    EXPECT_GE(Named("MCg_Goal.hdr")->id, 0);
}

TEST_F(CommentaryTest, AnEventTableThatGoesLeavesTheSequencerWithoutIt)
{
    // A minimal table: event 4, the goal line, with one variant of one slot. It must load without
    // complaint, or the later silence would prove nothing about the unmount.
    SpchTableDesc t;
    t.a = 0;
    t.b = 0;
    SpchEvent goal;
    goal.number = 4;
    goal.priority = 10;
    SpchVariant v;
    SpchSlot slot;
    slot.set = 1;
    v.slots = {slot};
    goal.variants = {v};
    t.events = {goal};
    folder.Write("gse/Events.evt", SpchTableWrite(t));
    Mount("GameSpchEvt", "gse");
    ASSERT_FALSE(trace.Has("Commentary: Events.evt: refused: not a speech-event table"));
    ResourceManager::UnmountFolder(mounts.back());
    // The folder has just been unmounted, so it also leaves the fixture's list of mounts.
    mounts.pop_back();
    ResourceManager::WaitForLoads();
    // The sequencer reads no table that went; the voices are registered again.
    Router::Raise(GoalEvent{0, 10, 0, 0, Scorer(0), 0, 0});
    RunTo(now + 400);
    EXPECT_GE(Named("MCg_Goal.hdr")->id, 0);
    EXPECT_EQ(trace.Count("filter "), 0) << "no table, no line to filter";
    // A table that is not one is refused with one line.
    folder.Write("bad/Events.evt", std::vector<std::uint8_t>{1, 2, 3});
    Mount("GameSpchEvt", "bad");
    EXPECT_EQ(trace.Count("Commentary: Events.evt: refused: not a speech-event table"), 1);
}

TEST_F(CommentaryTest, PassDirectionsAndZeroLengthPasses)
{
    // Only x and z differ in these rows. Along z, 22 gives 2 and 22.5 gives 1. Moving to +x gives
    // 8 and to -x gives 4, but with 7 in x against 10 in z the larger z wins. A zero-length pass
    // and a NaN both end at 2.
    struct Row
    {
        float from[3], to[3];
        std::uint32_t code;
    } rows[] = {
        {{0, 0, 0}, {0, 0, 0}, 2},   {{0, 0, 0}, {0, 0, 22}, 2}, {{0, 0, 0}, {0, 0, 22.5f}, 1},
        {{0, 0, 0}, {10, 0, 0}, 8},  {{5, 0, 0}, {-5, 0, 0}, 4}, {{0, 0, 0}, {7, 0, 10}, 2},
        {{0, 0, 0}, {NAN, 0, 0}, 2},
    };
    for (const Row& r : rows)
    {
        SCOPED_TRACE(r.code);
        EXPECT_EQ(CommentaryEventHandler::DirectionCode(r.from, r.to), r.code);
    }
}

TEST_F(CommentaryTest, ChallengeMatchStartsKeepTheSpeechOfTheFrontEnd)
{
    Router::Raise(AudioNotifyEvent{12});
    EXPECT_TRUE(commentary.FrontEnd());
    // A match start with 1 leaves the front-end speech in place; only the start with 0 switches
    // back, after which the match headers must be registered again.
    Router::Raise(MatchStartEvent{1});
    EXPECT_TRUE(commentary.FrontEnd());
    Router::Raise(MatchStartEvent{0});
    EXPECT_FALSE(commentary.FrontEnd());
    EXPECT_GE(Named("MCg_Goal.hdr")->id, 0);
}

TEST_F(CommentaryTest, FrontEndLinesWaitForTheStreamToGoQuiet)
{
    SpeechCueHandler& cues = SpeechCueHandler::Get();
    // Value 1 reports the stream as busy and 2 as quiet. The first request is kept as pending in
    // between, and the quiet notice releases it.
    Router::Raise(SpeechStreamEvent{1});
    Router::Raise(FESpeechEventA{1, 0, 17});
    EXPECT_TRUE(Speech().empty());
    EXPECT_EQ(cues.Pending(), 1);
    // Other screens are said at once.
    Router::Raise(FESpeechEventA{2, 6, 1});
    EXPECT_EQ(Speech(), (std::vector<std::string>{"speech 1:9 0x2,0x80"}));
    trace.lines.clear();
    Router::Raise(SpeechStreamEvent{2});
    EXPECT_EQ(Speech(), (std::vector<std::string>{"speech 1:15 0x1,0x10000000,0x2"}));
    EXPECT_EQ(cues.Pending(), 0);
}

TEST_F(CommentaryTest, SpeechMarkersSplitAtFixedPlaces)
{
    // After the underscore come three letters for the speaker, two for the number and then the
    // cue. SPEECH_CCX12FEINTRO thus gives speaker 8, number 12 and FEINTRO. An unknown speaker
    // gives 0 and a number without digits gives 0, yet both still count as markers. A single cue
    // letter is refused, two are accepted.
    struct Row
    {
        const char* text;
        bool marker;
        std::uint32_t speaker;
        std::int32_t number;
        const char* cue;
    } rows[] = {
        {"SPEECH_MCX1", false, 0, 0, ""},
        {"SPEECH_MCX01F", false, 0, 0, ""},
        {"SPEECH_MCX01FE", true, 4, 1, "FE"},
        {"SPEECH_CCX12FEINTRO", true, 8, 12, "FEINTRO"},
        {"SPEECHES_REF07WINBREN", true, 0x20, 7, "WINBREN"},
        {"SPEECH_XYZ01FEINTRO", true, 0, 1, "FEINTRO"},
        {"SPEECHMCX01FEINTRO", false, 0, 0, ""},
        {"SPEAK_MCX01FEINTRO", false, 0, 0, ""},
        {"SPEECH_TMSxxCUE", true, 0x10, 0, "CUE"},
    };
    for (const Row& r : rows)
    {
        SCOPED_TRACE(r.text);
        SpeechMarker m;
        ASSERT_EQ(ParseSpeechMarker(r.text, &m), r.marker);
        if (!r.marker)
            continue;
        EXPECT_EQ(m.speaker, r.speaker);
        EXPECT_EQ(m.number, r.number);
        EXPECT_STREQ(m.cue, r.cue);
    }
    // A cue name past 127 characters is cut.
    std::string long_name = "SPEECH_MCX01" + std::string(300, 'A');
    SpeechMarker m;
    ASSERT_TRUE(ParseSpeechMarker(long_name.c_str(), &m));
    EXPECT_EQ(std::string(m.cue), std::string(127, 'A'));

    // Only a known speaker says the page line.
    Router::Raise(AnimAudioTriggerEvent{{"SPEECH_XYZ01FEINTRO", 0, 1}});
    Router::Raise(AnimAudioTriggerEvent{{"SPEECH_MCX01FEINTRO", 0, 0}});
    EXPECT_TRUE(Speech().empty());
    Router::Raise(AnimAudioTriggerEvent{{"SPEECH_MCX02FEINTRO", 0, 1}});
    EXPECT_EQ(Speech(), (std::vector<std::string>{"speech 1:13 0x2,0x4"}));
}

TEST_F(CommentaryTest, TheCountdownLineComesTwoSecondsLaterAndOnlyInQuiet)
{
    host::ScriptedTime time(1000);
    // The scripted clock lives on this stack frame, so the previous one must be put back before
    // the test returns. The checks in between are EXPECTs, which do not leave early.
    host::Time* previous = host::SetTime(&time);
    store.fields[0x1E394BDC] = 2; // the third challenge: argument 4
    Router::Raise(ChallengeCountdownEvent{3});
    Router::Raise(ChallengeCountdownEvent{0});
    // The second zero must not add another line: exactly one is expected at the end.
    Router::Raise(ChallengeCountdownEvent{0});
    EXPECT_TRUE(SpeechCueHandler::Get().DelayArmed());
    Router::Raise(SpeechStreamEvent{1});
    Frame(now + 40);
    time.Advance(5000);
    Frame(now + 40);
    EXPECT_TRUE(Speech().empty()) << "nothing is said over speech";
    Router::Raise(SpeechStreamEvent{2});
    // The clock stands at 6000 here, so the line is due at 8000. It is still silent at 7990 and is
    // said at 8010.
    Frame(now + 40); // the due time is set now
    time.Advance(1990);
    Frame(now + 40);
    EXPECT_TRUE(Speech().empty());
    time.Advance(20);
    Frame(now + 40);
    EXPECT_EQ(Speech(), (std::vector<std::string>{"speech 1:14 0x2,0x4"}));
    EXPECT_FALSE(SpeechCueHandler::Get().DelayArmed());
    host::SetTime(previous);
}

TEST_F(CommentaryTest, OutroLinesNameTheWinnerAndADrawSaysNothing)
{
    CutSceneEvent outro{0, "OutroSch", 0, 0};
    // The scores are still equal at this point, which makes it a draw.
    Router::Raise(outro);
    EXPECT_TRUE(Speech().empty());
    commentary.teams[0].score = 250;
    commentary.teams[1].score = 20;
    commentary.teams[0].flag = 1;
    Router::Raise(outro);
    CutSceneEvent win{0, "WinBren", 0, 0};
    Router::Raise(win);
    EXPECT_EQ(Speech(), (std::vector<std::string>{"speech 0:31 0x1,0x1,0x4,0x4,0x0,0x8",
                                                  "speech 0:31 0x80,0x1,0x4,0x4,0x0,0x8"}));
    trace.lines.clear();
    // The points stay at 250 to 20, yet the third mask changes from id 4 to id 6. The flag, not
    // the score, decides which team the line names.
    commentary.teams[0].flag = 0;
    Router::Raise(outro);
    EXPECT_EQ(Speech(), (std::vector<std::string>{"speech 0:31 0x8,0x2,0x6,0x4,0x0,0x20"}));
}

} // namespace
