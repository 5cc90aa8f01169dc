// StadiumLights: the `lights` render component. It keeps the stadium's light list (one ambient
// light, the directional lights Sun, Fill and Kick, up to 32 point lights), set by the command group
// `Lights` from the stadium scripts "lights.cli" and "gfx.cli" and by effect lights. Once per frame
// it condenses the directional lights into the stadium set, the three strongest {direction,
// colour} and the ambient colour; renderers of lit models ask it for one object's draw-form
// LightSet, and the particle system lights colours with the stadium set.
//
// Colours are floats (1.0 full); a point slot is free while its colour is black and no effect
// light owns it. Main thread only.
#pragma once

#include "CLI/CLIScriptRequest.h"
#include "Common/AABox.h"
#include "Common/LightSet.h"
#include "Common/Matrix44.h"
#include "Common/RenderComponent.h"

#include <cstdint>

struct CLIValue;

// The stadium form of a light set: the three strongest lights, then the ambient colour.
struct StadiumLightSet
{
    struct Entry
    {
        Vec4 direction;
        Vec4 colour;
    };
    Entry entries[3];
    Vec4 ambient;
};

struct PointLight
{
    Vec4 colour;
    Vec4 position;
    float size = 0.0f;
    float sizeSquared = 0.0f;
    std::uint8_t owner = 0; // 0 the command tree, 1 effect lights
};

struct LightList
{
    static constexpr int kDirectional = 3;
    static constexpr int kPoints = 32;
    Vec4 ambient;
    struct Directional
    {
        Vec4 colour;
        Vec4 direction;
    } directional[kDirectional];
    PointLight points[kPoints];
    std::uint32_t ambientCount = 0;
    std::uint32_t directionalCount = 0;
    std::uint32_t pointCount = 0;
};

class StadiumLights final : public RenderComponent
{
public:
    static constexpr int kSun = 0, kFill = 1, kKick = 2;

    static StadiumLights& Get();

    void Init(IMemory* heap) override;
    void Shutdown() override;
    void Subscribe() override;
    void Update(RenderViewSet* views, const std::uint64_t* timeMs) override;

    // The first free point slot takes the light; -1 when all 32 are used. A slot is free while no
    // effect light owns it and its colour is black.
    int AddPointLight(const Vec4& colour, const Vec4& position, float size, std::uint8_t owner = 0);
    // The slot's colour black and its owner cleared; the point count drops when it was the highest.
    void FreePointLight(int slot);
    // The nearest used point slot strictly within radius of position; -1 when none.
    int FindPointLight(const Vec4& position, float radius) const;
    // The three strongest lights into out: the directional ones, and the point lights that reach
    // position when one is given.
    static void BuildLightSet(const LightList& list, StadiumLightSet& out, const Vec4* position);
    // The draw-form set of an object placed by world with the given bounds: colours, ambient, then
    // the directions in the object's space, normalised.
    static void SetLightsForDraw(const Matrix44& world, const AABox& bounds, const StadiumLights& lights,
                                 LightSet& out);
    void SetLightsForDraw(const Matrix44& world, const AABox& bounds, LightSet& out) const
    {
        SetLightsForDraw(world, bounds, *this, out);
    }

    // The stadium set of the last Update.
    static const StadiumLightSet& Current();
    // Raised whenever Update finds the stadium set changed (1 after Init).
    static std::uint32_t Generation();
    // Stores a stadium set as Update would and raises the change counter (tests and tools).
    static void SetStadiumLightSet(const StadiumLightSet& set);
    // The set black again, the counter back to 1 (tests and tools between runs).
    static void Reset();
    // A packed colour (red in the low byte) lit by the stadium set: L = ambient + the sum over the
    // three entries of the direction's y times the colour; red, green and blue become trunc(c · L)
    // within 0..255, alpha kept. The grey form scales every channel by |L|.
    static std::uint32_t LightColourUp(std::uint32_t colour);
    static std::uint32_t LightColourUpGrey(std::uint32_t colour);

    bool Enabled() const { return m_enabled != 0; }
    LightList& List() { return m_list; }
    const LightList& List() const { return m_list; }

private:
    StadiumLights() = default;
    void RegisterCommands();
    static void EnableCommand(std::uintptr_t, int count, CLIValue* values);
    static void ColourCommand(std::uintptr_t light, int count, CLIValue* values);
    static void DirCommand(std::uintptr_t light, int count, CLIValue* values);
    static void PointCommand(std::uintptr_t, int count, CLIValue* values);
    int AddDirectional(const Vec4& colour);

    LightList m_list;
    int m_ambientSlot = -1;
    int m_named[3] = {-1, -1, -1};
    StadiumLightSet m_stadium{};
    std::uint32_t m_generation = 1;
    std::uint8_t m_enabled = 1;
    CLIScriptRequest m_scripts[2]; // "lights.cli" and "gfx.cli"
};
