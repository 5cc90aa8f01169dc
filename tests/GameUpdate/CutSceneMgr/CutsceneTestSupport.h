// The manager's test fixture: a temporary data root served by the resource manager, the manager
// brought up on a counting heap with recording host services, and every event the instances
// raise kept as one line with its tick ("fade 1 0.10000 0", "hud 0", "cutscene 0 NAME 0",
// "setup 1.00000,2.00000,3.00000 fov=70.00000 cut=0", "mode 0 1", "subtitle 0x... 1",
// "timescale 1.00000", "dof 0").
#pragma once

#include "CLI/CLIRegistry.h"
#include "Common/CameraView.h"
#include "EventSystem/AnimCueEvents.h"
#include "EventSystem/GameEvents.h"
#include "EventSystem/MatchEvents.h"
#include "EventSystem/Router.h"
#include "GameUpdate/CutSceneMgr/CSMgr.h"
#include "Gameplay/Match/MatchEventTypes.h"
#include "Host/Files.h"
#include "LowLevel/File.h"
#include "Platform/GameInput.h"
#include "Resource/ResourceManager.h"
#include "datawriters/CutsceneScriptWriter.h"
#include "support/CoreTestMemory.h"
#include "support/CutsceneRecording.h"
#include "support/FilesTestDouble.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

// The tick is the fixture's own count, so a line caused by a trigger between two Ticks carries the
// number of the Tick before it.
struct CutsceneLine
{
    int tick;
    std::string text;
};

