// Each team's reaction to the small ball's state: its copy, its seeker-bar share at the release
// and the five statistics written to the front end when the match is decided.
#include "Actors/ControllerKinds.h"
#include "Gameplay/Match/GlintetFlight.h"
#include "TeamsFixture.h"

namespace
{

TEST_F(Teams, GlintetStateSharesAndStatistics)
{
    Start(0);
    Team(0).statistics[0] = 3, Team(0).statistics[1] = 20, Team(0).statistics[2] = 1,
    Team(0).statistics[3] = 2;
    Team(1).statistics[0] = 5, Team(1).statistics[1] = 10, Team(1).statistics[2] = 0,
    Team(1).statistics[3] = 4;
    const std::uint32_t team0[5] = {0x4c662f45, 0x7140db20, 0xcc5493ed, 0x8b4c3456, 0xa43a726a};
    const std::uint32_t team1[5] = {0x7d8e35d8, 0x40a8c1bd, 0xfdbc8970, 0x36865898, 0x3dd8146b};
    for (std::uint32_t id : team0)
        store.Declare(id, 4, {99});
    for (std::uint32_t id : team1)
        if (id != 0x40a8c1bd) // a missing field is skipped
            store.Declare(id, 4, {99});

    BarChangeEvent e;
    e.bar0 = 0.7f;
    e.bar1 = 0.3f;
    e.release = kGlintetReleased;
    Router::Raise(e);
    EXPECT_FLOAT_EQ(Team(0).seekerShare, 0.7f);
    EXPECT_FLOAT_EQ(Team(1).seekerShare, 0.3f);
    EXPECT_EQ(Team(1).glintetState.release, kGlintetReleased);
    EXPECT_EQ(store.GetU32(team0[0], 0), 99u); // nothing written before the end

    e.release = kGlintetOver;
    e.bar0 = e.bar1 = 0.0f;
    Router::Raise(e);
    EXPECT_FLOAT_EQ(Team(0).seekerShare, 0.7f); // only the release sets the share
    const std::uint32_t want0[5] = {5 + 20, 3, 20, 1, 2};
    const std::uint32_t want1[5] = {3 + 10, 0, 10, 0, 4};
    for (int i = 0; i < 5; ++i)
    {
        EXPECT_EQ(store.GetU32(team0[i], 0), want0[i]) << i;
        if (i != 1)
        {
            EXPECT_EQ(store.GetU32(team1[i], 0), want1[i]) << i;
        }
    }
    EXPECT_FALSE(store.HasField(0x40a8c1bd));
    EXPECT_EQ(Team(0).glintetState.release, kGlintetOver);
}

} // namespace
