/*
 * Loads the resources that a script module's table declares, holds them for a screen and gives
 * them back. AddTable walks the table in script memory: ReadEntry turns each record into a
 * host-side entry and Load starts the resource through its manager, so a handle can exist before
 * its data does. AreLoaded then tells whether the screen's entries have arrived; a skipped entry
 * counts as loaded. ReleaseScreen and ReleaseAll undo the loads through Free and empty the slots,
 * which also ends the life of the entry pointers the lookups returned.
 */
#include "VELT/Resource/CVELT_ResourceList.h"

#include "Common/NameHash.h"
#include "Platform/TextureManager.h"
#include "Platform/Timer.h"
#include "Resource/ResourceManager.h"
#include "VELT/CVELT_FrontendManager.h"
#include "VELT/DebugTrace.h"
#include "VELT/Font/CVELT_FontManager.h"
#include "VELT/Resource/ModelSlots.h"
#include "VELT/Script/CVELT_ScriptManager.h"
#include "VELT/Script/CVELT_VM.h"
#include "VELT/Script/ScriptSpace.h"
#include "VELT/String/CVELT_StringManager.h"

#include <new>

namespace
{

constexpr std::uint32_t kEntryBytes = 28;
constexpr std::uint32_t kRowBytes = 16;
constexpr std::uint32_t kMaxName = 255;

// The module's window: its image as the script space maps it.
struct Window
{
    const ScriptSpace* space = nullptr;
    std::uint32_t base = 0;
    std::uint32_t size = 0;

    bool Inside(std::uint32_t at, std::uint32_t bytes) const
    {
        // Compared by subtraction so that an address near the top of 32 bits can't wrap: with base
        // 0x1000 and size 0x100, 16 bytes at 0x10F0 pass (0xF0 <= 0xF0) and 17 don't (0xF0 <=
        // 0xEF). Testing bytes against size first keeps size - bytes from wrapping.
        return space && at >= base && bytes <= size && at - base <= size - bytes;
    }
    // Builds the word from bytes, low byte first, so the host's byte order and the address's
    // alignment don't matter. On failure *out keeps its old value.
    bool Word(std::uint32_t at, std::uint32_t* out) const
    {
        if (!Inside(at, 4))
            return false;
        const std::uint8_t* p = space->Resolve(at, 4, false);
        if (!p)
            return false;
        *out = static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
               static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
        return true;
    }
    // A NUL-ended text inside the window; a null pointer is the empty text.
    bool Text(std::uint32_t at, std::string* out) const
    {
        out->clear();
        if (at == 0)
            return true;
        // At most 255 characters pass: the 256th byte read must be the NUL, otherwise the text is
        // refused rather than cut.
        for (std::uint32_t i = 0; i <= kMaxName; ++i)
        {
            if (!Inside(at + i, 1) || at + i < at)
                return false;
            const std::uint8_t* p = space->Resolve(at + i, 1, false);
            if (!p)
                return false;
            if (*p == 0)
                return true;
            out->push_back(static_cast<char>(*p));
        }
        return false;
    }
};

Window WindowOf(const CVELT_ScriptModule* module)
{
    Window w;
    if (!module || !module->Image())
        return w;
    w.space = CVELT_ScriptManager::Get().Space();
    w.base = module->ImageBase();
    w.size = module->ImageSize();
    return w;
}

CVELT_FontManager* Fonts()
{
    CVELT_FrontendManager* m = CVELT_FrontendManager::Current();
    return m ? m->Fonts() : nullptr;
}

} // namespace

