/*
 * Sets scene state and bindings back to defaults; the state keeps its owner.
 */
#include "GameUpdate/CutSceneMgr/CutSceneState.h"

void CutSceneState::Reset()
{
    CS2* const owner = instance;
    *this = CutSceneState{};
    instance = owner;
}

void CSCharacterBinding::Reset()
{
    *this = CSCharacterBinding{};
}
