// A HUD on a test heap with every event type it hears registered, test services (team colours, a
// gain threshold, the challenge flag, an in-memory DataStore) and observers that keep every quad,
// print and sound; render regions of a given size; time advanced by hand.
#pragma once

#include "Common/CameraView.h"
#include "support/CoreTestMemory.h"
#include "Core/GameServices.h"
#include "EventSystem/AnimCueEvents.h"
#include "EventSystem/GameEvents.h"
#include "EventSystem/MatchEvents.h"
#include "EventSystem/Router.h"
#include "HUD/HudDraw.h"
#include "HUD/HudElementSeekerBar.h"
#include "HUD/HudEventTypes.h"
#include "HUD/HudFonts.h"
#include "HUD/HudKinds.h"
#include "HUD/HudManager.h"
#include "HUD/HudServices.h"
#include "HUD/HudTopBar.h"
#include "HUD/HudTree.h"
#include "Platform/pc/RenderRegion.h"

#include <map>
#include <string>
#include <vector>

// One value per id, and writing an id creates its field, so a test can set fields without
// declaring them.
class HudTestStore final : public DataStoreService
{
public:
    std::uint32_t Open(void*, std::uint32_t) override { return 0; }
    using DataStoreService::SetU32;
    void SetU32(std::uint32_t id, std::uint32_t value) override { fields[id] = value; }
    // The element is ignored, and an id that was never written reads 0; HasField tells that apart
    // from a stored 0.
    std::uint32_t GetU32(std::uint32_t id, std::uint32_t) override
    {
        const auto f = fields.find(id);
        return f == fields.end() ? 0 : f->second;
    }
    bool HasField(std::uint32_t id) override { return fields.count(id) != 0; }
    void Close() override {}
    std::map<std::uint32_t, std::uint32_t> fields;
};

// The answers are plain members, so a test steers the HUD by assigning to them between frames.
class HudTestServices final : public HudServices
{
public:
    // Team 1 gets the second colour and any other number the first, so the index stays within the
    // array.
    std::uint32_t TeamColour(int team) override { return colours[team == 1 ? 1 : 0]; }
    float GainThreshold(int) override { return threshold; }
    bool ChallengeRunning() override { return challenge; }
    std::uint32_t ChallengeKind() override { return kind; }
    DataStoreService* DataStore() override { return &store; }
    CVELT_StringManager* Strings() override { return nullptr; }

    std::uint32_t colours[2] = {0x000000FF, 0x00FF0000};
    float threshold = 0.1f;
    bool challenge = false;
    std::uint32_t kind = 0;
    HudTestStore store;
};

// A copy of one drawn quad that stays valid after the observer returns: the material is kept by
// name and the view number is the one current at the time of drawing.
struct HudQuad
{
    std::uint32_t view;
    std::string material;
    float x[4], y[4];
    std::uint32_t u[4], v[4];
    std::uint32_t colour;
    float depth;
    int Alpha() const { return static_cast<int>(colour >> 24); }
};

struct HudPrint
{
    int x, y;
    std::uint32_t colour;
    std::u16string text;
};

class HudFixture
{
public:
    explicit HudFixture(bool init = true)
    {
        // The router gets its allocator before any event type is registered, and the services and
        // observers are in place before the manager starts, so even what Init draws or asks for
        // goes to the test's own objects.
        Router::SetAllocator(&routerHeap);
        HudRegisterHeardEventTypes();
        HudSetServices(&services);
        HudSetQuadObserver(&HudFixture::OnQuad, this);
        HudSetPrintObserver(&HudFixture::OnPrint, this);
        Router::Subscribe<HudSoundEvent>(this, &HudFixture::OnSound);
        for (int r = 0; r < 3; ++r)
            SetRegion(r, 640, 480);
        // Tests of the bare drawing calls pass false and do without the manager.
        if (init)
        {
            HudManager::Get().Init(&heap);
            HudManager::Get().Subscribe();
        }
    }
    ~HudFixture()
    {
        // The manager is reset first, while its services, the router and the heaps still exist.
        // The observers hold a pointer to this fixture and must be gone before it is. The heaps
        // are members, so they outlive this whole body.
        HudManager::Get().Reset();
        HudSetQuadObserver(nullptr, nullptr);
        HudSetPrintObserver(nullptr, nullptr);
        HudSetServices(nullptr);
        HudUnloadFont();
        // These globals outlast the fixture, so they are set to fixed values for the next test.
        g_hudSeekerDepthOffset = 1.7f;
        g_hudDisplayedScore[0] = g_hudDisplayedScore[1] = 0;
        // The router is shut down before its allocator is taken away, so that it can still give
        // its memory back.
        RenderRegions::Reset();
        Router::Shutdown();
        Router::SetAllocator(nullptr);
    }

