/*
 * Turns the constant loadset rows into null-terminated runs of entries packed in one static array,
 * then mounts and releases the folders of a run through the resource manager. Get builds the lists
 * on first use; Load stores a mount handle in each entry, and Unload clears it once the release is
 * queued. The folder setters only change an entry's text, so a folder that is already mounted
 * stays as it is until it is unloaded and loaded again.
 */
#include "Resource/Loadset.h"

#include "Common/NameHash.h"
#include "Memory/HeapManager.h"
#include "Resource/ResourceManager.h"

#include <cstdio>
#include <cstring>

namespace
{

// Rows stop being added once the array position, terminators included, reaches this limit; the
// extra kCount cells leave room for the terminators still to come.
constexpr std::size_t kMaxRows = 1024;
LoadsetEntry g_entries[kMaxRows + LoadsetTable::kCount];
bool g_built = false;

IMemory* DefaultHeap(int heap)
{
    return HeapManager::GetHeap(heap);
}
LoadsetTable::HeapResolver g_resolver = DefaultHeap;

// A single folder component that can go into a path: no separators or drive colon, not "." or "..".
bool FolderComponent(const char* text, std::size_t room)
{
    // The null and empty tests come first because strcmp and strpbrk need a real string.
    if (!text || !*text || std::strcmp(text, ".") == 0 || std::strcmp(text, "..") == 0)
        return false;
    if (std::strpbrk(text, "\\/:"))
        return false;
    return std::strlen(text) < room;
}

} // namespace

LoadsetTable& LoadsetTable::Get()
{
    static LoadsetTable table;
    if (!g_built)
        table.Init();
    return table;
}

// Handles are cleared without unmounting anything, so folders mounted before a second call can no
// longer be released through the table.
void LoadsetTable::Init()
{
    for (int i = 0; i < kCount; ++i)
    {
        lists_[i] = nullptr;
        keys_[i] = 0;
    }
    std::size_t at = 0;
    const std::span<const LoadsetRow> rows = LoadsetRows();
    // Named loadsets: each gets its list (an empty list is its terminator alone) and its key.
    for (const LoadsetName& n : LoadsetNames())
    {
        lists_[n.index] = &g_entries[at];
        keys_[n.index] = Crc32(n.name, static_cast<std::uint32_t>(std::strlen(n.name)), 0);
        // Rows may come in any order, as each name scans them all and keeps their relative order.
        // A loadset with two rows takes three cells, so the next list starts three further on.
        // Rows whose index has no name are left out.
        for (const LoadsetRow& r : rows)
            if (r.index == n.index && at < kMaxRows)
                g_entries[at++] =
                    LoadsetEntry{r.category, r.folder, static_cast<std::uint32_t>(r.heap), nullptr};
        g_entries[at++] = LoadsetEntry{nullptr, nullptr, 0, nullptr};
    }
    g_built = true;
}

void LoadsetTable::SetHeapResolver(HeapResolver resolver)
{
    g_resolver = resolver ? resolver : DefaultHeap;
}

const LoadsetEntry* LoadsetTable::Entries(int index) const
{
    return (index >= 0 && index < kCount) ? lists_[index] : nullptr;
}

std::uint32_t LoadsetTable::Key(int index) const
{
    return (index >= 0 && index < kCount) ? keys_[index] : 0;
}

// Indices without a name keep key 0, so looking up 0 gives the first of those.
int LoadsetTable::IndexOfKey(std::uint32_t key)
{
    const LoadsetTable& t = Get();
    for (int i = 0; i < kCount; ++i)
        if (t.keys_[i] == key)
            return i;
    return 0;
}

void LoadsetTable::Load(int index)
{
    if (index < 0 || index >= kCount || !lists_[index])
        return;
    bool skipped = false;
    for (LoadsetEntry* e = lists_[index]; e->category; ++e)
    {
        // Still mounted from an earlier Load: kept, so no handle is lost.
        if (e->mount)
        {
            skipped = true;
            continue;
        }
        // The heap is resolved here rather than in Init, so a new resolver applies to every later
        // mount. An entry left null is tried again by the next Load.
        e->mount =
            ResourceManager::MountFolder(e->category, e->folder, g_resolver(static_cast<int>(e->heap)));
    }
    if (skipped)
        ResourceManager::Print("resource", "LoadsetTable::Load WARNING loadset %d is already loaded\n",
                               index);
}

void LoadsetTable::Unload(int index)
{
    if (index < 0 || index >= kCount || !lists_[index])
        return;
    for (LoadsetEntry* e = lists_[index]; e->category; ++e)
    {
        if (!e->mount)
            continue;
        // A release that cannot be queued keeps the handle, so a later Unload can retry.
        if (ResourceManager::UnmountFolderQueued(e->mount))
            e->mount = nullptr;
    }
}

void LoadsetTable::Reload(int index)
{
    if (index < 0 || index >= kCount || !lists_[index])
        return;
    // Only the folder text is passed, and the returned handle replaces the stored one.
    for (LoadsetEntry* e = lists_[index]; e->category; ++e)
        e->mount = ResourceManager::ReloadFolder(e->folder);
}

void LoadsetTable::UnloadAll()
{
    for (int i = 0; i < kCount; ++i)
        if (lists_[i] && lists_[i]->category && lists_[i]->mount)
            Unload(i);
}

bool LoadsetTable::SetStadiumFolders(const char* stadium)
{
    static const char* const kFormats[4] = {"Stadium\\%s\\fx", "Stadium\\%s\\gfx", "Stadium\\%s\\game",
                                            "audio\\Stadium\\%s"};
    // At most 239 characters pass. The longest fixed text, "audio\Stadium\", adds 14 and the
    // terminator 1, making 254 of the 256 bytes.
    if (!FolderComponent(stadium, kFolderText - 16))
    {
        ResourceManager::Print("resource", "LoadsetTable::SetStadiumFolders WARNING bad stadium name\n");
        return false;
    }
    // Relies on the rows giving this loadset at least four entries.
    LoadsetEntry* e = lists_[LOADSET_TEST_STADIUM];
    for (int i = 0; i < 4; ++i)
    {
        std::snprintf(stadiumText_[i], kFolderText, kFormats[i], stadium);
        e[i].folder = stadiumText_[i];
    }
    return true;
}

bool LoadsetTable::SetFirstFolder(int index, const char* folder)
{
    // An empty list is refused too, since its first entry is the terminator.
    if (index < 0 || index >= kCount || !lists_[index] || !lists_[index][0].category || !folder)
        return false;
    lists_[index][0].folder = folder;
    return true;
}

bool LoadsetTable::SetTeamFolders(int team, const char* name)
{
    static const char* const kFormats[4] = {"Teams\\%s", "audio\\Teams\\%s", "Teams\\%s\\fx",
                                            "Teams\\%s\\Flags"};
    if (team != 0 && team != 1)
        return false;
    if (!FolderComponent(name, kFolderText - 16))
    {
        ResourceManager::Print("resource", "LoadsetTable::SetTeamFolders WARNING bad team name\n");
        return false;
    }
    LoadsetEntry* e = lists_[team == 0 ? LOADSET_TEAM_TEST1 : LOADSET_TEAM_TEST2];
    for (int i = 0; i < 4; ++i)
    {
        // Each team has its own four buffers, so setting one leaves the other's folders intact.
        std::snprintf(teamText_[team][i], kFolderText, kFormats[i], name);
        e[i].folder = teamText_[team][i];
    }
    return true;
}
