// ScriptSpace: the 32-bit address space that scripts see.
//
// Module images, data blocks, kit-heap headers, stack slots and native arguments hold 32-bit
// script addresses. On a 64-bit host these are never host pointers: each is an offset into one of
// at most 64 windows {script base, size, host bytes}, resolved through a page table of 64 KB pages.
// Bases start at 0x01000000 on 64 KB boundaries and each window is followed by at least one page
// that no window uses, so 0, small numbers, import references and overruns never resolve. A base
// is not handed out again until the cursor has gone round the whole space, so an address kept
// from a window that was unmapped stays invalid when the same bytes are mapped again. Addresses
// from 0xE0000000 up are never windows: layer objects have their handles at 0xE0000000 and
// natives their tagged addresses at 0xF0000000.
//
// The game uses Game(); tests and tools make their own.
#pragma once

#include <cstdint>

class ScriptSpace
{
public:
    static constexpr int kMaxWindows = 64;
    static constexpr std::uint32_t kPageShift = 16;
    static constexpr std::uint32_t kPages = 1u << 16;
    static constexpr std::uint32_t kFirstPage = 0x0100; // 0x01000000
    static constexpr std::uint32_t kEndPage = 0xE000;   // 0xE0000000, object handles, then natives
    static constexpr std::uint32_t kNativeBase = 0xF0000000;

    ScriptSpace();
    ScriptSpace(const ScriptSpace&) = delete;
    ScriptSpace& operator=(const ScriptSpace&) = delete;

    static ScriptSpace& Game();

    // Maps size bytes at host; the window's base, or 0 when no window or address range is free
    // (or size is 0).
    std::uint32_t Map(void* host, std::uint32_t size);
    // Removes the window with that base; nothing when there is none.
    void Unmap(std::uint32_t base);
    // Removes every window.
    void Clear();

    // The host bytes of [address, address + bytes) when the whole range lies in one window;
    // null otherwise. bytes of 0 is taken as 1.
    std::uint8_t* Resolve(std::uint32_t address, std::uint32_t bytes, bool write) const
    {
        const std::uint8_t w = m_page[address >> kPageShift];
        if (!w)
            return nullptr;
        const Window& win = m_windows[w - 1];
        const std::uint32_t offset = address - win.base;
        const std::uint32_t need = bytes ? bytes : 1;
        if (offset >= win.size || need > win.size - offset)
            return nullptr;
        (void)write;
        return win.host + offset;
    }

    // The script address of a host byte inside a window; 0 when it lies in none.
    std::uint32_t ToScript(const void* host) const;
    // The window holding address: its base and size; false when none does.
    bool WindowOf(std::uint32_t address, std::uint32_t* base, std::uint32_t* size) const;
    int WindowCount() const;

private:
    struct Window
    {
        std::uint32_t base = 0;
        std::uint32_t size = 0;
        std::uint8_t* host = nullptr;
    };

    Window m_windows[kMaxWindows];
    std::uint8_t m_page[kPages]; // window index + 1 per page, 0 for none
    std::uint32_t m_cursor = kFirstPage;
};
