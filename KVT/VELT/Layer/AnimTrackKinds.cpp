// The twelve kinds of animation track: what each captures from its object, how it evaluates at
// t in 0..1 and what it does at its end.
#include "Common/Matrix44.h"
#include "Common/Quat.h"
#include "VELT/CVELT_FrontendManager.h"
#include "VELT/Layer/CVELT_AnimTrack.h"
#include "VELT/Layer/CVELT_LayerObj.h"
#include "VELT/Layer/LayerObj_Camera.h"
#include "VELT/Layer/LayerObj_Model.h"
#include "VELT/Layer/LayerObj_Puppet.h"
#include "VELT/Layer/LayerObj_SkyvolleyCard.h"
#include "VELT/Layer/LayerObj_Sprite.h"
#include "VELT/Resource/CVELT_ResourceList.h"

#include <cmath>
#include <cstring>
#include <new>

using namespace layerobj;

namespace
{

// Copies the word's bits into a float, which avoids reading one type through a pointer to another:
// 0x3F800000 gives 1.0.
float Bits(std::uint32_t w)
{
    float f;
    std::memcpy(&f, &w, 4);
    return f;
}

float Clamp01(float t)
{
    return t < 0.0f ? 0.0f : (t > 1.0f ? 1.0f : t);
}

float Lerp(float a, float b, float t)
{
    return a + (b - a) * t;
}

// Compares the type tag before the cast, so a track started on an object of another type gets null
// and can skip its work. The array of 5 is four tag characters and the terminator.
template <class T> T* As(CVELT_LayerObj* o, const char (&tag)[5])
{
    return o && o->GetType() == Tag(tag) ? static_cast<T*>(o) : nullptr;
}

// ---- interpolating kinds -----------------------------------------------------------------------

class AlphaTrack final : public CVELT_AnimTrack
{
public:
    void Capture() override { start = target->colour[3]; }
    void Store(const Start& s) override { goal = Bits(s.words[0]); }
    void Evaluate(float t) override { target->colour[3] = Lerp(start, goal, t); }
    bool OnEnd() override
    {
        // StepAll calls End instead of Evaluate on the final tick, so the exact goal has to be
        // written here. With a length of 23 the last Evaluate sees t = 22/23, which is short of
        // the goal.
        target->colour[3] = goal;
        return false;
    }
    float start = 0.0f, goal = 0.0f;
};

class ColourTrack final : public CVELT_AnimTrack
{
public:
    // All four floats are saved but only the first three are driven. The fourth belongs to
    // AlphaTrack, so a colour and an alpha track can run on one object together.
    void Capture() override { std::memcpy(start, target->colour, sizeof start); }
    void Store(const Start& s) override
    {
        for (int i = 0; i < 3; ++i)
            goal[i] = Bits(s.words[i]);
    }
    void Evaluate(float t) override
    {
        for (int i = 0; i < 3; ++i)
            target->colour[i] = Lerp(start[i], goal[i], t);
    }
    bool OnEnd() override
    {
        for (int i = 0; i < 3; ++i)
            target->colour[i] = goal[i];
        return false;
    }
    float start[4] = {}, goal[3] = {};
};

class MoveTrack final : public CVELT_AnimTrack
{
public:
    void Capture() override { std::memcpy(start, target->position, sizeof start); }
    void Store(const Start& s) override
    {
        for (int i = 0; i < 3; ++i)
            goal[i] = Bits(s.words[i]);
    }
    void Evaluate(float t) override
    {
        for (int i = 0; i < 3; ++i)
            target->position[i] = Lerp(start[i], goal[i], t);
        // Only x, y and z are interpolated; the fourth component is set to 0 whatever it held at
        // the start.
        target->position[3] = 0.0f;
    }
    bool OnEnd() override
    {
        for (int i = 0; i < 3; ++i)
            target->position[i] = goal[i];
        target->position[3] = 0.0f;
        return false;
    }
    float start[4] = {}, goal[3] = {};
};

class SizeTrack final : public CVELT_AnimTrack
{
public:
    void Capture() override
    {
        // The fixed size counts only while this flag is set: the clip rectangle in
        // CVELT_Layer::Traverse, for one, uses extent without it. The flag is not restored when
        // the track ends.
        target->flags |= kFixedSize;
        startW = target->fixedWidth;
        startH = target->fixedHeight;
    }
    void Store(const Start& s) override
    {
        // Only the low 16 bits of each word are kept, matching the width of the object's fields.
        goalW = static_cast<std::uint16_t>(s.words[0]);
        goalH = static_cast<std::uint16_t>(s.words[1]);
    }
    void Evaluate(float t) override
    {
        target->fixedWidth = Trunc16(Lerp(startW, goalW, t));
        target->fixedHeight = Trunc16(Lerp(startH, goalH, t));
    }
    bool OnEnd() override
    {
        target->fixedWidth = goalW;
        target->fixedHeight = goalH;
        return false;
    }
    // Goes through a signed 32-bit integer and drops the fraction, so halfway from 10 to 15 is 12.
    static std::uint16_t Trunc16(float v) { return static_cast<std::uint16_t>(static_cast<std::int32_t>(v)); }
    std::uint16_t startW = 0, startH = 0, goalW = 0, goalH = 0;
};

// A timer of repeat count n runs its end script once, after n lengths; a count of 0 wraps below
// 0 and goes on looping.
class TimerTrack final : public CVELT_AnimTrack
{
public:
    void Store(const Start& s) override { count = s.words[0]; }
    bool OnEnd() override
    {
        // A count of 3 goes to 2 and 1, each a restart, then to 0, the end. CVELT_AnimTrack::Stop
        // also passes through here, but it ends the track whatever is returned.
        --count;
        return count != 0;
    }
    std::uint32_t count = 0;
};

// Steps a sprite through the entries of its screen's table that follow the entry of its texture.
// The index is held at the set's last frame, so the end going forwards never reads past the set.
class FramesTrack final : public CVELT_AnimTrack
{
public:
    void Capture() override
    {
        // No real frame equals this value, so the first Evaluate shows its frame even when that is
        // frame 0.
        shown = -999;
        auto* sprite = As<CVELT_LayerObj_Sprite>(target, "SPRT");
        CVELT_FrontendManager* manager = target->layer ? target->layer->Manager() : nullptr;
        CVELT_ResourceList* resources = manager ? manager->Resources() : nullptr;
        // The texture's entry is looked up once, at the start. Later frames are counted from this
        // entry and not from the one currently shown, so the steps do not add up as the sprite's
        // image changes.
        const CVELT_ResourceEntry* entry =
            sprite && resources && sprite->texture ? resources->FindEntryByHandle(sprite->texture) : nullptr;
        capturedId = entry ? entry->id : 0;
        // Kept apart from the id, so that a failed lookup is not taken for an entry whose id is 0.
        haveEntry = entry != nullptr;
    }
    void Store(const Start& s) override
    {
        count = s.words[0];
        direction = s.words[1] ? -1 : 1;
        pingPong = s.words[2] != 0;
    }
    void Evaluate(float t) override
    {
        const float n = static_cast<float>(count);
        // Cuts t into count equal parts, mirrored when going backwards. With 4 frames and t = 0.6,
        // forwards gives 2.4, so frame 2, and backwards gives 1.6, so frame 1. A result of 4 is
        // held at 3, and a count of 0 gives frame 0.
        std::int64_t f = static_cast<std::int64_t>(direction > 0 ? n * t : n * (1.0f - t));
        if (f >= static_cast<std::int64_t>(count))
            f = count ? count - 1 : 0;
        if (f < 0)
            f = 0;
        // Many ticks can fall on one frame; returning here saves the resource lookup and a fresh
        // acquire on each of them.
        if (f == shown)
            return;
        shown = static_cast<std::int32_t>(f);
        Show(static_cast<std::uint32_t>(f));
    }
    bool OnEnd() override
    {
        if (pingPong)
        {
            // Turning round asks for a restart, so a ping-pong track goes back and forth until it
            // is stopped or its object frees it, and its end script is not reached.
            direction = -direction;
            return true;
        }
        // Shows the closing frame, which is count - 1 going forwards and 0 going backwards.
        Evaluate(1.0f);
        return false;
    }
    std::int32_t ShownFrame() const override { return shown; }

