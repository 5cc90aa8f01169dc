/*
 * Brings the program's systems up and down in a fixed order and holds the records they share: the
 * argument slots and titles, the Kernel values and the journal. Init settles arguments, territory
 * and titles, initialises the systems, loads the start-up data and ends in StartSystems, which
 * starts the flow. StopSystems and ShutdownSystems take the two stages back. A service that is
 * absent is skipped, yet its step is still journalled, so the recorded order does not depend on
 * which services exist. The match loadsets are handled apart from this, by request flags in the
 * Application record.
 */
#include "GameSystem/Application.h"

#include "Common/NameHash.h"
#include "EventSystem/Router.h"
#include "GameSystem/FrontEndPools.h"
#include "EventSystem/GameEvents.h"
#include "Core/GameServices.h"
#include "DebugSystem/MessageBox.h"
#include "GameSystem/GameUpdate.h"
#include "GameSystem/KernelSystem.h"
#include "Host/AsciiText.h"
#include "Memory/HeapManager.h"
#include "MovieSystem/PC/MovieSystem.h"
#include "Platform/PadManager.h"
#include "Platform/pc/PCPlatform.h"

#include <cstdio>
#include <cstring>

namespace
{

Application g_app;
KernelValues g_kernel;
// A writable array rather than a literal, because argv holds non-const pointers.
char g_programName[] = "KVT.exe";
// The split arguments: each token copied once, NUL-terminated.
char g_commandLine[4096];

// Holds the pointers only, not copies, so a noted text must outlive the journal; the callers here
// pass string literals.
const char* g_journal[GameJournal::kEntries];
int g_journalCount = 0;

// Calls one operation of a system and journals it.
void Call(ISystem* system, void (ISystem::*op)(), const char* text)
{
    // Noted before the call and also for a null system, so the journal shows the step that was
    // reached even if the operation does not return.
    GameJournal::Note(text);
    if (system)
        (system->*op)();
}

void CallInit(ISystem* system, const char* text, Application& app)
{
    GameJournal::Note(text);
    if (system)
        system->Init(app.argc, app.argv);
}

bool IsBlank(char c)
{
    return c == ' ' || c == '\t';
}

} // namespace

namespace GameJournal
{
void Note(const char* text)
{
    // Once 128 entries are stored further notes are dropped; the earliest steps are the ones kept.
    if (g_journalCount < kEntries)
        g_journal[g_journalCount++] = text;
}
int Count()
{
    return g_journalCount;
}
const char* At(int index)
{
    return index >= 0 && index < g_journalCount ? g_journal[index] : "";
}
void Clear()
{
    g_journalCount = 0;
}
} // namespace GameJournal

Application& Application::Get()
{
    return g_app;
}
KernelValues& Kernel()
{
    return g_kernel;
}

// The slots point into the one static buffer, which is filled from its start on each call, so
// splitting again overwrites the tokens of the previous split. For example {"x", "a b", "c"} skips
// element 0 and gives argc 4: KVT.exe, a, b, c. Quotes have no special meaning.
void Application::SplitArguments(Application& app, int count, const char* const* args)
{
    for (char*& slot : app.argv)
        slot = nullptr;
    app.argv[0] = g_programName;
    app.argc = 1;
    std::size_t used = 0;
    bool warned = false;
    for (int i = 1; i < count; ++i)
    {
        const char* p = args[i] ? args[i] : "";
        while (*p)
        {
            while (IsBlank(*p))
                ++p;
            if (!*p)
                break;
            const char* start = p;
            while (*p && !IsBlank(*p))
                ++p;
            const std::size_t length = static_cast<std::size_t>(p - start);
            // Both limits are checked before the copy: the slots, and the buffer including the
            // terminating NUL. With slot 0 taken by the program name, seven tokens fit.
            if (app.argc >= kArgSlots || used + length + 1 > sizeof g_commandLine)
            {
                if (!warned)
                    std::fprintf(stderr, "KVT: more than %d arguments; the rest are ignored\n",
                                 kArgSlots - 1);
                warned = true;
                // p already stands behind the dropped token, so the loop moves on and still ends.
                continue;
            }
            std::memcpy(g_commandLine + used, start, length);
            g_commandLine[used + length] = 0;
            app.argv[app.argc++] = g_commandLine + used;
            used += length + 1;
        }
    }
}

