#include "Audio/CommentaryEvents.h"

#include "Audio/Commentary.h"
#include "Audio/SoundObjects_local.h"
#include "Common/Random.h"
#include "EventSystem/AnimCueEvents.h"
#include "EventSystem/MatchEvents.h"

#include <cmath>
#include <cstdlib>

using namespace audio_local;
using namespace CommentaryMasks;

namespace
{

// The chance divisor N by level 0..3.
std::uint32_t ByLevel(std::int32_t level, std::uint32_t n0, std::uint32_t n1, std::uint32_t n2,
                      std::uint32_t n3)
{
    const std::uint32_t n[4] = {n0, n1, n2, n3};
    // The mask keeps the index inside the table whatever the level: 5 reads n1 and -1 reads n3.
    return n[level & 3];
}

// The facts of a player as the lines use them: side, team record, position bit.
struct Subject
{
    EventActorFacts facts;
    std::int32_t side = 0;
    std::uint32_t teamId = 0;
    std::uint32_t position = 0;
    std::uint32_t flag = 0;
};

Subject SubjectOf(const EventActorFacts& f)
{
    CommentarySystem& c = CommentarySystem::Get();
    Subject s;
    s.facts = f;
    // Every team value but 1 folds to side 0, so the index into the two team records stays in
    // range even for an actor without a valid team.
    s.side = f.team == 1 ? 1 : 0;
    s.teamId = c.teams[s.side].teamId;
    s.position = PositionBit(f.positionIndex, f.role);
    s.flag = c.teams[s.side].flag;
    return s;
}

} // namespace

CommentaryEventHandler& CommentaryEventHandler::Get()
{
    static CommentaryEventHandler handler;
    return handler;
}

void CommentaryEventHandler::Start()
{
    lastLevel = 0;
    // Unhooked first, so that a second Start with no Stop in between does not leave the handlers
    // hooked twice.
    Subscribe(false);
    Subscribe(true);
}

void CommentaryEventHandler::Stop()
{
    Subscribe(false);
}

void CommentaryEventHandler::Subscribe(bool on)
{
    Hook<CutSceneFlagEvent>(on, this, &CommentaryEventHandler::OnPlayStart);
    Hook<PossessionEvent>(on, this, &CommentaryEventHandler::OnPossession);
    Hook<PassFlightEvent>(on, this, &CommentaryEventHandler::OnPassFlight);
    Hook<GoalEvent>(on, this, &CommentaryEventHandler::OnGoal);
    Hook<TeamActionEvent>(on, this, &CommentaryEventHandler::OnCarrierAction);
    Hook<CatchEvent>(on, this, &CommentaryEventHandler::OnBallTouch);
    Hook<RamballHitEvent>(on, this, &CommentaryEventHandler::OnRamballHit);
    Hook<PassEvent>(on, this, &CommentaryEventHandler::OnPass);
    Hook<BarStateEvent>(on, this, &CommentaryEventHandler::OnMatchStage);
    Hook<GlintetEvent>(on, this, &CommentaryEventHandler::OnGlintet);
    Hook<CutSceneEvent>(on, this, &CommentaryEventHandler::OnCutscene);
    Hook<NationLineEvent>(on, this, &CommentaryEventHandler::OnNationLine);
}

void CommentaryEventHandler::Update()
{
    CommentarySystem& c = CommentarySystem::Get();
    CommentarySystem::Match& m = c.match;
    // Lines go out when the level changes, not while it lasts. lastLevel follows even if nothing
    // was sent: reaching level 3 with a margin of 30 stays silent, and a margin that shrinks later
    // does not bring the line back until the level has left 3 and returned.
    if (m.level != lastLevel)
    {
        const std::int32_t margin = std::abs(c.teams[0].score - c.teams[1].score);
        if (m.level == 2)
            MatchSpeech(12);
        else if (m.level == 3 && margin <= 29)
        {
            if (m.specialLine == 2)
                MatchSpeech(41, c.VoiceBit(), 0x2000, 0x10);
            else
            {
                MatchSpeech(18);
                MatchSpeech(10);
            }
        }
        lastLevel = m.level;
    }
    if (m.specialLine == 4)
    {
        MatchSpeech(41, c.VoiceBit(), 0x2000, 0x10);
        m.specialLine = 5;
    }
}

