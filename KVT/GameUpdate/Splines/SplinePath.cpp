/*
 * Turns an ever-growing time, counted in keys, into a pose on closed splines. Init, StartRoute and
 * StartFrom pick the splines and the offset, then hand over to Start, which sets the time and
 * registers the path. Advance adds the speed, moves to the next spline when the current one is
 * used up, and refreshes the pose, key flags and markers. Look-ups take a time relative to offset
 * and go through GetKeyAt, which settles which spline a key beyond either end belongs to.
 */
#include "GameUpdate/Splines/SplinePath.h"

#include "Common/PitchScale.h"
#include "GameUpdate/Splines/CSpline.h"

#include <cmath>

namespace
{

// Stands in for a wrapped time when the path has no current spline.
constexpr float kNoSplineTime = 10000.0f;

// A time's whole keys, toward zero; NaN and infinities read as 0 and huge times are clamped, so
// the conversion is always defined.
std::int64_t WholeKeys(float t)
{
    if (!std::isfinite(t))
        return 0;
    // Truncation goes toward zero, so -0.5 gives key 0 and -1.5 gives key -1.
    const double d = std::trunc(double(t));
    if (d > 2.0e9)
        return 2000000000;
    if (d < -2.0e9)
        return -2000000000;
    return static_cast<std::int64_t>(d);
}

float Finite(float t)
{
    return std::isfinite(t) ? t : 0.0f;
}

} // namespace

void SplinePath::Register()
{
    // Without a base, or with a base outside a list, the path stays unregistered.
    if (base && base->list)
        base->list->Register(this);
}

void SplinePath::Unregister()
{
    // The destructor comes through here too, so the route reference is dropped even if the path
    // was never registered.
    if (registry)
        registry->Unregister(this);
    DropRoute();
}

void SplinePath::TakeRoute(SplineRoute* block)
{
    // Taking the block already held must leave its count alone, since the path owns exactly one
    // reference. For a different block, the new reference is taken before the old one is released.
    if (block == route)
        return;
    if (block)
        block->AddRef();
    DropRoute();
    route = block;
    routeList = block ? block->entries : nullptr;
    routeCount = block ? block->count : 0;
}

void SplinePath::DropRoute()
{
    if (route)
        route->Release();
    route = nullptr;
    routeList = nullptr;
    routeCount = 0;
}

void SplinePath::Init(CSpline* spline, std::uint32_t flags, float t, std::uint32_t ahead, std::uint8_t onLane)
{
    // A null spline clears the four spline pointers and stops here; mode, flags, time and any held
    // route keep their old values.
    offset = 0.0f;
    current = previous = next = base = spline;
    onBranch = prevOnBranch = 0;
    if (!spline)
        return;
    mode = 0;
    DropRoute();
    userFlags = flags;
    Start(ahead, t, onLane);
}

void SplinePath::Start(std::uint32_t ahead, float t, std::uint8_t onLane)
{
    lane = onLane;
    // With startKey 10, offset 0 and t 2.5 the path starts at 12.5.
    time = startTime = (base ? float(base->startKey) : 0.0f) + offset + Finite(t);
    // A lookahead of 0 would make the travel direction the difference of a point with itself, so
    // it becomes 1.
    lookahead = ahead != 0 ? ahead : 1;
    timeAdjust = 0.0f;
    Register();
    if (!base || base->keyCount == 0)
        return;
    const SplineKey* k = base->GetKey(WholeKeys(time), 0);
    onBranch = k && SplineKey_Branches(k->flags) ? 1 : 0;
}

void SplinePath::StartRoute(SplineRoute* block, std::uint32_t flags, float t, std::uint32_t ahead)
{
    offset = 0.0f;
    onBranch = prevOnBranch = 0;
    if (!block || block->count == 0 || !block->entries[0])
        return;
    // The route must be taken and mode set before NextOnRoute runs, because it searches routeList
    // for current. With a single entry, next is that same spline.
    TakeRoute(block);
    mode = 1;
    userFlags = flags;
    current = previous = base = routeList[0];
    next = NextOnRoute();
    Start(ahead, t, 0);
}

