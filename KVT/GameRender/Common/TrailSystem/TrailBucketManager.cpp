/*
 * Keeps a fixed pool of point rings on two linked lists, records ribbon cross-sections into them
 * and turns them into textured quads. A bucket comes from Acquire, the caller sets its owner,
 * AddPoint writes world-space edges using the owner's widths and spin, and RenderBucket walks the
 * ring back from the newest point. The owner is kept as a pointer and read again at each draw, so
 * ReleaseOwnedBy has to run before those parameters are reused. Init must come before Acquire,
 * which finds nothing on empty lists.
 */
#include "GameRender/Common/TrailSystem/TrailBucketManager.h"

#include "Common/Colour.h"
#include "Common/RenderComponent.h"
#include "GameRender/Common/GroperDirector.h"
#include "GameRender/Common/GropersComponent.h"
#include "GameRender/Common/SphereMesh.h"
#include "GameRender/Common/TrailSystem/TrailEmitterManager.h"
#include "Platform/pc/Scene.h"

#include <cmath>

namespace
{

constexpr std::uint32_t kRecordFlags = 0x1FC20;

// The table is the manager's own, so that making it takes nothing from the heap the start-up's
// loading image is decoded from.
TrailBucket g_table[TrailBucketManager::kBuckets];

// Acquire and Release move a bucket from one list to the other and adjust both counts, so after
// Init freeCount + usedCount stays at kBuckets.
struct Buckets
{
    TrailBucket* table = nullptr;
    TrailBucket* free = nullptr;
    TrailBucket* used = nullptr;
    int freeCount = 0;
    int usedCount = 0;
};

Buckets g_buckets;

// Leaves next and the points alone: the callers manage the link, and with writeIndex and wrapped
// at 0 no old point is reached.
void Clear(TrailBucket& b)
{
    b.owner = nullptr;
    b.lastTime = 0;
    b.writeIndex = 0;
    b.capacity = TrailBucket::kPoints;
    b.stopped = 0;
    b.wrapped = 0;
    b.segmentCounter = 0;
    b.quadsDrawn = 0;
    b.lastOrientation = Quat{0.0f, 0.0f, 0.0f, 1.0f};
    b.lastPosition = Vec4{};
    b.lastPointTime = 0;
    b.lastPointSegment = 0;
    b.hasPoints = 0;
}

// Walks the links rather than the buckets, so the head is removed in the same way as one further
// down.
void Unlink(TrailBucket* b)
{
    for (TrailBucket** link = &g_buckets.used; *link; link = &(*link)->next)
        if (*link == b)
        {
            *link = b->next;
            --g_buckets.usedCount;
            return;
        }
}

// Seconds from then to now over the low 32 bits of both.
float Age(std::uint64_t now, std::uint64_t then)
{
    // The unsigned subtraction stays right when the low 32 bits roll over: from 0xFFFFFF00 to
    // 0x100 is 512 ms, or 0.512. A point stamped later than now comes out millions of seconds old
    // instead of negative.
    return static_cast<float>(static_cast<std::uint32_t>(now) - static_cast<std::uint32_t>(then)) * 0.001f;
}

// A texture coordinate × 4096 as 16 bits, clamped in floating point first (NaN gives 0).
std::uint32_t Fixed412(float v)
{
    const float t = v * 4096.0f;
    if (!(t > 0.0f))
        return 0;
    // The cap comes before the cast, because converting a float beyond the integer's range is
    // undefined. 1.0 gives 4096, and 16.0 would give 65536 and so becomes 65535.
    return t >= 65535.0f ? 65535u : static_cast<std::uint32_t>(t);
}

// The two drawn edge points of a point at width w, and its alpha, as the walk sees it.
struct Edge
{
    Vec4 a, b;
    float alpha = 0.0f;
    std::uint32_t argb = 0; // R, G, B 128 with the alpha, in the device's form
    std::uint32_t segment = 0;
    float v = 0.0f; // this point's texture v: the fraction of its index times the tile
};

// The caller has already limited a, the age over the life, to 0..1. With fadeIn 0.2 and fadeOut
// 0.6, a = 0.1 gives alpha 0.5, a = 0.4 gives 1 and a = 0.8 gives 1 - 0.2 / 0.4 = 0.5. A fadeIn of
// 0 or a fadeOut of 1 never reaches its own division, so neither divides by zero.
Edge MakeEdge(const TrailPoint& p, const TrailParams& t, float age, float a, int index)
{
    Edge e;
    if (a < t.fadeIn)
        e.alpha = a / t.fadeIn;
    else if (a <= t.fadeOut)
        e.alpha = 1.0f;
    else
        e.alpha = 1.0f - (a - t.fadeOut) / (1.0f - t.fadeOut);
    // Faint points drop to exactly 0, and so does NaN. RenderBucket tests against the same 0.1, so
    // the two limits belong together.
    if (!(e.alpha > 0.1f))
        e.alpha = 0.0f;
    std::uint32_t colour = 0x00808080u;
    Colour_SetAlphaFromFloat(&colour, e.alpha);
    e.argb = ConvertColourToArgb(colour);
    const float w = t.startWidth + age * (t.endWidth - t.startWidth) / t.life;
    const float c[3] = {(p.edge0[0] + p.edge1[0]) * 0.5f, (p.edge0[1] + p.edge1[1]) * 0.5f,
                        (p.edge0[2] + p.edge1[2]) * 0.5f};
    // The whole distance between the stored edges times w serves as half the drawn width. AddPoint
    // puts the edges 2 × startWidth apart, so startWidth counts twice: at 0.5 a new point reaches
    // 1 × 0.5 = 0.5 to each side, at 1 it reaches 2 × 1 = 2.
    const float d[3] = {(p.edge1[0] - p.edge0[0]) * w, (p.edge1[1] - p.edge0[1]) * w,
                        (p.edge1[2] - p.edge0[2]) * w};
    e.a = Vec4{c[0] - d[0], c[1] - d[1], c[2] - d[2], 0.0f};
    e.b = Vec4{c[0] + d[0], c[1] + d[1], c[2] + d[2], 0.0f};
    e.segment = p.segment;
    // The index is the ring slot, not the place in the walk, so the texture stays with its point
    // while newer ones arrive. Slot 5 with tile 0.25 gives 1.25, hence v = 0.25.
    const float x = static_cast<float>(index) * t.tile;
    e.v = x - std::trunc(x);
    return e;
}

void Vertex(EngineVertex& v, const Vec4& p, std::uint32_t u, std::uint32_t t, std::uint32_t argb)
{
    v.x = p.x;
    v.y = p.y;
    v.z = p.z;
    v.colour = argb;
    SetPackedTexCoords(v, u, t);
}

} // namespace