std::uint32_t CommentaryEventHandler::DirectionCode(const float from[3], const float to[3])
{
    const float dx = to[0] - from[0], dy = to[1] - from[1], dz = to[2] - from[2];
    const float squared = dx * dx + dy * dy + dz * dz;
    // The negated comparison also catches NaN, and the second test catches infinity, so the
    // division below has a positive finite root.
    if (!(squared > 0.0f) || !std::isfinite(squared))
        return 2; // no direction to normalise: a short pass
    const float d = dx / std::sqrt(squared);
    // The length is compared squared, 484 being 22 * 22. A pass by (10, 0, 25) has squared length
    // 725 and d of about 0.37, so it gives 1; one by (20, 0, 5) has d of about 0.97 and gives 8
    // whatever its length.
    if (std::fabs(d) <= 0.7f)
        return squared > 484.0f ? 1 : 2;
    return d <= 0.0f ? 4 : 8;
}

// The tests run in order and the first match wins, so the opening goal gives 1 whatever the new
// margin is. Scores are regrouped as the scorer's and the opponent's, which makes the result the
// same for either side.
std::uint32_t CommentaryEventHandler::GoalSituation(std::int32_t scorer, std::int32_t prev0,
                                                    std::int32_t prev1, std::int32_t score0,
                                                    std::int32_t score1)
{
    const std::int32_t prevMargin = std::abs(prev0 - prev1);
    const std::int32_t margin = std::abs(score0 - score1);
    const std::int32_t mineBefore = scorer == 0 ? prev0 : prev1, theirsBefore = scorer == 0 ? prev1 : prev0;
    const std::int32_t mine = scorer == 0 ? score0 : score1, theirs = scorer == 0 ? score1 : score0;
    if (prev0 + prev1 == 0)
        return 1;
    // The scorer was behind and the gap shrank to exactly 10: from 0:20 to 10:20 gives 2. A
    // further goal to 20:20 fails here and gives 4 below.
    if (mineBefore < theirsBefore && margin < prevMargin && margin == 10)
        return 2;
    if (margin == 0)
        return 4;
    // The scorer leads and has pulled further away. 30:0 to 40:0 gives 0x10 and 50:0 to 60:0 gives
    // 8; other margins fall through to 0.
    if (mine > theirs && margin > prevMargin)
    {
        if (margin == 40)
            return 0x10;
        if (margin == 60)
            return 8;
    }
    return 0;
}

void CommentaryEventHandler::OnPlayStart(CutSceneFlagEvent*)
{
    ++CommentarySystem::Get().match.playStarts;
}

void CommentaryEventHandler::OnPossession(PossessionEvent* e)
{
    CommentarySystem& c = CommentarySystem::Get();
    CommentarySystem::Match& m = c.match;
    const Subject s = SubjectOf(FactsOf(e->holder));
    const std::uint32_t mood = c.MoodBit(s.flag, 0);
    // openingSpoken lets this line out once per match state, and the return keeps the ordinary
    // possession lines from following it.
    if (s.facts.control == 1 && !m.openingSpoken && m.playStarts == s.facts.role)
    {
        MatchSpeech(8);
        m.openingSpoken = 1;
        return;
    }
    if (e->wonInPlay == 0)
    {
        if (Chance(ByLevel(m.level, 2, 2, 1, 1)))
        {
            c.PushSubject(s.teamId, s.position);
            MatchSpeech(44, SideCode(s.side), s.teamId, s.position);
        }
        return;
    }
    // Tested before the chance draw, so in this state the line is requested for each ball won in
    // play and no random number is used.
    if (m.specialLine == 2)
    {
        MatchSpeech(41, c.VoiceBit(), TeamBit(s.teamId), 8);
        return;
    }
    if (!Chance(ByLevel(m.level, 2, 3, 2, 1)))
        return;
    if (e->changed)
    {
        c.PushSubject(s.teamId, s.position);
        MatchSpeech(14, SideCode(s.side), mood);
    }
    else
        MatchSpeech(30, SideCode(s.side));
}

