// The gameplay parameter tree and the per-team tuning commands, run as console lines against a
// match object, with and without a normal match running.
#include "CLI/CLINode.h"
#include "CLI/ConsoleOutput.h"
#include "Gameplay/Match/FormationDB.h"
#include "Gameplay/Match/Formations.h"
#include "Gameplay/Match/GameplayParameters.h"
#include "Gameplay/Match/GameplayTweaks.h"
#include "Gameplay/Match/MatchMode.h"
#include "Gameplay/Match/MatchTeam.h"
#include "Gameplay/Match/NormalMatch.h"
#include "CLI/CliScriptCheck.h"
#include "datawriters/TuningScriptWriter.h"
#include "support/MatchFixture.h"

#include <cstring>
#include <limits>
#include <string>

namespace
{

// Catches console output in a string and puts back the global values that console lines change, so
// each test begins from the same tuning.
class Tree : public MatchFixture
{
protected:
    void SetUp() override
    {
        MatchFixture::SetUp();
        // The passing values live outside the match object and outlast it, so the whole structure
        // is copied here and written back in TearDown.
        savedPassing = Tweaks::Passing;
        previous = ConsoleOutput::SetWriter(&Tree::Write, this);
    }
    void TearDown() override
    {
        // The writer holds a pointer to this fixture and must be replaced before the fixture is
        // destroyed.
        ConsoleOutput::SetWriter(previous, nullptr);
        Tweaks::Passing = savedPassing;
        // These scales are kept per team outside the fixture, so a scale set by one test would
        // reach the next.
        for (int t = 0; t < 2; ++t)
            for (float& s : FormationState_Get(t)->TimeScale)
                s = 1.0f;
        MatchFixture::TearDown();
    }
    // Static, because the console takes a plain function and hands the fixture back through the
    // user pointer. It appends, so output arriving in several pieces stays whole.
    static void Write(void* user, const char* text) { static_cast<Tree*>(user)->console += text; }
    // Empties the buffer first, so the result is what this one line printed, error messages
    // included. An empty result means the command was silent.
    std::string Run(const char* line)
    {
        console.clear();
        CLIRegistry::Get().ExecuteString(line, &ConsoleErrorSink::Instance());
        return console;
    }
    // Walks down from the root one dotted part at a time. "Handling.MaxSpeed" is looked up as 8
    // characters, then, past the dot, as 8 more. The first part not found ends the walk with null,
    // and an empty path gives the root.
    static CLINode* Node(const char* path)
    {
        CLINode* node = CLIRegistry::Get().Root();
        const char* at = path;
        while (node && *at)
        {
            const char* dot = std::strchr(at, '.');
            const int n = dot ? int(dot - at) : int(std::strlen(at));
            node = CLINode::FindChild(node, at, n);
            // Steps over the dot only when there is one. After the last part this lands on the
            // terminator, which ends the loop.
            at += n + (dot ? 1 : 0);
        }
        return node;
    }
    // Counts the linked argument records of a node. The path must name a registered node, since
    // the result is used without a check.
    static int Args(const char* path)
    {
        int n = 0;
        for (const CLIParamRegInfo* a = Node(path)->args; a; a = a->next)
            ++n;
        return n;
    }
    CTeam& Team(int i) { return *CNormalMatch::Get().GetTeam(i); }