void TrailBucketManager::Init()
{
    // Resets heads and counts, so a repeated Init does not chain the buckets onto an old list.
    Shutdown();
    g_buckets.table = g_table;
    // Runs backwards so that the free list hands out the table's first bucket first.
    for (int i = kBuckets - 1; i >= 0; --i)
    {
        TrailBucket* b = &g_table[i];
        Clear(*b);
        b->next = g_buckets.free;
        g_buckets.free = b;
    }
    g_buckets.freeCount = kBuckets;
}

void TrailBucketManager::Shutdown()
{
    g_buckets = Buckets{};
}

// A bucket taken over stays on the used list and loses its old ribbon at once. The former emitter
// still points to it, so the caller must clear that pointer as well as set the new owner.
TrailBucket* TrailBucketManager::Acquire()
{
    TrailBucket* b = g_buckets.free;
    if (b)
    {
        g_buckets.free = b->next;
        --g_buckets.freeCount;
        b->next = g_buckets.used;
        g_buckets.used = b;
        ++g_buckets.usedCount;
    }
    else
        for (TrailBucket* u = g_buckets.used; u; u = u->next)
            if (!b || u->lastTime < b->lastTime)
                b = u;
    if (b)
        Clear(*b);
    return b;
}

void TrailBucketManager::Release(TrailBucket* b)
{
    if (!b)
        return;
    // Must come before next is redirected, since Unlink reads b->next to close the gap in the used
    // list.
    Unlink(b);
    Clear(*b);
    b->next = g_buckets.free;
    g_buckets.free = b;
    ++g_buckets.freeCount;
}

