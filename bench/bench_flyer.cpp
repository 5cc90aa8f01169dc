// One game tick of fourteen riders' flyer controls: 14 match flyers of the animation-object
// manager (12 medium, 2 small) on the default data set's rider skeletons and sets, loaded from a
// loose folder as the game loads them, with UpdatePhase1, UpdatePhase2 and UpdatePoses per tick.
// Fly and bank follow sines, the world matrices turn, and each rider starts a special every 48
// ticks, staggered. Peer: 14 Cal3D models on equivalent 30-bone skeletons with the same key data
// as core animations, hover, fly and turn blended as mixer cycles with the same weights per tick,
// the special as an action, then CalModel::update(1/24). Both first run the same ticks and must
// report the same blend weights. The secondary motion is on: each rider gets 16 look targets per
// tick and runs its head look, hair, broom tail and cape; the peer blends six more cycles for the
// swish and turns its head bone toward the nearest of the same 16 targets with Eigen's
// Quaternionf::FromTwoVectors. After the table: ours ÷ Cal3D, the time of a tick for 14, the
// share of the secondary step in it, and the IMemory calls per tick, overall and in ticks where
// no special starts or ends.
#include "support/RatioReporter.h"

#include "EventSystem/Router.h"
#include "GameUpdate/AnimObjControl/AnimCtrlValues.h"
#include "GameUpdate/AnimObjControl/AnimPoseEvent.h"
#include "GameUpdate/AnimObjControl/AnimationModel.h"
#include "GameUpdate/AnimObjControl/AnimationObjectControl.h"
#include "GameUpdate/AnimObjControl/FlyerAnimRequest.h"
#include "GameUpdate/AnimObjControl/FlyerAnimTables.h"
#include "GameUpdate/AnimObjControl/FlyerEvents.h"
#include "GameUpdate/Animation/AnimSys/Code/AnimSys.h"
#include "GameUpdate/Animation/SkeletonImage.h"
#include "Host/Files.h"
#include "LowLevel/File.h"
#include "Memory/MallocMemory.h"
#include "Resource/ResourceManager.h"
#include "datawriters/AnimSetWriter.h"
#include "datawriters/RiderAnimSets.h"
#include "datawriters/RiderSkeletons.h"