    static void SetRegion(int handle, int width, int height)
    {
        // The region is marked as used before it is fetched, and its own size and its target size
        // are kept equal.
        RenderRegions::SetUsed(handle, true);
        RenderRegion* r = RenderRegions::Get(handle);
        r->width = r->targetWidth = width;
        r->height = r->targetHeight = height;
    }

    // The match HUD shown and a normal match running (mode 0 or a challenge with 1).
    void StartMatch(std::uint32_t mode = 0)
    {
        // The cue, the match start and the prompt with value 1 are raised in this order, and the
        // HUD hears them through its subscriptions. The fixture must therefore have been built
        // with init left true.
        Router::Raise(HudCueEvent{0});
        Router::Raise(MatchStartEvent{mode});
        HudPromptEvent show;
        show.value = 1;
        Router::Raise(show);
    }

    void Frame(std::uint64_t step = 41)
    {
        // The clock moves before the update, so the first frame already sees 100041 and time never
        // stands still between two frames.
        now += step;
        HudManager::Get().Update(nullptr, &now);
    }
    void Frames(int n, std::uint64_t step = 41)
    {
        for (int i = 0; i < n; ++i)
            Frame(step);
    }
    // The quads of one render of a view.
    std::vector<HudQuad> Render(std::uint32_t index = 0, int region = 0)
    {
        // Quads and prints are emptied, so both hold this render alone, and With searches the
        // latest render. Sounds are not emptied and add up over the whole test.
        quads.clear();
        prints.clear();
        RenderView view;
        view.index = index;
        view.region = region;
        HudManager::Get().Render(&view, &now);
        return quads;
    }
    std::vector<HudQuad> With(const std::string& material) const
    {
        std::vector<HudQuad> out;
        for (const HudQuad& q : quads)
            if (q.material == material)
                out.push_back(q);
        return out;
    }
    // The default of -1 is compared like any other argument and does not match every sound; an
    // event value with all 32 bits set is stored as -1.
    int Sounds(std::uint32_t id, std::int32_t argument = -1) const
    {
        int n = 0;
        for (const auto& s : sounds)
            n += s.first == id && s.second == argument;
        return n;
    }

    CoreCountingMemory routerHeap;
    CoreCountingMemory heap;
    HudTestServices services;
    std::vector<HudQuad> quads;
    std::vector<HudPrint> prints;
    std::vector<std::pair<std::uint32_t, std::int32_t>> sounds;
    std::uint64_t now = 100000;

private:
    // The observer is a plain function, so the fixture travels as the user pointer given in the
    // constructor.
    static void OnQuad(const HudQuadRecord& r, void* user)
    {
        HudQuad q;
        q.view = HudDrawView();
        // A quad drawn without a material is kept under an empty name.
        q.material = r.material ? r.material->Name() : "";
        for (int k = 0; k < 4; ++k)
        {
            q.x[k] = r.x[k];
            q.y[k] = r.y[k];
            q.u[k] = r.u[k];
            q.v[k] = r.v[k];
        }
        q.colour = r.colour;
        q.depth = r.depth;
        static_cast<HudFixture*>(user)->quads.push_back(q);
    }
    static void OnPrint(const HudPrintRecord& r, void* user)
    {
        // The text is copied by its length, so it needs no terminator and may be reused once the
        // observer returns.
        static_cast<HudFixture*>(user)->prints.push_back(
            HudPrint{r.x, r.y, r.colour, std::u16string(r.text, static_cast<std::size_t>(r.length))});
    }
    void OnSound(HudSoundEvent* e) { sounds.emplace_back(e->code, static_cast<std::int32_t>(e->value)); }
};