void Application::ParseCommandLine(std::int32_t argc, Application& app)
{
    // Switched on first, so a "nofrontend" from an earlier run in the same process does not carry
    // over.
    SetFrontEndEnabled(true);
    for (std::int32_t i = 0; i < argc && i < kArgSlots; ++i)
    {
        const char* a = app.argv[i];
        if (!a)
            continue;
        // A prefix test that ignores case, so a longer word beginning with nofrontend also counts.
        if (AsciiStartsWithNoCase(a, "nofrontend"))
            SetFrontEndEnabled(false);
    }
}

// The order matters throughout: the territory is detected before the language is chosen from it,
// the router gets its allocator in InitSystems before the first event is raised, and the DataStore
// is opened there before the script and the language fields write to it.
void Application::Init(Application& app, std::int32_t argc, GameMain& main)
{
    main.quit = 0;
    main.captureName[0] = 0;
    ParseCommandLine(argc, app);
    if (FrontEndService* frontEnd = Services().frontEnd)
        frontEnd->SetFrontEndEnabled(FrontEndEnabled());
    DetectTerritory();
    SelectTitles(SelectLanguage());
    InitSystems(app, argc, main);

    LoadScreenEvent show;
    show.show = 1;
    show.screenName = "";
    Router::Raise(show);

    // Registered before the two scripts are submitted, so that the Kernel and Game commands exist
    // when a script uses them.
    RegisterCommands(main);

    GameServices& services = Services();
    ResourceService* res = services.resources;
    CLIScriptRequest* requests[2] = {&main.autoexecRequest, &main.debugRequest};
    const char* names[2] = {"autoexec.cli", "debug.cli"};
    for (int i = 0; i < 2 && res; ++i)
    {
        // The request records live in GameMain and may still be submitted from an earlier Init;
        // they are released before being used again.
        if (requests[i]->submitted)
            res->Release(requests[i]);
        res->Submit(requests[i], "CLI", names[i]);
    }
    MessageBox::Get().Init();

    // Once the quit is requested the remaining loads and scripts are skipped; the systems still
    // start, so that the first frame ends the run through the normal shutdown.
    if (res && !PCPlatform::QuitRequested())
    {
        res->LoadLoadset(LOADSET_DATASTORE);
        // RunDataStoreScript needs the contents of this loadset, so the load must finish first.
        res->WaitForLoads();
    }
    if (!PCPlatform::QuitRequested())
    {
        // The script runs first, then the display modes and languages are put into the DataStore,
        // so their values stand over whatever the script wrote to the same fields.
        RunDataStoreScript();
        PutDisplayModes();
        LoadLanguages();
    }
    if (res && !PCPlatform::QuitRequested())
    {
        res->LoadLoadset(LOADSET_CLI);
        res->UnloadLoadset(LOADSET_CLI);
        res->LoadLoadset(LOADSET_SCREENLIST);
        res->LoadLoadset(LOADSET_LANGUAGE_INDEX);
        // The missing index report and LoadScreenData both depend on these loads having ended.
        res->WaitForLoads();
        if (services.strings)
            services.strings->ReportMissingIndex();
    }
    // Asked again because a quit can be requested while the loads above are waited for.
    if (!PCPlatform::QuitRequested())
        LoadScreenData();
    StartSystems(main);
    PadManager::Get().BuildLocalisedKeyNames();
}

// The kernel comes first, before any heap is asked for. The router's allocator and the front-end
// pools follow, because the services opened next take their memory from those pools.
void Application::InitSystems(Application& app, std::int32_t, GameMain&)
{
    GameServices& s = Services();
    CallInit(&KernelSystem::Get(), "Init kernel", app);
    HeapManager::RegisterCommands();
    Router::SetAllocator(HeapManager::GetHeap(HEAP_SYSTEM));
    // Must precede the Get calls below, which hand the carved blocks to the services.
    FrontEndPools::Carve(HeapManager::GetHeap(HEAP_SYSTEM));
    // A pool that was not carved leaves its service refusing every call.
    if (s.dataStore)
    {
        const FrontEndPool& pool = FrontEndPools::Get(POOL_DATASTORE);
        s.dataStore->Open(pool.block, pool.totalSize);
    }
    if (s.scripts)
    {
        const FrontEndPool& pool = FrontEndPools::Get(POOL_SCRIPTMANAGER);
        s.scripts->Open(pool.block, pool.totalSize, HeapManager::GetHeap(HEAP_FRONTEND));
    }
    if (s.strings)
    {
        const FrontEndPool& pool = FrontEndPools::Get(POOL_STRINGMANAGER);
        s.strings->Open(pool.block, pool.totalSize, HeapManager::GetHeap(HEAP_SYSTEM));
        s.strings->RegisterDefaultInserts();
    }
    CallInit(s.resourceSystem, "Init resource", app);
    CallInit(s.gameAudio, "Init audio", app);
    CallInit(s.imeSystem, "Init ime", app);
    CallInit(s.gameRender, "Init render", app);
    CallInit(s.forceFeedback, "Init forcefeedback", app);
    CallInit(&GameUpdate::Get(), "Init scheduler", app);
    CallInit(s.renderBridge, "Init bridge", app);
    RegisterCoreEventTypes();
    if (s.input)
        s.input->Init();
    // A movie polls the game's input once per frame; a skippable one ends on a fresh press.
    MovieSystem::SetInputPoll(
        []
        {
            // Looked up on every poll instead of being captured, so the callback follows the
            // service table and reports no key press when there is no input.
            GameInputService* input = Services().input;
            if (!input)
                return false;
            input->Update();
            return input->AnyKeyPressed();
        });
}

