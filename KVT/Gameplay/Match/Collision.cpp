/*
 * Keeps the pitch's boundary lines and ellipses in one linked list starting at CollisionHead, and
 * tests points against them. BuildFixedCollision threads the fixed items out of static storage;
 * the console calls push their own items in front. FindCollision steps through the items that
 * apply to a role and side, one per call, while SweepCollision pulls the end of a movement back
 * from them. For both shapes, a negative distance means the point is on the side the normal points
 * to.
 */
#include "Gameplay/Match/Collision.h"

#include "Gameplay/Match/Gameplay.h"
#include "Gameplay/Match/Pitch.h"

#include <cmath>

namespace
{

CollisionLine g_fixedLines[6];
CollisionEllipse g_fixedEllipse;
// Set once the ellipse has its lengths, so that later builds keep them.
bool g_ellipseFixed = false;

// A console slot is a line or an ellipse; the one it is now is `item`, null while empty.
struct ConsoleSlot
{
    CollisionLine line;
    CollisionEllipse ellipse;
    CollisionItem* item = nullptr;
};
ConsoleSlot g_console[kConsoleCollisionItems];

struct FixedLine
{
    float x;
    float normalX;
    std::int32_t type;
};
// The normal points to the side where Test returns true: the first line accepts x above 86.5, the
// third x below 93.5.
constexpr FixedLine kFixedLines[6] = {
    {86.5f, 1.0f, 2},  {-86.5f, -1.0f, 3}, {93.5f, -1.0f, 2},
    {-93.5f, 1.0f, 3}, {92.5f, -1.0f, 1},  {-92.5f, 1.0f, 1},
};

void Unlink(CGameplay& g, const CollisionItem* item)
{
    // Walking the links rather than the items lets the head be removed like any other. An item
    // that is not in the list changes nothing.
    for (CollisionItem** link = &g.CollisionHead; *link; link = &(*link)->next)
        if (*link == item)
        {
            *link = item->next;
            return;
        }
}

void PushHead(CGameplay& g, CollisionItem* item)
{
    item->next = g.CollisionHead;
    g.CollisionHead = item;
}

bool TakeSlot(CGameplay& g, int index, CollisionItem* becomes)
{
    ConsoleSlot& slot = g_console[index];
    // An item must be out of the list before it is pushed, or its next could lead back to itself
    // and the walks would never end.
    if (slot.item)
        Unlink(g, slot.item);
    slot.item = becomes;
    PushHead(g, becomes);
    return true;
}

} // namespace

bool CollisionLine::Test(const Vec4& position, float* distance, Vec4* outNormal, Vec4* contact) const
{
    // Signed distance along the normal, which must have unit length. For the line at 86.5 with
    // normal +1, x = 90 gives d = 3.5: the reported distance is -3.5, the contact x is 86.5 and
    // the result is true.
    const float d = (position.x - point.x) * normal.x + (position.y - point.y) * normal.y +
                    (position.z - point.z) * normal.z;
    if (distance)
        *distance = -d;
    if (outNormal)
        *outNormal = normal;
    if (contact)
        *contact =
            Vec4{position.x - d * normal.x, position.y - d * normal.y, position.z - d * normal.z, 0.0f};
    return d > 0.0f;
}

bool CollisionEllipse::Test(const Vec4& position, float* distance, Vec4* outNormal, Vec4* contact) const
{
    // The lengths are full axes, so half of each is a semi-axis. Dividing by them turns the
    // ellipse into a unit circle, where r2 below 1 means inside.
    const float a = xLength / 2.0f;
    const float b = zLength / 2.0f;
    const float dx = position.x - centre.x;
    const float dy = position.y - centre.y;
    const float dz = position.z - centre.z;
    const float u = dx / a;
    const float v = dz / b;
    const float r2 = u * u + v * v;
    float nu = u, nv = v;
    if (r2 < 1.0f)
    {
        nu = 1.0f;
        nv = 0.0f;
    }
    if (const float len = std::sqrt(nu * nu + nv * nv); len > 0.0f)
    {
        nu /= len;
        nv /= len;
    }
    const float ex = a * nu;
    const float ez = b * nv;
    float d = std::sqrt((ex - dx) * (ex - dx) + (ez - dz) * (ez - dz));
    if (std::sqrt(r2) < 1.0f)
        d = -d;
    // The normal of an ellipse is proportional to (nu / a, nv / b); multiplying by a * b gives
    // this form without a division. It is then turned inward.
    float nx = nu * b, nz = nv * a;
    if (const float len = std::sqrt(nx * nx + nz * nz); len > 0.0f)
    {
        nx /= len;
        nz /= len;
    }
    nx = -nx;
    nz = -nz;
    // The flag swaps the accepted side. With xLength 200, a point 110 along the x axis has
    // distance 10, normal x -1 and result false; with outside set these become -10, +1 and true.
    if (outside)
    {
        d = -d;
        nx = -nx;
        nz = -nz;
    }
    if (distance)
        *distance = d;
    if (outNormal)
        *outNormal = Vec4{nx, 0.0f, nz, 0.0f};
    if (contact)
        *contact = Vec4{centre.x + ex, centre.y + dy, centre.z + ez, 0.0f};
    return d <= 0.0f;
}

