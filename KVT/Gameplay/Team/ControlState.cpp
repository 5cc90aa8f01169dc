/*
 * Switches and runs the child links of the control states. A switch resolves the id in the current
 * set, exits the old chain from the bottom up and then enters the new child.
 */
#include "Gameplay/Team/ControlState.h"

#include "Gameplay/Team/ControlStateSet.h"

void CControlState::Enter()
{
    done = 0;
    label = kLabel;
    child = nullptr;
}

void CControlState::SetChild(std::int32_t id)
{
    CControlState* next = g_CurrentControlSet ? g_CurrentControlSet->GetState(id) : nullptr;
    if (next == child && (!child || !child->done))
        return;
    ForceChild(id);
}

void CControlState::ForceChild(std::int32_t id)
{
    CControlState* next = g_CurrentControlSet ? g_CurrentControlSet->GetState(id) : nullptr;
    if (child)
    {
        if (child->child)
            ExitChain(child->child);
        child->Exit();
    }
    // An id that resolves to nothing still drops the old child, leaving none.
    child = next;
    if (child)
        child->Enter();
}

void CControlState::ExitChain(CControlState* state)
{
    if (!state)
        return;
    if (state->child)
        ExitChain(state->child);
    state->Exit();
}

void CControlState::RunChild()
{
    if (child)
        child->Update();
}
