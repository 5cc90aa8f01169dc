// The animation control's tick for the bodies of a match (15) and of a cut-scene (50): two
// looping animations on a 30-node skeleton, one replacing and one blended at half weight, each
// tick an update of 1/24 s and the world matrices; against Cal3D models blending the same
// cycles. Also: the worst trigger-list merge, binding a skeleton, and a cache hit. Prints
// ours ÷ Cal3D per tick count and the IMemory calls of a steady tick after the table.
#include "support/RatioReporter.h"

#include "GameUpdate/AnimObjControl/AnimationModelControl.h"
#include "GameUpdate/Animation/AnimSys/AnimSetCache/AnimSetCache.h"
#include "GameUpdate/Animation/AnimSys/Code/AnimSys.h"
#include "GameUpdate/Animation/AnimSys/Code/CFAnimSet.h"
#include "GameUpdate/Animation/AnimSys/Code/TriggerList.h"
#include "GameUpdate/Animation/AnimationNode.h"
#include "GameUpdate/Animation/SkeletonImage.h"
#include "Host/Files.h"
#include "LowLevel/File.h"
#include "Memory/IMemory.h"
#include "Memory/MallocMemory.h"
#include "Resource/ResourceManager.h"
#include "datawriters/AnimSetWriter.h"
#include "datawriters/SkeletonWriter.h"

#include <benchmark/benchmark.h>
#include <cal3d/cal3d.h>
#include <cal3d/corekeyframe.h>
#include <cal3d/coretrack.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <vector>

namespace
{

// Builds one skeleton and a pair of looping cycles from shared formulas, gives them to our bodies
// in Bodies and to Cal3D's in CalBodies, and times the ticks of each. Further benchmarks time a
// trigger merge, a skeleton bind and a repeated cache acquire. The animation system runs on
// g_memory, whose call count the tick benchmark samples, so main must initialise the system before
// the benchmarks run and shut it down after them. main then looks the results up by benchmark
// name, so names, arguments and time units have to agree between the registrations and main.
constexpr int kNodes = 30;
constexpr int kTranslated = 10;
constexpr std::uint32_t kLastA = 60; // 61 frames
constexpr std::uint32_t kLastB = 40; // 41 frames
// Must divide the last frame of a cycle, or the cycle has no key on its last frame. With 5, last
// frame 60 gives 13 keys, 40 gives 9 and 250 gives 51.
constexpr std::uint32_t kKeyStep = 5;

CountingMallocMemory g_memory;

// Lays the nodes out as a binary tree in heap order: node 29 hangs from 14, then 6, 2 and 0. A
// parent's index is always lower than its child's, which the Cal3D set-up needs when it looks up a
// parent already added.
int Parent(int i)
{
    return i == 0 ? -1 : (i - 1) / 2;
}

std::vector<std::uint8_t> SkeletonBytes()
{
    SkeletonDesc s;
    for (int i = 0; i < kNodes; ++i)
        s.nodes.push_back(SkeletonNode("N" + std::to_string(i), Parent(i), 0.0f, i ? 0.5f : 0.0f, 0.1f));
    std::vector<std::uint8_t> out;
    std::string error;
    SkeletonWrite(s, &out, &error);
    return out;
}

// The one source of rotation for both libraries, so they blend the same motion. The result stays
// within 0.3 rad either way, and the node number shifts the phase so that the nodes do not move in
// step.
float Angle(int node, std::uint32_t frame, float speed)
{
    return 0.3f * std::sin(speed * static_cast<float>(frame) * 0.1f + static_cast<float>(node));
}

// Describes one cycle with a rotation track for each node in group 0 and a translation track for
// the first kTranslated nodes in group 1. Both kinds of track have keys on the same frames.
AnimDesc Cycle(const char* name, std::uint32_t last, float speed)
{
    AnimDesc a;
    a.name = name;
    a.lastFrame = last;
    a.groups[0].codec = kAnimCodecCEDHAT32;
    // Rotation keys are written below as whole multiples of this scale: an angle of 0.3 becomes
    // round(1228.8) = 1229, which reads back as about 0.30005.
    a.groups[0].scale = 1.0f / 4096.0f;
    a.groups[1].codec = kAnimCodecNoCompressFrameSafe3;
    for (int n = 0; n < kNodes; ++n)
    {
        AnimTrackDesc r;
        r.node = static_cast<std::uint32_t>(n);
        for (std::uint32_t f = 0; f <= last; f += kKeyStep)
            r.keys.push_back({f, {std::round(Angle(n, f, speed) * 4096.0f), 0.0f, 0.0f}});
        a.groups[0].tracks.push_back(r);
        if (n >= kTranslated)
            continue;
        AnimTrackDesc t;
        t.node = static_cast<std::uint32_t>(n);
        for (std::uint32_t f = 0; f <= last; f += kKeyStep)
            t.keys.push_back({f, {0.0f, 0.5f + 0.01f * static_cast<float>(f), 0.1f}});
        a.groups[1].tracks.push_back(t);
    }
    return a;
}

std::vector<std::uint8_t> SetBytes()
{
    AnimSetDesc s;
    s.anims = {Cycle("A", kLastA, 1.0f), Cycle("B", kLastB, 1.7f)};
    std::vector<std::uint8_t> out;
    std::string error;
    AnimSetWrite(s, &out, &error);
    return out;
}

// Owns the file bytes, the loaded set and the controls playing from it. The byte vectors are
// declared first because the constructor reads them, and they stay alive until after the
// destructor body has run.
struct Bodies
{
    std::vector<std::uint8_t> skeleton = SkeletonBytes();
    std::vector<std::uint8_t> setFile = SetBytes();
    CFAnimSet* set = nullptr;
    std::vector<std::unique_ptr<AnimationModelControl>> controls;

