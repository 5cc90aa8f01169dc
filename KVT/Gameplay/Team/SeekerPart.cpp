// The team's side of the small ball's life: its copy of the state, its seeker-bar share at the
// release and the match statistics written to the front end when the match is decided.
#include "Core/GameServices.h"
#include "Gameplay/Match/GlintetFlight.h"
#include "Gameplay/Match/MatchMode.h"
#include "Gameplay/Team/Team.h"

namespace
{

// The five statistics fields per team: totals (the opponent's first counter plus this team's
// goals), then the four counters.
constexpr std::uint32_t kStatisticsFields[2][5] = {
    {0x4c662f45, 0x7140db20, 0xcc5493ed, 0x8b4c3456, 0xa43a726a},
    {0x7d8e35d8, 0x40a8c1bd, 0xfdbc8970, 0x36865898, 0x3dd8146b},
};

} // namespace

void CTeam::OnGlintetState(BarChangeEvent* event)
{
    if (!event)
        return;
    glintetState = *event;
    if (event->release == kGlintetReleased)
        seekerShare = index == 0 ? event->bar0 : event->bar1;
    if (event->release != kGlintetOver)
        return;
    DataStoreService* store = Services().dataStore;
    if (!store)
        return;
    const std::int32_t t = index == 1 ? 1 : 0;
    const CTeam* other = mode ? mode->GetTeam(1 - t) : nullptr;
    const std::uint32_t values[5] = {
        static_cast<std::uint32_t>((other ? other->statistics[0] : 0) + statistics[1]),
        static_cast<std::uint32_t>(statistics[0]),
        static_cast<std::uint32_t>(statistics[1]),
        static_cast<std::uint32_t>(statistics[2]),
        static_cast<std::uint32_t>(statistics[3]),
    };
    for (int i = 0; i < 5; ++i)
        if (store->HasField(kStatisticsFields[t][i]))
            store->SetU32(kStatisticsFields[t][i], values[i], 0);
}