// Sets the clocks, starts the systems, copies the Kernel values into the DataStore and raises the
// flow's start event, in that order, so the first flow node finds running systems and filled
// fields.
void Application::StartSystems(GameMain& main)
{
    GameServices& s = Services();
    const std::uint64_t now = GameMain::Now();
    // The render rate must not be zero: the step is its reciprocal and is converted to an integer
    // below.
    const float renderStepSeconds = 1.0f / PCPlatform::Get().renderRate;
    // The whole-millisecond step, cut down after a small bias. At a rate of 60 it is 16.68 + 0.29
    // = 16.98, stored as 16; at 50 it is 20.02 + 0.29 = 20.31, stored as 20.
    const std::uint64_t renderStep = static_cast<std::uint64_t>(renderStepSeconds * 1001.0f + 0.293f);
    main.clocks[CLOCK_START] = GameClock{};
    // The integer step is the rounded form of the float one: 1/24 s is 41.67 ms, stored as 42, and
    // 1/48 s is 20.83 ms, stored as 21. Two update steps therefore make exactly one tick.
    main.clocks[CLOCK_TICK] = GameClock{0, 0, 42, 1.0f / 24.0f, 0};
    main.clocks[CLOCK_UPDATE] = GameClock{0, 0, 21, 1.0f / 48.0f, 0};
    main.clocks[CLOCK_RENDER] = GameClock{0, 0, renderStep, renderStepSeconds, 0};
    // All clocks begin at the same moment with previous equal to current, so the first frame does
    // not see the loading time as elapsed time.
    for (GameClock& c : main.clocks)
    {
        c.current = now;
        c.previous = now;
    }
    main.now = now;

    Call(&KernelSystem::Get(), &ISystem::Start, "Start kernel");
    Call(s.resourceSystem, &ISystem::Start, "Start resource");
    Call(s.gameAudio, &ISystem::Start, "Start audio");
    // Noted by hand because this step is not an ISystem call; the loadset is requested after the
    // resource system starts and before render does.
    GameJournal::Note("Load LOADSET_SYSTEM");
    if (s.resources)
        s.resources->LoadLoadset(LOADSET_SYSTEM);
    Call(s.gameRender, &ISystem::Start, "Start render");
    Call(s.forceFeedback, &ISystem::Start, "Start forcefeedback");
    Call(&GameUpdate::Get(), &ISystem::Start, "Start scheduler");
    Call(s.renderBridge, &ISystem::Start, "Start bridge");
    Call(s.imeSystem, &ISystem::Start, "Start ime");

    // A copy taken at this point: a command that changes a Kernel value later does not alter these
    // fields by itself.
    if (DataStoreService* ds = s.dataStore)
    {
        const KernelValues& k = g_kernel;
        ds->SetU32(0x96A46E5B, static_cast<std::uint32_t>(k.gameTimeOut));
        ds->SetU32(0x151D2A14, static_cast<std::uint32_t>(k.feTimeOut));
        ds->SetU32(0xDBD85B65, static_cast<std::uint32_t>(k.inputTimeOut));
        ds->SetU32(0xE5F207C6, k.stadiumLoadset);
        ds->SetU32(0x8F972752, k.teamLoadsets[0]);
        ds->SetU32(0x011820B1, k.teamLoadsets[1]);
        ds->SetU32(0x3F476184, 99);
    }
    // With a quit pending no flow is started, so the run can end without entering a node.
    if (!PCPlatform::QuitRequested())
    {
        std::uint32_t node = 0x22FE46DC; // "Main Menu"
        if (FrontEndEnabled())
        {
            if (DataStoreService* ds = s.dataStore)
            {
                // With the front end enabled these values replace the stadium and team loadsets
                // written from the Kernel values above.
                ds->SetU32(0xE5F207C6, 5);
                ds->SetU32(0x5E52580F, 6);
                ds->SetU32(0x8F972752, 0);
                ds->SetU32(0x011820B1, 0);
                ds->SetU32(0x3F476184, 99);
            }
            node = 0x756FBFB5;
        }
        FlowStartEvent e;
        e.nodeId = node;
        Router::Raise(e);
    }
    Router::Subscribe<QuitEvent>(&main, &GameMain::OnQuit);
}

