// FlagRender: the `flags` component. It animates and draws up to 64 cloth flags of a stadium,
// pennants hanging from a pole and banners from a bar, waving in a wind of two travelling sine
// waves computed afresh from the render time each frame, lit from both sides by the stadium
// lights with part of the brighter side's light showing through. Everything about the flags is set
// through the WavyFlags group, which the stadium's "wavyflags.cli" fills.
//
// The surfaces are built in static work arrays and go straight into the frame's dynamic buffer:
// nothing is allocated per frame, and drawing is not re-entrant. Main thread only.
#pragma once

#include "CLI/CLIScriptRequest.h"
#include "Common/RenderComponent.h"
#include "Common/Vector.h"
#include "Platform/MaterialManager.h"

#include <cstdint>

struct CLIValue;

struct FlagRecord
{
    std::uint32_t type = 0; // 0 pennant, 1 banner
    Vec4 position;
    Vec4 rotation; // (0, yaw in degrees, 0, 0)
    float length = 0.0f;
    float height = 0.0f;
    float lightTransfer = 0.0f;
    TextureHandle texture = nullptr;
    MaterialHandle material = 0;
};

struct WaveParams
{
    float timescale1, timescale2, frequency1, frequency2, amplitude1, amplitude2;
};

class FlagRender final : public RenderComponent
{
public:
    static constexpr int kMaxFlags = 64;
    static constexpr int kColumns = 24;
    static constexpr int kLevels = 4; // floor(log2 24)

    static FlagRender& Get();

    void Init(IMemory* heap) override;
    void Shutdown() override;
    void Subscribe() override;
    void Unsubscribe() override;
    void Update(RenderViewSet* views, const std::uint64_t* timeMs) override;
    void Render(RenderView* view, const std::uint64_t* timeMs) override;

    // Flag count 0, every record cleared (its texture and material released), the script asked for
    // again (the front end's reload).
    void Reload();
    bool SetFlagType(int index, const char* name);
    bool SetFlagTexture(int index, const char* name);

    std::uint32_t Count() const { return m_count; }
    const FlagRecord& Flag(int i) const { return m_flags[i]; }
    bool Prepared() const { return m_prepared != 0; }

    // One flag's surface at time t in seconds: its column count at the level and the front strip
    // (2C vertices: top, bottom per column, in flag space) with normals; the back strip has one
    // more. The work arrays are shared.
    int BuildSurface(const FlagRecord& flag, int level, float t, const struct EngineVertex*& front,
                     const struct EngineVertex*& back);

private:
    FlagRender() = default;
    void RegisterCommands();
    void ClearTable();
    bool IndexError(int index) const;
    static void EnableCommand(std::uintptr_t, int count, CLIValue* values);
    static void NumFlagsCommand(std::uintptr_t, int count, CLIValue* values);
    static void PosCommand(std::uintptr_t, int count, CLIValue* values);
    static void RotCommand(std::uintptr_t, int count, CLIValue* values);
    static void TextureCommand(std::uintptr_t, int count, CLIValue* values);
    static void SizeCommand(std::uintptr_t, int count, CLIValue* values);
    static void WindParamsCommand(std::uintptr_t banner, int count, CLIValue* values);
    static void WindDirCommand(std::uintptr_t, int count, CLIValue* values);
    static void FlagTypeCommand(std::uintptr_t, int count, CLIValue* values);
    static void LightTransferCommand(std::uintptr_t, int count, CLIValue* values);

    FlagRecord m_flags[kMaxFlags];
    std::uint32_t m_count = 0;
    std::uint8_t m_enabled = 1;
    std::uint32_t m_prepared = 0;
    WaveParams m_pennant{10.0f, 15.0f, 1.0f / 6.0f, 1.0f / 17.0f, 1.0f, 3.0f};
    WaveParams m_banner{2.5f, 3.75f, 4.0f / 6.0f, 4.0f / 17.0f, 0.25f, 0.75f};
    float m_windAngle = 0.0f;
    CLIScriptRequest m_script;
};
