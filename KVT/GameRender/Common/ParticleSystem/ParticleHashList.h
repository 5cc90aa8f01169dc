// ParticleHashList: the named, reference-counted entries of the effect systems (behaviours,
// descriptors, materials, waveforms, locators, scalers, triggers).
//
// An entry is a header {key, next, refCount} followed by its kind's payload. The key is
// HashNameNoCase of the name, which is not kept: names that differ only in the case of ASCII
// letters, or that share a key, are one entry. New entries go to the head of the chain, so a walk
// visits them newest first. Every FindOrAdd counts as a reference; a release at zero or below
// unlinks and frees the entry. Entries come from the list's IMemory; when it refuses, FindOrAdd
// returns null and nothing changes. Main thread only.
#pragma once

#include <cstdint>
#include <new>
#include <type_traits>

class IMemory;

struct ParticleHashEntry
{
    std::uint32_t key = 0;
    ParticleHashEntry* next = nullptr;
    std::int32_t refCount = 0;
};

class ParticleHashListBase
{
public:
    ParticleHashListBase() = default;
    ParticleHashListBase(const ParticleHashListBase&) = delete;
    ParticleHashListBase& operator=(const ParticleHashListBase&) = delete;

    // The heap entries come from and the size of one entry; the list must be empty.
    void InitList(IMemory* memory, std::uint32_t entrySize);

    ParticleHashEntry* FindOrAddEntry(const char* name);
    ParticleHashEntry* FindEntry(const char* name) const;
    ParticleHashEntry* FindKey(std::uint32_t key) const;
    // One reference less of the named entry; false when no entry has the name.
    bool ReleaseByName(const char* name);
    void Release(ParticleHashEntry* entry);
    // Takes the entry out of the chain without freeing it; nothing when it is not in the chain.
    void Unlink(ParticleHashEntry* entry);
    // Frees every entry, whatever its count.
    void Clear();

    ParticleHashEntry* Head() const { return m_head; }
    int Count() const;
    IMemory* Memory() const { return m_memory; }

protected:
    ~ParticleHashListBase() = default;
    // Writes the defaults of a new entry's payload.
    virtual void Construct(ParticleHashEntry* entry) = 0;

private:
    void Free(ParticleHashEntry* entry);

    ParticleHashEntry* m_head = nullptr;
    IMemory* m_memory = nullptr;
    std::uint32_t m_entrySize = sizeof(ParticleHashEntry);
};

// An entry of one kind: the header, then the payload (value-initialised by its own initialisers).
template <class Payload> struct ParticleHashNode : ParticleHashEntry
{
    Payload payload;
};

template <class Payload> class ParticleHashList final : public ParticleHashListBase
{
    static_assert(std::is_trivially_destructible_v<Payload>, "entries are freed without a destructor");

public:
    using Entry = ParticleHashNode<Payload>;

    void Init(IMemory* memory) { InitList(memory, sizeof(Entry)); }
    Entry* FindOrAdd(const char* name) { return static_cast<Entry*>(FindOrAddEntry(name)); }
    Entry* Find(const char* name) const { return static_cast<Entry*>(FindEntry(name)); }
    Entry* First() const { return static_cast<Entry*>(Head()); }
    static Entry* Next(const Entry* e) { return static_cast<Entry*>(e->next); }

    // Calls f(entry) for every entry, newest first; f may not release entries of this list.
    template <class F> void ForEach(F&& f) const
    {
        for (Entry* e = First(); e; e = Next(e))
            f(*e);
    }

private:
    void Construct(ParticleHashEntry* entry) override
    {
        ::new (&static_cast<Entry*>(entry)->payload) Payload();
    }
};
