/*
 * Reads a script of timed rider actions, checks it against the running match and queues the
 * actions that fall due on a tick. ParseActionScript turns lines into directives by the kActions
 * table, CheckActionScript tests their slots, balls and hoops, and RunActionDirectives calls the
 * table's run functions. Those functions use the looked-up controllers mostly without null tests,
 * so the check has to pass before the first run. With tracing on, g_Trace observes the entity
 * records during a run and gathers text lines until PrintQueuedLines writes and clears them.
 */
#include "ActionScript.h"

#include "MatchScript.h"
#include "PitchQueries.h"

#include "Actors/Actor.h"
#include "Actors/ActorController.h"
#include "Actors/ControllerKinds.h"
#include "Gameplay/Match/GameDatabase.h"
#include "Gameplay/Match/Gameplay.h"
#include "Gameplay/Match/MatchClock.h"
#include "Gameplay/Match/MatchMode.h"
#include "Gameplay/Team/ActionQueue.h"
#include "Gameplay/Team/Behaviours/BehaviourFrame.h"
#include "Gameplay/Team/ControlInput.h"
#include "Gameplay/Team/EntityRecord.h"
#include "Gameplay/Team/RiderActions.h"
#include "Gameplay/Team/Team.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <sstream>

namespace
{

// What a running action needs of the match.
struct ActionContext
{
    // The match clock, read once per RunActionDirectives call, so the actions of one tick share
    // the same start.
    std::int32_t now = 0;
    std::uint64_t step = 1; // 1 on the directive's own tick, then 2, 3 ... for repeating actions
};

using ActionRun = void (*)(const ActionDirective& d, const ActionContext& context);

// One action of the file. Its arguments, in order: R another rider's slot, B a ball (0 the
// scoring ball, 1 and 2 the attacking balls), H a hoop index, D a window of 1..100000 ticks,
// P a vector X,Y,Z, O an optional last vector, I an integer, N a period of 1..100000 ticks,
// F a float. The flags may follow in any order, each once. A null run is an action not built yet.
struct ActionForm
{
    // Flight actions carry two words here, since ParseLine joins "flight" and the word after it
    // with a space.
    const char* name;
    // Drives the parser and is also searched for R, B and H by CheckActionScript. R and B both
    // store into ActionDirective::other, so a form can hold only one of them.
    const char* arguments;
    // The position is the bit: flags[0] sets 1, flags[1] sets 2 and flags[2] sets 4 in
    // ActionDirective::flags. Reordering a row's names changes what its run function sees.
    const char* flags[3];
    ActionRun run;
};

// ---- the match's entities ---------------------------------------------------------------------

CActorController* ControllerAt(int slot)
{
    // A slot outside the records and a slot without an actor both give null.
    if (slot < 0 || slot >= kEntitySlots)
        return nullptr;
    CActor* actor = CGameplay::Get().Records[slot].actor;
    return actor ? actor->controller : nullptr;
}

// The kind range and IsPlayer together justify the downcast in RiderAt.
bool IsRider(int slot)
{
    const CActorController* c = ControllerAt(slot);
    return c && c->actor->kind >= kActorChaser && c->actor->kind <= kActorReferee && c->IsPlayer();
}

CPlayerController* RiderAt(int slot)
{
    return IsRider(slot) ? static_cast<CPlayerController*>(ControllerAt(slot)) : nullptr;
}

// w = 1 marks a position; Direction sets w = 0, so that a translation leaves it unchanged.
Vec4 Point(const float (&v)[3])
{
    return Vec4{v[0], v[1], v[2], 1.0f};
}

Vec4 Direction(const float (&v)[3])
{
    return Vec4{v[0], v[1], v[2], 0.0f};
}

// Trusts the index and g_pMatchMode: CheckActionScript has refused directives without a match mode
// or with a hoop out of range or inactive.
Vec4 HoopPosition(std::int32_t hoop)
{
    const HoopEntry& h = g_pMatchMode->Hoops[hoop];
    return Vec4{h.x, h.y, h.z, 1.0f};
}

// ---- the actions ------------------------------------------------------------------------------

void RunPass(const ActionDirective& d, const ActionContext& x)
{
    // Slot 0 holds the scoring ball, which is why ControllerAt(0) stands for the ball here and in
    // the other actions. The window becomes an absolute end time by adding it to now.
    QueuePass(ControllerAt(0), x.now, RiderAt(d.slot), RiderAt(d.other), nullptr, Point(d.vectors[0]),
              d.flags & 1, x.now + d.window);
}

void RunComboPass(const ActionDirective& d, const ActionContext& x)
{
    QueueComboPass(ControllerAt(0), x.now, RiderAt(d.slot), RiderAt(d.other), Point(d.vectors[0]),
                   Direction(d.vectors[1]), x.now + d.window);
}

// The flags: special, nostate, noanim.
void RunShot(const ActionDirective& d, const ActionContext& x)
{
    // nostate and noanim switch something off, so their bits are passed inverted. "shot 3 40
    // special noanim" has flags 1 + 4 = 5 and ends its call with 1 for the state and 0 for the
    // animation.
    QueueShot(RiderAt(d.slot), ControllerAt(0), HoopPosition(d.ints[0]), d.ints[0], d.flags & 1, x.now,
              x.now + d.window, (d.flags & 2) ? 0 : 1, (d.flags & 4) ? 0 : 1);
}

void RunComboShot(const ActionDirective& d, const ActionContext& x)
{
    QueueComboShot(RiderAt(d.slot), ControllerAt(0), d.ints[0], HoopPosition(d.ints[0]), x.now,
                   x.now + d.window);
}

void RunPlace(const ActionDirective& d, const ActionContext& x)
{
    // Both functions take the same arguments, so the "at" flag only picks which one is called.
    auto* place = (d.flags & 1) ? QueueShotPlacementAt : QueueShotPlacement;
    place(RiderAt(d.slot), Point(d.vectors[0]), Direction(d.vectors[1]), x.now, x.now + d.window);
}

void RunSpecialMoveTackle(const ActionDirective& d, const ActionContext&)
{
    // The rider named by the R argument goes first and the directive's own rider second, the
    // reverse of RunPass. The action takes no window.
    QueueSpecialMoveTackle(RiderAt(d.other), RiderAt(d.slot), ControllerAt(0), d.flags & 1);
}

void RunBlock(const ActionDirective& d, const ActionContext& x)
{
    QueueRamballBlock(ControllerAt(d.other), RiderAt(d.slot), x.now, x.now + d.window);
}

void RunHit(const ActionDirective& d, const ActionContext& x)
{
    QueueRamballHit(ControllerAt(d.other), RiderAt(d.slot), x.now, x.now + d.window);
}

void RunRelease(const ActionDirective& d, const ActionContext& x)
{
    QueueRamballRelease(RiderAt(d.slot), ControllerAt(d.other), x.now);
}

// A summon's step c = 1, 2 ... on successive ticks; the first keeps the placements of the ball and
// the beater that the curves start from, as the team's summon start does.
void RunSummon(const ActionDirective& d, const ActionContext& x)
{
    CActorController* ball = ControllerAt(d.other);
    CPlayerController* beater = RiderAt(d.slot);
    if (x.step == 1)
    {
        ball->savedPlacement = ball->placement;
        beater->savedPlacement = beater->placement;
    }
    // The four P arguments are, in script order, a point, two directions and a point.
    const RamballSummon summon{Point(d.vectors[0]), Direction(d.vectors[1]), Direction(d.vectors[2]),
                               Point(d.vectors[3])};
    QueueRamballSummonStep(summon, ball, beater, static_cast<std::int32_t>(x.step), d.ints[0]);
}

void RunIntercept(const ActionDirective& d, const ActionContext& x)
{
    // The call reports a finish and a direction through these; the script has no use for them and
    // lets them go.
    Vec4 finish, direction;
    QueueInterceptSequence(CGameplay::Get().Records, ControllerAt(0), RiderAt(d.other), RiderAt(d.slot),
                           Point(d.vectors[0]), &finish, &direction, x.now, x.now + d.window, d.flags & 1);
}

// A tackle command for the match mode to take, as a rider's touch of the ball's holder gives it.
void RunTackle(const ActionDirective& d, const ActionContext& x)
{
    CPlayerController* tackler = RiderAt(d.slot);
    // The cast relies on command type 11 being a TackleCommand, the same pairing that Fields uses
    // when it prints one.
    auto* tackle =
        static_cast<TackleCommand*>(QueueCommand(kQueueMatchEvents, 11, -1, tackler->actor, x.now));
    // Without a command there is nothing to fill, and the directive passes without effect.
    if (!tackle)
        return;
    tackle->tackler = tackler;
    tackle->victim = RiderAt(d.other);
    tackle->ball = ControllerAt(0);
    tackle->move.start = x.now;
    tackle->move.end = x.now + d.window;
    ActionCommand_SetTargetPosition(&tackle->move, d.vectors[0][0], d.vectors[0][1], d.vectors[0][2], 1);
    // The target vector is given as zero and its mode set to 1, next to the position set above.
    tackle->move.target.vector = Vec4{};
    tackle->move.targetMode[kMoveVector] = 1;
    tackle->words[0] = 0;
}

// ---- the rider's own moves and the team's special moves ---------------------------------------

Vec4 PositionOf(const CActorController* c)
{
    // Row 3 of the matrix holds the translation.
    const Matrix44& m = c->placement.matrix;
    return Vec4{m.m[3][0], m.m[3][1], m.m[3][2], 1.0f};
}

// The rider's team with the rider made its current player.
CTeam* TeamOf(CPlayerController* rider)
{
    // This change stays after the action: the rider remains the team's current player. A rider
    // without a team gives null, and the calling action then does nothing.
    if (rider && rider->team)
        rider->team->currentPlayer = rider;
    return rider ? rider->team : nullptr;
}

// The team's dodge meter is filled to its pot first, so the move starts whenever its rules allow.
void RunSpecial(const ActionDirective& d, const ActionContext&)
{
    CPlayerController* rider = RiderAt(d.slot);
    if (CTeam* team = TeamOf(rider))
    {
        // Team index 1 uses entry 1 of the database and of the meters; other indices use entry 0.
        const std::int32_t t = team->index == 1 ? 1 : 0;
        if (team->mode)
            team->mode->SetMoveMeter(t, 0, CGameDatabase::Get().teams[t].dodgeCost);
        ControlInput input;
        // The vector is optional in the script (O). Without it the input keeps its default move.
        if (d.vectorCount > 0)
            input.move = Direction(d.vectors[0]);
        team->StartSpecialMove(d.ints[0], input);
    }
}

void RunLunge(const ActionDirective& d, const ActionContext& x)
{
    QueueLunge(RiderAt(d.slot), x.now, x.now + d.window);
}

void RunTackleMiss(const ActionDirective& d, const ActionContext& x)
{
    CPlayerController* rider = RiderAt(d.slot);
    // The target is the rider's position plus the placement's vector: position (10, 5, 0) and
    // vector (1, 0, 2) give (11, 5, 2).
    const Vec4 p = PositionOf(rider), v = rider->placement.vector;
    QueueTackleMiss(rider, Vec4{p.x + v.x, p.y + v.y, p.z + v.z, 1.0f}, x.now, x.now + d.window);
}

void RunRecoil(const ActionDirective& d, const ActionContext& x)
{
    QueueTackleRecoil(RiderAt(d.slot), x.now, x.now + d.window);
}

void RunBarge(const ActionDirective& d, const ActionContext& x)
{
    CPlayerController* rider = RiderAt(d.slot);
    CPlayerController* other = RiderAt(d.other);
    const Vec4 p = PositionOf(rider), o = PositionOf(other);
    // The vector runs from the rider to the other one and keeps its length: from (10, 0, 0) to
    // (13, 4, 0) it is (3, 4, 0).
    QueueBarge(rider, other, Vec4{o.x - p.x, o.y - p.y, o.z - p.z, 0.0f}, x.now, x.now + d.window);
}

void RunBargeMiss(const ActionDirective& d, const ActionContext& x)
{
    QueueBargeMiss(RiderAt(d.slot), d.ints[0], x.now, x.now + d.window);
}

void RunShoved(const ActionDirective& d, const ActionContext& x)
{
    QueueShoved(RiderAt(d.slot), d.ints[0], Direction(d.vectors[0]), x.now, x.now + d.window);
}

// The team's special-move meter is filled to its pot first, as the dodge meter is for a special.
void RunPowerShot(const ActionDirective& d, const ActionContext&)
{
    if (CTeam* team = TeamOf(RiderAt(d.slot)))
    {
        const std::int32_t t = team->index == 1 ? 1 : 0;
        // Meter 2 goes with tackleCost here, where RunSpecial fills meter 0 with dodgeCost.
        if (team->mode)
            team->mode->SetMoveMeter(t, 2, CGameDatabase::Get().teams[t].tackleCost);
        team->TryPowerShot();
    }
}

// The four flight actions are separate directives that call straight into the rider's team, so the
// script itself has to place start, steer, advance and finish on fitting ticks.
void RunFlightStart(const ActionDirective& d, const ActionContext&)
{
    if (CTeam* team = TeamOf(RiderAt(d.slot)))
        team->StartDefenceFlight();
}

void RunFlightSteer(const ActionDirective& d, const ActionContext&)
{
    if (CTeam* team = TeamOf(RiderAt(d.slot)))
        team->SteerDefenceFlight(Direction(d.vectors[0]));
}

void RunFlightAdvance(const ActionDirective& d, const ActionContext&)
{
    if (CTeam* team = TeamOf(RiderAt(d.slot)))
        team->AdvanceDefenceFlight(d.value);
}

void RunFlightFinish(const ActionDirective& d, const ActionContext&)
{
    if (CTeam* team = TeamOf(RiderAt(d.slot)))
        team->FinishDefenceFlight();
}

const ActionForm kActions[] = {
    {"pass", "RPD", {"special"}, RunPass},
    {"combopass", "RPPD", {}, RunComboPass},
    {"shot", "HD", {"special", "nostate", "noanim"}, RunShot},
    {"comboshot", "HD", {}, RunComboShot},
    {"place", "PPD", {"at"}, RunPlace},
    {"intercept", "RPD", {"lunge"}, RunIntercept},
    {"tackle", "RPD", {}, RunTackle},
    {"smtackle", "R", {"miss"}, RunSpecialMoveTackle},
    {"special", "IO", {}, RunSpecial},
    {"lunge", "D", {}, RunLunge},
    {"tacklemiss", "D", {}, RunTackleMiss},
    {"recoil", "D", {}, RunRecoil},
    {"barge", "RD", {}, RunBarge},
    {"bargemiss", "ID", {}, RunBargeMiss},
    {"shoved", "IPD", {}, RunShoved},
    {"block", "BD", {}, RunBlock},
    {"hit", "BD", {}, RunHit},
    {"release", "B", {}, RunRelease},
    {"summon", "BNPPPP", {}, RunSummon},
    {"powershot", "", {}, RunPowerShot},
    {"flight start", "", {}, RunFlightStart},
    {"flight steer", "P", {}, RunFlightSteer},
    {"flight advance", "F", {}, RunFlightAdvance},
    {"flight finish", "", {}, RunFlightFinish},
};
constexpr int kActionCount = static_cast<int>(sizeof kActions / sizeof kActions[0]);

// ---- parsing ----------------------------------------------------------------------------------

const char* ArgumentName(char kind)
{
    switch (kind)
    {
        case 'R':
            return "a rider's slot";
        case 'B':
            return "a ball 0..2";
        case 'H':
            return "a hoop 0..5";
        case 'D':
            return "a window of 1..100000 ticks";
        case 'P':
        case 'O':
            return "a vector X,Y,Z";
        case 'I':
            return "an integer";
        case 'N':
            return "a period of 1..100000 ticks";
        default:
            return "a number";
    }
}

// One argument of the kind into the directive; false when the word is not one.
bool Argument(char kind, const std::string& word, ActionDirective* d, int* ints)
{
    long n = 0;
    switch (kind)
    {
        case 'R':
            if (!ParseScriptInteger(word, 0, kEntitySlots - 1, &n))
                return false;
            d->other = static_cast<int>(n);
            return true;
        case 'B':
            if (!ParseScriptInteger(word, 0, 2, &n))
                return false;
            d->other = static_cast<int>(n);
            return true;
        case 'H':
        case 'I':
        case 'N':
        {
            // The lowest 32-bit value is written as a subtraction because 2147483648L does not fit
            // where long has 32 bits.
            const long lo = kind == 'H' ? 0 : kind == 'N' ? 1 : -2147483647L - 1;
            const long hi = kind == 'H' ? kHoopSlots - 1 : kind == 'N' ? 100000 : 2147483647L;
            if (*ints >= 2 || !ParseScriptInteger(word, lo, hi, &n))
                return false;
            d->ints[(*ints)++] = static_cast<std::int32_t>(n);
            return true;
        }
        case 'D':
            if (!ParseScriptInteger(word, 1, 100000, &n))
                return false;
            d->window = static_cast<std::int32_t>(n);
            return true;
        case 'P':
        case 'O':
            // The word is parsed straight into the next free vector, and the count grows only on
            // success, so it tells how many vectors were really given.
            if (d->vectorCount >= 4 || !ParseVector3(word, d->vectors[d->vectorCount]))
                return false;
            ++d->vectorCount;
            return true;
        default:
            return ParseScriptFloat(word, &d->value);
    }
}

// The line must hold at least one word, as w[0] is read without a test. For "@120 3 pass 5 1,2,3
// 40 special" the result is tick 120, slot 3, the pass row, other 5, vectors[0] = (1, 2, 3),
// window 40 and flags 1. On failure the comma expressions store the reason and return false.
bool ParseLine(const std::string& line, ActionDirective* d, std::string* why)
{
    std::istringstream in(line);
    std::vector<std::string> w;
    for (std::string word; in >> word;)
        w.push_back(word);
    long n = 0;
    if (w[0].size() < 2 || w[0][0] != '@' || !ParseScriptInteger(w[0].substr(1), 1, 100000000, &n))
        return (*why = "an action starts with @T, T a tick from 1"), false;
    d->tick = static_cast<std::uint64_t>(n);
    if (w.size() < 2 || !ParseScriptInteger(w[1], 0, kEntitySlots - 1, &n))
        return (*why = w.size() < 2 ? "missing SLOT" : "bad slot '" + w[1] + "'"), false;
    d->slot = static_cast<int>(n);
    if (w.size() < 3)
        return (*why = "missing action"), false;
    // Index of the first argument word: after tick, slot and name, or one further for the two-word
    // flight names.
    std::size_t at = 3;
    std::string name = w[2];
    if (name == "flight")
    {
        if (w.size() < 4)
            return (*why = "flight needs start, steer, advance or finish"), false;
        name += " " + w[3];
        at = 4;
    }
    for (int i = 0; i < kActionCount; ++i)
        if (name == kActions[i].name)
            d->action = i;
    // The directive starts with a negative action, which the search leaves alone when no name
    // matches.
    if (d->action < 0)
        return (*why = "unknown action '" + name + "'"), false;
    const ActionForm& form = kActions[d->action];
    int ints = 0;
    for (const char* k = form.arguments; *k; ++k)
    {
        if (at >= w.size())
        {
            // Only an O may be missing. If a word does stand in its place it has to be a vector,
            // so "special 2 foo" fails as a bad value.
            if (*k == 'O')
                break;
            return (*why = name + " needs " + ArgumentName(*k)), false;
        }
        if (!Argument(*k, w[at], d, &ints))
            return (*why = "bad value '" + w[at] + "': " + name + " needs " + ArgumentName(*k)), false;
        ++at;
    }
    // What remains after the arguments must be flags of this form; the empty entries of form.flags
    // are null and are skipped.
    for (; at < w.size(); ++at)
    {
        int flag = -1;
        for (int f = 0; f < 3; ++f)
            if (form.flags[f] && w[at] == form.flags[f])
                flag = f;
        if (flag < 0)
            return (*why = "unknown flag '" + w[at] + "' of " + name), false;
        if (d->flags & (1u << flag))
            return (*why = "flag '" + w[at] + "' given twice"), false;
        d->flags |= 1u << flag;
    }
    // Refusing a row with a null run here lets RunActionDirectives call run without a test.
    if (!form.run)
        return (*why = name + ": not built"), false;
    return true;
}

// ---- the queued lines -------------------------------------------------------------------------

// Keeps each command the actions append, in order, and forgets a record's commands when the
// record is flushed (its storage is then taken again).
class QueuedTrace final : public CEntityRecordObserver
{
public:
    struct Entry
    {
        // Both pointers are borrowed from the match. The command is read later, in
        // KeepQueuedLines, so an entry must not outlive the record's storage for it.
        CEntityRecord* record;
        CActionCommand* command;
    };
    void Appended(CEntityRecord* record, CActionCommand* command) override
    {
        entries.push_back(Entry{record, command});
    }
    void Cleared(CEntityRecord* record) override
    {
        // Moves the surviving entries forward in place, which keeps their order. Without this,
        // KeepQueuedLines would read commands whose storage has been taken again.
        std::size_t kept = 0;
        for (const Entry& e : entries)
            if (e.record != record)
                entries[kept++] = e;
        entries.resize(kept);
    }

