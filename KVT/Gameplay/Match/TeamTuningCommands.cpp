// The per-team tuning commands and variables of the parameter tree. Most address the team that
// AI.CLITeam selects in the running match: with a value they set it, alone they print it. Without
// a match, or with an index other than 0 and 1 or naming no team, they change and print nothing.
#include "CLI/CLINode.h"
#include "CLI/ConsoleOutput.h"
#include "Gameplay/Match/FormationDB.h"
#include "Gameplay/Match/Formations.h"
#include "Gameplay/Match/GameDatabase.h"
#include "Gameplay/Match/Gameplay.h"
#include "Gameplay/Match/GameplayParameters.h"
#include "Gameplay/Match/GameplayTweaks.h"
#include "Gameplay/Match/MatchMode.h"
#include "Gameplay/Team/Team.h"
#include "Host/AsciiText.h"

namespace
{

// Only numbers count: text, a bool or any other tag gives 0.0f.
float F(const CLIValue& v)
{
    return v.tag == CLI_TAG_INT ? static_cast<float>(v.i) : v.tag == CLI_TAG_FLOAT ? v.f : 0.0f;
}

// A float is cut toward zero, so 1.9 gives 1; a tag that is not a number gives 0.
std::int32_t I(const CLIValue& v)
{
    return v.tag == CLI_TAG_FLOAT ? static_cast<std::int32_t>(v.f) : v.tag == CLI_TAG_INT ? v.i : 0;
}

// The result goes to a %s in Printf, which must not get a null pointer, so a missing node or name
// becomes an empty string.
const char* NameOf(const CLINode* node)
{
    return node && node->name ? node->name : "";
}

// The index a team command addresses, when a match runs and has that team; -1 otherwise.
std::int32_t TeamIndexOf(std::int32_t index)
{
    // The mode is tested before it is asked for the team. An answer of 0 or 1 therefore promises
    // that g_pMatchMode and that team both exist, and callers use them without testing again.
    if (!g_pMatchMode || (index != 0 && index != 1) || !g_pMatchMode->GetTeam(index))
        return -1;
    return index;
}

std::int32_t SelectedIndex()
{
    // CLITeam may hold any number, so it goes through the same checks as a typed index.
    return TeamIndexOf(CGameplay::Get().CLITeam);
}

// With one argument sets the selected team's value and answers null; without one answers the
// team for its print line. Null and nothing done without a selected team.
template <class T> CTeam* SetOrPrint(T CTeam::*field, int count, CLIValue* values, std::int32_t* index)
{
    *index = SelectedIndex();
    // The index has been written by now, so the caller's variable is set even when null is
    // returned.
    if (*index < 0)
        return nullptr;
    CTeam* team = g_pMatchMode->GetTeam(*index);
    // Exactly one argument sets; none, or more than one, falls through to the print path.
    if (count == 1)
    {
        // The value passes through float to the field's own type, so a field of integer type would
        // lose the fraction.
        team->*field = static_cast<T>(F(values[0]));
        return nullptr;
    }
    return team;
}

// The same for a cost of the power-bar record of the selected team's index.
TeamRecord* PotSetOrPrint(float TeamRecord::*field, int count, CLIValue* values, std::int32_t* index)
{
    *index = SelectedIndex();
    if (*index < 0)
        return nullptr;
    // The costs live in the game database, not in the team object, but the same index picks the
    // record. A running match with that team is still required.
    TeamRecord* record = &CGameDatabase::Get().teams[*index];
    if (count == 1)
    {
        record->*field = F(values[0]);
        return nullptr;
    }
    return record;
}

double D(float f)
{
    return static_cast<double>(f);
}

} // namespace

// The data word is the address of an array with one integer per team, and the selected index picks
// the entry. The variable must therefore have room for two.
void TeamVariable_Int(CLINode* node, std::uintptr_t data, int count, CLIValue* values)
{
    std::int32_t* storage = reinterpret_cast<std::int32_t*>(data);
    const std::int32_t t = SelectedIndex();
    if (!storage || t < 0)
        return;
    // Only an integer tag is stored. A float or text changes nothing and prints nothing either,
    // because the print branch needs a count of 0.
    if (count > 0 && values[0].tag == CLI_TAG_INT)
        storage[t] = values[0].i;
    else if (count == 0)
        ConsoleOutput::Printf("%s = %d(0x%08X)\n", NameOf(node), storage[t],
                              static_cast<std::uint32_t>(storage[t]));
}

