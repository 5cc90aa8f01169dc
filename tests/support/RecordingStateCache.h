// A PCStateCache that records every call as one line ("rs 27 1", "tss 0 13 3", "tex 0 set",
// "tex 0 none", "apply textures" ...) and forwards nothing; installed for its lifetime.
// Header-only, so binaries that do not link the platform never pull it in.
#pragma once

#include "Platform/pc/PCStateCache.h"

#include <string>
#include <vector>

class RecordingStateCache final : public PCStateCache
{
public:
    RecordingStateCache() { PCScreen::SetStateCache(this); }
    ~RecordingStateCache() override { PCScreen::SetStateCache(nullptr); }

    void SetRenderState(std::uint32_t state, std::uint32_t value) override
    {
        calls.push_back("rs " + std::to_string(state) + " " + std::to_string(value));
    }
    void SetTextureStageState(std::uint32_t stage, std::uint32_t state, std::uint32_t value) override
    {
        calls.push_back("tss " + std::to_string(stage) + " " + std::to_string(state) + " " +
                        std::to_string(value));
    }
    void SetTexture(std::uint32_t stage, host::GfxTexture* texture) override
    {
        calls.push_back("tex " + std::to_string(stage) + (texture ? " set" : " none"));
        if (stage < host::kGfxTextureStages)
            m_textures[stage] = texture;
    }
    host::GfxTexture* Texture(std::uint32_t stage) const override
    {
        return stage < host::kGfxTextureStages ? m_textures[stage] : nullptr;
    }
    void ApplyTextures() override { calls.push_back("apply textures"); }
    void ApplyTextureStageStates() override { calls.push_back("apply stage states"); }
    void ApplyRenderStates() override { calls.push_back("apply render states"); }

    // The value last sent for a render state; -1 when none was.
    long long RenderState(std::uint32_t state) const
    {
        const std::string prefix = "rs " + std::to_string(state) + " ";
        for (auto it = calls.rbegin(); it != calls.rend(); ++it)
            if (it->rfind(prefix, 0) == 0)
                return std::stoll(it->substr(prefix.size()));
        return -1;
    }
    int Count(const std::string& prefix) const
    {
        int n = 0;
        for (const std::string& c : calls)
            n += c.rfind(prefix, 0) == 0 ? 1 : 0;
        return n;
    }

    std::vector<std::string> calls;

private:
    host::GfxTexture* m_textures[host::kGfxTextureStages] = {};
};