    // Holds the commands of the current run only; KeepQueuedLines empties it.
    std::vector<Entry> entries;
    // Finished text, collected over the ticks until PrintQueuedLines.
    std::vector<std::string> lines;
};

QueuedTrace g_Trace;

// -1 stands for no actor, so the printed lines show a missing party as -1 instead of failing.
int SlotOf(const CActor* actor)
{
    return actor ? actor->slotIndex : -1;
}

int SlotOf(const CActorController* c)
{
    return c && c->actor ? c->actor->slotIndex : -1;
}

// Floats as %.4f, with -0 printed as 0.
std::string F(float v)
{
    // The longest finite float needs a sign, 39 digits, the point and 4 decimals, 45 characters,
    // so 48 is enough with the terminator.
    char text[48];
    // Adding +0 turns -0 into +0 and leaves other values as they are.
    std::snprintf(text, sizeof text, "%.4f", static_cast<double>(v + 0.0f));
    return text;
}

std::string F3(float x, float y, float z)
{
    return F(x) + "," + F(y) + "," + F(z);
}

std::string I(long long v)
{
    return std::to_string(v);
}

// The type number alone decides the cast, so each case must name the class that is queued under
// that number. An unlisted type adds nothing, and its line ends after the common fields.
std::string Fields(const CActionCommand* c)
{
    switch (c->GetType())
    {
        case 1:
        {
            const auto* m = static_cast<const MoveCommand*>(c);
            const Matrix44& t = m->target.matrix;
            return " pos=" + F3(t.m[3][0], t.m[3][1], t.m[3][2]) +
                   " vec=" + F3(m->target.vector.x, m->target.vector.y, m->target.vector.z) +
                   " modes=" + I(m->targetMode[0]) + "," + I(m->targetMode[1]) + "," + I(m->targetMode[2]) +
                   " attach=" + I(SlotOf(m->attachedActor)) + " arc=" + I(m->arcKind) +
                   " snap=" + I(m->snap) + " ballistic=" + I(m->ballistic);
        }
        case 2:
        {
            const auto* p = static_cast<const PivotCommand*>(c);
            return " point=" + F3(p->point.x, p->point.y, p->point.z) + " value=" + F(p->value);
        }
        case 5:
            return " value=" + I(static_cast<const CallbackCommand*>(c)->value);
        case 6:
        {
            const auto* g = static_cast<const GoalCommand*>(c);
            return " team=" + I(g->teamIndex) + " hoop=" + I(g->value) + " scorer=" + I(SlotOf(g->scorer)) +
                   " flag=" + I(g->announce);
        }
        case 7:
        {
            const auto* t = static_cast<const TeamValueCommand*>(c);
            return " team=" + I(t->teamIndex) + " value=" + I(t->value) + " actor=" + I(SlotOf(t->actor));
        }
        case 8:
        {
            const auto* t = static_cast<const TeamNoticeCommand*>(c);
            return " team=" + I(t->teamIndex) + " actor=" + I(SlotOf(t->actor));
        }
        case 9:
        {
            const auto* b = static_cast<const BallHolderCommand*>(c);
            return " kind=" + I(b->kind) + " ball=" + I(SlotOf(b->ball)) + " holder=" + I(SlotOf(b->holder)) +
                   " prev=" + I(SlotOf(b->passer));
        }
        case 11:
        {
            const auto* t = static_cast<const TackleCommand*>(c);
            return " tackler=" + I(SlotOf(t->tackler)) + " victim=" + I(SlotOf(t->victim)) +
                   " word=" + I(t->words[0]);
        }
        case 12:
        {
            const auto* t = static_cast<const ThrowCommand*>(c);
            return " thrower=" + I(SlotOf(t->controller)) + " flags=" + I(t->flagA) + "," + I(t->flagB);
        }
        case 13:
        {
            const auto* s = static_cast<const RamballStrikeCommand*>(c);
            return " ball=" + I(SlotOf(s->ball)) + " beater=" + I(SlotOf(s->beater)) +
                   " struck=" + I(s->struck);
        }
        case 14:
        {
            const auto* h = static_cast<const RamballHitCommand*>(c);
            return " ball=" + I(SlotOf(h->ball)) + " player=" + I(SlotOf(h->hitPlayer));
        }
        case 15:
        {
            const auto* p = static_cast<const PlayerMoveCommand*>(c);
            return " player=" + I(SlotOf(p->controller)) + " length=" + I(p->durationFrames) +
                   " kind=" + I(p->moveKind);
        }
        case 16:
            return " player=" + I(SlotOf(static_cast<const ComboCommand*>(c)->controller));
        case 17:
            return " other=" + I(SlotOf(static_cast<const LinkCommand*>(c)->other));
        case 18:
        {
            // Types 18 and 19 share FieldCommand: 18 prints a change between two floats, 19 the
            // raw 32 bits to be stored.
            const auto* f = static_cast<const FieldCommand*>(c);
            return " field=" + I(f->field) + " from=" + F(f->from) + " to=" + F(f->to) +
                   " given=" + I(f->fromGiven);
        }
        case 19:
        {
            const auto* f = static_cast<const FieldCommand*>(c);
            char bits[16];
            std::snprintf(bits, sizeof bits, "0x%08X", f->toBits);
            return " field=" + I(f->field) + " bits=" + bits;
        }
        case 20:
        {
            const AnimPlayParams& r = static_cast<const AnimCommand*>(c)->request;
            return " request=" + I(r.code) + "," + I(r.row) + "," + I(r.time);
        }
        default:
            return "";
    }
}

// Runs after all actions of the tick, not as each command is appended, because an action may fill
// its command later: RunTackle sets the tackler, the victim and the times only after QueueCommand
// has returned.
void KeepQueuedLines(std::uint64_t tick)
{
    CEntityRecord* records = CGameplay::Get().Records;
    for (const QueuedTrace::Entry& e : g_Trace.entries)
    {
        const CActionCommand* c = e.command;
        // The slot is the record's distance from the start of the match's record array.
        g_Trace.lines.push_back("queued tick=" + I(static_cast<long long>(tick)) + " slot=" +
                                I(e.record - records) + " type=" + I(c->GetType()) + " queue=" + I(c->queue) +
                                " start=" + I(c->start) + " end=" + I(c->end) + Fields(c));
    }
    g_Trace.entries.clear();
}

} // namespace