    void Show(std::uint32_t f)
    {
        auto* sprite = As<CVELT_LayerObj_Sprite>(target, "SPRT");
        CVELT_FrontendManager* manager = target->layer ? target->layer->Manager() : nullptr;
        CVELT_ResourceList* resources = manager ? manager->Resources() : nullptr;
        if (!sprite || !resources || !haveEntry)
            return;
        const CVELT_ResourceEntry* e = resources->FindAfter(target->layer->Owner(), capturedId, f);
        // When the set runs out or the entry is not a texture, the sprite keeps the image it has.
        if (!e || e->type != CVELT_ResourceEntry::kTexture)
            return;
        sprite->imageId = e->id;
        sprite->AcquireResources();
    }

    std::uint32_t capturedId = 0;
    bool haveEntry = false;
    std::uint32_t count = 0;
    std::int32_t direction = 1;
    bool pingPong = false;
    std::int32_t shown = -999;
};

// ---- keyframed kinds ---------------------------------------------------------------------------

// The keys follow the track's object in its block.
class KeyedTrack : public CVELT_AnimTrack
{
public:
    // Needs kind to be set already, because the key size and the copy length come from it; Begin
    // sets it right after construction. An object path of 4 keys copies 4 x 2 floats, 32 bytes.
    void Store(const Start& s) override
    {
        count = s.keyCount;
        std::memcpy(Keys(), s.keys, sizeof(float) * KeyFloats(kind) * count);
    }
    virtual std::uint32_t Bytes() const = 0;
    // The keys start at the object's size rounded up to 16. This offset must equal the one
    // AnimTrackBytes allows for, or the copy would run past the block.
    float* Keys() { return reinterpret_cast<float*>(reinterpret_cast<std::uint8_t*>(this) + Bytes()); }
    const float* Key(std::uint32_t i) { return Keys() + KeyFloats(kind) * i; }
    Quat QuatAt(std::uint32_t i, int offset)
    {
        const float* k = Key(i) + offset;
        return Quat{k[0], k[1], k[2], k[3]};
    }
    // The segment of s (held within 1 .. count - 1): i and f, i + 1 a key.
    void Segment(float s, std::uint32_t* i, float* f) const
    {
        // With 5 keys, s = 2.25 gives i = 2 and f = 0.25, while s = 4 would need a key 5 and
        // becomes i = 3, f = 1, which is the same point. Count must be at least 2, or count - 2
        // wraps; MinKeys sees to that.
        std::uint32_t k = static_cast<std::uint32_t>(s < 0.0f ? 0.0f : s);
        float frac = s - static_cast<float>(k);
        if (k + 1 >= count)
        {
            k = count - 2;
            frac = 1.0f;
        }
        *i = k;
        *f = frac;
    }
    // Component c of the uniform Catmull-Rom curve through keys i - 1 .. i + 2 at f (i + 1 again
    // past the last key).
    float Catmull(std::uint32_t i, float f, int c)
    {
        // Both ends repeat a key where a neighbour is lacking: key 0 stands in before the first
        // and key i + 1 after the last.
        const std::uint32_t i2 = i + 2 < count ? i + 2 : i + 1;
        const float p0 = Key(i ? i - 1 : 0)[c], p1 = Key(i)[c], p2 = Key(i + 1)[c], p3 = Key(i2)[c];
        const float f2 = f * f, f3 = f2 * f;
        // At f = 0 only p1 has weight and at f = 1 only p2, so the curve passes through its keys.
        // At f = 0.5 the weights are 0.5625 for p1 and p2 and -0.0625 for p0 and p3, which add up
        // to 1.
        return 0.5f * ((2.0f - 5.0f * f2 + 3.0f * f3) * p1 + (f + 4.0f * f2 - 3.0f * f3) * p2 +
                       (-f + 2.0f * f2 - f3) * p0 + (f3 - f2) * p3);
    }
    // The derivative of Catmull with respect to f, so the two must change together. At f = 0 it is
    // (p2 - p0) / 2.
    float CatmullTangent(std::uint32_t i, float f, int c)
    {
        const std::uint32_t i2 = i + 2 < count ? i + 2 : i + 1;
        const float p0 = Key(i ? i - 1 : 0)[c], p1 = Key(i)[c], p2 = Key(i + 1)[c], p3 = Key(i2)[c];
        const float f2 = f * f;
        return 0.5f * ((-10.0f * f + 9.0f * f2) * p1 + (1.0f + 8.0f * f - 9.0f * f2) * p2 +
                       (-1.0f + 4.0f * f - 3.0f * f2) * p0 + (3.0f * f2 - 2.0f * f) * p3);
    }

