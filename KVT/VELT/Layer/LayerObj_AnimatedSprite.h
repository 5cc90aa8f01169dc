// CVELT_LayerObj_AnimatedSprite ('ASPT'): a run of images of the screen's table, shown frame by
// frame by the program of its 'ASPD' block. A program runs at most 256 commands per update, jumps
// only to labels it has set, and stays on its block's end as on an end command.
#pragma once

#include "VELT/Layer/LayerObj_Sprite.h"

class CVELT_LayerObj_AnimatedSprite final : public CVELT_LayerObj
{
public:
    static constexpr int kKindWords = 11;
    static constexpr std::uint32_t kCommandsPerUpdate = 256;
    static constexpr std::uint32_t kMaxFrames = 256;

    ~CVELT_LayerObj_AnimatedSprite() override;

    void ReadKind(const std::uint32_t* w);
    void SetProgram(const std::uint8_t* words, std::uint32_t count);
    std::uint32_t Init() override;
    std::uint32_t Update() override;
    void GetSize(float out[4]) override;
    std::uint32_t Draw(const CVELT_DrawState& state) override;
    std::uint32_t ReleaseResources() override;
    std::uint32_t GetType() const override { return layerobj::Tag("ASPT"); }
    void ApplyAnchor(float v[4]) override;
    int DescribeKind(char* out, int room) const override;

    std::uint32_t Command(std::uint32_t at) const;

    std::uint32_t setId = 0, frameCount = 0;
    std::uint8_t blend = 0, alpha = 0, depthCompare = 0, depthTest = 0, textureFlag = 0;
    std::int16_t anchor = 0, pivotX = 0, pivotY = 0;
    const std::uint8_t* program = nullptr; // the block's words, inside the module's export
    std::uint32_t programWords = 0;
    std::uint32_t pc = 0;
    std::int32_t wait = 0;
    std::uint32_t frame = 0;
    std::uint32_t loopCount = 0, loopStart = 0;
    std::int32_t labels[256];
    float offsetX = 0.0f, offsetY = 0.0f, scaleX = 1.0f, scaleY = 1.0f, spin = 0.0f;
    std::int16_t adjustU = 0, adjustV = 0;
    MaterialHandle* materials = nullptr;
    TextureHandle* textures = nullptr;

private:
    TextureHandle FrameTexture(std::uint32_t n);
};