// A test writes a script, creates the cut-scene, then alternates Trigger and Tick and reads the
// collected lines. Handlers and host services all end in Add, so lines keep the order in which
// things happened. GoogleTest builds a new fixture for each test, so lines and tick start empty,
// while the manager, router and registries are shared and must be reset on both sides.
class CutsceneFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        host::FilesSetDataRoot(folder.Path());
        // A failure here leaves SetUp at once and the test body is not run.
        ASSERT_TRUE(FILESYS_init(64, 0, 64));
        ResourceManager::Reset();
        ResourceManager::SetAllocator(&names);
        Router::Shutdown();
        Router::SetAllocator(&names);
        CLIRegistry::Get().Reset();
        CLIRegistry::Get().SetAllocator(&names);
        // Event types are registered before the subscriptions below that use them.
        RegisterMatchEventTypes();
        Router::RegisterEventType<FadeEvent>();
        GameInput::Get().Reset();
        // Set before the services are handed over, because their callbacks write through it.
        s_self = this;
        CutSceneHostServices host;
        host.input = &GameInput::Get();
        host.setTimeScale = [](float scale) { s_self->Add("timescale " + F(scale)); };
        host.depthOfField = &dof;
        // The services are in place before the manager is restarted and initialised.
        CSMgr::SetServices(host);
        mgr().Restart();
        mgr().Init(&heap);
        mgr().dataHeap = &heap; // the game's DATA heap is not up in tests
        mgr().Subscribe();
        Router::Subscribe<FadeEvent>(this, &CutsceneFixture::OnFade);
        Router::Subscribe<HudPromptEvent>(this, &CutsceneFixture::OnHud);
        Router::Subscribe<CutSceneEvent>(this, &CutsceneFixture::OnCutScene);
        Router::Subscribe<CutSceneCameraEvent>(this, &CutsceneFixture::OnSetup);
        Router::Subscribe<CameraOverrideEvent>(this, &CutsceneFixture::OnMode);
        Router::Subscribe<CutSceneSpeechEvent>(this, &CutsceneFixture::OnSubtitle);
    }

    // Undoes SetUp while the fixture's members are still alive, since the manager, router and
    // resource manager hold pointers to them.
    void TearDown() override
    {
        mgr().StopAll();
        // Loads are drained before the restart and again after it, so none is pending when the
        // resource manager is reset and the file system shut down.
        ResourceManager::WaitForLoads();
        mgr().Restart();
        ResourceManager::WaitForLoads();
        // Empty services take away the pointer to dof and the callback that uses s_self, both of
        // which end with this fixture.
        CSMgr::SetServices(CutSceneHostServices{});
        ResourceManager::Reset();
        ResourceManager::SetAllocator(nullptr);
        Router::Shutdown();
        CLIRegistry::Get().Reset();
        InstallMatchStandIns();
        GameInput::Get().Reset();
        FILESYS_shutdown();
        host::FilesSetDataRoot(host::FilesCurrentDirectory());
        s_self = nullptr;
    }

    static CSMgr& mgr() { return GetCutSceneManager(); }

    // Writes root\CS\NAME\NAME.txt.
    void WriteScript(const std::string& name, const CutsceneScriptLayout& layout)
    {
        folder.Write("root/CS/" + name + "/" + name + ".txt", WriteCutsceneScript(layout));
    }
    // A scripted cut-scene of the given seconds with one camera (REPOSITION_OFFSET 1 2 3,
    // REORIENT_ANGLES 0 90 0) and a role for it without animations.
    static CutsceneScriptLayout CameraScript(const std::string& name, const char* seconds = "2")
    {
        CutsceneScriptLayout layout;
        layout.cutscene.name = name;
        layout.cutscene.Set("DURATION_SECS", seconds).Set("IS_INTERUPTABLE", "1");
        layout.AddCharacter("Cam", "eCAMERA")
            .Set("REPOSITION_OFFSET", "1 2 3")
            .Set("REORIENT_ANGLES", "0 90 0");
        layout.AddRole("CamRole", "Cam");
        return layout;
    }

    // One game tick: triggers, the manager's update, then every queued load.
    void Tick()
    {
        ++tick;
        mgr().Update();
        ResourceManager::WaitForLoads();
    }
    void Run(int ticks)
    {
        for (int i = 0; i < ticks; ++i)
            Tick();
    }
    // Ticks until a "cutscene 0" line comes (at most `limit`); its tick, or -1.
    int RunToStart(int limit = 300)
    {
        for (int i = 0; i < limit; ++i)
        {
            Tick();
            // With a start position of 0, rfind can match only at the beginning, which makes this
            // a prefix test.
            for (const CutsceneLine& l : lines)
                if (l.text.rfind("cutscene 0", 0) == 0)
                    return l.tick;
        }
        return -1;
    }
    // The meaning of source depends on the trigger; for CAM_CUT it is the camera index. An on
    // value of 0 ends an effect such as SLOWMO.
    void Trigger(const char* text, std::int32_t source = 0, std::uint8_t on = 1)
    {
        CutsceneTriggerEvent e;
        e.name = text;
        e.userId = source;
        e.on = on;
        Router::Raise(e);
    }
    // The lines of one tick, setups left out unless asked.
    std::vector<std::string> At(int t, bool setups = false) const
    {
        std::vector<std::string> out;
        for (const CutsceneLine& l : lines)
            if (l.tick == t && (setups || l.text.rfind("setup", 0) != 0))
                out.push_back(l.text);
        return out;
    }
    // The first tick with a line that begins with `prefix`, or -1.
    int First(const std::string& prefix) const
    {
        for (const CutsceneLine& l : lines)
            if (l.text.rfind(prefix, 0) == 0)
                return l.tick;
        return -1;
    }
    // Counts over all ticks since the lines were last cleared, setups included.
    int Count(const std::string& prefix) const
    {
        int n = 0;
        for (const CutsceneLine& l : lines)
            n += l.text.rfind(prefix, 0) == 0 ? 1 : 0;
        return n;
    }

    // Five fixed decimals let tests compare whole lines as text. A value too long for the buffer
    // is cut to 31 characters.
    static std::string F(float v)
    {
        char text[32];
        std::snprintf(text, sizeof text, "%.5f", v);
        return text;
    }
    void Add(const std::string& text) { lines.push_back(CutsceneLine{tick, text}); }
    void OnFade(FadeEvent* e)
    {
        Add("fade " + std::to_string(e->direction) + " " + F(e->duration) + " " + std::to_string(e->restart));
    }
    void OnHud(HudPromptEvent* e) { Add("hud " + std::to_string(e->value)); }
    void OnCutScene(CutSceneEvent* e)
    {
        // The code is copied by its array size and may lack a terminator. The zeroed buffer
        // supplies one as long as that array is at most nine bytes.
        char name[10] = {};
        std::memcpy(name, e->code, sizeof e->code);
        Add("cutscene " + std::to_string(e->state) + " " + name + " " + std::to_string(e->byte1));
    }
    void OnSetup(CutSceneCameraEvent* e)
    {
        // Of the look vector just x is written, so a change in its other components does not show
        // in the line.
        Add("setup " + F(e->position.x) + "," + F(e->position.y) + "," + F(e->position.z) +
            " look=" + F(e->look.x) + " fov=" + F(e->fov) + " cut=" + std::to_string(e->cut));
    }
    void OnMode(CameraOverrideEvent* e)
    {
        Add("mode " + std::to_string(e->value) + " " + std::to_string(e->on));
    }
    void OnSubtitle(CutSceneSpeechEvent* e)
    {
        char id[16];
        std::snprintf(id, sizeof id, "0x%08x", e->nameHash);
        Add(std::string("subtitle ") + id + " " + std::to_string(e->flag));
    }

    // Records the on or off state passed to Set and drops its two distances. The other calls leave
    // no line, so a test cannot see them.
    class Dof final : public DepthOfFieldService
    {
    public:
        void Set(bool enable, float, float) override
        {
            s_self->Add(std::string("dof ") + (enable ? "1" : "0"));
        }
        void SetEnable(bool) override {}
        float FocusRange() override { return 0.0f; }
        void SetFocusRange(float) override {}
    };

    // The time scale callback captures nothing and Dof holds no fixture pointer, so both find the
    // running test here. It is valid from SetUp to the end of TearDown, for one fixture at a time.
    static inline CutsceneFixture* s_self = nullptr;
    FilesTempFolder folder;
    FilesTestMemory names;
    // Serves as both the manager's heap and its data heap.
    CoreCountingMemory heap;
    Dof dof;
    // Takes part only when a test passes it to CreateWithOptions; it then supplies the placement
    // points and keeps the calls made on it.
    RecordingController recorder;
    std::vector<CutsceneLine> lines;
    int tick = 0;
};
