#include "MatchTool.h"

#include "CLI/CLIRegistry.h"
#include "Core/GameServices.h"
#include "EventSystem/Router.h"
#include "GameSystem/Application.h"
#include "GameSystem/GameUpdate.h"
#include "GameSystem/KernelSystem.h"
#include "GameSystem/StandIns/CoreResources.h"
#include "Gameplay/Match/EntityDescTable.h"
#include "Gameplay/Match/FormationDB.h"
#include "Gameplay/Match/GameDatabase.h"
#include "Gameplay/Match/HeightMaps.h"
#include "Host/Files.h"
#include "LowLevel/File.h"
#include "LowLevel/Print.h"
#include "Memory/HeapManager.h"
#include "Resource/ResourceManager.h"
#include "ToolCommand.h"
#include "ToolMessages.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>

namespace
{

// Every message of the game code goes to standard error; standard output is the description.
void ConsoleToStderr(int, const char* text)
{
    std::fputs(text, stderr);
}

int CountKeys(const FormotionRecord& r)
{
    int n = 0;
    for (const FormotionKeyLink* l = r.Keys; l && n <= kFormotionKeys; l = l->Next)
        ++n;
    return n;
}

void PrintMatch(std::FILE* out, const CGameDatabase& db)
{
    const MatchDescription& m = db.match;
    std::fprintf(out, "match flag=%d type=%d subtype=%d name=\"%s\" savepath=\"%s\" players=%d balls=%d\n",
                 m.flag, m.matchType, m.matchSubtype, m.name, m.savePath, m.playerCount, m.ballCount);
    for (int i = 0; i < m.playerCount && i < kMatchPlayerEntries; ++i)
        std::fprintf(out, "player index=%d type=%d team=%d subtype=%d\n", i, m.players[i].entityType,
                     m.players[i].teamIndex, m.players[i].indexWithinType);
    for (int i = 0; i < m.ballCount && i < kMatchBallEntries; ++i)
        std::fprintf(out, "ball index=%d type=%d subtype=%d\n", i, m.balls[i].entityType, m.balls[i].subtype);
    for (int t = 0; t < 2; ++t)
    {
        const TeamRecord& r = db.teams[t];
        std::fprintf(
            out,
            "team index=%d flag=%d type=%d name=\"%s\" colour=0x%08X uber=\"%s\" dodge=%g ramball=%g "
            "tackle=%g uber_cost=%g\n",
            t, r.flag, r.teamType, r.name, r.colour, r.uberName, r.dodgeCost, r.ramballCost, r.tackleCost,
            r.uberCost);
    }
}

void PrintDescriptions(std::FILE* out)
{
    const CEntityDescTable& table = GetEntityDescTable();
    for (std::int32_t s = 0; s < kDescSlots; ++s)
    {
        const CEntityDesc* d = table.Slot(s);
        if (!d || !d->active)
            continue;
        if (d->IsPlayer())
        {
            const auto* p = static_cast<const CPlayerDesc*>(d);
            std::fprintf(
                out,
                "desc slot=%d kind=player type=%d team=%d teamtype=%d number=%d position=%d audio=%d "
                "gender=%d captain=%d animbank=%d hair=%d global=%d name=\"%s\" model=\"%s\" "
                "skeleton=\"%s\" animset=\"%s\"\n",
                s, p->entityType, p->teamIndex, p->teamType, p->number, p->position, p->audioType, p->gender,
                p->captain, p->useAnimBank, p->hair, p->globalNumber, p->name, p->model, p->skeleton,
                p->animSet);
        }
        else if (d->IsBall())
        {
            const auto* b = static_cast<const CBallDesc*>(d);
            std::fprintf(out, "desc slot=%d kind=ball type=%d counter=%d subtype=%d\n", s, b->entityType,
                         b->EntityCounter, b->subtype);
        }
        else
        {
            const char* kind = d->IsBat()                 ? "bat"
                               : d->IsTeamEntity()        ? "team"
                               : d->IsCutsceneCharacter() ? "cutscene"
                                                          : "model";
            std::fprintf(out, "desc slot=%d kind=%s type=%d\n", s, kind, d->entityType);
        }
    }
}

void PrintHeightMaps(std::FILE* out)
{
    for (int m = 0; m < kHeightMaps; ++m)
        for (int r = 0; r < kHeightMapRows; ++r)
        {
            std::fprintf(out, "height map=%d row=%d values=", m, r);
            for (int c = 0; c < kHeightMapColumns; ++c)
                std::fprintf(out, c ? ",%g" : "%g", g_HeightMaps[m][r][c]);
            std::fputc('\n', out);
        }
}

void PrintFormotions(std::FILE* out)
{
    for (int d = 0; d < kFormationDBs; ++d)
    {
        const FormationDB& db = g_FormationDBs[d];
        const int records = db.RecordCount < kFormotionRecords ? db.RecordCount : kFormotionRecords;
        std::fprintf(out, "formotion db=%d version=%d motions=%d keys=%d\n", d, db.Version, records,
                     db.KeyCount);
        for (int i = 0; i < records; ++i)
        {
            const FormotionRecord& r = db.Records[i];
            std::fprintf(
                out,
                "motion db=%d index=%d name=\"%s\" partner=\"%s\" flags=%u frames=%d defend=%d group=%d "
                "keys=%d\n",
                d, i, r.Name, r.FollowOn, r.Flags, r.Frames, r.Defend, r.Group, CountKeys(r));
            int j = 0;
            for (const FormotionKeyLink* l = r.Keys; l && j < kFormotionKeys; l = l->Next, ++j)
            {
                const FormotionKey& k = *l->Key;
                std::fprintf(out,
                             "key db=%d motion=%d index=%d fraction=%g offset=%g,%g,%g arrival=%g,%g,%g "
                             "heading=%g,%g,%g flags=%d\n",
                             d, i, j, k.Fraction, k.OffsetA, k.OffsetB, k.OffsetC, k.ArrivalA, k.ArrivalB,
                             k.ArrivalC, k.HeadingA, k.HeadingB, k.HeadingC, k.KeyFlags);
            }
        }
        for (int t = 0; t < kFormationTypes; ++t)
        {
            const NamedSlotTable& table = db.Tables[t];
            const int count = table.Count < kSlotNames ? table.Count : kSlotNames;
            int bound = 0;
            std::fprintf(out, "table db=%d type=%s count=%d names=", d, FormationType_Name(t), count);
            for (int i = 0; i < count; ++i)
            {
                std::fprintf(out, i ? ",%s" : "%s", table.Name[i]);
                bound += table.Item[i] != nullptr;
            }
            std::fprintf(out, " bound=%d\n", bound);
        }
    }
}

// Brings up what loading a match needs, in the game's order, with no window, device, sound or
// single-instance lock; loads the match batch; prints; shuts down in reverse.
int Describe(const tool::Args& args)
{
    const std::string root = args.operands[0];
    std::error_code ec;
    if (!std::filesystem::is_directory(root, ec))
        return tool::SystemError(root, ec ? ec.value() : (std::filesystem::exists(root) ? ENOTDIR : ENOENT));

    const PRINT_OUTPUT previousConsole = PRINT_setdeviceoutput(PRINT_DEVICE_CONSOLE, ConsoleToStderr);
    HeapManager::Get().Init();
    Router::SetAllocator(HeapManager::GetHeap(HEAP_SYSTEM));
    CLIRegistry::Get().SetAllocator(HeapManager::GetHeap(HEAP_SYSTEM));
    RegisterCoreEventTypes();

    host::FilesSetDataRoot(root.back() == '/' ? root : root + "/");
    FILESYS_init(64, 0, 64);

    GameServices& services = Services();
    services.tasks[TASK_GAMEDATABASE] = &CGameDatabase::Get();
    InstallStandIns(services);
    CoreResources::Get().Reset();
    ResourceSystem::Get().Init(0, nullptr);
    GameUpdate::Get().Init(0, nullptr);
    GameMain& main = GameMain::Get();
    Application::RegisterCommands(main);

    // The start-up scripts, as the game's start-up runs them.
    ResourceService* res = services.resources;
    res->Submit(&main.autoexecRequest, "CLI", "autoexec.cli");
    res->Submit(&main.debugRequest, "CLI", "debug.cli");
    res->LoadLoadset(LOADSET_CLI);
    res->WaitForLoads();
    res->UnloadLoadset(LOADSET_CLI);
    res->WaitForLoads();

    GameUpdate::Get().Start();
    Application::Get().loadRequest = 1;
    Application::LoadMatchLoadsets();
    res->WaitForLoads();

    MatchToolPrintDescription(stdout);
    std::fflush(stdout);

    GameUpdate::Get().Stop();
    GameUpdate::Get().Shutdown();
    ResourceSystem::Get().Shutdown();
    FILESYS_shutdown();
    PRINT_setdeviceoutput(PRINT_DEVICE_CONSOLE, previousConsole);
    return tool::kExitOk;
}

const tool::Command kCommands[] = {
    {"describe",
     "DATAROOT",
     "load DATAROOT's match data as the game does and print what was read",
     {},
     1,
     1,
     Describe,
     "Runs DATAROOT's autoexec.cli and debug.cli, starts the game database, loads the match loadsets\n"
     "(HUD, stadium, system, both teams, the match description, cut-scene definitions) and prints,\n"
     "one record a line: the match description, its player and ball entries, both team records,\n"
     "the active entity descriptions in slot order, the three height maps and the three\n"
     "formation-motion databases (0 the match's, 1 and 2 the teams'). Missing or malformed files are\n"
     "reported on standard error and leave their defaults."},
};

const tool::ToolTable kSpec = {
    "kvt-match",
    "Checks the match data of a data folder: loads it through the game's own start-up path.",
    kCommands,
    {},
    {},
    "DATAROOT that cannot be opened as a folder gives status 1; files missing or malformed in it\n"
    "do not (they are reported on standard error).",
};

} // namespace

void MatchToolPrintDescription(std::FILE* out)
{
    const CGameDatabase& db = CGameDatabase::Get();
    PrintMatch(out, db);
    PrintDescriptions(out);
    PrintHeightMaps(out);
    PrintFormotions(out);
}

int MatchToolMain(int argc, char** argv)
{
    return tool::RunTool(kSpec, argc, argv);
}