// Directives are appended to out as their lines parse, so those before a bad line are already in
// it when the parse fails. The line number is kept for the messages of CheckActionScript.
bool ParseActionScript(const std::string& text, std::vector<ActionDirective>* out, std::string* reason)
{
    return ForEachScriptLine(text, reason,
                             [out](const std::string& line, int number, std::string* why)
                             {
                                 ActionDirective d;
                                 d.line = number;
                                 if (!ParseLine(line, &d, why))
                                     return false;
                                 out->push_back(d);
                                 return true;
                             });
}

// Needs the match set up, since it reads the live records and g_pMatchMode. It stops at the first
// directive that fails and names its script line.
bool CheckActionScript(const std::vector<ActionDirective>& directives, std::string* reason)
{
    const CMatchMode* mode = g_pMatchMode;
    for (const ActionDirective& d : directives)
    {
        const ActionForm& form = kActions[d.action];
        std::string why;
        if (!IsRider(d.slot))
            why = "slot " + std::to_string(d.slot) + " is not a rider";
        else if (std::strchr(form.arguments, 'R') && !IsRider(d.other))
            why = "slot " + std::to_string(d.other) + " is not a rider";
        else if (std::strchr(form.arguments, 'B'))
        {
            const CActorController* ball = ControllerAt(d.other);
            // Ball 0 must be the scoring ball's kind and balls 1 and 2 the attacking kind, so a
            // slot taken by something else is refused as well as an empty one.
            const std::int32_t kind = d.other == 0 ? kActorLobbet : kActorRamball;
            if (!ball || ball->actor->kind != kind)
                why = "ball " + std::to_string(d.other) + " is not in play";
        }
        else if (std::strchr(form.arguments, 'H') &&
                 (!mode || d.ints[0] >= mode->HoopCount || !mode->Hoops[d.ints[0]].active))
            why = "hoop " + std::to_string(d.ints[0]) + " is not active";
        // The hoop test just above goes from mode to count to active flag, so Hoops is indexed
        // only with a number below HoopCount.
        if (!why.empty())
        {
            *reason = "line " + std::to_string(d.line) + ": " + why;
            return false;
        }
    }
    return true;
}

