// The Kernel and Game command groups.
#include "CLI/CLIRegistry.h"
#include "CLI/CLIVariables.h"
#include "GameSystem/Application.h"
#include "Core/GameServices.h"
#include "GameSystem/StandIns/MatchCommands.h"
#include "GameUpdate/CameraSystem/CameraSystemSpline.h"
#include "Host/AsciiText.h"

#include <cstdio>

namespace
{

// Counted without the terminating NUL.
constexpr int kMaxNameLength = 64;

// A runtime stadium or team name becomes folder names: 1 to 64 of [A-Za-z0-9_-], so it can
// neither climb out of the data root nor overrun the folder buffers.
bool SafeName(const char* name)
{
    if (!name || !name[0])
        return false;
    int n = 0;
    for (const char* p = name; *p; ++p, ++n)
    {
        const char c = *p;
        const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                        c == '_' || c == '-';
        // n is the number of characters already accepted, so the 64th is checked with n = 63 and
        // passes, while a 65th arrives with n = 64 and fails.
        if (!ok || n >= kMaxNameLength)
            return false;
    }
    return true;
}

// Stadiums that have a loadset of their own; other names go through the test stadium's folders.
constexpr struct
{
    const char* keyword;
    std::uint32_t loadset;
} kStadiums[] = {{"mrwfen", 29}, {"japan", 15}};

// Accepts the command and its argument and has no effect.
void TvCommand(std::uintptr_t, int, CLIValue*) {}

void AddIntVariable(CLIRegistry& r, CLINode* group, const char* name, std::int32_t* storage)
{
    CLINode* v = r.AddVariable(group, name, storage, CLIVarInt);
    r.AddArgument(v, "Value", CLI_PARAM_INT, true);
}

} // namespace

// A keyword selects its fixed loadset, while any other valid name redirects the test stadium's
// folders. "Japan" gives loadset 15; "oval" sets the folders to oval and gives loadset 2. A
// rejected name leaves the earlier choice in place.
void Application::OnStadiumCommand(std::uintptr_t, int count, CLIValue* values)
{
    if (count != 1 || values[0].tag != CLI_TAG_TEXT)
        return;
    const char* name = values[0].text;
    // Keywords are compared before the name is checked, so they leave the folders untouched.
    for (const auto& s : kStadiums)
        if (AsciiEqualNoCase(name, s.keyword))
        {
            Kernel().stadiumLoadset = s.loadset;
            return;
        }
    if (!SafeName(name))
    {
        std::fprintf(stderr, "Kernel.Stadium: \"%.64s\" is not a stadium name (1 to 64 of A-Z a-z 0-9 _ -)\n",
                     name);
        return;
    }
    if (ResourceService* res = Services().resources)
        res->SetStadiumFolders(name);
    // Set even without a resource service, so the choice is recorded in either case.
    Kernel().stadiumLoadset = LOADSET_TEST_STADIUM;
}

// Handles one team per call, so choosing both sides takes two commands. Arguments of the wrong
// number or type are ignored without a message; a bad index or name is reported.
void Application::OnTeamsCommand(std::uintptr_t, int count, CLIValue* values)
{
    if (count != 2 || values[0].tag != CLI_TAG_INT || values[1].tag != CLI_TAG_TEXT)
        return;
    const std::int32_t team = values[0].i;
    const char* name = values[1].text;
    // The index is used below both as an array subscript and as an offset to a loadset number, so
    // nothing but 0 and 1 may pass.
    if (team != 0 && team != 1)
    {
        std::fprintf(stderr, "Kernel.Teams: team index %d is not 0 or 1\n", team);
        return;
    }
    if (!SafeName(name))
    {
        std::fprintf(stderr, "Kernel.Teams: \"%.64s\" is not a team name (1 to 64 of A-Z a-z 0-9 _ -)\n",
                     name);
        return;
    }
    if (ResourceService* res = Services().resources)
        res->SetTeamFolders(team, name);
    // Team 0 gets loadset 47 and team 1 gets 48; this relies on the two enum values being
    // consecutive.
    Kernel().teamLoadsets[team] = static_cast<std::uint32_t>(LOADSET_TEAM_TEST1 + team);
}

// Builds the two command trees over the static Kernel record, so the variables' storage lives as
// long as the program. Init calls this before it submits the command scripts.
void Application::RegisterCommands(GameMain& main)
{
    CLIRegistry& r = CLIRegistry::Get();
    KernelValues& k = Kernel();
    // The GameMain address travels as the integer data of a node. The stadium and teams handlers
    // take no notice of that value and are registered with 0.
    const std::uintptr_t data = reinterpret_cast<std::uintptr_t>(&main);

    CLINode* kernel = r.AddRoot("Kernel", 0, nullptr);
    CLINode* movie = r.AddVariable(kernel, "PlayMovie", &k.playMovie, CLIVarBool);
    r.AddArgument(movie, "Value", CLI_PARAM_BOOL, true);
    CLINode* stadium = r.AddNode(kernel, "Stadium", 0, OnStadiumCommand);
    r.AddArgument(stadium, "StadiumName", CLI_PARAM_STRING, false);
    CLINode* teams = r.AddNode(kernel, "Teams", 0, OnTeamsCommand);
    // The order of the arguments is the order of the handler's values: OnTeamsCommand expects the
    // integer first and the text second.
    r.AddArgument(teams, "TeamIndex", CLI_PARAM_INT, false);
    r.AddArgument(teams, "TeamName", CLI_PARAM_STRING, false);
    CLINode* tv = r.AddNode(kernel, "TV", data, TvCommand);
    r.AddArgument(tv, "TV_Name", CLI_PARAM_STRING, true);

    CLINode* game = r.AddRoot("Game", 0, nullptr);
    CLINode* two = r.AddNode(game, "2Glintet", data, MatchCommands::TwoGlintet);
    r.AddArgument(two, "Team1Score", CLI_PARAM_FLOAT, false);
    r.AddArgument(two, "Team2Score", CLI_PARAM_FLOAT, false);
    CLINode* over = r.AddNode(game, "GlintetGameOver", data, MatchCommands::GlintetGameOver);
    r.AddArgument(over, "Over", CLI_PARAM_INT, false);
    AddIntVariable(r, game, "SeekerGameType", &k.seekerGameType);
    // StartSystems copies the three time-outs into the DataStore, so a change made before then
    // reaches the flow's fields.
    AddIntVariable(r, game, "GameTimeOut", &k.gameTimeOut);
    AddIntVariable(r, game, "FETimeOut", &k.feTimeOut);
    AddIntVariable(r, game, "InputTimeOut", &k.inputTimeOut);
    AddIntVariable(r, game, "SkipSeekerGame", &k.skipSeekerGame);
    // Has no handler of its own and serves as the parent of the spline commands.
    CLINode* glintet = r.AddNode(game, "Glintet", data, nullptr);
    CLINode* set = r.AddNode(glintet, "SetSpline", 0, CameraSystemSpline::SetSplineCommand);
    r.AddArgument(set, "SplineName", CLI_PARAM_STRING, false);
    r.AddNode(glintet, "RevertSpline", 0, CameraSystemSpline::RevertSplineCommand);
    CLINode* single = r.AddNode(glintet, "UseSingleSpline", 0, CameraSystemSpline::UseSingleSplineCommand);
    r.AddArgument(single, "SingleSpline", CLI_PARAM_BOOL, false);
}
