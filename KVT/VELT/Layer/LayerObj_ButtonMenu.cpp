/*
 * Moves a selection through a menu's children and reports each change through focus events, an
 * optional data store field and scripts. Init picks the starting entry; pad events then reach Next
 * or Previous, which look for an entry, pass it to Select and run the scripts. The page menu adds
 * scrolling: OnSelectionChanged moves a target so that the selected entry fits, Update brings the
 * offset to it step by step, and PrepareDraw applies the offset.
 */
#include "VELT/Layer/LayerObj_ButtonMenu.h"

#include "VELT/CVELT_Pool.h"
#include "VELT/DataStore/DataStore.h"

#include <cstdio>

using namespace layerobj;

void CVELT_LayerObj_ButtonMenu::ReadKind(const std::uint32_t* w)
{
    options = w[0];
    SubscribePads();
}

bool CVELT_LayerObj_ButtonMenu::Selectable(const CVELT_LayerObj* entry) const
{
    // Null gives false, so callers can pass the result of a walk that ran off the list.
    return entry && entry->parent == this && (entry->flags & kCanFocus) != 0;
}

// Counts every child, including those that cannot take the focus, just as Init and SelectIndex do.
std::uint32_t CVELT_LayerObj_ButtonMenu::IndexOf(const CVELT_LayerObj* child) const
{
    std::uint32_t i = 0;
    for (const CVELT_LayerObj* c = firstChild; c; c = c->nextSibling, ++i)
        if (c == child)
            return i;
    return 0xFFFFFFFFu;
}

void CVELT_LayerObj_ButtonMenu::SetEntry(std::uint32_t index, std::uint32_t value)
{
    if (index < 4)
        scripts[index] = value;
}

void CVELT_LayerObj_ButtonMenu::SetParameter(std::uint32_t index, std::uint32_t value)
{
    // Init turns this index into an entry; setting it afterwards does not move the selection.
    if (index == 0)
        dataField = value;
    else if (index == 1)
        selectedIndex = value & 0xFFFF;
}

std::uint32_t CVELT_LayerObj_ButtonMenu::Init()
{
    DataStore& store = DataStore::Get();
    // A stored field overrides the index given by SetParameter.
    if (dataField != 0 && store.HasField(dataField))
        selectedIndex = store.GetU32(dataField, 0);
    CVELT_LayerObj* entry = firstChild;
    for (std::uint32_t i = 0; entry && i < selectedIndex; ++i)
        entry = entry->nextSibling;
    // The search goes forward only. If index 1 cannot take the focus and index 2 can, 2 is
    // selected; if nothing follows, the menu has no selection and the index becomes 0.
    while (entry && !Selectable(entry))
        entry = entry->nextSibling;
    selected = entry;
    selectedIndex = entry ? IndexOf(entry) : 0;
    // Event 3 goes to the selected entry and 4 to the others, matching what Select posts to the
    // new and old entry.
    for (CVELT_LayerObj* c = firstChild; c; c = c->nextSibling)
        if (const std::uint32_t status = PostFocus(c == selected ? 3 : 4, c->id))
            return status;
    return 0;
}

// The old entry is told before the new one. If the first post fails, the selection is unchanged;
// if the second fails, it has moved but the data field is not written. The entry must not be null.
std::uint32_t CVELT_LayerObj_ButtonMenu::Select(CVELT_LayerObj* entry)
{
    CVELT_LayerObj* old = selected;
    if (old)
        if (const std::uint32_t status = PostFocus(4, old->id))
            return status;
    selected = entry;
    selectedIndex = IndexOf(entry);
    if (const std::uint32_t status = PostFocus(3, entry->id))
        return status;
    DataStore& store = DataStore::Get();
    if (dataField != 0 && store.HasField(dataField))
        store.SetU32(dataField, selectedIndex);
    return 0;
}

void CVELT_LayerObj_ButtonMenu::RunMenuScript(std::uint32_t index, CVELT_LayerObj* from, CVELT_LayerObj* to)
{
    std::uint32_t words[4] = {handle, handle, from ? from->handle : 0, to ? to->handle : 0};
    RunScript(kMenuScriptKind + index, scripts[index], words);
}

std::uint32_t CVELT_LayerObj_ButtonMenu::Next()
{
    CVELT_LayerObj* found = nullptr;
    for (CVELT_LayerObj* c = selected ? selected->nextSibling : nullptr; c && !found; c = c->nextSibling)
        if (Selectable(c))
            found = c;
    // Option 4 wraps round to the first child and stops short of the current entry, so a lone
    // entry is not selected again.
    if (!found && (options & 4))
        for (CVELT_LayerObj* c = firstChild; c && c != selected && !found; c = c->nextSibling)
            if (Selectable(c))
                found = c;
    if (found)
    {
        CVELT_LayerObj* old = selected;
        if (const std::uint32_t status = Select(found))
            return status;
        RunMenuScript(2, old, found);
    }
    OnSelectionChanged();
    // Script 1 runs whenever no selectable entry follows, even if nothing moved. With three
    // selectable entries, going from the second to the third runs script 2 and then script 1.
    bool last = selected != nullptr;
    for (CVELT_LayerObj* c = selected ? selected->nextSibling : nullptr; c && last; c = c->nextSibling)
        if (Selectable(c))
            last = false;
    if (last)
        RunMenuScript(1, selected, selected);
    return 0;
}

