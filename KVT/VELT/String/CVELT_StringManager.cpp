/*
 * Keeps localised texts and hands them to scripts as handles into a memory pool. IndexArrived
 * builds the slots from the index file, GroupArrived points slots at the texts of the current
 * language, and acquire and release count uses and show or expand a text. The host copy of each
 * slot is the working one; MirrorSlot or StoreSlotWords must follow a change so that the words in
 * the pool agree. Open comes first, then an index and a language, before groups can load. Refused
 * group requests are marked in the callback and freed later by Reap.
 */
#include "VELT/String/CVELT_StringManager.h"

#include "Common/ByteOrder.h"
#include "EventSystem/AudioEvents.h"
#include "EventSystem/Router.h"
#include "Memory/IMemory.h"
#include "Resource/ResourceManager.h"
#include "Resource/ResourceRequest.h"
#include "VELT/DataStore/DataStore.h"
#include "VELT/DebugTrace.h"
#include "VELT/Script/ScriptSpace.h"
#include "VELT/VeltStatus.h"

#include <algorithm>
#include <bit>
#include <cstdio>
#include <cstring>
#include <new>

namespace
{

constexpr std::uint32_t kLanguageChanged = 0x12;
constexpr std::size_t kCategoryChars = 63;

} // namespace

// The rest of a slot: its owning record, where its text comes from and its expansion.
struct CVELT_StringManager::SlotSource
{
    // Stays -1 for a slot that no record names. SetRaw compares it with the number of index
    // strings to tell a dynamic slot from an indexed one.
    int owner = -1;                        // the first record naming the slot
    const void* group = nullptr;           // the group whose text the slot holds; null for none or dynamic
    // Not owned: it points into the group's table or into dynamicTexts, so neither may move or
    // drop its entries while a slot refers to them.
    const StringText* raw = nullptr;       // null while the text is not resident
    // The pool copy is what scripts read, in little-endian units; the host copy below serves
    // slot.text.
    void* block = nullptr;                 // the expansion's block in the pool
    std::unique_ptr<char16_t[]> expansion; // the host copy of the expansion
};

namespace
{

// Ids to record numbers, open addressing over a power-of-two table at most half full;
// the first record of an id stays. The table is sized for the records present and doubles as
// dynamic ones arrive, so that a lookup's probe is likely to stay in cache.
class IdMap
{
public:
    // Doubles as the mark of a free entry, so it cannot be stored as a record number.
    static constexpr std::uint32_t kNone = 0xFFFFFFFFu;

    // Drops whatever the map held. It has to run before Insert or Find, which need a table that is
    // not empty.
    void Reserve(std::uint32_t records)
    {
        m_table.assign(SizeFor(records), {0, kNone});
        Resized();
        m_count = 0;
    }
    // False when the id is present already.
    bool Insert(std::uint32_t id, std::uint32_t record)
    {
        // Growing before the probe keeps at least half the entries free, and the loop below ends
        // only at a free entry or at the same id.
        if (m_table.size() < SizeFor(m_count + 1))
            Grow();
        for (std::size_t i = Home(id);; i = (i + 1) & m_mask)
        {
            if (m_table[i].second == kNone)
            {
                m_table[i] = {id, record};
                ++m_count;
                return true;
            }
            if (m_table[i].first == id)
                return false;
        }
    }
    // Stops at the id or at the first free entry; the latter holds kNone, so a miss needs no case
    // of its own. Entries are never removed one by one, so a probe chain has no gaps.
    std::uint32_t Find(std::uint32_t id) const
    {
        for (std::size_t i = Home(id);; i = (i + 1) & m_mask)
        {
            const auto& e = m_table[i];
            if (e.second == kNone || e.first == id)
                return e.second;
        }
    }

private:
    static std::size_t SizeFor(std::size_t records)
    {
        // The smallest power of two from 16 up that leaves the table half empty: 20 records need
        // 40 entries and get 64.
        std::size_t size = 16;
        while (size < records * 2)
            size *= 2;
        return size;
    }
    void Grow()
    {
        // The larger table is built under the name old and swapped in, after which old holds the
        // former entries.
        std::vector<std::pair<std::uint32_t, std::uint32_t>> old(m_table.size() * 2, {0, kNone});
        old.swap(m_table);
        Resized();
        // Entries must be placed anew, since Home depends on the table size. The ids are known to
        // differ, so the first free entry will do.
        for (const auto& e : old)
            if (e.second != kNone)
                for (std::size_t i = Home(e.first);; i = (i + 1) & m_mask)
                    if (m_table[i].second == kNone)
                    {
                        m_table[i] = e;
                        break;
                    }
    }
    void Resized()
    {
        m_mask = m_table.size() - 1;
        // Leaves as many top bits of the 32-bit product as an index needs: 64 entries have 6
        // trailing zeros, so the shift is 26 and Home gives 0 to 63.
        m_shift = 32 - std::countr_zero(m_table.size());
    }
    // The id's first entry: the top bits of its product with 2^32 / golden ratio, which spreads
    // sequential and strided ids as well as hashed ones.
    std::size_t Home(std::uint32_t id) const { return (id * 0x9E3779B1u) >> m_shift; }
    std::vector<std::pair<std::uint32_t, std::uint32_t>> m_table;
    std::size_t m_mask = 0;
    int m_shift = 28;
    std::size_t m_count = 0;
};

} // namespace

// What the index file brought, built by IndexArrived and dropped as one by DropIndex. Slots from S
// on belong to dynamic strings, whose record and slot numbers are the same; several index records
// may share one slot.
struct CVELT_StringManager::Index
{
    struct Record
    {
        std::uint32_t id;
        std::uint16_t flags;
        std::uint32_t slot;
    };

    StringIndexTable table;
    std::uint32_t strings = 0;       // S
    std::vector<Record> records;     // S index records, then the dynamic ones
    std::vector<Slot> slots;         // S + 2560
    std::vector<SlotSource> sources; // one per slot
    IdMap ids;                       // id -> first record
    IdMap slotIds; // id -> that record's slot, for acquires: one load less than through the record
    std::unordered_map<std::uint32_t, std::uint32_t> groups; // group id -> first group record
    std::uint8_t* block = nullptr;                           // slots, then dynamic records
    // The block's address as scripts see it; handles are counted from here.
    std::uint32_t blockWord = 0;
    std::vector<StringText> dynamicTexts; // reserved whole, so slots may point into it
    std::vector<void*> dynamicBlocks;
};

