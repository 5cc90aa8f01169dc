// FrontEndData: the core's FrontEndService. It hands "game.flo" to the flow manager's graph and
// the screen list to the front end's task, the front-end switch to the flow manager, and the
// save-game names to the save manager.
#pragma once

#include "Core/GameServices.h"

class FrontEndData final : public FrontEndService
{
public:
    static FrontEndData& Get();

    void LoadScreenList(const void* data, std::uint32_t size) override;
    void LoadFlowGraph(const void* data, std::uint32_t size) override;
    void SetGameNames(const char* shortTitle) override;
    void SetFrontEndEnabled(bool on) override;
};