// Has four outcomes. False with *end set: the table ran out of the window. True with *end set: the
// end entry. False alone: a record that AddTable keeps as skipped. True alone: an entry ready for
// Load.
bool CVELT_ResourceList::ReadEntry(CVELT_ScriptModule* module, std::uint32_t at, CVELT_ResourceEntry& out,
                                   bool* end)
{
    const Window w = WindowOf(module);
    *end = false;
    std::uint32_t word[7] = {};
    if (!w.Inside(at, kEntryBytes))
    {
        *end = true;
        return false;
    }
    for (int i = 0; i < 7; ++i)
        w.Word(at + 4 * static_cast<std::uint32_t>(i), &word[i]);
    out = CVELT_ResourceEntry{};
    out.id = word[0];
    if (out.id == 0)
    {
        *end = true;
        return true;
    }
    std::uint32_t category = word[1], name = word[2], type = word[3], extra = word[5];
    // A chooser is the script address of a function word followed by 16-byte rows; the chosen row
    // replaces the entry's own category, name, type and extra.
    if (const std::uint32_t chooser = word[6])
    {
        std::uint32_t function = 0;
        if (!w.Word(chooser, &function))
            return false;
        std::uint32_t r = 0;
        CVELT_FrontendManager* manager = CVELT_FrontendManager::Current();
        CVELT_VM* vm = manager ? manager->Machine() : nullptr;
        if (!vm || CVELT_VM::ExecuteScript(function, vm, module, {}, &r) != 0)
            return false;
        // Worked in 64 bits, as r comes from the script: chooser 0x2000 with r = 2 gives 0x2000 +
        // 4 + 32 = 0x2024, while a huge r fails the range test instead of wrapping back into the
        // window.
        const std::uint64_t row = static_cast<std::uint64_t>(chooser) + 4 + std::uint64_t{kRowBytes} * r;
        if (row > 0xFFFFFFFFu || !w.Inside(static_cast<std::uint32_t>(row), kRowBytes))
            return false;
        const auto rowAt = static_cast<std::uint32_t>(row);
        w.Word(rowAt, &category);
        w.Word(rowAt + 4, &name);
        w.Word(rowAt + 8, &type);
        w.Word(rowAt + 12, &extra);
    }
    if (!w.Text(category, &out.category) || !w.Text(name, &out.name) || type > CVELT_ResourceEntry::kNone)
        return false;
    // Set only after the checks, so a refused entry stays kNone with a null handle and Free has
    // nothing to give back for it.
    out.type = type;
    out.extra = extra;
    return true;
}

std::uint32_t CVELT_ResourceList::AddTable(std::uint32_t table, CVELT_ScriptModule* module,
                                           const void* screen)
{
    Slot* slot = nullptr;
    for (int i = kSlots - 1; i >= 0 && !slot; --i)
        if (!m_slots[i].used)
            slot = &m_slots[i];
    if (!slot)
    {
        DebugTrace("WARNING - CVELT_ResourceList::AddTable - no table slot free\n");
        return 1;
    }
    slot->used = true;
    slot->screen = screen;
    slot->module = module;
    slot->entries.clear();
    slot->traced = false;
    for (std::uint32_t at = table;; at += kEntryBytes)
    {
        CVELT_ResourceEntry entry;
        bool end = false;
        const bool read = ReadEntry(module, at, entry, &end);
        if (end)
        {
            if (!read)
                DebugTrace("WARNING - CVELT_ResourceList::AddTable - table at %#x has no end entry\n", table);
            break;
        }
        if (!read)
        {
            // A skipped record still takes its place in the list, since FindAfter counts places in
            // the table.
            entry.skipped = true;
            DebugTrace("WARNING - CVELT_ResourceList::AddTable - entry %#x skipped\n", entry.id);
            slot->entries.push_back(std::move(entry));
            continue;
        }
        Load(entry, module);
        if (entry.skipped)
            DebugTrace("WARNING - CVELT_ResourceList::AddTable - entry %#x skipped\n", entry.id);
        slot->entries.push_back(std::move(entry));
        if (at > 0xFFFFFFFFu - kEntryBytes)
            break;
    }
    // A kNone entry's handle points at the entry itself. That has to wait until the list is
    // complete, because push_back may move the entries to new storage.
    for (CVELT_ResourceEntry& e : slot->entries)
        if (e.type == CVELT_ResourceEntry::kNone && !e.skipped)
            e.handle = &e;
    return 0;
}