// Lives in memory from m_requests through placement new, so it is taken down by hand: release the
// file, run the destructor, free the memory.
struct CVELT_StringManager::IndexRequest final : ResourceRequest
{
    explicit IndexRequest(CVELT_StringManager* m) : manager(m) {}
    void OnLoad(void* d, std::uint32_t s) override { manager->IndexArrived(this, d, s); }
    // The manager keeps host copies of everything it needs from the index.
    bool OnUnload() override { return true; }
    CVELT_StringManager* manager;
};

// One group's file for the current language. It goes from Pending to Arrived or Refused, and from
// Arrived back to Pending when its folder is unloaded. Refused requests no longer count for
// FindGroup and wait for Reap.
struct CVELT_StringManager::GroupRequest final : ResourceRequest
{
    GroupRequest(CVELT_StringManager* m, std::uint32_t group) : manager(m), id(group) {}
    void OnLoad(void* d, std::uint32_t s) override { manager->GroupArrived(this, d, s); }
    // The folder goes: the texts go with it, the request stays submitted for the next mount.
    bool OnUnload() override
    {
        manager->DropTexts(this);
        if (state == GroupStatus::Arrived)
            state = GroupStatus::Pending;
        return true;
    }

    CVELT_StringManager* manager;
    std::uint32_t id;
    // Loads not yet matched by an unload; the request is destroyed when the last one goes or an
    // unload is forced.
    std::uint32_t uses = 1;
    GroupStatus state = GroupStatus::Pending;
    std::uint32_t status = 0;
    // True while slots may point into table; DropTexts clears it, so dropping twice does nothing.
    bool holds = false;
    StringGroupTable table;
};

CVELT_StringManager& CVELT_StringManager::Get()
{
    static CVELT_StringManager manager;
    return manager;
}

CVELT_StringManager::CVELT_StringManager() = default;

CVELT_StringManager::~CVELT_StringManager()
{
    Close();
}

std::uint32_t CVELT_StringManager::Open(void* pool, std::uint32_t size, IMemory* requests)
{
    return Open(pool, size, requests, ScriptSpace::Game());
}

std::uint32_t CVELT_StringManager::Open(void* pool, std::uint32_t size, IMemory* requests, ScriptSpace& space)
{
    // An earlier pool is given up first, even if the new one is then refused.
    Close();
    m_requests = requests;
    if (!pool || size < 64)
        return velt::kStringNoSlotMemory;
    m_space = &space;
    m_base = space.Map(pool, size);
    m_heap.Create(pool, size, "String Manager", m_base);
    // One buffer per nesting level, because a string expanded inside another would otherwise
    // overwrite the outer text. A pool of size bytes holds at most size / 2 units, so an
    // expansion's room fits.
    m_scratch.assign(kMaxNesting, std::u16string(size / 2 + 1, u'\0'));
    return velt::kOk;
}

void CVELT_StringManager::Close()
{
    // Groups go first: dropping their texts still needs the index, the heap and m_requests, which
    // are cleared further down.
    for (GroupRequest* g : m_groups)
        DestroyGroup(g);
    m_groups.clear();
    if (m_indexRequest)
    {
        ResourceManager::ReleaseFile(m_indexRequest);
        m_indexRequest->~IndexRequest();
        IMemoryFree(m_requests, m_indexRequest);
        m_indexRequest = nullptr;
    }
    DropIndex();
    // A base of 0 means that no window was mapped.
    if (m_space && m_base)
        m_space->Unmap(m_base);
    m_space = nullptr;
    m_base = 0;
    m_heap.Reset();
    m_requests = nullptr;
    m_category.clear();
    m_indexRefusal = 0;
    m_languages.clear();
    m_current = -1;
    m_refusals.clear();
    m_inserts.clear();
    m_reapPending = false;
    m_depth = 0;
    m_scratch.clear();
    m_scratch.shrink_to_fit();
}

// Returns zeroed pool memory, or null when there is no heap or no room. The zeros matter: a first
// word of 0 stands for a record with no successor until Link fills it.
void* CVELT_StringManager::AllocRecord(std::uint32_t bytes)
{
    void* p = nullptr;
    if (!m_heap.IsCreated() || m_heap.Alloc(bytes, CVELT_Heap::kModeBestFit, &p) != velt::kOk)
        return nullptr;
    std::memset(p, 0, bytes);
    return p;
}

// Clears the caller's pointer as well, so a second call on it does nothing.
void CVELT_StringManager::FreeBlock(void*& block)
{
    if (block)
        m_heap.Free(block);
    block = nullptr;
}

// Writes the new record's pool address into the first word of the one before, which chains the
// pool records in the order of the host vector. The first record has nothing to link from.
void CVELT_StringManager::Link(void* previousRecord, void* record)
{
    if (previousRecord)
        StoreLE32(static_cast<std::uint8_t*>(previousRecord), m_heap.WordOf(record));
}

// The pool record is 12 bytes: next, id, and the position in m_inserts in place of a host function
// pointer. InsertOne takes the first match, so a second function under the same id is never
// called.
std::uint32_t CVELT_StringManager::AddInsert(std::uint32_t id, InsertFunction function)
{
    void* record = AllocRecord(12);
    if (!record)
        return velt::kStringNoInsertMemory;
    auto* r = static_cast<std::uint8_t*>(record);
    StoreLE32(r + 4, id);
    StoreLE32(r + 8, static_cast<std::uint32_t>(m_inserts.size())); // index into the host table
    Link(m_inserts.empty() ? nullptr : m_inserts.back().record, record);
    m_inserts.push_back({id, function, record});
    return velt::kOk;
}

// Stops at the first failure; the inserts added before it stay registered.
std::uint32_t CVELT_StringManager::RegisterDefaultInserts()
{
    const struct
    {
        std::uint32_t id;
        InsertFunction function;
    } kDefaults[] = {{StringInserts::kString, StringInserts::StringPart},
                     {StringInserts::kResultRowA, StringInserts::ResultRowA},
                     {StringInserts::kTableRow, StringInserts::TableRow},
                     {StringInserts::kResultRowB, StringInserts::ResultRowB}};
    for (const auto& d : kDefaults)
        if (const std::uint32_t status = AddInsert(d.id, d.function))
            return status;
    return velt::kOk;
}

