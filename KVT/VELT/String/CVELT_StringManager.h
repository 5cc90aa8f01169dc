// CVELT_StringManager: the front end's localized UTF-16 strings by 32-bit id.
//
// The manager owns one language index ("INDEX.SDX"), the languages, the string groups (.STS
// files) loaded for the current language, up to 2560 dynamic strings added at run time, and the
// named insert functions. A string is reached through its slot: a slot holds its group's raw
// text and, while it is in use, the text as shown, with its inserts expanded.
//
// The pool is a kit heap named "String Manager", mapped as a window of a script space, whose
// header words are script addresses. It holds kit-heap blocks of the sizes the game's records
// take: the slot block ((S + 2560) slots of 12 bytes, then 2560 dynamic records of 16), language
// (16) and insert (12) records, dynamic texts with their 4-byte prefix, and expansions; so the
// pool fills where the game's does. The manager's truth is host state (the checked index, an
// id -> record map, the groups with their checked entries, per slot its texts as host copies);
// the pool's words mirror it and are never read back, so a script store into the pool can spoil
// a mirrored word but never make the host read outside its buffers.
//
// A slot handle is the slot's script address. A group's texts stay in its file image: a slot's
// raw-text word holds the text's offset in its file, the shown-text word that offset + 4 while
// the text is shown as it stands, or the expansion's script address.
//
// Main thread only. Group files arrive through the resource manager; a refused group is unlinked
// and freed after the resource manager's call has returned (at the end of the LoadGroup that
// submitted it, or at the manager's next call).
#pragma once

#include "Core/GameServices.h"
#include "VELT/CVELT_Heap.h"
#include "VELT/String/StringFiles.h"
#include "VELT/String/StringInserts.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

class IMemory;
class ScriptSpace;

class CVELT_StringManager final : public StringService
{
public:
    static constexpr std::uint32_t kDynamicCapacity = 2560;
    static constexpr std::uint32_t kSlotBytes = 12;
    static constexpr std::uint32_t kRecordBytes = 16;
    static constexpr int kMaxNesting = 8;
    static constexpr std::uint16_t kFlagLoaded = 1u << 0;
    static constexpr std::uint16_t kFlagInserts = 1u << 1;
    static constexpr std::uint16_t kFlagRedo = 1u << 2;
    static constexpr std::uint16_t kFlagDynamic = 1u << 3;

    enum class GroupStatus
    {
        None,
        Pending,
        Arrived,
        Refused,
    };
    struct GroupInfo
    {
        GroupStatus state = GroupStatus::None;
        std::uint32_t status = 0; // the refusal word
        std::uint32_t uses = 0;
    };

    static CVELT_StringManager& Get();

    CVELT_StringManager();
    ~CVELT_StringManager();
    CVELT_StringManager(const CVELT_StringManager&) = delete;
    CVELT_StringManager& operator=(const CVELT_StringManager&) = delete;

    // Sets the heap up over the pool and maps it in the game's script space (or SPACE). A pool that
    // is null or too small leaves a manager that refuses every call needing its heap.
    std::uint32_t Open(void* pool, std::uint32_t size, IMemory* requests) override;
    std::uint32_t Open(void* pool, std::uint32_t size, IMemory* requests, ScriptSpace& space);
    // The loadset table that SetLanguage switches.
    void SetResources(ResourceService* resources) { m_resources = resources; }

    std::uint32_t RegisterDefaultInserts() override;
    std::uint32_t AddInsert(std::uint32_t id, InsertFunction function);

    std::uint32_t LoadIndex(const char* category, const char* fileName) override;
    void ReportMissingIndex() override;
    std::uint32_t AddLanguage(std::uint32_t languageId, const char* name, std::uint32_t loadset) override;
    std::uint32_t SetLanguage(std::uint32_t languageId) override;
    std::uint32_t CurrentLanguage() const;
    std::uint32_t LanguageCount() const { return static_cast<std::uint32_t>(m_languages.size()); }

    std::uint32_t LoadGroup(std::uint32_t id);
    std::uint32_t UnloadGroup(std::uint32_t id, bool force);
    GroupInfo GroupState(std::uint32_t id) const;

    std::uint32_t GetStringHandle(std::uint32_t id, std::uint32_t* handle);
    std::uint32_t AcquireString(std::uint32_t id, std::uint32_t* handle);
    std::uint32_t GetString(std::uint32_t id, std::int64_t n, std::uint32_t* handle);
    std::uint32_t ReleaseString(std::uint32_t handle);
    // The shown text of a slot up to its terminator; empty when it shows nothing or the handle is
    // not a slot. Valid until the next call that can change that slot.
    std::u16string_view Text(std::uint32_t handle) const;
    // Whether a slot shows a text now.
    bool Shows(std::uint32_t handle) const;
    // The use count of a slot (tests).
    std::uint32_t Uses(std::uint32_t handle) const;

    std::uint32_t RegisterDynamicString(std::uint32_t id, const char16_t* text) override;

    // Unloads every group (forced), frees the dynamic texts, then the slot block, and lets the
    // index go. 0x80020001 without an index.
    std::uint32_t Unload() override;
    // Releases every request, frees what the pool holds and unmaps it: the manager as at program
    // start. A second Close does nothing.
    void Close() override;

    // The expansion of a slot's text into its shown text (called by GetString).
    std::uint32_t ExpandString(std::uint32_t slot);

