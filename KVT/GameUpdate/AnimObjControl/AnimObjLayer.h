// AnimObjLayer: a bank of logical channels (AnimObjCh) over one model's AnimObject. A channel
// cross-fades by stacking library layers taken from the bank's pool of sub-layers, fades its
// whole contribution in and out, and tells its owner about starts, finished cross-fades and
// fades (the notify listener) and about animation ends (up to 8 end listeners).
//
// Every sub-layer is one library layer "TELayer%d" holding one channel "Channel", made once at
// Create; plays and cross-fades only move sub-layers between the pool's free list and the
// channels, so nothing is created during play. The state's layer order follows the channel
// order and, within a channel, age. Steps are milliseconds. A channel index outside the bank
// does nothing. Listeners must not destroy the bank they are called from. Main thread only.
#pragma once

#include "Common/AABox.h"

#include <cstdint>

class AnimObject;
class AnimObjCh;
class AnimObjLayer;
class IMemory;

// Channel events: 0 started, 1 cross-fade finished, 2 faded in, 3 faded out.
class AnimObjChNotify
{
public:
    virtual void OnChannelEvent(std::int32_t channel, std::int32_t event, std::int32_t zero) = 0;

protected:
    ~AnimObjChNotify() = default;
};

// Called when an animation played through a channel ends: (channel index, the ending
// AnimHandle, 1, the entry's flags).
class AnimObjChEndListener
{
public:
    virtual void OnAnimEnd(std::int32_t channel, std::uint32_t anim, std::uint32_t one,
                           std::uint32_t flags) = 0;

protected:
    ~AnimObjChEndListener() = default;
};

struct AnimObjSubLayer
{
    AnimObjSubLayer* prev = nullptr; // free list, or the owning channel's list
    AnimObjSubLayer* next = nullptr;
    AnimObjCh* ownerChannel = nullptr; // null while free
    std::uint32_t channel = 0;         // library channel handle
    std::uint32_t layer = 0;           // library layer handle
    // Status of the library channel, refreshed after every play and step.
    std::uint32_t headAnim = 0xFFFFFFFFu;
    std::uint32_t headFlags = 0;
    float headSpeed = 0.0f;
    std::uint32_t queueLength = 0;
    float timeToEnd = 0.0f;
    float weight = 0.0f;    // share within the channel
    std::int32_t blend = 0; // 0 steady, 1 fading in, 2 fading out
};

struct AnimObjSubLayerPool
{
    AnimObject* owner = nullptr;
    AnimObjSubLayer* entries = nullptr;
    std::uint32_t count = 0; // channels × sub-layers per channel
    AnimObjSubLayer* freeFirst = nullptr;
    AnimObjSubLayer* freeLast = nullptr;

    // The first free sub-layer, unlinked; null when none is free.
    AnimObjSubLayer* Take();
    // Back to the end of the free list.
    void Give(AnimObjSubLayer* s);
};

struct AnimObjChListenerSlot
{
    AnimObjChEndListener* listener = nullptr;
    std::uint32_t flags = 0; // bit 0: only for the animation below
    std::uint32_t anim = 0xFFFFFFFFu;
};

class AnimObjCh
{
public:
    static constexpr int kListenerSlots = 8;

    // Plays on the newest sub-layer behind what it plays (append, channel not idle), or stops the
    // channel and plays on a fresh sub-layer at full weight. stopSetName is passed to the library.
    void Play(bool append, AnimObjSubLayerPool* pool, std::uint32_t anim, float speed, std::uint32_t flags,
              float start, const char* stopSetName);
    // Fades a new sub-layer in over blendMs (0 or less: at full weight at once) above the
    // channel's others; nothing when no sub-layer can be had.
    void CrossFade(AnimObjSubLayerPool* pool, std::uint32_t anim, float speed, std::uint32_t flags,
                   float blendMs, float start, const char* stopSetName);
    void Stop(AnimObjSubLayerPool* pool);
    void SetBlendMode(std::int32_t mode);
    void Pause();
    void Resume();
    void SetSpeed(float speed);
    // Every playing sub-layer's time moves by stepMs at 30 frames per second.
    void MoveTime(float stepMs);
    // The union of the ±0.01 box with the head animations' boxes.
    void GetBounds(AABox& out) const;
    void Update(AnimObjSubLayerPool* pool, float stepMs);
    // Sets listener slot 0..7; any other slot sets nothing.
    void SetEndListener(std::int32_t slot, AnimObjChEndListener* listener, std::uint32_t flags,
                        std::uint32_t anim);

