// The game render system's 28 component ids, their names (which also name their enable switches
// and profile blocks), the heap each is given, and the four pass lists.
//
// Pass lists are 16-bit ids ended by kRenderComponents. Init, Subscribe, Unsubscribe and Shutdown
// walk the lists world, HUD, overlay, loading; slots 5 (debug_gameplay) and 6 (debugrender)
// belong to no list, so the render system never drives them.
#pragma once

#include <cstdint>

enum RenderComponentId : std::uint16_t
{
    RC_BALL = 0,
    RC_CHARACTER = 1,
    RC_CHARACTER_ANIM = 2,
    RC_CONSOLE = 3,
    RC_HUD = 4,
    RC_DEBUG_GAMEPLAY = 5,
    RC_DEBUGRENDER = 6,
    RC_DYNAMIC_GEOM = 7,
    RC_FXLIGHTS = 8,
    RC_GROPERS = 9,
    RC_HOOP = 10,
    RC_PARTICLES = 11,
    RC_SKYRENDER = 12,
    RC_STADIUM = 13,
    RC_TARGETS = 14,
    RC_TUBE = 15,
    RC_FLARE = 16,
    RC_LIGHTS = 17,
    RC_VELT = 18,
    RC_FADE = 19,
    RC_LOADSCREEN = 20,
    RC_VOLUMETRIC_FOG = 21,
    RC_FLAGS = 22,
    RC_PROPS = 23,
    RC_DOF = 24,
    RC_GOAL = 25,
    RC_TRAILS = 26,
    RC_POWER_UPS = 27,
};

constexpr int kRenderComponents = 28;
constexpr std::uint16_t kPassListEnd = kRenderComponents;

enum RenderPassList
{
    PASS_WORLD = 0,
    PASS_OVERLAY = 1,
    PASS_HUD = 2,
    PASS_LOADING = 3,
    PASS_LISTS = 4,
};

inline constexpr const char* kRenderComponentNames[kRenderComponents] = {
    "ball",           "character", "character_anim", "console", "hud",       "debug_gameplay", "debugrender",
    "dynamic_geom",   "fxlights",  "gropers",        "hoop",    "particles", "skyrender",      "stadium",
    "targets",        "tube",      "flare",          "lights",  "velt",      "fade",           "loadscreen",
    "volumetric_fog", "flags",     "props",          "dof",     "goal",      "trails",         "power_ups",
};

inline constexpr std::uint16_t kWorldPass[] = {
    RC_LIGHTS,  RC_CHARACTER, RC_CHARACTER_ANIM, RC_BALL,         RC_HOOP,      RC_PARTICLES,
    RC_STADIUM, RC_TUBE,      RC_FLARE,          RC_GROPERS,      RC_VELT,      RC_VOLUMETRIC_FOG,
    RC_FLAGS,   RC_SKYRENDER, RC_TARGETS,        RC_PROPS,        RC_DOF,       RC_GOAL,
    RC_TRAILS,  RC_POWER_UPS, RC_FXLIGHTS,       RC_DYNAMIC_GEOM, kPassListEnd,
};
inline constexpr std::uint16_t kOverlayPass[] = {RC_CONSOLE, RC_FADE, kPassListEnd};
inline constexpr std::uint16_t kHudPass[] = {RC_HUD, kPassListEnd};
inline constexpr std::uint16_t kLoadingPass[] = {RC_LOADSCREEN, kPassListEnd};

inline constexpr const std::uint16_t* kPassLists[PASS_LISTS] = {kWorldPass, kOverlayPass, kHudPass,
                                                                kLoadingPass};
// The order Init, Subscribe, Unsubscribe and Shutdown walk the lists in.
inline constexpr int kLifecycleOrder[PASS_LISTS] = {PASS_WORLD, PASS_HUD, PASS_OVERLAY, PASS_LOADING};

// The component's name; "" for an id outside the table.
inline const char* RenderComponentName(int id)
{
    return id >= 0 && id < kRenderComponents ? kRenderComponentNames[id] : "";
}