    bool IsOpen() const { return m_heap.IsCreated(); }
    bool HasIndex() const { return m_index != nullptr; }
    std::uint32_t IndexStatus() const { return m_indexRefusal; }
    std::uint32_t StringCount() const;
    std::uint32_t GroupCount() const;
    std::uint32_t DynamicCount() const;
    const CVELT_Heap& Heap() const { return m_heap; }

private:
    struct GroupRequest;
    struct IndexRequest;
    struct Index;
    struct SlotSource;
    // One slot as acquire, release and Text see it, kept small so that a pass over many strings
    // stays in cache: the text it shows (or would show as it stands), its use count, its mirrored
    // flags and state bits. What only loading and expansion need is in its SlotSource.
    struct Slot
    {
        enum : std::uint8_t
        {
            kOwned = 1u << 0,    // a record names the slot
            kRedo = 1u << 1,     // the owner's flag bit 2: expanded again at each acquire
            kResident = 1u << 2, // its text is resident
            kExpands = 1u << 3,  // its text has inserts and is shown only through an expansion
            kShown = 1u << 4,
            kExpanded = 1u << 5, // the shown text is an expansion
        };
        const char16_t* text = nullptr; // the expansion while expanded, else the resident text's units
        std::uint32_t length = 0;
        std::uint32_t rawWord = 0; // the text's offset in its file, or a dynamic text's address
        std::uint32_t uses = 0;
        std::uint16_t flags = 0;
        std::uint8_t state = 0;

        bool Has(std::uint8_t bits) const { return (state & bits) != 0; }
        void Set(std::uint8_t bits, bool on)
        {
            state = static_cast<std::uint8_t>(on ? state | bits : state & ~bits);
        }
    };
    struct Language
    {
        std::uint32_t id;
        std::string name;
        std::uint32_t loadset;
        void* record; // the 16-byte mirror in the pool
        void* nameCopy;
    };
    struct Insert
    {
        std::uint32_t id;
        InsertFunction function;
        void* record;
    };

    std::uint32_t Ready(bool needLanguage) const;
    void Reap();
    void DropIndex();
    void IndexArrived(IndexRequest* request, void* data, std::uint32_t size);
    void GroupArrived(GroupRequest* group, void* data, std::uint32_t size);
    void DropTexts(GroupRequest* group);
    void DestroyGroup(GroupRequest* group);
    GroupRequest* FindGroup(std::uint32_t id) const;
    std::uint32_t Acquire(std::uint32_t id, std::int64_t n, std::uint32_t* handle);
    std::uint32_t ReapThenAcquire(std::uint32_t id, std::int64_t n, std::uint32_t* handle);
    std::uint32_t ReapThenRelease(std::uint32_t handle);
    std::uint32_t AcquireShown(std::uint32_t slot, std::uint32_t* handle);
    std::uint32_t NotFound(std::uint32_t id);
    std::uint32_t Release(std::uint32_t handle);
    std::uint32_t ReleaseExpansion(std::uint32_t slot);
    std::uint32_t Show(std::uint32_t slot);
    void ClearShown(std::uint32_t slot);
    void DropExpansion(std::uint32_t slot);
    std::uint32_t InsertOne(InsertOutput& out, const StringInsertRecord& record);
    void SetRaw(std::uint32_t slot, const StringText* raw, std::uint32_t rawWord);
    void MirrorSlot(std::uint32_t slot);
    void StoreSlotWords(std::uint32_t slot, std::uint32_t shown);
    // The slot a handle names, or -1. A handle below the block wraps to an offset past every slot.
    int SlotOfHandle(std::uint32_t handle) const
    {
        const std::uint32_t offset = handle - m_blockWord;
        const std::uint32_t s = offset / kSlotBytes;
        if (s >= m_slotCount || s * kSlotBytes != offset)
            return -1;
        return static_cast<int>(s);
    }
    std::uint32_t HandleOf(std::uint32_t slot) const;
    const Language* FindLanguage(std::uint32_t id) const;
    void* AllocRecord(std::uint32_t bytes);
    void FreeBlock(void*& block);
    void Link(void* previousRecord, void* record);

    CVELT_Heap m_heap;
    ScriptSpace* m_space = nullptr;
    std::uint32_t m_base = 0;
    IMemory* m_requests = nullptr;
    ResourceService* m_resources = nullptr;
    std::string m_category; // of the index, at most 63 characters
    std::string m_indexFile;
    IndexRequest* m_indexRequest = nullptr;
    std::unique_ptr<Index> m_index;
    // The index's slots, copied out of it for acquire and release; null without an index.
    Slot* m_slots = nullptr;
    std::uint32_t m_slotCount = 0;
    std::uint32_t m_blockWord = 0;
    std::uint8_t* m_block = nullptr;
    std::uint32_t m_indexRefusal = 0;
    std::vector<Language> m_languages;
    int m_current = -1;
    std::vector<GroupRequest*> m_groups;
    std::unordered_map<std::uint32_t, std::uint32_t> m_refusals; // group id -> its last refusal word
    std::vector<Insert> m_inserts;
    bool m_reapPending = false;
    int m_depth = 0;
    std::vector<std::u16string> m_scratch; // one per nesting level, sized to the pool
};

// Inline: text objects read their text on each refresh.
inline std::u16string_view CVELT_StringManager::Text(std::uint32_t handle) const
{
    const int s = SlotOfHandle(handle);
    if (s < 0)
        return {};
    const Slot& slot = m_slots[s];
    if (!slot.Has(Slot::kShown) || !slot.text)
        return {};
    return std::u16string_view(slot.text, slot.length);
}
