// CVELT_ResourceList: the textures, fonts, string groups, modules, models and raw files that the
// screens' modules declare, held per screen in 7 table slots.
//
// A table is an array of 28-byte entries in a module's window, ended by an entry whose id is 0:
// {id, category, name, type, handle, extra, chooser}, the pointers script addresses into the
// module. AddTable reads each entry through the script space inside the module's window, runs a
// chooser's function in the module to pick one of its 16-byte rows, and loads the entry through
// its type. The handles are kept on the host side beside a copy of each entry's names. An entry
// that cannot be read (a name outside the window, a row past the module, a font block of more
// than 96 codes, no font instance free) is skipped with one trace line: it has a null handle and
// counts as loaded. A table that reaches the window's end without its end entry keeps the entries
// up to there.
#pragma once

#include "Resource/ResourceRequest.h"

#include <cstdint>
#include <string>
#include <vector>

class CVELT_ScriptModule;
class CVELT_FrontendManager;

struct CVELT_ResourceEntry
{
    enum Type : std::uint32_t
    {
        kTexture = 0,
        kFont = 1,
        kStringGroup = 2,
        kModule = 3,
        kModel = 4,
        kRaw = 5,
        kNone = 6,
    };

    std::uint32_t id = 0;
    std::string category;
    std::string name;
    std::uint32_t type = kNone;
    void* handle = nullptr;  // what the entry stands for once loaded (null: skipped or none)
    std::uint32_t value = 0; // a string group's id
    std::uint32_t extra = 0; // script address of the type's block
    bool skipped = false;
};

// A raw file of a type-5 entry: its bytes once they arrived.
class CVELT_RawFile final : public ResourceRequest
{
public:
    void OnLoad(void* bytes, std::uint32_t bytesSize) override
    {
        data = bytes;
        size = bytesSize;
    }
    bool OnUnload() override
    {
        data = nullptr;
        size = 0;
        return true;
    }
};

class CVELT_ResourceList
{
public:
    static constexpr int kSlots = 7;

    CVELT_ResourceList() = default;
    ~CVELT_ResourceList() { ReleaseAll(); }
    CVELT_ResourceList(const CVELT_ResourceList&) = delete;
    CVELT_ResourceList& operator=(const CVELT_ResourceList&) = delete;

    // Loads a table at a script address of the module, owned by a screen (any key). 0, or 1 when
    // all 7 slots are taken (nothing loads).
    std::uint32_t AddTable(std::uint32_t table, CVELT_ScriptModule* module, const void* screen);
    // 0 when every entry of the screen's tables is loaded, else 1.
    std::uint32_t AreLoaded(const void* screen);
    void ReleaseScreen(const void* screen);
    void ReleaseAll();
    // 0 and the handle of the first entry with the id in the screen's slots (7 down to 1), or 1.
    std::uint32_t Find(const void* screen, std::uint32_t id, void** handle) const;
    const CVELT_ResourceEntry* FindEntry(const void* screen, std::uint32_t id) const;
    const CVELT_ResourceEntry* FindEntryByHandle(const void* handle) const;
    // The entry n places after the screen's entry with the id in the same table, or null.
    const CVELT_ResourceEntry* FindAfter(const void* screen, std::uint32_t id, std::uint32_t n) const;
    // Whether an entry's resource has arrived.
    bool IsLoaded(const CVELT_ResourceEntry& entry) const;
    std::uint32_t TableCount() const;

private:
    struct Slot
    {
        bool used = false;
        const void* screen = nullptr;
        CVELT_ScriptModule* module = nullptr;
        std::vector<CVELT_ResourceEntry> entries;
        std::uint32_t lastTraceMs = 0;
        bool traced = false;
    };

    bool ReadEntry(CVELT_ScriptModule* module, std::uint32_t at, CVELT_ResourceEntry& out, bool* end);
    void Load(CVELT_ResourceEntry& entry, CVELT_ScriptModule* module);
    void Free(CVELT_ResourceEntry& entry);

    Slot m_slots[kSlots];
};