    explicit Bodies(int n)
    {
        set = CFAnimSet::LoadFromBytes(setFile, "bench.FAs");
        // When the set fails to load, the loop makes no controls and Tick has nothing to do.
        for (int i = 0; i < n && set; ++i)
        {
            auto c = std::make_unique<AnimationModelControl>();
            c->BindSkeleton(SkeletonImage(skeleton));
            c->BindAnimSet(set, false);
            // CreateLayer and CreateChannel hand back ids through these. The channels share the
            // name "Ch" but sit on different layers, so PlayAnim is told them apart by id.
            std::uint32_t l0, l1, c0, c1;
            c->state.CreateLayer(&l0, c->triggerManager, "Base", kAnimNullHandle);
            c->state.CreateLayer(&l1, c->triggerManager, "Top", kAnimNullHandle);
            c->state.Layer(l1)->mode = 2;
            c->state.Layer(l1)->weight = 0.5f;
            c->state.Layer(l0)->CreateChannel(&c0, "Ch");
            c->state.Layer(l1)->CreateChannel(&c1, "Ch");
            // FindAnim looks in the bound set, so this must follow BindAnimSet. Looping keeps both
            // animations contributing however many ticks the benchmark runs; one that ended would
            // make later ticks cheaper.
            c->PlayAnim(c0, c->FindAnim("A"), AnimEntry::kLoop, 1.0f, nullptr, nullptr, nullptr);
            c->PlayAnim(c1, c->FindAnim("B"), AnimEntry::kLoop, 1.0f, nullptr, nullptr, nullptr);
            controls.push_back(std::move(c));
        }
    }
    ~Bodies()
    {
        // The controls go first because they are bound to the set destroyed on the next line. Left
        // to the member destructors, they would outlive it.
        controls.clear();
        CFAnimSet::Destroy(set);
    }
    void Tick()
    {
        for (auto& c : controls)
        {
            c->Update(1.0f / 24.0f);
            // Comes after Update so that the matrices follow this tick's pose. CalModel::update
            // likewise moves its mixer and its skeleton in one call, so both sides time the same
            // two stages.
            AnimationNode::UpdateWorldMatrices(c->root);
        }
    }
};

void BM_ControlTick(benchmark::State& state)
{
    Bodies bodies(static_cast<int>(state.range(0)));
    for (int i = 0; i < 100; ++i)
        bodies.Tick(); // every loop has come round: the steady state
    // Sampled after the warm-up, so calls made while building the bodies and in the first 100
    // ticks stay out of the average.
    const std::uint64_t before = g_memory.calls;
    std::uint64_t ticks = 0;
    for (auto _ : state)
    {
        bodies.Tick();
        ++ticks;
        benchmark::ClobberMemory();
    }
    state.counters["imemory_per_tick"] =
        static_cast<double>(g_memory.calls - before) / static_cast<double>(ticks);
}

// Cal3D: the same skeleton and cycles (same key counts), blended 1.0 and 0.5.
struct CalBodies
{
    CalCoreModel core{"bench"};
    std::vector<std::unique_ptr<CalModel>> models;

