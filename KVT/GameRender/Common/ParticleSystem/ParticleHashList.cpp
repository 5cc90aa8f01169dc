/*
 * Keeps named entries in one singly linked chain and finds them by comparing name hashes along it.
 * Adding a name either counts one more reference on the match or takes a block from the heap, has
 * the derived list build its payload and links it at the head. Releasing counts down and, at zero,
 * unlinks and frees. InitList has to come first, since without a heap no entry can be made.
 */
#include "GameRender/Common/ParticleSystem/ParticleHashList.h"

#include "Common/NameHash.h"
#include "Memory/IMemory.h"

namespace
{

constexpr const char* kSource = "GameRender\\Common\\ParticleSystem\\ParticleHashList";

} // namespace

void ParticleHashListBase::InitList(IMemory* memory, std::uint32_t entrySize)
{
    m_memory = memory;
    m_entrySize = entrySize;
}

ParticleHashEntry* ParticleHashListBase::FindKey(std::uint32_t key) const
{
    for (ParticleHashEntry* e = m_head; e; e = e->next)
        if (e->key == key)
            return e;
    return nullptr;
}

ParticleHashEntry* ParticleHashListBase::FindEntry(const char* name) const
{
    return FindKey(HashNameNoCase(name ? name : ""));
}

ParticleHashEntry* ParticleHashListBase::FindOrAddEntry(const char* name)
{
    const std::uint32_t key = HashNameNoCase(name ? name : "");
    if (ParticleHashEntry* e = FindKey(key))
    {
        ++e->refCount;
        return e;
    }
    void* block = m_memory ? m_memory->Alloc(m_entrySize, kSource, __LINE__) : nullptr;
    if (!block)
        return nullptr;
    // The header is built in the raw block before Construct adds the payload. key and refCount are
    // written afterwards, because the header's own initialisers set them to zero.
    auto* e = ::new (block) ParticleHashEntry();
    Construct(e);
    e->key = key;
    e->refCount = 1;
    e->next = m_head;
    m_head = e;
    return e;
}

bool ParticleHashListBase::ReleaseByName(const char* name)
{
    ParticleHashEntry* e = FindEntry(name);
    if (!e)
        return false;
    Release(e);
    return true;
}

void ParticleHashListBase::Release(ParticleHashEntry* entry)
{
    if (!entry)
        return;
    if (--entry->refCount <= 0)
    {
        Unlink(entry);
        Free(entry);
    }
}

void ParticleHashListBase::Unlink(ParticleHashEntry* entry)
{
    for (ParticleHashEntry** at = &m_head; *at; at = &(*at)->next)
        if (*at == entry)
        {
            *at = entry->next;
            entry->next = nullptr;
            return;
        }
}

void ParticleHashListBase::Clear()
{
    ParticleHashEntry* e = m_head;
    m_head = nullptr;
    while (e)
    {
        // next is read before Free, because the block that holds it is gone afterwards.
        ParticleHashEntry* next = e->next;
        Free(e);
        e = next;
    }
}

int ParticleHashListBase::Count() const
{
    int n = 0;
    for (const ParticleHashEntry* e = m_head; e; e = e->next)
        ++n;
    return n;
}

void ParticleHashListBase::Free(ParticleHashEntry* entry)
{
    if (m_memory)
        m_memory->Free(entry, kSource, __LINE__);
}
