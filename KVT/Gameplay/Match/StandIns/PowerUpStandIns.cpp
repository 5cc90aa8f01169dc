// The power-ups in their least form: they do not move, and their publication carries the five
// records as they stand.
#include "Actors/ControllerKinds.h"
#include "EventSystem/MatchEvents.h"
#include "EventSystem/Router.h"

void CPowerUp::UpdateAll(const Vec4&, CPlayerController*, CPlayerController*) {}

void CPowerUp::PublishAll()
{
    PowerUpDisplayEvent e;
    const PowerUpBlock& block = PowerUps();
    for (int i = 0; i < kPowerUps; ++i)
        e.placements[i].position = block.powerUps[i].position;
    Router::Raise(e);
}

void CPowerUp::DestroyAll() {}