    std::uint32_t count = 0;
};

// Takes the derived class as its parameter so that Bytes can use the size of the full object,
// which KeyedTrack does not know.
template <class Self> class Keyed : public KeyedTrack
{
public:
    std::uint32_t Bytes() const override { return (sizeof(Self) + 15) & ~15u; }
};

class ObjectPathTrack final : public Keyed<ObjectPathTrack>
{
public:
    void Store(const Start& s) override
    {
        KeyedTrack::Store(s);
        loop = s.words[0] != 0;
    }
    // Makes StepAll set the frame back to 0 before the end test, so with a length above 0 a
    // looping path runs no end script by itself.
    bool Wraps() const override { return loop; }
    void Evaluate(float t) override
    {
        // Looping keeps only the fraction of t, so 1.0 would be the start again; otherwise t is
        // held at the ends.
        t = loop ? t - std::floor(t) : Clamp01(t);
        std::uint32_t i = 0;
        float f = 0.0f;
        // Runs from key 1 to key count - 2, and the outermost keys only shape the curve. With 6
        // keys, t = 0 gives s = 1 and t = 1 gives s = 4. The 4 keys MinKeys asks for leave one
        // segment.
        Segment(t * static_cast<float>(count - 3) + 1.0f, &i, &f);
        target->position[0] = Catmull(i, f, 0);
        target->position[1] = Catmull(i, f, 1);
        const float dx = CatmullTangent(i, f, 0), dy = CatmullTangent(i, f, 1);
        const float d = std::sqrt(dx * dx + dy * dy);
        // The direction of travel is stored as a unit vector: a tangent of (3, 4) gives (0.6,
        // 0.8). Where the tangent is zero the previous direction stays, which avoids dividing by
        // 0.
        if (d > 0.0f)
        {
            target->rotation[0] = dx / d;
            target->rotation[1] = dy / d;
        }
    }
    bool loop = false;
};

// Keys {x, y, z, qx, qy, qz, qw, two more}; the path is closed.
class CameraPathTrack final : public Keyed<CameraPathTrack>
{
public:
    void Capture() override
    {
        if (auto* camera = As<CVELT_LayerObj_Camera>(target, "CMRA"))
            camera->attached = nullptr;
    }
    void Evaluate(float t) override
    {
        // A closed path of count keys has count segments, the last leading back to key 0. With 4
        // keys, t = 0.9 gives s = 3.6, which is 0.6 of the way from key 3 to key 0. At t = 1 the
        // index would be 4, so it becomes key 3 with f = 1, which is key 0.
        const float s = Clamp01(t) * static_cast<float>(count);
        std::uint32_t i = static_cast<std::uint32_t>(s);
        float f = s - static_cast<float>(i);
        if (i >= count)
        {
            i = count - 1;
            f = 1.0f;
        }
        const std::uint32_t j = i + 1 == count ? 0 : i + 1;
        // Positions are scaled after the interpolation: a key value of 250 becomes 2.5.
        for (int c = 0; c < 3; ++c)
            target->position[c] = Lerp(Key(i)[c], Key(j)[c], f) * 0.01f;
        Quat q;
        // The quaternion is floats 3 to 6 of the key. The last two of its nine floats are not read
        // here.
        Quat_Slerp(q, QuatAt(i, 3), QuatAt(j, 3), f);
        Matrix44 m;
        Quat_ToMatrix44(m, q);
        // The camera looks along the matrix's third row, with the second as its up.
        if (auto* camera = As<CVELT_LayerObj_Camera>(target, "CMRA"))
            for (int c = 0; c < 3; ++c)
            {
                camera->first[c] = m.m[2][c];
                camera->second[c] = m.m[1][c];
            }
    }
};

// Model and card splines: keys {x, y, z, qx, qy, qz, qw}.
class ModelSplineTrack final : public Keyed<ModelSplineTrack>
{
public:
    // One class serves both the model and the card kind. The tag check lets at most one of the two
    // branches act, and the object is told to use the orientation that Evaluate writes.
    void Capture() override
    {
        if (auto* m = As<CVELT_LayerObj_Model>(target, "MODL"))
            m->useOrientation = 1;
        if (auto* c = As<CVELT_LayerObj_SkyvolleyCard>(target, "SKYC"))
            c->useOrientation = 1;
    }
    void Evaluate(float t) override
    {
        std::uint32_t i = 0;
        float f = 0.0f;
        // Unlike an object path this one reaches the last key: with 3 keys s goes from 1 to 3 - 1
        // = 2, and Segment turns 2 into i = 1, f = 1. Key 0 only shapes the start.
        Segment(Clamp01(t) * static_cast<float>(count - 2) + 1.0f, &i, &f);
        for (int c = 0; c < 3; ++c)
            target->position[c] = Catmull(i, f, c);
        target->position[3] = 0.0f;
        Quat q;
        // The position follows the curve through four keys, but the rotation is a slerp between
        // the two keys of the segment.
        Quat_Slerp(q, QuatAt(i, 3), QuatAt(i + 1, 3), f);
        if (auto* m = As<CVELT_LayerObj_Model>(target, "MODL"))
            m->orientation = q;
        if (auto* c = As<CVELT_LayerObj_SkyvolleyCard>(target, "SKYC"))
            c->orientation = q;
    }
};

class PuppetPathTrack final : public Keyed<PuppetPathTrack>
{
public:
    void Capture() override
    {
        // The override stays on while the track runs, and OnEnd switches it off, both at a normal
        // end and on Stop.
        if (auto* p = As<CVELT_LayerObj_Puppet>(target, "PUPT"))
            p->overrideTransform = true;
    }
    void Store(const Start& s) override
    {
        KeyedTrack::Store(s);
        value = s.words[0];
    }
    void Evaluate(float t) override
    {
        auto* p = As<CVELT_LayerObj_Puppet>(target, "PUPT");
        if (!p)
            return;
        // Straight segments from the first key to the last: with 3 keys, t = 0.75 gives s = 1.5,
        // halfway from key 1 to key 2. At t = 1 both i and j are the last key.
        const float s = Clamp01(t) * static_cast<float>(count - 1);
        std::uint32_t i = static_cast<std::uint32_t>(s);
        if (i > count - 1)
            i = count - 1;
        const float f = s - static_cast<float>(i);
        const std::uint32_t j = i + 1 < count ? i + 1 : i;
        Quat q;
        Quat_Slerp(q, QuatAt(i, 3), QuatAt(j, 3), f);
        p->overrideOrientation[0] = q.x;
        p->overrideOrientation[1] = q.y;
        p->overrideOrientation[2] = q.z;
        p->overrideOrientation[3] = q.w;
        float at[3];
        for (int c = 0; c < 3; ++c)
            at[c] = Lerp(Key(i)[c], Key(j)[c], f);
        // The offset on z comes off before the scaling, so a key at (10, 5, 8) puts the puppet at
        // (2, 1, 1).
        p->overridePosition[0] = 0.2f * at[0];
        p->overridePosition[1] = 0.2f * at[1];
        p->overridePosition[2] = 0.2f * (at[2] - 3.0f);
        p->overridePath = true;
    }
    bool OnEnd() override
    {
        if (auto* p = As<CVELT_LayerObj_Puppet>(target, "PUPT"))
            p->overrideTransform = false;
        return false;
    }
    std::uint32_t value = 0;
};

class PuppetSplineTrack final : public Keyed<PuppetSplineTrack>
{
public:
    void Capture() override
    {
        // This kind has no OnEnd of its own, so unlike PuppetPathTrack it leaves the override on,
        // with the last pose, after it ends.
        if (auto* p = As<CVELT_LayerObj_Puppet>(target, "PUPT"))
            p->overrideTransform = true;
    }
    void Evaluate(float t) override
    {
        auto* p = As<CVELT_LayerObj_Puppet>(target, "PUPT");
        if (!p)
            return;
        std::uint32_t i = 0;
        float f = 0.0f;
        // Covers key 1 to key count - 2 as an object path does, hence the minimum of 4 keys. The
        // positions are used unscaled here.
        Segment(Clamp01(t) * static_cast<float>(count - 3) + 1.0f, &i, &f);
        for (int c = 0; c < 3; ++c)
            p->overridePosition[c] = Catmull(i, f, c);
        p->overridePosition[3] = 0.0f;
        Quat q;
        Quat_Slerp(q, QuatAt(i, 3), QuatAt(i + 1, 3), f);
        p->overrideOrientation[0] = q.x;
        p->overrideOrientation[1] = q.y;
        p->overrideOrientation[2] = q.z;
        p->overrideOrientation[3] = q.w;
    }
};

// Inherits hooks that do nothing. It is the default in both switches below, for kinds that Begin
// refuses beforehand.
class PlainTrack final : public CVELT_AnimTrack
{
};

// Must round as Keyed::Bytes does, since the keys are written at that offset.
template <class T> std::uint32_t Padded()
{
    return (sizeof(T) + 15) & ~15u;
}

} // namespace

