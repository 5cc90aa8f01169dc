// TrailBucketManager: the ribbons trails record. 64 buckets of 512 points each, the manager's own,
// on a free and a used list. A bucket belongs to one emitter from its
// first point until the emitter goes or another takes it over; it is drawn newest point first as a
// strip of quads that fade and widen with age under the emitter's groper material.
#pragma once

#include "Common/Matrix44.h"
#include "Common/Quat.h"
#include "Common/Vector.h"

#include <cstdint>

struct RenderView;
struct TrailParams;

struct TrailPoint
{
    float edge0[3];
    float edge1[3];
    std::uint64_t time; // render ms
    std::uint32_t segment;
};

struct TrailBucket
{
    static constexpr int kPoints = 512;

    const TrailParams* owner = nullptr;
    TrailBucket* next = nullptr;
    std::uint64_t lastTime = 0;
    std::int32_t writeIndex = 0;
    std::int32_t capacity = kPoints;
    std::uint8_t stopped = 0;
    std::uint8_t wrapped = 0;
    std::uint8_t segmentCounter = 0;
    std::int32_t quadsDrawn = 0;
    Quat lastOrientation{0.0f, 0.0f, 0.0f, 1.0f};
    Vec4 lastPosition{};
    std::uint64_t lastPointTime = 0;
    std::uint32_t lastPointSegment = 0;
    std::uint32_t hasPoints = 0;
    TrailPoint points[kPoints];

    // The points recorded: the write index, or the whole ring once it has wrapped.
    int PointCount() const { return wrapped ? kPoints : writeIndex; }
};

class TrailBucketManager
{
public:
    static constexpr int kBuckets = 64;

    // Every bucket free.
    static void Init();
    // No bucket listed.
    static void Shutdown();

    // The head of the free list moved to the used list, or the used bucket with the oldest last
    // point when none is free; cleared either way. Null without a table.
    static TrailBucket* Acquire();
    // Back to the free list.
    static void Release(TrailBucket* bucket);
    // Every used bucket of that owner back to the free list.
    static void ReleaseOwnedBy(const TrailParams* owner);

    // Records one cross-section of the state (position, orientation) at time.
    static void AddPoint(TrailBucket& bucket, const Vec4& position, const Quat& orientation,
                         std::uint64_t time);
    // Queues the bucket's ribbon for the view at now.
    static void RenderBucket(TrailBucket& bucket, const RenderView& view, std::uint64_t now);

    static TrailBucket* Used();
    // The bucket's place in the table; -1 for one outside it.
    static int Index(const TrailBucket* bucket);
    static int UsedCount();
    static int FreeCount();
};
