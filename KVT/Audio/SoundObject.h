// SoundObject: a node of the game audio tree, and the fixed pool of list nodes.
//
// GameAudio owns the root; every audio feature (the desk, the map slots, the listener, the crowd
// and so on) is a SoundObject attached to it at Start. Attaching puts a child at the front of its
// parent's list; the update walk runs an enabled object and then its children, skipping a
// disabled object with its whole subtree. Objects are static members of their owners.
//
// List nodes {next, value} come from one static pool of 128 that is never grown; mixer channels
// keep their modifier lists in them. Main thread only.
#pragma once

#include <cstdint>

class SoundObject
{
public:
    SoundObject() = default;
    SoundObject(const SoundObject&) = delete;
    SoundObject& operator=(const SoundObject&) = delete;
    virtual ~SoundObject() = default;
    virtual void Update() {}
    virtual void Start() {}
    virtual void Stop() {}

    // Puts child at the front of this object's list; a child already in the list stays where it
    // is (a second Start must not link the list into a ring).
    void Attach(SoundObject* child);
    // Unlinks the first child (parent and next cleared) and returns it; null when none.
    SoundObject* DetachFirst();
    // This object's Update (when enabled), then its children's walks in list order.
    void UpdateTree();

    std::uint8_t enabled = 1;
    SoundObject* firstChild = nullptr;
    SoundObject* nextSibling = nullptr;
    SoundObject* parent = nullptr;
};

struct AudioListNode
{
    AudioListNode* next;
    void* value;
};

namespace AudioListPool
{
constexpr int kNodes = 128;

// A free node holding value, or null when the pool is exhausted.
AudioListNode* Take(void* value);
// Hands a node back (null is ignored).
void Give(AudioListNode* node);
// Hands every node of a list back and clears the head.
void GiveList(AudioListNode*& head);
int FreeCount();
} // namespace AudioListPool
