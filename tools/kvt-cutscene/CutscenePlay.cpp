/*
 * Plays a cutscene without a display for a fixed number of ticks and prints what it does as text
 * lines. Options are checked first, then the match tool starts, the cutscene manager gets its
 * services and the cutscene is created. Each tick raises the due triggers, sets the skip button,
 * advances the game and waits for resource loads. Output comes from event handlers and from two
 * service hooks, for depth of field and time scale, that print and pass the call on. They share
 * the current tick number, which stamps their lines.
 */
#include "CutscenePlay.h"

#include "CLI/CLIRegistry.h"
#include "Common/CameraView.h"
#include "Core/GameServices.h"
#include "EventSystem/AnimCueEvents.h"
#include "EventSystem/GameEvents.h"
#include "EventSystem/MatchEvents.h"
#include "EventSystem/Router.h"
#include "GameSystem/GameUpdate.h"
#include "GameUpdate/CutSceneMgr/CSMgr.h"
#include "MatchTool.h"
#include "Platform/GameInput.h"
#include "Resource/ResourceManager.h"
#include "TeamOptions.h"
#include "ToolArgs.h"
#include "ToolMessages.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace
{

// Stays 0 until the loop starts at 1, so lines printed while commands run or the cutscene is
// created carry tick=0.
std::uint64_t g_tick = 0;

// Null and empty text both print as a dash, so the field in the output line is never blank.
const char* Text(const char* text)
{
    return (text && *text) ? text : "-";
}

// One --trigger option: the event to raise and the tick to raise it on.
struct Trigger
{
    std::uint64_t tick = 0;
    std::string text;
    std::int32_t source = 0;
    std::uint8_t on = 1;
};

// "TICK:TEXT[:SOURCE[:ON]]".
bool ParseTrigger(const std::string& value, Trigger* out)
{
    const std::size_t a = value.find(':');
    if (a == std::string::npos)
        return false;
    std::uint64_t tick = 0;
    // Tick 0 is refused because the loop starts at 1 and would never reach it.
    if (!tool::ParseUnsigned(value.substr(0, a), 1000000, &tick) || tick == 0)
        return false;
    std::string rest = value.substr(a + 1);
    std::string text = rest;
    std::int64_t source = 0;
    std::uint64_t on = 1;
    if (const std::size_t b = rest.find(':'); b != std::string::npos)
    {
        text = rest.substr(0, b);
        std::string tail = rest.substr(b + 1);
        std::string sourceText = tail;
        if (const std::size_t c = tail.find(':'); c != std::string::npos)
        {
            sourceText = tail.substr(0, c);
            if (!tool::ParseUnsigned(tail.substr(c + 1), 1, &on))
                return false;
        }
        if (!tool::ParseSigned(sourceText, -1, 1000000, &source))
            return false;
    }
    if (text.empty())
        return false;
    *out = Trigger{tick, text, static_cast<std::int32_t>(source), static_cast<std::uint8_t>(on)};
    return true;
}

// Prints each event the instances raise as one line of the tick.
class EventPrinter
{
public:
    // Registers the event types, then subscribes this object to them. The router is given this
    // object's address, so Unsubscribe has to run before the printer goes out of scope.
    void Subscribe()
    {
        Router::RegisterEventType<FadeEvent>();
        Router::RegisterEventType<HudPromptEvent>();
        Router::RegisterEventType<CutSceneEvent>();
        Router::RegisterEventType<CutSceneCameraEvent>();
        Router::RegisterEventType<CameraOverrideEvent>();
        Router::RegisterEventType<CutSceneSpeechEvent>();
        Router::Subscribe<FadeEvent>(this, &EventPrinter::OnFade);
        Router::Subscribe<HudPromptEvent>(this, &EventPrinter::OnHud);
        Router::Subscribe<CutSceneEvent>(this, &EventPrinter::OnCutScene);
        Router::Subscribe<CutSceneCameraEvent>(this, &EventPrinter::OnSetup);
        Router::Subscribe<CameraOverrideEvent>(this, &EventPrinter::OnMode);
        Router::Subscribe<CutSceneSpeechEvent>(this, &EventPrinter::OnSubtitle);
    }
    void Unsubscribe() { Router::UnsubscribeObjectFromAll(this); }

    void OnFade(FadeEvent* e)
    {
        std::printf("tick=%llu fade dir=%u secs=%.5f restart=%u\n", Tick(), e->direction, e->duration,
                    e->restart);
    }
    void OnHud(HudPromptEvent* e) { std::printf("tick=%llu hud visible=%u\n", Tick(), e->value); }
    void OnCutScene(CutSceneEvent* e)
    {
        // The zeroed buffer supplies the terminator, which holds as long as the event's code takes
        // at most nine bytes.
        char name[10] = {};
        std::memcpy(name, e->code, sizeof e->code);
        std::printf("tick=%llu cutscene phase=%u name=%s skipped=%u\n", Tick(), e->state, Text(name),
                    e->byte1);
    }
    void OnSetup(CutSceneCameraEvent* e)
    {
        std::printf(
            "tick=%llu setup pos=%.5f,%.5f,%.5f look=%.5f,%.5f,%.5f up=%.5f,%.5f,%.5f fov=%.5f dist=%.5f "
            "near=%.5f far=%.5f focus=%.5f,%.5f cut=%u\n",
            Tick(), e->position.x, e->position.y, e->position.z, e->look.x, e->look.y, e->look.z, e->up.x,
            e->up.y, e->up.z, e->fov, e->distance, e->nearPlane, e->farPlane, e->focusDistance, e->focusRange,
            e->cut);
    }
    void OnMode(CameraOverrideEvent* e)
    {
        std::printf("tick=%llu mode mode=%u flag=%u\n", Tick(), e->value, e->on);
    }
    void OnSubtitle(CutSceneSpeechEvent* e)
    {
        std::printf("tick=%llu subtitle id=0x%08x start=%u\n", Tick(), e->nameHash, e->flag);
    }

private:
    // The cast matches %llu on platforms where the 64-bit type is unsigned long.
    static unsigned long long Tick() { return static_cast<unsigned long long>(g_tick); }
};

// The depth-of-field service the manager hands its end values to: printed, passed on.
class PrintingDepthOfField final : public DepthOfFieldService
{
public:
    void Set(bool enable, float focusDist, float focusRange) override
    {
        std::printf("tick=%llu dof enable=%d dist=%.5f range=%.5f\n", static_cast<unsigned long long>(g_tick),
                    enable ? 1 : 0, focusDist, focusRange);
        if (inner)
            inner->Set(enable, focusDist, focusRange);
    }
    // Passed on without a line of output; only Set prints.
    void SetEnable(bool enable) override
    {
        if (inner)
            inner->SetEnable(enable);
    }
    float FocusRange() override { return inner ? inner->FocusRange() : 0.0f; }
    void SetFocusRange(float range) override
    {
        if (inner)
            inner->SetFocusRange(range);
    }
    // The real service, not owned. It may be null: setters then stop here and FocusRange returns
    // 0.
    DepthOfFieldService* inner = nullptr;
};

// Has static storage because the manager receives its address and may hold it beyond the call that
// sets it.
PrintingDepthOfField g_dof;

// Stands in for the manager's time scale callback, so it must also apply the scale to the game
// update; printing alone would leave the speed unchanged.
void PrintTimeScale(float scale)
{
    std::printf("tick=%llu timescale=%.5f\n", static_cast<unsigned long long>(g_tick), scale);
    GameUpdate::Get().timeScale = scale;
}

} // namespace

