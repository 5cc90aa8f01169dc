// CVELT_Pool: the front end's screen events, a fixed number of records carved from the kit heap.
//
// A record is either on the free list or on the posted list, in posting order. A poster takes a
// free record (TakeFree), fills it in, and the screen manager's dispatch hands it to the handlers of
// its channel; the dispatch then returns it. Channels in use: 0 focus and screen exits, 1 pad
// input, 2 screen events.
#pragma once

#include <cstdint>

class CVELT_Heap;

struct CVELT_Event
{
    CVELT_Event* next = nullptr;
    std::uint8_t channel = 0;
    std::uint8_t type = 0;
    std::uint8_t pad = 0; // pad number, or a flag
    std::uint32_t value = 0;
    std::uint32_t extra = 0;
};

class CVELT_Pool
{
public:
    CVELT_Pool() = default;
    CVELT_Pool(const CVELT_Pool&) = delete;
    CVELT_Pool& operator=(const CVELT_Pool&) = delete;

    // Carves count records from the kit heap; false when they do not fit.
    bool Create(CVELT_Heap& heap, std::uint32_t count);
    void Destroy();

    // A free record, cleared and moved to the end of the posted list; null when none is free.
    CVELT_Event* TakeFree();
    // Posts one event; false when the pool is exhausted.
    bool Post(std::uint8_t channel, std::uint8_t type, std::uint8_t pad, std::uint32_t value,
              std::uint32_t extra);
    // Returns the posted records of a channel to the free list.
    void ReleaseChannel(std::uint8_t channel);
    void ReleaseAll();

    // The posted list, detached (new posts start a fresh list), and a list given back to the free list.
    CVELT_Event* DetachPosted();
    void ReleaseList(CVELT_Event* list);
    // Puts a detached list back in front of what was posted since.
    void RestorePosted(CVELT_Event* list);

    CVELT_Event* Posted() const { return m_posted; }
    std::uint32_t Capacity() const { return m_count; }
    std::uint32_t FreeCount() const;

private:
    CVELT_Event* m_block = nullptr;
    std::uint32_t m_count = 0;
    CVELT_Event* m_free = nullptr;
    CVELT_Event* m_posted = nullptr;
    CVELT_Event* m_postedTail = nullptr;
};
