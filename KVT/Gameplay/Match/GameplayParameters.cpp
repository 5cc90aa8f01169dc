/*
 * Exposes the match's tuning values to the command line interface as a tree of named groups,
 * variables and commands. RegisterGameplayParameters builds the first roots and hands over to
 * RegisterGameplayTweaks for the rest; both write the nodes as tables, which Vars and Command turn
 * into registry calls. The registry receives raw addresses, so the bound values must stay alive
 * and keep their type. Registration may run again: existing nodes are reached by name and do not
 * get their arguments twice. GameplayParameters_KindName goes the other way and reads a variable's
 * kind back from its callback.
 */
#include "Gameplay/Match/GameplayParameters.h"

#include "CLI/CLINode.h"
#include "CLI/CLIRegistry.h"
#include "CLI/CLIVariables.h"
#include "GameUpdate/AnimObjControl/FlyerTuning.h"
#include "Gameplay/Match/Gameplay.h"
#include "Gameplay/Match/GameplayTweaks.h"
#include "Gameplay/Match/Pitch.h"

#include <cstring>
#include <initializer_list>

// The array size is fixed by kGameplayRootGroups, so the constant and the list must change
// together: one name too many fails to compile, while one too few leaves a null pointer at the
// end. From "Pitch" on, the names stand in the order in which the functions below open their
// roots.
const char* const kGameplayRootNames[kGameplayRootGroups] = {
    "Game",         "Pitch",    "BM",         "POSITIONS", "AI",          "HeightGraph",    "Tackle",
    "SpecialShoot", "Ramball",  "Beater",     "Score",     "SpecialMove", "Boost",          "Formotions",
    "Passing",      "Evading",  "Rope",       "PowerUps",  "TeamOPs",     "SeekerPowerBar", "Chaser",
    "SeekerGame",   "Handling", "SwishBlend", "Keeper",    "match"};

namespace
{

// The kind decides both the callback and the argument type of a variable. The two Team kinds use
// callbacks of their own and are given per-team storage instead of a single value. A new kind
// needs a case in Callback, a look at the type selection in Vars and a name in
// GameplayParameters_KindName.
enum VarKind
{
    kI32,
    kF32,
    kBool,
    kI32Team,
    kF32Team,
};

// One row of a variable table. Storage is an untyped pointer, so the compiler cannot check it
// against the kind: a kF32 row that points at an integer would compile and then be handled as a
// float.
struct Var
{
    const char* sub; // the sub-group under the root, or null
    const char* name;
    VarKind kind;
    void* storage;
};

// One argument of a command. Arguments are added in the order of the list, and the tables below
// put required ones ahead of optional ones.
struct Arg
{
    const char* name;
    std::uint32_t type;
    bool optional;
};

// Maps a kind to the function that handles the variable. The switch has no default, so a compiler
// can warn about a kind without a case; the null after it is reached only by a value outside the
// enum. These functions also serve as type tags, because GameplayParameters_KindName compares
// against them, so two kinds must not share one.
CLIVariableFn Callback(VarKind kind)
{
    switch (kind)
    {
        case kI32:
            return CLIVarInt;
        case kF32:
            return CLIVarFloat;
        case kBool:
            return CLIVarBool;
        case kI32Team:
            return TeamVariable_Int;
        case kF32Team:
            return TeamVariable_Float;
    }
    return nullptr;
}

// A null parent asks for a root: Group(nullptr, "AI") is a root, and Group(ai, "Defense") is a
// child of it. The node gets no callback and a data word of 0, so it serves only to hold others.
CLINode* Group(CLINode* parent, const char* name)
{
    return parent ? CLIRegistry::Get().AddNode(parent, name, 0, nullptr)
                  : CLIRegistry::Get().AddRoot(name, 0, nullptr);
}

// The variables of a root, each with its optional Value argument on first registration only.
void Vars(CLINode* root, std::initializer_list<Var> vars)
{
    CLIRegistry& r = CLIRegistry::Get();
    for (const Var& v : vars)
    {
        // The sub-group is asked for again on every row that names it. The eighteen "PassHelp" and
        // "PassAI" rows under "Passing" thus rely on the registry giving back the same node for
        // the same parent and name. A row without a sub-group sits directly under the root.
        CLINode* parent = v.sub ? Group(root, v.sub) : root;
        CLINode* node = r.AddVariable(parent, v.name, v.storage, Callback(v.kind));
        // Each variable gets exactly one argument, so an argument list that is already there shows
        // that an earlier run did the work. Without this test a second registration would add
        // another "Value" to the node.
        if (!node || node->args)
            continue;
        // Both integer kinds give the integer type and kBool the boolean one; everything else
        // falls through to float. A kF32Team row such as "ProbThrow" therefore takes a float
        // argument. A new kind that isn't a float has to be named here, or it would be typed as
        // one without any complaint.
        const std::uint32_t type = v.kind == kI32 || v.kind == kI32Team ? CLI_PARAM_INT
                                   : v.kind == kBool                    ? CLI_PARAM_BOOL
                                                                        : CLI_PARAM_FLOAT;
        r.AddArgument(node, "Value", type, true);
    }
}

// A command with its arguments; the arguments are added only to a node this run created.
void Command(CLINode* parent, const char* name, CLICommandFn fn, std::initializer_list<Arg> args,
             std::uintptr_t data = 0)
{
    CLIRegistry& r = CLIRegistry::Get();
    // This must be asked before AddNode, since afterwards the name would be found on every run and
    // no command would ever get its arguments. Without a parent there is nothing to search, so the
    // node counts as new.
    const bool existed = parent && CLINode::FindChild(parent, name, int(std::strlen(name)));
    CLINode* node = r.AddNode(parent, name, data, fn);
    // A node that existed keeps the arguments of its first registration; a changed list does not
    // replace them.
    if (!node || existed)
        return;
    for (const Arg& a : args)
        r.AddArgument(node, a.name, a.type, a.optional);
}

constexpr std::uint32_t kInt = CLI_PARAM_INT;
constexpr std::uint32_t kFloat = CLI_PARAM_FLOAT;
constexpr std::uint32_t kString = CLI_PARAM_STRING;

void RegisterBMTweaks(CLINode* bm)
{
    // Neither row names a sub-group, so both variables sit directly under the node passed in.
    Vars(bm, {{nullptr, "TackleMissIncrement", kF32, &Tweaks::BM.TackleMissIncrement},
              {nullptr, "RamballIncrement", kF32, &Tweaks::BM.RamballIncrement}});
}

} // namespace

