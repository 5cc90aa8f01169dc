// Event channels: one per event type, holding the type's subscribers.
//
// Raising an event hands the channel a pointer to a record on the raiser's stack; the
// channel calls every live subscriber at once, newest first. The latched kinds also keep the
// leading 8, 4 or 1 bytes of the last record (copied byte by byte, preset to all bits set),
// even with no subscriber. The animation-trigger kind lets the trigger director look at a
// copy first (AnimTriggerEvent.h).
#pragma once

#include "EventSystem/SubscriberPool.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

class EventChannel
{
public:
    EventChannel() = default;
    virtual ~EventChannel() = default;
    EventChannel(const EventChannel&) = delete;
    EventChannel& operator=(const EventChannel&) = delete;

    // Calls every live subscriber with the record.
    virtual void Dispatch(const void* record);

    SubscriberNode* head = nullptr;
    EventChannel* nextDirty = nullptr; // channels holding dead nodes, swept after dispatch
    bool dirty = false;

protected:
    void DispatchToSubscribers(const void* record);
};

template <std::size_t N> class LatchedEventChannel : public EventChannel
{
public:
    LatchedEventChannel() { std::memset(m_latched, 0xFF, N); }

    void Dispatch(const void* record) override
    {
        const unsigned char* bytes = static_cast<const unsigned char*>(record);
        for (std::size_t i = 0; i < N; ++i)
            m_latched[i] = bytes[i];
        DispatchToSubscribers(record);
    }

    // The leading bytes of the last record (all bits set before the first).
    const unsigned char* Latched() const { return m_latched; }
    // The latched value as a little-endian number.
    std::uint64_t Value() const
    {
        std::uint64_t v = 0;
        for (std::size_t i = 0; i < N; ++i)
            v |= std::uint64_t(m_latched[i]) << (8 * i);
        return v;
    }

private:
    unsigned char m_latched[N];
};

using LatchedEventChannel8 = LatchedEventChannel<8>;
using LatchedEventChannel4 = LatchedEventChannel<4>;
using LatchedEventChannel1 = LatchedEventChannel<1>;
