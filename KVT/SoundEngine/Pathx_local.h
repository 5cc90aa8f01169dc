// State shared by the sound-object and path-player files.
#pragma once

#include "SoundEngine/Pathx.h"

#include <cstdint>

struct PathxRequest
{
    uint32_t user;
    int32_t handle;
    int32_t remaining;
};

struct PathxObject
{
    bool used = false;
    int32_t stream = -1;
    SNDHANDLE sound = -1;
    int32_t fadeTarget = -1;
    int32_t volume = -1;
    int32_t fx = 0, dry = 127;
    uint16_t savedPitch = 0x1000;
    char name[12] = {};
    SNDPARAMS params{};
    const uint8_t* preload = nullptr;
    uint32_t preloadSize = 0;
    int32_t elapsed = 0, remaining = 0, buffered = 0, lastStatus = 0;
    int32_t current = -1; // newest request
    bool bank = false, stale = false;
    int32_t requestCount = 0, requestUsed = 0;
    PathxRequest* requests = nullptr; // in the creator's memory
};

extern PathxObject g_pathxObjects[kPathxMaxObjects];
extern uint32_t g_pathxDebug;
// Replaces the host timer for tests and tools (null: the timer).
extern uint32_t (*g_pathxClock)();

// Prints through the debug hook when debug flag `bit` is set.
#define PATHX_log(bit, ...)                                                                                  \
    do                                                                                                       \
    {                                                                                                        \
        if (PATHX_debugprint && (g_pathxDebug & (1u << (bit))))                                              \
            PATHX_debugprint(__VA_ARGS__);                                                                   \
    } while (0)

void PATHX_setname(PathxObject& o, const char* name, int32_t instance);
void PATHX_refresh(PathxObject& o);
