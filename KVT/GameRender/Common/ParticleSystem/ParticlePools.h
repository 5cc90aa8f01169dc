// The particle system's fixed pools: 128 buckets of 32 births (4,096 particles) and 256 emitters,
// made once from the system's heap. A particle is only its birth time in a bucket slot (and its
// birth frame, for emitters that keep one); emitters decide when particles are born and own chains
// of buckets, newest first. Nothing is allocated after Create.
#pragma once

#include "GameRender/Common/ParticleSystem/FxLocator.h"
#include "GameRender/Common/ParticleSystem/ParticleEvaluate.h"
#include "GameRender/Common/ParticleSystem/ParticleHashList.h"
#include "GameRender/Common/ParticleSystem/ParticleTemplates.h"

#include <cstdint>

class IMemory;
struct ParticleEmitter;

using ParticleDescriptorEntry = ParticleHashNode<ParticleDescriptor>;

// The payload of an entry of a kind, or null for a null entry.
template <class T> T* FxPayload(ParticleHashEntry* e)
{
    return e ? &static_cast<ParticleHashNode<T>*>(e)->payload : nullptr;
}

struct ParticleBucket
{
    static constexpr int kSlots = 32;
    std::uint32_t mask = 0;    // bit k: slot k holds a particle
    std::uint32_t cursor = 0;  // the walk's next slot
    std::uint32_t running = 0; // the walk's random state
    std::uint32_t base = 0;    // the random state every walk starts from
    std::uint64_t newest = 0;  // ms of the newest birth
    ParticleEmitter* owner = nullptr;
    std::uint64_t* births = nullptr; // kSlots ms
    Matrix44* frames = nullptr;      // kSlots birth frames
    ParticleBucket* listNext = nullptr;
    ParticleBucket* chainNext = nullptr;
    std::int32_t index = 0;

    // Stores a birth in the lowest free slot (with the frame, when the owner's descriptor keeps
    // birth frames); false when all are used.
    bool Add(const Matrix44& frame, std::uint64_t birth);
    // Starts a walk over the slots.
    void Restart();
    // The next live particle of the walk at now, or false at its end. Dead particles more than
    // 2,000 ms from now are freed on the way.
    bool Next(std::uint64_t now, ParticleState& out);
};

struct ParticleEmitter
{
    std::uint8_t on = 0;
    std::uint8_t active = 0;
    std::uint64_t nextEmission = 0; // ms; 0 when just taken
    ParticleDescriptorEntry* descriptor = nullptr;
    ParticleBucket* chain = nullptr; // its buckets, newest first
    std::uint32_t random = 0;        // kept when the emitter is reused
    ParticleEmitter* listNext = nullptr;
    std::int32_t index = 0;
};

class ParticlePools
{
public:
    static constexpr int kBuckets = 128;
    static constexpr int kEmitters = 256;

    // Makes the blocks; false (nothing kept) when the heap refuses one.
    bool Create(IMemory* memory);
    void Release();
    bool Created() const { return m_buckets != nullptr; }

    // Buckets: a free one, else a used one that is empty, else the used one with the oldest newest
    // birth; it leaves its old owner's chain and its particles are gone. Null when there are none.
    ParticleBucket* TakeBucket();
    // Emitters: the head of the free list, cleared, active, for the descriptor; null when none is free.
    ParticleEmitter* TakeEmitter(ParticleDescriptorEntry* descriptor);
    // Returns every used emitter of the descriptor. Their buckets stay in the used list, ownerless
    // and empty, for TakeBucket.
    void ReturnAll(const ParticleDescriptorEntry* descriptor);
    // Emitters bound to the descriptor.
    int EmittersOf(const ParticleDescriptorEntry* descriptor) const;

    // One frame of an emitter at now: the rate, the emission condition and up to the catch-up
    // limit of births.
    void Update(ParticleEmitter& e, std::uint64_t now);
    void Emit(ParticleEmitter& e, std::uint64_t birth);

    ParticleEmitter* UsedEmitters() const { return m_usedEmitters; }
    ParticleBucket* UsedBuckets() const { return m_usedBuckets; }
    int UsedEmitterCount() const;
    int UsedBucketCount() const;
    ParticleBucket* Bucket(int i) const
    {
        return i >= 0 && i < kBuckets && m_buckets ? &m_buckets[i] : nullptr;
    }
    ParticleEmitter* Emitter(int i) const
    {
        return i >= 0 && i < kEmitters && m_emitters ? &m_emitters[i] : nullptr;
    }
    // Whether every list is consistent: each bucket in exactly one of the free and used lists, each
    // owned bucket in its owner's chain and every chain's bucket owned by it, each emitter in one
    // list and the counts matching.
    bool Consistent() const;

    // The catch-up limit of Screen.FxDetail 0, 1 and 2.
    static int CatchUpLimit(int fxDetail);

private:
    static void Unchain(ParticleBucket* b);

    IMemory* m_memory = nullptr;
    ParticleBucket* m_buckets = nullptr;
    std::uint64_t* m_births = nullptr;
    Matrix44* m_frames = nullptr;
    ParticleEmitter* m_emitters = nullptr;
    ParticleBucket* m_freeBuckets = nullptr;
    ParticleBucket* m_usedBuckets = nullptr;
    ParticleEmitter* m_freeEmitters = nullptr;
    ParticleEmitter* m_usedEmitters = nullptr;
    int m_catchUp = 32;
};

// The frame a descriptor's particles are placed in: its locator's, or with DO_IGNORE_ROT an
// identity rotation at the locator's position (the identity without a locator).
Matrix44 ParticleFrame(const ParticleDescriptor& d);
