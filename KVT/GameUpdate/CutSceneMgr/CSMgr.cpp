// CSMgr: slots, the per-tick update with its hand-on, stopping, package mounts, the match's
// adapter and the handlers of the match's events.
#include "GameUpdate/CutSceneMgr/CSMgr.h"

#include "Common/CameraView.h"
#include "EventSystem/AnimCueEvents.h"
#include "EventSystem/MatchEvents.h"
#include "EventSystem/Router.h"
#include "GameUpdate/CutSceneMgr/CSControllerInGame.h"
#include "Gameplay/Match/EntityDescTable.h"
#include "Host/AsciiText.h"
#include "Memory/HeapManager.h"
#include "Resource/ResourceManager.h"

#include <cstdio>
#include <cstring>

namespace
{

CutSceneHostServices g_services;

// The match's view of the manager (MatchServicesInUse().cutScenes).
class MatchAdapter final : public MatchCutScenes, public CutsceneQueries
{
public:
    bool IsAnyActive() override { return GetCutSceneManager().IsAnyActive(); }
    void StopAll() override { GetCutSceneManager().StopAll(); }
    const void* PickCrowdCutscene(std::int32_t) override { return nullptr; }
    std::int32_t CreateInstanceGeneral(const void* cutScene) override
    {
        // The untyped pointer is read as a cut-scene name, so callers must pass a terminated
        // string; code -1 and team 0 go with it.
        return CS2::CreateInstanceGeneral(&GetInGameController(), static_cast<const char*>(cutScene), -1, 0,
                                          false);
    }
    CutSceneInstance* Instance(std::int32_t index) override { return GetCutSceneManager().Slot(index); }
    std::int32_t CreateNamedInstance(const char* name, std::int32_t code, std::int32_t team,
                                     std::int32_t) override
    {
        return CS2::CreateInstanceGeneral(&GetInGameController(), name, code, team, false);
    }
    void QueueAfter(std::int32_t instance, std::int32_t after) override
    {
        CSMgr& mgr = GetCutSceneManager();
        if (CS2* cs = mgr.Slot(instance))
            cs->QueueAfter(mgr.Slot(after));
    }
    std::int32_t LastStarted() override { return GetCutSceneManager().currentSlot; }
    bool AllCutScenesOff() override { return GetCutSceneManager().vars.AllCutScenesOff != 0; }
    std::int32_t TackleCutSceneCode() override { return GetCutSceneManager().tackleCutSceneCode; }
    void ClearScreenGrabRequest() override { GetCutSceneManager().capture = 0; }
    bool AnyInstanceFlagged() override
    {
        for (CS2* cs : GetCutSceneManager().slots)
            if (cs && cs->Has(kCSActive))
                return true;
        return false;
    }
    void SubscribeController() override { GetInGameControllerImpl().CreatePool(); }
    void UnsubscribeController() override { GetInGameControllerImpl().DestroyPool(); }
    void PlayCutScene(const void* item, const char* name, std::int32_t type, std::int32_t side, std::uint8_t,
                      std::uint8_t started) override
    {
        // A crowd item names its cut-scene; the celebration flag has no reader.
        const char* csName = name ? name : static_cast<const char*>(item);
        // The type counts only when both name and item are null; with a name, -1 is passed in its
        // place.
        CS2::CreateWithOptions(&GetInGameController(), csName, csName ? -1 : type, started != 0, side, 0,
                               false, false, false, false);
    }

    float PlayingTime() override { return GetCutSceneManager().GetPlayingInstanceTime(); }
    const char* SetName() override { return ""; }
    std::uint32_t Weather() override { return 0; }
};

MatchAdapter g_adapter;

bool NameChar(char c)
{
    // Plain ASCII ranges keep the answer independent of the locale. Slashes, spaces and bytes
    // above 127 all fail, so a name cannot add a folder level to a path.
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' ||
           c == '-' || c == '.';
}

} // namespace

CSMgr& GetCutSceneManager()
{
    static CSMgr manager;
    return manager;
}

MatchCutScenes& CutSceneManagerAdapter()
{
    return g_adapter;
}

CutsceneQueries& CutSceneManagerQueries()
{
    return g_adapter;
}