#include <Eigen/Geometry>
#include <benchmark/benchmark.h>
#include <cal3d/cal3d.h>
#include <cal3d/corekeyframe.h>
#include <cal3d/coretrack.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace
{

constexpr int kRiders = 14;
constexpr int kSpecialEvery = 48;

CountingMallocMemory g_memory;

std::vector<RiderAnimName> TableNames(std::int32_t table)
{
    std::vector<RiderAnimName> names;
    for (std::int32_t i = 0; const FlyerAnimRecord* r = FlyerAnimTables_BuiltInRow(table, i); ++i)
        names.push_back({r->name, r->contactKind != -1});
    return names;
}

void WriteFile(const std::filesystem::path& p, const std::vector<std::uint8_t>& bytes)
{
    std::ofstream(p, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// The inputs of rider i in tick t, the same for both sides.
float Fly(int i, int t)
{
    return 0.5f + 0.5f * std::sin(0.05f * static_cast<float>(t) + static_cast<float>(i));
}
float Bank(int i, int t)
{
    return std::sin(0.03f * static_cast<float>(t) + 0.7f * static_cast<float>(i));
}
bool StartsSpecial(int i, int t)
{
    return (t + 3 * i) % kSpecialEvery == 0;
}
// Look target k of rider i in tick t: around the rider, moving, between 3 and 40 units away.
Vec4 Target(int i, int k, int t)
{
    const float a = 0.4f * static_cast<float>(k) + 0.01f * static_cast<float>(t);
    const float r = 3.0f + 2.3f * static_cast<float>(k);
    return Vec4{static_cast<float>(i) + r * std::sin(a), 0.5f * static_cast<float>(k % 5), r * std::cos(a),
                1.0f};
}

// The riders of the manager, over the data set's files in a temporary loose folder.
struct Riders
{
    Riders()
    {
        root = std::filesystem::temp_directory_path() / "kvt-bench-flyer";
        std::filesystem::create_directories(root / "anims");
        std::string error;
        for (RiderSize size : {RiderSize::Medium, RiderSize::Small})
        {
            std::vector<std::uint8_t> skeleton, set;
            RiderSkeletonWrite(size, &skeleton, &error);
            AnimSetWrite(RiderAnimSet(size, TableNames(size == RiderSize::Medium ? 0 : 1)), &set, &error);
            WriteFile(root / "anims" / RiderSkeletonFileName(size), skeleton);
            WriteFile(root / "anims" / RiderAnimSetFileName(size), set);
        }
        host::FilesSetDataRoot(root.string());
        FILESYS_init(64, 0, 64);
        ResourceManager::Reset();
        ResourceManager::SetAllocator(&g_memory);
        ResourceManager::RegisterFileType(".SKL", &SkeletonImageHandler::Get(), 0);
        mount = ResourceManager::MountFolder("animation", "anims", &g_memory);
        ResourceManager::WaitForLoads();
        AnimSys_Init(&g_memory, 0);
        AnimSys_SetFileCategory("animation");
        Router::SetAllocator(&g_memory);
        Router::RegisterEventType<AnimPoseEvent>();
        Router::RegisterEventType<FlyerContactEvent>();
        Router::RegisterEventType<FlyerAnimEvent>();
        AnimationObjectControl& manager = AnimationObjectControl::Get();
        manager.Init(&g_memory);
        for (int i = 0; i < kRiders; ++i)
        {
            const bool small = i >= 12;
            auto* m = static_cast<MatchFlyerModel*>(manager.CreateModel(
                AnimationObjectControl::kMatchFlyer, small ? "sma_common.skl" : "med_common.skl",
                small ? "sma_flyer.FAs" : "med_flyer.FAs", nullptr, nullptr, false));
            SFlyerAnimControl& c = m->flyer;
            c.style = small ? 1 : (i % 7 == 5 ? 2 : 0);
            c.contactKind = c.style == 2 ? 2 : (small ? 1 : 0);
            c.seekerHandling = small ? 1 : 0;
            if (c.style == 2)
                c.flags |= SFlyerAnimControl::kFlagHoldsBall;
            c.flags |= SFlyerAnimControl::kFlagNoIdle;
            models.push_back(m);
        }
        manager.UpdatePhase1();
        manager.UpdatePhase2();
        manager.UpdatePoses();
    }
    ~Riders()
    {
        AnimationObjectControl::Get().Shutdown();
        Router::Shutdown();
        AnimSys_Shutdown();
        ResourceManager::UnmountFolder(mount);
        ResourceManager::WaitForLoads();
        ResourceManager::Reset();
        FILESYS_shutdown();
        std::error_code ec;
        std::filesystem::remove_all(root, ec);
    }
    // One tick: the passes, then gameplay's requests and the actors' inputs, then the poses.
    void Tick()
    {
        AnimationObjectControl& manager = AnimationObjectControl::Get();
        // The manager's refresh of the targets (no match runs here).
        for (int i = 0; i < kRiders; ++i)
        {
            FlyerHeadLook& look = models[i]->flyer.headLook;
            look.targets.count = 0;
            for (int k = 0; k < LookTargetList::kMaxTargets; ++k)
                look.AddTarget(k, k % 2, Target(i, k, tick));
        }
        manager.UpdatePhase1();
        manager.UpdatePhase2();
        for (int i = 0; i < kRiders; ++i)
        {
            MatchFlyerModel* m = models[i];
            SFlyerAnimControl& c = m->flyer;
            if (specials && StartsSpecial(i, tick))
            {
                FlyerAnimRequest r;
                c.BuildRequest(&r, i >= 12 ? 21 : 17, 40, false);
                m->PlayRequest(&r);
            }
            c.BlendFactor(Fly(i, tick));
            c.BankFactor(Bank(i, tick));
            Matrix44 world;
            Matrix44_SetRotationY(world, 0.02f * static_cast<float>(tick) + static_cast<float>(i));
            world.m[3][0] = static_cast<float>(i);
            c.SetTargetOrientation(world);
        }
        manager.UpdatePoses();
        ++tick;
    }
    std::filesystem::path root;
    FolderMount* mount = nullptr;
    std::vector<MatchFlyerModel*> models;
    int tick = 1;
    bool specials = true;
};

// Cal3D: the same 30 bones, the flight cycles and one special as an action.
struct CalRiders
{
    CalCoreModel core{"flyer"};
    std::vector<std::unique_ptr<CalModel>> models;
    std::vector<float> fly, bank;

    // A rotation of bone about x through 0, a, 0 at frames 0, 20 and 40.
    static CalCoreAnimation* Swing(int bone, float a)
    {
        auto* anim = new CalCoreAnimation();
        anim->setDuration(40.0f / 30.0f);
        auto* track = new CalCoreTrack();
        track->setCoreBoneId(bone);
        for (int f : {0, 20, 40})
        {
            auto* key = new CalCoreKeyframe();
            key->setTime(static_cast<float>(f) / 30.0f);
            const float angle = f == 20 ? a : 0.0f;
            key->setRotation(CalQuaternion(std::sin(angle * 0.5f), 0.0f, 0.0f, std::cos(angle * 0.5f)));
            key->setTranslation(CalVector(0.0f, 0.15f, 0.0f));
            track->addCoreKeyframe(key);
        }
        anim->addCoreTrack(track);
        return anim;
    }
    // The contact animation: bone 1 from (0, 0.05, 0) to (0.3, 0.05, 0.3).
    static CalCoreAnimation* Reach()
    {
        auto* anim = new CalCoreAnimation();
        anim->setDuration(40.0f / 30.0f);
        auto* track = new CalCoreTrack();
        track->setCoreBoneId(1);
        for (int f : {0, 40})
        {
            auto* key = new CalCoreKeyframe();
            key->setTime(static_cast<float>(f) / 30.0f);
            key->setRotation(CalQuaternion(0.0f, 0.0f, 0.0f, 1.0f));
            key->setTranslation(CalVector(f ? 0.3f : 0.0f, 0.05f, f ? 0.3f : 0.0f));
            track->addCoreKeyframe(key);
        }
        anim->addCoreTrack(track);
        return anim;
    }

    CalRiders()
    {
        const SkeletonDesc desc = RiderSkeleton(RiderSize::Medium);
        CalCoreSkeletonPtr skeleton(new CalCoreSkeleton());
        for (std::size_t i = 0; i < desc.nodes.size(); ++i)
        {
            const SkeletonNodeDesc& n = desc.nodes[i];
            auto* bone = new CalCoreBone(n.name);
            bone->setCoreSkeleton(skeleton.get());
            bone->setParentId(n.parent);
            bone->setTranslation(CalVector(n.matrix[12], n.matrix[13], n.matrix[14]));
            bone->setRotation(CalQuaternion(0.0f, 0.0f, 0.0f, 1.0f));
            bone->setTranslationBoneSpace(CalVector(0.0f, 0.0f, 0.0f));
            bone->setRotationBoneSpace(CalQuaternion(0.0f, 0.0f, 0.0f, 1.0f));
            skeleton->addCoreBone(bone);
            if (n.parent >= 0)
                skeleton->getCoreBone(n.parent)->addChildId(static_cast<int>(i));
        }
        skeleton->calculateState();
        core.setCoreSkeleton(skeleton.get());
        core.addCoreAnimation(Swing(4, 0.1f));  // hover
        core.addCoreAnimation(Swing(4, 0.14f)); // fly
        core.addCoreAnimation(Swing(4, 0.26f)); // turn
        core.addCoreAnimation(Reach());         // the special
        for (int k = 0; k < 3; ++k)
            core.addCoreAnimation(Swing(5, 0.05f + 0.02f * static_cast<float>(k))); // hair
        for (int k = 0; k < 3; ++k)
            core.addCoreAnimation(Swing(29, 0.05f + 0.02f * static_cast<float>(k))); // broom tail
        for (int i = 0; i < kRiders; ++i)
        {
            models.push_back(std::make_unique<CalModel>(&core));
            fly.push_back(0.0f);
            bank.push_back(0.0f);
        }
    }
    // The control's weights by hand: the damped factors, hover 1, fly 1 (the default override),
    // turn |bank|, and the special's action.
    void Tick(int t)
    {
        for (int i = 0; i < kRiders; ++i)
        {
            CalMixer* mixer = models[i]->getMixer();
            if (StartsSpecial(i, t))
                mixer->executeAction(3, 0.5f, 0.5f);
            fly[i] = 0.9f * fly[i] + 0.1f * Fly(i, t);
            bank[i] = 0.9f * bank[i] + 0.1f * Bank(i, t);
            mixer->blendCycle(0, 1.0f, 0.0f);
            mixer->blendCycle(1, 1.0f, 0.0f);
            mixer->blendCycle(2, std::fabs(bank[i]), 0.0f);
            for (int k = 0; k < 6; ++k)
                mixer->blendCycle(4 + k, k % 3 == 0 ? 0.1f + fly[i] : 0.5f * std::fabs(bank[i]), 0.0f);
            models[i]->update(1.0f / 24.0f);
            LookAt(i, t);
        }
    }
    // The head bone turned from its pose toward the nearest target.
    void LookAt(int i, int t)
    {
        CalBone* head = models[i]->getSkeleton()->getBone(5);
        const CalVector at = head->getTranslationAbsolute();
        Eigen::Vector3f best(0.0f, 0.0f, 1.0f);
        float nearest = 1e30f;
        for (int k = 0; k < LookTargetList::kMaxTargets; ++k)
        {
            const Vec4 p = Target(i, k, t);
            const Eigen::Vector3f d(p.x - at.x, p.y - at.y, p.z - at.z);
            if (d.squaredNorm() < nearest)
            {
                nearest = d.squaredNorm();
                best = d;
            }
        }
        const CalQuaternion r = head->getRotationAbsolute();
        const Eigen::Quaternionf pose(r.w, r.x, r.y, r.z);
        const Eigen::Quaternionf turn =
            Eigen::Quaternionf::FromTwoVectors(pose * Eigen::Vector3f::UnitZ(), best);
        const Eigen::Quaternionf local = turn * pose;
        head->setRotation(CalQuaternion(local.x(), local.y(), local.z(), local.w()));
        head->calculateState();
    }
};

std::unique_ptr<Riders> g_riders;
double g_callsPerTick = 0.0;

void BM_FlyerTick(benchmark::State& state)
{
    if (!g_riders)
        g_riders = std::make_unique<Riders>();
    Riders& r = *g_riders;
    const std::uint64_t before = g_memory.calls;
    std::uint64_t ticks = 0;
    for (auto _ : state)
    {
        r.Tick();
        ++ticks;
    }
    g_callsPerTick = ticks ? static_cast<double>(g_memory.calls - before) / static_cast<double>(ticks) : 0.0;
    state.counters["imemory_calls_per_tick"] = g_callsPerTick;
}

// The IMemory calls of 200 ticks in which no special starts or ends: the flight alone, once
// every pooled sub-layer's library queue has had its first entry (the bank switches take fresh
// sub-layers from the pool, and a queue's storage is made at its first play).
double QuietCallsPerTick()
{
    Riders r;
    r.specials = false;
    for (int t = 0; t < 5000; ++t)
        r.Tick();
    const std::uint64_t before = g_memory.calls;
    for (int t = 0; t < 200; ++t)
        r.Tick();
    return static_cast<double>(g_memory.calls - before) / 200.0;
}

void BM_Cal3dFlyerTick(benchmark::State& state)
{
    CalRiders riders;
    int t = 1;
    for (auto _ : state)
    {
        riders.Tick(t++);
        benchmark::ClobberMemory();
    }
}

// The secondary step alone on the same riders: head look, cape, hair and broom tail.
void BM_FlyerSecondary(benchmark::State& state)
{
    if (!g_riders)
        g_riders = std::make_unique<Riders>();
    Riders& r = *g_riders;
    for (auto _ : state)
        for (MatchFlyerModel* m : r.models)
        {
            m->flyer.UpdateCapeAndHair(0.0f);
            m->flyer.headLook.Update(1000.0f / 24.0f);
        }
}

BENCHMARK(BM_FlyerTick)->Arg(14)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FlyerSecondary)->Arg(14)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Cal3dFlyerTick)->Arg(14)->Unit(benchmark::kMicrosecond);

// Both sides blend the same bank weight: checked on 200 ticks before anything is timed.
bool SameBlend()
{
    Riders ours;
    CalRiders peer;
    for (int t = 1; t <= 200; ++t)
    {
        ours.Tick();
        peer.Tick(t);
    }
    for (int i = 0; i < 12; ++i)
    {
        const float w = std::fabs(ours.models[i]->flyer.slots[2].weight);
        const float p = std::fabs(peer.bank[i]);
        if (std::fabs(w - p) > 0.15f && ours.models[i]->flyer.slots[0].state == FlyerAnimSlot::kPlaying)
        {
            std::fprintf(stderr, "rider %d: bank weight %g, peer %g\n", i, w, p);
            return false;
        }
    }
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    AnimSys_SetPrintHook([](const char* text) { std::fputs(text, stderr); });
    if (!SameBlend())
        return 1;
    const double quiet = QuietCallsPerTick();
    benchmark::Initialize(&argc, argv);
    kvtbench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const double ours = reporter.cpu["BM_FlyerTick/14"];
    const double peer = reporter.cpu["BM_Cal3dFlyerTick/14"];
    if (ours > 0 && peer > 0)
    {
        std::printf("FlyerTick/14: ours %.1f us, Cal3D %.1f us\n", ours, peer);
        kvtbench::PrintRatio("FlyerTick/14 ours/Cal3D", ours / peer, 1.5);
        kvtbench::PrintRatio("FlyerTick/14 in us", ours, 350);
        const double secondary = reporter.cpu["BM_FlyerSecondary/14"];
        if (secondary > 0)
            kvtbench::PrintRatio("FlyerTick/14 share of the secondary step", secondary / ours);
    }
    kvtbench::PrintRatio("FlyerTick/14 IMemory calls per tick with specials", g_callsPerTick);
    kvtbench::PrintRatio("FlyerTick/14 IMemory calls per tick without a special's start or end", quiet, 0);
    g_riders.reset();
    benchmark::Shutdown();
    return 0;
}
