// The team's hoop and player searches: the shot hoop, the nearest target hoop and the nearest
// chasers a pass or a catch looks for.
#include "Gameplay/Team/Team.h"

#include "Actors/ControllerKinds.h"
#include "Gameplay/Match/MatchMode.h"

#include <cmath>

namespace
{

// Limit on a squared distance times its weight: at weight 1 a chaser about 3162 units away or more
// (3162² is just under 9999999) is not found.
constexpr float kSearchBound = 9999999.0f;
// Compared with a plain distance, not a squared one, in NearestTargetHoop.
constexpr float kHoopSearchBound = 999999.0f;
constexpr float kQuarterPi = 0.7853982f;
constexpr float kPi = 3.14159265f;

Vec4 PositionOf(const CActorController* c)
{
    // Row 3 of the placement matrix holds the translation.
    const Matrix44& m = c->placement.matrix;
    return Vec4{m.m[3][0], m.m[3][1], m.m[3][2], 1.0f};
}

float DistanceSq(const Vec4& a, const Vec4& b)
{
    const float dx = a.x - b.x, dy = a.y - b.y, dz = a.z - b.z;
    return dx * dx + dy * dy + dz * dz;
}

float HorizontalDistanceSq(const HoopEntry& hoop, const Vec4& p)
{
    const float dx = hoop.x - p.x, dz = hoop.z - p.z;
    return dx * dx + dz * dz;
}

// (x, 0, z) normalised; zero when its length is 0.
Vec4 Horizontal(float x, float z)
{
    Vec4 v{x, 0.0f, z, 0.0f};
    return Vec3_NormaliseInPlace(v);
}

// Keeps the team's chaser when its weighted distance is strictly below the best so far.
void Consider(const CTeam& team, const Vec4& point, const CPlayerController* except, float weight,
              CPlayerController*& best, float& bestValue)
{
    for (std::int32_t i = 0; i < CTeam::kMaxChasers; ++i)
    {
        CPlayerController* chaser = team.GetChaser(i);
        if (!chaser || chaser == except)
            continue;
        // The weight scales a squared distance, so weight 4 makes a chaser count as twice as far:
        // 10 units away gives 100 * 4 = 400, the same as 20 units at weight 1.
        const float value = DistanceSq(point, PositionOf(chaser)) * weight;
        // On a tie the earlier slot stays. best and bestValue carry over between calls, so a
        // second team searched with them must beat the first team's result.
        if (value < bestValue)
        {
            bestValue = value;
            best = chaser;
        }
    }
}

} // namespace

std::int32_t CTeam::BestTargetHoop(const CPlayerController* player, const Vec4& aim) const
{
    if (!player || !mode)
        return -1;
    const Vec4 p = PositionOf(player);
    const Vec4 a = Horizontal(aim.x, aim.z);
    std::int32_t best = -1;
    float bestAlign = -999.0f;
    float bestAngle = 100.0f;
    // The clamp keeps the loop inside the kHoopSlots entries, whatever HoopCount says.
    const std::int32_t count = mode->HoopCount < kHoopSlots ? mode->HoopCount : kHoopSlots;
    for (std::int32_t h = 0; h < count; ++h)
    {
        const HoopEntry& hoop = mode->Hoops[h];
        if (!hoop.active || hoop.owner == index)
            continue;
        const Vec4 n = Horizontal(hoop.x - p.x, hoop.z - p.z);
        // With an attack direction of 1 or -1 along x, c is the cosine of the angle between that
        // direction and the horizontal way to the hoop.
        const float c = AttackDirection() * n.x;
        const float absC = std::fabs(c);
        float angle = 0.0f;
        if (absC <= 1.0f)
        {
            // Arc cosine by way of atan: c = 0.5 gives atan(0.866 / 0.5), or 60 degrees, and c =
            // -0.5 is mirrored below to 120. A cosine of 0 takes the right angle directly, which
            // avoids the division by zero.
            angle = absC > 0.0f ? std::atan(std::sqrt(1.0f - c * c) / absC) : kPi * 0.5f;
            if (c < 0.0f)
                angle = kPi - angle;
        }
        const float align = n.x * a.x + n.y * a.y + n.z * a.z;
        // Until a hoop within 45 degrees of the attack direction is found, the smallest angle
        // wins; after that, only hoops inside the 45 degrees compete, by how well they line up
        // with the aim. Hoops at 60, 40 and 30 degrees with alignments 0.9, 0.5 and 0.4 give the
        // second: it beats the first on angle, and the third loses on alignment.
        if ((align > bestAlign && angle <= kQuarterPi) || (angle < bestAngle && bestAngle > kQuarterPi))
        {
            bestAlign = align;
            bestAngle = angle;
            best = h;
        }
    }
    return best;
}