    // Makes the Cal3D form of a cycle, turning frames into seconds at 30 per second: last frame 60
    // lasts 2 s and 40 lasts 1.33 s. The track takes over the keyframes and the animation takes
    // over the tracks, so nothing is deleted here.
    static CalCoreAnimation* Animation(std::uint32_t last, float speed)
    {
        auto* anim = new CalCoreAnimation();
        anim->setDuration(static_cast<float>(last) / 30.0f);
        for (int n = 0; n < kNodes; ++n)
        {
            auto* track = new CalCoreTrack();
            track->setCoreBoneId(n);
            for (std::uint32_t f = 0; f <= last; f += kKeyStep)
            {
                auto* key = new CalCoreKeyframe();
                key->setTime(static_cast<float>(f) / 30.0f);
                const float a = Angle(n, f, speed);
                // A turn by a about X, with half the angle in the quaternion and w last, as Cal3D
                // takes it.
                key->setRotation(CalQuaternion(std::sin(a * 0.5f), 0.0f, 0.0f, std::cos(a * 0.5f)));
                // A Cal3D keyframe carries rotation and translation together, so nodes without a
                // translation track of ours repeat their fixed offset in each key.
                key->setTranslation(
                    CalVector(0.0f, n < kTranslated ? 0.5f + 0.01f * static_cast<float>(f) : 0.5f, 0.1f));
                track->addCoreKeyframe(key);
            }
            anim->addCoreTrack(track);
        }
        return anim;
    }

