// The console commands of the pitch (group Pitch and its sub-group Pitch.Collision) and the few
// related commands of groups Game, AI, HeightGraph and Tackle. Most arguments are optional at the
// parser, so each handler sees how many were given and applies its own count rules.
#include "CLI/CLIRegistry.h"
#include "CLI/ConsoleOutput.h"
#include "EventSystem/MatchEvents.h"
#include "EventSystem/Router.h"
#include "Gameplay/Match/Collision.h"
#include "Gameplay/Match/Gameplay.h"
#include "Gameplay/Match/HeightGraph.h"
#include "Gameplay/Match/GameplayParameters.h"
#include "Gameplay/Match/Pitch.h"
#include "Gameplay/Team/TeamLinks.h"

#include <initializer_list>

namespace
{

// Upper limit that NumKickRecords clamps to; it must match the size of the table that count is
// used with.
constexpr int kMaxKickRecords = 24;

struct Arg
{
    const char* name;
    std::uint32_t type;
    // Defaults to true, so a row giving only a name and a type is optional; a required argument
    // has to spell out false.
    bool optional = true;
};

// A command node with its arguments; the arguments are added on the first registration only,
// so a second Init does not repeat them.
void Command(CLINode* group, const char* name, CLICommandFn fn, std::initializer_list<Arg> args)
{
    // Adds the node with a data word of 0, then its callback and arguments. A node that already
    // has arguments is left as it is. A command with an empty list, such as Clear, gets none here,
    // so its callbacks are simply set again on a repeat.
    CLIRegistry& r = CLIRegistry::Get();
    CLINode* node = r.AddNode(group, name, 0, fn);
    if (!node || node->args)
        return;
    r.SetCallbacks(node, fn, nullptr);
    for (const Arg& a : args)
        r.AddArgument(node, a.name, a.type, a.optional);
}

// The tag decides which member is read, so a whole number typed for a float argument still works:
// 2 becomes 2.0f.
float F(const CLIValue& v)
{
    return v.tag == CLI_TAG_INT ? static_cast<float>(v.i) : v.f;
}

// A float is cut toward zero, so 2.9 gives 2, and a bool gives its own value. Other tags are read
// as an integer.
std::int32_t I(const CLIValue& v)
{
    return v.tag == CLI_TAG_FLOAT ? static_cast<std::int32_t>(v.f) : v.tag == CLI_TAG_BOOL ? v.b : v.i;
}

// Callers store the new scale or height first and call this last, so the hoops are placed with the
// new value in effect. The old hoops are cleared before new ones are placed. Without a running
// match only the stored values change.
void ReplaceHoops()
{
    if (g_pMatchMode)
    {
        g_pMatchMode->ClearHoops();
        g_pMatchMode->PlaceHoops();
    }
}

// Prints the refusal itself, so callers just return. It must pass before the index is used on
// HeightMapProb or stored as the default map.
bool MapIndexInRange(std::int32_t index)
{
    if (index >= 0 && index < kHeightMapChoices)
        return true;
    ConsoleOutput::Printf("Height map index %i out of range\n", index);
    return false;
}

void ChallengeOver(std::uintptr_t, int, CLIValue*)
{
    ChallengeOverEvent e;
    e.value = 1;
    Router::Raise(e);
}

// Typed order is index, normal, point, then an optional type that falls back to 0. The point is
// handed on before the normal, the reverse of the typed order.
void CollisionLineCommand(std::uintptr_t, int count, CLIValue* v)
{
    if (count < 5)
        return;
    // The squared length is compared, so normals shorter than 0.1 are refused: (0.05, 0.05) gives
    // 0.005 and is dropped without a message, while (0, 1) passes. This keeps out a normal with no
    // usable direction.
    const float nx = F(v[1]), nz = F(v[2]);
    if (nx * nx + nz * nz < 0.01f)
        return;
    const std::int32_t index = I(v[0]);
    // The index is not checked here; a false answer from the call is what leads to the message.
    // Both vectors have y at 0, so the line is described in x and z alone.
    if (!Collision_SetConsoleLine(CGameplay::Get(), index, Vec4{F(v[3]), 0.0f, F(v[4]), 0.0f},
                                  Vec4{nx, 0.0f, nz, 0.0f}, count > 5 ? I(v[5]) : 0))
        ConsoleOutput::Printf("Unable to find collision item %i\n", index);
}

// Serves both Ellipse and Ellipse2: the data word registered with the node arrives as outside, 0
// for the first and 1 for the second.
void CollisionEllipseCommand(std::uintptr_t outside, int count, CLIValue* v)
{
    if (count < 5)
        return;
    const std::int32_t index = I(v[0]);
    if (index < 0 || index >= kConsoleCollisionItems)
    {
        ConsoleOutput::Printf("Unable to find collision item %i\n", index);
        return;
    }
    // A length of 0 or less would make every distance of the ellipse test inf or NaN.
    const float xLength = F(v[3]), zLength = F(v[4]);
    // Written as a negated comparison so that NaN is refused too; a plain test for 0 or less would
    // let it through.
    if (!(xLength > 0.0f) || !(zLength > 0.0f))
    {
        ConsoleOutput::Printf("Collision ellipse lengths must be above 0\n");
        return;
    }
    Collision_SetConsoleEllipse(CGameplay::Get(), index, Vec4{F(v[1]), 0.0f, F(v[2]), 0.0f}, xLength, zLength,
                                count > 5 ? I(v[5]) : 0, outside != 0);
}

void CollisionClear(std::uintptr_t, int, CLIValue*)
{
    // Empties the list by dropping its head pointer; the items themselves are neither freed nor
    // changed here.
    CGameplay::Get().CollisionHead = nullptr;
}

// Both bounds are exclusive, so 0 and 10000 are refused. The count is tested first, so v[0] is not
// read when nothing was typed.
bool ScaleInRange(int count, CLIValue* v)
{
    return count >= 1 && F(v[0]) > 0.0f && F(v[0]) < 10000.0f;
}

void Scale(std::uintptr_t, int count, CLIValue* v)
{
    // A missing or refused value skips the change but still reaches the print line, which then
    // shows the scale in force.
    if (ScaleInRange(count, v))
    {
        PitchScale = StadiumScale = F(v[0]);
        ReplaceHoops();
    }
    ConsoleOutput::Printf("pitch_scale = %f\n", static_cast<double>(PitchScale));
}

void ScaleGoals(std::uintptr_t, int count, CLIValue* v)
{
    if (!ScaleInRange(count, v))
        return;
    // Only the pitch scale moves; StadiumScale keeps its value, unlike in Scale, and nothing is
    // printed.
    PitchScale = F(v[0]);
    ReplaceHoops();
}

void Height(std::uintptr_t, int count, CLIValue*)
{
    // Prints one error line per given argument, two at most, and stores neither value. The hoops
    // are still placed again, from the values already in force.
    for (int i = 0; i < count && i < 2; ++i)
        ConsoleOutput::Printf("ERROR - UNSUPPORTED \n");
    if (count >= 1)
        ReplaceHoops();
}

void GoalHeight(std::uintptr_t, int count, CLIValue* v)
{
    CGameplay& g = CGameplay::Get();
    if (count < 1)
    {
        ConsoleOutput::Printf("Hoop height = %f\n", static_cast<double>(g.PlayHeight));
        return;
    }
    g.PlayHeight = F(v[0]);
    ReplaceHoops();
}

void HeightMapHeightCommand(std::uintptr_t, int count, CLIValue* v)
{
    CGameplay& g = CGameplay::Get();
    if (count >= 1)
        g.HeightMapHeight = F(v[0]);
    else
        ConsoleOutput::Printf("Heightmap height = %f\n", static_cast<double>(g.HeightMapHeight));
}

void CollisionArea(std::uintptr_t, int count, CLIValue* v)
{
    // Lengths of 0 or less are kept out: the ellipse built from them would poison every commit.
    if (count == 2 && F(v[0]) > 0.0f && F(v[1]) > 0.0f)
    {
        // Both lengths are tested before either is stored, so the pair changes together or not at
        // all. One argument alone just prints the current pair.
        CollisionLength = F(v[0]);
        CollisionWidth = F(v[1]);
    }
    ConsoleOutput::Printf("Collision area length = %f, Collision area width = %f\n",
                          static_cast<double>(CollisionLength), static_cast<double>(CollisionWidth));
}

void HeightMapProbCommand(std::uintptr_t, int count, CLIValue* v)
{
    // The count is tested first, so v[0] is read only when it was given. The probability is then
    // stored as typed, and the entries of the other maps are not adjusted.
    if (count != 2 || !MapIndexInRange(I(v[0])))
        return;
    HeightMapProb[I(v[0])] = F(v[1]);
}

void DefaultHeightMapCommand(std::uintptr_t, int count, CLIValue* v)
{
    if (count != 1 || !MapIndexInRange(I(v[0])))
        return;
    DefaultHeightMap = I(v[0]);
    // The index in use follows the new default at once, so the two agree after this command.
    CGameplay::Get().HeightMapIndex = DefaultHeightMap;
}

// With a match running, the command acts on the team directly: one argument flips its AI control,
// two set it. With no match it records a request, which needs both arguments because there is no
// team whose state could be flipped.
void AIControl(std::uintptr_t, int count, CLIValue* v)
{
    if (count < 1 || count > 2)
        return;
    const std::int32_t index = I(v[0]);
    CGameplay& g = CGameplay::Get();
    if (g_pMatchMode)
    {
        CTeam* team = g_pMatchMode->GetTeam(index);
        if (!team)
            return;
        TeamLinks::SetAIControlled(team, count == 1 ? !TeamLinks::IsAIControlled(team) : I(v[1]) != 0);
        return;
    }
    // The index goes straight into a two-entry array here, so it is checked first; the branch
    // above relies on GetTeam answering null instead.
    if (count == 2 && (index == 0 || index == 1))
        g.AIControlRequests[index] = I(v[1]) != 0 ? 1 : 0;
}

void HeightGraphSin(std::uintptr_t, int count, CLIValue* v)
{
    if (count < 2)
        return;
    HeightGraphSinMul1 = F(v[0]);
    HeightGraphSinMul2 = F(v[1]);
    // The rebuild comes after both multipliers are stored, so it never runs with one new and one
    // old value.
    HeightGraph_Build(g_HeightGraph);
}

void NumKickRecords(std::uintptr_t, int count, CLIValue* v)
{
    if (count < 1 || !g_pMatchMode)
        return;
    // The count bounds and divides a 24-entry table: kept within 1..24.
    std::int32_t n = I(v[0]);
    // For example 0 becomes 1 and 100 becomes 24; a number out of range is moved to the nearest
    // limit, not refused.
    n = n < 1 ? 1 : (n > kMaxKickRecords ? kMaxKickRecords : n);
    g_pMatchMode->SetKickRecordCount(n);
}

void LungeConeAngle(std::uintptr_t, int count, CLIValue* v)
{
    CGameplay& g = CGameplay::Get();
    // CLITeam may hold any integer; only the mode's two teams are asked for.
    if (!g_pMatchMode || g.CLITeam < 0 || g.CLITeam > 1)
        return;
    CTeam* team = g_pMatchMode->GetTeam(g.CLITeam);
    if (!team)
        return;
    if (count == 1)
        TeamLinks::SetLungeCone(team, F(v[0]));
    else
        ConsoleOutput::Printf("Lunge cone for team %d is %f\n", g.CLITeam,
                              static_cast<double>(TeamLinks::LungeCone(team)));
}

} // namespace