std::uint32_t CVELT_StringManager::LoadIndex(const char* category, const char* fileName)
{
    Reap();
    // One index request at a time: while one exists, a further call succeeds and its names are
    // ignored. Unload or Close makes room for another.
    if (m_indexRequest)
        return velt::kOk;
    void* memory = IMemoryAlloc(m_requests, sizeof(IndexRequest));
    if (!memory)
        return velt::kStringNoRequestMemory;
    m_indexRequest = new (memory) IndexRequest(this);
    m_category.assign(category ? category : "");
    if (m_category.size() > kCategoryChars)
        m_category.resize(kCategoryChars);
    m_indexFile.assign(fileName ? fileName : "");
    // Cleared before the submit, so that a refusal stored by IndexArrived during that call would
    // not be wiped.
    m_indexRefusal = 0;
    ResourceManager::SubmitRequest(m_indexRequest, m_category.c_str(), m_indexFile.c_str());
    return velt::kOk;
}

// Stays silent after a refusal as well, because IndexArrived has already printed a line for it.
void CVELT_StringManager::ReportMissingIndex()
{
    if (m_index || m_indexRefusal)
        return;
    std::fprintf(stderr, "StringManager: \"%s\" not found in category \"%s\"; skipped\n",
                 m_indexFile.empty() ? "INDEX.SDX" : m_indexFile.c_str(),
                 m_category.empty() ? "Languages" : m_category.c_str());
}

// Builds the whole index in a local object and publishes it at the end, so a refused file leaves
// the slots unset and only records the status. The pool block holds the slots first and the
// dynamic records after them.
void CVELT_StringManager::IndexArrived(IndexRequest*, void* data, std::uint32_t size)
{
    if (m_index)
    {
        DebugTrace("WARNING - CVELT_StringManager::LoadIndex - a later index ignored\n");
        return;
    }
    auto index = std::make_unique<Index>();
    std::uint32_t status = StringFiles::ReadIndex(data, size, &index->table);
    const std::uint64_t strings = index->table.strings.size();
    // Counted in 64 bits and compared with the heap's size before the cast to 32 bits, so a huge
    // string count cannot shrink to a small allocation.
    const std::uint64_t bytes =
        (strings + kDynamicCapacity) * kSlotBytes + std::uint64_t(kDynamicCapacity) * kRecordBytes;
    void* block = nullptr;
    if (status == velt::kOk &&
        (bytes > m_heap.Size() || !m_heap.IsCreated() ||
         m_heap.Alloc(static_cast<std::uint32_t>(bytes), CVELT_Heap::kModeBestFit, &block) != velt::kOk ||
         !block))
        status = velt::kStringNoSlotMemory;
    if (status != velt::kOk)
    {
        m_indexRefusal = status;
        std::fprintf(stderr, "StringManager: \"%s\" refused in category \"%s\": 0x%08X\n",
                     m_indexFile.c_str(), m_category.c_str(), status);
        return;
    }
    std::memset(block, 0, static_cast<std::size_t>(bytes));
    Index& x = *index;
    x.strings = static_cast<std::uint32_t>(strings);
    x.block = static_cast<std::uint8_t*>(block);
    x.blockWord = m_heap.WordOf(block);
    x.slots.resize(x.strings + kDynamicCapacity);
    x.sources.resize(x.strings + kDynamicCapacity);
    x.records.reserve(x.strings + kDynamicCapacity);
    x.ids.Reserve(x.strings);
    x.slotIds.Reserve(x.strings);
    for (std::uint32_t i = 0; i < x.strings; ++i)
    {
        const StringIndexRecord& r = x.table.strings[i];
        // The loaded flag is taken out whatever the file says, since no text is resident until its
        // group arrives.
        x.records.push_back({r.id, static_cast<std::uint16_t>(r.flags & ~kFlagLoaded), r.slot});
        // slotIds follows ids only for an id's first record, so both maps agree on which of
        // several duplicates counts.
        if (x.ids.Insert(r.id, i))
            x.slotIds.Insert(r.id, r.slot);
        // Of several records naming one slot, the first becomes its owner and decides whether it
        // is redone; later ones change nothing here.
        if (x.sources[r.slot].owner < 0)
        {
            x.sources[r.slot].owner = static_cast<int>(i);
            x.slots[r.slot].Set(Slot::kOwned, true);
            x.slots[r.slot].Set(Slot::kRedo, (r.flags & kFlagRedo) != 0);
        }
    }
    // With duplicate group ids, emplace keeps the first.
    for (std::uint32_t g = 0; g < x.table.groups.size(); ++g)
        x.groups.emplace(x.table.groups[g].id, g);
    x.dynamicTexts.reserve(kDynamicCapacity);
    // Each dynamic record names its slot from the start.
    for (std::uint32_t j = 0; j < kDynamicCapacity; ++j)
        StoreLE32(x.block + (x.strings + kDynamicCapacity) * kSlotBytes + j * kRecordBytes + 12,
                  x.blockWord + (x.strings + j) * kSlotBytes);
    // Direct copies for acquire and release. They hold because slots is not resized after this
    // point, and moving the unique_ptr leaves the Index where it is.
    m_slots = x.slots.data();
    m_slotCount = static_cast<std::uint32_t>(x.slots.size());
    m_blockWord = x.blockWord;
    m_block = x.block;
    m_index = std::move(index);
    m_indexRefusal = 0;
}

// The pool record holds next, language id, the address of the name's copy and the loadset. Both
// allocations must succeed before the language is linked or listed.
std::uint32_t CVELT_StringManager::AddLanguage(std::uint32_t languageId, const char* name,
                                               std::uint32_t loadset)
{
    const std::string text = name ? name : "";
    void* record = AllocRecord(16);
    void* copy = record ? AllocRecord(static_cast<std::uint32_t>(text.size() + 1)) : nullptr;
    if (!copy)
    {
        // Reached when either allocation failed; FreeBlock accepts the null record of the first
        // case.
        FreeBlock(record);
        return velt::kStringNoLanguageMemory;
    }
    std::memcpy(copy, text.c_str(), text.size() + 1);
    auto* r = static_cast<std::uint8_t*>(record);
    StoreLE32(r + 4, languageId);
    StoreLE32(r + 8, m_heap.WordOf(copy));
    StoreLE32(r + 12, loadset);
    Link(m_languages.empty() ? nullptr : m_languages.back().record, record);
    m_languages.push_back({languageId, text, loadset, record, copy});
    return velt::kOk;
}

