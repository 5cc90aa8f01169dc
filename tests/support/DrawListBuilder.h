// Builds front-end draw lists as the kit fills them: records appended with their counts, and
// light-map frame blocks. Header-only, so binaries that do not link the platform never pull it in.
#pragma once

#include "Platform/pc/CVELT_DrawList.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

// Owns a draw list together with the characters and light-map bytes its records point to, so the
// list may be used only while the builder lives. Methods that append take the next slot and raise
// its count; callers must stay within the list's arrays. The returned reference lets a test change
// further fields in place.
class DrawListBuilder
{
public:
    DrawListBuilder() : m_list(std::make_unique<CVELT_DrawList>()) {}

    CVELT_DrawList& list() { return *m_list; }
    const CVELT_DrawList* get() const { return m_list.get(); }

    CVELT_DrawSprite& Sprite(std::uint32_t id, float x, float y, float width, float height,
                             MaterialHandle material = -1)
    {
        CVELT_DrawSprite& s = m_list->sprites[m_list->spriteCount++];
        // The slot is reset first, so fields not set below hold their defaults.
        s = CVELT_DrawSprite{};
        s.id = id;
        s.x = x;
        s.y = y;
        s.width = width;
        s.height = height;
        s.material = material;
        for (float& c : s.colour)
            c = 1.0f;
        return s;
    }

    CVELT_DrawText& Text(std::uint32_t id, float x, float y, const std::u16string& text,
                         std::uint32_t fontId = 1)
    {
        // The record keeps a bare pointer, so the builder holds its own copy of the text. Each
        // string has its own heap object because a short string stores its characters inside
        // itself: if m_strings held strings directly, growing it would move them and leave chars
        // dangling.
        m_strings.push_back(std::make_unique<std::u16string>(text));
        CVELT_DrawText& t = m_list->texts[m_list->textCount++];
        t = CVELT_DrawText{};
        t.id = id;
        t.x = x;
        t.y = y;
        t.fontId = fontId;
        t.chars = m_strings.back()->data();
        t.length = static_cast<std::uint32_t>(text.size());
        // This count has 16 bits, so it agrees with length only up to 65535 characters.
        t.count = static_cast<std::uint16_t>(text.size());
        for (float& c : t.colour)
            c = 1.0f;
        return t;
    }

    CVELT_DrawModel& Model(std::uint32_t id, CVELT_ModelInstance* instance, float x, float y, float z)
    {
        CVELT_DrawModel& m = m_list->models[m_list->modelCount++];
        m = CVELT_DrawModel{};
        m.id = id;
        m.instance = instance;
        m.x = x;
        m.y = y;
        m.z = z;
        // An all-zero quaternion is not a rotation; w = 1 gives the identity.
        m.orientation.w = 1.0f;
        return m;
    }

    CVELT_DrawPuppet& Puppet(std::uint32_t id, CVELT_PuppetObject* object, float x, float y, float z)
    {
        CVELT_DrawPuppet& p = m_list->puppets[m_list->puppetCount++];
        p = CVELT_DrawPuppet{};
        p.id = id;
        p.object = object;
        p.x = x;
        p.y = y;
        p.z = z;
        p.orientation.w = 1.0f;
        return p;
    }

    CVELT_DrawCamera& Camera(std::uint32_t id, float x, float y, float z, std::uint16_t layerId)
    {
        // There is one camera: a second call overwrites entry 0 instead of appending. The entry is
        // not reset, so fields not set here keep their values from before.
        CVELT_DrawCamera& c = m_list->camera[0];
        m_list->cameraCount = 1;
        c.id = id;
        c.x = x;
        c.y = y;
        c.z = z;
        c.orientation.w = 1.0f;
        c.layer.layerId = layerId;
        return c;
    }

    // A light map over a block of `frames` frames, frame i's byte b being fill(i, b).
    CVELT_DrawLightMap& LightMap(std::uint32_t id, std::uint32_t slot, int frames,
                                 const std::function<std::uint8_t(int, int)>& fill)
    {
        // The frames follow the origin offset without gaps, and the bytes before them stay zero.
        // Byte 3 of frame 1 sits at kLightMapFrameOrigin + kLightMapBytes + 3.
        auto block = std::make_unique<std::vector<std::uint8_t>>(
            kLightMapFrameOrigin + static_cast<std::size_t>(frames) * kLightMapBytes, 0);
        for (int f = 0; f < frames; ++f)
            for (int b = 0; b < kLightMapBytes; ++b)
                (*block)[kLightMapFrameOrigin + static_cast<std::size_t>(f) * kLightMapBytes +
                         static_cast<std::size_t>(b)] = fill(f, b);
        CVELT_DrawLightMap& m = m_list->lightMaps[m_list->lightMapCount++];
        m = CVELT_DrawLightMap{};
        m.id = id;
        m.slot = slot;
        m.frames = block->data();
        m.frameBytes = static_cast<std::uint32_t>(block->size());
        // Moved last, because block is null afterwards. The move hands over the vector object
        // without touching its bytes, so m.frames stays valid.
        m_blocks.push_back(std::move(block));
        return m;
    }

private:
    std::unique_ptr<CVELT_DrawList> m_list;
    std::vector<std::unique_ptr<std::u16string>> m_strings;
    std::vector<std::unique_ptr<std::vector<std::uint8_t>>> m_blocks;
};