// Has to name the same class for a kind as AnimTrackConstruct, or an object would be built in a
// block of the wrong size. Ten camera keys add 4 x 9 x 10 = 360 bytes to the padded object.
std::uint32_t AnimTrackBytes(CVELT_AnimTrack::Kind kind, std::uint32_t keyCount)
{
    using K = CVELT_AnimTrack;
    const std::uint32_t keys = 4 * K::KeyFloats(kind) * keyCount;
    switch (kind)
    {
        case K::kAlpha:
            return Padded<AlphaTrack>();
        case K::kColour:
            return Padded<ColourTrack>();
        case K::kMove:
            return Padded<MoveTrack>();
        case K::kSize:
            return Padded<SizeTrack>();
        case K::kTimer:
            return Padded<TimerTrack>();
        case K::kFrames:
            return Padded<FramesTrack>();
        case K::kObjectPath:
            return Padded<ObjectPathTrack>() + keys;
        case K::kCameraPath:
            return Padded<CameraPathTrack>() + keys;
        case K::kModelSpline:
        case K::kCardSpline:
            return Padded<ModelSplineTrack>() + keys;
        case K::kPuppetPath:
            return Padded<PuppetPathTrack>() + keys;
        case K::kPuppetSpline:
            return Padded<PuppetSplineTrack>() + keys;
        default:
            return Padded<PlainTrack>();
    }
}

// Builds the object in the caller's block, which must hold at least AnimTrackBytes for the kind.
// It must be destroyed by a destructor call and a heap free, as Release does, and not with delete.
CVELT_AnimTrack* AnimTrackConstruct(void* at, CVELT_AnimTrack::Kind kind)
{
    using K = CVELT_AnimTrack;
    switch (kind)
    {
        case K::kAlpha:
            return new (at) AlphaTrack;
        case K::kColour:
            return new (at) ColourTrack;
        case K::kMove:
            return new (at) MoveTrack;
        case K::kSize:
            return new (at) SizeTrack;
        case K::kTimer:
            return new (at) TimerTrack;
        case K::kFrames:
            return new (at) FramesTrack;
        case K::kObjectPath:
            return new (at) ObjectPathTrack;
        case K::kCameraPath:
            return new (at) CameraPathTrack;
        case K::kModelSpline:
        case K::kCardSpline:
            return new (at) ModelSplineTrack;
        case K::kPuppetPath:
            return new (at) PuppetPathTrack;
        case K::kPuppetSpline:
            return new (at) PuppetSplineTrack;
        default:
            return new (at) PlainTrack;
    }
}
