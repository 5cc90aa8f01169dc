/*
 * Runs the game's HUD without the game, feeding it events, clock times and services from this
 * tool. Tree builds the element tree and prints it. Run first turns the whole timeline into Steps,
 * then opens a Session and carries them out in order, while observers print the quads and strings
 * the HUD produces and a listener prints its sounds. HudManager, Router and the resource system
 * are global, so setup and teardown follow a strict order, and the globals g_config, g_actors,
 * g_out and g_heap hold what events, callbacks and managers refer to.
 */
#include "HudRun.h"

#include "Common/CameraView.h"
#include "Common/NameHash.h"
#include "Common/Random.h"
#include "Core/GameServices.h"
#include "DrawDevice.h"
#include "EventSystem/AnimCueEvents.h"
#include "EventSystem/GameEvents.h"
#include "EventSystem/MatchEvents.h"
#include "EventSystem/Router.h"
#include "HUD/HudDraw.h"
#include "HUD/HudEventTypes.h"
#include "HUD/HudElement.h"
#include "HUD/HudFonts.h"
#include "HUD/HudManager.h"
#include "HUD/HudServices.h"
#include "Host/Files.h"
#include "LowLevel/File.h"
#include "Memory/MallocMemory.h"
#include "Platform/pc/RenderRegion.h"
#include "Platform/pc/Scene.h"
#include "Resource/Loadset.h"
#include "Resource/ResourceManager.h"
#include "ToolCommand.h"
#include "ToolFiles.h"
#include "ToolMessages.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace
{

constexpr int kHudLoadset = 92; // the match's HUD loadset

// The tool's DataStore: the fields the timeline sets.
class ToolStore final : public DataStoreService
{
public:
    std::uint32_t Open(void*, std::uint32_t) override { return 0; }
    void SetU32(std::uint32_t id, std::uint32_t value) override { fields[id] = value; }
    std::uint32_t GetU32(std::uint32_t id, std::uint32_t) override
    {
        const auto f = fields.find(id);
        return f == fields.end() ? 0 : f->second;
    }
    bool HasField(std::uint32_t id) override { return fields.count(id) != 0; }
    void Close() override {}
    std::map<std::uint32_t, std::uint32_t> fields;
};

// The outside values: two team colours, the least gain threshold, no challenge, no strings.
class ToolServices final : public HudServices
{
public:
    std::uint32_t TeamColour(int team) override { return team == 0 ? 0x002040E0u : 0x00E04020u; }
    float GainThreshold(int) override { return 0.1f; }
    bool ChallengeRunning() override
    {
        // Without the flag field no challenge runs. The timeline line "set field 0xC0000001 1"
        // starts one as far as this answer goes, and setting the field to 0 ends it.
        return store.HasField(kChallengeFlag) && store.GetU32(kChallengeFlag, 0);
    }
    std::uint32_t ChallengeKind() override { return store.GetU32(kChallengeKind, 0); }
    DataStoreService* DataStore() override { return &store; }
    CVELT_StringManager* Strings() override { return nullptr; }

    // Pseudo-fields the timeline sets for the match rules' challenge flag and kind.
    static constexpr std::uint32_t kChallengeFlag = 0xC0000001;
    static constexpr std::uint32_t kChallengeKind = 0xC0000002;
    ToolStore store;
};

// A number of a timeline line: finite, within the field's range.
bool Number(const std::string& text, double& out)
{
    return tool::ParseDouble(text, &out) || [&]
    {
        std::uint64_t u = 0;
        if (!tool::ParseUnsigned(text, 0xFFFFFFFFu, &u))
            return false;
        out = static_cast<double>(u);
        return true;
    }();
}

// How an event's record is filled from its numbers: one letter per field (f float, u 32-bit
// unsigned, i 32-bit signed, b byte), then the raise.
struct EventKind
{
    const char* name;
    const char* fields;
    void (*raise)(const std::vector<double>& v);
};

// A missing value reads as 0. Negative numbers go through a 64-bit signed integer because
// converting a negative double directly to an unsigned type is undefined: -1 becomes 0xFFFFFFFF,
// which callers cast back to -1 for a signed field. ParseStep has already limited the range to
// what 32 bits can hold.
std::uint32_t U(const std::vector<double>& v, std::size_t i)
{
    if (i >= v.size())
        return 0;
    return v[i] < 0 ? static_cast<std::uint32_t>(static_cast<std::int64_t>(v[i]))
                    : static_cast<std::uint32_t>(v[i]);
}
float F(const std::vector<double>& v, std::size_t i)
{
    return i < v.size() ? static_cast<float>(v[i]) : 0.0f;
}
// Keeps the low eight bits of the 32-bit value, so 256 becomes 0 and -1 becomes 255.
std::uint8_t B(const std::vector<double>& v, std::size_t i)
{
    return static_cast<std::uint8_t>(U(v, i));
}

// Global because events carry pointers to these, which stay valid after the raise has returned.
EventActor g_actors[8];

// Hands out the eight entries in turn and sets only the side. A pointer therefore keeps its side
// for the next seven calls, and the eighth call after it reuses the entry.
const EventActor* Actor(std::uint32_t team)
{
    static int next = 0;
    EventActor& a = g_actors[next++ % 8];
    a.side = static_cast<std::int32_t>(team);
    return &a;
}

// ViewConfigEvent carries a pointer to this and no copy, so it lives as long as the program.
// Session::Open, Tree and the timeline's ViewConfigEvent all write it, and the last writer wins.
ViewConfig g_config;

// One row per event word of the timeline. Each function builds its record from the numbers by
// index and raises it, so the order of the values on a timeline line is the order of the indexes
// used here. A new event also needs its name in the help text of the run command.
const EventKind kEvents[] = {
    {"HudCueEvent", "u", [](const std::vector<double>& v) { Router::Raise(HudCueEvent{U(v, 0)}); }},
    {"MatchStartEvent", "u", [](const std::vector<double>& v) { Router::Raise(MatchStartEvent{U(v, 0)}); }},
    {"MatchEndEvent", "", [](const std::vector<double>&) { Router::Raise(MatchEndEvent{}); }},
    {"HudPromptEvent", "u",
     [](const std::vector<double>& v)
     {
         HudPromptEvent e;
         e.value = U(v, 0);
         Router::Raise(e);
     }},
    {"PauseEvent", "b", [](const std::vector<double>& v) { Router::Raise(PauseEvent{B(v, 0)}); }},
    {"AutoPauseEvent", "u", [](const std::vector<double>& v) { Router::Raise(AutoPauseEvent{U(v, 0)}); }},
    {"CameraModeEvent", "b", [](const std::vector<double>& v) { Router::Raise(CameraModeEvent{B(v, 0)}); }},
    {"ViewConfigEvent", "uu",
     [](const std::vector<double>& v)
     {
         g_config.viewCount = U(v, 0);
         g_config.stacked = U(v, 1);
         Router::Raise(ViewConfigEvent{&g_config});
     }},
    {"BarFillEvent", "ffffffuu",
     [](const std::vector<double>& v)
     {
         BarFillEvent e;
         // The values come in pairs, one for each index: numbers 0 and 1 are the release bars, 2
         // and 3 the power bars, 4 and 5 the pending costs, 6 and 7 the masks.
         for (int i = 0; i < 2; ++i)
         {
             e.releaseBars[i] = F(v, i);
             e.powerBars[i] = F(v, 2 + i);
             e.pendingCosts[i] = F(v, 4 + i);
             e.masks[i] = U(v, 6 + i);
         }
         Router::Raise(e);
     }},
    {"BarChangeEvent", "ffuui",
     [](const std::vector<double>& v)
     {
         BarChangeEvent e;
         e.bar0 = F(v, 0);
         e.bar1 = F(v, 1);
         e.seeker0 = U(v, 2);
         e.seeker1 = U(v, 3);
         // U returns the bit pattern and the cast restores the sign, so a release of -1 on the
         // line arrives as -1.
         e.release = static_cast<std::int32_t>(U(v, 4));
         Router::Raise(e);
     }},
    {"CutSceneFlagEvent", "", [](const std::vector<double>&) { Router::Raise(CutSceneFlagEvent{}); }},
    {"GoalEvent", "iiii",
     [](const std::vector<double>& v)
     {
         GoalEvent e;
         e.team = static_cast<std::int32_t>(U(v, 0));
         e.score0 = static_cast<std::int32_t>(U(v, 1));
         e.score1 = static_cast<std::int32_t>(U(v, 2));
         e.hoop = static_cast<std::int32_t>(U(v, 3));
         Router::Raise(e);
     }},
    {"CutSceneEvent", "u",
     [](const std::vector<double>& v)
     {
         CutSceneEvent e{};
         e.state = U(v, 0);
         Router::Raise(e);
     }},
    {"TeamControlEvent", "bbb",
     [](const std::vector<double>& v) {
         Router::Raise(TeamControlEvent{B(v, 0), B(v, 1), B(v, 2)});
     }},
    {"TeamAIControlEvent", "ub",
     [](const std::vector<double>& v) {
         Router::Raise(TeamAIControlEvent{U(v, 0), B(v, 1)});
     }},
    {"PassComboEvent", "uuu",
     [](const std::vector<double>& v) {
         Router::Raise(PassComboEvent{U(v, 0), U(v, 1), U(v, 2)});
     }},
    {"FeatMetEvent", "u", [](const std::vector<double>& v) { Router::Raise(FeatMetEvent{U(v, 0)}); }},
    {"PossessionEvent", "bbu",
     [](const std::vector<double>& v)
     {
         PossessionEvent e;
         e.wonInPlay = B(v, 0);
         e.changed = B(v, 1);
         e.playerIndex = U(v, 2);
         Router::Raise(e);
     }},
    {"ScoreEvent", "iii",
     [](const std::vector<double>& v)
     {
         Router::Raise(ScoreEvent{static_cast<std::int32_t>(U(v, 0)), static_cast<std::int32_t>(U(v, 1)),
                                  static_cast<std::int32_t>(U(v, 2))});
     }},
    {"ChallengeStartEvent", "u",
     [](const std::vector<double>& v) { Router::Raise(ChallengeStartEvent{U(v, 0)}); }},
    {"ChallengeProgressEvent", "uuuf",
     [](const std::vector<double>& v)
     {
         ChallengeProgressEvent e;
         e.values[0] = U(v, 0);
         e.values[1] = U(v, 1);
         e.values[2] = U(v, 2);
         e.amount = F(v, 3);
         Router::Raise(e);
     }},
    {"ChallengeTimerEvent", "uu",
     [](const std::vector<double>& v) {
         Router::Raise(ChallengeTimerEvent{U(v, 0), U(v, 1)});
     }},
    {"ChallengeCountdownEvent", "i",
     [](const std::vector<double>& v) { Router::Raise(ChallengeCountdownEvent{U(v, 0)}); }},
    {"SeekerBarEvent", "uf",
     [](const std::vector<double>& v) {
         Router::Raise(SeekerBarEvent{U(v, 0), F(v, 1)});
     }},
    {"GlintetEvent", "iu",
     [](const std::vector<double>& v) {
         Router::Raise(GlintetEvent{static_cast<std::int32_t>(U(v, 0)), Actor(U(v, 1))});
     }},
    {"SeekerCueEvent", "fu",
     [](const std::vector<double>& v) {
         Router::Raise(SeekerCueEvent{F(v, 0), Actor(U(v, 1))});
     }},
    {"HudButtonEvent", "bbbbbbbbbbbbbbbbbb",
     [](const std::vector<double>& v)
     {
         // Raised as raw bytes on the event's channel instead of as a typed object. Bytes the line
         // leaves out are 0, and the array lives only for the duration of the raise.
         std::uint8_t record[18] = {};
         for (std::size_t i = 0; i < 18; ++i)
             record[i] = B(v, i);
         Router::Raise(EventType<HudButtonEvent>::channel, record);
     }},
    {"MatchOverEvent", "u", [](const std::vector<double>& v) { Router::Raise(MatchOverEvent{U(v, 0)}); }},
};

// Names match exactly, including case. The returned pointer refers to the static table, so a Step
// may keep it for the whole run.
const EventKind* FindEvent(const std::string& name)
{
    for (const EventKind& k : kEvents)
        if (name == k.name)
            return &k;
    return nullptr;
}

// One parsed timeline line, where kind tells which other members count: value for kAt, kRender and
// kField, field for kField, text for kLanguage, and event with numbers for kEvent.
struct Step
{
    enum Kind
    {
        kAt,
        kFrame,
        kRender,
        kEvent,
        kField,
        kLanguage
    } kind;
    std::uint64_t value = 0;
    const EventKind* event = nullptr;
    std::vector<double> numbers;
    std::uint32_t field = 0;
    std::string text;
};

// Fills the step and returns true, or returns false with a reason for the message. Keywords are
// tested before event names, so an event called "at", "frame", "render" or "set" could not be
// reached. The caller has already dropped comments and blank lines.
bool ParseStep(const std::string& body, Step& s, std::string& reason)
{
    // Splitting at white space also removes the carriage return of a line that ends in CR LF.
    std::istringstream in(body);
    std::vector<std::string> w;
    for (std::string t; in >> t;)
        w.push_back(t);
    if (w.empty())
        return false;
    std::uint64_t u = 0;
    if (w[0] == "at" || w[0] == "render")
    {
        s.kind = w[0] == "at" ? Step::kAt : Step::kRender;
        // A view is limited to 2 here because Session::Render uses it as an index into three
        // regions without a check of its own.
        const std::uint64_t max = w[0] == "at" ? 0xFFFFFFFFFFFFull : 2;
        if (w.size() != 2 || !tool::ParseUnsigned(w[1], max, &u))
        {
            reason = w[0] == "at" ? "at wants MS" : "render wants VIEW 0, 1 or 2";
            return false;
        }
        s.value = u;
        return true;
    }
    if (w[0] == "frame")
    {
        s.kind = Step::kFrame;
        if (w.size() != 1)
        {
            reason = "frame takes no value";
            return false;
        }
        return true;
    }
    if (w[0] == "set")
    {
        // The word count keeps the two forms apart: "set language NAME" has three words and "set
        // field ID VALUE" has four. Anything else falls through to the shared refusal below.
        if (w.size() == 3 && w[1] == "language")
        {
            s.kind = Step::kLanguage;
            s.text = w[2];
            return true;
        }
        std::uint64_t value = 0;
        if (w.size() == 4 && w[1] == "field" && tool::ParseUnsigned(w[2], 0xFFFFFFFFu, &u) &&
            tool::ParseUnsigned(w[3], 0xFFFFFFFFu, &value))
        {
            s.kind = Step::kField;
            s.field = static_cast<std::uint32_t>(u);
            s.value = value;
            return true;
        }
        reason = "set wants 'field ID VALUE' or 'language NAME'";
        return false;
    }
    s.event = FindEvent(w[0]);
    if (!s.event)
    {
        reason = "unknown word '" + w[0] + "'";
        return false;
    }
    s.kind = Step::kEvent;
    // Fewer values than fields are accepted and the rest read as 0: "GoalEvent 1 10" means team 1,
    // score0 10, score1 0 and hoop 0. A fifth value would be refused.
    if (w.size() - 1 > std::strlen(s.event->fields))
    {
        reason = "too many values for " + w[0];
        return false;
    }
    for (std::size_t i = 1; i < w.size(); ++i)
    {
        double d = 0.0;
        // The limits span both 32-bit ranges, signed from below and unsigned from above, which
        // keeps the later conversions in U defined.
        if (!Number(w[i], d) || d > 4294967295.0 || d < -2147483648.0)
        {
            reason = "bad number";
            return false;
        }
        s.numbers.push_back(d);
    }
    return true;
}

// What the run command's options ask for. An empty data or png means that part is off, and at
// keeps -1 when --at was not given.
struct RunOptions
{
    std::string data;
    int width = 640, height = 480;
    int views = 1;
    int arrangement = 0;
    std::string language;
    bool quads = false, texts = false, sounds = false, state = false;
    std::string png;
    std::int64_t at = -1;
};

// Shared with the observer callbacks, which get no context of their own. options points at the
// RunOptions local to Run, so it has to be set before an observer can fire. printing is switched
// off while Picture draws its extra frame.
struct Output
{
    const RunOptions* options = nullptr;
    bool printing = true;
};
Output g_out;

void OnQuad(const HudQuadRecord& q, void*)
{
    if (!g_out.printing || !g_out.options->quads)
        return;
    std::printf("quad view=%u material=\"%s\" layer=%u x=%.3f,%.3f,%.3f,%.3f y=%.3f,%.3f,%.3f,%.3f "
                "u=%u,%u,%u,%u v=%u,%u,%u,%u colour=0x%08X depth=%.3f\n",
                HudDrawView(), q.material ? q.material->Name() : "",
                q.material ? unsigned(q.material->layer) : 0u, q.x[0], q.x[1], q.x[2], q.x[3], q.y[0], q.y[1],
                q.y[2], q.y[3], q.u[0], q.u[1], q.u[2], q.u[3], q.v[0], q.v[1], q.v[2], q.v[3], q.colour,
                q.depth);
}

void OnPrint(const HudPrintRecord& p, void*)
{
    if (!g_out.printing || !g_out.options->texts)
        return;
    std::string text;
    for (int i = 0; i < p.length; ++i)
    {
        const char16_t c = p.text[i];
        if (c >= 32 && c < 127 && c != '"' && c != '\\')
            text.push_back(static_cast<char>(c));
        else
        {
            // An escape is six characters and the terminator, which fits in eight bytes for each
            // 16-bit value.
            char esc[8];
            std::snprintf(esc, sizeof esc, "\\u%04X", static_cast<unsigned>(c));
            text += esc;
        }
    }
    std::printf("string view=%u font=\"%s\" x=%d y=%d colour=0x%08X \"%s\"\n", HudDrawView(), HudFontLabel(),
                p.x, p.y, p.colour, text.c_str());
}

class SoundListener
{
public:
    void OnSound(HudSoundEvent* e)
    {
        if (g_out.options && g_out.options->sounds)
            std::printf("sound id=%u arg=%d\n", e->code, static_cast<std::int32_t>(e->value));
    }
};

// A heap the HUD allocates from; every block freed at the end.
MallocMemory g_heap;

// Owns the HUD's surroundings for one run: services, device, file system, mounts and regions. Open
// builds them and the destructor takes them down. The destructor also runs when Open has failed
// half-way, so m_files and m_mounts record what was really started.
class Session
{
public:
    // The order matters: the Router needs its allocator before event types and subscribers are
    // added, the services are in place before the HUD is built, and the file system and resource
    // manager are ready before anything is mounted. On failure it sets error and returns false.
    bool Open(const RunOptions& o, std::string& error)
    {
        // A fixed seed makes two runs of one timeline draw the same random numbers.
        Random_Seed(1);
        Router::SetAllocator(&g_heap);
        HudRegisterHeardEventTypes();
        HudSetServices(&services);
        if (o.views == 2)
        {
            g_config.viewCount = 2;
            g_config.stacked = static_cast<std::uint32_t>(o.arrangement);
        }
        drawtest::DeviceOptions d;
        d.width = o.width;
        d.height = o.height;
        // Without --png a null device is asked for, and the result of opening it is not checked. A
        // device that cannot be opened is an error only when a picture is wanted.
        d.null = o.png.empty();
        std::string why;
        m_device = m_deviceImpl.Open(d, why);
        if (!o.png.empty() && !m_device)
        {
            error = "no graphics device: " + why;
            return false;
        }
        if (!o.data.empty())
        {
            std::string root = o.data;
            // The data root is always passed on with a trailing slash. The string is known not to
            // be empty here, so back() is valid.
            if (root.back() != '/')
                root += '/';
            host::FilesSetDataRoot(root);
            if (!FILESYS_init(64, 0, 64))
            {
                error = "the file system could not be started";
                return false;
            }
            // Set only once the file system is running, so the destructor does not shut down one
            // that never started.
            m_files = true;
            ResourceManager::Reset();
            ResourceManager::SetAllocator(&g_heap);
        }
        HudManager::Get().Init(&g_heap);
        HudManager::Get().Subscribe();
        Router::Subscribe<HudSoundEvent>(&listener, &SoundListener::OnSound);
        // Raised after Subscribe, since an event raised earlier would not reach the HUD. g_config
        // was filled further up.
        if (o.views == 2)
            Router::Raise(ViewConfigEvent{&g_config});
        if (m_files)
        {
            // The HUD's loadset as the game loads it with a match: its textures and font sets.
            for (const LoadsetRow& row : LoadsetRows())
                if (row.index == kHudLoadset)
                    Mount(row.category, row.folder);
            Mount("team1", "Teams\\Arden");
            Mount("team2", "Teams\\Brookholt");
            // Waits until the mounts have loaded, so that the first step of the timeline already
            // finds its textures and fonts.
            ResourceManager::WaitForLoads();
        }
        SetRegions(o);
        return true;
    }

    // A folder that cannot be mounted is passed over without an error. Only real mounts are
    // recorded, so the destructor has no null pointers to unmount.
    void Mount(const char* category, const char* folder)
    {
        if (FolderMount* m = ResourceManager::MountFolder(category, folder, &g_heap))
            m_mounts.push_back(m);
    }

    // The regions of the views: view 0 the whole WxH, views 1 and 2 its halves in two views.
    void SetRegions(const RunOptions& o)
    {
        // A negative handle means that no region could be created. Region 0 is then marked as used
        // and takes its place.
        m_regions[0] =
            RenderRegionManager::CreateRegion("fullscreen", 0, 0, o.width, o.height, 0x16, 0, 48, 0, 0);
        if (m_regions[0] < 0)
        {
            m_regions[0] = 0;
            RenderRegions::SetUsed(0, true);
        }
        Fill(m_regions[0], o.width, o.height);
        for (int v = 1; v < 3; ++v)
        {
            int w = o.width, h = o.height;
            // Halves the width for arrangement 0 and the height otherwise: 640x480 gives two views
            // of 320x480 side by side or of 640x240 stacked. An odd size rounds down.
            if (o.views == 2)
                (o.arrangement == 0 ? w : h) /= 2;
            // With two views the view number itself is the region handle. With a single view,
            // views 1 and 2 share the full region, so a "render 1" line still has a valid target.
            const int handle = o.views == 2 ? v : m_regions[0];
            if (o.views == 2)
            {
                RenderRegions::SetUsed(handle, true);
                Fill(handle, w, h);
            }
            m_regions[v] = handle;
        }
    }
    // Writes the size and the target size alike, and leaves a handle without a region alone.
    static void Fill(int handle, int w, int h)
    {
        if (RenderRegion* r = RenderRegions::Get(handle))
        {
            r->width = r->targetWidth = w;
            r->height = r->targetHeight = h;
        }
    }

    // Passes the view and its region to the HUD. The view must be 0, 1 or 2, which ParseStep
    // ensures for timeline steps.
    void Render(std::uint32_t view, const std::uint64_t* now)
    {
        RenderView v;
        v.index = view;
        v.region = m_regions[view];
        HudManager::Get().Render(&v, now);
    }

    // One whole frame drawn on the device: every view rendered, then the picture written.
    bool Picture(const RunOptions& o, const std::uint64_t* now, std::string& error)
    {
        bool drawn = false;
        // Scene::Begin may refuse a frame, so it gets a second try before this counts as an error.
        for (int attempt = 0; attempt < 2 && !drawn; ++attempt)
        {
            if (!Scene::Begin())
                continue;
            SetRegions(o);
            RenderRegionManager::SetActiveRenderRegion(m_regions[0]);
            // This render is extra to those in the timeline, so its quads and strings must not
            // appear in the printed output.
            g_out.printing = false;
            Render(0, now);
            g_out.printing = true;
            Scene::End();
            drawn = true;
        }
        if (!drawn)
        {
            error = "the device was not ready for a frame";
            return false;
        }
        return m_deviceImpl.WriteFrame(o.png, error);
    }

    // Called after each step, so a load that the step started is finished before the next one, and
    // the output does not depend on disk speed.
    void Pump()
    {
        if (m_files)
            ResourceManager::WaitForLoads();
    }

    // Takes things down from the users to what they use. The listener and the HUD go first, then
    // the font and the mounts while the resource manager still works, then the file system and the
    // device. The services are cleared and the Router is shut down before its allocator is taken
    // away.
    ~Session()
    {
        Router::UnsubscribeObjectFromAll(&listener);
        HudManager::Get().Reset();
        HudUnloadFont();
        for (FolderMount* m : m_mounts)
            ResourceManager::UnmountFolder(m);
        if (m_files)
        {
            ResourceManager::WaitForLoads();
            ResourceManager::SetCategory(nullptr);
            ResourceManager::Reset();
            ResourceManager::SetAllocator(nullptr);
            FILESYS_shutdown();
        }
        m_deviceImpl.Close();
        RenderRegions::Reset();
        HudSetServices(nullptr);
        Router::Shutdown();
        Router::SetAllocator(nullptr);
    }

    ToolServices services;
    SoundListener listener;

private:
    drawtest::DrawDevice m_deviceImpl;
    bool m_device = false;
    bool m_files = false;
    std::vector<FolderMount*> m_mounts;
    int m_regions[3] = {0, 0, 0};
};

void PrintState()
{
    const HudManager& m = HudManager::Get();
    std::printf("state visible=%u paused=%u hidden=%u blocked=%u running=%u layout=%u\n",
                m.Visible() ? 1u : 0u, m.PausedByFlow() ? 1u : 0u, m.HiddenByState() ? 1u : 0u,
                unsigned(g_hudBlocked), m.MatchRunning() ? 1u : 0u, m.LayoutMode());
}

// Splits at the first 'x' and writes w and h only when both parts are valid. "640x480" gives 640
// and 480, while "0x10x20" splits into "0" and "10x20" and is refused.
bool ParseRegion(const std::string& text, int& w, int& h)
{
    const std::size_t x = text.find('x');
    std::uint64_t a = 0, b = 0;
    if (x == std::string::npos || !tool::ParseUnsigned(text.substr(0, x), 4096, &a) ||
        !tool::ParseUnsigned(text.substr(x + 1), 4096, &b) || a == 0 || b == 0)
        return false;
    w = static_cast<int>(a);
    h = static_cast<int>(b);
    return true;
}

// Works in three stages: options, then the whole timeline, then the run itself. A bad line is
// therefore reported before the HUD exists or any output is printed. The return value is the exit
// status.
int Run(const tool::Args& args)
{
    RunOptions o;
    for (const tool::Args::Given& g : args.given)
    {
        const std::string name = g.option->name;
        std::uint64_t u = 0;
        if (name == "--data")
            o.data = g.value;
        else if (name == "--region" && !ParseRegion(g.value, o.width, o.height))
            return tool::BadValue("--region", g.value, "WxH, 1 to 4096 each");
        else if (name == "--views")
            o.views = g.value == "2" ? 2 : 1;
        else if (name == "--arrangement")
            o.arrangement = g.value == "1" ? 1 : 0;
        else if (name == "--language")
            o.language = g.value;
        else if (name == "--quads")
            o.quads = true;
        else if (name == "--texts")
            o.texts = true;
        else if (name == "--sounds")
            o.sounds = true;
        else if (name == "--state")
            o.state = true;
        else if (name == "--png")
            o.png = g.value;
        else if (name == "--at")
        {
            // The limit is that of the "at" line and fits a signed 64-bit number, so a given time
            // can never look like the -1 for "not given".
            if (!tool::ParseUnsigned(g.value, 0xFFFFFFFFFFFFull, &u))
                return tool::BadValue("--at", g.value, "a time in ms");
            o.at = static_cast<std::int64_t>(u);
        }
    }
    if (o.at >= 0 && o.png.empty())
        return tool::UsageError("--at needs --png");
    const std::string& file = args.operands[0];
    if (const int refused = tool::CheckReadable(file))
        return refused;
    std::vector<std::uint8_t> bytes;
    if (!tool::ReadWholeFile(file, &bytes))
        return tool::SystemError(file, errno);
    std::vector<Step> steps;
    std::istringstream in(std::string(bytes.begin(), bytes.end()));
    int number = 0;
    for (std::string text; std::getline(in, text);)
    {
        // Blank and comment lines are counted too, so the number in FILE:LINE agrees with what an
        // editor shows.
        ++number;
        // A '#' starts a comment anywhere, even inside a word: "set language A#B" sets A.
        const std::size_t hash = text.find('#');
        const std::string body = hash == std::string::npos ? text : text.substr(0, hash);
        if (body.find_first_not_of(" \t\r") == std::string::npos)
            continue;
        Step s{};
        std::string reason;
        if (!ParseStep(body, s, reason))
            return tool::Refused(file + ":" + std::to_string(number), reason);
        steps.push_back(std::move(s));
    }

    g_out.options = &o;
    // Installed before the session opens and removed after it has closed, so the observers cover
    // its whole life.
    HudSetQuadObserver(OnQuad, nullptr);
    HudSetPrintObserver(OnPrint, nullptr);
    int status = 0;
    {
        Session session;
        std::string error;
        if (!session.Open(o, error))
        {
            HudSetQuadObserver(nullptr, nullptr);
            HudSetPrintObserver(nullptr, nullptr);
            return tool::Failure(error, 3);
        }
        // The language field holds a checksum of the name and not the text, here and in the "set
        // language" step.
        if (!o.language.empty())
            session.services.store.SetU32(kHudLanguageField, Crc32_Key(o.language.c_str()));
        std::uint64_t now = 1000;
        bool pictured = false;
        for (const Step& s : steps)
        {
            switch (s.kind)
            {
                case Step::kAt:
                    now = s.value;
                    break;
                case Step::kFrame:
                    // The update sees the time before it is advanced. From the start, two frame
                    // lines update at 1000 and 1041, and a render after them gets 1082.
                    HudManager::Get().Update(nullptr, &now);
                    now += HudSlideGroup::kStep;
                    break;
                case Step::kRender:
                    session.Render(static_cast<std::uint32_t>(s.value), &now);
                    // Only --at can trigger a picture here. With --at 1050, a render at 1041 is
                    // passed over and one at 1082 draws it. Without --at the picture is left to
                    // the code after the loop.
                    if (!o.png.empty() && !pictured &&
                        (o.at < 0 || now >= static_cast<std::uint64_t>(o.at)) && o.at >= 0)
                    {
                        // Set before the attempt, so a failed picture is not tried again at each
                        // later render.
                        pictured = true;
                        if (!session.Picture(o, &now, error))
                            status = tool::Failure(error);
                    }
                    break;
                case Step::kEvent:
                    s.event->raise(s.numbers);
                    break;
                case Step::kField:
                    session.services.store.SetU32(s.field, static_cast<std::uint32_t>(s.value));
                    break;
                case Step::kLanguage:
                    session.services.store.SetU32(kHudLanguageField, Crc32_Key(s.text.c_str()));
                    break;
            }
            session.Pump();
            // Printed after the wait for loads, so the line shows the state once the step has
            // fully taken effect.
            if (o.state)
                PrintState();
        }
        // Covers both a run without --at and one in which no render came at or after that time.
        // The picture then shows the state at the end of the timeline.
        if (!o.png.empty() && !pictured && status == 0 && !session.Picture(o, &now, error))
            status = tool::Failure(error);
        // Has to stay inside the block, because the session's destructor unloads the font. A
        // negative count prints nothing.
        if (o.state && HudFontLoads() >= 0)
            std::printf("fonts loaded=%d\n", HudFontLoads());
    }
    HudSetQuadObserver(nullptr, nullptr);
    HudSetPrintObserver(nullptr, nullptr);
    return status;
}

// Depth first, parents before children. The absolute position is the parent's plus the element's
// own and its offset: under a parent at 10,20, a child at 5,-2 with offset 0,3 prints abs=15,21,
// and its children start from there.
void PrintTree(HudElement* e, int depth, float ax, float ay)
{
    float ox, oy;
    e->Offset(ox, oy);
    const float x = ax + e->x + ox;
    const float y = ay + e->y + oy;
    std::printf("element %d %s mask=0x%02X pos=%.2f,%.2f abs=%.2f,%.2f active=%u current=%d\n", depth,
                e->KindName(), e->viewMask, e->x, e->y, x, y, unsigned(e->active), e->CurrentChild());
    for (int i = 0; i < e->ChildCount(); ++i)
        if (HudElement* c = e->Child(i))
            PrintTree(c, depth + 1, x, y);
}

// A shorter setup than Session::Open, with no device, files or regions, since the tree is only
// built and printed and never drawn. Both events are raised after Subscribe, so the HUD has
// reacted to them by the time the tree is printed.
int Tree(const tool::Args& args)
{
    std::uint64_t layout = 0, challenge = 0;
    // Kept apart from the number because challenge 0 can be asked for.
    bool challengeGiven = false;
    for (const tool::Args::Given& g : args.given)
    {
        const std::string name = g.option->name;
        if (name == "--layout" && !tool::ParseUnsigned(g.value, 2, &layout))
            return tool::BadValue("--layout", g.value, "0, 1 or 2");
        if (name == "--challenge")
        {
            if (!tool::ParseUnsigned(g.value, 6, &challenge))
                return tool::BadValue("--challenge", g.value, "0 to 6");
            challengeGiven = true;
        }
    }
    Random_Seed(1);
    Router::SetAllocator(&g_heap);
    HudRegisterHeardEventTypes();
    ToolServices services;
    HudSetServices(&services);
    HudManager::Get().Init(&g_heap);
    HudManager::Get().Subscribe();
    if (layout > 0)
    {
        g_config.viewCount = 2;
        // Layout 1 is two views side by side and layout 2 is two views stacked. Layout 0 raises no
        // event and leaves the HUD as Init built it.
        g_config.stacked = layout == 2 ? 1 : 0;
        Router::Raise(ViewConfigEvent{&g_config});
    }
    if (challengeGiven)
    {
        // The match start goes first, so the challenge begins in a match that is already running.
        Router::Raise(MatchStartEvent{1});
        Router::Raise(ChallengeStartEvent{static_cast<std::uint32_t>(challenge)});
    }
    for (int i = 0; i < HudManager::Get().ElementCount(); ++i)
        PrintTree(HudManager::Get().Element(i), 0, 0.0f, 0.0f);
    // The HUD is reset while the services still exist, and they are cleared before the local
    // object goes out of scope. The Router's allocator is taken away last.
    HudManager::Get().Reset();
    HudSetServices(nullptr);
    Router::Shutdown();
    Router::SetAllocator(nullptr);
    return 0;
}

// Run compares only with "2" for the views and "1" for the arrangement, and takes the other value
// for anything else.
const char* const kViews[] = {"1", "2"};
const char* const kArrangements[] = {"0", "1"};

const tool::Option kTreeOptions[] = {
    {"--layout", "0|1|2", "the layout: one view, two views side by side, two views stacked"},
    {"--challenge", "N", "start a challenge match with challenge N (0 to 6) before printing"},
};

const tool::Option kRunOptions[] = {
    {"--data", "DIR", "mount the data set's HUD folders from DIR, so textures and fonts load"},
    {"--region", "WxH", "the whole-screen region (default 640x480); two views take its halves"},
    {"--views", "1|2", "the number of player views", nullptr, kViews},
    {"--arrangement", "0|1", "with two views: 0 side by side, 1 stacked", nullptr, kArrangements},
    {"--language", "NAME", "the language field (the CRC-32 of NAME)"},
    {"--quads", nullptr, "print every queued quad"},
    {"--texts", nullptr, "print every string the HUD prints"},
    {"--sounds", nullptr, "print every HUD sound"},
    {"--state", nullptr, "print the HUD's state after each step"},
    {"--png", "FILE", "draw a frame on the offscreen GL device into FILE"},
    {"--at", "MS", "with --png: the first render at or after MS (default the end)"},
};

// The timeline grammar in the run row restates ParseStep and the names in kEvents, so a new word
// or event has to be added here too.
const tool::Command kCommands[] = {
    {"tree", "", "build the HUD's element tree and print it depth-first with its positions", kTreeOptions, 0,
     0, Tree,
     "Each line: element DEPTH KIND mask=0xMM pos=X,Y abs=X,Y active=A current=C (abs adds the\n"
     "positions from the root and the slide groups' offsets; current is a switch's child, else -1)."},
    {"run", "TIMELINE", "play a timeline of events, frames and renders through the HUD", kRunOptions, 1, 1,
     Run,
     "Timeline lines ('#' starts a comment):\n"
     "  at MS             the time from now on (the start is 1000)\n"
     "  frame             one HUD Update, then the time advances by 41 ms\n"
     "  render VIEW       one HUD Render of view 0, 1 or 2\n"
     "  EVENT NUMBERS...  an event record filled field by field (missing fields 0), one of:\n"
     "                    HudCueEvent MatchStartEvent MatchEndEvent HudPromptEvent PauseEvent\n"
     "                    AutoPauseEvent CameraModeEvent ViewConfigEvent BarFillEvent BarChangeEvent\n"
     "                    CutSceneFlagEvent GoalEvent CutSceneEvent TeamControlEvent\n"
     "                    TeamAIControlEvent PassComboEvent FeatMetEvent PossessionEvent ScoreEvent\n"
     "                    ChallengeStartEvent ChallengeProgressEvent ChallengeTimerEvent\n"
     "                    ChallengeCountdownEvent SeekerBarEvent GlintetEvent (code team)\n"
     "                    SeekerCueEvent (value team) HudButtonEvent (18 bytes) MatchOverEvent\n"
     "  set field ID VALUE   a DataStore field (0xC0000001 and 0xC0000002: the challenge flag, kind)\n"
     "  set language NAME    the language field"},
};

// Describes the status that Run passes to tool::Failure when Session::Open fails, so the two
// numbers must stay equal.
const tool::ExitCode kExits[] = {{3, "no graphics device could be created (--png)"}};

const tool::ToolTable kTable = {
    "kvt-hud",
    "Runs the game's HUD headless: its element tree, and a timeline of events with its quads, strings and "
    "sounds.",
    kCommands,
    {},
    kExits,
    "A bad timeline line is refused before anything runs (status 1), as FILE:LINE.",
};

} // namespace

int HudToolMain(int argc, char** argv)
{
    tool::SetToolName("kvt-hud");
    return tool::RunTool(kTable, argc, argv);
}