std::uint32_t CVELT_LayerObj_ButtonMenu::Previous()
{
    CVELT_LayerObj* found = nullptr;
    // The walk keeps overwriting found, so it ends with the nearest selectable entry before the
    // current one. With no selection it ends with the last one in the menu.
    for (CVELT_LayerObj* c = firstChild; c && c != selected; c = c->nextSibling)
        if (Selectable(c))
            found = c;
    if (!found && (options & 4))
        for (CVELT_LayerObj* c = selected ? selected->nextSibling : nullptr; c; c = c->nextSibling)
            if (Selectable(c))
                found = c;
    if (found)
    {
        CVELT_LayerObj* old = selected;
        if (const std::uint32_t status = Select(found))
            return status;
        RunMenuScript(3, old, found);
    }
    OnSelectionChanged();
    bool first = selected != nullptr;
    for (CVELT_LayerObj* c = firstChild; c && c != selected && first; c = c->nextSibling)
        if (Selectable(c))
            first = false;
    if (first)
        RunMenuScript(0, selected, selected);
    return 0;
}

std::uint32_t CVELT_LayerObj_ButtonMenu::OnPadEvent(const CVELT_Event& e)
{
    // Option 2 requires both low bits of the value, otherwise bit 1 is enough: a value of 2 passes
    // only without the option.
    const std::uint32_t need = (options & 2) ? 3u : 2u;
    if (e.type != 1 || (e.value & need) != need || !selected)
        return 0;
    const bool horizontal = (options & 1) != 0;
    // This test comes first, so an event carrying both direction bits moves back.
    if (e.extra & (horizontal ? 0x40u : 0x10u))
        return Previous();
    if (e.extra & (horizontal ? 0x80u : 0x20u))
        return Next();
    return 0;
}

std::uint32_t CVELT_LayerObj_ButtonMenu::SelectChild(CVELT_LayerObj* child)
{
    if (!Selectable(child))
        return 1;
    OnSelectionChanged();
    return Select(child);
}

std::uint32_t CVELT_LayerObj_ButtonMenu::SelectIndex(std::uint32_t index)
{
    CVELT_LayerObj* c = firstChild;
    for (std::uint32_t i = 0; c && i < index; ++i)
        c = c->nextSibling;
    return Selectable(c) ? SelectChild(c) : 1;
}

int CVELT_LayerObj_ButtonMenu::DescribeKind(char* out, int room) const
{
    return std::snprintf(out, static_cast<std::size_t>(room),
                         "options=0x%X,field=0x%08X,scripts=0x%08X,0x%08X,0x%08X,0x%08X", options, dataField,
                         scripts[0], scripts[1], scripts[2], scripts[3]);
}

void CVELT_LayerObj_PageMenu::ReadKind(const std::uint32_t* w)
{
    options = w[0];
    scrollMs = w[1];
    // The factor is just under 0.024 and the cast truncates, so 500 gives 11 ticks, not 12. Times
    // below 42 give 0, and Update then goes straight to the target.
    scrollTicks = static_cast<std::uint32_t>(static_cast<float>(scrollMs) * 0.023999998f);
    marginX = w[2];
    marginY = w[3];
    SubscribePads();
}

std::uint32_t CVELT_LayerObj_PageMenu::Init()
{
    const std::uint32_t status = CVELT_LayerObj_ButtonMenu::Init();
    OnSelectionChanged();
    // Copying the target into the offset opens the menu already scrolled to its entry, and step at
    // scrollTicks marks the scroll as finished.
    for (int i = 0; i < 2; ++i)
        offset[i] = start[i] = target[i];
    step = scrollTicks;
    return status;
}

void CVELT_LayerObj_PageMenu::OnSelectionChanged()
{
    if (!selected)
        return;
    const float visible[2] = {static_cast<float>(fixedWidth) - 2.0f * static_cast<float>(marginX),
                              static_cast<float>(fixedHeight) - 2.0f * static_cast<float>(marginY)};
    bool moved = false;
    for (int i = 0; i < 2; ++i)
    {
        // Measured against the target, not the moving offset, so quick successive moves add up
        // correctly. With 100 visible and a target of 0, an entry at 120 with extent 20 ends at
        // 140, which moves the target to 40.
        const float low = selected->position[i] - target[i];
        const float high = low + selected->extent[i];
        if (low < 0.0f)
        {
            target[i] += low;
            moved = true;
        }
        else if (high > visible[i])
        {
            target[i] += high - visible[i];
            moved = true;
        }
    }
    if (moved)
    {
        // Starting from the current offset avoids a jump when the selection changes in mid-scroll.
        start[0] = offset[0];
        start[1] = offset[1];
        step = 0;
    }
}

std::uint32_t CVELT_LayerObj_PageMenu::Update()
{
    // This test also rules out a division by zero, as it fails when scrollTicks is 0.
    if (step < scrollTicks)
    {
        ++step;
        for (int i = 0; i < 2; ++i)
            offset[i] = start[i] +
                        (target[i] - start[i]) * static_cast<float>(step) / static_cast<float>(scrollTicks);
    }
    else
    {
        offset[0] = target[0];
        offset[1] = target[1];
    }
    return 0;
}

void CVELT_LayerObj_PageMenu::PrepareDraw(CVELT_DrawState& state)
{
    // Only the draw state is shifted; the entries' own positions, which OnSelectionChanged
    // measures, stay as they are.
    state.position[0] -= offset[0];
    state.position[1] -= offset[1];
}

int CVELT_LayerObj_PageMenu::DescribeKind(char* out, int room) const
{
    return std::snprintf(out, static_cast<std::size_t>(room), "options=0x%X,scroll=%u,margin=%u,%u", options,
                         scrollMs, marginX, marginY);
}
