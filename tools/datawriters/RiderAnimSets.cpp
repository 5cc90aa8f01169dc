/*
 * Computes animation sets from formulas. RiderAnimSet turns a list of named rows into one
 * animation per distinct name, either a short translation or a swing of one node; the Glintet
 * functions build a three-node skeleton and two wing animations for it. Looping prepares the
 * shared settings. Tracks refer to nodes by index, so the node names in a set must keep the order
 * of its skeleton.
 */
#include "datawriters/RiderAnimSets.h"

#include <cmath>

namespace
{

constexpr float kAngleScale = 0.0001f; // radians per CEDHAT unit
constexpr float kPi = 3.14159265f;

// A CEDHAT_3.2 rotation track of angle(frame) radians about (ax, ay, az), keyed every frame.
AnimTrackDesc Rotation(std::uint32_t node, std::uint32_t last, float (*angle)(float), const float axis[3])
{
    AnimTrackDesc t;
    t.node = node;
    for (std::uint32_t f = 0; f <= last; ++f)
    {
        AnimKeyDesc k;
        k.frame = f;
        // Keys hold whole units of kAngleScale: 0.8 radians about z is stored as 8000.
        for (int c = 0; c < 3; ++c)
            k.value[c] = std::round(angle(static_cast<float>(f)) * axis[c] / kAngleScale);
        t.keys.push_back(k);
    }
    return t;
}

// Only group 0 is prepared here, for rotation keys; a caller that uses group 1 must set its codec
// itself.
AnimDesc Looping(const char* name, std::uint32_t last)
{
    AnimDesc a;
    a.name = name;
    a.lastFrame = last;
    a.frameRate = 30.0f;
    a.groups[0].codec = kAnimCodecCEDHAT32;
    a.groups[0].scale = kAngleScale;
    return a;
}

// An unknown name gives 0, which is also the index of the first node, so pass only names the
// skeleton has.
std::uint32_t NodeIndex(const SkeletonDesc& s, const char* name)
{
    for (std::uint32_t i = 0; i < s.nodes.size(); ++i)
        if (s.nodes[i].name == name)
            return i;
    return 0;
}

} // namespace

AnimSetDesc RiderAnimSet(RiderSize size, const std::vector<RiderAnimName>& rows)
{
    static const float kX[3] = {1.0f, 0.0f, 0.0f};
    constexpr std::uint32_t kLast = 40;
    const SkeletonDesc skeleton = RiderSkeleton(size);
    AnimSetDesc s;
    s.name = size == RiderSize::Medium ? "med_flyer" : "sma_flyer";
    for (const SkeletonNodeDesc& n : skeleton.nodes)
        s.nodes.push_back(n.name);
    const std::uint32_t upperBody = NodeIndex(skeleton, "UpperBodyControl");
    const float h = skeleton.nodes[upperBody].matrix[13];

    // Distinct names in the order of first occurrence; a name is a contact animation when any of
    // its rows has a contact kind.
    std::vector<RiderAnimName> names;
    for (const RiderAnimName& r : rows)
    {
        bool seen = false;
        for (RiderAnimName& n : names)
            if (n.name == r.name)
            {
                n.contact = n.contact || r.contact;
                seen = true;
            }
        if (!seen && !r.name.empty())
            names.push_back(r);
    }
    for (std::size_t i = 0; i < names.size(); ++i)
    {
        const RiderAnimName& n = names[i];
        AnimDesc a = Looping(n.name.c_str(), kLast);
        if (n.contact)
        {
            a.groups[1].codec = kAnimCodecNoCompressFrameSafe3;
            AnimTrackDesc t;
            t.node = upperBody;
            // Height h is repeated in both keys so that only x and z move, from 0 to 0.3.
            t.keys = {{0, {0.0f, h, 0.0f}}, {kLast, {0.3f, h, 0.3f}}};
            a.groups[1].tracks.push_back(t);
        }
        else
        {
            // Searching backwards from position 0 can match only at the start, so this tests for a
            // prefix.
            const char* node = n.name.rfind("hair_", 0) == 0        ? "Head"
                               : n.name.rfind("broomtail_", 0) == 0 ? "BroomControl"
                                                                    : "UpperSpine";
            // The position in the list varies the swing so that neighbouring animations differ: i
            // = 13 gives 0.16 radians, a key of 1600.
            const float amplitude = 0.1f + 0.02f * static_cast<float>(i % 10);
            AnimTrackDesc t;
            t.node = NodeIndex(skeleton, node);
            // Zero at frames 0 and 40 makes the ends meet when the animation repeats; the last of
            // these must stay equal to kLast.
            for (std::uint32_t f : {0u, 20u, 40u})
            {
                AnimKeyDesc k;
                k.frame = f;
                const float angle = f == 20 ? amplitude : 0.0f;
                for (int c = 0; c < 3; ++c)
                    k.value[c] = std::round(angle * kX[c] / kAngleScale);
                t.keys.push_back(k);
            }
            a.groups[0].tracks.push_back(t);
        }
        s.anims.push_back(a);
    }
    return s;
}

const char* RiderAnimSetFileName(RiderSize size)
{
    return size == RiderSize::Medium ? "med_flyer.FAs" : "sma_flyer.FAs";
}

// The node order matters: GlintetAnimSet addresses the wings as 1 and 2 and repeats the names in
// this order.
SkeletonDesc GlintetSkeleton()
{
    SkeletonDesc s;
    s.word = 0;
    s.nodes = {SkeletonNode("Root", -1, 0.0f, 0.0f, 0.0f), SkeletonNode("WingL", 0, -0.15f, 0.0f, 0.0f),
               SkeletonNode("WingR", 0, 0.15f, 0.0f, 0.0f)};
    return s;
}

AnimSetDesc GlintetAnimSet()
{
    static const float kZ[3] = {0.0f, 0.0f, 1.0f};
    static const float kMinusZ[3] = {0.0f, 0.0f, -1.0f};
    AnimSetDesc s;
    s.name = "GlintetAnims";
    s.nodes = {"Root", "WingL", "WingR"};
    AnimDesc flutter = Looping("glintet_flutter", 11);
    // A full sine period over 11 frames returns to rest at the last key. The lambda captures
    // nothing, so it converts to the function pointer that Rotation takes.
    auto beat = [](float f) { return 0.8f * std::sin(f * 2.0f * kPi / 11.0f); };
    flutter.groups[0].tracks.push_back(Rotation(1, 11, beat, kZ));
    // The same angle about the opposite axis makes the two wings mirror each other.
    flutter.groups[0].tracks.push_back(Rotation(2, 11, beat, kMinusZ));
    s.anims.push_back(flutter);
    AnimDesc move = Looping("glintetmove", 23);
    auto glide = [](float f) { return 0.4f * std::sin(f * 2.0f * kPi / 23.0f); };
    move.groups[0].tracks.push_back(Rotation(1, 23, glide, kZ));
    move.groups[0].tracks.push_back(Rotation(2, 23, glide, kMinusZ));
    s.anims.push_back(move);
    return s;
}
