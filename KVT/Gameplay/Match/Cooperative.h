// Cooperative play: two players on one team. It comes with the cooperative-play work; until then
// it is never active and hears nothing.
#pragma once

#include <cstdint>

struct CooperativeState
{
    std::int32_t state = -1; // -1 inactive
    std::uint8_t perTeam[2] = {};
    std::uint8_t flag = 0;
    std::uint8_t releaseByte = 0;
};

class CCooperative
{
public:
    static CooperativeState& Instance();
    static bool IsActive() { return false; }
    static void CheckReset() {}
    static void Subscribe() {}
    static void Unsubscribe() {}
};
