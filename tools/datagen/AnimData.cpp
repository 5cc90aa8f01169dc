// The default data set's first animation set: root/Anims/Demo.FAs (loadset 91, "animation"),
// three model animations of a six-node figure at 30 frames per second, with the figure's
// skeleton Demo.SKL and the trigger file Demo.BTF beside it; the rider skeletons
// med_common.skl and sma_common.skl with their bodies med_common.FPM and sma_common.FPM and
// their sets med_flyer.FAs and sma_flyer.FAs; the small ball's GlintetAnims.SKL and .FAs.
#include "DataSet.h"

#include "datawriters/AnimSetWriter.h"
#include "datawriters/ModelWriter.h"
#include "datawriters/RiderAnimSets.h"
#include "datawriters/RiderSkeletons.h"
#include "datawriters/SkeletonWriter.h"
#include "datawriters/TriggerFileWriter.h"
#include "GameUpdate/AnimObjControl/FlyerAnimTables.h"

#include <cmath>

namespace
{

constexpr float kPi = 3.14159265f;
constexpr float kAngleScale = 0.0001f; // radians per CEDHAT unit

enum Node : std::uint32_t
{
    kRoot,
    kSpine,
    kHead,
    kLeftArm,
    kRightArm,
    kFace
};

// A CEDHAT_3.2 rotation track of f(frame) radians about (ax, ay, az), keyed every `step` frames.
AnimTrackDesc Rotation(std::uint32_t node, std::uint32_t last, std::uint32_t step, float (*angle)(float),
                       const float axis[3])
{
    AnimTrackDesc t;
    t.node = node;
    for (std::uint32_t f = 0;; f += step)
    {
        if (f > last)
            f = last;
        AnimKeyDesc k;
        k.frame = f;
        for (int c = 0; c < 3; ++c)
            k.value[c] = std::round(angle(static_cast<float>(f)) * axis[c] / kAngleScale);
        t.keys.push_back(k);
        if (f == last)
            break;
    }
    return t;
}

// Root placement and scale every animation shares: FrameSafe3 translation, NoCompress3 scale.
void Body(AnimDesc& a, float height)
{
    a.groups[0].codec = kAnimCodecCEDHAT32;
    a.groups[0].scale = kAngleScale;
    a.groups[1].codec = kAnimCodecNoCompressFrameSafe3;
    AnimTrackDesc t;
    t.node = kRoot;
    t.keys = {{0, {0.0f, height, 0.0f}}, {a.lastFrame, {0.0f, height, 0.0f}}};
    a.groups[1].tracks.push_back(t);
    a.groups[2].codec = kAnimCodecNoCompress3;
    AnimTrackDesc s;
    s.node = kRoot;
    s.keys = {{0, {1.0f, 1.0f, 1.0f}}};
    a.groups[2].tracks.push_back(s);
    const float lo[3] = {-0.5f, 0.0f, -0.5f};
    const float hi[3] = {0.5f, 1.8f, 0.5f};
    for (int c = 0; c < 3; ++c)
    {
        a.boundsMin[c] = lo[c];
        a.boundsMax[c] = hi[c];
    }
}

AnimSetDesc Demo()
{
    static const float kZ[3] = {0.0f, 0.0f, 1.0f};
    static const float kX[3] = {1.0f, 0.0f, 0.0f};
    static const float kY[3] = {0.0f, 1.0f, 0.0f};
    AnimSetDesc s;
    s.version = 12;
    s.name = "Demo";
    s.nodes = {"Root", "Spine", "Head", "LeftArm", "RightArm", "Face"};
    s.setVector[1] = 1.0f;

    AnimDesc idle;
    idle.name = "Idle";
    idle.lastFrame = 59;
    idle.frameRate = 30.0f;
    Body(idle, 1.0f);
    idle.groups[0].tracks.push_back(Rotation(
        kSpine, 59, 5, [](float f) { return 0.05f * std::sin(f * 2.0f * kPi / 59.0f); }, kZ));
    idle.groups[0].tracks.push_back(Rotation(
        kHead, 59, 5, [](float f) { return 0.08f * std::sin(f * 2.0f * kPi / 59.0f + 0.5f); }, kX));
    s.anims.push_back(idle);

    AnimDesc wave;
    wave.name = "Wave";
    wave.lastFrame = 30;
    wave.frameRate = 30.0f;
    Body(wave, 1.0f);
    wave.groups[0].tracks.push_back(Rotation(
        kRightArm, 30, 3, [](float f) { return 1.2f + 0.4f * std::sin(f * 4.0f * kPi / 30.0f); }, kZ));
    AnimWeightItemDesc smile;
    smile.index = 0;
    smile.keys = {{0, 64}, {10, 160}, {20, 192}, {30, 64}};
    wave.weights.push_back({kFace, {smile}});
    s.anims.push_back(wave);

    AnimDesc spin;
    spin.name = "Spin";
    spin.lastFrame = 40;
    spin.frameRate = 30.0f;
    Body(spin, 1.0f);
    spin.groups[0].tracks.push_back(Rotation(
        kRoot, 40, 4, [](float f) { return f * 2.0f * kPi / 40.0f - kPi; }, kY));
    AnimRootDesc root;
    for (std::uint32_t f = 0; f <= 40; f += 10)
        root.keys.push_back({f, {0.0f, 0.0f, 0.05f * static_cast<float>(f)}});
    spin.root = root;
    s.anims.push_back(spin);
    return s;
}

// The skeleton the set was made for, in the order of its node-name table: the set binds to it
// without a mapping. Face is a weight carrier (the smile of "Wave").
SkeletonDesc DemoSkeleton()
{
    SkeletonDesc s;
    s.nodes = {SkeletonNode("Root", -1, 0.0f, 0.0f, 0.0f),    SkeletonNode("Spine", 0, 0.0f, 1.0f, 0.0f),
               SkeletonNode("Head", 1, 0.0f, 0.6f, 0.0f),     SkeletonNode("LeftArm", 1, -0.4f, 0.5f, 0.0f),
               SkeletonNode("RightArm", 1, 0.4f, 0.5f, 0.0f), SkeletonNode("Face", 2, 0.0f, 0.1f, 0.1f, 2)};
    return s;
}

// The cues of "Wave" (a sustained sound, a footstep, a sparkle at the waving hand) and of "Spin".
TriggerFileDesc DemoTriggers()
{
    TriggerFileDesc t;
    t.entries.push_back(TriggerEntry("Wave", {{std::nullopt, "ON_AUDIO_Wave", {0.2f}},
                                              {std::nullopt, "Step", {0.3f}},
                                              {"RightArm", "PARTICLE_Sparkle", {0.55f}},
                                              {std::nullopt, "OFF_AUDIO_Wave", {0.9f}}}));
    t.entries.push_back(TriggerEntry("Spin", {{std::nullopt, "CS_SpinCue", {1.0f}}}));
    return t;
}

// The rows of the flyer animation table a rider size plays: medium riders the medium table,
// small riders the small one.
std::vector<RiderAnimName> RiderAnimTableNames(RiderSize size)
{
    const std::int32_t table = size == RiderSize::Medium ? 0 : 1;
    std::vector<RiderAnimName> names;
    for (std::int32_t i = 0; const FlyerAnimRecord* r = FlyerAnimTables_BuiltInRow(table, i); ++i)
        names.push_back({r->name, r->contactKind != -1});
    return names;
}

} // namespace

