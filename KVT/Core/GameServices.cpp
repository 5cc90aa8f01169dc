#include "Core/GameServices.h"

GameServices& Services()
{
    // The table lives in the core so every library that reaches a service through it links.
    static GameServices services;
    return services;
}