    std::int32_t index = 0;
    AnimObject* owner = nullptr;
    AnimObjChNotify* notify = nullptr;
    AnimObjChListenerSlot listeners[kListenerSlots];
    std::int32_t state = 1; // 1 idle, 2 started, 3 cross-fading, 4 playing
    AnimObjSubLayer* first = nullptr;
    AnimObjSubLayer* current = nullptr;
    std::uint32_t subLayerCount = 0;
    std::uint32_t subLayerLimit = 0; // unused: the pool alone limits sub-layers
    std::int32_t crossFadeLeft = 0;  // ms
    float crossFadeRate = 0.0f;      // per ms
    std::int32_t blendMode = 1;      // 1 replace, 2 blend by weight, 4 add by weight
    float weight = 1.0f;
    std::int32_t fade = 0; // 0 none, 1 fading in, 2 fading out
    float fadeRate = 0.0f; // per ms
    AnimObjLayer* bank = nullptr;

    // The library's end callback of every play; its data is the sub-layer.
    static void EndForwarder(void* subLayer, std::uint32_t handle, std::uint32_t one, std::uint32_t flags);

private:
    AnimObjSubLayer* Acquire(AnimObjSubLayerPool* pool);
    void Attach(AnimObjSubLayer* s, float subWeight, std::int32_t blend);
    void Release(AnimObjSubLayerPool* pool, AnimObjSubLayer* s);
    void ReleaseAll(AnimObjSubLayerPool* pool);
    void ReleaseOlderThanCurrent(AnimObjSubLayerPool* pool);
    void Reclaim(AnimObjSubLayerPool* pool);
    void PlayOn(AnimObjSubLayer* s, std::uint32_t anim, float speed, std::uint32_t flags, float start,
                const char* stopSetName);
    void SetLayerMode(AnimObjSubLayer* s, std::int32_t mode);
    void WriteLayerWeight(AnimObjSubLayer* s);
    void RecomputeMasks();
    void Notify(std::int32_t event);
};

// The holder the owner keeps; empty until Create, empty again after Destroy.
class AnimObjLayer
{
public:
    // Allocation tag of the bank's memory.
    static constexpr const char* kTag = "GameUpdate\\AnimObjControl\\AnimationObjectControl";

    AnimObjLayer() = default;
    ~AnimObjLayer() { Destroy(); }
    AnimObjLayer(const AnimObjLayer&) = delete;
    AnimObjLayer& operator=(const AnimObjLayer&) = delete;

    // n channels with k sub-layers each, from heap; false (nothing kept) when the control has
    // no room for n × k layers or memory runs out, or the holder is in use.
    bool Create(AnimObject* owner, std::uint32_t n, std::uint32_t k, IMemory* heap);
    // Stops and destroys every library layer of the pool and frees the bank.
    void Destroy();
    bool IsCreated() const { return channels != nullptr; }
    // Every channel's step, in index order.
    void Update(float stepMs);
    void StopAll();
    // fade 1 (or 2) at 1 / timeMs per ms, blend mode 2; 0 ms or less jumps to the end weight.
    void FadeIn(std::int32_t channel, float timeMs);
    void FadeOut(std::int32_t channel, float timeMs);
    void CrossFadeByIndex(std::int32_t channel, std::uint32_t anim, std::uint32_t flags, float speed,
                          float blendMs, float start, const char* stopSetName);
    // Channel i, null outside 0..channelCount - 1.
    AnimObjCh* Channel(std::int32_t i) const;

    AnimObjSubLayerPool* pool = nullptr;
    std::uint32_t channelCount = 0;
    AnimObjCh* channels = nullptr;

private:
    void DestroyLibraryLayers(std::uint32_t made);
    void FreeBank();
    IMemory* m_heap = nullptr;
};