bool CollisionItem_Applies(std::int32_t type, std::int32_t role, std::int32_t side)
{
    // Role -1 takes every item, even one of a type the switch does not know.
    if (role == -1)
        return true;
    switch (type)
    {
        case 0:
            return true;
        case 1:
            return role == 0;
        case 2:
            return role == 1 && side == 0;
        case 3:
            return role == 1 && side == 1;
        default:
            return false;
    }
}

void BuildFixedCollision(CGameplay& gameplay)
{
    for (int i = 0; i < 6; ++i)
    {
        CollisionLine& l = g_fixedLines[i];
        l.point = Vec4{kFixedLines[i].x, 0.0f, 0.0f, 0.0f};
        l.normal = Vec4{kFixedLines[i].normalX, 0.0f, 0.0f, 0.0f};
        l.type = kFixedLines[i].type;
        // The sixth line leads to the ellipse, which ends the list.
        l.next = i < 5 ? static_cast<CollisionItem*>(&g_fixedLines[i + 1]) : &g_fixedEllipse;
    }
    // The lengths are read on the first build only; later changes to CollisionLength or
    // CollisionWidth have no effect until Collision_ResetStartState clears the flag.
    if (!g_ellipseFixed)
    {
        g_fixedEllipse.xLength = CollisionLength;
        g_fixedEllipse.zLength = CollisionWidth;
        g_ellipseFixed = true;
    }
    g_fixedEllipse.centre = Vec4{};
    g_fixedEllipse.outside = 0;
    g_fixedEllipse.type = 0;
    g_fixedEllipse.next = nullptr;
    // Console items drop out of the list here. Their slots still name them, which is harmless
    // because Unlink ignores an item it does not find.
    gameplay.CollisionHead = &g_fixedLines[0];
}

void Collision_ResetStartState()
{
    // CollisionHead is not touched, so an earlier list ends after its first item until
    // BuildFixedCollision threads it again.
    for (CollisionLine& l : g_fixedLines)
        l.next = nullptr;
    g_fixedEllipse = CollisionEllipse{};
    g_ellipseFixed = false;
    for (ConsoleSlot& s : g_console)
        s = ConsoleSlot{};
}

const CollisionItem* Collision_FixedItem(int i)
{
    if (i < 0 || i >= kFixedCollisionItems)
        return nullptr;
    // Indices 0 to 5 are the lines; an index past them that is still in range gives the ellipse.
    return i < 6 ? static_cast<const CollisionItem*>(&g_fixedLines[i]) : &g_fixedEllipse;
}

bool Collision_SetConsoleLine(CGameplay& gameplay, int index, const Vec4& point, const Vec4& normal,
                              std::int32_t type)
{
    if (index < 0 || index >= kConsoleCollisionItems)
        return false;
    CollisionLine& l = g_console[index].line;
    if (g_console[index].item)
        Unlink(gameplay, g_console[index].item);
    // The old item leaves the list before its fields change, and the empty slot tells TakeSlot
    // that nothing is left to unlink.
    g_console[index].item = nullptr;
    l.point = Vec4{point.x, 0.0f, point.z, 0.0f};
    // Height is dropped before normalising, so the flat normal has unit length: (3, 5, 4) becomes
    // (0.6, 0, 0.8).
    Vec4 n{normal.x, 0.0f, normal.z, 0.0f};
    Vec3_NormaliseInPlace(n);
    l.normal = n;
    l.type = type;
    return TakeSlot(gameplay, index, &l);
}