// The pointer leads into m_languages and holds only until a language is added. SetLanguage turns
// it into an index at once.
const CVELT_StringManager::Language* CVELT_StringManager::FindLanguage(std::uint32_t id) const
{
    for (const Language& l : m_languages)
        if (l.id == id)
            return &l;
    return nullptr;
}

std::uint32_t CVELT_StringManager::CurrentLanguage() const
{
    return m_current >= 0 ? m_languages[static_cast<std::size_t>(m_current)].id : 0;
}

// Destroys the groups of the old language, swaps the loadsets and requests the same groups again.
// Slots keep their use counts throughout, so GroupArrived can show the new texts to users that
// still hold handles.
std::uint32_t CVELT_StringManager::SetLanguage(std::uint32_t languageId)
{
    Reap();
    const Language* language = FindLanguage(languageId);
    if (!language)
        return velt::kStringUnknownLanguage;
    const int chosen = static_cast<int>(language - m_languages.data());
    // Choosing the current language again reloads nothing and raises no event.
    if (chosen == m_current)
        return velt::kOk;
    // Every group in the list moves, arrived or pending, with its use count.
    struct Noted
    {
        std::uint32_t id;
        std::uint32_t uses;
    };
    // Ids and counts are copied out because the requests themselves are freed next.
    std::vector<Noted> noted;
    for (GroupRequest* g : m_groups)
        noted.push_back({g->id, g->uses});
    for (GroupRequest* g : m_groups)
        DestroyGroup(g);
    m_groups.clear();
    if (m_resources)
    {
        // The old texts were dropped above, so no slot points into a file when its loadset goes.
        if (m_current >= 0 && m_languages[static_cast<std::size_t>(m_current)].loadset != 0)
        {
            m_resources->UnloadLoadset(m_languages[static_cast<std::size_t>(m_current)].loadset);
            m_resources->WaitForLoads();
        }
        if (language->loadset != 0)
        {
            m_resources->LoadLoadset(language->loadset);
            m_resources->WaitForLoads();
        }
    }
    // Set before the groups are requested, since LoadGroup takes the folder name from the current
    // language.
    m_current = chosen;
    for (const Noted& n : noted)
    {
        // LoadGroup starts a request at one use, so a group that had 3 gets its 3 back here. One
        // that cannot be requested, or was refused at once, is left out.
        LoadGroup(n.id);
        if (GroupRequest* g = FindGroup(n.id))
            g->uses = n.uses;
    }
    // Raised last, when the new language is current and its groups have been requested.
    EventChannel* channel = EventType<AudioNotifyEvent>::channel;
    if (channel && Router::SubscriberCount(channel) > 0)
        Router::Raise(AudioNotifyEvent{kLanguageChanged});
    return velt::kOk;
}

// Passes over refused requests that still wait for Reap, so the same group can be requested again.
CVELT_StringManager::GroupRequest* CVELT_StringManager::FindGroup(std::uint32_t id) const
{
    for (GroupRequest* g : m_groups)
        if (g->id == id && g->state != GroupStatus::Refused)
            return g;
    return nullptr;
}

// A kOk result means that the request was made or counted, not that the texts are there;
// GroupState tells whether they arrived or were refused.
std::uint32_t CVELT_StringManager::LoadGroup(std::uint32_t id)
{
    Reap();
    if (m_current < 0)
        return velt::kStringNoLanguage;
    if (!m_index)
        return velt::kStringNoIndex;
    const auto record = m_index->groups.find(id);
    if (record == m_index->groups.end())
        return velt::kStringUnknownGroup;
    if (GroupRequest* g = FindGroup(id))
    {
        ++g->uses;
        return velt::kOk;
    }
    // A new attempt forgets the old refusal, which GroupState would otherwise go on reporting once
    // the request is gone.
    m_refusals.erase(id);
    void* memory = IMemoryAlloc(m_requests, sizeof(GroupRequest));
    if (!memory)
        return velt::kStringNoRequestMemory;
    auto* g = new (memory) GroupRequest(this, id);
    // Listed before the submit, so that Reap can find the request even if it is refused during
    // that call.
    m_groups.push_back(g);
    const std::string file = m_index->table.groups[record->second].name + ".STS";
    const std::string category = m_languages[static_cast<std::size_t>(m_current)].name + "Strings";
    ResourceManager::SubmitRequest(g, category.c_str(), file.c_str());
    // Frees the request if it was refused during the submit, so g must not be used after this.
    Reap();
    return velt::kOk;
}

void CVELT_StringManager::GroupArrived(GroupRequest* g, void* data, std::uint32_t size)
{
    // A second arrival on the same request: the slots must let go of the old table before it is
    // replaced below.
    if (g->holds)
        DropTexts(g);
    std::uint32_t status = velt::kOk;
    StringGroupTable table;
    if (!data)
        status = velt::kStringGroupNoData;
    else if (size == 0)
        status = velt::kStringGroupSizeZero;
    else if (!m_index)
        status = velt::kStringNoIndex;
    else
        status = StringFiles::ReadGroup(data, size, &m_index->table.stamp, &table);
    // The request is not destroyed here, because this runs inside its own OnLoad. It is only
    // marked, and the next call that reaps frees it.
    if (status != velt::kOk)
    {
        DebugTrace("ERROR - CVELT_StringManager::LoadGroup - group %#x refused: %#x\n", g->id, status);
        g->state = GroupStatus::Refused;
        g->status = status;
        m_reapPending = true;
        return;
    }
    // Moved into the request before any address is taken, because the slots will point at the
    // entries in their final place.
    g->table = std::move(table);
    g->holds = true;
    g->state = GroupStatus::Arrived;
    Index& x = *m_index;
    for (std::uint32_t e = 0; e < g->table.entries.size(); ++e)
    {
        StringGroupEntry& entry = g->table.entries[e];
        // A record number from x.strings up is a dynamic string, which a group file may not
        // replace.
        const std::uint32_t found = entry.ok ? x.ids.Find(entry.id) : IdMap::kNone;
        if (found == IdMap::kNone || found >= x.strings)
        {
            // Clearing ok makes the second loop and DropTexts pass over the entry; both look up
            // its id without checking the result.
            entry.ok = false;
            DebugTrace("WARNING - CVELT_StringManager::LoadGroup - group %#x entry %u skipped\n", g->id, e);
            continue;
        }
        Index::Record& r = x.records[found];
        // Done while the slot still has its old source, so that an expansion made from an earlier
        // text is freed.
        ClearShown(r.slot);
        // If two groups hold the same string, the later arrival takes the slot.
        x.sources[r.slot].group = g;
        SetRaw(r.slot, &entry.text, entry.offset);
        r.flags |= kFlagLoaded;
        x.slots[r.slot].flags = r.flags;
        MirrorSlot(r.slot);
    }
    // Texts in use follow a language change or a remount.
    for (const StringGroupEntry& entry : g->table.entries)
    {
        if (!entry.ok)
            continue;
        // A second pass is needed because an expansion may acquire other strings of this group,
        // whose raw texts must all be set first. Slots with users but nothing shown are filled
        // again; their counts do not change.
        const std::uint32_t s = x.records[x.ids.Find(entry.id)].slot;
        if (x.sources[s].group == g && x.slots[s].uses > 0 && !x.slots[s].Has(Slot::kShown))
        {
            Show(s);
            MirrorSlot(s);
        }
    }
}