void SplinePath::StartFrom(SplinePath* from, float t, std::uint32_t ahead, std::uint8_t onLane)
{
    onBranch = prevOnBranch = 0;
    if (!from || from == this)
        return;
    source = from;
    // A route source shares its block with this path, while a single-spline source makes it let go
    // of any route it held.
    if (from->mode == 1 && from->routeList && from->routeCount && from->base && from->current)
        TakeRoute(from->route);
    else if (from->mode == 0 && from->base && from->current)
        DropRoute();
    else
        return;
    t = Finite(t);
    if (t < 0.0f)
    {
        if (!from->previous)
            return;
        current = previous = from->previous;
        next = from->current;
        // The previous spline began its own key count before the current one: an offset of 1150
        // after a 575-key spline gives 575.
        offset = from->offset - float(from->previous->keyCount);
    }
    else
    {
        current = from->current;
        previous = from->previous;
        next = from->next;
        offset = from->offset;
    }
    mode = from->mode;
    userFlags = from->userFlags;
    base = current;
    Start(ahead, t, onLane);
}

const SplineKey* SplinePath::GetKeyAt(float t) const
{
    if (!current || current->keyCount == 0)
        return nullptr;
    const std::int64_t k = WholeKeys(t);
    const std::int64_t n = current->keyCount;
    if (k < 0)
    {
        const CSpline* p = previous && previous->keyCount ? previous : current;
        // Key -1 is the last key of the previous spline: 574 when it has 575 keys.
        return p->GetKey(std::int64_t(p->keyCount) + k, lane);
    }
    // Key n closes the lap on the current spline's own key 0; only later keys read the next
    // spline. With 575 keys, 575 reads key 0 of current and 576 reads key 1 of next.
    if (k <= n)
        return current->GetKey(k, lane);
    const CSpline* after = next && next->keyCount ? next : current;
    return after->GetKey(k % n, lane);
}

void SplinePath::Evaluate(float t, Vec4* outPosition, Quat* outOrientation) const
{
    if (!outPosition && !outOrientation)
        return;
    t = Finite(t);
    const std::int64_t k = WholeKeys(t);
    // At 10.25 the pose lies a quarter of the way from key 10 to key 11. A whole time needs no
    // second key, and a negative fraction also uses key a alone.
    const float f = t - float(k);
    const SplineKey* a = GetKeyAt(float(k));
    if (!a || !base)
    {
        if (outPosition)
            *outPosition = Vec4{};
        if (outOrientation)
            *outOrientation = Quat{0.0f, 0.0f, 0.0f, 1.0f};
        return;
    }
    const SplineKey* b = f > 0.0f ? GetKeyAt(float(k + 1)) : a;
    if (!b)
        b = a;
    if (outPosition)
    {
        const float s = base->scale * pitch_scale;
        float x = a->x, y = a->y, z = a->z;
        if (f > 0.0f)
        {
            x += (b->x - a->x) * f;
            y += (b->y - a->y) * f;
            z += (b->z - a->z) * f;
        }
        *outPosition = Vec4{x * s, y * s, z * s, 0.0f};
    }
    if (outOrientation)
    {
        const Quat qa{a->qx, a->qy, a->qz, a->qw};
        if (f > 0.0f)
            Quat_Slerp(*outOrientation, qa, Quat{b->qx, b->qy, b->qz, b->qw}, f);
        else
            *outOrientation = qa;
    }
}

bool SplinePath::Advance()
{
    if (!base || base->keyCount == 0 || !current || current->keyCount == 0)
        return false;
    time += speed;
    // The test is strict, so a relative time equal to the key count still belongs to this lap.
    // With 575 keys and offset 0, time 575.5 moves offset to 575 and leaves 0.5.
    if (time - offset > float(current->keyCount))
    {
        // Must use the outgoing spline's length, so it comes before current changes.
        offset += float(current->keyCount);
        previous = current;
        if (mode == 1)
        {
            // On a route, base follows current, so the scale used by Evaluate changes with the
            // spline. A null next repeats the current one.
            CSpline* after = next;
            current = base = after ? after : current;
            next = NextOnRoute();
        }
        else
            current = next = base;
    }
    const float r = time - offset;
    // With any other userFlags value the position and axes stay as they were, while the key flags
    // and markers below are still updated.
    if (userFlags == kPathPoseFromKeys)
    {
        Quat q;
        Evaluate(r, &position, &q);
        Matrix44 m;
        Quat_ToMatrix44(m, q);
        right = Vec4{m.m[0][0], m.m[0][1], m.m[0][2], m.m[0][3]};
        up = Vec4{m.m[1][0], m.m[1][1], m.m[1][2], m.m[1][3]};
        forward = Vec4{m.m[2][0], m.m[2][1], m.m[2][2], m.m[2][3]};
    }
    else if (userFlags == kPathPoseFromTravel)
    {
        Vec4 ahead;
        Evaluate(r, &position, nullptr);
        // Forward is the chord to the point lookahead keys further on, and up is fixed to world y.
        Evaluate(r + float(lookahead), &ahead, nullptr);
        Vec4 d{ahead.x - position.x, ahead.y - position.y, ahead.z - position.z, 0.0f};
        Vec3_NormaliseInPlace(d);
        d.w = 0.0f;
        forward = d;
        up = Vec4{0.0f, 1.0f, 0.0f, 0.0f};
        Vec3_Cross(right, up, forward);
    }
    const SplineKey* k = GetKeyAt(r);
    const SplineKey* k1 = GetKeyAt(r + 1.0f);
    currentKeyFlags = k ? k->flags : 0;
    nextKeyFlags = k1 ? k1->flags : 0;
    // Branches and markers are the route's: a lane key never branches itself.
    const std::uint8_t savedLane = lane;
    // GetKeyAt reads the lane member, so it is set to 0 for this one look-up and then restored.
    lane = 0;
    const SplineKey* routeKey = GetKeyAt(r);
    lane = savedLane;
    const std::uint32_t f = routeKey ? routeKey->flags : 0;
    prevOnBranch = onBranch;
    onBranch = SplineKey_Branches(f) ? 1 : 0;
    prevMarker = marker;
    // Needs bit 1 set, bit 2 clear and at least one lane: flags 0x12 give 1, 0x16 give 0.
    marker = (f & 6u) == 2u && SplineKey_LaneCount(f) != 0 ? 1 : 0;
    return true;
}

