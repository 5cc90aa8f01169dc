/*
 * Gives blocks of host memory 32-bit base addresses and translates between the two. Map takes a
 * free entry of m_windows and writes that entry's number plus one into m_page for each page
 * covered; a lookup goes from page byte to window, then checks the offset. Unmap and Clear reset
 * both tables together, since a page byte left behind would lead to an empty or reused entry.
 */
#include "VELT/Script/ScriptSpace.h"

#include <cstring>

ScriptSpace::ScriptSpace()
{
    std::memset(m_page, 0, sizeof m_page);
}

ScriptSpace& ScriptSpace::Game()
{
    static ScriptSpace space;
    return space;
}

std::uint32_t ScriptSpace::Map(void* host, std::uint32_t size)
{
    // A window of size 0 marks a free entry, so an empty block cannot be mapped.
    if (!host || size == 0)
        return 0;
    int slot = -1;
    for (int i = 0; i < kMaxWindows && slot < 0; ++i)
        if (m_windows[i].size == 0)
            slot = i;
    if (slot < 0)
        return 0;
    // The window's pages plus one guard page, all free, below the native range.
    const std::uint64_t pages = (static_cast<std::uint64_t>(size) + 0xFFFF) >> kPageShift;
    // A block of 0x10001 bytes takes 2 pages, so need is 3. The 64-bit sum above keeps sizes near
    // 4 GB from wrapping to a small page count.
    const std::uint64_t need = pages + 1;
    const std::uint32_t span = kEndPage - kFirstPage;
    if (need > span)
        return 0;
    std::uint32_t start = m_cursor;
    for (std::uint32_t tried = 0; tried < span; ++tried)
    {
        if (start + need > kEndPage)
            start = kFirstPage;
        std::uint32_t run = 0;
        while (run < need && m_page[start + run] == 0)
            ++run;
        if (run == need)
        {
            // The page before must not belong to a window either, so that this window's base is
            // never right after another window's last byte.
            if (start > kFirstPage && m_page[start - 1] != 0)
            {
                ++start;
                continue;
            }
            for (std::uint32_t p = 0; p < pages; ++p)
                m_page[start + p] = static_cast<std::uint8_t>(slot + 1);
            m_windows[slot] = Window{start << kPageShift, size, static_cast<std::uint8_t*>(host)};
            m_cursor = static_cast<std::uint32_t>(start + need);
            if (m_cursor >= kEndPage)
                m_cursor = kFirstPage;
            return start << kPageShift;
        }
        // The page at start + run is taken, so no run can begin at or before it.
        start += run + 1;
        tried += run;
    }
    return 0;
}

void ScriptSpace::Unmap(std::uint32_t base)
{
    if (base == 0)
        return;
    for (Window& w : m_windows)
        if (w.size != 0 && w.base == base)
        {
            const std::uint32_t first = base >> kPageShift;
            const std::uint32_t pages =
                static_cast<std::uint32_t>((static_cast<std::uint64_t>(w.size) + 0xFFFF) >> kPageShift);
            for (std::uint32_t p = 0; p < pages; ++p)
                m_page[first + p] = 0;
            w = Window{};
            return;
        }
}

// The cursor keeps its place, so bases given out afterwards do not start again from the first
// page.
void ScriptSpace::Clear()
{
    for (Window& w : m_windows)
        w = Window{};
    std::memset(m_page, 0, sizeof m_page);
}

std::uint32_t ScriptSpace::ToScript(const void* host) const
{
    const auto* p = static_cast<const std::uint8_t*>(host);
    for (const Window& w : m_windows)
        if (w.size != 0 && p >= w.host && p < w.host + w.size)
            return w.base + static_cast<std::uint32_t>(p - w.host);
    return 0;
}

bool ScriptSpace::WindowOf(std::uint32_t address, std::uint32_t* base, std::uint32_t* size) const
{
    const std::uint8_t w = m_page[address >> kPageShift];
    if (!w)
        return false;
    const Window& win = m_windows[w - 1];
    // The last page may be covered only in part, so the size decides; on false the outputs stay
    // unwritten.
    if (address - win.base >= win.size)
        return false;
    *base = win.base;
    *size = win.size;
    return true;
}

int ScriptSpace::WindowCount() const
{
    int n = 0;
    for (const Window& w : m_windows)
        n += w.size != 0;
    return n;
}
