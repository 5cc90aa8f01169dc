// The computer's tree: states 13 to 45 of the control state machine.
#include "Gameplay/Team/AiStates.h"

void AiRootState::Enter()
{
    child = nullptr;
    SetChild(14);
    CControlState::Enter();
}
