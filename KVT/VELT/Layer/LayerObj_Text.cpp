/*
 * Takes a localised string into a slot, has TextLayout turn it into a linked list of lines, and
 * draws one record per line over a single copy of the characters. Draw starts the layout itself
 * when no slot is held; while one is held, a change of string or variant shows only after Refresh
 * or a release. The object owns the slot and the lines, and gives up both in ReleaseResources.
 */
#include "VELT/Layer/LayerObj_Text.h"

#include "VELT/CVELT_FrontendManager.h"
#include "VELT/Font/CVELT_FontManager.h"
#include "VELT/Layer/LayerDrawList.h"
#include "VELT/Layer/TextLayout.h"
#include "VELT/String/CVELT_StringManager.h"

#include <cstdio>

using namespace layerobj;

CVELT_LayerObj_Text::CVELT_LayerObj_Text()
{
    for (std::uint16_t& s : stops)
        s = kNoStop;
}

CVELT_LayerObj_Text::~CVELT_LayerObj_Text()
{
    CVELT_LayerObj_Text::ReleaseResources();
}

void CVELT_LayerObj_Text::ReadKind(const std::uint32_t* w)
{
    stringId = w[0];
    fontId = w[1];
    drawOrder = w[2];
    options = w[3];
}

std::uint32_t CVELT_LayerObj_Text::AddTabStop(std::uint32_t x)
{
    // The first unused place is taken, so stops keep the order in which they were added.
    for (std::uint16_t& s : stops)
        if (s == kNoStop)
        {
            s = static_cast<std::uint16_t>(x);
            return 0;
        }
    return 1;
}

void CVELT_LayerObj_Text::FreeLines()
{
    while (CVELT_TextLine* line = lines)
    {
        // The link is read before the line is destroyed. Lines are destroyed by hand and their
        // memory goes back to the heap, so plain delete must not be used on them.
        lines = line->next;
        line->~CVELT_TextLine();
        CVELT_Heap::FreeOwned(line);
    }
    lineCount = 0;
}

void CVELT_LayerObj_Text::GetSize(float out[4])
{
    if (flags & kFixedSize)
        return CVELT_LayerObj::GetSize(out);
    out[0] = static_cast<float>(textWidth);
    out[1] = static_cast<float>(textHeight);
    out[2] = out[3] = 0.0f;
}

void CVELT_LayerObj_Text::Refresh()
{
    if (stringId == 0)
    {
        m_why = "no string";
        return;
    }
    CVELT_StringManager& strings = CVELT_StringManager::Get();
    if (slot)
        strings.ReleaseString(slot);
    // Cleared at once, so that the failure below cannot leave a released handle to be released
    // again, and the next Draw tries afresh.
    slot = 0;
    FreeLines();
    std::uint32_t handle = 0;
    if (strings.GetString(stringId, variant, &handle) != 0 || handle == 0)
    {
        m_why = "string not found";
        return;
    }
    // The slot is held before the font is checked. With the font not loaded there is a slot but no
    // lines, and Draw stays empty until Refresh or a release.
    slot = handle;
    CVELT_FrontendManager* manager = layer ? layer->Manager() : nullptr;
    const FONT* font = manager && manager->Fonts() ? manager->Fonts()->Loaded(fontId) : nullptr;
    if (!font)
    {
        m_why = "font not loaded";
        return;
    }
    m_why = "";
    TextLayout::Run(*this, *font, strings.Text(slot));
    // Two draws are skipped after a layout, counting the one that started it: the delay goes from
    // 2 to 1 to 0, and the third call adds the lines.
    delay = 2;
}

std::uint32_t CVELT_LayerObj_Text::ReleaseResources()
{
    if (slot)
        CVELT_StringManager::Get().ReleaseString(slot);
    slot = 0;
    FreeLines();
    return 0;
}

std::uint32_t CVELT_LayerObj_Text::Draw(const CVELT_DrawState& state)
{
    if (!slot)
        Refresh();
    if (delay > 0)
    {
        --delay;
        return 0;
    }
    if (!slot || !lines)
        return 0;
    CVELT_LayerDrawList* list = DrawList();
    if (!list)
        return 0;
    const std::u16string_view text = CVELT_StringManager::Get().Text(slot);
    // Copied into the list once and shared by the line records, each of which picks its part by
    // first and count.
    const char16_t* chars = list->CopyChars(text.data(), static_cast<std::uint32_t>(text.size()));
    if (!chars)
    {
        list->RefuseText();
        return 0;
    }
    std::uint32_t counter = 0;
    for (const CVELT_TextLine* line = lines; line; line = line->next, ++counter)
    {
        CVELT_DrawText* t = list->AddTextAt(chars, static_cast<std::uint32_t>(text.size()));
        if (!t)
            break;
        // Lines get consecutive ids: an object with id 100 and three lines uses 100, 101 and 102,
        // so ids close to it can overlap.
        t->id = id + counter;
        t->x = state.position[0] + line->x;
        t->y = state.position[1] + line->y;
        t->z = state.position[2];
        t->w = state.position[3];
        // A line's own colour replaces the first three components, but its fourth multiplies the
        // object's: 0.5 and 0.5 give 0.25, so fading the object still fades the line.
        if (line->hasColour)
        {
            t->colour[0] = line->colour[0];
            t->colour[1] = line->colour[1];
            t->colour[2] = line->colour[2];
            t->colour[3] = state.colour[3] * line->colour[3];
        }
        else
            for (int i = 0; i < 4; ++i)
                t->colour[i] = state.colour[i];
        t->fontId = fontId;
        t->first = line->start;
        t->count = line->length;
        t->flags = flags;
        t->drawFlags = options;
        t->lightMapId = layer ? layer->id : 0;
    }
    return 0;
}

int CVELT_LayerObj_Text::DescribeKind(char* out, int room) const
{
    int stopCount = 0;
    for (std::uint16_t s : stops)
        stopCount += s != kNoStop ? 1 : 0;
    return std::snprintf(out, static_cast<std::size_t>(room),
                         "string=0x%08X font=0x%08X order=%u options=0x%X stops=%d", stringId, fontId,
                         drawOrder, options, stopCount);
}
