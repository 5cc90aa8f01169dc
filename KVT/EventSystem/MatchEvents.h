// Event records of the match, for every library that hears them.
//
// They live in the core, below the libraries that subscribe (force feedback, render, audio, the
// front end), so none of those includes the gameplay folders. Pointer fields point at records
// owned by the raiser and are valid only during the dispatch.
#pragma once

#include <cstdint>

// A team description was read: its team index, its team type (15 none) and the team-name table's
// name of that type, or null when the type is not in the table.
struct TeamDescriptionEvent
{
    std::int32_t teamIndex = 0;
    std::int32_t teamType = 15;
    const char* teamName = nullptr;
};