std::int32_t CTeam::ChooseShotHoop(const CPlayerController* player, const Vec4& aim) const
{
    // 1 - index is the other team, which relies on the two teams being numbered 0 and 1. Outside
    // that goal zone there is no shot hoop, however good the aim.
    if (!player || !mode || !mode->IsInGoalZone(PositionOf(player), 1 - index, 1.0f))
        return -1;
    return BestTargetHoop(player, aim);
}

// Leaves out untouched when it returns false.
bool CTeam::NearestTargetHoop(Vec4& out, const Vec4& point) const
{
    if (!mode)
        return false;
    float bestValue = kHoopSearchBound;
    const HoopEntry* best = nullptr;
    const std::int32_t count = mode->HoopCount < kHoopSlots ? mode->HoopCount : kHoopSlots;
    for (std::int32_t h = 0; h < count; ++h)
    {
        const HoopEntry& hoop = mode->Hoops[h];
        if (!hoop.active || hoop.owner == index)
            continue;
        // Height plays no part in the choice, but the point handed back carries the hoop's own
        // height.
        const float value = std::sqrt(HorizontalDistanceSq(hoop, point));
        if (value < bestValue)
        {
            bestValue = value;
            best = &hoop;
        }
    }
    if (!best)
        return false;
    out = Vec4{best->x, best->y, best->z, 1.0f};
    return true;
}

CPlayerController* CTeam::NearestChaserTo(const Vec4& point, const CPlayerController* except) const
{
    CPlayerController* best = nullptr;
    float bestValue = kSearchBound;
    Consider(*this, point, except, 1.0f, best, bestValue);
    return best;
}

CPlayerController* CTeam::BestCatcherFor(const Vec4& point, const CPlayerController* except) const
{
    CPlayerController* best = nullptr;
    float bestValue = kSearchBound;
    // The team's own chasers go first, so an opponent must score strictly lower to take the catch.
    Consider(*this, point, except, ThisTeamCatchMod, best, bestValue);
    if (!opponent)
        return best;
    float m = opponent->ThisTeamCatchMod * OtherTeamCatchMod;
    if (except && except->moveKind != 0)
    {
        // Keeps the index within 0..7 for the combo table, so chains longer than 7 use the last
        // entry.
        const std::int32_t k = passChain < 0 ? 0 : (passChain > 7 ? 7 : passChain);
        // Only the part of the weight above or below 0.5 is divided: 1.5 with a table entry of 2
        // becomes 1.0. A lower weight makes opponents count as nearer.
        m = (m - 0.5f) / kComboTable[k] + 0.5f;
    }
    Consider(*opponent, point, except, m, best, bestValue);
    return best;
}

CPlayerController* CTeam::NearestOpponentChaserTo(const Vec4& point, const CPlayerController* except) const
{
    CPlayerController* best = nullptr;
    float bestValue = kSearchBound;
    if (opponent)
        Consider(*opponent, point, except, 1.0f, best, bestValue);
    return best;
}

CPlayerController* CTeam::NearestChaserUnlessHoopNearer(const Vec4& point,
                                                        const CPlayerController* except) const
{
    CPlayerController* best = nullptr;
    float bestValue = kSearchBound;
    Consider(*this, point, except, 1.0f, best, bestValue);
    if (!mode)
        return best;
    const std::int32_t count = mode->HoopCount < kHoopSlots ? mode->HoopCount : kHoopSlots;
    for (std::int32_t h = 0; h < count; ++h)
    {
        const HoopEntry& hoop = mode->Hoops[h];
        // The hoop's distance is horizontal while the chaser's includes height; both are squared.
        // On a tie the chaser is kept. With no chaser found the result is null whichever way this
        // test goes.
        if (hoop.active && hoop.owner != index && HorizontalDistanceSq(hoop, point) < bestValue)
            return nullptr;
    }
    return best;
}