// Called from CGameplay::Init, so it runs again each time the match object is initialised. It must
// stay repeatable, which holds as long as new nodes are added through Vars and Command.
void RegisterGameplayParameters()
{
    using namespace TeamTuning;
    RegisterPitchCommands();
    // The rows give paths of different depth: "RenderHeight" lies under Pitch and then Collision,
    // while "GoalRadius" and "GoalOffset" lie directly under Pitch.
    Vars(Group(nullptr, "Pitch"), {{"Collision", "RenderHeight", kF32, &Tweaks::Pitch.CollisionRenderHeight},
                                   {nullptr, "GoalRadius", kF32, &Tweaks::Pitch.GoalRadius},
                                   {nullptr, "GoalOffset", kF32, &Tweaks::Pitch.GoalOffset}});
    RegisterBMTweaks(Group(nullptr, "BM"));
    // Opens the root without putting anything in it, so the name exists in the tree although no
    // variable is bound here.
    Group(nullptr, "POSITIONS");

    CLINode* ai = Group(nullptr, "AI");
    // CLITeam is a member of the match object, not one of the Tweaks. Its address stays valid
    // because CGameplay::Get returns a static object that lives until the program ends.
    Vars(ai, {{nullptr, "UseNew", kBool, &Tweaks::AI.UseNew},
              {nullptr, "CLITeam", kI32, &CGameplay::Get().CLITeam}});
    Command(ai, "ToggleSolo", Ignore, {});
    CLINode* defense = Group(ai, "Defense");
    // Select and Accuracy share one callback and differ in the data word, 0 for the first and 1
    // for the second. The word is the last parameter of Command, and calls that leave it out pass
    // 0.
    Command(defense, "Select", Ignore, {{"defense_mode", kString, true}, {"probability", kFloat, true}}, 0);
    Command(defense, "Accuracy", Ignore,
            {{"defense_mode", kString, true}, {"defense_accuracy", kFloat, true}}, 1);
    // The group lies below Defense, so the full path of its first command is AI, Defense, HandOff,
    // Probability. Both commands here take a single optional float.
    CLINode* handOff = Group(defense, "HandOff");
    Command(handOff, "Probability", HandOffProbability, {{"prob", kFloat, true}});
    Command(handOff, "MinWait", HandOffMinWait, {{"MinWaitTime", kFloat, true}});
    Command(ai, "ShootingSkill", ShootingSkill, {{"skill", kFloat, true}});

    // Five rows point into Tweaks::HeightGraph, but HeightGraphMaxHeight is a variable of its own.
    // A search through the Tweaks structure alone would miss it.
    Vars(Group(nullptr, "HeightGraph"), {{nullptr, "ChartMaxVel", kF32, &Tweaks::HeightGraph.ChartMaxVel},
                                         {nullptr, "ChartDampVel", kF32, &Tweaks::HeightGraph.ChartDampVel},
                                         {nullptr, "ScaleJoyKick", kF32, &Tweaks::HeightGraph.ScaleJoyKick},
                                         {nullptr, "ScaleVelKick", kF32, &Tweaks::HeightGraph.ScaleVelKick},
                                         {nullptr, "ScaleAIKick", kF32, &Tweaks::HeightGraph.ScaleAIKick},
                                         {nullptr, "HeightGraphMaxHeight", kF32, &HeightGraphMaxHeight}});
    // The three frame counts are integers and the angle is a float, so the kinds within one table
    // differ and must follow the type of each member.
    Vars(Group(nullptr, "Tackle"), {{nullptr, "MinTackleFrames", kI32, &Tweaks::Tackle.MinTackleFrames},
                                    {nullptr, "MaxTackleFrames", kI32, &Tweaks::Tackle.MaxTackleFrames},
                                    {nullptr, "PivotTackleFrames", kI32, &Tweaks::Tackle.PivotTackleFrames},
                                    {nullptr, "PivotSizeAngle", kF32, &Tweaks::Tackle.PivotSizeAngle}});
    // A reference, not a copy: the addresses taken below are those of the global values. With a
    // copy the registry would keep pointers into this function's stack frame after it returns. The
    // same holds for p, e and t in RegisterGameplayTweaks.
    Tweaks::SpecialShootValues& s = Tweaks::SpecialShoot;
    Vars(Group(nullptr, "SpecialShoot"), {{nullptr, "Rad0", kF32, &s.Rad0},
                                          {nullptr, "Rad1", kF32, &s.Rad1},
                                          {nullptr, "Rad2", kF32, &s.Rad2},
                                          {nullptr, "Frames0", kI32, &s.Frames0},
                                          {nullptr, "Frames1", kI32, &s.Frames1},
                                          {nullptr, "Frames2", kI32, &s.Frames2},
                                          {nullptr, "GlintetRequired0", kF32, &s.GlintetRequired0},
                                          {nullptr, "GlintetRequired1", kF32, &s.GlintetRequired1},
                                          {nullptr, "GlintetRequired2", kF32, &s.GlintetRequired2}});
    // Continues with the remaining roots, so one call to this function registers the whole tree.
    RegisterGameplayTweaks();
}

