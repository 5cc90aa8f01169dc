// The pitch's collision items: planes and ellipses that keep riders inside the pitch.
//
// The items form one singly linked list whose head the match object holds (CollisionHead). The
// mode's initialisation links the seven fixed items (BuildFixedCollision); the console pushes
// items made in its ten slots at the head. Each item applies to entities by its type: 0 all, 1
// chasers, 2 team 0's keeper, 3 team 1's keeper. Items are static storage; nothing is allocated.
#pragma once

#include "Common/Vector.h"

#include <cstdint>

class CGameplay;

constexpr int kFixedCollisionItems = 7;
constexpr int kConsoleCollisionItems = 10;

class CollisionItem
{
public:
    virtual ~CollisionItem() = default;
    // Whether the position is on the allowed side; the optional outputs are the signed distance
    // (negative inside), the unit normal towards the allowed side (y 0) and the contact point.
    virtual bool Test(const Vec4& position, float* distance, Vec4* normal, Vec4* contact) const = 0;

    CollisionItem* next = nullptr;
    std::int32_t type = 0;
};

// A vertical plane through point, the allowed side the one its normal points to.
class CollisionLine final : public CollisionItem
{
public:
    bool Test(const Vec4& position, float* distance, Vec4* normal, Vec4* contact) const override;

    Vec4 point;  // (x, 0, z, 0)
    Vec4 normal; // (x, 0, z, 0), unit
};

// An ellipse of full lengths along x and z; inside allowed unless outside is set. Inside it the
// distance is measured to the end of the x semi-axis, as the boundary response expects.
class CollisionEllipse final : public CollisionItem
{
public:
    bool Test(const Vec4& position, float* distance, Vec4* normal, Vec4* contact) const override;

    float xLength = 0.0f;
    float zLength = 0.0f;
    Vec4 centre; // (x, 0, z, 0)
    std::uint8_t outside = 0;
};

// Whether an item of the type applies to an entity of role (its actor kind, -1 for every item)
// and side (its team index).
bool CollisionItem_Applies(std::int32_t type, std::int32_t role, std::int32_t side);

// Links the seven fixed items in their order and makes them the match's collision list. The
// ellipse takes CollisionLength and CollisionWidth on the first build of the process only.
void BuildFixedCollision(CGameplay& gameplay);
// Back to the start state: the fixed items unlinked, the ellipse's lengths not yet fixed, the
// console slots empty.
void Collision_ResetStartState();
// The fixed item in list order (0..6), or null.
const CollisionItem* Collision_FixedItem(int i);

// The console's slots. Each makes the slot a line or an ellipse, unlinks it from the list if it
// is there and pushes it at the head. False (nothing changed) for an index outside 0..9.
bool Collision_SetConsoleLine(CGameplay& gameplay, int index, const Vec4& point, const Vec4& normal,
                              std::int32_t type);
bool Collision_SetConsoleEllipse(CGameplay& gameplay, int index, const Vec4& centre, float xLength,
                                 float zLength, std::int32_t type, bool outside);