void TrailBucketManager::ReleaseOwnedBy(const TrailParams* owner)
{
    for (TrailBucket* b = g_buckets.used; b;)
    {
        // Fetched first because Release points b->next into the free list, where the walk would
        // otherwise continue.
        TrailBucket* next = b->next;
        if (b->owner == owner)
            Release(b);
        b = next;
    }
}

void TrailBucketManager::AddPoint(TrailBucket& b, const Vec4& position, const Quat& orientation,
                                  std::uint64_t time)
{
    // The first point after a stop opens a new segment, so RenderBucket draws no quad across the
    // gap. Segment numbers only have to differ between neighbours; they need not be consecutive.
    if (b.stopped)
    {
        ++b.segmentCounter;
        b.stopped = 0;
    }
    const TrailParams* t = b.owner;
    const float width = t ? t->startWidth : 0.0f;
    const Vec4 centre = t ? t->centre : Vec4{};
    Vec4 a{centre.x - width, centre.y, centre.z, 0.0f};
    Vec4 c{centre.x + width, centre.y, centre.z, 0.0f};
    if (t)
    {
        // The angles come from absolute time rather than a running sum, so points filled in for
        // earlier moments get the spin of their own moment. Scaling in double keeps large
        // millisecond values exact until the final cast.
        const float seconds = static_cast<float>(static_cast<double>(time) * 0.001);
        const Vec4 angles{t->baseAngles.x + t->angularSpeed.x * seconds,
                          t->baseAngles.y + t->angularSpeed.y * seconds,
                          t->baseAngles.z + t->angularSpeed.z * seconds, 0.0f};
        Matrix44 spin;
        Matrix44_FromEuler(spin, angles);
        // The spin turns about the local origin, so a centre away from it is swung round, while
        // the offset added afterwards is not turned by the spin.
        a = Matrix44_TransformPoint(spin, a.x, a.y, a.z);
        c = Matrix44_TransformPoint(spin, c.x, c.y, c.z);
        a = Vec4{a.x + t->offset.x, a.y + t->offset.y, a.z + t->offset.z, 0.0f};
        c = Vec4{c.x + t->offset.x, c.y + t->offset.y, c.z + t->offset.z, 0.0f};
    }
    Matrix44 world;
    Quat_ToMatrix44(world, orientation);
    Matrix44_SetTranslation(world, position.x, position.y, position.z);
    const Vec4 e0 = Matrix44_TransformPoint(world, a.x, a.y, a.z);
    const Vec4 e1 = Matrix44_TransformPoint(world, c.x, c.y, c.z);
    if (b.writeIndex < 0 || b.writeIndex >= TrailBucket::kPoints)
        b.writeIndex = 0;
    TrailPoint& p = b.points[b.writeIndex];
    p = TrailPoint{{e0.x, e0.y, e0.z}, {e1.x, e1.y, e1.z}, time, b.segmentCounter};
    // writeIndex names the next slot to fill. The 512th point goes into slot 511, then the index
    // returns to 0 and wrapped stays set until Clear.
    if (++b.writeIndex >= TrailBucket::kPoints)
    {
        b.writeIndex = 0;
        b.wrapped = 1;
    }
    // This state is where Emit starts its next fill-in, and lastTime is what Acquire compares to
    // find the oldest bucket.
    b.lastOrientation = orientation;
    b.lastPosition = position;
    b.lastPointTime = time;
    b.lastTime = time;
    b.lastPointSegment = b.segmentCounter;
    b.hasPoints = 1;
}