int CutscenePlay(const tool::Args& args)
{
    // The caller has to supply at least one operand, the root; the cutscene name is optional.
    const std::string& root = args.operands[0];
    const std::string name = args.operands.size() > 1 ? args.operands[1] : "";
    // A code of -1 means that --code was not given, as the option itself accepts only 0 to 1000.
    std::int64_t code = -1, value = 0;
    std::uint64_t ticks = 480, players = 1;
    std::vector<Trigger> triggers;
    std::vector<std::uint64_t> skips;
    std::vector<std::string> commands;
    for (const tool::Args::Given& g : args.given)
    {
        const std::string opt = g.option->name;
        if (opt == "--code" && !tool::ParseSigned(g.value, 0, 1000, &code))
            return tool::BadValue(opt, g.value, "0 to 1000");
        if (opt == "--value" && !tool::ParseSigned(g.value, -1000, 1000, &value))
            return tool::BadValue(opt, g.value, "-1000 to 1000");
        if (opt == "--ticks" && (!tool::ParseUnsigned(g.value, 100000, &ticks) || ticks == 0))
            return tool::BadValue(opt, g.value, "1 to 100000");
        if (opt == "--players" && (!tool::ParseUnsigned(g.value, 2, &players) || players == 0))
            return tool::BadValue(opt, g.value, "1 or 2");
        if (opt == "--skip")
        {
            std::uint64_t t = 0;
            if (!tool::ParseUnsigned(g.value, 1000000, &t) || t == 0)
                return tool::BadValue(opt, g.value, "a tick from 1");
            skips.push_back(t);
        }
        if (opt == "--trigger")
        {
            Trigger t;
            if (!ParseTrigger(g.value, &t))
                return tool::BadValue(opt, g.value, "TICK:TEXT[:SOURCE[:ON]]");
            triggers.push_back(t);
        }
        if (opt == "--cmd")
            commands.push_back(g.value);
    }
    if (name.empty() && code < 0)
        return tool::UsageError("play wants NAME or --code");

    CSMgr& mgr = GetCutSceneManager();
    GameServices& services = Services();
    services.tasks[TASK_CUTSCENEMGR] = &mgr;
    int error = 0;
    if (!MatchToolStartUp(root, &error))
        return tool::SystemError(root, error);
    std::string reason;
    OpenStore({StoreField{0x74FD59E6, 2, {static_cast<std::uint32_t>(players)}}}, &reason);
    // The real service is remembered before the manager is given the printing one, which forwards
    // to it.
    g_dof.inner = services.depthOfField;
    CutSceneHostServices host;
    host.dataStore = services.dataStore;
    host.depthOfField = &g_dof;
    host.input = &GetGameInput();
    host.setTimeScale = PrintTimeScale;
    CSMgr::SetServices(host);
    EventPrinter printer;
    // Subscribing before the commands and the creation below lets the events they raise be printed
    // too.
    printer.Subscribe();
    for (const std::string& line : commands)
        CLIRegistry::Get().ExecuteString(line.c_str(), nullptr);

    // A name takes precedence: with one given, the code is passed as -1 even if --code was set.
    // Without one, the name is null and the code selects the cutscene.
    const char* csName = name.empty() ? nullptr : name.c_str();
    CS2::CreateWithOptions(&GetInGameController(), csName, csName ? -1 : static_cast<std::int32_t>(code),
                           false, static_cast<std::int32_t>(value), 0, false, args.Has("--test"), false,
                           false);
    // The second cutscene is created right after the first, by name only, with the same value and
    // test setting. Its fourth argument is true where the first call passes false.
    if (const std::string* second = args.Value("--queue"))
        CS2::CreateWithOptions(&GetInGameController(), second->c_str(), -1, true,
                               static_cast<std::int32_t>(value), 0, false, args.Has("--test"), false, false);

    GameClock clock;
    GameInput& input = GetGameInput();
    // The order within a tick matters: triggers and the skip button come before the game step so
    // that it sees them, and loads are finished before the state is printed.
    for (g_tick = 1; g_tick <= ticks; ++g_tick)
    {
        for (const Trigger& t : triggers)
            if (t.tick == g_tick)
            {
                CutsceneTriggerEvent e;
                // Points into the stored trigger, which outlives the call. Several triggers for
                // one tick are raised in command-line order.
                e.name = t.text.c_str();
                e.userId = t.source;
                e.on = t.on;
                Router::Raise(e);
            }
        bool skip = false;
        for (std::uint64_t s : skips)
            skip = skip || s == g_tick;
        // Written on every tick, so a skip is pressed for exactly one tick and released on the
        // next.
        input.players[0].pressed[0] = skip ? 1 : 0;
        MatchToolTick(clock);
        ResourceSystem::Get().Update();
        // Loads queued in the tick finish within it, so the output does not depend on how fast
        // the file workers are.
        ResourceManager::WaitForLoads();
        // Empty slots print nothing, so the number of lines per tick follows the number of
        // instances.
        if (args.Has("--state"))
            for (int s = 0; s < CSMgr::kSlots; ++s)
                if (const CS2* cs = mgr.Slot(s))
                    std::printf("tick=%llu slot=%d flags=0x%08X timer=%.5f\n",
                                static_cast<unsigned long long>(g_tick), s, cs->StateFlags(),
                                cs->playbackTimer.ms);
    }
    int active = 0;
    // Counts the instances still flagged active after the last tick, so 0 means that none was left
    // running.
    for (int s = 0; s < CSMgr::kSlots; ++s)
        if (const CS2* cs = mgr.Slot(s); cs && cs->Has(kCSActive))
            ++active;
    std::printf("end ticks=%llu active=%d\n", static_cast<unsigned long long>(ticks), active);
    input.players[0].pressed[0] = 0;
    // The printer is a local object, so it leaves the router before the shutdown and the return.
    printer.Unsubscribe();
    MatchToolShutDown();
    CloseStore();
    return tool::kExitOk;
}
