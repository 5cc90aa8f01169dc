// FXLightManager: effect lights. Light templates (from ".LOT" files) are instanced over their
// locator's scope, 128 instances of the manager's own. An instance is
// switched on by its trigger (held on, or for its life after the trigger fires with DO_BURST),
// takes one of the stadium's 32 point-light slots while on, and writes its colour, position and
// radius into it every frame. Nothing is allocated while lights play.
#pragma once

#include "Common/Vector.h"
#include "GameRender/Common/ParticleSystem/FxLocator.h"
#include "GameRender/Common/ParticleSystem/ParticleHashList.h"

#include <cstdint>

class IMemory;

enum FXLightFlag : std::uint32_t
{
    kFXLightBurst = 1,
};

// Colours are packed with red low, 0..255 a channel (128 is 1.0), alpha 0. A block starts with
// every field 0.
struct FXLightTemplate
{
    Vec4 offset{};
    std::uint32_t startColour = 0;
    std::uint32_t midColour = 0;
    std::uint32_t endColour = 0;
    float startRadius = 0.0f;
    float midRadius = 0.0f;
    float endRadius = 0.0f;
    float life = 0.0f;
    float mid = 0.0f;
    std::uint32_t flags = 0;
};

using FXLightTemplateEntry = ParticleHashList<FXLightTemplate>::Entry;

// A block while it is read: its values and its texts (at most 127 characters each).
struct FXLightParseRecord
{
    static constexpr int kName = 128;
    FXLightTemplate values;
    char name[kName] = {};
    char locatorParent[kName] = {};
    char locatorNode[kName] = {};
    char triggerParent[kName] = {};
    char triggerNode[kName] = {};
};

// What an instance that is on shows at one time.
struct FXLightState
{
    Vec4 position{};
    std::uint32_t colour = 0;
    float radius = 0.0f;
};

struct FXLightInstance
{
    std::uint32_t active = 0;
    std::int32_t slot = -1;
    FXLightTemplateEntry* templ = nullptr;
    ParticleHashList<FxTrigger>::Entry* trigger = nullptr;
    ParticleHashList<FxLocator>::Entry* locator = nullptr;
    FXLightInstance* next = nullptr;

    // Switches the light on or off as its trigger says, taking or freeing its slot.
    void UpdateState(std::uint64_t now);
    FXLightState Evaluate(std::uint64_t now) const;
    // UpdateState, then the slot's colour, position and radius when the light is on with a slot.
    void WriteLight(std::uint64_t now);
};

class FXLightManager
{
public:
    static constexpr int kInstances = 128;

    // Every instance free; the template list's entries come from heap.
    static void Init(IMemory* heap);
    // Every held slot freed, no instance listed and every template entry freed; the locators and
    // triggers go with the particle system's lists.
    static void Shutdown();

    static void AddTemplate(const FXLightParseRecord& record);
    static void RemoveTemplate(const FXLightParseRecord& record);
    static void WriteLights(std::uint64_t now);

    static FXLightInstance* Used();
    // The instance's place in the table; -1 for one outside it.
    static int Index(const FXLightInstance* instance);
    static int UsedCount();
    static int FreeCount();
    static ParticleHashList<FXLightTemplate>& Templates();
};
