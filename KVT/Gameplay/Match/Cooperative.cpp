/*
 * Holds the one cooperative state, constructed on the first call.
 */
#include "Gameplay/Match/Cooperative.h"

CooperativeState& CCooperative::Instance()
{
    static CooperativeState state;
    return state;
}