void TrailBucketManager::RenderBucket(TrailBucket& b, const RenderView& view, std::uint64_t now)
{
    b.quadsDrawn = 0;
    const TrailParams* t = b.owner;
    // A life of no length would divide every age by zero: such a trail draws nothing.
    if (!t || !(t->life > 0.0f) || b.writeIndex < 0 || b.writeIndex >= TrailBucket::kPoints)
        return;
    // A wrapped ring leaves out its oldest point, the one at writeIndex. With writeIndex 10 the
    // walk runs from slot 9 back round to slot 11.
    const int count = b.wrapped ? TrailBucket::kPoints - 1 : b.writeIndex;
    PrimitiveBuilder builder;
    bool begun = false;
    Edge newer;
    bool haveNewer = false;
    // The ribbon's quads go to the primitive in runs of kRun.
    constexpr int kRun = 64;
    EngineVertex corners[4 * kRun] = {};
    int queued = 0;
    for (int n = 0; n < count; ++n)
    {
        const int i = (b.writeIndex - 1 - n + TrailBucket::kPoints) % TrailBucket::kPoints;
        const TrailPoint& p = b.points[i];
        const float age = Age(now, p.time);
        const float a = age / t->life;
        // Points are met newest first, so the first one past its life ends the walk.
        if (a > 1.0f || a < 0.0f || std::isnan(a))
            break;
        const Edge e = MakeEdge(p, *t, age, a, i);
        // A quad joins two neighbouring points of one segment and is drawn if either end is
        // visible, so the ribbon fades out to 0 instead of being cut off.
        if (haveNewer && e.segment == newer.segment && (e.alpha > 0.1f || newer.alpha > 0.1f))
        {
            if (!begun)
            {
                Scene::BeginPrimitive(builder, kImmediateFormat);
                begun = true;
            }
            // The newer end takes the older v plus one tile, not its own wrapped v. With tile
            // 0.25, slots 3 and 4 have v 0.75 and 0; the quad runs from 3072 to 4096 instead of
            // backwards to 0.
            const std::uint32_t vHere = Fixed412(e.v), vNewer = Fixed412(e.v + t->tile);
            EngineVertex* v = corners + 4 * queued;
            Vertex(v[0], newer.a, 0, vNewer, newer.argb);
            Vertex(v[1], newer.b, 4096, vNewer, newer.argb);
            Vertex(v[2], e.b, 4096, vHere, e.argb);
            Vertex(v[3], e.a, 0, vHere, e.argb);
            if (++queued == kRun)
            {
                Scene::DrawQuads(builder, corners, queued);
                queued = 0;
            }
            ++b.quadsDrawn;
        }
        newer = e;
        haveNewer = true;
    }
    if (!begun)
        return;
    Scene::DrawQuads(builder, corners, queued);
    Scene::CommitVertices();
    if (!builder.primitive)
        return;
    // A groper with a script draws through the component; otherwise a record is queued only when
    // the material handle is above 0.
    if (GroperDirector::HasScript(t->groper))
        GropersComponent::Get().DrawMesh(t->groper, builder.primitive, view.frameView, nullptr, kRecordFlags);
    else if (const MaterialHandle m = GroperDirector::GetMaterial(t->groper); m > 0)
        Scene::AddDrawRecord(m, builder.primitive, view.frameView, kRecordFlags);
}

int TrailBucketManager::Index(const TrailBucket* b)
{
    const std::ptrdiff_t i = b && g_buckets.table ? b - g_buckets.table : -1;
    return i >= 0 && i < kBuckets ? static_cast<int>(i) : -1;
}

TrailBucket* TrailBucketManager::Used()
{
    return g_buckets.used;
}

int TrailBucketManager::UsedCount()
{
    return g_buckets.usedCount;
}

int TrailBucketManager::FreeCount()
{
    return g_buckets.freeCount;
}
