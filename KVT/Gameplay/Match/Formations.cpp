#include "Gameplay/Match/Formations.h"

namespace
{

CFormationState g_formations[2];

} // namespace

CFormationState* FormationState_Get(std::int32_t index)
{
    return index == 0 || index == 1 ? &g_formations[index] : nullptr;
}