bool Collision_SetConsoleEllipse(CGameplay& gameplay, int index, const Vec4& centre, float xLength,
                                 float zLength, std::int32_t type, bool outside)
{
    if (index < 0 || index >= kConsoleCollisionItems)
        return false;
    CollisionEllipse& e = g_console[index].ellipse;
    if (g_console[index].item)
        Unlink(gameplay, g_console[index].item);
    g_console[index].item = nullptr;
    e.centre = Vec4{centre.x, 0.0f, centre.z, 0.0f};
    // Test divides by half of each length, so neither may be zero.
    e.xLength = xLength;
    e.zLength = zLength;
    e.type = type;
    e.outside = outside ? 1 : 0;
    return TakeSlot(gameplay, index, &e);
}

bool CGameplay::FindCollision(CollisionItem** cursor, std::int32_t role, std::int32_t side,
                              const Vec4& position, float* distance, Vec4* normal, Vec4* contact) const
{
    if (!cursor)
        return false;
    // A null cursor starts at the head, otherwise the walk resumes after the item it names. At the
    // end the cursor is null again, so one more call would start over.
    CollisionItem* item = *cursor ? (*cursor)->next : CollisionHead;
    while (item && !CollisionItem_Applies(item->type, role, side))
        item = item->next;
    *cursor = item;
    if (!item)
        return false;
    // Items are stored unscaled, so the position is divided by PitchScale. The contact is scaled
    // back below, but the distance stays in the items' units.
    const Vec4 p{position.x / PitchScale, position.y / PitchScale, position.z / PitchScale, position.w};
    float d = -10000.0f;
    Vec4 n{1.0f, 0.0f, 0.0f, 0.0f};
    Vec4 c{};
    item->Test(p, &d, &n, &c);
    if (distance)
        *distance = d;
    if (normal)
    {
        n.y = 0.0f;
        n.w = 0.0f;
        Vec3_NormaliseInPlace(n);
        *normal = n;
    }
    if (contact)
        *contact = Vec4{c.x * PitchScale, 0.0f, c.z * PitchScale, c.w};
    // True means that an item was found, not that its test passed; the caller judges by the
    // distance.
    return true;
}

Vec4 CGameplay::SweepCollision(const Vec4& start, std::int32_t role, const Vec4& displacement) const
{
    // Movements of 0.1 or less return the start unchanged. The negated comparison also catches
    // NaN.
    const float l2 = Vec3_LengthSq(displacement);
    // A displacement that is not finite would never end the walk back; it moves nothing.
    if (!(l2 > 0.01f) || !std::isfinite(l2))
        return start;
    Vec4 p{start.x + displacement.x, start.y + displacement.y, start.z + displacement.z, 0.0f};
    const float length = std::sqrt(l2);
    // Points from the end of the movement back toward its start, one unit long.
    const Vec4 step{-displacement.x / length, -displacement.y / length, -displacement.z / length, 0.0f};
    // One step back per unit of length while the point is within 2 units of an item; each round
    // stops at the first item that asks for a step. A round that changes nothing (no item asks,
    // or the point is so far out that a unit step is lost to rounding) leaves the state as it
    // was, so every later round would too: the walk ends there.
    for (std::int64_t t = 0; static_cast<float>(t) <= length; ++t)
    {
        const Vec4 before = p;
        for (const CollisionItem* item = CollisionHead; item; item = item->next)
        {
            // No side is passed in, so the side-bound types 2 and 3 count only for role -1; role 0
            // also meets type 1.
            if (role != -1 && item->type != 0 && !(item->type == 1 && role == 0))
                continue;
            float d = 0.0f;
            item->Test(p, &d, nullptr, nullptr);
            // Against the line at 92.5 alone, role 0 moving from x = 85 by 10 reaches 95 and steps
            // back to 90, where the distance is -2.5.
            if (d > -2.0f)
            {
                p.x += step.x;
                p.y += step.y;
                p.z += step.z;
                break;
            }
        }
        if (p.x == before.x && p.y == before.y && p.z == before.z)
            break;
    }
    return p;
}