    explicit CalBodies(int n)
    {
        // A counted pointer: the skeleton lives on after the constructor because the core model
        // takes its own reference.
        CalCoreSkeletonPtr skeleton(new CalCoreSkeleton());
        for (int i = 0; i < kNodes; ++i)
        {
            auto* bone = new CalCoreBone("N" + std::to_string(i));
            bone->setCoreSkeleton(skeleton.get());
            bone->setParentId(Parent(i));
            bone->setTranslation(CalVector(0.0f, i ? 0.5f : 0.0f, 0.1f));
            bone->setRotation(CalQuaternion(0.0f, 0.0f, 0.0f, 1.0f));
            bone->setTranslationBoneSpace(CalVector(0.0f, 0.0f, 0.0f));
            bone->setRotationBoneSpace(CalQuaternion(0.0f, 0.0f, 0.0f, 1.0f));
            skeleton->addCoreBone(bone);
            // addCoreBone numbers bones in the order they are added, so bone i has id i and its
            // parent is already there. The child links are needed because calculateState walks
            // down from the roots.
            if (i > 0)
                skeleton->getCoreBone(Parent(i))->addChildId(i);
        }
        skeleton->calculateState();
        core.setCoreSkeleton(skeleton.get());
        core.addCoreAnimation(Animation(kLastA, 1.0f));
        core.addCoreAnimation(Animation(kLastB, 1.7f));
        for (int i = 0; i < n; ++i)
        {
            auto m = std::make_unique<CalModel>(&core);
            // Ids 0 and 1 follow the order of the addCoreAnimation calls. A delay of 0 gives each
            // cycle its full weight at once, with no fade-in to time.
            m->getMixer()->blendCycle(0, 1.0f, 0.0f);
            m->getMixer()->blendCycle(1, 0.5f, 0.0f);
            models.push_back(std::move(m));
        }
    }
};

void BM_Cal3dTick(benchmark::State& state)
{
    CalBodies bodies(static_cast<int>(state.range(0)));
    // 100 steps come to about 4.17 s, past the end of both cycles, which matches the warm-up of
    // our bodies.
    for (int i = 0; i < 100; ++i)
        for (auto& m : bodies.models)
            m->update(1.0f / 24.0f);
    for (auto _ : state)
    {
        for (auto& m : bodies.models)
            m->update(1.0f / 24.0f);
        benchmark::ClobberMemory();
    }
}

// 256 triggers meeting a set of 255 of the same identity on a mode-2 layer.
void BM_TriggerAcceptWorstCase(benchmark::State& state)
{
    AnimSetDesc s;
    AnimDesc low = Cycle("Low", 250, 1.0f), high = Cycle("High", 250, 1.0f);
    // Both triggers carry the same name, so the two animations' lists meet as one identity. Their
    // times run from 0 in slightly different steps, up to 7.62 for the first and about 7.68 for
    // the second.
    AnimTriggerDesc a{std::nullopt, "MANY", {}}, b{std::nullopt, "MANY", {}};
    for (int k = 0; k < 255; ++k)
        a.times.push_back(static_cast<float>(k) * 0.03f);
    for (int k = 0; k < 256; ++k)
        b.times.push_back(static_cast<float>(k) * 0.0301f);
    low.triggers.push_back(a);
    high.triggers.push_back(b);
    s.anims = {low, high};
    std::vector<std::uint8_t> file;
    std::string error;
    AnimSetWrite(s, &file, &error);
    CFAnimSet* set = CFAnimSet::LoadFromBytes(file, "triggers.FAs");
    SetTriggerListUniqueIDs(set);
    const std::vector<std::uint8_t> skeleton = SkeletonBytes();
    AnimationModelControl c;
    c.BindSkeleton(SkeletonImage(skeleton));
    c.BindAnimSet(set, false);
    std::uint32_t l0, l1, c0, c1;
    c.state.CreateLayer(&l0, c.triggerManager, "Base", kAnimNullHandle);
    c.state.CreateLayer(&l1, c.triggerManager, "Top", kAnimNullHandle);
    c.state.Layer(l1)->mode = 2;
    c.state.Layer(l1)->weight = 0.5f;
    c.state.Layer(l0)->CreateChannel(&c0, "Ch");
    c.state.Layer(l1)->CreateChannel(&c1, "Ch");
    // The base layer's animation plays first, so its triggers are already in place when the list
    // from the upper layer arrives.
    c.PlayAnim(c0, c.FindAnim("Low"), 0, 1.0f, nullptr, nullptr, nullptr);
    CIAnimChannel* ch = c.state.Channel(c1);
    CFModelAnim* anim = c.GetAnim(c.FindAnim("High"));
    c.PlayAnim(c1, c.FindAnim("High"), 0, 1.0f, nullptr, nullptr, nullptr);
    TriggerList* list = anim->m_aTriggerLists[0];
    for (auto _ : state)
    {
        // Takes out what PlayAnim or the previous pass put in, so each pass accepts the list
        // afresh. The control is never updated in the loop, so playback does not advance between
        // passes.
        c.triggerManager.RemoveActivations(list, &ch->cursor, c.state.first);
        c.triggerManager.AcceptTriggerList(list, c.state.Layer(l1), &ch->cursor, anim, c.state.first, 0);
    }
    // Needed before the set is destroyed: c is a local and its own destructor runs only after the
    // last line.
    c.Shutdown();
    CFAnimSet::Destroy(set);
}

void BM_SkeletonBind(benchmark::State& state)
{
    std::vector<std::uint8_t> bytes = SkeletonBytes();
    SkeletonImageHandler& h = SkeletonImageHandler::Get();
    for (auto _ : state)
    {
        // Relocates the same buffer in place on each pass. A failure short-circuits the bind
        // below. Making and destroying the control is part of the measured time.
        const bool ok = h.Relocate(bytes.data(), static_cast<std::uint32_t>(bytes.size()), bytes.data(), 0);
        AnimationModelControl c;
        benchmark::DoNotOptimize(ok && c.BindSkeleton(SkeletonImage(bytes)));
    }
}

// A loaded set acquired again by the same control: a name lookup and two counts.
void BM_CacheAcquireHit(benchmark::State& state)
{
    const std::filesystem::path root = std::filesystem::temp_directory_path() / "kvt-bench-animplay";
    std::filesystem::create_directories(root / "anims");
    {
        const std::vector<std::uint8_t> bytes = SetBytes();
        // The stream is a temporary, so the file is flushed and closed at the end of this
        // statement, before the folder is mounted.
        std::ofstream(root / "anims" / "Bench.FAs", std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    host::FilesSetDataRoot(root.string());
    FILESYS_init(64, 0, 64);
    ResourceManager::Reset();
    ResourceManager::SetAllocator(&g_memory);
    FolderMount* mount = ResourceManager::MountFolder("animation", "anims", &g_memory);
    // Lets the folder's loads finish before the first Acquire, so that the loop times lookups and
    // no loading.
    ResourceManager::WaitForLoads();
    AnimSys_SetFileCategory("animation");
    {
        AnimationModelControl c;
        // This first count is held across the loop. Each pass adds one and gives one back, so the
        // count never falls to zero there and the set is not reloaded.
        CFAnimSet* set = AnimSetCache::Acquire("Bench", &c, false);
        for (auto _ : state)
        {
            benchmark::DoNotOptimize(AnimSetCache::Acquire("Bench", &c, false));
            AnimSetCache::Release(&c, set); // one count back down; the set stays
        }
        AnimSetCache::ReleaseAll();
    }
    // Runs after the inner scope has released the sets and destroyed the control. The files are
    // deleted last, once the mount and the file system are down.
    ResourceManager::UnmountFolder(mount);
    ResourceManager::WaitForLoads();
    ResourceManager::Reset();
    FILESYS_shutdown();
    std::error_code ec;
    std::filesystem::remove_all(root, ec);
}

// main prints these figures as microseconds and the trigger merge as milliseconds without
// converting them, so a unit changed here must be changed there too.
BENCHMARK(BM_ControlTick)->Arg(15)->Arg(50)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Cal3dTick)->Arg(15)->Arg(50)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_TriggerAcceptWorstCase)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SkeletonBind)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CacheAcquireHit);

} // namespace