void CommentaryEventHandler::OnPassFlight(PassFlightEvent* e)
{
    CommentarySystem& c = CommentarySystem::Get();
    CommentarySystem::Match& m = c.match;
    const Subject s = SubjectOf(FactsOf(e->thrower));
    if (e->thrower == nullptr)
        return;
    // This branch returns whichever way it goes, so nothing below applies to a thrower with
    // control 0; the next test drops all values but 1.
    if (s.facts.control == 0)
    {
        if (m.specialLine == 1)
            MatchSpeech(43);
        else if (!m.passOnce && (c.matchKind == 3 || c.matchKind == 4))
        {
            m.passOnce = 1;
            c.PushSubject(s.teamId, s.position);
            MatchSpeech(39, 0x80, s.teamId, 8);
            if (Random_Next() % 2 == 0)
                MatchSpeech(40);
        }
        return;
    }
    if (s.facts.control != 1)
        return;
    const float from[3] = {e->from.x, e->from.y, e->from.z}, to[3] = {e->to.x, e->to.y, e->to.z};
    const std::uint32_t code = DirectionCode(from, to);
    const EventActorFacts receiver = FactsOf(e->receiver);
    // Needs a receiver on the thrower's own team and code 1, a throw across of more than 22 units;
    // otherwise the ordinary chance decides.
    if (e->receiver && receiver.team == s.facts.team && m.specialLine == 2 && code == 1)
    {
        MatchSpeech(41, c.VoiceBit(), TeamBit(s.teamId), 2);
        return;
    }
    if (Chance(ByLevel(m.level, 3, 2, 1, 1)))
        MatchSpeech(3, SideCode(s.side), s.teamId, c.MoodBit(s.flag, 0), code, 2, 0x2000);
}

void CommentaryEventHandler::OnGoal(GoalEvent* e)
{
    CommentarySystem& c = CommentarySystem::Get();
    CommentarySystem::Match& m = c.match;
    // Goals of other shot kinds leave the stored scores and the goal counts untouched as well as
    // unspoken.
    if (e->shotKind != 0 && e->shotKind != 1)
        return;
    const std::int32_t side = e->team == 1 ? 1 : 0;
    CommentaryTeam& mine = c.teams[side];
    const CommentaryTeam& theirs = c.teams[1 - side];
    // Read before the scorer's record is overwritten, because GoalSituation needs the margin from
    // before the goal. Only the scoring side's score is stored afterwards.
    const std::int32_t prev0 = c.teams[0].score, prev1 = c.teams[1].score;
    const std::uint32_t situation = GoalSituation(side, prev0, prev1, e->score0, e->score1);
    mine.score = side == 0 ? e->score0 : e->score1;
    const std::uint32_t index = FactsOf(e->scorer).positionIndex;
    // Position index 0, 1 or 2 becomes bit 1, 2 or 4. Anything higher gives 0 and must not reach
    // the goals array, which has three entries.
    const std::uint32_t position = index < 3 ? 1u << index : 0;
    if (index < 3)
        ++mine.goals[index];
    const std::uint32_t mood = c.MoodBit(mine.flag, static_cast<std::uint32_t>(e->shotKind));
    c.PushSubject(mine.teamId, position);
    MatchSpeech(4, SideCode(side), mine.teamId, position, mood);
    // goalHold stays set until OnCutscene clears it; the return drops the follow-up line for this
    // goal.
    if (e->cutSceneChoice == 1)
    {
        m.goalHold = 1;
        return;
    }
    const std::int32_t margin = mine.score - theirs.score;
    // One bit per ten points of lead: 10 gives 1, 30 gives 4, 100 gives 0x200. A tie, a deficit, a
    // lead above 100 or one that is no multiple of ten gives 0.
    const std::uint32_t marginBit =
        margin > 0 && margin <= 100 && margin % 10 == 0 ? 1u << (margin / 10 - 1) : 0;
    const std::uint32_t goals = index < 3 ? mine.goals[index] : 0;
    // Built from the count after this goal: the first gives 2, the fifth 0x20. Zero or more than
    // five gives 1, so the mask is not empty.
    const std::uint32_t goalBit = goals >= 1 && goals <= 5 ? 1u << goals : 1;
    // The divisor grows with the level here, from 2 to 5, so the follow-up line gets rarer as the
    // match heats up.
    if (Chance(ByLevel(m.level, 2, 3, 4, 5)))
    {
        c.PushSubject(mine.teamId, position);
        MatchSpeech(15, SideCode(side), mine.teamId, theirs.teamId, TeamBit(mine.teamId), situation, goalBit,
                    mood, marginBit, position);
    }
}

void CommentaryEventHandler::OnCarrierAction(TeamActionEvent*)
{
    CommentarySystem& c = CommentarySystem::Get();
    // The record names the carrier by description only; its facts come through no actor.
    const Subject s = SubjectOf(FactsOf(static_cast<const EventActor*>(nullptr)));
    if (Chance(ByLevel(c.match.level, 2, 2, 1, 1)))
    {
        c.PushSubject(s.teamId, s.position);
        MatchSpeech(5, 0, SideCode(s.side), s.teamId, s.position, c.MoodBit(s.flag, 0));
    }
}