// Detaches the group's texts from their slots. Without an index there are no slots left to detach,
// so only the mark is cleared.
void CVELT_StringManager::DropTexts(GroupRequest* g)
{
    if (!g->holds || !m_index)
    {
        g->holds = false;
        return;
    }
    Index& x = *m_index;
    for (const StringGroupEntry& entry : g->table.entries)
    {
        if (!entry.ok)
            continue;
        Index::Record& r = x.records[x.ids.Find(entry.id)];
        // Another group has taken the slot since, and its text must stay.
        if (x.sources[r.slot].group != g)
            continue;
        // Frees an expansion but leaves the use count, which lets the next arrival show the string
        // again.
        ClearShown(r.slot);
        x.sources[r.slot].group = nullptr;
        SetRaw(r.slot, nullptr, 0);
        Slot& slot = x.slots[r.slot];
        // The flag is kept in the record and in the slot, and both have to agree.
        r.flags &= static_cast<std::uint16_t>(~kFlagLoaded);
        slot.flags &= static_cast<std::uint16_t>(~kFlagLoaded);
        MirrorSlot(r.slot);
    }
    // Cleared last, once no slot points at these entries.
    g->table.entries.clear();
    g->holds = false;
}

// The order matters: slots let go of the texts, the file is released, and only then do the object
// and its memory go. Taking the pointer out of m_groups is left to the caller.
void CVELT_StringManager::DestroyGroup(GroupRequest* g)
{
    DropTexts(g);
    ResourceManager::ReleaseFile(g);
    g->~GroupRequest();
    IMemoryFree(m_requests, g);
}

// Frees the requests that GroupArrived refused and keeps their statuses for GroupState. It runs
// from the manager's ordinary calls, outside a request's own callback.
void CVELT_StringManager::Reap()
{
    if (!m_reapPending)
        return;
    m_reapPending = false;
    for (std::size_t i = 0; i < m_groups.size();)
    {
        GroupRequest* g = m_groups[i];
        if (g->state != GroupStatus::Refused)
        {
            // The position advances only past a request that stays; after an erase the next one
            // has moved into place i.
            ++i;
            continue;
        }
        // Saved first, because DestroyGroup ends the object that holds the status.
        m_refusals[g->id] = g->status;
        m_groups.erase(m_groups.begin() + static_cast<std::ptrdiff_t>(i));
        DestroyGroup(g);
    }
}

std::uint32_t CVELT_StringManager::UnloadGroup(std::uint32_t id, bool force)
{
    Reap();
    GroupRequest* g = FindGroup(id);
    if (!g)
        return velt::kStringUnknownGroup;
    // With 2 uses the first unload only lowers the count to 1, and the next one destroys the
    // group. force skips the counting.
    if (!force && g->uses > 1)
    {
        --g->uses;
        return velt::kOk;
    }
    for (std::size_t i = 0; i < m_groups.size(); ++i)
        if (m_groups[i] == g)
        {
            // Taken off the list before it is destroyed, so the list never holds a freed request.
            m_groups.erase(m_groups.begin() + static_cast<std::ptrdiff_t>(i));
            break;
        }
    DestroyGroup(g);
    return velt::kOk;
}

// Looks at the listed requests first, including a refused one not yet reaped, then at the saved
// refusals, which report 0 uses. An id found in neither gives a default GroupInfo.
CVELT_StringManager::GroupInfo CVELT_StringManager::GroupState(std::uint32_t id) const
{
    for (const GroupRequest* g : m_groups)
        if (g->id == id)
            return {g->state, g->status, g->uses};
    const auto refused = m_refusals.find(id);
    if (refused != m_refusals.end())
        return {GroupStatus::Refused, refused->second, 0};
    return {};
}

std::uint32_t CVELT_StringManager::Ready(bool needLanguage) const
{
    if (!m_index)
        return velt::kStringNoIndex;
    if (needLanguage && m_current < 0)
        return velt::kStringNoLanguage;
    return velt::kOk;
}

// Drops the host side only. The pool block is freed by Unload beforehand, or goes with the heap in
// Close.
void CVELT_StringManager::DropIndex()
{
    m_index.reset();
    m_slots = nullptr;
    m_slotCount = 0;
    m_blockWord = 0;
    m_block = nullptr;
}

// A handle is the script address of the slot's words in the pool, so it stays the same when the
// text behind it changes.
std::uint32_t CVELT_StringManager::HandleOf(std::uint32_t slot) const
{
    return m_blockWord + slot * kSlotBytes;
}

// Points the slot at a raw text, or at nothing for null. It neither clears a shown expansion nor
// updates the pool, so callers that replace a text call ClearShown before it and MirrorSlot after.
void CVELT_StringManager::SetRaw(std::uint32_t s, const StringText* raw, std::uint32_t rawWord)
{
    Slot& slot = m_index->slots[s];
    SlotSource& source = m_index->sources[s];
    source.raw = raw;
    slot.rawWord = rawWord;
    slot.text = raw ? raw->units.data() : nullptr;
    slot.length = raw ? static_cast<std::uint32_t>(raw->units.size()) : 0;
    slot.Set(Slot::kResident, raw != nullptr);
    // Dynamic strings are shown as they stand and never expand. The owner must therefore be set
    // before this runs.
    const bool dynamic = static_cast<std::uint32_t>(source.owner) >= m_index->strings;
    slot.Set(Slot::kExpands, raw && !raw->inserts.empty() && !dynamic);
}