    Tweaks::PassingValues savedPassing;
    ConsoleWriter previous = nullptr;
    std::string console;
};

TEST_F(Tree, EveryRootIsRegisteredAndASecondRegistrationAddsNothing)
{
    for (const char* root : kGameplayRootNames)
        EXPECT_NE(Node(root), nullptr) << root;
    // This root exists with nothing beneath it.
    EXPECT_EQ(Node("POSITIONS")->child, nullptr);
    EXPECT_STREQ(GameplayParameters_KindName(Node("Passing.PassAI.WindUpBase")), "i32team");
    EXPECT_STREQ(GameplayParameters_KindName(Node("Evading.SpinProb")), "f32team");
    EXPECT_STREQ(GameplayParameters_KindName(Node("Handling.BodyMotionEnabled")), "bool");
    // A command is not a variable, so it has no kind and the answer is null.
    EXPECT_EQ(GameplayParameters_KindName(Node("Score.AddToScore")), nullptr);
    // Counted before registering again. Arguments hang on a linked list, so a second registration
    // that added them anew would show as a larger count.
    const int line = Args("Pitch.Collision.Line"), score = Args("Score.AddToScore"),
              value = Args("Handling.MaxSpeed");
    RegisterGameplayParameters();
    EXPECT_EQ(Args("Pitch.Collision.Line"), line);
    EXPECT_EQ(Args("Score.AddToScore"), score);
    EXPECT_EQ(Args("Handling.MaxSpeed"), value);
    EXPECT_EQ(value, 1);
}

// No match is started here. Floats print with six decimals, booleans as words and integers in
// decimal followed by eight hex digits, each after the last part of the path.
TEST_F(Tree, VariablesPrintInTheirKindsFormat)
{
    const struct
    {
        const char* line;
        const char* printed;
    } cases[] = {
        {"Handling.MaxSpeed", "MaxSpeed = 20.000000\n"},
        {"AI.UseNew", "UseNew = true\n"},
        {"Tackle.MinTackleFrames", "MinTackleFrames = 9(0x00000009)\n"},
        {"SeekerGame.AI.AlwaysChaseGlintetAfterTime", "AlwaysChaseGlintetAfterTime = -1.000000\n"},
        {"Handling.BodyMotionFactorGlobal", "BodyMotionFactorGlobal = 0.600000\n"},
        {"Pitch.GoalRadius", "GoalRadius = 84.000000\n"},
        // Per-team values say nothing without a match.
        {"Passing.PassAI.WindUpBase", ""},
        {"Passing.PassAI.ProbThrow 0.5", ""},
        // The commands that do nothing take their arguments.
        {"Ramball.Timeout 1 20", ""},
        {"match.intro cut1", ""},
        {"AI.ToggleSolo", ""},
        {"AI.Defense.Select zone 0.5", ""},
        {"Formotions.TweakTime DTD 2", "ERROR: Formotion tweak : NO MATCH!!\n"},
        {"Score.AddToScore 1 10", ""},
        {"AI.ShootingSkill", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Run(c.line), c.printed) << c.line;
    // The table above tried to write 0.5 without a match. Both teams still hold 0.25, so the
    // silent line changed nothing.
    EXPECT_FLOAT_EQ(Tweaks::Passing.ProbThrow[0], 0.25f);
    EXPECT_FLOAT_EQ(Tweaks::Passing.ProbThrow[1], 0.25f);
}

TEST_F(Tree, PerTeamValuesFollowTheSelectedTeam)
{
    Start(0);
    EXPECT_EQ(Run("Passing.PassAI.WindUpBase"), "WindUpBase = 12(0x0000000C)\n");
    // From here on, lines without a team argument of their own go to team 1.
    Run("AI.CLITeam 1");
    Run("Passing.PassAI.ProbThrow 0.5");
    Run("Passing.PassAI.WindUpBase 20");
    EXPECT_FLOAT_EQ(Tweaks::Passing.ProbThrow[0], 0.25f);
    EXPECT_FLOAT_EQ(Tweaks::Passing.ProbThrow[1], 0.5f);
    EXPECT_EQ(Tweaks::Passing.WindUpBase[1], 20);
    EXPECT_EQ(Run("Passing.PassAI.ProbThrow"), "ProbThrow = 0.500000\n");
    // Other indices reach nothing.
    for (const char* index : {"AI.CLITeam 5", "AI.CLITeam -1"})
    {
        Run(index);
        EXPECT_EQ(Run("Passing.PassAI.ProbThrow 0.75"), "");
        EXPECT_EQ(Run("Passing.PassAI.ProbThrow"), "");
        EXPECT_EQ(Run("AI.ShootingSkill"), "");
        EXPECT_EQ(Run("Formotions.TweakTime DTD"), "ERROR: Formotion tweak : NO TEAM!!\n");
    }
    // The attempts to write 0.75 with a bad selection did not fall through to the team chosen
    // before.
    EXPECT_FLOAT_EQ(Tweaks::Passing.ProbThrow[1], 0.5f);
    // Values set keep through the match's end.
    Router::Raise(MatchEndEvent{});
    EXPECT_FLOAT_EQ(Tweaks::Passing.ProbThrow[1], 0.5f);
}

TEST_F(Tree, TeamCommandsSetAndPrintTheSelectedTeamsValues)
{
    Start(0);
    Run("AI.CLITeam 1");
    const struct
    {
        const char* command;
        const char* printed;
    } cases[] = {
        {"AI.ShootingSkill", "Shooting skill for team 1 is 0.750000\n"},
        {"AI.Defense.HandOff.Probability", "Hand-off probability for team 1 is 0.750000\n"},
        {"Keeper.Speed", "Keeper speed for team 1 is 0.750000m/s\n"},
        {"Passing.PassHelp.PassCone", "Passing cone for team 1 is 0.750000\n"},
        {"Passing.PassHelp.OtherTeamCatchMod", "Other team catch mod for team 1 is 0.750000\n"},
        {"Passing.PassHelp.ThisTeamCatchMod", "Other team catch mod for team 1 is 0.750000\n"},
        {"SeekerPowerBar.ComboBarMultiplier", "Combo Seeker bar multiplier for team 1 is 0.750000\n"},
        {"SeekerPowerBar.TacklePenalty", "Tackle penalty for team 1 is 0.750000\n"},
        {"SeekerPowerBar.RamballPenalty", "Ramball penalty for team 1 is 0.750000\n"},
        {"SeekerPowerBar.SMTPenalty", "SMT penalty for team 1 is 0.750000\n"},
        {"SeekerPowerBar.UberPenalty", "Uber penalty for team 1 is 0.750000\n"},
        {"SeekerPowerBar.PassIncrement", "Pass increment for team 1 is 0.750000\n"},
        {"Ramball.TimeChaserKnockedOut",
         "Time Chaser knocked out for after ramball hit for team 1 is 0.750000\n"},
        {"SeekerPowerBar.DodgePot", "Dodge pot for team 1 is 0.750000\n"},
        {"SeekerPowerBar.RamballPot", "Ramball pot for team 1 is 0.750000\n"},
        {"SeekerPowerBar.SpecialMovePot", "Special move pot for team 1 is 0.750000\n"},
        {"SeekerPowerBar.UberMovePot", "Uber move pot for team 1 is 0.750000\n"},
    };
    for (const auto& c : cases)
    {
        // Setting is silent. Printing right afterwards shows that both forms of the command reach
        // the same value.
        EXPECT_EQ(Run((std::string(c.command) + " 0.75").c_str()), "") << c.command;
        EXPECT_EQ(Run(c.command), c.printed) << c.command;
    }
    EXPECT_FLOAT_EQ(Team(1).ShootingSkill, 0.75f);
    // Team 0 keeps its starting skill, which shows that the commands above went to the selected
    // team alone.
    EXPECT_FLOAT_EQ(Team(0).ShootingSkill, 0.5f);
    EXPECT_FLOAT_EQ(Team(1).TimeChaserKnockedOut, 0.75f);
    // The pots are the team record's costs, which the bar checks compare with.
    EXPECT_FLOAT_EQ(CGameDatabase::Get().teams[1].ramballCost, 0.75f);
    EXPECT_FLOAT_EQ(CGameDatabase::Get().teams[1].tackleCost, 0.75f);
    EXPECT_FLOAT_EQ(CGameDatabase::Get().teams[0].ramballCost, 0.1f);

    // Seconds in, truncated ticks kept.
    Run("AI.Defense.HandOff.MinWait 0.03");
    EXPECT_EQ(Team(1).minHandOffTime, 0);
    EXPECT_EQ(Run("AI.Defense.HandOff.MinWait"), "Min time till handoff for team 1 is 0.000000\n");
    Run("AI.Defense.HandOff.MinWait 0.5");
    EXPECT_EQ(Team(1).minHandOffTime, 12);
    EXPECT_EQ(Run("AI.Defense.HandOff.MinWait"), "Min time till handoff for team 1 is 0.500000\n");
    // Mode 7 is stored and printed as unknown; it is neither refused nor brought into range.
    for (const auto& [mode, printed] : {std::pair{"0", "0 (dot product)"}, std::pair{"1", "1 (distance)"},
                                        std::pair{"2", "2 (distance->Dot)"}, std::pair{"7", "7 (unknown)"}})
    {
        Run((std::string("Keeper.Mode ") + mode).c_str());
        EXPECT_EQ(Run("Keeper.Mode"), std::string("Keeper mode for team 1 is ") + printed + "\n");
    }

    // Commands with their own team index, and the pass speeds.
    Run("AI.CLITeam 0");
    Run("Chaser.Speed 1 0.8");
    EXPECT_FLOAT_EQ(Team(1).chaserSpeed, 0.8f);
    EXPECT_FLOAT_EQ(Team(0).chaserSpeed, 1.0f);
    // Index 2 is just past the two teams, and the line has to return without harm to the checks
    // that follow.
    Run("Chaser.Speed 2 0.5");
    Run("Passing.SpeedScale 0.8");
    EXPECT_FLOAT_EQ(Tweaks::Passing.PassSpeed[0], 15.6f);
    EXPECT_FLOAT_EQ(Tweaks::Passing.PassSpeed[1], 27.5f);
    EXPECT_EQ(Run("Score.AddToScore 1 10"), "");
    EXPECT_EQ(CNormalMatch::Get().Scores[1], 10);
    // With one argument missing the command prints its format, whereas a team number out of range,
    // as in the next line, is ignored silently.
    EXPECT_EQ(Run("Score.AddToScore 1"), "ERROR: Format is score.addtoscore <team> <score>\n");
    EXPECT_EQ(Run("Score.AddToScore 4 10"), "");
    EXPECT_EQ(CNormalMatch::Get().Scores[0], 0);
}

// Covers setting, reading and resetting the scales, and the answer to a state name that does not
// exist.
TEST_F(Tree, FormationTimeScalesOfTheSelectedTeam)
{
    Start(0);
    Run("AI.CLITeam 1");
    EXPECT_EQ(Run("Formotions.TweakTime DTD 2.0"), "");
    EXPECT_FLOAT_EQ(FormationState_Get(1)->TimeScale[FT_DTD], 2.0f);
    EXPECT_FLOAT_EQ(FormationState_Get(0)->TimeScale[FT_DTD], 1.0f);
    // State names match without regard to case, and the reply repeats the name as it was typed.
    EXPECT_EQ(Run("Formotions.TweakTime dtd"), "dtd = 2.000000\n");
    EXPECT_EQ(Run("Formotions.TweakTime nosuch"), "ERROR: Formotion tweak : Unrecgonsied state : nosuch!!\n");
    EXPECT_EQ(Run("Formotions.TweakTime nosuch 2"),
              "ERROR: Formotion tweak : Unrecgonsied state : nosuch!!\n");
    Run("Formotions.TweakTime BLA 0"); // kept as given
    EXPECT_EQ(Run("Formotions.TweakTime BLA"), "BLA = 0.000000\n");
    // The word stands in place of a state name and puts the team's whole array back to 1,
    // including the 0 just stored for BLA.
    Run("Formotions.TweakTime Defaults");
    for (float s : FormationState_Get(1)->TimeScale)
        EXPECT_FLOAT_EQ(s, 1.0f);
}

} // namespace

namespace
{

TEST_F(Tree, ATeamScriptAddressesItsOwnTeam)
{
    Start(0);
    // Differs from the script's team, so a script that ran with the console's selection would
    // change team 0 and be caught below.
    g.CLITeam = 0;
    TeamScriptRequest script;
    script.gameplay = &g;
    script.team = 1;
    char text[] = "AI.ShootingSkill 0.9\r\nKeeper.Mode 1\r\n";
    // The size leaves out the terminating zero that the array carries, so the request sees just
    // the two script lines.
    script.OnLoad(text, static_cast<std::uint32_t>(sizeof text - 1));
    EXPECT_FLOAT_EQ(Team(1).ShootingSkill, 0.9f);
    EXPECT_EQ(Team(1).keeperMode, 1);
    EXPECT_FLOAT_EQ(Team(0).ShootingSkill, 0.5f);
    EXPECT_EQ(g.CLITeam, 0); // the console keeps its selection
    // Unloads while the buffer still exists. The array was declared after the request, so at the
    // end of the scope it would be destroyed first.
    script.OnUnload();
}

} // namespace

namespace
{

// The writer checks each row against the registered tree, and refuses the script with a reason
// when a path or its values do not fit.
TEST_F(Tree, TuningScriptsAreWrittenOnlyForTheTreesNodes)
{
    TuningScript good;
    good.comment = "tuning";
    // Covers a float, an integer, a command with two arguments of different kinds, a whole number
    // held as a float, and a row with no values, which asks for the value to be printed.
    good.rows = {{"AI.ShootingSkill", {TuningValue::Float(0.45f)}},
                 {"Keeper.Mode", {TuningValue::Int(1)}},
                 {"Chaser.Speed", {TuningValue::Int(1), TuningValue::Float(0.8f)}},
                 {"Pitch.GoalRadius", {TuningValue::Float(84.0f)}},
                 {"AI.Defense.HandOff.MinWait", {}}};
    std::string text, why;
    ASSERT_TRUE(WriteTuningScript(good, &text, &why)) << why;
    // The whole float is written as 84.0, so it keeps its decimal point, and every line, the last
    // one too, ends in a carriage return and line feed.
    EXPECT_EQ(text, "# tuning\r\nAI.ShootingSkill 0.45\r\nKeeper.Mode 1\r\nChaser.Speed 1 0.8\r\n"
                    "Pitch.GoalRadius 84.0\r\nAI.Defense.HandOff.MinWait\r\n");
    // Passes the written text through the script checker with the same registry, so writer and
    // checker have to agree on what is valid.
    const CliScriptCheckResult check =
        CliScript_Check(CLIRegistry::Get(), text.data(), static_cast<std::uint32_t>(text.size()));
    EXPECT_TRUE(check.ok) << check.line << " " << check.reason;

    // In order: an unknown path, a fraction for an integer, too few values, too many values, a
    // value that is not finite, and a comment whose second line would stand outside the comment
    // mark.
    const TuningScript refused[] = {
        {"", {{"Handling.NoSuch", {TuningValue::Float(1.0f)}}}},
        {"", {{"Keeper.Mode", {TuningValue::Float(1.5f)}}}},
        {"", {{"Chaser.Speed", {TuningValue::Int(1)}}}},
        {"", {{"AI.ShootingSkill", {TuningValue::Float(1.0f), TuningValue::Float(2.0f)}}}},
        {"", {{"AI.ShootingSkill", {TuningValue::Float(std::numeric_limits<float>::infinity())}}}},
        {"two\nlines", {}},
    };
    for (const TuningScript& s : refused)
    {
        // Cleared for each script, so a reason left by the one before cannot satisfy the check.
        why.clear();
        EXPECT_FALSE(WriteTuningScript(s, &text, &why)) << (s.rows.empty() ? s.comment : s.rows[0].path);
        EXPECT_FALSE(why.empty());
    }
}

} // namespace
