// Router: the program's typed publish/subscribe mechanism.
//
// Each event type E has an id (-1 until registered; ids run 1, 2, 3, ... in registration
// order) and a channel (null until registered, or when its allocation failed), held in
// EventType<E>. A module registers its types once, usually in its Init:
//
//     Router::RegisterEventType<QuitEvent>();                        // plain channel
//     Router::RegisterEventType<GameTickEvent, LatchedEventChannel8>();
//
// and subscribers attach member functions taking a pointer to the record:
//
//     Router::Subscribe<QuitEvent>(this, &Kernel::OnQuit);
//     Router::Raise(QuitEvent{});                                   // newest subscriber first
//     Router::Unsubscribe<QuitEvent>(this, &Kernel::OnQuit);
//
// Raising and subscribing through a null channel do nothing. A handler may remove any
// subscription, its own included, while a dispatch runs: removals made during a dispatch only
// mark nodes dead, and the dead nodes go back to the pool when the outermost dispatch returns.
// A subscription made during a dispatch is first called on the next raise.
//
// Main thread only, no locks.
#pragma once

#include "EventSystem/EventChannel.h"
#include "EventSystem/SubscriberPool.h"

#include <cstdint>
#include <cstring>
#include <new>
#include <type_traits>

class IMemory;

// The per-type globals of event type E.
template <class E> struct EventType
{
    static inline int id = -1;
    static inline EventChannel* channel = nullptr;
};

// One registered type.
struct RouterEntry
{
    EventChannel* channel; // null when the channel allocation failed
    int id;
    RouterEntry* next;
    int* typeId;                // the type's id global, reset by Shutdown
    EventChannel** typeChannel; // the type's channel global
};

class Router
{
public:
    // The heap for channels, registry entries and pool blocks (the SYSTEM heap in the game).
    static void SetAllocator(IMemory* allocator);
    static IMemory* GetAllocator();

    // Registers E with a channel of kind C; a second registration of E does nothing.
    template <class E, class C = EventChannel> static void RegisterEventType()
    {
        static_assert(std::is_base_of_v<EventChannel, C>);
        if (EventType<E>::channel)
            return;
        RegisterChannel(
            sizeof(C), alignof(C), [](void* at) -> EventChannel* { return new (at) C(); }, &EventType<E>::id,
            &EventType<E>::channel);
    }

    // Attaches obj's member function to E; false when E has no channel or no node was had.
    template <class E, class T, class A> static bool Subscribe(T* obj, void (T::*fn)(A*))
    {
        return Subscribe(EventType<E>::channel, obj, fn);
    }
    template <class T, class A> static bool Subscribe(EventChannel* channel, T* obj, void (T::*fn)(A*))
    {
        unsigned char key[kHandlerBytes];
        PackHandler(fn, key);
        return SubscribeNode(channel, obj, &InvokeMember<T, A>, key);
    }
    // Attaches a plain function called with the target and the record.
    static bool Subscribe(EventChannel* channel, void* target, void (*fn)(void* target, const void* record));

    // Removes the newest subscription of obj's member function; false when none matched.
    template <class E, class T, class A> static bool Unsubscribe(T* obj, void (T::*fn)(A*))
    {
        return Unsubscribe(EventType<E>::channel, obj, fn);
    }
    template <class T, class A> static bool Unsubscribe(EventChannel* channel, T* obj, void (T::*fn)(A*))
    {
        unsigned char key[kHandlerBytes];
        PackHandler(fn, key);
        return UnsubscribeNode(channel, obj, &InvokeMember<T, A>, key);
    }
    static bool Unsubscribe(EventChannel* channel, void* target,
                            void (*fn)(void* target, const void* record));

    // Removes every subscription of an object from one channel, keeping the others in order.
    static void UnsubscribeObject(EventChannel* channel, const void* object);
    template <class E> static void UnsubscribeObject(const void* object)
    {
        UnsubscribeObject(EventType<E>::channel, object);
    }
    // Removes an object from every registered type.
    static void UnsubscribeObjectFromAll(const void* object);

    // Raises E: dispatches the record when E has a channel.
    template <class E> static void Raise(const E& record) { Raise(EventType<E>::channel, &record); }
    static void Raise(EventChannel* channel, const void* record)
    {
        if (channel)
            channel->Dispatch(record);
    }

    // The registry, newest first, and the number of types registered.
    static const RouterEntry* Registry();
    static int Count();
    // Live subscribers of a channel.
    static int SubscriberCount(const EventChannel* channel);

    // Restores the start state: every id -1, every channel null, channels, entries and pool
    // blocks released.
    static void Shutdown();

    // Dispatch bookkeeping used by the channels.
    static void BeginDispatch();
    static void EndDispatch();
    static void MarkDirty(EventChannel* channel);

private:
    template <class T, class A> static void PackHandler(void (T::*fn)(A*), unsigned char* out)
    {
        static_assert(sizeof(fn) <= kHandlerBytes);
        std::memset(out, 0, kHandlerBytes);
        std::memcpy(out, &fn, sizeof(fn));
    }
    template <class T, class A> static void InvokeMember(const SubscriberNode* node, const void* record)
    {
        void (T::*fn)(A*);
        std::memcpy(&fn, node->handler, sizeof(fn));
        T* obj = static_cast<T*>(node->target);
        (obj->*fn)(static_cast<A*>(const_cast<void*>(record)));
    }

    static void RegisterChannel(std::size_t size, std::size_t align, EventChannel* (*construct)(void*),
                                int* typeId, EventChannel** typeChannel);
    static bool SubscribeNode(EventChannel* channel, void* target, SubscriberInvoke invoke,
                              const unsigned char* handler);
    static bool UnsubscribeNode(EventChannel* channel, void* target, SubscriberInvoke invoke,
                                const unsigned char* handler);
};