// Works out the address scripts read the text from: 0 when nothing is shown, the block of an
// expansion, or the raw text 4 bytes past its start, where the units follow the prefix.
void CVELT_StringManager::MirrorSlot(std::uint32_t s)
{
    const Slot& slot = m_slots[s];
    StoreSlotWords(s, !slot.Has(Slot::kShown)     ? 0
                      : slot.Has(Slot::kExpanded) ? m_heap.WordOf(m_index->sources[s].block)
                                                  : slot.rawWord + 4);
}

// The slot's words in the pool: the raw-text word, SHOWN, the use count (held at 0xFFFF) and the
// flags.
inline void CVELT_StringManager::StoreSlotWords(std::uint32_t s, std::uint32_t shown)
{
    const Slot& slot = m_slots[s];
    // The use count fills the low half and the flags the high half: 3 uses with flags 0x10 give
    // 0x00100003. At 70000 uses the pool shows 0xFFFF while the host count stays exact.
    const std::uint32_t counts =
        (slot.uses > 0xFFFF ? 0xFFFFu : slot.uses) | static_cast<std::uint32_t>(slot.flags) << 16;
    std::uint8_t* p = m_block + s * kSlotBytes;
    // The words are little-endian; on such a host they go in as they stand.
    if constexpr (std::endian::native == std::endian::little)
    {
        std::memcpy(p, &slot.rawWord, 4);
        std::memcpy(p + 4, &shown, 4);
        std::memcpy(p + 8, &counts, 4);
    }
    else
    {
        StoreLE32(p, slot.rawWord);
        StoreLE32(p + 4, shown);
        StoreLE32(p + 8, counts);
    }
}

// Gives the handle without taking a use or showing the text, so it works for a string whose group
// has not arrived.
std::uint32_t CVELT_StringManager::GetStringHandle(std::uint32_t id, std::uint32_t* handle)
{
    *handle = 0;
    if (const std::uint32_t status = Ready(true))
        return status;
    const std::uint32_t slot = m_index->slotIds.Find(id);
    if (slot == IdMap::kNone)
        return NotFound(id);
    *handle = HandleOf(slot);
    return velt::kOk;
}

std::uint32_t CVELT_StringManager::AcquireString(std::uint32_t id, std::uint32_t* handle)
{
    return GetString(id, 0, handle);
}

// n steps from the id's slot to a neighbouring one; AcquireString uses 0. Refused groups are
// cleared away first, on a separate path so that the usual call stays short.
std::uint32_t CVELT_StringManager::GetString(std::uint32_t id, std::int64_t n, std::uint32_t* handle)
{
    if (m_reapPending)
        return ReapThenAcquire(id, n, handle);
    return Acquire(id, n, handle);
}

[[gnu::noinline]] std::uint32_t CVELT_StringManager::ReapThenAcquire(std::uint32_t id, std::int64_t n,
                                                                     std::uint32_t* handle)
{
    Reap();
    return Acquire(id, n, handle);
}

// The acquire proper. The common case, a text shown as it stands, runs without calls; the others
// end in calls that nothing follows, so the common case saves no registers.
std::uint32_t CVELT_StringManager::Acquire(std::uint32_t id, std::int64_t n, std::uint32_t* handle)
{
    *handle = 0;
    if (const std::uint32_t status = Ready(true))
        return status;
    const std::uint32_t named = m_index->slotIds.Find(id);
    if (named == IdMap::kNone)
        return NotFound(id);
    // The step counts slots, not ids: from slot 10, n of -3 gives slot 7, and -11 gives -1, which
    // is refused. A slot that no record names is refused in the same way.
    const std::int64_t at = static_cast<std::int64_t>(named) + n;
    if (at < 0 || at >= static_cast<std::int64_t>(m_slotCount) ||
        !m_slots[static_cast<std::size_t>(at)].Has(Slot::kOwned))
        return 1;
    const auto s = static_cast<std::uint32_t>(at);
    Slot& slot = m_slots[s];
    if (!slot.Has(Slot::kResident))
        return velt::kStringNotResident;
    // A text that is already shown, needs expanding or must be redone takes the longer path. What
    // remains is a plain text that becomes shown now.
    if (slot.Has(Slot::kShown | Slot::kExpands | Slot::kRedo))
        return AcquireShown(s, handle);
    slot.Set(Slot::kShown, true); // shown as it stands
    ++slot.uses;
    StoreSlotWords(s, slot.rawWord + 4);
    *handle = HandleOf(s);
    return velt::kOk;
}

// An expansion is shared by its users and built once, unless the slot is marked kRedo, which
// rebuilds it at each acquire. If Show fails, no use is counted.
std::uint32_t CVELT_StringManager::AcquireShown(std::uint32_t s, std::uint32_t* handle)
{
    Slot& slot = m_slots[s];
    if (!slot.Has(Slot::kShown) || slot.Has(Slot::kRedo))
        if (const std::uint32_t status = Show(s))
            return status;
    ++slot.uses;
    MirrorSlot(s);
    *handle = HandleOf(s);
    return velt::kOk;
}

std::uint32_t CVELT_StringManager::NotFound(std::uint32_t id)
{
    DebugTrace("ERROR - CVELT_StringManager::GetStringHandle - String not found: %#x\n", id);
    return velt::kStringNotFound;
}

// Makes the slot's text current without touching the use count; the callers see to that.
std::uint32_t CVELT_StringManager::Show(std::uint32_t s)
{
    Slot& slot = m_index->slots[s];
    // Freeing an old expansion first also gives its pool space back before ExpandString measures
    // the room.
    if (slot.Has(Slot::kShown))
        ClearShown(s);
    if (!slot.Has(Slot::kResident))
        return velt::kStringNotResident;
    if (slot.Has(Slot::kExpands))
        return ExpandString(s);
    slot.Set(Slot::kShown, true);
    return velt::kOk;
}

inline void CVELT_StringManager::ClearShown(std::uint32_t s)
{
    Slot& slot = m_slots[s];
    // An expansion is freed whenever the shown text is one, whatever the record's flags say.
    if (slot.Has(Slot::kExpanded))
        DropExpansion(s);
    // The pool words are rewritten together with the flags, so they do not go on naming a freed
    // block. The use count is left alone.
    slot.Set(Slot::kShown | Slot::kExpanded, false);
    MirrorSlot(s);
}