int main(int argc, char** argv)
{
    AnimSys_SetPrintHook([](const char* text) { std::fputs(text, stderr); });
    if (!AnimSys_Init(&g_memory, 0))
        return 1;
    benchmark::Initialize(&argc, argv);
    kvtbench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    for (const char* n : {"15", "50"})
    {
        // A benchmark left out by a filter has no entry, and the lookup then yields 0, which the
        // test below skips.
        const double ours = reporter.cpu["BM_ControlTick/" + std::string(n)];
        const double peer = reporter.cpu["BM_Cal3dTick/" + std::string(n)];
        if (ours > 0 && peer > 0)
        {
            std::printf("ControlTick/%s: ours %.1f us, Cal3D %.1f us\n", n, ours, peer);
            kvtbench::PrintRatio("ControlTick/" + std::string(n) + " ours/Cal3D", ours / peer, 1.0);
            if (std::string(n) == "15")
                kvtbench::PrintRatio("ControlTick/15 in us", ours, 400);
        }
    }
    const double accept = reporter.cpu["BM_TriggerAcceptWorstCase"];
    if (accept > 0)
        kvtbench::PrintRatio("TriggerAcceptWorstCase in ms", accept, 40);
    benchmark::Shutdown();
    AnimSys_Shutdown();
    return 0;
}