// Parents are made before children, since each command needs its group node. Count rules are not
// expressed here; they live in the handlers.
void RegisterPitchCommands()
{
    CLIRegistry& r = CLIRegistry::Get();
    CLINode* game = r.AddRoot("Game", 0, nullptr);
    Command(game, "ChallengeOver", ChallengeOver, {{"Over", CLI_PARAM_INT}});

    CLINode* pitch = r.AddRoot("Pitch", 0, nullptr);
    CLINode* collision = r.AddNode(pitch, "Collision", 0, nullptr);
    Command(collision, "Line", CollisionLineCommand,
            {{"index", CLI_PARAM_INT},
             {"Xnormal", CLI_PARAM_FLOAT},
             {"Znormal", CLI_PARAM_FLOAT},
             {"X", CLI_PARAM_FLOAT},
             {"Z", CLI_PARAM_FLOAT},
             {"type", CLI_PARAM_INT}});
    // Kept in a named list because two commands share it; its backing array lives as long as this
    // variable, so both uses below are valid.
    const std::initializer_list<Arg> ellipse = {{"index", CLI_PARAM_INT},  {"X", CLI_PARAM_FLOAT},
                                                {"Z", CLI_PARAM_FLOAT},    {"Xrad", CLI_PARAM_FLOAT},
                                                {"Zrad", CLI_PARAM_FLOAT}, {"type", CLI_PARAM_INT}};
    Command(collision, "Ellipse", CollisionEllipseCommand, ellipse);
    // Does not go through Command, which registers a data word of 0: the 1 given here is what
    // makes the shared handler see outside as true. The args test keeps a second call from adding
    // the arguments again.
    if (CLINode* e2 = r.AddNode(collision, "Ellipse2", 1, CollisionEllipseCommand); e2 && !e2->args)
        for (const Arg& a : ellipse)
            r.AddArgument(e2, a.name, a.type, true);
    Command(collision, "Clear", CollisionClear, {});
    Command(pitch, "Scale", Scale, {{"Scale", CLI_PARAM_FLOAT}});
    Command(pitch, "ScaleGoals", ScaleGoals, {{"Scale", CLI_PARAM_FLOAT}});
    Command(pitch, "Height", Height,
            {{"PlayHeight", CLI_PARAM_FLOAT}, {"HoopHeightOffset", CLI_PARAM_FLOAT}});
    Command(pitch, "GoalHeight", GoalHeight, {{"GoalHeight", CLI_PARAM_FLOAT}});
    Command(pitch, "HeightMapHeight", HeightMapHeightCommand, {{"HeightMapHeight", CLI_PARAM_FLOAT}});
    Command(pitch, "CollisionArea", CollisionArea,
            {{"CollisionLength", CLI_PARAM_FLOAT}, {"CollisionWidth", CLI_PARAM_FLOAT}});
    Command(pitch, "HeightMapProb", HeightMapProbCommand,
            {{"Map_Index", CLI_PARAM_INT, false}, {"Map_Prob", CLI_PARAM_FLOAT, false}});
    Command(pitch, "DefaultHeightMap", DefaultHeightMapCommand, {{"Map_Index", CLI_PARAM_INT, false}});

    Command(r.AddRoot("AI", 0, nullptr), "Control", AIControl,
            {{"team_index", CLI_PARAM_INT, false}, {"AI_Controlled", CLI_PARAM_BOOL}});
    CLINode* graph = r.AddRoot("HeightGraph", 0, nullptr);
    Command(graph, "Sin", HeightGraphSin,
            {{"SinMul1", CLI_PARAM_FLOAT, false}, {"SinMul2", CLI_PARAM_FLOAT, false}});
    Command(graph, "NumKickRecords", NumKickRecords, {{"NumKickRecords", CLI_PARAM_INT, false}});
    Command(r.AddRoot("Tackle", 0, nullptr), "LungeConeAngle", LungeConeAngle, {{"Cone", CLI_PARAM_FLOAT}});
}