// Input method first, resource and kernel last, so the systems in between can still use both while
// they stop. Those in between stop in the order they were started, not in reverse.
void Application::StopSystems(GameMain&)
{
    GameServices& s = Services();
    Call(s.imeSystem, &ISystem::Stop, "Stop ime");
    Call(s.gameAudio, &ISystem::Stop, "Stop audio");
    Call(s.gameRender, &ISystem::Stop, "Stop render");
    Call(s.forceFeedback, &ISystem::Stop, "Stop forcefeedback");
    Call(&GameUpdate::Get(), &ISystem::Stop, "Stop scheduler");
    Call(s.renderBridge, &ISystem::Stop, "Stop bridge");
    Call(s.resourceSystem, &ISystem::Stop, "Stop resource");
    Call(&KernelSystem::Get(), &ISystem::Stop, "Stop kernel");
}

// The exact reverse of the Init order in InitSystems; a system added there belongs at the mirrored
// place here. The strings are unloaded first, while the resource system is still up.
void Application::ShutdownSystems(GameMain&)
{
    GameServices& s = Services();
    if (s.strings)
        s.strings->Unload();
    Call(s.renderBridge, &ISystem::Shutdown, "Shutdown bridge");
    Call(&GameUpdate::Get(), &ISystem::Shutdown, "Shutdown scheduler");
    Call(s.forceFeedback, &ISystem::Shutdown, "Shutdown forcefeedback");
    Call(s.gameRender, &ISystem::Shutdown, "Shutdown render");
    Call(s.imeSystem, &ISystem::Shutdown, "Shutdown ime");
    Call(s.gameAudio, &ISystem::Shutdown, "Shutdown audio");
    Call(s.resourceSystem, &ISystem::Shutdown, "Shutdown resource");
    Call(&KernelSystem::Get(), &ISystem::Shutdown, "Shutdown kernel");
}

namespace
{

// The match loadset batch, in its order.
template <typename Fn> void ForMatchLoadsets(Fn fn)
{
    ResourceService* res = Services().resources;
    if (!res)
        return;
    fn(res, static_cast<std::uint32_t>(LOADSET_HUD));
    // Read from the Kernel values at the time of the call, so the stadium, teams and selector must
    // stay unchanged between a load and its unload for both to name the same loadsets.
    fn(res, g_kernel.stadiumLoadset);
    fn(res, static_cast<std::uint32_t>(LOADSET_SYSTEM));
    fn(res, g_kernel.teamLoadsets[0]);
    fn(res, g_kernel.teamLoadsets[1]);
    // A selector other than 0 or 1 adds no match description to the batch.
    if (g_kernel.matchDescSelector == 0)
        fn(res, static_cast<std::uint32_t>(LOADSET_MATCH_DESC_SKYVOLLEY));
    else if (g_kernel.matchDescSelector == 1)
        fn(res, res->IndexOfKey(Crc32_Key("LOADSET_MATCH_DESC_CHALLENGEPassing")));
    fn(res, res->IndexOfKey(Crc32_Key("LOADSET_CUTSCENE_DEFNS")));
}

} // namespace

// Does nothing unless the unload was requested, and clears the request afterwards so that one
// request gives one pass. The flag is cleared even when there is no resource service.
void Application::UnloadMatchLoadsets()
{
    if (!g_app.unloadRequest)
        return;
    ForMatchLoadsets([](ResourceService* res, std::uint32_t index) { res->UnloadLoadset(index); });
    g_app.unloadRequest = 0;
}

// The counterpart of UnloadMatchLoadsets with its own flag; it walks the same batch in the same
// order.
void Application::LoadMatchLoadsets()
{
    if (!g_app.loadRequest)
        return;
    ForMatchLoadsets([](ResourceService* res, std::uint32_t index) { res->LoadLoadset(index); });
    g_app.loadRequest = 0;
}
