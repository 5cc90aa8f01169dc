// CVELT_FontManager: the front end's pool of 8 font instances and the nodes that share them.
//
// A font resource finds the node of its id or makes one on a free instance; the node's use count
// says how many entries hold it, and its last Unload releases the instance. A ninth distinct font
// gets no node. Text layout finds fonts by id; the front-end renderer draws text lines through
// HasFont and DrawText.
#pragma once

#include "Platform/Font.h"

#include <cstdint>
#include <span>

class CVELT_Heap;

struct CVELT_FontNode
{
    CVELT_FontNode* next = nullptr;
    std::uint32_t id = 0;
    FONT* font = nullptr;
    std::uint32_t uses = 0;
};

class CVELT_FontManager
{
public:
    static constexpr int kInstances = 8;
    static constexpr std::uint32_t kMaxCodes = 96;

    explicit CVELT_FontManager(CVELT_Heap* heap) : m_heap(heap) {}
    ~CVELT_FontManager() { UnloadAll(); }
    CVELT_FontManager(const CVELT_FontManager&) = delete;
    CVELT_FontManager& operator=(const CVELT_FontManager&) = delete;

    // The node of the id, made on a free instance when needed (its use count up); null when no
    // instance or node memory is free, or more than 96 codes are given.
    CVELT_FontNode* Load(std::uint32_t id, const char* category, const char* name,
                         std::span<const std::uint32_t> codes, std::uint32_t word0, std::uint32_t word1);
    void Unload(CVELT_FontNode* node);
    void UnloadAll();

    CVELT_FontNode* Find(std::uint32_t id) const;
    // The loaded font of the id, or null.
    const FONT* Loaded(std::uint32_t id) const;
    std::uint32_t InUse() const { return m_inUseCount; }

    bool HasFont(std::uint32_t id) const { return Loaded(id) != nullptr; }
    void DrawText(std::uint32_t id, std::int16_t material, int x, int y, std::uint32_t colour,
                  const char16_t* chars, int count);

private:
    CVELT_Heap* m_heap;
    FONT m_fonts[kInstances];
    bool m_inUse[kInstances] = {};
    std::uint32_t m_inUseCount = 0;
    CVELT_FontNode* m_first = nullptr;
};