void CVELT_ResourceList::Load(CVELT_ResourceEntry& e, CVELT_ScriptModule* module)
{
    switch (e.type)
    {
        case CVELT_ResourceEntry::kTexture:
        {
            if (!EngineTextureManager::Initialised())
                return;
            // The category is state of the resource manager, not an argument of Register_Texture,
            // so it is set just for this call and reset after it.
            ResourceManager::SetCategory(e.category.c_str());
            TextureHandle t = EngineTextureManager::Register_Texture(e.name.c_str(), 0x000C0000);
            ResourceManager::SetCategory("");
            e.handle = TextureHandleValid(t) ? t : nullptr;
            return;
        }
        case CVELT_ResourceEntry::kFont:
        {
            const Window w = WindowOf(module);
            std::uint32_t w0 = 0, w1 = 0, n = 0;
            // The font's block is two words, a count n, then n code words. n is held to kMaxCodes
            // before 4 * n is formed, which also keeps the copy below inside the codes array. With
            // n = 3 the codes take the 12 bytes from extra + 12 to extra + 23.
            if (!w.Word(e.extra, &w0) || !w.Word(e.extra + 4, &w1) || !w.Word(e.extra + 8, &n) ||
                n > CVELT_FontManager::kMaxCodes || !w.Inside(e.extra + 12, 4 * n))
            {
                e.skipped = true;
                return;
            }
            std::uint32_t codes[CVELT_FontManager::kMaxCodes];
            for (std::uint32_t i = 0; i < n; ++i)
                w.Word(e.extra + 12 + 4 * i, &codes[i]);
            CVELT_FontManager* fonts = Fonts();
            e.handle = fonts ? fonts->Load(e.id, e.category.c_str(), e.name.c_str(),
                                           std::span<const std::uint32_t>(codes, n), w0, w1)
                             : nullptr;
            e.skipped = e.handle == nullptr;
            return;
        }
        case CVELT_ResourceEntry::kStringGroup:
            // The group's key is computed from its name and kept in value, while the handle stays
            // null. A value of 0 means no group here, in Free and in IsLoaded.
            e.value = Crc32_Key(e.name.c_str());
            if (e.value != 0)
                CVELT_StringManager::Get().LoadGroup(e.value);
            return;
        case CVELT_ResourceEntry::kModule:
        {
            CVELT_ScriptModule* loaded = nullptr;
            if (CVELT_ScriptManager::Get().LoadModule(e.category.c_str(), e.name.c_str(), &loaded) == 0)
                e.handle = loaded;
            return;
        }
        case CVELT_ResourceEntry::kModel:
            e.handle = ModelSlots::Get().Load(e.category.c_str(), e.name.c_str());
            return;
        case CVELT_ResourceEntry::kRaw:
        {
            CVELT_FrontendManager* m = CVELT_FrontendManager::Current();
            // The request object lives in the front end's heap, hence the placement new; Free has
            // to undo it by hand.
            void* at = m ? m->Heap().AllocOwned(sizeof(CVELT_RawFile)) : nullptr;
            if (!at)
            {
                e.skipped = true;
                return;
            }
            auto* raw = new (at) CVELT_RawFile;
            ResourceManager::SubmitRequest(raw, e.category.c_str(), e.name.c_str());
            e.handle = raw;
            return;
        }
        default:
            return; // the entry itself, set once the table is read
    }
}

void CVELT_ResourceList::Free(CVELT_ResourceEntry& e)
{
    switch (e.type)
    {
        case CVELT_ResourceEntry::kTexture:
            if (e.handle && EngineTextureManager::Initialised())
            {
                auto t = static_cast<TextureHandle>(e.handle);
                EngineTextureManager::UnRegister_Texture(&t);
            }
            break;
        case CVELT_ResourceEntry::kFont:
            if (CVELT_FontManager* fonts = Fonts())
                fonts->Unload(static_cast<CVELT_FontNode*>(e.handle));
            break;
        case CVELT_ResourceEntry::kStringGroup:
            if (e.value != 0)
                CVELT_StringManager::Get().UnloadGroup(e.value, false);
            break;
        case CVELT_ResourceEntry::kModule:
            if (e.handle)
                CVELT_ScriptManager::Get().ReleaseModule(static_cast<CVELT_ScriptModule*>(e.handle));
            break;
        case CVELT_ResourceEntry::kModel:
            ModelSlots::Get().Free(static_cast<CVELT_ModelSlot*>(e.handle));
            break;
        case CVELT_ResourceEntry::kRaw:
            // The request is released while the object is still alive; only then come the
            // destructor call and the return of its memory.
            if (auto* raw = static_cast<CVELT_RawFile*>(e.handle))
            {
                ResourceManager::ReleaseFile(raw);
                raw->~CVELT_RawFile();
                CVELT_Heap::FreeOwned(raw);
            }
            break;
        default:
            break;
    }
    e.handle = nullptr;
}

// A null handle passes for the types that use one, or a resource that failed to start would keep
// its screen waiting.
bool CVELT_ResourceList::IsLoaded(const CVELT_ResourceEntry& e) const
{
    if (e.skipped)
        return true;
    switch (e.type)
    {
        case CVELT_ResourceEntry::kTexture:
            return !e.handle || EngineTextureManager::ShowsFileImage(static_cast<TextureHandle>(e.handle));
        case CVELT_ResourceEntry::kFont:
        {
            const auto* node = static_cast<const CVELT_FontNode*>(e.handle);
            return !node || (node->font && node->font->loaded);
        }
        case CVELT_ResourceEntry::kStringGroup:
            return e.value == 0 || CVELT_StringManager::Get().GroupState(e.value).state !=
                                       CVELT_StringManager::GroupStatus::Pending;
        case CVELT_ResourceEntry::kModule:
        {
            // LoadModule hands out the module before its file arrives, so a handle alone proves
            // nothing; the image does.
            const auto* m = static_cast<const CVELT_ScriptModule*>(e.handle);
            return !m || m->Image() != nullptr;
        }
        case CVELT_ResourceEntry::kModel:
        {
            const auto* s = static_cast<const CVELT_ModelSlot*>(e.handle);
            // OnLoad sets the state to -1 and OnUnload puts it back to 0, so an unloaded model
            // counts as missing again.
            return !s || s->instance.state < 0;
        }
        case CVELT_ResourceEntry::kRaw:
        {
            const auto* r = static_cast<const CVELT_RawFile*>(e.handle);
            return !r || r->data != nullptr;
        }
        default:
            return true;
    }
}

