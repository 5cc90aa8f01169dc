/*
 * Runs the challenge mode on the normal-match rules and registers its console tuning group. Init
 * sets the rules and clears the touch latches and ball pointers before creating the balls;
 * RegisterBall then files each ball by its kind, and Shutdown forgets them again. Reset only
 * writes the rules anew.
 */
#include "Gameplay/Match/ChallengeMatch.h"

#include "CLI/CLIRegistry.h"
#include "CLI/CLIVariables.h"
#include "Gameplay/Match/MatchRules.h"
#include "Gameplay/Match/NormalMatch.h"

#include <initializer_list>

namespace
{

void ApplyChallengeRules()
{
    // The defaults go in first, so that they cannot overwrite the two challenge fields.
    CNormalMatch::SetDefaultRules(&g_MatchRules);
    g_MatchRules.ChallengeOn = 1;
    g_MatchRules.ChallengeKind = 1;
}

// MatchChall.Reset: restarts the running challenge once the challenge lands.
void ResetCommand(std::uintptr_t, int, CLIValue*) {}

} // namespace

CChallengeMatch& CChallengeMatch::Get()
{
    static CChallengeMatch mode;
    return mode;
}

void CChallengeMatch::Init()
{
    ApplyChallengeRules();
    ResetTouchLatches();
    // Cleared before the balls are created, so a ball registered during creation is not wiped.
    Lobbet = Glintet = nullptr;
    Ramballs[0] = Ramballs[1] = nullptr;
    CreateBallEntities();
}

void CChallengeMatch::Reset()
{
    ApplyChallengeRules();
}

void CChallengeMatch::TouchChecks()
{
    TickTouchLatches(TouchLatches);
}

void CChallengeMatch::Shutdown()
{
    ReleaseDescriptions();
    Lobbet = Glintet = nullptr;
    Ramballs[0] = Ramballs[1] = nullptr;
}

void CChallengeMatch::RegisterBall(CActorController* ball, std::int32_t kind)
{
    switch (kind)
    {
        case 5:
            Lobbet = ball;
            break;
        case 7:
            Glintet = ball;
            break;
        case 6:
            // A negative index means the ball has no place among the two, and it is ignored.
            if (const std::int32_t i = RamballIndex(ball); i >= 0)
                Ramballs[i] = ball;
            break;
        default:
            break;
    }
}

MatchChallengeTweaks& ChallengeTweaks()
{
    static MatchChallengeTweaks tweaks;
    return tweaks;
}

void RegisterMatchChallengeTweaks()
{
    MatchChallengeTweaks& t = ChallengeTweaks();
    // Registering again puts the defaults back. The console keeps addresses inside this object,
    // which is static and so outlives the registration.
    t = MatchChallengeTweaks{};
    CLIRegistry& r = CLIRegistry::Get();
    CLINode* group = r.AddRoot("MatchChall", 0, nullptr);
    struct Bool
    {
        const char* name;
        std::uint8_t* storage;
    };
    for (const Bool& b : {Bool{"NeverEnd", &t.NeverEnd}, Bool{"TestHints", &t.TestHints}})
        r.AddArgument(r.AddVariable(group, b.name, b.storage, CLIVarBool), "Value", CLI_PARAM_BOOL, true);
    struct Float
    {
        const char* name;
        float* storage;
    };
    for (const Float& f : {Float{"SizeStepRD", &t.SizeStepRD}, Float{"SizeStepYD", &t.SizeStepYD},
                           Float{"SizeStepGD", &t.SizeStepGD}, Float{"SizeStepYU", &t.SizeStepYU},
                           Float{"SizeStepGU", &t.SizeStepGU}})
        r.AddArgument(r.AddVariable(group, f.name, f.storage, CLIVarFloat), "Value", CLI_PARAM_FLOAT, true);
    r.AddNode(group, "Reset", 0, ResetCommand);
}