void CSMgr::SetServices(const CutSceneHostServices& services)
{
    // The record is copied, but the services its pointers lead to are not owned and must outlive
    // their use here.
    g_services = services;
}

const CutSceneHostServices& CSMgr::Services()
{
    return g_services;
}

bool CSMgr::CheckName(const char* text)
{
    const char* reason = nullptr;
    // Null counts as an empty name. The limit of 31 leaves room for the terminator in
    // CSMountEntry::name, and the longest path, "ROOT\CSModels\" with 31 characters, is 45 long
    // and fits MountPackage's buffer of 64.
    const std::size_t n = text ? std::strlen(text) : 0;
    if (n == 0)
        reason = "empty name";
    else if (n > 31)
        reason = "longer than 31 characters";
    else if (text[0] == '.' || std::strstr(text, ".."))
        reason = "leading '.' or '..'";
    else
        for (std::size_t i = 0; i < n && !reason; ++i)
            if (!NameChar(text[i]))
                reason = "not a letter, digit, '_', '-' or '.'";
    if (!reason)
        return true;
    // The name may be anything: print it cut and with its control bytes shown as '?'.
    char shown[48];
    std::size_t i = 0;
    // At most 47 characters are copied, leaving one for the terminator. The unsigned cast keeps
    // bytes from 0x80 up from comparing as negative and being taken for control bytes.
    for (; text && text[i] && i + 1 < sizeof shown; ++i)
        shown[i] = (static_cast<unsigned char>(text[i]) < 0x20 || text[i] == 0x7F) ? '?' : text[i];
    shown[i] = '\0';
    std::fprintf(stderr, "CSMgr: %s: refused: %s\n", shown, reason);
    return false;
}

void CSMgr::Init(IMemory* heap)
{
    animationHeap = heap;
    dataHeap = HeapManager::GetHeap(HEAP_DATA);
    // Without a data heap both kinds of mount share the heap passed in.
    if (!dataHeap)
        dataHeap = heap;
    for (int i = 0; i < kSlots; ++i)
        slots[i] = nullptr;
    currentSlot = -1;
    tackleCutSceneCode = -1;
    testPlaying = capture = frontEndIntroSkippable = 0;
    for (CSMountEntry& m : mounts)
        m = CSMountEntry{};
    RegisterCommands();
    Router::RegisterEventType<CutsceneTriggerEvent>();
    MatchServicesInUse().cutScenes = &g_adapter;
}

void CSMgr::Shutdown()
{
    StopAll();
}

void CSMgr::Subscribe()
{
    // The flag keeps a repeated call from adding the handlers a second time.
    if (m_subscribed)
        return;
    m_subscribed = true;
    Router::Subscribe<GoalEvent>(this, &CSMgr::OnGoal);
    Router::Subscribe<SelectedPlayerEvent>(this, &CSMgr::OnBallCarrier);
    Router::Subscribe<CutsceneTriggerEvent>(this, &CSMgr::OnCutsceneTrigger);
    Router::Subscribe<CameraViewEvent>(this, &CSMgr::OnCameraView);
}

void CSMgr::Unsubscribe()
{
    // Cut-scenes are ended first, while the manager still receives its events.
    StopAll();
    Router::UnsubscribeObjectFromAll(this);
    m_subscribed = false;
}

void CSMgr::Restart()
{
    for (int i = 0; i < kSlots; ++i)
    {
        // StopSlot has to come before the lines below: its last Step may still use the controller,
        // and it sets the cooldown that is cleared here so that every slot can be used at once.
        if (slots[i])
            StopSlot(i);
        slots[i] = nullptr;
        instances[i].controller = nullptr;
        instances[i].Reset();
        instances[i].slotCooldown = 0;
    }
    ReleasePackageMounts();
    Router::UnsubscribeObjectFromAll(this);
    m_subscribed = false;
    match = CSMatchContext{};
    crowdCast = CrowdCast{};
    crowdBoxOffset = Vec4{};
    cameraPosition = cameraVector = Vec4{};
    currentSlot = tackleCutSceneCode = -1;
    testPlaying = capture = frontEndIntroSkippable = 0;
    vars = Variables{};
    loop = TestLoop{};
    g_adapter.settings = CutSceneSettings{};
    // The match's pointer is cleared only while it is still this adapter, so another one installed
    // since stays in place.
    if (MatchServicesInUse().cutScenes == &g_adapter)
        MatchServicesInUse().cutScenes = nullptr;
}

