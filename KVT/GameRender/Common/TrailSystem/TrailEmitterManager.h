// TrailEmitterManager: the trail emitters, 128 of the manager's own. A trail
// template instanced over its locator's scope makes one emitter per matching leaf (or one), each
// with its own copy of the template's numbers, its locator, trigger and groper handle. Each
// update an emitter whose trigger is in the wanted state and whose locator moves fast enough
// records points into its bucket, filling in at the template's rate after a long frame.
#pragma once

#include "Common/Vector.h"
#include "GameRender/Common/ParticleSystem/FxLocator.h"
#include "GameRender/Common/ParticleSystem/ParticleHashList.h"

#include <cstdint>

struct TrailBucket;

enum TrailFlag : std::uint32_t
{
    kTrailRotIgnore = 1,
};

struct TrailParams
{
    float fadeIn = 0.0f;
    float fadeOut = 1.0f;
    float life = 1.0f;
    float speedThreshold = 0.0f;
    float tile = 1.0f;
    float rate = 0.01f;
    float startWidth = 0.5f;
    float endWidth = 1.0f;
    std::uint32_t nameHash = 0;
    std::int32_t wantedState = 1;
    std::uint32_t flags = 0;
    std::uint16_t groper = 0;
    ParticleHashList<FxTrigger>::Entry* trigger = nullptr;
    ParticleHashList<FxLocator>::Entry* locator = nullptr;
    Vec4 offset{};
    Vec4 centre{};
    Vec4 baseAngles{};
    Vec4 angularSpeed{};
};

// A template while its block is read: its numbers and its texts (at most 127 characters each).
struct TrailTemplate
{
    static constexpr int kName = 128;
    TrailParams params;
    char name[kName] = {};
    char material[kName] = {};
    char locatorParent[kName] = {};
    char locatorNode[kName] = {};
    char triggerParent[kName] = {};
    char triggerNode[kName] = {};
};

struct TrailEmitter
{
    TrailBucket* bucket = nullptr;
    TrailParams params;
    TrailEmitter* next = nullptr;
};

class TrailEmitterManager
{
public:
    static constexpr int kEmitters = 128;

    // Every emitter free.
    static void Init();
    // The groper handles given back and no emitter listed; the locators and triggers go with the
    // particle system's lists.
    static void Shutdown();

    static void AddTemplate(const TrailTemplate& t);
    static void RemoveTemplate(const TrailTemplate& t);
    static void Update(std::uint64_t now);
    static void Emit(TrailEmitter& emitter, std::uint64_t now);

    static TrailEmitter* Used();
    // The emitter's place in the table; -1 for one outside it.
    static int Index(const TrailEmitter* emitter);
    static int UsedCount();
    static int FreeCount();
};