bool AnimDataWrite(const std::filesystem::path& outDir, bool pack, std::string& error)
{
    std::vector<std::uint8_t> set, skeleton, triggers;
    std::string why;
    if (!AnimSetWrite(Demo(), &set, &why) || !SkeletonWrite(DemoSkeleton(), &skeleton, &why) ||
        !TriggerFileWrite(DemoTriggers(), &triggers, &why))
    {
        error = "root/Anims: " + why;
        return false;
    }
    auto text = [](const std::vector<std::uint8_t>& b) { return std::string(b.begin(), b.end()); };
    std::vector<DataSetFile> files = {
        {"Demo.FAs", text(set)}, {"Demo.SKL", text(skeleton)}, {"Demo.BTF", text(triggers)}};
    // The rider skeletons and their bodies.
    for (RiderSize size : {RiderSize::Medium, RiderSize::Small})
    {
        std::vector<std::uint8_t> rider, body;
        const SkeletonDesc desc = RiderSkeleton(size);
        if (!SkeletonWrite(desc, &rider, &why) || !ModelWrite(ModelFromSkeleton(desc), &body, nullptr, &why))
        {
            error = "root/Anims: " + why;
            return false;
        }
        const std::string name = RiderSkeletonFileName(size);
        files.push_back({name, text(rider)});
        files.push_back({name.substr(0, name.size() - 4) + ".FPM", text(body)});
        std::vector<std::uint8_t> flight;
        if (!AnimSetWrite(RiderAnimSet(size, RiderAnimTableNames(size)), &flight, &why))
        {
            error = "root/Anims: " + why;
            return false;
        }
        files.push_back({RiderAnimSetFileName(size), text(flight)});
    }
    // The small ball's body and its two animations.
    std::vector<std::uint8_t> glintetSkeleton, glintetSet;
    if (!SkeletonWrite(GlintetSkeleton(), &glintetSkeleton, &why) ||
        !AnimSetWrite(GlintetAnimSet(), &glintetSet, &why))
    {
        error = "root/Anims: " + why;
        return false;
    }
    files.push_back({"GlintetAnims.SKL", text(glintetSkeleton)});
    files.push_back({"GlintetAnims.FAs", text(glintetSet)});
    return DataSetWriteFolder(outDir / "root" / "Anims", files, pack, error);
}