// Finishes the hand-over from an ended instance to the one queued behind it. The follower is
// released and updated at once, so it need not wait for the next tick, and the ended one is marked
// done for Update to free its slot. A follower that finishes within that first update is handed on
// in the same pass if its slot comes later, otherwise in a later pass.
void CSMgr::HandOn()
{
    for (CS2* cs : slots)
        if (cs && cs->Has(kCSActive) && cs->Has(kCSFinished))
        {
            if (CS2* following = cs->next)
            {
                // The link is cut before the follower runs, so it cannot be started twice from
                // here.
                cs->next = nullptr;
                following->StateFlags() |= kCSReleased | kCSStarted;
                following->Update();
            }
            cs->StateFlags() &= ~(kCSActive | kCSFinished);
            cs->StateFlags() |= kCSDone;
        }
}

void CSMgr::Update()
{
    // Cooldowns are counted before any slot is stopped below, so a slot stopped in this tick still
    // waits the full 24 updates.
    for (CS2& cs : instances)
        if (cs.slotCooldown > 0)
            --cs.slotCooldown;
    // This first pass takes up instances that finished since the last tick; the one after the
    // updates lets a follower start in the same tick its predecessor ends. An instance marked done
    // by that later pass keeps its slot until the next Update.
    HandOn();
    for (int i = 0; i < kSlots; ++i)
        if (slots[i] && slots[i]->Has(kCSDone))
            StopSlot(i);
    for (CS2* cs : slots)
        if (cs && cs->Has(kCSActive))
            cs->Update();
    HandOn();
    RunTestLoopTick();
}

// Returns the slot already holding this cut-scene, or claims a free one. A name takes precedence
// over the code and is compared without regard to case; a code matches only instances that have no
// name. Callers cannot tell from the index whether the instance is new.
std::int32_t CSMgr::FindOrAllocSlot(const char* text, std::int32_t csCode)
{
    const bool named = text && text[0];
    for (int i = 0; i < kSlots; ++i)
    {
        const CS2* cs = slots[i];
        if (!cs)
            continue;
        if (named ? AsciiEqualNoCase(cs->name, text) : (csCode >= 0 && !cs->name[0] && cs->code == csCode))
            return i;
    }
    // With neither a name nor a code there is nothing to search for later, so no slot is claimed.
    if (!named && csCode < 0)
        return -1;
    for (int i = 0; i < kSlots; ++i)
        if (!slots[i] && instances[i].slotCooldown < 1)
        {
            // Slot i always uses instance i, so the cooldown of the instance also guards the slot.
            // The name and code are not written here; until the caller sets them, a second search
            // for the same cut-scene does not find this slot.
            instances[i].Reset();
            slots[i] = &instances[i];
            return i;
        }
    return -1;
}

bool CSMgr::IsAnyActive() const
{
    for (const CS2* cs : slots)
        if (cs && cs->Has(kCSActive))
            return true;
    return false;
}

CS2* CSMgr::FindPlayingInstance()
{
    // The first match in slot order wins. An active instance that has neither started nor begun
    // playing is passed over.
    for (CS2* cs : slots)
        if (cs && cs->Has(kCSActive) && (cs->Has(kCSStarted) || cs->Has(kCSPlaying)))
            return cs;
    return nullptr;
}

float CSMgr::GetPlayingInstanceTime()
{
    const CS2* cs = FindPlayingInstance();
    // The timer counts in milliseconds: 2500 gives 2.5 seconds. No playing instance or a stopped
    // timer gives 0.
    return (cs && cs->playbackTimer.running) ? cs->playbackTimer.ms * 0.001f : 0.0f;
}