void SplinePath::GetMatrixAt(float t, Matrix44& out) const
{
    Vec4 p;
    Quat q;
    // Evaluate wants a relative time, so the offset comes off here. The position goes in after the
    // rotation build, replacing whatever that left in row 3.
    Evaluate(t - offset, &p, &q);
    Quat_ToMatrix44(out, q);
    out.m[3][0] = p.x;
    out.m[3][1] = p.y;
    out.m[3][2] = p.z;
    out.m[3][3] = 1.0f;
}

float SplinePath::GetWrappedTime(bool relative) const
{
    if (!current)
        return kNoSplineTime;
    return current->WrapTime(relative ? time - offset : time);
}

void SplinePath::SetTime(float t)
{
    // The argument is relative to the current spline: 600 on 575 keys with offset 1150 becomes 25
    // + 1150 = 1175.
    time = (current ? current->WrapTime(t) : kNoSplineTime) + offset;
}

CSpline* SplinePath::NextOnRoute() const
{
    if (mode == 0)
        return base;
    if (mode != 1 || !routeList)
        return nullptr;
    // The route is cyclic, so the last entry leads to the first. The first match decides, even if
    // a spline is listed twice.
    for (std::uint32_t i = 0; i < routeCount; ++i)
        if (routeList[i] == current)
            return routeList[i + 1 < routeCount ? i + 1 : 0];
    return nullptr;
}

float SplinePath::FindLevelSection(std::uint32_t minLength, float tolerance, bool longest) const
{
    if (!current)
        return float(minLength);
    std::int64_t bestFirst = -1, bestLength = 0, runFirst = -1;
    for (std::uint32_t i = 0; i < current->keyCount; ++i)
    {
        Quat q;
        Evaluate(float(i), nullptr, &q);
        Matrix44 m;
        Quat_ToMatrix44(m, q);
        // Row 1 is the up axis; small x and z parts mean that it stands nearly upright.
        const bool level = std::fabs(m.m[1][0]) <= tolerance && std::fabs(m.m[1][2]) <= tolerance;
        if (level)
        {
            if (runFirst < 0)
                runFirst = i;
            continue;
        }
        if (runFirst < 0)
            continue;
        // A run is measured when a key that is not level ends it. Without longest, level keys 100
        // to 139 and minLength 30 return 130 at once; otherwise the longest run is kept, the
        // earlier one on a tie.
        const std::int64_t length = std::int64_t(i) - runFirst;
        if (!longest && length >= std::int64_t(minLength))
            return float(runFirst + minLength);
        if (length > bestLength)
        {
            bestLength = length;
            bestFirst = runFirst;
        }
        runFirst = -1;
    }
    return bestFirst >= 0 ? float(bestFirst + minLength) : float(minLength);
}

void SplinePath::ReplaceSpline(const CSpline* old, CSpline* fallback)
{
    // Time and offset are kept, so the path carries on at the same relative time on the fallback.
    for (CSpline** s : {&current, &previous, &next, &base})
        if (*s == old)
            *s = fallback;
    // The entries belong to the shared block, so this changes the route for every path flying it.
    for (std::uint32_t i = 0; i < routeCount; ++i)
        if (routeList[i] == old)
            routeList[i] = fallback;
}