void CommentaryEventHandler::OnBallTouch(CatchEvent* e)
{
    CommentarySystem& c = CommentarySystem::Get();
    const Subject s = SubjectOf(FactsOf(e->catcher));
    if (c.match.specialLine == 2)
    {
        MatchSpeech(41, c.VoiceBit(), TeamBit(s.teamId), 4);
        return;
    }
    c.PushSubject(s.teamId, 0x40);
    MatchSpeech(7, e->interception ? 4 : 1, SideCode(s.side), s.teamId, 0x40, c.MoodBit(s.flag, 0), 0);
}

void CommentaryEventHandler::OnRamballHit(RamballHitEvent* e)
{
    CommentarySystem& c = CommentarySystem::Get();
    const Subject s = SubjectOf(FactsOf(e->player));
    // Ends the chain that OnPass tracks, so the next launch can be spoken again.
    c.match.passChain = 0;
    c.PushSubject(s.teamId, s.position);
    MatchSpeech(38, 2, c.MoodBit(s.flag, 0), SideCode(s.side), s.teamId, s.position, TeamBit(s.teamId), 4);
}

void CommentaryEventHandler::OnPass(PassEvent* e)
{
    CommentarySystem& c = CommentarySystem::Get();
    // The landed record carries the three riders as words; all three are there when none is 0.
    if (e->playerIndex < 0 || e->second == 0 || e->third == 0)
        return;
    // A launch of 0 closes the chain; the first launch after that speaks and sets passChain. Three
    // launches in a row therefore give one line.
    if (e->launch == 0)
    {
        c.match.passChain = 0;
        return;
    }
    if (c.match.passChain)
        return;
    c.match.passChain = 1;
    const Subject s = SubjectOf(FactsOf(static_cast<const EventActor*>(nullptr)));
    c.PushSubject(s.teamId, s.position);
    MatchSpeech(38, 8, c.MoodBit(s.flag, 0), SideCode(s.side), s.teamId);
}

void CommentaryEventHandler::OnMatchStage(BarStateEvent* e)
{
    CommentarySystem& c = CommentarySystem::Get();
    // zone doubles as the index into teams, so its range has to be tested before the record is
    // read.
    if ((e->zone == 0 || e->zone == 1) && e->possessingTeam == 0 && c.match.specialLine == 2)
        MatchSpeech(41, c.VoiceBit(), TeamBit(c.teams[e->zone].teamId), 8);
}

void CommentaryEventHandler::OnGlintet(GlintetEvent* e)
{
    CommentarySystem& c = CommentarySystem::Get();
    const Subject s = SubjectOf(FactsOf(e->actor));
    switch (e->code)
    {
        case 0:
            MatchSpeech(13);
            break;
        case 4:
        case 5:
        {
            // Near the small ball (result 4) with the seeker's team leading.
            const CommentaryTeam& mine = c.teams[s.side];
            const CommentaryTeam& theirs = c.teams[1 - s.side];
            if (e->code == 4 && mine.score > theirs.score)
                MatchSpeech(24, s.position);
            break;
        }
        case 6:
            MatchSpeech(9, s.position);
            break;
        case 7:
            MatchSpeech(23, s.position);
            break;
        case 8:
            // Strictly more than 150 behind: 0 against 160 pushes the subject, 10 against 160 does
            // not. No line is requested here.
            if (c.teams[s.side].score + 150 < c.teams[1 - s.side].score)
                c.PushSubject(s.teamId, s.position);
            break;
        case 13:
            MatchSpeech(22, s.position);
            break;
        default:
            break;
    }
}

void CommentaryEventHandler::OnCutscene(CutSceneEvent*)
{
    CommentarySystem::Get().match.goalHold = 0;
}

void CommentaryEventHandler::OnNationLine(NationLineEvent* e)
{
    CommentarySystem& c = CommentarySystem::Get();
    if (c.matchKind != 3 && c.matchKind != 4)
        return;
    const Subject s = SubjectOf(FactsOf(e->player));
    c.PushSubject(s.teamId, s.position);
    // Without a player 0x80 takes the place of the position bit in the request.
    MatchSpeech(35, NationBit(s.teamId), s.teamId, e->player ? s.position : 0x80, 4);
}
