/*
 * Fills the listener fields of a settings record after checking the vectors. Each setter tests its
 * whole input first, then stores the pointers and sets its valid bit, so a refused call changes
 * nothing. The vectors are not copied: the caller must keep them alive while the record is in use.
 */
#include "AudioDev/Library/Shared/Engine/TbSoundSettings.h"

#include <cmath>

bool TbFinite(const TbVector3* v, uint32_t count)
{
    // Null is refused even with a count of 0, while a non-null pointer with count 0 passes.
    if (v == nullptr)
        return false;
    for (uint32_t i = 0; i < count; ++i)
        if (!std::isfinite(v[i].x) || !std::isfinite(v[i].y) || !std::isfinite(v[i].z))
            return false;
    return true;
}

bool TbSoundSettings::SetListenerPosition(const TbVector3* position)
{
    if (!TbFinite(position))
        return false;
    listenerPosition = position;
    valid |= TbSettingsBit::kListenerPosition;
    return true;
}

bool TbSoundSettings::SetListenerOrientation(const TbVector3* front, const TbVector3* top)
{
    // Both are tested before either is stored, so a new front never ends up beside an old top.
    if (!TbFinite(front) || !TbFinite(top))
        return false;
    listenerFront = front;
    listenerTop = top;
    valid |= TbSettingsBit::kListenerOrientation;
    return true;
}

bool TbSoundSettings::SetListenerVelocity(const TbVector3* velocity)
{
    if (!TbFinite(velocity))
        return false;
    listenerVelocity = velocity;
    valid |= TbSettingsBit::kListenerVelocity;
    return true;
}

bool TbSoundSettings::SetListenerPositions(uint32_t count, const TbVector3* positions)
{
    if (!TbFinite(positions, count))
        return false;
    listenerPosition = positions;
    listenerCount = count;
    valid |= TbSettingsBit::kListenerPositions;
    return true;
}

bool TbSoundSettings::SetListenerOrientations(uint32_t count, const TbVector3* fronts, const TbVector3* tops)
{
    if (!TbFinite(fronts, count) || !TbFinite(tops, count))
        return false;
    listenerFront = fronts;
    listenerTop = tops;
    // Positions, orientations and velocities share one count, and the last setter called decides
    // it.
    listenerCount = count;
    valid |= TbSettingsBit::kListenerOrientations;
    return true;
}

bool TbSoundSettings::SetListenerVelocities(uint32_t count, const TbVector3* velocities)
{
    if (!TbFinite(velocities, count))
        return false;
    listenerVelocity = velocities;
    listenerCount = count;
    valid |= TbSettingsBit::kListenerVelocities;
    return true;
}