void CSMgr::StopSlot(std::int32_t at)
{
    if (at < 0 || at >= kSlots || !slots[at])
        return;
    CS2* cs = slots[at];
    // An instance still under way gets one Step with the end requested, so that it can do its own
    // ending; a finished one is not stepped again.
    if (cs->Has(kCSActive) && !cs->Has(kCSFinished))
    {
        cs->StateFlags() |= kCSEndRequested;
        cs->Step();
    }
    // A stopped instance takes none of its queue with it.
    for (CS2* other : slots)
        if (other && other->next == cs)
            other->next = nullptr;
    // Flags are cleared after the Step, since it may set some of its own, and before the slot is
    // given up.
    cs->StateFlags() = 0;
    slots[at] = nullptr;
    cs->slotCooldown = kSlotCooldown;
}

void CSMgr::StopAll()
{
    for (int i = 0; i < kSlots; ++i)
        if (CS2* cs = slots[i])
        {
            // Cleared before the stop, so the ending Step finds both types at 0.
            cs->state.preProcessType = cs->state.postProcessType = 0;
            StopSlot(i);
        }
}

void CSMgr::MountPackage(const char* text, std::int32_t kind)
{
    if (!CheckName(text))
        return;
    // The first unused entry takes the mount; when all 32 are taken, nothing is mounted. Names
    // already in the table are not looked up, so mounting one twice uses two entries.
    for (CSMountEntry& m : mounts)
    {
        if (m.used)
            continue;
        char folder[64];
        const char* category = "CutScenes";
        IMemory* heap = animationHeap;
        // Effects and models go to the data heap, cut-scene packages to the animation heap. Name
        // GOAL_1 with kind 2 gives ROOT\CS\GOAL_1\FX, mounted under the category FX.
        if (kind == 2)
        {
            std::snprintf(folder, sizeof folder, "ROOT\\CS\\%s\\FX", text);
            category = "FX";
            heap = dataHeap;
        }
        else if (kind == 3)
        {
            std::snprintf(folder, sizeof folder, "ROOT\\CSModels\\%s", text);
            heap = dataHeap;
        }
        else
            std::snprintf(folder, sizeof folder, "ROOT\\CS\\%s", text);
        m.mount = ResourceManager::MountFolder(category, folder, heap);
        std::snprintf(m.name, sizeof m.name, "%s", text);
        m.kind = kind;
        m.used = true;
        return;
    }
}

void CSMgr::ReleasePackageMounts()
{
    for (CSMountEntry& m : mounts)
        if (m.used)
        {
            // An entry is marked used whatever MountFolder returned, so its mount can be null
            // here.
            if (m.mount)
                ResourceManager::UnmountFolder(m.mount);
            m = CSMountEntry{};
        }
}

void CSMgr::OnCutsceneTrigger(CutsceneTriggerEvent* cue)
{
    if (!cue)
        return;
    // A trigger that arrives while nothing plays is dropped.
    if (CS2* cs = FindPlayingInstance())
        cs->ApplyTrigger(cue->name, cue->userId, cue->on != 0);
}

void CSMgr::OnGoal(GoalEvent* e)
{
    if (!e)
        return;
    match.goalWord = e->team;
    // Zero is set first, so a goal without a scorer, or with one that is not a player, does not
    // keep the previous value.
    match.scorerValue = 0;
    if (e->scorer && e->scorer->IsPlayer())
        match.scorerValue = static_cast<const CPlayerDesc*>(e->scorer)->number;
}

void CSMgr::OnBallCarrier(SelectedPlayerEvent* e)
{
    // Only two teams have carriers.
    if (!e || e->team > 1)
        return;
    const CEntityDesc* desc = GetEntityDescTable().Slot(static_cast<std::int32_t>(e->descIndex));
    const CPlayerDesc* player = (desc && desc->IsPlayer()) ? static_cast<const CPlayerDesc*>(desc) : nullptr;
    // Stays -1 when the slot holds no player or the type is not one of those below.
    std::int32_t position = -1;
    if (player)
        switch (player->entityType)
        {
            case 0:
                position = 3;
                break;
            case 1:
                position = player->number;
                break;
            case 2:
                position = player->number + 4;
                break;
            case 3:
                position = 6;
                break;
            default:
                break;
        }
    match.carrierPosition[e->team] = position;
}

void CSMgr::OnCameraView(CameraViewEvent* e)
{
    if (!e || !e->view)
        return;
    // The two vectors are copied, so the view need not outlive the event.
    cameraPosition = e->view->position;
    cameraVector = e->view->look;
}