// Same layout as the integer variable, with one float per team, but looser input: the first
// argument goes through F, so text stores 0, and further arguments are ignored.
void TeamVariable_Float(CLINode* node, std::uintptr_t data, int count, CLIValue* values)
{
    float* storage = reinterpret_cast<float*>(data);
    const std::int32_t t = SelectedIndex();
    if (!storage || t < 0)
        return;
    if (count > 0)
        storage[t] = F(values[0]);
    else
        ConsoleOutput::Printf("%s = %f\n", NameOf(node), D(storage[t]));
}

namespace TeamTuning
{

// This pattern repeats in most of the handlers below: the helper does the setting and returns
// null, so the print line runs only when a team is selected and the value was asked for. A null
// answer does not tell a completed set from a missing team.
void ShootingSkill(std::uintptr_t, int count, CLIValue* v)
{
    std::int32_t t;
    if (const CTeam* team = SetOrPrint(&CTeam::ShootingSkill, count, v, &t))
        ConsoleOutput::Printf("Shooting skill for team %d is %f\n", t, D(team->ShootingSkill));
}

void HandOffProbability(std::uintptr_t, int count, CLIValue* v)
{
    std::int32_t t;
    if (const CTeam* team = SetOrPrint(&CTeam::handOffProbability, count, v, &t))
        ConsoleOutput::Printf("Hand-off probability for team %d is %f\n", t, D(team->handOffProbability));
}

void HandOffMinWait(std::uintptr_t, int count, CLIValue* v)
{
    // Works without SetOrPrint because the stored unit differs from the typed one: 24 ticks to the
    // second. 1.5 is stored as 36; 0.99 gives 23.76, is kept as 23 and prints as about 0.958.
    const std::int32_t t = SelectedIndex();
    if (t < 0)
        return;
    CTeam* team = g_pMatchMode->GetTeam(t);
    // Seconds in, whole ticks kept (truncated).
    if (count == 1)
        team->minHandOffTime = static_cast<std::int32_t>(F(v[0]) * 24.0f);
    else
        ConsoleOutput::Printf("Min time till handoff for team %d is %f\n", t,
                              D(static_cast<float>(team->minHandOffTime) / 24.0f));
}

void KeeperSpeed(std::uintptr_t, int count, CLIValue* v)
{
    std::int32_t t;
    if (const CTeam* team = SetOrPrint(&CTeam::keeperSpeed, count, v, &t))
        ConsoleOutput::Printf("Keeper speed for team %d is %fm/s\n", t, D(team->keeperSpeed));
}

void KeeperMode(std::uintptr_t, int count, CLIValue* v)
{
    const std::int32_t t = SelectedIndex();
    if (t < 0)
        return;
    CTeam* team = g_pMatchMode->GetTeam(t);
    if (count == 1)
    {
        // Any integer is stored, not just the three modes that have a text below; the others print
        // as unknown.
        team->keeperMode = I(v[0]);
        return;
    }
    switch (team->keeperMode)
    {
        case 0:
            ConsoleOutput::Printf("Keeper mode for team %d is 0 (dot product)\n", t);
            break;
        case 1:
            ConsoleOutput::Printf("Keeper mode for team %d is 1 (distance)\n", t);
            break;
        case 2:
            ConsoleOutput::Printf("Keeper mode for team %d is 2 (distance->Dot)\n", t);
            break;
        default:
            ConsoleOutput::Printf("Keeper mode for team %d is %i (unknown)\n", t, team->keeperMode);
            break;
    }
}

void PassCone(std::uintptr_t, int count, CLIValue* v)
{
    std::int32_t t;
    if (const CTeam* team = SetOrPrint(&CTeam::PassCone, count, v, &t))
        ConsoleOutput::Printf("Passing cone for team %d is %f\n", t, D(team->PassCone));
}

void OtherTeamCatchMod(std::uintptr_t, int count, CLIValue* v)
{
    std::int32_t t;
    if (const CTeam* team = SetOrPrint(&CTeam::OtherTeamCatchMod, count, v, &t))
        ConsoleOutput::Printf("Other team catch mod for team %d is %f\n", t, D(team->OtherTeamCatchMod));
}

void ThisTeamCatchMod(std::uintptr_t, int count, CLIValue* v)
{
    std::int32_t t;
    // The print line is the other modifier's, with this value.
    if (const CTeam* team = SetOrPrint(&CTeam::ThisTeamCatchMod, count, v, &t))
        ConsoleOutput::Printf("Other team catch mod for team %d is %f\n", t, D(team->ThisTeamCatchMod));
}

void ComboBarMultiplier(std::uintptr_t, int count, CLIValue* v)
{
    std::int32_t t;
    if (const CTeam* team = SetOrPrint(&CTeam::ComboBarMultiplier, count, v, &t))
        ConsoleOutput::Printf("Combo Seeker bar multiplier for team %d is %f\n", t,
                              D(team->ComboBarMultiplier));
}

void TacklePenalty(std::uintptr_t, int count, CLIValue* v)
{
    std::int32_t t;
    if (const CTeam* team = SetOrPrint(&CTeam::TacklePenalty, count, v, &t))
        ConsoleOutput::Printf("Tackle penalty for team %d is %f\n", t, D(team->TacklePenalty));
}

void RamballPenalty(std::uintptr_t, int count, CLIValue* v)
{
    std::int32_t t;
    if (const CTeam* team = SetOrPrint(&CTeam::RamballPenalty, count, v, &t))
        ConsoleOutput::Printf("Ramball penalty for team %d is %f\n", t, D(team->RamballPenalty));
}

void SMTPenalty(std::uintptr_t, int count, CLIValue* v)
{
    std::int32_t t;
    if (const CTeam* team = SetOrPrint(&CTeam::SMTPenalty, count, v, &t))
        ConsoleOutput::Printf("SMT penalty for team %d is %f\n", t, D(team->SMTPenalty));
}

void UberPenalty(std::uintptr_t, int count, CLIValue* v)
{
    std::int32_t t;
    if (const CTeam* team = SetOrPrint(&CTeam::UberPenalty, count, v, &t))
        ConsoleOutput::Printf("Uber penalty for team %d is %f\n", t, D(team->UberPenalty));
}

void PassIncrement(std::uintptr_t, int count, CLIValue* v)
{
    std::int32_t t;
    if (const CTeam* team = SetOrPrint(&CTeam::PassIncrement, count, v, &t))
        ConsoleOutput::Printf("Pass increment for team %d is %f\n", t, D(team->PassIncrement));
}

void TimeChaserKnockedOut(std::uintptr_t, int count, CLIValue* v)
{
    std::int32_t t;
    if (const CTeam* team = SetOrPrint(&CTeam::TimeChaserKnockedOut, count, v, &t))
        ConsoleOutput::Printf("Time Chaser knocked out for after ramball hit for team %d is %f\n", t,
                              D(team->TimeChaserKnockedOut));
}

// This command and the next three read and write the costs in the team's database record through
// PotSetOrPrint, not fields of the team.
void DodgePot(std::uintptr_t, int count, CLIValue* v)
{
    std::int32_t t;
    if (const TeamRecord* r = PotSetOrPrint(&TeamRecord::dodgeCost, count, v, &t))
        ConsoleOutput::Printf("Dodge pot for team %d is %f\n", t, D(r->dodgeCost));
}

void RamballPot(std::uintptr_t, int count, CLIValue* v)
{
    std::int32_t t;
    if (const TeamRecord* r = PotSetOrPrint(&TeamRecord::ramballCost, count, v, &t))
        ConsoleOutput::Printf("Ramball pot for team %d is %f\n", t, D(r->ramballCost));
}

void SpecialMovePot(std::uintptr_t, int count, CLIValue* v)
{
    std::int32_t t;
    // The special move's cost is the record's tackleCost field.
    if (const TeamRecord* r = PotSetOrPrint(&TeamRecord::tackleCost, count, v, &t))
        ConsoleOutput::Printf("Special move pot for team %d is %f\n", t, D(r->tackleCost));
}

void UberMovePot(std::uintptr_t, int count, CLIValue* v)
{
    std::int32_t t;
    if (const TeamRecord* r = PotSetOrPrint(&TeamRecord::uberCost, count, v, &t))
        ConsoleOutput::Printf("Uber move pot for team %d is %f\n", t, D(r->uberCost));
}

void ChaserSpeed(std::uintptr_t, int count, CLIValue* v)
{
    // Takes its team from the first argument instead of CLITeam, and needs both arguments, so it
    // has no print form.
    if (count != 2)
        return;
    const std::int32_t t = TeamIndexOf(I(v[0]));
    if (t >= 0)
        g_pMatchMode->GetTeam(t)->chaserSpeed = F(v[1]);
}

// Adds to the current score instead of replacing it: with 50 on the board, 10 makes it 60 and -10
// makes it 40.
void AddToScore(std::uintptr_t, int count, CLIValue* v)
{
    if (!g_pMatchMode)
        return;
    if (count != 2)
    {
        ConsoleOutput::Printf("ERROR: Format is score.addtoscore <team> <score>\n");
        return;
    }
    const std::int32_t t = I(v[0]);
    // The index is tested before it is used on Scores.
    if (t == 0 || t == 1)
        g_pMatchMode->SetScore(t, g_pMatchMode->Scores[t] + I(v[1]));
}

void SpeedScale(std::uintptr_t, int count, CLIValue* v)
{
    if (count != 1)
        return;
    // A larger scale means slower passes: 2 gives 6.24 and 11. The division starts from the fixed
    // base speeds, not the current ones, so repeated calls do not build up and a scale of 1 gives
    // the base speeds again.
    const float scale = F(v[0]);
    Tweaks::Passing.PassSpeed[0] = 12.48f / scale;
    Tweaks::Passing.PassSpeed[1] = 22.0f / scale;
}

// Reads or sets the time scale of one formation type for the selected team. Unlike most commands
// here it prints an error for each refusal, and the checks run in order: match, team, argument
// count, type name.
void TweakTime(std::uintptr_t, int count, CLIValue* v)
{
    if (!g_pMatchMode)
    {
        ConsoleOutput::Printf("ERROR: Formotion tweak : NO MATCH!!\n");
        return;
    }
    const std::int32_t t = SelectedIndex();
    // The lookup is made only for a valid index; no selected team and no formation state end in
    // the same message.
    CFormationState* formation = t >= 0 ? FormationState_Get(t) : nullptr;
    if (!formation)
    {
        ConsoleOutput::Printf("ERROR: Formotion tweak : NO TEAM!!\n");
        return;
    }
    // A missing or non-text argument becomes an empty string, so the comparisons and the error
    // line below always have a string to work on.
    const char* name = count >= 1 && v[0].tag == CLI_TAG_TEXT && v[0].text ? v[0].text : "";
    // Handled before the type lookup because it is a keyword, not a type. It counts only when it
    // stands alone; with a second argument it is looked up like any other name.
    if (count == 1 && AsciiEqualNoCase(name, "defaults"))
    {
        for (float& scale : formation->TimeScale)
            scale = 1.0f;
        return;
    }
    if (count != 1 && count != 2)
    {
        ConsoleOutput::Printf("ERROR: Formotion tweak : Wrong Number Params!!\n");
        return;
    }
    const std::int32_t type = FormationType_FromName(name);
    // The type indexes TimeScale below, so both ends of the range are checked.
    if (type < 0 || type >= kFormationTypes)
    {
        ConsoleOutput::Printf("ERROR: Formotion tweak : Unrecgonsied state : %s!!\n", name);
        return;
    }
    // The count is 1 or 2 by now: one argument prints the scale, two store it.
    if (count == 1)
        ConsoleOutput::Printf("%s = %f\n", name, D(formation->TimeScale[type]));
    else
        formation->TimeScale[type] = F(v[1]);
}

// Lets a command be accepted with no effect and no output.
void Ignore(std::uintptr_t, int, CLIValue*) {}

} // namespace TeamTuning
