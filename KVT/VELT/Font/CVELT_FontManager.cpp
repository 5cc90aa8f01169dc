/*
 * Shares a fixed set of font instances among users that ask for the same id. Load finds or creates
 * a list node, ties it to a free instance and requests the font; each Load adds a use, and the
 * Unload that drops the last one releases node and instance. Nodes live in the kit heap, so m_heap
 * must be set before a new font can be loaded. Drawing looks the node up by id and needs the font
 * to be loaded.
 */
#include "VELT/Font/CVELT_FontManager.h"

#include "Resource/ResourceManager.h"
#include "VELT/CVELT_Heap.h"

#include <new>

CVELT_FontNode* CVELT_FontManager::Find(std::uint32_t id) const
{
    for (CVELT_FontNode* n = m_first; n; n = n->next)
        if (n->id == id)
            return n;
    return nullptr;
}

// Gives null for an unknown id and also for a font that is known but not loaded yet.
const FONT* CVELT_FontManager::Loaded(std::uint32_t id) const
{
    const CVELT_FontNode* n = Find(id);
    return n && n->font && n->font->loaded ? n->font : nullptr;
}

CVELT_FontNode* CVELT_FontManager::Load(std::uint32_t id, const char* category, const char* name,
                                        std::span<const std::uint32_t> codes, std::uint32_t word0,
                                        std::uint32_t word1)
{
    if (codes.size() > kMaxCodes)
        return nullptr;
    CVELT_FontNode* node = Find(id);
    if (!node)
    {
        // Marks are reset only when no instance is in use, so a font in use is never taken.
        if (m_inUseCount == 0)
            for (bool& m : m_inUse)
                m = false;
        int free = -1;
        for (int i = 0; i < kInstances && free < 0; ++i)
            if (!m_inUse[i])
                free = i;
        if (free < 0 || !m_heap)
            return nullptr;
        void* at = m_heap->AllocOwned(sizeof(CVELT_FontNode));
        if (!at)
            return nullptr;
        node = new (at) CVELT_FontNode;
        node->font = &m_fonts[free];
        m_inUse[free] = true;
        ++m_inUseCount;
        node->next = m_first;
        m_first = node;
    }
    ++node->uses;
    // A shared node whose font is loaded or already requested only gains a use; the new codes and
    // name are then ignored.
    if (!node->font->loaded && !node->font->requested)
    {
        node->id = id;
        std::uint16_t remap[kMaxCodes];
        for (std::size_t i = 0; i < codes.size(); ++i)
            remap[i] = static_cast<std::uint16_t>(codes[i]);
        // The category is set through a static call, so it is set just around this request and
        // cleared before later ones.
        ResourceManager::SetCategory(category ? category : "");
        FONT::Request(node->font, name ? name : "", id, remap, static_cast<int>(codes.size()), word0, word1,
                      1);
        ResourceManager::SetCategory("");
    }
    node->id = id;
    return node;
}

void CVELT_FontManager::Unload(CVELT_FontNode* node)
{
    if (!node || node->uses == 0)
        return;
    if (--node->uses != 0)
        return;
    FONT::Unload(node->font);
    node->font->requested = false;
    // Walks the links rather than the nodes, so removing the first node needs no special case.
    for (CVELT_FontNode** at = &m_first; *at; at = &(*at)->next)
        if (*at == node)
        {
            *at = node->next;
            break;
        }
    const auto index = node->font - m_fonts;
    if (index >= 0 && index < kInstances && m_inUse[index])
    {
        m_inUse[index] = false;
        --m_inUseCount;
    }
    // The node was built with placement new, so its destructor is called by hand before the memory
    // goes back.
    node->~CVELT_FontNode();
    CVELT_Heap::FreeOwned(node);
}

// Ignores the use counts, so node pointers that callers still hold are invalid afterwards. The
// list head moves on before the node is freed, since next lies inside it.
void CVELT_FontManager::UnloadAll()
{
    while (CVELT_FontNode* n = m_first)
    {
        m_first = n->next;
        FONT::Unload(n->font);
        n->font->requested = false;
        n->~CVELT_FontNode();
        CVELT_Heap::FreeOwned(n);
    }
    for (bool& m : m_inUse)
        m = false;
    m_inUseCount = 0;
}

void CVELT_FontManager::DrawText(std::uint32_t id, std::int16_t material, int x, int y, std::uint32_t colour,
                                 const char16_t* chars, int count)
{
    CVELT_FontNode* n = Find(id);
    if (!n || !n->font || !n->font->loaded || !chars || count <= 0)
        return;
    std::uint16_t text[512];
    int used = 0;
    // Leaves room for the terminator: a count of 600 draws the first 511 characters.
    for (; used < count && used < 511; ++used)
        text[used] = static_cast<std::uint16_t>(chars[used]);
    text[used] = 0;
    FONT::DrawString16(n->font, text, static_cast<float>(x), static_cast<float>(y), 1.0f, 1.0f, colour,
                       nullptr, used, material);
}