std::uint32_t CVELT_ResourceList::AreLoaded(const void* screen)
{
    std::uint32_t result = 0;
    const auto now = static_cast<std::uint32_t>(Timer::GetElapsedMs());
    for (int i = kSlots - 1; i >= 0; --i)
    {
        Slot& s = m_slots[i];
        if (!s.used || s.screen != screen)
            continue;
        // Each slot traces at most once a second: after a trace at 5000 ms, 5999 is quiet and 6000
        // traces again. The unsigned difference stays right when the millisecond count wraps.
        const bool trace = !s.traced || now - s.lastTraceMs >= 1000;
        bool any = false;
        for (const CVELT_ResourceEntry& e : s.entries)
            if (!IsLoaded(e))
            {
                result = 1;
                any = true;
                if (trace)
                    DebugTrace("VELT resource - %s::%s not loaded yet\n", e.category.c_str(), e.name.c_str());
            }
        if (any && trace)
        {
            s.traced = true;
            s.lastTraceMs = now;
        }
    }
    return result;
}

void CVELT_ResourceList::ReleaseScreen(const void* screen)
{
    for (int i = kSlots - 1; i >= 0; --i)
    {
        Slot& s = m_slots[i];
        if (!s.used || s.screen != screen)
            continue;
        for (CVELT_ResourceEntry& e : s.entries)
            Free(e);
        // Resetting the slot destroys its entries, so Free must have seen them first.
        s = Slot{};
    }
}

void CVELT_ResourceList::ReleaseAll()
{
    for (int i = kSlots - 1; i >= 0; --i)
    {
        Slot& s = m_slots[i];
        if (!s.used)
            continue;
        for (CVELT_ResourceEntry& e : s.entries)
            Free(e);
        s = Slot{};
    }
}

// When an id occurs twice, the higher slot wins, and within a table the earlier entry. The pointer
// leads into the slot's list and is good until that slot is released.
const CVELT_ResourceEntry* CVELT_ResourceList::FindEntry(const void* screen, std::uint32_t id) const
{
    for (int i = kSlots - 1; i >= 0; --i)
    {
        const Slot& s = m_slots[i];
        if (!s.used || s.screen != screen)
            continue;
        for (const CVELT_ResourceEntry& e : s.entries)
            if (e.id == id)
                return &e;
    }
    return nullptr;
}

// Status 0 says only that the entry exists: a skipped entry or a string group gives 0 with a null
// handle.
std::uint32_t CVELT_ResourceList::Find(const void* screen, std::uint32_t id, void** handle) const
{
    const CVELT_ResourceEntry* e = FindEntry(screen, id);
    if (handle)
        *handle = e ? e->handle : nullptr;
    return e ? 0 : 1;
}

// Searches the tables of all screens. Null is refused because skipped entries and string groups
// share it. Two entries for one module share a handle too, and the first one found is returned.
const CVELT_ResourceEntry* CVELT_ResourceList::FindEntryByHandle(const void* handle) const
{
    if (!handle)
        return nullptr;
    for (int i = kSlots - 1; i >= 0; --i)
        for (const CVELT_ResourceEntry& e : m_slots[i].entries)
            if (e.handle == handle)
                return &e;
    return nullptr;
}

const CVELT_ResourceEntry* CVELT_ResourceList::FindAfter(const void* screen, std::uint32_t id,
                                                         std::uint32_t n) const
{
    for (int i = kSlots - 1; i >= 0; --i)
    {
        const Slot& s = m_slots[i];
        if (!s.used || s.screen != screen)
            continue;
        // Only the first table with the id is tried: from index 3 of 5 entries, n = 1 gives index
        // 4 and n = 2 gives null, without going on to another slot.
        for (std::size_t k = 0; k < s.entries.size(); ++k)
            if (s.entries[k].id == id)
                return k + n < s.entries.size() ? &s.entries[k + n] : nullptr;
    }
    return nullptr;
}

std::uint32_t CVELT_ResourceList::TableCount() const
{
    std::uint32_t n = 0;
    for (const Slot& s : m_slots)
        n += s.used ? 1 : 0;
    return n;
}