// Out of line, so that acquire and release of a text shown as it stands stay short.
[[gnu::noinline]] void CVELT_StringManager::DropExpansion(std::uint32_t s)
{
    Slot& slot = m_slots[s];
    SlotSource& source = m_index->sources[s];
    FreeBlock(source.block);
    source.expansion.reset();
    // The slot pointed into the expansion just freed, so it goes back to the raw text, or to null
    // if that is gone too.
    slot.text = source.raw ? source.raw->units.data() : nullptr;
    slot.length = source.raw ? static_cast<std::uint32_t>(source.raw->units.size()) : 0;
}

// Assembles the text in a scratch buffer, alternating pieces of raw text with the output of the
// inserts, then copies the result to the pool and to the host. Until the pool block is allocated
// the slot itself is not changed here, so an early return leaves no half-built text.
std::uint32_t CVELT_StringManager::ExpandString(std::uint32_t s)
{
    if (!m_index || s >= m_index->slots.size() || !m_index->sources[s].raw)
        return velt::kStringNotResident;
    // Strings may insert strings, even each other in a circle; the limit ends such a chain with a
    // status. It also keeps m_depth a valid index into m_scratch.
    if (m_depth >= kMaxNesting)
        return velt::kStringNestedTooDeep;
    // The text is the raw text of its group, which stays resident while the expansion runs: the
    // inserts only acquire and release strings.
    const StringText& text = *m_index->sources[s].raw;
    const std::uint32_t largest = m_heap.LargestFree();
    if (largest < 2)
        return velt::kStringNoBlock;
    // Room is counted in 2-byte units: a largest free block of 101 bytes gives 50.
    const std::uint32_t room = largest / 2;
    if (room < text.units.size())
        return velt::kStringRoomBelowText;
    // Chosen before the depth goes up, so the outermost expansion uses buffer 0.
    char16_t* const start = m_scratch[static_cast<std::size_t>(m_depth)].data();
    InsertOutput out{start, room};
    struct Depth
    {
        int& depth;
        // Raised and lowered by an object, so that each early return below restores the depth.
        explicit Depth(int& d) : depth(d) { ++depth; }
        ~Depth() { --depth; }
    } depth(m_depth);
    std::size_t done = 0;
    for (const StringInsertRecord& record : text.inserts)
    {
        // Inserts at positions 5 and 9 give the pieces 0 to 4 and 5 to 8. A position lower than
        // the one before wraps to a huge count, which the room check refuses.
        const std::size_t count = record.position - done;
        if (count >= out.room)
            return velt::kStringPieceTooLong;
        out.PutCut(std::u16string_view(text.units).substr(done, count));
        done = record.position;
        if (const std::uint32_t status = InsertOne(out, record))
            return status;
    }
    const std::size_t rest = text.units.size() - done;
    // The extra unit is for the closing zero.
    if (rest + 1 > out.room)
        return velt::kStringPieceTooLong;
    out.PutCut(std::u16string_view(text.units).substr(done));
    const auto written = static_cast<std::uint32_t>(out.cursor - start);
    void* block = nullptr;
    // Sized for the text and its zero: 10 units take 22 bytes.
    if (m_heap.Alloc((written + 1) * 2, CVELT_Heap::kModeBestFit, &block) != velt::kOk || !block)
        return velt::kStringNoBlock;
    auto* b = static_cast<std::uint8_t*>(block);
    for (std::uint32_t i = 0; i < written; ++i)
        StoreLE16(b + 2 * i, start[i]);
    StoreLE16(b + 2 * written, 0);
    // If the slot already holds an expansion, it must go before source.block is overwritten, or
    // its block would be lost to the pool.
    ClearShown(s);
    Slot& slot = m_index->slots[s];
    SlotSource& source = m_index->sources[s];
    source.expansion.reset(new char16_t[written + 1]);
    std::copy(start, start + written, source.expansion.get());
    source.expansion[written] = 0;
    source.block = block;
    slot.text = source.expansion.get();
    slot.length = written;
    slot.Set(Slot::kShown | Slot::kExpanded, true);
    MirrorSlot(s);
    return velt::kOk;
}

// Writes one insert's output from a data store field. Bit 0 of the record's flags chooses a
// registered function; otherwise the field is formatted by its type. The field must exist in both
// cases.
std::uint32_t CVELT_StringManager::InsertOne(InsertOutput& out, const StringInsertRecord& record)
{
    const DataStore& store = DataStore::Get();
    const DataStoreField* f = store.FindField(record.field);
    if (!f)
        return velt::kStringNoField;
    const InsertField field{f->id, f->type, f->count, f->elementSize, f->bytes, f->data};
    if (record.flags & 1)
    {
        for (const Insert& i : m_inserts)
            if (i.id == record.function)
            {
                const std::uint32_t result = i.function(*this, out, field);
                // Negative results end the expansion; a string part's 1 ends it with status 1.
                if ((result & 0x80000000u) || result == 1)
                    return result;
                return velt::kOk;
            }
        // An id with no registered function adds nothing, and the expansion goes on.
        return velt::kOk;
    }
    if (field.type > 9)
        return velt::kStringNoFormatter;
    // Stays 0 when the store has no language field.
    std::uint32_t language = 0;
    if (const DataStoreField* l = store.FindField(StringInserts::kLanguageField))
        language = static_cast<std::uint32_t>(
            InsertField{l->id, l->type, l->count, l->elementSize, l->bytes, l->data}.Read(0, 4));
    return StringInserts::Format(out, field, language);
}

std::uint32_t CVELT_StringManager::ReleaseString(std::uint32_t handle)
{
    if (m_reapPending)
        return ReapThenRelease(handle);
    return Release(handle);
}

[[gnu::noinline]] std::uint32_t CVELT_StringManager::ReapThenRelease(std::uint32_t handle)
{
    Reap();
    return Release(handle);
}