// Meant to be called for each tick in turn: a directive runs only when tick matches its own, so a
// tick left out loses its actions. Directives due together run in the order of the list.
void RunActionDirectives(const std::vector<ActionDirective>& directives, std::uint64_t tick, bool trace)
{
    if (trace)
        CEntityRecord::SetObserver(&g_Trace);
    ActionContext context;
    context.now = MatchClock::Now();
    for (const ActionDirective& d : directives)
    {
        // A summon runs once a tick for its steps 1 .. N - 1.
        const std::uint64_t steps = std::strcmp(kActions[d.action].name, "summon") == 0
                                        ? static_cast<std::uint64_t>(d.ints[0] - 1)
                                        : 1;
        // A summon at tick 100 with N = 5 has 4 steps and runs on ticks 100 to 103 with step 1 to
        // 4. With N = 1 it has none and never runs.
        if (tick < d.tick || tick >= d.tick + steps)
            continue;
        context.step = tick - d.tick + 1;
        kActions[d.action].run(d, context);
    }
    if (trace)
    {
        // The observer is taken off before the lines are made, so that commands queued by the
        // match outside this call are not recorded.
        CEntityRecord::SetObserver(nullptr);
        KeepQueuedLines(tick);
    }
}

// A null out writes nothing but still drops the gathered lines.
void PrintQueuedLines(std::FILE* out)
{
    if (out)
        for (const std::string& line : g_Trace.lines)
            std::fprintf(out, "%s\n", line.c_str());
    g_Trace.lines.clear();
}