// Registers the roots from Ramball to match. It can be called alone, because it opens each group
// it uses and takes nothing from RegisterGameplayParameters.
void RegisterGameplayTweaks()
{
    using namespace TeamTuning;
    CLINode* ramball = Group(nullptr, "Ramball");
    Vars(ramball, {{nullptr, "acc_homing", kF32, &Tweaks::Ramball.acc_homing},
                   {nullptr, "acc_control", kF32, &Tweaks::Ramball.acc_control},
                   {nullptr, "drag", kF32, &Tweaks::Ramball.drag},
                   {nullptr, "max_dist", kF32, &Tweaks::Ramball.max_dist},
                   {nullptr, "SummonPeriod", kI32, &Tweaks::Ramball.SummonPeriod}});
    // Both arguments are required, unlike the single float of the next command, which is optional.
    Command(ramball, "Timeout", Ignore, {{"TeamIdx", kInt, false}, {"Frames", kInt, false}});
    Command(ramball, "TimeChaserKnockedOut", TimeChaserKnockedOut, {{"TimeChaserKnockedOut", kFloat, true}});

    Vars(Group(nullptr, "Beater"), {{nullptr, "block_angle", kF32, &Tweaks::Beater.block_angle},
                                    {nullptr, "block_dist", kF32, &Tweaks::Beater.block_dist}});
    // The group is opened inside the call because nothing else goes into it. Where several calls
    // share a group, as with the power bar below, its node is kept in a variable.
    Command(Group(nullptr, "Score"), "AddToScore", AddToScore,
            {{"TeamIndex", kInt, true}, {"Increment", kInt, true}});
    Vars(Group(nullptr, "SpecialMove"), {{nullptr, "Acceleration", kF32, &Tweaks::SpecialMove.Acceleration},
                                         {nullptr, "Homing", kF32, &Tweaks::SpecialMove.Homing},
                                         {nullptr, "Damping", kF32, &Tweaks::SpecialMove.Damping},
                                         {nullptr, "TrackingLag", kF32, &Tweaks::SpecialMove.TrackingLag}});
    Vars(Group(nullptr, "Boost"), {{nullptr, "min_vel", kF32, &Tweaks::Boost.min_vel},
                                   {nullptr, "max_vel", kF32, &Tweaks::Boost.max_vel},
                                   {nullptr, "damping", kF32, &Tweaks::Boost.damping},
                                   {nullptr, "decay_rate", kI32, &Tweaks::Boost.decay_rate}});
    // The first argument is required and the second optional, so the command can be given a string
    // alone.
    Command(Group(nullptr, "Formotions"), "TweakTime", TweakTime,
            {{"stateorreset", kString, false}, {"timemul", kFloat, true}});

    Tweaks::PassingValues& p = Tweaks::Passing;
    CLINode* passing = Group(nullptr, "Passing");
    // The two PassHelp rows bind single floats and take their address with &. The PassAI rows use
    // the team kinds and pass the member by name alone, which already gives the address of its
    // storage. When a value changes between single and per team, the kind and the & must change
    // together.
    Vars(passing, {{"PassHelp", "MaxDistance", kF32, &p.PassHelp.MaxDistance},
                   {"PassHelp", "Lead", kF32, &p.PassHelp.Lead},
                   {"PassAI", "ProbDirectPass", kF32Team, p.ProbDirectPass},
                   {"PassAI", "ChargeUpRate", kF32Team, p.ChargeUpRate},
                   {"PassAI", "ProbThrow", kF32Team, p.ProbThrow},
                   {"PassAI", "WindUpBase", kI32Team, p.WindUpBase},
                   {"PassAI", "PassOutRange", kF32Team, p.PassOutRange},
                   {"PassAI", "PassOutBase", kF32Team, p.PassOutBase},
                   {"PassAI", "PassOutRangeGP", kF32Team, p.PassOutRangeGP},
                   {"PassAI", "PassOutBaseGP", kF32Team, p.PassOutBaseGP},
                   {"PassAI", "PassNumberRange", kF32Team, p.PassNumberRange},
                   {"PassAI", "PassNumberBase", kF32Team, p.PassNumberBase},
                   {"PassAI", "PassInFrontDist", kF32Team, p.PassInFrontDist},
                   {"PassAI", "ProbSuperPassingMode", kF32Team, p.ProbSuperPassingMode},
                   {"PassAI", "ComboProb", kF32Team, p.ComboProb},
                   {"PassAI", "ComboMinChain", kF32Team, p.ComboMinChain},
                   {"PassAI", "ComboRangeChain", kF32Team, p.ComboRangeChain},
                   {"PassAI", "VolleyProb", kF32Team, p.VolleyProb}});
    Command(passing, "SpeedScale", SpeedScale, {{"Scale", kFloat, false}});
    // Vars has already made this group for MaxDistance and Lead, and asking by the same name
    // reaches it again. The three commands below thus stand beside those two variables and not in
    // a second group.
    CLINode* help = Group(passing, "PassHelp");
    Command(help, "PassCone", PassCone, {{"Cone", kFloat, true}});
    Command(help, "OtherTeamCatchMod", OtherTeamCatchMod, {{"OtherTeamCatchMod", kFloat, true}});
    Command(help, "ThisTeamCatchMod", ThisTeamCatchMod, {{"ThisTeamCatchMod", kFloat, true}});

    Tweaks::EvadingValues& e = Tweaks::Evading;
    // Every row here is a per-team float, so each goes through TeamVariable_Float and passes its
    // storage without &.
    Vars(Group(nullptr, "Evading"), {{nullptr, "SpinProb", kF32Team, e.SpinProb},
                                     {nullptr, "WeaveProb", kF32Team, e.WeaveProb},
                                     {nullptr, "DodgeProb", kF32Team, e.DodgeProb},
                                     {nullptr, "DodgeRollProb", kF32Team, e.DodgeRollProb},
                                     {nullptr, "DodgeLoopProb", kF32Team, e.DodgeLoopProb},
                                     {nullptr, "DodgeBoostProb", kF32Team, e.DodgeBoostProb}});
    Vars(Group(nullptr, "Rope"),
         {{nullptr, "Length", kF32, &Tweaks::Rope.Length},
          {nullptr, "ChallengeLengthModifier", kF32, &Tweaks::Rope.ChallengeLengthModifier},
          {nullptr, "ForceScale", kF32, &Tweaks::Rope.ForceScale},
          {nullptr, "ForceMax", kF32, &Tweaks::Rope.ForceMax}});
    // The two switches are kBool rows and need real bool storage; the distance is a float.
    Vars(Group(nullptr, "PowerUps"), {{nullptr, "AICanCatch", kBool, &Tweaks::PowerUps.AICanCatch},
                                      {nullptr, "Active", kBool, &Tweaks::PowerUps.Active},
                                      {nullptr, "LeadDistance", kF32, &Tweaks::PowerUps.LeadDistance}});
    Tweaks::TeamOPsValues& t = Tweaks::TeamOPs;
    // The first three weights are single values shared by both teams, while the last two are per
    // team. That is why the kinds and the use of & change within this short table.
    Vars(Group(nullptr, "TeamOPs"), {{nullptr, "ChaseWeight", kF32, &t.ChaseWeight},
                                     {nullptr, "SpecialMoveWeight", kF32, &t.SpecialMoveWeight},
                                     {nullptr, "RamballWeight", kF32, &t.RamballWeight},
                                     {nullptr, "SpecialMoveShootWeight", kF32Team, t.SpecialMoveShootWeight},
                                     {nullptr, "UberMoveWeight", kF32Team, t.UberMoveWeight}});

    CLINode* bar = Group(nullptr, "SeekerPowerBar");
    // The tackle cost is the only plain variable of this group. The other entries are commands,
    // each with a callback of its own and one optional float whose name repeats the command's.
    Vars(bar, {{nullptr, "SpecialMoveTackleCost", kF32, &Tweaks::SeekerPowerBar.SpecialMoveTackleCost}});
    Command(bar, "PassIncrement", PassIncrement, {{"PassIncrement", kFloat, true}});
    Command(bar, "TacklePenalty", TacklePenalty, {{"TacklePenalty", kFloat, true}});
    Command(bar, "RamballPenalty", RamballPenalty, {{"RamballPenalty", kFloat, true}});
    Command(bar, "SMTPenalty", SMTPenalty, {{"SMTPenalty", kFloat, true}});
    Command(bar, "UberPenalty", UberPenalty, {{"UberPenalty", kFloat, true}});
    Command(bar, "RamballPot", RamballPot, {{"RamballPot", kFloat, true}});
    Command(bar, "DodgePot", DodgePot, {{"DodgePot", kFloat, true}});
    Command(bar, "SpecialMovePot", SpecialMovePot, {{"SpecialMovePot", kFloat, true}});
    Command(bar, "UberMovePot", UberMovePot, {{"UberMovePot", kFloat, true}});
    Command(bar, "ComboBarMultiplier", ComboBarMultiplier, {{"ComboBarMultiplier", kFloat, true}});

    // A team index and a speed value are both required, so this command cannot be given one
    // without the other.
    Command(Group(nullptr, "Chaser"), "Speed", ChaserSpeed,
            {{"team_index", kInt, false}, {"SpeedMod", kFloat, false}});

    // The "AI" and "Spline" rows make sub-groups of SeekerGame; this "AI" is a different node from
    // the root of that name. The parent also keeps equal names apart: "CanCatchGlintet" and
    // "FrameLookAhead" each appear once directly under the root and once under AI, bound to
    // separate members, the latter with the prefix AI_. Most rows are floats, so a row for an
    // integer such as DecisionTimer or for a bool needs care with its kind.
    Vars(Group(nullptr, "SeekerGame"),
         {{nullptr, "GlintetSpeedModifier", kF32, &Tweaks::SeekerGame.GlintetSpeedModifier},
          {nullptr, "NearGlintetFOVDelta", kF32, &Tweaks::SeekerGame.NearGlintetFOVDelta},
          {nullptr, "NearGlintetDropBackFactor", kF32, &Tweaks::SeekerGame.NearGlintetDropBackFactor},
          {nullptr, "SpeedBoost", kF32, &Tweaks::SeekerGame.SpeedBoost},
          {nullptr, "StartBoostCost", kF32, &Tweaks::SeekerGame.StartBoostCost},
          {nullptr, "HeightAboveTrail", kF32, &Tweaks::SeekerGame.HeightAboveTrail},
          {nullptr, "MinimumBoostLevel", kF32, &Tweaks::SeekerGame.MinimumBoostLevel},
          {nullptr, "MaxYaw", kF32, &Tweaks::SeekerGame.MaxYaw},
          {nullptr, "MaxRoll", kF32, &Tweaks::SeekerGame.MaxRoll},
          {nullptr, "RollSpeed", kF32, &Tweaks::SeekerGame.RollSpeed},
          {nullptr, "YawSpeed", kF32, &Tweaks::SeekerGame.YawSpeed},
          {nullptr, "RollDamping", kF32, &Tweaks::SeekerGame.RollDamping},
          {nullptr, "RollVelDamping", kF32, &Tweaks::SeekerGame.RollVelDamping},
          {nullptr, "LateralVel", kF32, &Tweaks::SeekerGame.LateralVel},
          {nullptr, "InputMod", kF32, &Tweaks::SeekerGame.InputMod},
          {nullptr, "VelDamping", kF32, &Tweaks::SeekerGame.VelDamping},
          {nullptr, "AIVelocityHelper", kF32, &Tweaks::SeekerGame.AIVelocityHelper},
          {nullptr, "AIHeadingHelper", kF32, &Tweaks::SeekerGame.AIHeadingHelper},
          {nullptr, "VelocityHelper", kF32, &Tweaks::SeekerGame.VelocityHelper},
          {nullptr, "HeadingHelper", kF32, &Tweaks::SeekerGame.HeadingHelper},
          {nullptr, "FrameLookAhead", kF32, &Tweaks::SeekerGame.FrameLookAhead},
          {nullptr, "TrailWidth", kF32, &Tweaks::SeekerGame.TrailWidth},
          {nullptr, "PlayerHeadingBias", kF32, &Tweaks::SeekerGame.PlayerHeadingBias},
          {nullptr, "PlayerTurnRate", kF32, &Tweaks::SeekerGame.PlayerTurnRate},
          {nullptr, "BoostRechargeSweetSpotSize", kF32, &Tweaks::SeekerGame.BoostRechargeSweetSpotSize},
          {nullptr, "MaximumGrabGlintetDistance", kF32, &Tweaks::SeekerGame.MaximumGrabGlintetDistance},
          {nullptr, "GrabGlintetStanceDistance", kF32, &Tweaks::SeekerGame.GrabGlintetStanceDistance},
          {nullptr, "ChallengeTimeLimit", kF32, &Tweaks::SeekerGame.ChallengeTimeLimit},
          {nullptr, "ChallengeTimeWarning", kF32, &Tweaks::SeekerGame.ChallengeTimeWarning},
          {nullptr, "ChallengeTimeCritical", kF32, &Tweaks::SeekerGame.ChallengeTimeCritical},
          {nullptr, "HitByOpponentSpeedPenlty", kF32, &Tweaks::SeekerGame.HitByOpponentSpeedPenlty},
          {nullptr, "MaximumGrabGlintetLateralOffset", kF32,
           &Tweaks::SeekerGame.MaximumGrabGlintetLateralOffset},
          {nullptr, "CanCatchGlintet", kBool, &Tweaks::SeekerGame.CanCatchGlintet},
          {"AI", "InitialSpeed", kF32, &Tweaks::SeekerGame.AI_InitialSpeed},
          {"AI", "MaxLead", kF32, &Tweaks::SeekerGame.AI_MaxLead},
          {"AI", "AttackDistance", kF32, &Tweaks::SeekerGame.AI_AttackDistance},
          {"AI", "GrabGlintetRange", kF32, &Tweaks::SeekerGame.AI_GrabGlintetRange},
          {"AI", "KeepNearLead", kF32, &Tweaks::SeekerGame.AI_KeepNearLead},
          {"AI", "KeepNearTrail", kF32, &Tweaks::SeekerGame.AI_KeepNearTrail},
          {"AI", "KeepDistance", kF32, &Tweaks::SeekerGame.AI_KeepDistance},
          {"AI", "IgnorePlayerMovePenalty", kF32, &Tweaks::SeekerGame.AI_IgnorePlayerMovePenalty},
          {"AI", "AimPointSpeedBoost", kF32, &Tweaks::SeekerGame.AI_AimPointSpeedBoost},
          {"AI", "AimPointBrake", kF32, &Tweaks::SeekerGame.AI_AimPointBrake},
          {"AI", "OpponentBoostLeadingPenalty", kF32, &Tweaks::SeekerGame.AI_OpponentBoostLeadingPenalty},
          {"AI", "OpponentBoostTrailingPenalty", kF32, &Tweaks::SeekerGame.AI_OpponentBoostTrailingPenalty},
          {"AI", "PlayerOvertakeSpeedAdjust", kF32, &Tweaks::SeekerGame.AI_PlayerOvertakeSpeedAdjust},
          {"AI", "PlayerDropBackSpeedAdjust", kF32, &Tweaks::SeekerGame.AI_PlayerDropBackSpeedAdjust},
          {"AI", "ChaseGlintetSpeedBonus", kF32, &Tweaks::SeekerGame.AI_ChaseGlintetSpeedBonus},
          {"AI", "SpeedChangeRate", kF32, &Tweaks::SeekerGame.AI_SpeedChangeRate},
          {"AI", "DecisionTimer", kI32, &Tweaks::SeekerGame.AI_DecisionTimer},
          {"AI", "KeepBehindWhenOpponentBoost", kBool, &Tweaks::SeekerGame.AI_KeepBehindWhenOpponentBoost},
          {"AI", "DontMoveForwardUntilCaughtUp", kBool, &Tweaks::SeekerGame.AI_DontMoveForwardUntilCaughtUp},
          {"AI", "BlockRange", kF32, &Tweaks::SeekerGame.AI_BlockRange},
          {"AI", "GlintetFocus", kF32, &Tweaks::SeekerGame.AI_GlintetFocus},
          {"AI", "LeaveMeAlone", kBool, &Tweaks::SeekerGame.AI_LeaveMeAlone},
          {"AI", "TimeUntilBoost", kF32, &Tweaks::SeekerGame.AI_TimeUntilBoost},
          {"AI", "UseBoostWhenInDelta", kF32, &Tweaks::SeekerGame.AI_UseBoostWhenInDelta},
          {"AI", "UseBoostAdvantage", kBool, &Tweaks::SeekerGame.AI_UseBoostAdvantage},
          {"AI", "FrameLookAhead", kF32, &Tweaks::SeekerGame.AI_FrameLookAhead},
          {"AI", "ChaseGlintetRange", kF32, &Tweaks::SeekerGame.AI_ChaseGlintetRange},
          {"AI", "ChaseGlintetChance", kF32, &Tweaks::SeekerGame.AI_ChaseGlintetChance},
          {"AI", "CanCatchGlintet", kBool, &Tweaks::SeekerGame.AI_CanCatchGlintet},
          {"AI", "Aggression", kF32, &Tweaks::SeekerGame.AI_Aggression},
          {"AI", "OpportunisticAttack", kF32, &Tweaks::SeekerGame.AI_OpportunisticAttack},
          {"AI", "Defensiveness", kF32, &Tweaks::SeekerGame.AI_Defensiveness},
          {"AI", "GrabGlintetChance", kF32, &Tweaks::SeekerGame.AI_GrabGlintetChance},
          {"AI", "GrabGlintetSuccessRate", kF32, &Tweaks::SeekerGame.AI_GrabGlintetSuccessRate},
          {"AI", "HitSpeedPenalty", kF32, &Tweaks::SeekerGame.AI_HitSpeedPenalty},
          {"AI", "HitPenaltyTime", kF32, &Tweaks::SeekerGame.AI_HitPenaltyTime},
          {"AI", "DefenseRefresh", kF32, &Tweaks::SeekerGame.AI_DefenseRefresh},
          {"AI", "AttackRefresh", kF32, &Tweaks::SeekerGame.AI_AttackRefresh},
          {"AI", "ChaseGlintetRefresh", kF32, &Tweaks::SeekerGame.AI_ChaseGlintetRefresh},
          {"AI", "NearPlayerRefresh", kF32, &Tweaks::SeekerGame.AI_NearPlayerRefresh},
          {"AI", "MissedGlintetRecovery", kF32, &Tweaks::SeekerGame.AI_MissedGlintetRecovery},
          {"AI", "MissedGlintetSpeedPenalty", kF32, &Tweaks::SeekerGame.AI_MissedGlintetSpeedPenalty},
          {"AI", "LateralMovementRate", kF32, &Tweaks::SeekerGame.AI_LateralMovementRate},
          {"AI", "AlwaysChaseGlintetAfterTime", kF32, &Tweaks::SeekerGame.AI_AlwaysChaseGlintetAfterTime},
          {"AI", "MinimumBoost", kF32, &Tweaks::SeekerGame.AI_MinimumBoost},
          {"Spline", "SplineBaseSpeed", kF32, &Tweaks::SeekerGame.Spline_SplineBaseSpeed},
          {"Spline", "SplineBaseScale", kF32, &Tweaks::SeekerGame.Spline_SplineBaseScale}});

    // The table mixes two homes: some rows point into Tweaks::Handling, and many BodyMotion rows
    // point at separate variables. The name does not tell which, since
    // BodyMotionFactorDebugEnabled is a Tweaks member while BodyMotionDebugEnabled is not.
    Vars(Group(nullptr, "Handling"),
         {{nullptr, "BlendHeadingVel", kF32, &Tweaks::Handling.BlendHeadingVel},
          {nullptr, "BlendHeadingJoy", kF32, &Tweaks::Handling.BlendHeadingJoy},
          {nullptr, "RollDampFactorDispl", kF32, &Tweaks::Handling.RollDampFactorDispl},
          {nullptr, "RollDampFactorVel", kF32, &Tweaks::Handling.RollDampFactorVel},
          {nullptr, "RollDampFactorAccel", kF32, &Tweaks::Handling.RollDampFactorAccel},
          {nullptr, "Acceleration", kF32, &Tweaks::Handling.Acceleration},
          {nullptr, "MaxSpeed", kF32, &Tweaks::Handling.MaxSpeed},
          {nullptr, "BodyMotionEnabled", kBool, &BodyMotionEnabled},
          {nullptr, "BodyMotionDebugEnabled", kBool, &BodyMotionDebugEnabled},
          {nullptr, "BodyMotionFactorDebugEnabled", kBool, &Tweaks::Handling.BodyMotionFactorDebugEnabled},
          {nullptr, "BodyMotionFactorGlobal", kF32, &BodyMotionFactorGlobal},
          {nullptr, "BodyMotionFactorSide", kF32, &BodyMotionFactorSide},
          {nullptr, "BodyMotionFactorForwards", kF32, &BodyMotionFactorForwards},
          {nullptr, "BodyMotionFactorUp", kF32, &BodyMotionFactorUp},
          {nullptr, "BodyMotionAngXAccel", kF32, &BodyMotionAngXAccel},
          {nullptr, "BodyMotionAngXMaxVel", kF32, &BodyMotionAngXMaxVel},
          {nullptr, "BodyMotionAngYAccel", kF32, &BodyMotionAngYAccel},
          {nullptr, "BodyMotionAngYMaxVel", kF32, &BodyMotionAngYMaxVel},
          {nullptr, "BodyMotionAngXForDrag", kF32, &BodyMotionAngXForDrag},
          {nullptr, "BodyMotionAngXVelDrag", kF32, &BodyMotionAngXVelDrag},
          {nullptr, "BodyMotionAngYForDrag", kF32, &BodyMotionAngYForDrag},
          {nullptr, "BodyMotionAngYVelDrag", kF32, &BodyMotionAngYVelDrag},
          {nullptr, "BodyMotionMaxMagn", kF32, &BodyMotionMaxMagn},
          {nullptr, "BodyMotionAngZOffsetY", kF32, &BodyMotionAngZOffsetY},
          {nullptr, "BodyMotionAngZAccelFactor", kF32, &Tweaks::Handling.BodyMotionAngZAccelFactor},
          {nullptr, "BodyMotionAngZDampFactor", kF32, &Tweaks::Handling.BodyMotionAngZDampFactor},
          {nullptr, "BodyMotionLeanFactorNoAccelDispl", kF32, &BodyMotionLeanFactorNoAccelDispl},
          {nullptr, "BodyMotionLeanFactorMaxVel", kF32, &BodyMotionLeanFactorMaxVel},
          {nullptr, "BodyMotionLeanFactorAccel", kF32, &BodyMotionLeanFactorAccel},
          {nullptr, "BodyMotionLeanFactorVelDrag", kF32, &BodyMotionLeanFactorVelDrag}});
    // Mode is an integer and the other five values are floats, all members of the one global
    // g_SwishBlend.
    Vars(Group(nullptr, "SwishBlend"), {{nullptr, "Mode", kI32, &g_SwishBlend.Mode},
                                        {nullptr, "Speed", kF32, &g_SwishBlend.Speed},
                                        {nullptr, "Blend0", kF32, &g_SwishBlend.Blend0},
                                        {nullptr, "Blend1", kF32, &g_SwishBlend.Blend1},
                                        {nullptr, "Blend2", kF32, &g_SwishBlend.Blend2},
                                        {nullptr, "Blend3", kF32, &g_SwishBlend.Blend3}});
    // Speed takes a float and Mode an integer, both optional. They are commands with their own
    // callbacks, so no storage address is registered for them here.
    CLINode* keeper = Group(nullptr, "Keeper");
    Command(keeper, "Speed", KeeperSpeed, {{"Speed", kFloat, true}});
    Command(keeper, "Mode", KeeperMode, {{"Mode", kInt, true}});
    CLINode* match = Group(nullptr, "match");
    // The three commands share one callback and pass no data word, so all of them carry 0. Each
    // requires a file name.
    Command(match, "intro", Ignore, {{"FileName", kString, false}});
    Command(match, "outro", Ignore, {{"FileName", kString, false}});
    Command(match, "catchglintet", Ignore, {{"FileName", kString, false}});
}

// Turns a node's callback back into a short type name, the reverse of Callback: a kF32Team
// variable carries TeamVariable_Float and gives "f32team". A null node, or one without a variable
// callback such as a group, gives null. The strings are literals, so the caller must not free
// them.
const char* GameplayParameters_KindName(const CLINode* node)
{
    if (!node || !node->variable)
        return nullptr;
    if (node->variable == CLIVarInt)
        return "i32";
    if (node->variable == CLIVarFloat)
        return "f32";
    if (node->variable == CLIVarBool)
        return "bool";
    if (node->variable == TeamVariable_Int)
        return "i32team";
    if (node->variable == TeamVariable_Float)
        return "f32team";
    // The node is a variable, but its callback is none of the five above. Callers have to expect
    // null here too, and not only for groups and commands.
    return nullptr;
}