// Gives back one use. A handle that leads to no slot, or to one showing nothing, is refused with
// kStringNotInUse.
std::uint32_t CVELT_StringManager::Release(std::uint32_t handle)
{
    const int s = SlotOfHandle(handle);
    if (s < 0 || !m_slots[s].Has(Slot::kShown))
        return velt::kStringNotInUse;
    Slot& slot = m_slots[s];
    if (slot.Has(Slot::kExpanded))
        return ReleaseExpansion(static_cast<std::uint32_t>(s));
    // The count is an unsigned number, and the test keeps it from wrapping below 0.
    if (slot.uses > 0)
        --slot.uses;
    // The last release only ends the showing; the raw text stays resident, so the next acquire
    // needs no load.
    if (slot.uses == 0)
        slot.Set(Slot::kShown, false);
    StoreSlotWords(static_cast<std::uint32_t>(s), slot.uses == 0 ? 0 : slot.rawWord + 4);
    return velt::kOk;
}

[[gnu::noinline]] std::uint32_t CVELT_StringManager::ReleaseExpansion(std::uint32_t s)
{
    Slot& slot = m_slots[s];
    if (slot.uses > 0)
        --slot.uses;
    // The last user frees the expansion and its pool block, so the next acquire builds the text
    // again from the field values of that moment.
    if (slot.uses == 0)
        ClearShown(s);
    else
        MirrorSlot(s);
    return velt::kOk;
}

bool CVELT_StringManager::Shows(std::uint32_t handle) const
{
    const int s = SlotOfHandle(handle);
    return s >= 0 && m_index->slots[static_cast<std::size_t>(s)].Has(Slot::kShown);
}

// Reads the host count, which is not capped at 0xFFFF as the one in the pool is.
std::uint32_t CVELT_StringManager::Uses(std::uint32_t handle) const
{
    const int s = SlotOfHandle(handle);
    return s < 0 ? 0 : m_index->slots[static_cast<std::size_t>(s)].uses;
}

// Adds a string at run time in the slots kept after those of the index. Dynamic strings are not
// removed singly; they last until Unload or Close, so the number of texts is also the next free
// place.
std::uint32_t CVELT_StringManager::RegisterDynamicString(std::uint32_t id, const char16_t* text)
{
    Reap();
    if (!m_index)
        return velt::kStringNoIndex;
    Index& x = *m_index;
    // The id must be new among both indexed and dynamic strings.
    if (x.ids.Find(id) != IdMap::kNone)
        return velt::kStringIdExists;
    const std::uint32_t j = static_cast<std::uint32_t>(x.dynamicTexts.size());
    if (j >= kDynamicCapacity)
        return velt::kStringNoDynamicMemory;
    // The length goes into a u16 prefix: 65,536 units or more are refused.
    std::size_t length = 0;
    // Null text counts as empty. The bound stops the scan of a text with no zero in reach; 65,535
    // units are the most accepted.
    while (text && length < 65536 && text[length] != 0)
        ++length;
    if (length >= 65536)
        return velt::kStringNoDynamicMemory;
    // Two zero bytes, the length, the units and a closing zero, as the pool layout needs: three
    // units take 4 + 2 * 4 = 12 bytes.
    void* block = AllocRecord(static_cast<std::uint32_t>(4 + 2 * (length + 1)));
    if (!block)
        return velt::kStringNoDynamicMemory;
    auto* b = static_cast<std::uint8_t*>(block);
    StoreLE16(b + 2, static_cast<std::uint32_t>(length));
    for (std::size_t i = 0; i < length; ++i)
        StoreLE16(b + 4 + 2 * i, text[i]);
    StringText t;
    t.declaredLength = static_cast<std::uint16_t>(length);
    t.units.assign(text ? text : u"", length);
    x.dynamicTexts.push_back(std::move(t));
    x.dynamicBlocks.push_back(block);
    // With 100 indexed strings the third dynamic one has j = 2 and gets number 102, both as record
    // and as slot.
    const std::uint32_t record = x.strings + j;
    x.records.push_back({id, kFlagDynamic, x.strings + j});
    x.ids.Insert(id, record);
    x.slotIds.Insert(id, x.strings + j);
    Slot& slot = x.slots[x.strings + j];
    // Set before SetRaw, which reads it to see that the slot is dynamic.
    x.sources[x.strings + j].owner = static_cast<int>(record);
    slot.Set(Slot::kOwned, true);
    SetRaw(x.strings + j, &x.dynamicTexts.back(), m_heap.WordOf(block));
    slot.flags = kFlagDynamic;
    MirrorSlot(x.strings + j);
    // The dynamic records lie behind all the slots in the pool block. The word at offset 12, the
    // slot's address, was already filled in by IndexArrived.
    std::uint8_t* r = x.block + (x.strings + kDynamicCapacity) * kSlotBytes + j * kRecordBytes;
    StoreLE32(r, id);
    StoreLE32(r + 4, slot.rawWord);
    StoreLE16(r + 8, kFlagDynamic);
    return velt::kOk;
}

// Takes down the groups, dynamic strings and index so that LoadIndex can start again. Languages,
// the current choice and the inserts stay. While the index has not arrived it does nothing but
// reap, and a pending request stays.
std::uint32_t CVELT_StringManager::Unload()
{
    Reap();
    if (!m_index)
        return velt::kStringNoIndex;
    for (GroupRequest* g : m_groups)
        DestroyGroup(g);
    m_groups.clear();
    // Runs while the heap blocks and the slots that name them both still exist; DropIndex would
    // lose the pointers.
    for (std::uint32_t s = 0; s < m_index->slots.size(); ++s)
        if (m_index->slots[s].Has(Slot::kExpanded))
            ClearShown(s);
    for (void*& block : m_index->dynamicBlocks)
        FreeBlock(block);
    // A copy, since FreeBlock clears the pointer it is given.
    void* block = m_index->block;
    FreeBlock(block);
    DropIndex();
    // LoadIndex does nothing while this request exists, so it has to go as well.
    if (m_indexRequest)
    {
        ResourceManager::ReleaseFile(m_indexRequest);
        m_indexRequest->~IndexRequest();
        IMemoryFree(m_requests, m_indexRequest);
        m_indexRequest = nullptr;
    }
    m_category.clear();
    return velt::kOk;
}

// Counts the strings of the index file alone; DynamicCount gives those added later.
std::uint32_t CVELT_StringManager::StringCount() const
{
    return m_index ? m_index->strings : 0;
}

std::uint32_t CVELT_StringManager::GroupCount() const
{
    return m_index ? static_cast<std::uint32_t>(m_index->table.groups.size()) : 0;
}

std::uint32_t CVELT_StringManager::DynamicCount() const
{
    return m_index ? static_cast<std::uint32_t>(m_index->dynamicTexts.size()) : 0;
}
