/*
 * Runs the game's effect components from the command line and prints their state as lines of
 * key=value fields. FxToolMain passes a table of commands to the shared tool runner; commands that
 * need the components open a Session, which brings them up in order and takes them down again at
 * its end. Files go through LoadFile and UnloadFile, which pick a handler by extension and keep
 * the bytes in g_loaded between the two calls. Run parses and checks its script completely before
 * it opens a Session, then carries out the lines in order, and queued draws and tubes wait for the
 * next frame line. The components are process-wide singletons, so everything here shares one copy
 * of their lists and the order of set-up, load, print and unload matters.
 */
#include "FxTool.h"

#include "CLI/CLIErrorSink.h"
#include "CLI/CLIRegistry.h"
#include "Common/Colour.h"
#include "DataSet.h"
#include "DrawDevice.h"
#include "EventSystem/AnimCueEvents.h"
#include "EventSystem/MatchEvents.h"
#include "EventSystem/Router.h"
#include "GameRender/Common/FXLightSystem/FXLightManager.h"
#include "GameRender/Common/FXLightSystem/FXLightSystem.h"
#include "GameRender/Common/GroperDirector.h"
#include "GameRender/Common/GroperEngine.h"
#include "GameRender/Common/GroperParser.h"
#include "GameRender/Common/GropersComponent.h"
#include "GameRender/Common/ModelFileTypes.h"
#include "GameRender/Common/ParticleSystem/FxEventTypes.h"
#include "GameRender/Common/ParticleSystem/ParticleSystem.h"
#include "GameRender/Common/SphereMesh.h"
#include "GameRender/Common/StadiumLights.h"
#include "GameRender/Common/TrailSystem/TrailBucketManager.h"
#include "GameRender/Common/TrailSystem/TrailEmitterManager.h"
#include "GameRender/Common/TrailSystem/TrailSystem.h"
#include "GameRender/Common/TubeRender.h"
#include "Host/Files.h"
#include "LowLevel/File.h"
#include "Memory/MallocMemory.h"
#include "Resource/ResourceManager.h"
#include "datawriters/EffectTemplateWriter.h"
#include "datawriters/GroperWriter.h"
#include "datawriters/ParticleLocatorWriter.h"
#include "datawriters/ParticleTemplateWriter.h"
#include "Platform/pc/PCDisplaySettings.h"
#include "Platform/pc/PCScreen.h"
#include "Platform/pc/RenderRegion.h"
#include "Platform/pc/Scene.h"
#include "ToolArgs.h"
#include "ToolCommand.h"
#include "ToolFiles.h"
#include "ToolMessages.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace
{

// Prints six significant digits and drops trailing zeros: 0.5 gives "0.5" and 1234567 gives
// "1.23457e+06". The longest such text is far below the 32 bytes of the buffer.
std::string F(float f)
{
    char b[32];
    std::snprintf(b, sizeof b, "%.6g", static_cast<double>(f));
    return b;
}

// Joins x, y and z with commas and no spaces, so a vector stays one field of a line split at
// spaces. The fourth component is left out.
std::string V(const Vec4& v)
{
    return F(v.x) + "," + F(v.y) + "," + F(v.z);
}

// The width is fixed at eight digits after the prefix, so 255 prints as 0x000000FF and keys line
// up and compare as text.
std::string H(std::uint32_t v)
{
    char b[16];
    std::snprintf(b, sizeof b, "0x%08X", v);
    return b;
}

// A null link prints as "-", which keeps a missing reference apart from an entry whose key happens
// to be 0.
std::string Key(const ParticleHashEntry* e)
{
    return e ? H(e->key) : "-";
}

// Only s is turned to upper case, so tail must already be upper case: "glow.gro" matches ".GRO",
// while a tail of ".gro" would match nothing that has letters there.
bool EndsWith(const std::string& s, const char* tail)
{
    const std::size_t n = std::char_traits<char>::length(tail);
    // Without this test the subtraction of n from a shorter size would wrap round and the loop
    // would index far outside the string.
    if (s.size() < n)
        return false;
    // The cast to unsigned char is needed because toupper is undefined for negative values, which
    // bytes outside ASCII in a path can be.
    for (std::size_t i = 0; i < n; ++i)
        if (std::toupper(static_cast<unsigned char>(s[s.size() - n + i])) != tail[i])
            return false;
    return true;
}

// Filled by ParseOptions for pot and run. The other commands that open a Session use the defaults,
// which means a null device of 640 by 480.
struct Options
{
    // Held to 0, 1 or 2 by ParseOptions; Session::Open copies it to the display settings before
    // the components start.
    int fxDetail = 1;
    int width = 640, height = 480;
    // Asks for a real device instead of the null one. ParseOptions refuses shots when this is
    // false.
    bool gl = false;
    bool dump = false;
    // Pairs of a frame number, counted from 1, and a file path. The same frame may appear more
    // than once, and each pair then writes its own file.
    std::vector<std::pair<int, std::string>> shots;
};

// The platform and the particle system: a device (null, or GL), the managers and the scene, the
// particle component through Init and Subscribe. Torn down in the reverse order.
// A heap that gives back at its end whatever is still out: the resource manager keeps its names
// and file types until its reset, which drops them without freeing.
class KeepingMemory final : public IMemory
{
public:
    // Gives back the blocks that were never passed to Free. Anything that still points into this
    // heap is invalid from here on.
    ~KeepingMemory()
    {
        for (void* p : m_live)
            std::free(p);
    }
    // A request for 0 bytes is raised to 1, because malloc(0) may return null and a caller could
    // take that for a failed allocation.
    void* Alloc(std::uint32_t size, const char*, int) override
    {
        void* p = std::malloc(size ? size : 1);
        // A failed allocation is returned as null and not recorded, so the set holds no null
        // pointer.
        if (p)
            m_live.insert(p);
        return p;
    }
    // The erase decides whether the block is freed: it succeeds only for a pointer this heap
    // handed out and still holds. Null, a block already given back and a pointer from elsewhere
    // are therefore ignored.
    void Free(void* p, const char*, int) override
    {
        if (p && m_live.erase(p))
            std::free(p);
    }

private:
    // The blocks handed out and not yet given back, each address once. Alloc adds, Free removes,
    // and the destructor frees the remainder.
    std::set<void*> m_live;
};

// With a data root, the file system and the resource manager too, and the event router with the
// match's and the effects' event types, as the game brings them up for the particle system.
class Session
{
public:
    // Returns false only when the device cannot be opened, and then nothing else has been started.
    // A file system that fails to start is not an error here: m_files stays false and Mount
    // refuses later. m_open is set as the last step, and the destructor reads both flags to know
    // what it has to undo.
    bool Open(const Options& o, std::string& error, const std::string& dataRoot = {})
    {
        drawtest::DeviceOptions d;
        d.width = o.width;
        d.height = o.height;
        d.null = !o.gl;
        if (!m_device.Open(d, error))
            return false;
        // Set before any template file can be loaded, since the emission rate's default bound
        // follows this setting.
        PCDisplay::Screen().fxDetail = o.fxDetail;
        // The router gets its heap first, then the event types are registered, and only after that
        // do the components subscribe further down.
        Router::SetAllocator(&m_heap);
        FxRegisterHeardEventTypes();
        // Only run passes a data root, the folder of its script; the other commands leave it empty
        // and work without the file system and the resource manager.
        if (!dataRoot.empty() && FILESYS_init(64, 0, 64))
        {
            // Adds the closing slash when it is missing, so "data" and "data/" give the same root.
            // The test above makes sure the text is not empty before back() reads it.
            host::FilesSetDataRoot(dataRoot.back() == '/' ? dataRoot : dataRoot + "/");
            m_files = true;
            ResourceManager::Reset();
            ResourceManager::SetAllocator(&m_names);
        }
        // The stadium lights are a singleton, so they are reset and given an empty list; the light
        // lines of a frame then show what this session put there.
        StadiumLights::Reset();
        StadiumLights::Get().List() = LightList{};
        // The command tree for the script's cmd lines, on the heap that keeps its nodes to the end.
        if (!CLIRegistry::Get().GetAllocator())
            CLIRegistry::Get().SetAllocator(&m_names);
        // The destructor shuts the components down in the reverse of this order, so the gropers
        // come up first and go last. A component added here needs its shutdown at the mirrored
        // place there.
        GropersComponent::Get().Init(&m_heap);
        ParticleSystem::Get().Init(&m_heap);
        ParticleSystem::Get().Subscribe();
        TubeRender::Get().Init(&m_heap);
        TrailSystem::Get().Init(&m_heap);
        FXLightSystem::Get().Init(&m_heap);
        FXLightSystem::Get().Subscribe();
        // The hook keeps a raw pointer to this session, so the session must stay at its address
        // while it is open. The destructor removes the hook before anything else.
        if (o.dump)
            Scene::SetFrameDump(&Session::DumpLine, this);
        // Reached only when every component has been initialised, so the destructor never shuts
        // down one that was not started.
        m_open = true;
        return true;
    }
    // The frame hook goes first so that no late line is appended to a session being destroyed.
    // Components follow, then files, router and device. The member heaps are destroyed after this
    // body has run, so they outlive all the shutdowns that return memory to them.
    ~Session()
    {
        Scene::SetFrameDump(nullptr, nullptr);
        if (m_open)
        {
            FXLightSystem::Get().Shutdown();
            TrailSystem::Get().Shutdown();
            TubeRender::Get().Shutdown();
            ParticleSystem::Get().Unsubscribe();
            ParticleSystem::Get().Shutdown();
            GropersComponent::Get().Shutdown();
        }
        // The order matters: folders are unmounted, pending loads are waited for, and only then is
        // the manager reset and its allocator taken away. A load still under way during the reset
        // would work on state that has gone.
        if (m_files)
        {
            for (FolderMount* m : m_mounts)
                ResourceManager::UnmountFolder(m);
            ResourceManager::WaitForLoads();
            ResourceManager::SetCategory(nullptr);
            ResourceManager::Reset();
            ResourceManager::SetAllocator(nullptr);
            FILESYS_shutdown();
        }
        // Comes after the components, which subscribe through the router, and before m_heap, its
        // allocator, is destroyed.
        Router::Shutdown();
        Router::SetAllocator(nullptr);
        // Closed last, after the components that draw through the device are down.
        m_device.Close();
    }
    // Run calls this after Scene::End, when the frame has been drawn completely. On failure the
    // reason is in error.
    bool Shot(const std::string& path, std::string& error) const { return m_device.WriteFrame(path, error); }
    // Mounts a folder of the data root for a category and waits for its files, so the textures
    // (".fsh") the materials name load as they do in the game; false without a data root.
    bool Mount(const std::string& category, const std::string& folder)
    {
        if (!m_files)
            return false;
        // The model file types are registered on the first mount only; a second mount line finds
        // the flag set and skips this.
        if (!m_shapes)
        {
            RegisterModelFileTypes();
            m_shapes = true;
        }
        // Both names are stored before the mount because it keeps their pointers. push_back on a
        // deque leaves the existing elements where they are, so pointers held by earlier mounts
        // stay valid. A vector would move its strings when it grows, and short strings carry their
        // text inside the object.
        m_mountNames.push_back(category);
        m_mountNames.push_back(folder);
        // After the two pushes the category is the second element from the end and the folder is
        // the last one.
        const char* c = m_mountNames[m_mountNames.size() - 2].c_str();
        FolderMount* m = ResourceManager::MountFolder(c, m_mountNames.back().c_str(), &m_heap);
        // A failed mount is not recorded, so the destructor has no null entry to unmount. Its
        // names stay in the deque until the session ends.
        if (m)
            m_mounts.push_back(m);
        // Waiting here makes the mount complete before the next script line runs, so a draw or
        // frame after it finds the folder's files loaded.
        ResourceManager::WaitForLoads();
        return m != nullptr;
    }
    // Lines gathered by DumpLine since the last frame was printed. It stays empty without --dump;
    // Run prints and clears it on every frame line.
    std::vector<std::string> dump;

private:
    // A plain function pointer is needed for the hook, so the session travels in context. The line
    // is copied into a string, which leaves the caller free to reuse its buffer.
    static void DumpLine(void* context, const char* line)
    {
        static_cast<Session*>(context)->dump.push_back(line);
    }
    // Declared first and so destroyed last among the members, after the destructor's body has shut
    // down the components and the router that allocate from it.
    MallocMemory m_heap;
    KeepingMemory m_names;
    drawtest::DrawDevice m_device;
    // True once all components are up; the destructor shuts them down only then.
    bool m_open = false;
    // True once the file system and the resource manager are up. Mount needs it, and the
    // destructor undoes the two only when it is set.
    bool m_files = false;
    bool m_shapes = false;
    std::deque<std::string> m_mountNames; // the names a mount keeps pointers to
    // The mounts that succeeded, in mount order, for the destructor to unmount.
    std::vector<FolderMount*> m_mounts;
};

// Declared ahead because LoadFile first unloads an earlier copy of the same path.
void UnloadFile(const std::string& path);

// The bytes of each loaded file: a groper script is removed by the buffer that added it.
std::map<std::string, std::vector<std::uint8_t>> g_loaded;

// Loads one file through the handler of its extension; 0, or the status after its message.
int LoadFile(const std::string& path, const std::string& shown)
{
    // Ends before any component is touched when the file cannot be read.
    if (const int refused = tool::CheckReadable(path))
        return refused;
    // Read into a local first: if the read fails, an earlier load of the same path is still in
    // place and still recorded.
    std::vector<std::uint8_t> read;
    if (!tool::ReadWholeFile(path, &read))
        return tool::SystemError(shown, errno);
    ParticleSystem& ps = ParticleSystem::Get();
    // A second load of a path first removes what the first one added, using the bytes kept from
    // that time. This works even when the file on disk has changed since.
    if (g_loaded.count(path))
        UnloadFile(path);
    // The bytes move into the map before a handler sees them, so the handler works on the buffer
    // that UnloadFile will pass again. Map nodes stay in place when others are added, and moving a
    // vector hands over its buffer, so the address is the same at load and unload.
    std::vector<std::uint8_t>& bytes = g_loaded[path] = std::move(read);
    const auto size = static_cast<std::uint32_t>(bytes.size());
    // Groper materials are named by category and name, such as fx.glow, so load and unload both
    // set the same category before they call a handler.
    ResourceManager::SetCategory("fx");
    // The .GRO, .TRL and .LOT handlers and LoadTemplates give no result that is used here, so
    // after them the status is 0 whatever the content was. Only an unreadable file, a refused .POP
    // file or an unknown extension gives another status.
    if (EndsWith(path, ".GRO"))
    {
        GroperFileHandler().OnLoad(bytes.data(), size);
        return 0;
    }
    if (EndsWith(path, ".TRL"))
    {
        TrailFileHandler().OnLoad(bytes.data(), size);
        return 0;
    }
    if (EndsWith(path, ".LOT"))
    {
        FXLightFileHandler().OnLoad(bytes.data(), size);
        return 0;
    }
    if (EndsWith(path, ".POP"))
    {
        const char* reason = nullptr;
        // The reader may refuse a file without setting reason, so a general text stands in for
        // null.
        if (!ps.LoadLocators(bytes.data(), size, &reason))
            return tool::Refused(shown, reason ? reason : "not a locator file");
        return 0;
    }
    // The bytes were stored before the extension was known to be wrong, so the entry is taken out
    // again. Left in the map, it would reach the .POT branch of UnloadFile, which takes every
    // extension not named there.
    if (!EndsWith(path, ".POT"))
    {
        g_loaded.erase(path);
        return tool::Refused(shown, "not a .POT, .POP, .GRO, .TRL or .LOT file");
    }
    ps.LoadTemplates(bytes.data(), size);
    return 0;
}

// Gives the matching unload handler the bytes kept since the load, not a fresh read of the file. A
// path that is not loaded is ignored, so a repeated unload has no effect.
void UnloadFile(const std::string& path)
{
    const auto it = g_loaded.find(path);
    if (it == g_loaded.end())
        return;
    // The bytes move to a local before the entry is erased, which keeps the buffer alive until the
    // handler has returned.
    std::vector<std::uint8_t> bytes = std::move(it->second);
    g_loaded.erase(it);
    ParticleSystem& ps = ParticleSystem::Get();
    const auto size = static_cast<std::uint32_t>(bytes.size());
    ResourceManager::SetCategory("fx");
    // The last branch needs no test for .POT, because LoadFile keeps entries only for the five
    // known extensions and the other four are tested here.
    if (EndsWith(path, ".GRO"))
        GroperFileHandler().OnUnload(bytes.data(), size);
    else if (EndsWith(path, ".TRL"))
        TrailFileHandler().OnUnload(bytes.data(), size);
    else if (EndsWith(path, ".LOT"))
        FXLightFileHandler().OnUnload(bytes.data(), size);
    else if (EndsWith(path, ".POP"))
        ps.UnloadLocators(bytes.data(), size);
    else
        ps.UnloadTemplates(bytes.data(), size);
}

// Used by pot after its files and by the script's lists line. It only reads, so it can be called
// between any two script lines.
void PrintLists()
{
    ParticleSystem& ps = ParticleSystem::Get();
    ps.Behaviours().ForEach(
        [](const ParticleHashList<ParticleBehaviour>::Entry& e)
        {
            const ParticleBehaviour& b = e.payload;
            // F, V, H and Key return temporary strings, which live until the whole printf
            // statement ends. Their c_str() pointers are valid for the call but must not be
            // stored.
            std::printf(
                "behaviour key=%s refs=%d life=%s,%s size=%s,%s vel=%s,%s acc=%s,%s rate=%s,%s,%s,%s,%s "
                "fade=%s,%s thresh=%s flags=%u\n",
                H(e.key).c_str(), e.refCount, F(b.lifeBase).c_str(), F(b.lifeVariance).c_str(),
                F(b.sizeBase).c_str(), F(b.sizeVariance).c_str(), V(b.velBase).c_str(),
                V(b.velVariance).c_str(), V(b.accBase).c_str(), V(b.accVariance).c_str(),
                F(b.emissionRateBase).c_str(), F(b.emissionRateVariance).c_str(),
                F(b.emissionRateClampMin).c_str(), F(b.emissionRateClampMax).c_str(),
                F(b.emissionRateVelScale).c_str(), F(b.alphaFadeIn).c_str(), F(b.alphaFadeOut).c_str(),
                F(b.velThresh).c_str(), b.flags);
        });
    // This lambda captures ps because it asks the pools how many emitters use each descriptor.
    ps.Descriptors().ForEach(
        [&](const ParticleHashList<ParticleDescriptor>::Entry& e)
        {
            const ParticleDescriptor& d = e.payload;
            // EmittersOf wants an entry that is not const while ForEach hands out const ones, so
            // the cast joins the two; the call serves only for its count.
            std::printf(
                "descriptor key=%s refs=%d behaviour=%s material=%s rgba=%s locator=%s trigger=%s pause=%s "
                "life=%s infinite=%u repeat=%s cell=%s flags=%u emitters=%d\n",
                H(e.key).c_str(), e.refCount, Key(d.behaviour).c_str(), Key(d.material).c_str(),
                H(d.rgba).c_str(), Key(d.locator).c_str(), Key(d.trigger).c_str(), F(d.pauseTime).c_str(),
                F(d.emitterLifeBase).c_str(), d.emitterLifeInfinite, F(d.repeatTime).c_str(),
                F(d.cellSize).c_str(), d.flags,
                ps.Pools().EmittersOf(const_cast<ParticleHashList<ParticleDescriptor>::Entry*>(&e)));
        });
    ps.Materials().ForEach(
        [](const ParticleHashList<ParticleRenderMaterial>::Entry& e)
        {
            const ParticleRenderMaterial& m = e.payload;
            std::printf("material key=%s refs=%d layer=%d blend=%d engine=%d ukey=%s atest=%u,%d,%d,%d "
                        "zt=%u,%d zw=%u "
                        "mask=%s\n",
                        H(e.key).c_str(), e.refCount, m.layer, m.blendMode, m.handle, H(m.userKey).c_str(),
                        m.alphaTestEnable, m.alphaTestMode, m.alphaTestValue, m.alphaTestFailMode,
                        m.zTestEnable, m.zTestMode, m.zWriteEnable, H(m.frameMask).c_str());
        });
    ps.Waveforms().ForEach(
        [](const ParticleHashList<ParticleWaveform>::Entry& e)
        {
            const ParticleWaveform& w = e.payload;
            std::printf("waveform key=%s refs=%d type=%u base=%s phase=%s freq=%s clamp=%s,%s\n",
                        H(e.key).c_str(), e.refCount, w.type, F(w.base).c_str(), F(w.phase).c_str(),
                        F(w.freq).c_str(), F(w.clampMin).c_str(), F(w.clampMax).c_str());
        });
    ps.Locators().ForEach(
        [](const ParticleHashList<FxLocator>::Entry& e)
        {
            const Matrix44& m = e.payload.frame;
            // The position is row 3 of the frame, the same cells that the script's locator line
            // fills. V prints three components, so the 0 given as the fourth is not seen.
            std::printf("locator key=%s refs=%d pos=%s hidden=%u\n", H(e.key).c_str(), e.refCount,
                        V(Vec4{m.m[3][0], m.m[3][1], m.m[3][2], 0.0f}).c_str(), e.payload.hidden);
        });
    ps.Triggers().ForEach(
        [](const ParticleHashList<FxTrigger>::Entry& e)
        {
            // The cast gives %llu the exact type it expects, since 64-bit integer types differ
            // between platforms.
            std::printf("trigger key=%s refs=%d state=%u start=%llu\n", H(e.key).c_str(), e.refCount,
                        e.payload.state, static_cast<unsigned long long>(e.payload.startTime));
        });
    // These are totals over all descriptors of what is in use at the moment, not the pools'
    // capacity.
    std::printf("pools emitters=%d buckets=%d\n", ps.Pools().UsedEmitterCount(),
                ps.Pools().UsedBucketCount());
}

// Each trail emitter's template numbers, in used-list order.
void PrintTrailEmitters()
{
    // Prints the settings an emitter was made with. Its ribbon, which changes from frame to frame,
    // is printed by PrintTrailsAndLights.
    for (const TrailEmitter* e = TrailEmitterManager::Used(); e; e = e->next)
    {
        const TrailParams& p = e->params;
        std::printf(
            "trail emitter=%d key=%s locator=%s trigger=%s groper=%u fadein=%s fadeout=%s life=%s thresh=%s "
            "tile=%s rate=%s width=%s,%s want=%d flags=%u pos=%s rotpos=%s rotbase=%s rotvel=%s\n",
            TrailEmitterManager::Index(e), H(p.nameHash).c_str(), Key(p.locator).c_str(),
            Key(p.trigger).c_str(), p.groper, F(p.fadeIn).c_str(), F(p.fadeOut).c_str(), F(p.life).c_str(),
            F(p.speedThreshold).c_str(), F(p.tile).c_str(), F(p.rate).c_str(), F(p.startWidth).c_str(),
            F(p.endWidth).c_str(), p.wantedState, p.flags, V(p.offset).c_str(), V(p.centre).c_str(),
            V(p.baseAngles).c_str(), V(p.angularSpeed).c_str());
    }
}

// Each light instance's template, in used-list order.
void PrintLightInstances()
{
    for (const FXLightInstance* in = FXLightManager::Used(); in; in = in->next)
    {
        // The line is built from the template, so an instance without one is left out. The frame's
        // light lines do print it, with "-" as its key.
        if (!in->templ)
            continue;
        const FXLightTemplate& t = in->templ->payload;
        // burst shows the masked flag bit itself, so 0 means no burst and any other number means a
        // burst.
        std::printf(
            "light inst=%d key=%s locator=%s trigger=%s burst=%u colours=%s,%s,%s radii=%s,%s,%s life=%s "
            "mid=%s pos=%s\n",
            FXLightManager::Index(in), H(in->templ->key).c_str(), Key(in->locator).c_str(),
            Key(in->trigger).c_str(), t.flags & kFXLightBurst, H(t.startColour).c_str(),
            H(t.midColour).c_str(), H(t.endColour).c_str(), F(t.startRadius).c_str(), F(t.midRadius).c_str(),
            F(t.endRadius).c_str(), F(t.life).c_str(), F(t.mid).c_str(), V(t.offset).c_str());
    }
}

// A frame's ribbons and lights.
void PrintTrailsAndLights(std::uint64_t now)
{
    // Called after PrintFrame on each frame line. now must be the time that was given to the
    // update, because the lights are evaluated again here for it.
    for (const TrailEmitter* e = TrailEmitterManager::Used(); e; e = e->next)
    {
        const TrailBucket* b = e->bucket;
        // An emitter without a bucket prints the same fields with zeros, so every trail line of a
        // frame has one shape and emitters do not vanish from the output.
        if (!b)
        {
            std::printf("trail emitter=%d key=%s bucket=- points=0 wrapped=0 segment=0 quads=0\n",
                        TrailEmitterManager::Index(e), H(e->params.nameHash).c_str());
            continue;
        }
        std::printf("trail emitter=%d key=%s bucket=%d points=%d wrapped=%u segment=%u quads=%d\n",
                    TrailEmitterManager::Index(e), H(e->params.nameHash).c_str(),
                    TrailBucketManager::Index(b), b->PointCount(), b->wrapped, b->segmentCounter,
                    b->quadsDrawn);
    }
    for (const FXLightInstance* in = FXLightManager::Used(); in; in = in->next)
    {
        const FXLightState st = in->Evaluate(now);
        // Unpacks one byte per channel from the low end, with 128 as 1.0: 0x00804020 gives 32/128,
        // 64/128 and 128/128, printed as 0.25,0.5,1.
        Vec4 colour{static_cast<float>(st.colour & 0xFF) / 128.0f,
                    static_cast<float>((st.colour >> 8) & 0xFF) / 128.0f,
                    static_cast<float>((st.colour >> 16) & 0xFF) / 128.0f, 0.0f};
        float radius = st.radius;
        // A lit instance that owns a slot shows the colour and radius held in the stadium light
        // list instead of the evaluated ones. The slot is checked against the list's size before
        // it is used as an index. The position still comes from the evaluation.
        if (in->active && in->slot >= 0 && in->slot < LightList::kPoints)
        {
            const PointLight& p = StadiumLights::Get().List().points[in->slot];
            colour = p.colour;
            radius = p.size;
        }
        std::printf("light inst=%d key=%s on=%u slot=%d colour=%s radius=%s pos=%s\n",
                    FXLightManager::Index(in), Key(in->templ).c_str(), in->active, in->slot,
                    V(colour).c_str(), F(radius).c_str(), V(st.position).c_str());
    }
}

// On false the message has been given and status holds the code to return; on true status is left
// as it was. When --fxdetail or --size is repeated the last one counts, while each --shot adds to
// the list.
bool ParseOptions(const tool::Args& args, Options& o, int& status)
{
    for (const tool::Args::Given& g : args.given)
    {
        const std::string name = g.option->name;
        if (name == "--fxdetail")
        {
            std::uint64_t v = 0;
            if (!tool::ParseUnsigned(g.value, 2, &v))
            {
                status = tool::BadValue("--fxdetail", g.value, "0, 1 or 2");
                return false;
            }
            o.fxDetail = static_cast<int>(v);
        }
        else if (name == "--size")
        {
            // Splits at the first x: "640x480" gives "640" and "480". The upper limit of 4096 goes
            // to the parser, and 0 has to be refused separately because an unsigned parse accepts
            // it.
            const std::size_t x = g.value.find('x');
            std::uint64_t w = 0, h = 0;
            if (x == std::string::npos || !tool::ParseUnsigned(g.value.substr(0, x), 4096, &w) ||
                !tool::ParseUnsigned(g.value.substr(x + 1), 4096, &h) || w < 1 || h < 1)
            {
                status = tool::BadValue("--size", g.value, "WxH, 1 to 4096 each");
                return false;
            }
            o.width = static_cast<int>(w);
            o.height = static_cast<int>(h);
        }
        else if (name == "--shot")
        {
            // Splits at the first colon, so the path may contain more of them: "2:C:/a.png" means
            // frame 2 and the file C:/a.png. The extension is tested on the whole value, which
            // ends just as the path does.
            const std::size_t colon = g.value.find(':');
            std::uint64_t n = 0;
            if (colon == std::string::npos ||
                !tool::ParseUnsigned(g.value.substr(0, colon), 0x7FFFFFFF, &n) || n < 1 ||
                !EndsWith(g.value, ".PNG"))
            {
                status = tool::BadValue("--shot", g.value, "FRAME:FILE.png, frames from 1");
                return false;
            }
            o.shots.emplace_back(static_cast<int>(n), g.value.substr(colon + 1));
        }
        // Runs for every option; the OR keeps a flag set once it has been seen, whatever options
        // follow.
        o.gl = o.gl || name == "--gl";
        o.dump = o.dump || name == "--dump";
    }
    // Tested after the loop so that --shot may come before --gl on the command line.
    if (!o.shots.empty() && !o.gl)
    {
        status = tool::UsageError("--shot wants --gl");
        return false;
    }
    return true;
}

// A refused file sets the status but does not stop the loop, so the remaining files still load and
// the lists are printed. With several failures the status of the last one is returned.
int Pot(const tool::Args& args)
{
    Options o;
    int status = 0;
    if (!ParseOptions(args, o, status))
        return status;
    Session session;
    std::string error;
    if (!session.Open(o, error))
        return tool::Failure("no device");
    for (const std::string& file : args.operands)
        if (const int s = LoadFile(file, file))
            status = s;
    PrintLists();
    return status;
}

// Loads one trail or light template file with the effect components up and prints what it made.
int Templates(const tool::Args& args, const char* extension, void (*print)())
{
    const std::string& file = args.operands[0];
    // The file's readability and extension are settled before a device is opened.
    if (const int refused = tool::CheckReadable(file))
        return refused;
    // These bytes only prove that the file can be read; LoadFile reads it again and keeps its own
    // copy for the handler.
    std::vector<std::uint8_t> bytes;
    if (!tool::ReadWholeFile(file, &bytes))
        return tool::SystemError(file, errno);
    // LoadFile would accept any of its five extensions, so the one that belongs to this command
    // has to be tested here. extension must be in upper case for EndsWith.
    if (!EndsWith(file, extension))
        return tool::Refused(file, std::string("not a ") + extension + " file");
    Options o;
    Session session;
    std::string error;
    if (!session.Open(o, error))
        return tool::Failure("no device");
    if (const int s = LoadFile(file, file))
        return s;
    // Printing has to come before the unload, which passes the file to the handler that takes its
    // templates out again.
    print();
    UnloadFile(file);
    // Clears the category that LoadFile and UnloadFile both set to "fx".
    ResourceManager::SetCategory(nullptr);
    return 0;
}

int Trl(const tool::Args& args)
{
    return Templates(args, ".TRL", &PrintTrailEmitters);
}

int Lot(const tool::Args& args)
{
    return Templates(args, ".LOT", &PrintLightInstances);
}

// One script line, split into its word, plain values and key=value pairs.
struct Line
{
    int number = 0;
    std::string rest; // the text after the word, as written
    // The first word of the line; it selects the branch in Check and later in Run.
    std::string word;
    // The words without an equals sign, in script order and without the line's first word.
    std::vector<std::string> args;
    // The words with an equals sign, split at the first one. A repeated key keeps its last value,
    // and iteration goes by key name, not by script order.
    std::map<std::string, std::string> keys;
};

// Wants exactly count numbers separated by commas: with a count of 3, "1,2,3" is accepted while
// "1,2" and "1,2,3,4" are not. out must have room for count values. After a failure it may hold
// the values that came before the bad one.
bool Floats(const std::string& text, int count, float* out)
{
    std::stringstream in(text);
    int n = 0;
    for (std::string p; std::getline(in, p, ',');)
    {
        double d = 0.0;
        // The test of n comes first and stops a surplus part from being written past the end of
        // out. The bound of 3.0e38 lies below the largest float, about 3.4e38, so the cast cannot
        // go out of range.
        if (n == count || !tool::ParseDouble(p, &d) || !std::isfinite(d) || std::fabs(d) > 3.0e38)
            return false;
        out[n++] = static_cast<float>(d);
    }
    return n == count;
}

// A whole decimal integer within 32 bits, signed or not.
bool Integer(const std::string& text, long long& out)
{
    // Eleven characters are enough for -2147483648, the longest value in the range.
    if (text.empty() || text.size() > 11)
        return false;
    char* end = nullptr;
    errno = 0;
    out = std::strtoll(text.c_str(), &end, 10);
    // The text must be used up completely, so "12x" is refused. The range joins the signed and the
    // unsigned 32-bit ranges, because callers cast to either; -1 and 4294967295 become the same 32
    // bits.
    return errno == 0 && end && *end == '\0' && out >= -2147483648LL && out <= 4294967295LL;
}

// The effect events a script may raise, with the kinds of their values: i an integer, e an entity
// (a display id, or - for none), f a float, s a name.
struct EventForm
{
    const char* name;
    // One letter for each value after the event's name, so the length of this text is also the
    // number of values wanted.
    const char* args;
    // Shown when the number of values is wrong.
    const char* usage;
};
// Check takes the count and kinds of the values from this table, while RaiseEvent has its own
// chain of the same names. A new event needs an entry in both; with the table entry alone it would
// pass the check and raise nothing.
const EventForm kEvents[] = {
    {"goalhoop", "i", "K"},
    {"targethoop", "i", "K"},
    {"attack", "iiee", "KIND SIDE ATTACKER VICTIM"},
    {"barge", "iee", "SIDE BARGER BARGED"},
    {"carrier", "iii", "ID TEAM INGOAL"},
    {"possession", "e", "ID|-"},
    {"passtarget", "ei", "ID|- ON"},
    {"kickoff", "ii", "ON FLAG"},
    {"highlight", "i", "MODE"},
    {"cutscene", "i", "PHASE"},
    {"chase", "i", "PHASE"},
    {"charge", "fe", "LEVEL ID"},
    {"resume", "", ""},
    {"matchstart", "", ""},
    {"anim", "sii", "NAME ID ON"},
    {"hooptrigger", "sii", "NODE K ON"},
};

// The comparison is exact and minds case; null means the name is unknown, and Check turns that
// into a refusal.
const EventForm* FindEvent(const std::string& name)
{
    for (const EventForm& e : kEvents)
        if (name == e.name)
            return &e;
    return nullptr;
}

// A colour as 0x-prefixed hex or decimal, within 32 bits.
bool Colour(const std::string& text, std::uint32_t& out)
{
    // Ten characters fit both 0xFFFFFFFF and 4294967295, the longest forms of a 32-bit value.
    if (text.empty() || text.size() > 10)
        return false;
    char* end = nullptr;
    errno = 0;
    // Base 0 lets the prefix choose: 0x10 and 16 give the same value, and by the same rule a
    // leading 0 means octal, so 010 is 8.
    const unsigned long long v = std::strtoull(text.c_str(), &end, 0);
    // strtoull accepts a minus sign and negates the number as unsigned, so a leading minus is
    // refused by a test of its own.
    if (errno != 0 || !end || *end != '\0' || v > 0xFFFFFFFFull || text[0] == '-')
        return false;
    out = static_cast<std::uint32_t>(v);
    return true;
}

// Checks a line's values; the reason when it is refused.
bool Check(const Line& l, std::string& reason)
{
    // Scratch room only: values are parsed here to prove them and parsed again from the same text
    // when the line runs. Four is the longest list these checks ask for, a quaternion; lights has
    // a larger array of its own.
    float v[4];
    std::uint64_t u = 0;
    if (l.word == "load" || l.word == "unload")
    {
        // The comma operator sets the reason and then yields false as the result; the other
        // refusals here have the same form. Only the line's shape is checked, so a file that does
        // not exist is found when the line runs.
        if (l.args.size() != 1 || !l.keys.empty())
            return reason = l.word + " wants FILE", false;
        return true;
    }
    if (l.word == "mount")
    {
        if (l.args.size() != 2 || !l.keys.empty())
            return reason = "mount wants CATEGORY FOLDER", false;
        return true;
    }
    if (l.word == "frame")
    {
        // The limit is the largest signed 64-bit value, and Run parses the time again with the
        // same one. Nothing here asks that times grow from one frame line to the next.
        if (l.args.size() != 1 || !tool::ParseUnsigned(l.args[0], ~0ull >> 1, &u))
            return reason = "frame wants MS", false;
        return true;
    }
    if (l.word == "trigger")
    {
        // The count is tested first, so the second value is read only when it exists.
        if (l.args.size() != 2 || (l.args[1] != "0" && l.args[1] != "1" && l.args[1] != "restart"))
            return reason = "trigger wants NAME 0|1|restart", false;
        return true;
    }
    if (l.word == "camera" || l.word == "locator")
    {
        // The first test makes a locator have exactly one plain word, its name; the second makes a
        // camera have none.
        if ((l.word == "locator") != (l.args.size() == 1) || (l.word == "camera" && !l.args.empty()))
            return reason = l.word == "locator" ? "locator wants NAME" : "camera takes keys only", false;
        for (const auto& [k, text] : l.keys)
        {
            // The key decides how many numbers are wanted: four for quat, one for fovv and hidden,
            // three for all others.
            const int n = k == "quat" ? 4 : (k == "fovv" || k == "hidden") ? 1 : 3;
            // Each word has its own set of keys. An unknown key is refused before its text is
            // parsed, so the count of 3 chosen for it above has no effect.
            const bool known = l.word == "camera" ? (k == "pos" || k == "look" || k == "up" || k == "fovv")
                                                  : (k == "pos" || k == "quat" || k == "hidden");
            if (!known || !Floats(text, n, v))
                return reason = "bad " + k + " '" + text + "'", false;
        }
        return true;
    }
    if (l.word == "spawn" || l.word == "remove")
    {
        long long v = 0;
        // An id must be a whole number from 0 to 4294967295, which Run casts to 32 bits. A remove
        // line takes no keys at all.
        if (l.args.size() != 1 || !Integer(l.args[0], v) || v < 0 || (l.word == "remove" && !l.keys.empty()))
            return reason = l.word == "spawn" ? "spawn wants ID kind=K team=T index=I" : "remove wants ID",
                   false;
        // All three keys may be left out; KeyWord then gives 0 for the missing ones.
        for (const auto& [k, text] : l.keys)
            if ((k != "kind" && k != "team" && k != "index") || !Integer(text, v) || v < 0)
                return reason = "bad " + k + " '" + text + "'", false;
        return true;
    }
    if (l.word == "event")
    {
        const EventForm* form = l.args.empty() ? nullptr : FindEvent(l.args[0]);
        if (!form)
            return reason = "unknown event '" + (l.args.empty() ? std::string() : l.args[0]) + "'", false;
        const std::string kinds = form->args;
        // The first plain word is the event's name, hence one more than the number of kinds:
        // "attack 0 1 5 -" has five words for the four kinds "iiee".
        if (l.args.size() != kinds.size() + 1 || !l.keys.empty())
            return reason = std::string("event ") + form->name + " wants " + form->usage, false;
        for (std::size_t i = 0; i < kinds.size(); ++i)
        {
            const std::string& a = l.args[i + 1];
            long long v = 0;
            float f = 0.0f;
            // A name is accepted as any word. An entity is a number or "-", a float must be
            // finite, and the remaining kind is a plain integer.
            const bool ok = kinds[i] == 's'   ? true
                            : kinds[i] == 'e' ? a == "-" || Integer(a, v)
                            : kinds[i] == 'f' ? Floats(a, 1, &f)
                                              : Integer(a, v);
            if (!ok)
                return reason = std::string("event ") + form->name + ": bad value '" + a + "'", false;
        }
        return true;
    }
    if (l.word == "lights")
    {
        // Hides the outer array because sun has six numbers, a direction and a colour, and would
        // overrun four.
        float v[6];
        if (!l.args.empty())
            return reason = "lights takes keys only", false;
        for (const auto& [k, text] : l.keys)
            if ((k != "ambient" && k != "sun") || !Floats(text, k == "sun" ? 6 : 3, v))
                return reason = "bad " + k + " '" + text + "'", false;
        return true;
    }
    if (l.word == "lists")
    {
        if (!l.args.empty() || !l.keys.empty())
            return reason = "lists takes nothing", false;
        return true;
    }
    long long n = 0;
    if (l.word == "acquire")
    {
        // n holds the layer while its range is tested and is then reused for the optional value.
        // The layer has to fit 16 bits because Run casts it to that width; the value may use the
        // full 32.
        if (l.args.size() < 2 || l.args.size() > 3 || !l.keys.empty() || !Integer(l.args[1], n) || n < 0 ||
            n > 0xFFFF || (l.args.size() == 3 && (!Integer(l.args[2], n) || n < 0)))
            return reason = "acquire wants NAME LAYER [VALUE]", false;
        return true;
    }
    if (l.word == "release")
    {
        // A handle is cast to 16 bits when the line runs, so a larger number must stop here or it
        // would name a different handle.
        if (l.args.size() != 1 || !l.keys.empty() || !Integer(l.args[0], n) || n < 0 || n > 0xFFFF)
            return reason = "release wants H", false;
        return true;
    }
    if (l.word == "draw")
    {
        const bool path = l.args.size() == 2 && (l.args[1] == "static" || l.args[1] == "coloured" ||
                                                 l.args[1] == "lit" || l.args[1] == "skinned");
        std::uint32_t c = 0;
        // At most one key is allowed, and if there is one it must be colour, so keys.at is reached
        // only when that key exists.
        if (!path || !Integer(l.args[0], n) || n < 0 || n > 0xFFFF || l.keys.size() > 1 ||
            (l.keys.size() == 1 && (!l.keys.count("colour") || !Colour(l.keys.at("colour"), c))))
            return reason = "draw wants H static|coloured|lit|skinned [colour=C]", false;
        return true;
    }
    if (l.word == "tube")
    {
        std::uint32_t c = 0;
        if (l.args.size() != 4 || !l.keys.empty() || !Floats(l.args[0], 3, v) || !Floats(l.args[1], 3, v) ||
            !Floats(l.args[2], 1, v) || !Colour(l.args[3], c))
            return reason = "tube wants FROM TO SIZE COLOUR", false;
        return true;
    }
    if (l.word == "cmd")
    {
        // Looks at the raw rest of the line and not at args, because the command runner gets the
        // text as written, including words with an equals sign.
        if (l.rest.empty())
            return reason = "cmd wants a command line", false;
        return true;
    }
    return reason = "unknown line '" + l.word + "'", false;
}

// A missing key counts as 0. Check has already refused text that is no number and negative values,
// so the cast loses nothing.
std::uint32_t KeyWord(const Line& l, const char* key)
{
    long long v = 0;
    const auto it = l.keys.find(key);
    return it != l.keys.end() && Integer(it->second, v) ? static_cast<std::uint32_t>(v) : 0u;
}

// Raises one checked event line; entities are actors of the display ids given.
void RaiseEvent(const Line& l)
{
    // Values are numbered from 1 here, as in args, but the entity array counts from 0, so value i
    // belongs to entity i - 1. For "attack 0 1 5 -" v is {0, 0, 1, 5, 0}; entity[2] points to an
    // actor with display id 5 and entity[3] stays null for the dash.
    const std::string& name = l.args[0];
    std::vector<long long> v(l.args.size(), 0);
    // The actors are locals, so the entity pointers inside an event are valid only until this
    // function returns.
    EventActor actors[4];
    const EventActor* entity[4] = {};
    // Integer runs for every value, so v is filled throughout; the bound of 4 protects the two
    // arrays. A plain integer gets an actor as well, which its event does not use.
    for (std::size_t i = 1; i < l.args.size(); ++i)
        if (Integer(l.args[i], v[i]) && i - 1 < 4)
        {
            actors[i - 1].displayId = static_cast<std::int32_t>(v[i]);
            entity[i - 1] = &actors[i - 1];
        }
    const auto i32 = [&](std::size_t i) { return static_cast<std::int32_t>(v[i]); };
    // Any value other than 0 becomes 1, so "kickoff 5 0" raises the flags 1 and 0.
    const auto u8 = [&](std::size_t i) { return static_cast<std::uint8_t>(v[i] != 0); };
    if (name == "goalhoop")
        Router::Raise(GoalHoopEvent{i32(1)});
    else if (name == "targethoop")
        Router::Raise(AttackingTeamEvent{i32(1)});
    else if (name == "attack")
        Router::Raise(AttackEvent{i32(1), i32(2), entity[2], entity[3]});
    else if (name == "barge")
        Router::Raise(BargeEvent{0, i32(1), entity[1], entity[2]});
    else if (name == "carrier")
        Router::Raise(
            BallCarrierEvent{static_cast<std::uint32_t>(v[1]), static_cast<std::uint32_t>(v[2]), 0, u8(3)});
    else if (name == "possession")
        Router::Raise(PossessionEvent{entity[0], 0, 1, 0});
    else if (name == "passtarget")
        Router::Raise(PassTargetEvent{entity[0], u8(2)});
    else if (name == "kickoff")
        Router::Raise(KickOffEvent{u8(1), u8(2)});
    else if (name == "highlight")
        Router::Raise(HighlightModeEvent{u8(1)});
    else if (name == "cutscene")
    {
        // Cleared first, so the fields that a script cannot set are zero. The anim event below is
        // cleared in the same way.
        CutSceneEvent e{};
        e.state = static_cast<std::uint32_t>(v[1]);
        Router::Raise(e);
    }
    else if (name == "chase")
    {
        SeekerChaseEvent e;
        e.phase = static_cast<std::uint32_t>(v[1]);
        Router::Raise(e);
    }
    else if (name == "charge")
    {
        // The level is parsed as a float from the text, because Integer refuses something like 0.5
        // and v cannot hold it.
        float level = 0.0f;
        Floats(l.args[1], 1, &level);
        Router::Raise(SeekerChargeEvent{level, entity[1]});
    }
    else if (name == "resume")
        Router::Raise(PlayResumeEvent{});
    else if (name == "matchstart")
        Router::Raise(MatchStartEvent{});
    else if (name == "anim")
    {
        AnimParticleTriggerEvent e{};
        // Points into the script line, which Run keeps for the whole run.
        e.name = l.args[1].c_str();
        e.userId = i32(2);
        e.on = u8(3);
        Router::Raise(e);
    }
    else if (name == "hooptrigger")
        Router::Raise(HoopEffectTriggerEvent{l.args[1].c_str(), i32(2), u8(3)});
}

// Lives through the whole run: a camera line changes only the keys it names, and every later frame
// uses the result.
struct Camera
{
    Vec4 pos{0.0f, 0.0f, -10.0f, 0.0f};
    Vec4 look{0.0f, 0.0f, 0.0f, 0.0f}; // the point looked at
    Vec4 up{0.0f, 1.0f, 0.0f, 0.0f};
    // The full vertical angle in degrees; PrepareView halves it and turns it into radians.
    float fovv = 60.0f;
};

// Gives fallback when the key is missing. Camera lines pass the present value, which keeps it,
// while locator lines pass zero.
Vec4 Key3(const Line& l, const char* k, Vec4 fallback)
{
    float v[3];
    const auto it = l.keys.find(k);
    return it != l.keys.end() && Floats(it->second, 3, v) ? Vec4{v[0], v[1], v[2], 0.0f} : fallback;
}

// The frame's view: the region, its perspective and camera matrices, and the view matrix.
RenderView PrepareView(const Camera& c, const Options& o)
{
    // Called once per frame between Scene::Begin and Scene::End, because it pushes the view matrix
    // into the open scene. The result serves all draws of that frame.
    RenderView view;
    view.region =
        RenderRegionManager::CreateRegion("fullscreen", 0, 0, o.width, o.height, 0x36, 0, 48, 512, 512);
    RenderRegionManager::SetActiveRenderRegion(view.region);
    RenderCamera& cam = view.camera;
    cam.SetDefaults();
    cam.position = c.pos;
    // The difference is not normalised here: the default camera at z = -10 looking at the origin
    // gives (0, 0, 10).
    cam.forward = Vec4{c.look.x - c.pos.x, c.look.y - c.pos.y, c.look.z - c.pos.z, 0.0f};
    cam.up = c.up;
    cam.aspect = static_cast<float>(o.width) / static_cast<float>(o.height);
    // Dividing by 360 instead of 180 also halves the angle: 60 degrees becomes about 0.524
    // radians, which is 30 degrees.
    cam.verticalHalfAngle = c.fovv * 3.14159265f / 360.0f;
    // The aspect ratio scales the tangent and not the angle. For 60 degrees at 640x480, tan 30 =
    // 0.577 times 1.333 is 0.770, so the horizontal half angle is about 37.6 degrees.
    cam.horizontalHalfAngle = std::atan(std::tan(cam.verticalHalfAngle) * cam.aspect);
    // The same near and far distances are passed to SetRegionPerspective below; change both places
    // together or the camera and the region disagree.
    cam.nearDist = 0.25f;
    cam.farDist = 1000.0f;
    // Has to run after all the fields above are set and before view and the projection are read
    // from the camera.
    cam.Update();
    Matrix44 device;
    RenderRegionManager::SetRegionPerspective(view.region, &device, c.fovv, cam.aspect, 0.25f, 1000.0f);
    view.view = cam.view;
    Matrix44 projection;
    cam.Projection(projection);
    // The view comes first in the product: with positions in row 3, points are row vectors and
    // pass through the left matrix first.
    Matrix44_Multiply(view.view, projection, view.viewProjection);
    view.screenProjection = view.viewProjection;
    // The order of this array is the index that CameraMatrix takes: view, view projection, screen
    // projection. An index without a matrix yields null and is skipped.
    const Matrix44* matrices[3] = {&view.view, &view.viewProjection, &view.screenProjection};
    for (int i = 0; i < 3; ++i)
        if (Matrix44* m = RenderRegionManager::CameraMatrix(view.region, i))
            *m = *matrices[i];
    // The draw paths take this pushed matrix, not view.view itself.
    view.frameView = Scene::PushMatrix(view.view);
    view.index = 1;
    return view;
}

// Walks the emitter list twice, because the frame line with the totals has to come before the
// particle lines.
void PrintFrame(int number, std::uint64_t now)
{
    ParticleSystem& ps = ParticleSystem::Get();
    ParticlePools& pools = ps.Pools();
    int used = 0, active = 0;
    for (const ParticleEmitter* e = pools.UsedEmitters(); e; e = e->listNext)
    {
        ++used;
        // An emitter counts as active only when it is both active and on.
        active += e->active && e->on ? 1 : 0;
    }
    std::printf("frame=%d time=%llu emitters=%d active=%d buckets=%d particles=%d records=%d\n", number,
                static_cast<unsigned long long>(now), used, active, pools.UsedBucketCount(),
                ps.LastParticles(), ps.LastRecords());
    for (ParticleEmitter* e = pools.UsedEmitters(); e; e = e->listNext)
    {
        // Such an emitter is part of the totals above but has nothing to evaluate its particles
        // by, so it prints no particle lines.
        if (!e->descriptor || !e->descriptor->payload.behaviour)
            continue;
        for (ParticleBucket* b = e->chain; b; b = b->chainNext)
        {
            // Rewinds the bucket, whose cursor may stand anywhere after rendering. Without this,
            // Next could start in the middle and particles would be missing from the output.
            b->Restart();
            // Next fills s for the time now and moves the cursor on, so the slot just read is
            // cursor - 1.
            for (ParticleState s; b->Next(now, s);)
                std::printf("particle emitter=%d desc=%s bucket=%d slot=%u pos=%s colour=%s rot=%s size=%s\n",
                            e->index, H(e->descriptor->key).c_str(), b->index, b->cursor - 1,
                            V(Vec4{s.x, s.y, s.z, 0.0f}).c_str(), H(s.colour).c_str(), F(s.rotation).c_str(),
                            F(s.halfSize).c_str());
        }
    }
}

// A draw a script queued for the next frame.
struct PendingDraw
{
    std::uint16_t handle = 0;
    // One of static, coloured, lit and skinned; Check lets no other word through.
    std::string path;
    // All four channels at 128, which is 1.0 in these packed colours, so a draw without a colour
    // is left untinted.
    std::uint32_t colour = 0x80808080u;
};

// A unit quad about the origin in the immediate format, built this frame.
Primitive* UnitQuad(std::uint32_t colour)
{
    // The corners run top left, bottom left, bottom right, top right, the same as in SkinnedQuad.
    // The call needs an open scene, and the result may be null, which Draw tests for.
    PrimitiveBuilder b;
    Scene::BeginPrimitive(b, kImmediateFormat);
    EngineVertex v[4] = {};
    const float xs[4] = {-0.5f, -0.5f, 0.5f, 0.5f};
    const float ys[4] = {0.5f, -0.5f, -0.5f, 0.5f};
    for (int i = 0; i < 4; ++i)
    {
        v[i].x = xs[i];
        v[i].y = ys[i];
        // The vertices hold ARGB while the script's colour has its first channel in the low byte,
        // so it is converted here.
        v[i].colour = ConvertColourToArgb(colour);
        // The first coordinate is 4096 at the right corners, 2 and 3, and the second at the lower
        // corners, 1 and 2; elsewhere both are 0.
        SetPackedTexCoords(v[i], i >= 2 ? 4096u : 0u, i == 1 || i == 2 ? 4096u : 0u);
    }
    Scene::DrawQuad(v, b);
    // The vertices are committed before the primitive is handed to a draw path.
    Scene::CommitVertices();
    return b.primitive;
}

// The same quad as a skinned mesh in loaded data: position, normal, texture coordinates and the
// bone byte, every vertex on palette matrix 0.
const Primitive& SkinnedQuad()
{
    // Built on the first call and kept for the life of the process; later calls return the same
    // primitive. The empty vertex list is the sign that nothing has been built yet.
    static std::vector<std::uint8_t> vertices, indices;
    static Primitive p;
    if (vertices.empty())
    {
        // Eight floats take 32 bytes and the last 4 hold the bone byte and padding. The array
        // starts cleared, which is what puts every vertex on matrix 0.
        constexpr int kStride = 36;
        const float xs[4] = {-0.5f, -0.5f, 0.5f, 0.5f};
        const float ys[4] = {0.5f, -0.5f, -0.5f, 0.5f};
        for (int i = 0; i < 4; ++i)
        {
            std::uint8_t v[kStride] = {};
            // Position, then the normal (0, 0, -1), then texture coordinates that run from 0 to 1:
            // the top left corner (-0.5, 0.5) gets (0, 0) and the bottom right one gets (1, 1).
            const float f[8] = {xs[i], ys[i], 0.0f, 0.0f, 0.0f, -1.0f, xs[i] + 0.5f, 0.5f - ys[i]};
            std::memcpy(v, f, sizeof f);
            vertices.insert(vertices.end(), v, v + kStride);
        }
        // Two triangles, 0-3-1 and 1-3-2, share the edge between corners 1 and 3. Each index is
        // stored as 16 bits with the low byte first, so 3 becomes the bytes 3 and 0.
        for (const std::uint16_t i : {0, 3, 1, 1, 3, 2})
            indices.insert(indices.end(), {static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(i >> 8)});
        p.vertexBuffer = kLoadedDataBuffer;
        p.indexBuffer = kLoadedDataBuffer;
        p.vertexData = vertices;
        p.indexData = indices;
        // These counts describe the arrays above: 4 vertices of kStride bytes, and 6 indices for 2
        // triangles. A change to the mesh has to keep them in step.
        p.vertexCount = 4;
        p.indexCount = 6;
        p.primitiveCount = 2;
        p.stride = kStride;
        p.type = kPrimitiveTriangleList;
    }
    return p;
}

// Queues one draw through its path; a line per pass it queued goes to out.
void Draw(const PendingDraw& d, const RenderView& view, std::vector<std::string>& out)
{
    // Submits the draw first and then works out, from the same groper state, what each pass
    // showed. The lines are collected rather than printed because they come after the frame's
    // particle, trail and light lines.
    GropersComponent& g = GropersComponent::Get();
    const bool skinned = d.path == "skinned";
    const Matrix44 identity = Matrix44_Identity();
    // The skinned path uses its own mesh with a single identity bone matrix and ignores the
    // script's colour. The other paths build a fresh quad; if that gives null nothing is drawn,
    // yet the lines below are still made.
    if (skinned)
        g.DrawSkinnedMesh(d.handle, &SkinnedQuad(), view.frameView, &identity, 1, nullptr, 0);
    else if (Primitive* quad = UnitQuad(d.colour))
    {
        if (d.path == "coloured")
            g.DrawMeshColoured(d.handle, quad, view.frameView, nullptr, d.colour, 0);
        else if (d.path == "lit")
            g.DrawMeshLit(d.handle, quad, Scene::PushMatrixAndLights(view.view, LightSet{}), nullptr, 0);
        else
            g.DrawMesh(d.handle, quad, view.frameView, nullptr, 0);
    }
    // A colour from the script is reported for the coloured path only; for the others the neutral
    // 0x80808080 stands in this field.
    const std::uint32_t plain = d.path == "coloured" ? d.colour : 0x80808080u;
    GroperMaterial* m = GroperDirector::BoundMaterial(d.handle);
    // A handle without a script has a single material and gets one line as stage 0. If it has no
    // material either, it gets no line.
    if (!GroperDirector::HasScript(d.handle) || !m)
    {
        if (const MaterialHandle material = GroperDirector::GetMaterial(d.handle))
            out.push_back("groper h=" + std::to_string(d.handle) + " stage=0 material=" +
                          std::to_string(material) + " frame=0 colour=" + H(plain) + " tex=0");
        return;
    }
    for (int k = 0; k < m->stageCount && k < GroperMaterial::kStages; ++k)
    {
        // EvaluateColour writes its result into the stage it is given, so a copy is evaluated and
        // the live stage keeps its own state.
        GroperStage copy = *m->stages[k];
        const bool used = GroperEngine::EvaluateColour(copy, g.Seconds());
        // Packs the first channel into the low byte: {255, 128, 0, 128} becomes 0x800080FF. The
        // fourth channel is cast before its shift by 24 so that a value of 128 or more does not
        // land in the sign bit of an int.
        const std::uint32_t colour = used ? static_cast<std::uint32_t>(copy.colour[0]) | copy.colour[1] << 8 |
                                                copy.colour[2] << 16 |
                                                static_cast<std::uint32_t>(copy.colour[3]) << 24
                                          : plain;
        // A stage with texture modifiers reports a texture matrix, except on the skinned path when
        // the stage's own colour is in use.
        const bool matrix = copy.texModCount != 0 && !(skinned && used);
        out.push_back("groper h=" + std::to_string(d.handle) + " stage=" + std::to_string(k) + " material=" +
                      std::to_string(GroperDirector::GetStageMaterial(d.handle, k, copy.currentFrame)) +
                      " frame=" + std::to_string(copy.currentFrame) + " colour=" + H(colour) +
                      " tex=" + (matrix ? "1" : "0"));
    }
}

// Runs a cmd line; a line the tree refuses is named on standard error.
class CommandSink final : public CLIErrorSink
{
public:
    // Messages go to standard error so that standard output holds only the printed lines. The run
    // then carries on with the next script line.
    void UnrecognisedCommand(const char* text) override
    {
        std::fprintf(stderr, "unknown command: %s\n", text);
    }
    void BadParams(const char* text) override { std::fprintf(stderr, "bad parameters: %s\n", text); }
};

// A failure while the lines run, such as a load of a missing file, ends the run at that line with
// its status; the frames before it have already been printed.
int Run(const tool::Args& args)
{
    Options o;
    int status = 0;
    if (!ParseOptions(args, o, status))
        return status;
    const std::string& file = args.operands[0];
    if (const int refused = tool::CheckReadable(file))
        return refused;
    std::vector<std::uint8_t> bytes;
    if (!tool::ReadWholeFile(file, &bytes))
        return tool::SystemError(file, errno);
    std::vector<Line> lines;
    std::stringstream in(std::string(bytes.begin(), bytes.end()));
    int number = 0;
    for (std::string text; std::getline(in, text);)
    {
        // Blank and comment lines count too, so the number in a refusal is the one an editor
        // shows.
        ++number;
        // A # ends the line wherever it stands, even in the middle of a word, so names and cmd
        // lines cannot contain one.
        const std::size_t hash = text.find('#');
        std::stringstream words(hash == std::string::npos ? text : text.substr(0, hash));
        Line l;
        l.number = number;
        if (!(words >> l.word))
            continue;
        {
            // The text after the first word is taken whole, for cmd lines, and trimmed at both
            // ends. The carriage return goes too, since getline leaves it on lines that end in CR
            // LF.
            std::string rest;
            std::getline(words, rest);
            const std::size_t first = rest.find_first_not_of(" \t");
            l.rest = first == std::string::npos ? std::string() : rest.substr(first);
            while (!l.rest.empty() &&
                   (l.rest.back() == '\r' || l.rest.back() == ' ' || l.rest.back() == '\t'))
                l.rest.pop_back();
            // The getline above has read to the end of the stream and left its state set, so
            // extraction would fail at once. The state is cleared and the trimmed rest becomes the
            // new text.
            words.clear();
            words.str(l.rest);
        }
        for (std::string w; words >> w;)
        {
            // "locator HEAD pos=0,1,0 hidden=1" gives the plain word HEAD and the keys pos and
            // hidden. A file or name with an equals sign in it would end up among the keys.
            const std::size_t eq = w.find('=');
            if (eq == std::string::npos)
                l.args.push_back(w);
            else
                l.keys[w.substr(0, eq)] = w.substr(eq + 1);
        }
        std::string reason;
        // Returns before a Session exists, so a mistake in the last line means that none of the
        // lines take effect.
        if (!Check(l, reason))
            return tool::Refused(file, "line " + std::to_string(number) + ": " + reason);
        lines.push_back(std::move(l));
    }
    // Load and mount paths are relative to this folder, wherever the tool is started from.
    const std::filesystem::path folder = std::filesystem::path(file).parent_path();
    Session session;
    std::string error;
    // A script named without a folder has an empty parent path, and "." stands in for it; an empty
    // root would leave the file system and mounts switched off.
    if (!session.Open(o, error, folder.empty() ? std::string(".") : folder.string()))
        return tool::Failure("no device");
    ParticleSystem& ps = ParticleSystem::Get();
    Camera camera;
    // Counts the frame lines, whatever their times; frame= in the output and the frame number of
    // --shot both use it.
    int frames = 0;
    // Draws and tubes are collected here because they need an open scene and a view, which exist
    // only while a frame line runs.
    std::vector<PendingDraw> draws;
    std::vector<TubeSegment> tubes;
    for (const Line& l : lines)
    {
        if (l.word == "load" || l.word == "unload")
        {
            // The joined text is also the key in g_loaded, so an unload must spell the file just
            // as its load did. An absolute name replaces the folder, as the path operator defines.
            const std::string path = (folder / l.args[0]).string();
            if (l.word == "unload")
                UnloadFile(path);
            else if (const int s = LoadFile(path, path))
                return s;
        }
        else if (l.word == "mount")
        {
            // The joined path serves the checks and messages. Mount gets the folder as written,
            // since the data root is already the script's folder.
            const std::string path = (folder / l.args[1]).string();
            std::error_code ec;
            // A path that exists but is no folder and one that does not exist get different
            // messages. The checks report through ec and not errno, so ENOENT is passed by hand.
            if (!std::filesystem::is_directory(path, ec))
                return std::filesystem::exists(path, ec) ? tool::FileError(path, "not a folder")
                                                         : tool::SystemError(path, ENOENT);
            if (!session.Mount(l.args[0], l.args[1]))
                return tool::FileError(path, "cannot mount the folder");
        }
        else if (l.word == "camera")
        {
            // The present value is the fallback, so keys left out keep what an earlier camera line
            // set.
            camera.pos = Key3(l, "pos", camera.pos);
            camera.look = Key3(l, "look", camera.look);
            camera.up = Key3(l, "up", camera.up);
            float f = camera.fovv;
            // An angle outside 0 to 180 is ignored and the former one stays; at 180 the tangent of
            // the half angle in PrepareView would have no finite value.
            if (l.keys.count("fovv") && Floats(l.keys.at("fovv"), 1, &f) && f > 0.0f && f < 180.0f)
                camera.fovv = f;
        }
        else if (l.word == "locator")
        {
            // The tool keeps this reference for the run.
            auto* e = ps.Locators().FindOrAdd(l.args[0].c_str());
            // Without an entry there is nothing to place, so the line is passed over and the
            // script goes on.
            if (!e)
                continue;
            // Unlike the camera, a locator's frame is built anew by each line: without quat it has
            // no rotation and without pos it returns to the origin.
            Matrix44 m = Matrix44_Identity();
            float q[4] = {0, 0, 0, 1};
            if (l.keys.count("quat"))
                Floats(l.keys.at("quat"), 4, q);
            Quat_ToMatrix44(m, Quat{q[0], q[1], q[2], q[3]});
            const Vec4 p = Key3(l, "pos", Vec4{});
            // The position is written into row 3 after the rotation has been converted into the
            // same matrix.
            m.m[3][0] = p.x;
            m.m[3][1] = p.y;
            m.m[3][2] = p.z;
            ps.LocatorManager().SetFrame(e, m);
            // Without the key the entry keeps its hidden state. The text itself is compared, so 0
            // shows the locator and other values hide it.
            if (l.keys.count("hidden"))
                e->payload.hidden = l.keys.at("hidden") == "0" ? 0 : 1;
        }
        else if (l.word == "trigger")
        {
            // Check allows only 0, 1 and restart, so what is neither restart nor 1 here is 0.
            if (l.args[1] == "restart")
                ps.TriggerManager().Restart(l.args[0].c_str());
            else
                ps.TriggerManager().SetByName(l.args[0].c_str(), l.args[1] == "1" ? 1 : 0);
        }
        else if (l.word == "spawn" || l.word == "remove")
        {
            long long id = 0;
            Integer(l.args[0], id);
            // No entity object is made or destroyed; the components learn of the spawn or removal
            // from the event alone.
            if (l.word == "remove")
                Router::Raise(EntityUnloadEvent{static_cast<std::uint32_t>(id)});
            else
            {
                EntityLoadEvent e;
                e.descIndex = static_cast<std::uint32_t>(id);
                // Keys missing from the spawn line reach the event as 0.
                e.actorKind = KeyWord(l, "kind");
                e.descWord = KeyWord(l, "team");
                e.number = KeyWord(l, "index");
                Router::Raise(e);
            }
        }
        else if (l.word == "event")
            RaiseEvent(l);
        else if (l.word == "lights")
        {
            // Every lights line replaces the complete set, so a key left out means black and not
            // the earlier value.
            float a[3] = {0, 0, 0}, sun[6] = {0, 0, 0, 0, 0, 0};
            if (l.keys.count("ambient"))
                Floats(l.keys.at("ambient"), 3, a);
            if (l.keys.count("sun"))
                Floats(l.keys.at("sun"), 6, sun);
            StadiumLightSet set{};
            set.ambient = Vec4{a[0], a[1], a[2], 1.0f};
            // The first three numbers of sun are the direction and the last three its colour:
            // sun=0,-1,0,1,1,0.5 points down with a slightly yellow light. The other entries of
            // the set stay cleared.
            set.entries[0].direction = Vec4{sun[0], sun[1], sun[2], 0.0f};
            set.entries[0].colour = Vec4{sun[3], sun[4], sun[5], 0.0f};
            StadiumLights::SetStadiumLightSet(set);
        }
        else if (l.word == "lists")
            PrintLists();
        else if (l.word == "acquire")
        {
            long long layer = 0, value = 0;
            Integer(l.args[1], layer);
            if (l.args.size() == 3)
                Integer(l.args[2], value);
            // Set again before each acquire because the name is looked up in the current category,
            // which other lines may have changed.
            ResourceManager::SetCategory("fx");
            std::printf("handle=%u\n",
                        GroperDirector::Acquire(static_cast<std::uint32_t>(value), l.args[0].c_str(),
                                                static_cast<std::uint16_t>(layer)));
        }
        else if (l.word == "release")
        {
            long long h = 0;
            Integer(l.args[0], h);
            // A release acts at once, while a draw waits for the next frame line. Releasing a
            // handle between its draw and that frame means the draw is made with a released
            // handle.
            GroperDirector::Release(static_cast<std::uint16_t>(h));
        }
        else if (l.word == "draw")
        {
            long long h = 0;
            Integer(l.args[0], h);
            PendingDraw d;
            d.handle = static_cast<std::uint16_t>(h);
            d.path = l.args[1];
            // Without the key the neutral colour from PendingDraw stays.
            if (l.keys.count("colour"))
                Colour(l.keys.at("colour"), d.colour);
            draws.push_back(d);
        }
        else if (l.word == "tube")
        {
            float from[3], to[3], size = 0.0f;
            TubeSegment t;
            // Check has already accepted these four texts, so the parses here cannot fail and
            // their results are not tested.
            Floats(l.args[0], 3, from);
            Floats(l.args[1], 3, to);
            Floats(l.args[2], 1, &size);
            Colour(l.args[3], t.colour);
            t.start = Vec4{from[0], from[1], from[2], 0.0f};
            t.end = Vec4{to[0], to[1], to[2], 0.0f};
            t.size = size;
            tubes.push_back(t);
        }
        else if (l.word == "cmd")
        {
            CommandSink sink;
            CLIRegistry::Get().ExecuteString(l.rest.c_str(), &sink);
        }
        else if (l.word == "frame")
        {
            // The limit is the one Check used, so this parse succeeds and now is the script's
            // time.
            std::uint64_t now = 0;
            tool::ParseUnsigned(l.args[0], ~0ull >> 1, &now);
            // The effect components in the render system's pass order.
            ps.Update(nullptr, &now);
            TubeRender::Get().Update(nullptr, &now);
            GropersComponent::Get().Update(nullptr, &now);
            TrailSystem::Get().Update(nullptr, &now);
            FXLightSystem::Get().Update(nullptr, &now);
            std::vector<std::string> passes;
            // When no scene can begin, the updates have still run and the frame's lines are still
            // printed; only the drawing is left out.
            if (Scene::Begin())
            {
                // The view comes first because everything drawn below takes it, and it pushes a
                // matrix into the scene that has just begun.
                RenderView view = PrepareView(camera, o);
                ps.Render(&view, &now);
                for (const TubeSegment& t : tubes)
                    TubeRender::Get().DrawTube(view, t);
                GropersComponent::Get().Render(&view, &now);
                for (const PendingDraw& d : draws)
                    Draw(d, view, passes);
                TrailSystem::Get().Render(&view, &now);
                FXLightSystem::Get().Render(&view, &now);
                Scene::End();
            }
            // Cleared even when no scene began, so a queued draw or tube belongs to one frame line
            // and is not carried to the next.
            draws.clear();
            tubes.clear();
            // Raised before printing and before the shots are compared, so the first frame is
            // number 1.
            ++frames;
            PrintFrame(frames, now);
            PrintTrailsAndLights(now);
            // The groper lines were collected while drawing and are printed only now, after the
            // particles, trails and lights, which keeps the order of a frame's output fixed.
            for (const std::string& p : passes)
                std::printf("%s\n", p.c_str());
            for (const std::string& d : session.dump)
                std::printf("%s\n", d.c_str());
            // Emptied so that the next frame prints only its own records.
            session.dump.clear();
            // Flushed per frame, so a reader at the other end of a pipe has all finished frames
            // even if a later line ends the process.
            std::fflush(stdout);
            // The whole list is searched each time, because one frame may have several files. A
            // number beyond the last frame writes nothing and gives no message.
            for (const auto& [n, path] : o.shots)
                if (n == frames && !session.Shot(path, error))
                    return tool::FileError(path, error);
        }
    }
    return 0;
}

// Reads the file's bytes directly and needs no Session or device.
int Pop(const tool::Args& args)
{
    const std::string& file = args.operands[0];
    if (const int refused = tool::CheckReadable(file))
        return refused;
    std::vector<std::uint8_t> bytes;
    if (!tool::ReadWholeFile(file, &bytes))
        return tool::SystemError(file, errno);
    const auto size = static_cast<std::uint32_t>(bytes.size());
    // Has to pass before anything below runs: the offsets read from the file are used as they are,
    // with no further bounds tests.
    if (const char* reason = ParticleLocatorFileCheck(bytes.data(), size))
        return tool::Refused(file, reason);
    // Copies the four bytes instead of casting the pointer, since an offset in a file need not be
    // aligned for a 32-bit read.
    const auto word = [&](std::uint32_t at)
    {
        std::uint32_t w = 0;
        std::memcpy(&w, bytes.data() + at, 4);
        return w;
    };
    // The words at 8, 12 and 16 are the number of locators, the offset of the name table and the
    // offset of the frames.
    const std::uint32_t n = word(8), names = word(12), frames = word(16);
    std::printf("locators=%u\n", n);
    for (std::uint32_t i = 0; i < n; ++i)
    {
        float f[16];
        // A frame is 16 floats or 64 bytes, so the third one, with i = 2, starts 128 bytes after
        // the first.
        std::memcpy(f, bytes.data() + frames + i * 64, sizeof f);
        std::string frame;
        for (int k = 0; k < 16; ++k)
            frame += (k ? "," : "") + F(f[k]);
        // The name table holds one 32-bit offset per locator, counted from the start of the file,
        // to text that ends in a zero byte. The entry for i = 1 lies at names + 4.
        std::printf("locator %s frame=%s\n",
                    reinterpret_cast<const char*>(bytes.data() + word(names + i * 4)), frame.c_str());
    }
    return 0;
}

// A template with every keyword of every block kind, each block of its own kind named once.
std::string EveryKeywordTemplate()
{
    using L = std::vector<std::pair<std::string, std::string>>;
    // The keywords are grouped by the kind of value they take: three numbers, one number, and
    // none.
    L behaviour;
    for (const char* k : {"ACC_BASE", "ACC_VARIANCE", "POS_BASE", "POS_VARIANCE", "VEL_BASE", "VEL_VARIANCE",
                          "RING_RADIUS", "ACC_CLAMP_MIN", "POS_CLAMP_MIN", "VEL_CLAMP_MIN", "ACC_CLAMP_MAX",
                          "POS_CLAMP_MAX", "VEL_CLAMP_MAX"})
        behaviour.push_back({k, "1 -2 0.5"});
    for (const char* k : {"VEL_THRESH",
                          "ALPHA_FADEIN",
                          "ALPHA_FADEOUT",
                          "SIZE_BASE",
                          "SIZE_VARIANCE",
                          "SIZE_VEL_BASE",
                          "SIZE_VEL_VARIANCE",
                          "SIZE_ACC_BASE",
                          "SIZE_ACC_VARIANCE",
                          "SIZE_CLAMP_MIN",
                          "SIZE_CLAMP_MAX",
                          "EMISSION_RATE_BASE",
                          "EMISSION_RATE_VARIANCE",
                          "EMISSION_RATE_CLAMP_MIN",
                          "EMISSION_RATE_CLAMP_MAX",
                          "EMISSION_RATE_VEL_SCALE",
                          "LIFE_BASE",
                          "LIFE_VARIANCE",
                          "LIFE_CLAMP_MIN",
                          "LIFE_CLAMP_MAX",
                          "ROT_BASE",
                          "ROT_VARIANCE",
                          "ROT_VEL_BASE",
                          "ROT_VEL_VARIANCE",
                          "ROT_ACC_BASE",
                          "ROT_ACC_VARIANCE",
                          "ROT_VEL_CLAMP",
                          "ROT_ACC_CLAMP",
                          "SCALER_ADD",
                          "SCALER_MUL",
                          "SCALER_CLAMP_MIN",
                          "SCALER_CLAMP_MAX"})
        behaviour.push_back({k, "0.5"});
    // These are switches: the keyword alone is the setting, so its value is empty.
    for (const char* k : {"DO_ROTATE", "DO_REVERSE", "DO_RADIAL"})
        behaviour.push_back({k, ""});
    // The blocks are tied together by name: the descriptor refers to ALL_B, ALL_M and ALL_W, so
    // renaming a block means changing the descriptor too.
    return ParticleTemplateWriter::Write({
        {"BEHAVIOUR", "ALL_B", behaviour},
        {"WAVEFORM", "ALL_W",
         L{{"TYPE", "TRIANGLE"},
           {"BASE", "0.1"},
           {"PHASE", "0.25"},
           {"FREQ", "2"},
           {"AMP", "1"},
           {"CLAMP_MIN", "0"},
           {"CLAMP_MAX", "2"}}},
        {"MATERIAL", "ALL_M",
         L{{"TEXTURE", "fx_spark"},
           {"LAYER", "3"},
           {"FRAME_MASK", "8"},
           {"BLEND_MODE", "SRCALPHA_ADD"},
           {"ALPHA_TEST_ENABLE", "1"},
           {"ALPHA_TEST_MODE", "GREATER"},
           {"ALPHA_TEST_VALUE", "16"},
           {"ALPHA_TEST_FAIL_MODE", "1"},
           {"DEST_ALPHA_TEST_ENABLE", "0"},
           {"Z_TEST_ENABLE", "1"},
           {"Z_TEST_MODE", "3"},
           {"Z_WRITE_ENABLE", "0"}}},
        {"DESCRIPTOR", "ALL_D",
         L{{"BEHAVIOUR", "ALL_B"},
           {"MATERIAL", "ALL_M"},
           {"RGBA", "10 20 30 128"},
           {"WAVEFORM_RGB", "ALL_W"},
           {"WAVEFORM_ALPHA", "ALL_W"},
           {"LOCATOR_PARENT", "ACTOR.TEAM1.!SEEKER"},
           {"LOCATOR", "HEAD"},
           {"LOCATOR_NODE", "HEAD"},
           {"TRIGGER_PARENT", "ACTOR"},
           {"TRIGGER", "BOOST"},
           {"TRIGGER_NODE", "BOOST"},
           {"PAUSE_TIME", "0.1"},
           {"EMITTER_LIFE_BASE", "2"},
           {"EMITTER_LIFE_VARIANCE", "0"},
           {"EMITTER_LIFE_INFINITE", "0"},
           {"REPEAT_TIME", "3"},
           {"PRIORITY", "1"},
           {"CELL_SIZE", "5"},
           {"SCALER", "ONE"},
           {"DO_LIGHTING", ""},
           {"DO_INTENSITY", ""},
           {"DO_REPEAT", ""},
           {"CELL_RENDER_FLAG", ""},
           {"DYNAMIC_PLACEMENT_FLAG", ""},
           {"DO_IGNORE_ROT", ""}}},
    });
}

// A groper script with every stage keyword and every value name of each kind.
std::string EveryKeywordGroper()
{
    // Five stages of one material, each a list of complete script lines. The keywords are spread
    // over the stages because some of them set the same thing, such as the several RGBGEN forms.
    std::vector<GroperStageModel> stages = {
        {{"MAP fx_spark", "ALPHAFUNC GEQUAL 255", "ALPHAMODE SRCALPHA_ADD", "TEXTUREMODE TRILINEAR_MIPMAPPED",
          "SURFACE ENVMAP", "RGBGEN WAVE SIN 0.5 0.5 0 1", "ALPHAGEN WAVE TRIANGLE 0.5 0.5 0.25 2 0 1",
          "TCMOD SCROLL 0.5 0 0.25 0", "TCMOD ROTATE 30", "TCMOD TURB UV SIN 0 0.1 0 1",
          "TCMOD STRETCH NOISE 1 0.2 0 1"}},
        {{"ANIMMAP 10 a b c d", "PINGPONG", "BLENDFUNC ADD", "TCMOD TRANSFORM 1 0 0 1 0.5 0.5",
          "TCMOD SCALE 2 2", "TCMOD STRETCH_U SAWTOOTH 1 0.5 0 1",
          "TCMOD STRETCH_V INVERSE_SAWTOOTH 1 0.5 0 1"}},
        {{"BINDMAP target UV", "REGION fx_region", "BINDWIDTH 128", "BINDHEIGHT 64", "BINDPSM 16",
          "VERTEX_MODULATE", "TCMOD WAVEROT SQUARE 0 45 0 1", "TCMOD ENTITY_TRANSLATE",
          "RGBGEN CONST 0.5 1 0.25", "ALPHAGEN CONST 1.5"}},
        {{"CLAMPMAP edge V", "DEPTHWRITE", "ZTEST 0", "FRAMEMASK 8", "LAYER 2", "MIPMAPBIAS -0.5",
          "TEXTUREALPHA 0", "CONTEXT fx", "RGBGEN VERTEX", "ALPHAFUNC LT128"}},
        {{"ZFILL", "BLENDFUNC FILTER", "TEXTUREMODE POINTSAMPLE", "SURFACE LIGHTMAP", "RGBGEN ENTITY",
          "ALPHAGEN ONE_MINUS_VERTEX"}},
    };
    // The five stages become glow. plain is the smallest material, one stage with one line, and
    // the second glow gives the reader a repeated name.
    return GroperWriter::Write({{"glow", stages}, {"plain", {{{"MAP fx_ring"}}}}, {"glow", {{{"MAP dup"}}}}});
}

// Trail templates with every keyword, a material block, an ACTOR scope and a duplicate name.
std::string EveryKeywordTrail()
{
    // The first list pairs a material's name with its texture; the MATERIAL keyword of a template
    // refers to that name. The last template repeats the name EVERY and sets life and rate to 0.
    return EffectTemplateWriter::WriteTrails(
        {{"streak", "fx_streak"}, {"spark", "fx_spark"}},
        {{"EVERY",
          {{"LOCATOR_PARENT", "WORLD"},
           {"LOCATOR_NODE", "TIP"},
           {"TRIGGER_PARENT", "GLOBAL"},
           {"TRIGGER_NODE", "ON"},
           {"MATERIAL", "streak"},
           {"ALPHA_FADEIN", "0.1"},
           {"ALPHA_FADEOUT", "0.8"},
           {"LIFE", "2"},
           {"VEL_THRESH", "0.5"},
           {"TILE", "0.25"},
           {"RATE", "0.01"},
           {"WIDTH_START", "0.5"},
           {"WIDTH_END", "0.1"},
           {"TRIGGER_CMP", "1"},
           {"FLAG_ROT_IGNORE", "1"},
           {"POS", "0 1 0"},
           {"ROT_POS", "0 0 0.5"},
           {"ROT_BASE", "0 0 1.57"},
           {"ROT_VEL", "0 6.28 0"},
           {"VEL_SCALE", "1"}}},
         {"BOOST",
          {{"LOCATOR_PARENT", "ACTOR"},
           {"LOCATOR_NODE", "ROOT"},
           {"TRIGGER_PARENT", "ACTOR"},
           {"TRIGGER_NODE", "BOOST"},
           {"MATERIAL", "spark"}}},
         {"EVERY", {{"LOCATOR_PARENT", "WORLD"}, {"LOCATOR_NODE", "TIP"}, {"LIFE", "0"}, {"RATE", "0"}}}});
}

// Light templates with every keyword, a burst, an ACTOR scope and a duplicate name.
std::string EveryKeywordLight()
{
    // GLOW leaves out the middle and end values as well as the times, so the reader has to supply
    // them. The second GOAL repeats a name and puts its middle time right at the end of its life.
    return EffectTemplateWriter::WriteLights({
        {"GOAL",
         {{"LOCATOR_PARENT", "HOOP"},
          {"LOCATOR_NODE", "BASE"},
          {"TRIGGER_PARENT", "HOOP"},
          {"TRIGGER_NODE", "GOAL"},
          {"DO_BURST", "1"},
          {"COLOUR_START", "1 1 1 1"},
          {"COLOUR_MID", "1 0.5 0 0"},
          {"COLOUR_END", "0 0 0 0"},
          {"RADIUS_START", "2"},
          {"RADIUS_MID", "12"},
          {"RADIUS_END", "4"},
          {"TIME_LIFE", "2"},
          {"TIME_MID", "0.5"},
          {"POS", "0 3 0"}}},
        {"GLOW",
         {{"LOCATOR_PARENT", "ACTOR"},
          {"LOCATOR_NODE", "ROOT"},
          {"TRIGGER_PARENT", "GLOBAL"},
          {"TRIGGER_NODE", "ON"},
          {"COLOUR_START", "0 1 0 0"},
          {"RADIUS_START", "3"}}},
        {"GOAL", {{"LOCATOR_PARENT", "WORLD"}, {"DO_BURST", "1"}, {"TIME_LIFE", "1"}, {"TIME_MID", "1"}}},
    });
}

int WriteSeeds(const tool::Args& args)
{
    const std::string& kind = args.operands[0];
    // Tested before the folder is created, so a mistyped kind leaves nothing behind on disk.
    if (kind != "pot" && kind != "pop" && kind != "gro" && kind != "trl" && kind != "lot")
        return tool::UsageError("write-seeds wants pot, pop, gro, trl or lot, not '" + kind + "'");
    const std::filesystem::path dir = args.operands[1];
    std::error_code ec;
    // The error is not looked at here: a folder that could not be made shows up when the first
    // file in it fails to write.
    std::filesystem::create_directories(dir, ec);
    // File name and content. The binary locator files are held in strings too, so a single loop
    // writes all kinds.
    std::vector<std::pair<std::string, std::string>> files;
    if (kind == "gro")
        files.push_back({"every_keyword.GRO", EveryKeywordGroper()});
    else if (kind == "trl")
    {
        files.push_back({"effects.TRL", FxDataTrails()});
        files.push_back({"every_keyword.TRL", EveryKeywordTrail()});
    }
    else if (kind == "lot")
    {
        files.push_back({"effects.LOT", FxDataLights()});
        files.push_back({"every_keyword.LOT", EveryKeywordLight()});
    }
    else if (kind == "pot")
    {
        files.push_back({"effects.POT", FxDataTemplates()});
        files.push_back({"every_keyword.POT", EveryKeywordTemplate()});
    }
    else
    {
        // Built from the byte range and not from a C string, so zero bytes inside the file are
        // kept.
        const auto text = [](const std::vector<std::uint8_t>& b) { return std::string(b.begin(), b.end()); };
        files.push_back({"three.POP", text(ParticleLocatorWriter::Write(
                                          {ParticleLocatorWriter::At("CENTRE", 0, 0, 0),
                                           ParticleLocatorWriter::At("CORNER_0", -40, 0, -60),
                                           ParticleLocatorWriter::At("CORNER_1", 40, 2, 60)}))});
        // The most locators one file names: 1,000, each with its own name.
        std::vector<ParticleLocatorRecord> many;
        // The names run from L0 to L999 and each locator's x equals its number, so a mix-up of
        // names and frames would be visible in the output.
        for (int i = 0; i < 1000; ++i)
            many.push_back(ParticleLocatorWriter::At("L" + std::to_string(i), static_cast<float>(i), 0, 0));
        files.push_back({"many.POP", text(ParticleLocatorWriter::Write(many))});
    }
    for (const auto& [name, bytes] : files)
    {
        const std::string path = (dir / name).string();
        // Binary mode keeps line ends and the bytes of .POP files as they are on every platform.
        std::ofstream out(path, std::ios::binary);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        // The flush pushes out buffered bytes before the test. A failed open or write has already
        // marked the stream, so this one test covers them all.
        if (!out.flush())
            return tool::FileError(path, "cannot be written");
    }
    return 0;
}

// Seven numbers in a fixed order: function, base, amplitude, phase, frequency, minimum, maximum.
// They form one field of a tcmod line.
std::string Wave(const GroperWave& w)
{
    return std::to_string(w.function) + "," + F(w.base) + "," + F(w.amplitude) + "," + F(w.phase) + "," +
           F(w.frequency) + "," + F(w.minimum) + "," + F(w.maximum);
}

// Prints each material's closing brace: the material, then for one just added its stored stages.
void PrintMaterial(void*, const GroperParseEvent& e)
{
    // This line appears for every material the parser closes, so a name that was not added can
    // still be seen in the output.
    std::printf("material name=%s key=%s added=%d stages=%d\n", e.fullName, H(e.key).c_str(), e.done ? 1 : 0,
                e.stageCount);
    // Without an entry there are no stored stages to show, so only the material's own line is
    // printed.
    if (!e.entry)
        return;
    const GroperMaterial& m = e.entry->payload;
    for (int k = 0; k < m.stageCount; ++k)
    {
        const GroperStage& s = *m.stages[k];
        // The texture names of a stage joined with "|", and "-" for an empty one: three textures
        // of which the last has no name print as a|b|-.
        std::string names;
        for (int i = 0; i < s.textureCount && i < GroperStage::kTextures; ++i)
            names += std::string(i ? "|" : "") + (e.textureNames[k][i][0] ? e.textureNames[k][i] : "-");
        std::printf(
            "stage %d tex=%d names=%s layer=%d frametime=%u pingpong=%u surface=%d rgbgen=%d alphagen=%d "
            "colour=%u,%u,%u,%u atest=%u,%u,%u ztest=%u,%u zwrite=%u wrap=%u bound=%u vmod=%u region=%s "
            "bind=%u,%u,%u blend=%u mask=%s mipbias=%s filter=%u texalpha=%u mods=%d\n",
            k, s.textureCount, names.empty() ? "-" : names.c_str(), s.layer, s.frameTime, s.pingPong,
            s.surface, s.colourGen, s.alphaGen, s.colour[0], s.colour[1], s.colour[2], s.colour[3],
            s.alphaTest, s.alphaCompare, s.alphaReference, s.depthTest, s.depthCompare, s.depthWrite, s.wrap,
            s.bound, s.vertexModulate, e.regionNames[k][0] ? e.regionNames[k] : "-", s.boundWidth,
            s.boundHeight, s.boundFormat, s.blendMode, H(s.colourMask).c_str(), F(s.mipBias).c_str(),
            s.filter, s.textureAlpha, s.texModCount);
        // Bounded by the array's size as well as by the count, as the texture names are above.
        for (int j = 0; j < s.texModCount && j < GroperStage::kTexMods; ++j)
        {
            const GroperTexMod& t = s.texMods[j];
            std::printf("tcmod %d kind=%d wave=%s matrix=%s,%s,%s,%s,%s,%s scale=%s,%s scroll=%s,%s "
                        "step=%s,%s rot=%s "
                        "axis=%d\n",
                        j, t.kind, Wave(t.wave).c_str(), F(t.matrix[0]).c_str(), F(t.matrix[1]).c_str(),
                        F(t.matrix[2]).c_str(), F(t.matrix[3]).c_str(), F(t.matrix[4]).c_str(),
                        F(t.matrix[5]).c_str(), F(t.scale[0]).c_str(), F(t.scale[1]).c_str(),
                        F(t.scroll[0]).c_str(), F(t.scroll[1]).c_str(), F(t.step[0]).c_str(),
                        F(t.step[1]).c_str(), F(t.rotation).c_str(), t.axis);
        }
        // Both waves are printed for every stage, used or not, so each stage has the same number
        // of wave lines.
        for (int w = 0; w < 2; ++w)
        {
            const GroperWave& v = w == 0 ? s.colourWave : s.alphaWave;
            std::printf("wave %d %s fn=%d base=%s amp=%s phase=%s freq=%s min=%s max=%s\n", k,
                        w == 0 ? "colour" : "alpha", v.function, F(v.base).c_str(), F(v.amplitude).c_str(),
                        F(v.phase).c_str(), F(v.frequency).c_str(), F(v.minimum).c_str(),
                        F(v.maximum).c_str());
        }
    }
}

struct GroOptions
{
    // The same category LoadFile uses, so a material has the same full name in gro as in run. The
    // help text in kGroOptions states this default too.
    std::string category = "fx";
};

// Works like ParseOptions: false means the message has been given and status is set. A repeated
// option keeps its last value.
bool ParseGroOptions(const tool::Args& args, GroOptions& o, int& status)
{
    for (const tool::Args::Given& g : args.given)
        if (std::string(g.option->name) == "--category")
        {
            if (g.value.empty() || g.value.size() > 63)
            {
                status = tool::BadValue("--category", g.value, "a name of 1 to 63 characters");
                return false;
            }
            o.category = g.value;
        }
    return true;
}

// Reads and parses a groper script adding, with the category current; 0 or the status.
int LoadGroper(const std::string& file, const GroOptions& o, std::vector<std::uint8_t>& bytes,
               GroperParseObserver observer)
{
    // The script is read into the caller's vector, so the buffer is still there after the parse,
    // while the caller works with the materials.
    if (const int refused = tool::CheckReadable(file))
        return refused;
    if (!tool::ReadWholeFile(file, &bytes))
        return tool::SystemError(file, errno);
    ResourceManager::SetCategory(o.category.c_str());
    // The observer is called during the parse, once for each closing brace it reports; gro passes
    // PrintMaterial and gro-eval passes null to parse without output.
    GroperParser::ParseBuffer(bytes.data(), static_cast<std::uint32_t>(bytes.size()), true, observer,
                              nullptr);
    return 0;
}

int Gro(const tool::Args& args)
{
    GroOptions g;
    int status = 0;
    if (!ParseGroOptions(args, g, status))
        return status;
    Options o;
    Session session;
    std::string error;
    if (!session.Open(o, error))
        return tool::Failure("no device");
    std::vector<std::uint8_t> bytes;
    // All printing happens inside this call, through the observer, so the materials appear in the
    // order of the script.
    const int s = LoadGroper(args.operands[0], g, bytes, &PrintMaterial);
    ResourceManager::SetCategory(nullptr);
    return s;
}

int GroEval(const tool::Args& args)
{
    // The command table asks for two operands only, the file and the name, so a missing time gets
    // its own message here.
    if (args.operands.size() < 3)
        return tool::UsageError("gro-eval: no time given");
    std::vector<std::uint32_t> times;
    // Operands 0 and 1 are the file and the material's name; the times begin at 2. All are checked
    // before the device opens, so a bad one stops the command before any result is printed.
    for (std::size_t i = 2; i < args.operands.size(); ++i)
    {
        std::uint64_t ms = 0;
        if (!tool::ParseUnsigned(args.operands[i], 0xFFFFFFFFu, &ms))
            return tool::BadValue("MS", args.operands[i], "milliseconds from 0 to 4294967295");
        times.push_back(static_cast<std::uint32_t>(ms));
    }
    GroOptions g;
    int status = 0;
    if (!ParseGroOptions(args, g, status))
        return status;
    Options o;
    Session session;
    std::string error;
    if (!session.Open(o, error))
        return tool::Failure("no device");
    const std::string& file = args.operands[0];
    std::vector<std::uint8_t> bytes;
    if (const int s = LoadGroper(file, g, bytes, nullptr))
        return s;
    // The category was needed only while parsing; the lookup below takes the full name, such as
    // fx.glow.
    ResourceManager::SetCategory(nullptr);
    // With --category the material's full name begins with that category, so the NAME operand has
    // to be given with it as well.
    const GroperMaterialEntry* e = GroperParser::Materials().Find(args.operands[1].c_str());
    if (!e)
        return tool::FileError(file, "no material " + args.operands[1]);
    // Each path keeps its own copy of the stages across the times, as each would draw them.
    std::vector<GroperStage> mesh, skinned;
    for (int k = 0; k < e->payload.stageCount; ++k)
    {
        // Copies, so the evaluation below changes neither the stored material nor the other path's
        // stages.
        mesh.push_back(*e->payload.stages[k]);
        skinned.push_back(*e->payload.stages[k]);
    }
    for (const std::uint32_t ms : times)
    {
        // Frames are chosen from milliseconds while colours and texture matrices take seconds:
        // 1500 becomes 1.5.
        const float seconds = static_cast<float>(ms) * 0.001f;
        for (std::size_t k = 0; k < mesh.size(); ++k)
        {
            GroperStage& m = mesh[k];
            // The stage still holds the frame and colour from the time before when it is
            // evaluated, so the times are taken in the order given and are not sorted.
            m.currentFrame = static_cast<std::int32_t>(GroperEngine::MeshFrame(m, ms));
            skinned[k].currentFrame = static_cast<std::int32_t>(GroperEngine::SkinnedFrame(skinned[k], ms));
            // Writes the colour into m, so the printf below must come after it.
            const bool used = GroperEngine::EvaluateColour(m, seconds);
            const Matrix44 t = GroperEngine::BuildTexMatrix(m, seconds);
            // The matrix is shown as the first two columns of rows 0, 1 and 2, two numbers per
            // row.
            std::printf("eval ms=%u stage=%zu frame=%d skinframe=%d colour=%u,%u,%u,%u used=%d "
                        "tex=%s,%s,%s,%s,%s,%s\n",
                        ms, k, m.currentFrame, skinned[k].currentFrame, m.colour[0], m.colour[1], m.colour[2],
                        m.colour[3], used ? 1 : 0, F(t.m[0][0]).c_str(), F(t.m[0][1]).c_str(),
                        F(t.m[1][0]).c_str(), F(t.m[1][1]).c_str(), F(t.m[2][0]).c_str(),
                        F(t.m[2][1]).c_str());
        }
    }
    return 0;
}

const tool::Option kGroOptions[] = {
    {"--category", "C", "the resource category the materials are named in (default fx)"},
};

const tool::Option kPotOptions[] = {
    {"--fxdetail", "N", "Screen.FxDetail, 0, 1 or 2 (default 1): the emission rate's default bound"},
};
// These names must match the strings compared in ParseOptions, which passes over a name it does
// not know. A null in the second place marks an option without a value.
const tool::Option kRunOptions[] = {
    {"--fxdetail", "N", "Screen.FxDetail, 0, 1 or 2 (default 1): the catch-up limit and the rate's bound"},
    {"--size", "WxH", "the device size (default 640x480)"},
    {"--gl", nullptr, "draw on SDL2 and OpenGL (headless with SDL_VIDEODRIVER=offscreen)"},
    {"--shot", "FRAME:FILE", "with --gl, write frame FRAME's picture as a PNG (repeatable)"},
    {"--dump", nullptr, "append each frame's record dump"},
};

// The two numbers before each handler are the least and the most operands, with -1 for no upper
// limit. The handlers rely on them and read operands[0], and operands[1] where two are required,
// without testing the count.
const tool::Command kCommands[] = {
    {"pot", "FILE...", "load particle template (.POT) and locator (.POP) files and print every list",
     kPotOptions, 1, -1, Pot,
     "Each file goes to the handler its extension names, in order; then every entry of the behaviour,\n"
     "descriptor, material, waveform, locator and trigger lists is printed, newest first, and the\n"
     "pools' use. A refused file is named on standard error and makes the status 1."},
    {"pop",
     "FILE",
     "check a static locator file (.POP) and print its locators",
     {},
     1,
     1,
     Pop,
     "Prints locators=N, then each locator's name and its frame as the file holds it (16 floats,\n"
     "rows x, y, z axis and position), or names why the file is refused."},
    {"gro", "FILE", "parse a groper material script (.GRO) and print every material and its stages",
     kGroOptions, 1, 1, Gro,
     "Each material's closing brace prints its full name (category.name), key and whether it was added;\n"
     "an added one prints its stages as stored, with their texture modifiers and waves."},
    {"gro-eval", "FILE NAME MS...", "evaluate a groper material's stages at the given times", kGroOptions, 2,
     -1, GroEval,
     "For each time and stage: the frame static and skinned meshes show, the stage colour and whether it\n"
     "is used, and the texture matrix's 2D transform. NAME is the full name, such as fx.glow."},
    {"trl",
     "FILE",
     "load a trail template file (.TRL) and print every trail emitter it makes",
     {},
     1,
     1,
     Trl,
     "The file is loaded with the particle, groper and trail components up; each emitter prints its\n"
     "template's numbers, its locator, trigger and groper handle, in used-list order."},
    {"lot",
     "FILE",
     "load an effect-light template file (.LOT) and print every light instance it makes",
     {},
     1,
     1,
     Lot,
     "The file is loaded with the particle and effect-light components up; each instance prints its\n"
     "template's colours (packed, 128 is 1.0), radii, times, offset, locator and trigger."},
    {"write-seeds",
     "pot|pop|gro|trl|lot DIR",
     "write the fuzz seeds of the template or the locator reader",
     {},
     2,
     2,
     WriteSeeds,
     "pot: the data set's templates and one file with every keyword of every block kind; pop: a\n"
     "three-locator file and one of 1,000 locators; gro: a material script with every keyword;\n"
     "trl and lot: the data set's trails or lights and a file with every keyword."},
    {"run", "SCRIPT",
     "step the effect components on a script and print every frame's particles, trails and lights",
     kRunOptions, 1, 1, Run,
     "Script lines ('#' starts a comment, vectors x,y,z):\n"
     "  load FILE | unload FILE      (relative to the script)\n"
     "  mount CATEGORY FOLDER   (loads the folder's files, such as the .fsh textures materials name)\n"
     "  camera pos=V look=V up=V fovv=F   (look: the point looked at; near 0.25, far 1000)\n"
     "  locator NAME pos=V [quat=X,Y,Z,W] [hidden=0|1]\n"
     "  trigger NAME 0|1|restart\n"
     "  spawn ID kind=K team=T index=I | remove ID   (an entity's spawn or removal)\n"
     "  event NAME ARG...   goalhoop K, targethoop K, attack KIND SIDE ATTACKER VICTIM,\n"
     "      barge SIDE BARGER BARGED, carrier ID TEAM INGOAL, possession ID|-, passtarget ID|- ON,\n"
     "      kickoff ON FLAG, highlight MODE, cutscene PHASE, chase PHASE, charge LEVEL ID, resume,\n"
     "      matchstart, anim NAME ID ON, hooptrigger NODE K ON   (entities are display ids)\n"
     "  lights ambient=R,G,B sun=DX,DY,DZ,R,G,B   (the stadium light set)\n"
     "  lists   (prints every list as pot does)\n"
     "  acquire NAME LAYER [VALUE]   (a groper handle, category fx; prints handle=H)\n"
     "  release H\n"
     "  draw H static|coloured|lit|skinned [colour=C]   (a unit quad through that path next frame)\n"
     "  tube FROM TO SIZE COLOUR   (a debug prism next frame)\n"
     "  cmd LINE   (a command line, such as FXLights.DebugEnable 1)\n"
     "  frame MS   (the update at MS, one view drawn, then the frame's lines)\n"
     "Load and unload also take .GRO, .TRL and .LOT files. Each frame prints its particles, then a trail\n"
     "line per emitter, a light line per instance and a groper line per pass of each draw.\n"
     "A bad line is refused before anything runs."},
};

const tool::ToolTable kTable = {
    "fxtool",
    "Loads particle templates and locator files into the game's particle system and steps it on a script.",
    kCommands,
    {},
    {},
    nullptr,
};

} // namespace

// The name is set before the runner starts, so that messages from option and operand checks can
// already carry it. The runner's result is the tool's exit status.
int FxToolMain(int argc, char** argv)
{
    tool::SetToolName("fxtool");
    return tool::RunTool(kTable, argc, argv);
}
