#include "GameSystem/StandIns/CoreResources.h"

#include "Common/NameHash.h"
#include "Host/Files.h"
#include "Memory/HeapManager.h"
#include "Resource/Loadset.h"
#include "Resource/ResourceManager.h"

#include <cstdio>
#include <cstring>

namespace
{

constexpr int kEntries = 13;
constexpr int kFolderBytes = 256;

struct Entry
{
    const char* category;
    const char* folder; // null: a runtime folder buffer
    int heap;
};

struct Loadset
{
    std::uint32_t index;
    const char* name;
    Entry entries[kEntries];
};

// Runtime folders: the test stadium's first four entries and both test teams' four.
char g_stadium[4][kFolderBytes];
char g_teams[2][4][kFolderBytes];

const Loadset kLoadsets[] = {
    {1,
     "LOADSET_SYSTEM",
     {{"system", "ROOT\\system", HEAP_DATA},
      {"audio", "audio\\cats", HEAP_AUDIO},
      {"audio", "root\\audio\\cli", HEAP_AUDIO},
      {"GameSpchEvt", "Audio\\SpchCmn\\Game", HEAP_AUDIO},
      {"FESpchEvt", "Audio\\SpchCmn\\FE", HEAP_AUDIO},
      {"Speech", "audio\\Speech", HEAP_AUDIO},
      {"MCSpeech1", "audio\\Speech\\Voice\\MC1", HEAP_AUDIO},
      {"MCSpeech2", "audio\\Speech\\Voice\\MC2", HEAP_AUDIO},
      {"CCSpeech1", "audio\\Speech\\Voice\\CC1", HEAP_AUDIO},
      {"CCSpeech2", "audio\\Speech\\Voice\\CC2", HEAP_AUDIO},
      {"CCSpeech3", "audio\\Speech\\Voice\\CC3", HEAP_AUDIO},
      {"CCSpeech4", "audio\\Speech\\Voice\\CC4", HEAP_AUDIO},
      {"ChallSpeech", "audio\\Speech\\Chall", HEAP_AUDIO}}},
    {2, "LOADSET_TEST_STADIUM", {}},
    {47, "LOADSET_TEAM_TEST1", {}},
    {48, "LOADSET_TEAM_TEST2", {}},
    {94, "LOADSET_DATASTORE", {{"DataStr", "DataStr", HEAP_SYSTEM}}},
    {95, "LOADSET_SCREENLIST", {{"ScrnLst", "Frontend\\ScrnLst", HEAP_SYSTEM}}},
    {97, "LOADSET_CLI", {{"CLI", "root\\cli", HEAP_SYSTEM}}},
    {107, "LOADSET_LANGUAGE_INDEX", {{"Languages", "Language", HEAP_SYSTEM}}},
};

// Names start-up looks up by key, with their indexes in the game's loadset table.
const struct
{
    const char* name;
    std::uint32_t index;
} kNames[] = {
    {"LOADSET_FRONTEND_FONTS_LATIN", 127},
    {"LOADSET_FRONTEND_FONTS_JAPANESE", 129},
    {"LOADSET_BOXCOVERS_ENGLISH", 134},
    {"LOADSET_BOXCOVERS_FRENCH", 135},
    {"LOADSET_BOXCOVERS_JAPANESE", 152},
    {"LOADSET_FRONTEND_PREFLOW_LICENCE_ENGLISH", 154},
    {"LOADSET_FRONTEND_PREFLOW_LICENCE_FRENCH", 155},
    {"LOADSET_FRONTEND_PREFLOW_LICENCE_FRENCH_CAN", 156},
    {"LOADSET_FRONTEND_PREFLOW_LICENCE_JAPANESE", 173},
    {"LOADSET_FRONTEND_LOGO_ENGLISH", 332},
    {"LOADSET_FRONTEND_LOGO_FRENCH", 333},
    {"LOADSET_FRONTEND_LOGO_JAPANESE", 350},
    {"LOADSET_FRONTEND_LEFT_STICK_ENGLISH", 351},
};

// Mount handles by loadset (of kLoadsets) and entry.
FolderMount* g_mounts[sizeof kLoadsets / sizeof kLoadsets[0]][kEntries];

int Find(std::uint32_t index)
{
    for (std::size_t i = 0; i < sizeof kLoadsets / sizeof kLoadsets[0]; ++i)
        if (kLoadsets[i].index == index)
            return static_cast<int>(i);
    return -1;
}

// The entries of a loadset, runtime ones included: (category, folder, heap) or false past the end.
bool EntryAt(int at, int e, const char*& category, const char*& folder, int& heap)
{
    const std::uint32_t index = kLoadsets[at].index;
    if (index == LOADSET_TEST_STADIUM)
    {
        static const Entry kStadium[kEntries] = {{"fx", nullptr, HEAP_DATA},
                                                 {"stadium", nullptr, HEAP_DATA},
                                                 {"stadium", nullptr, HEAP_DATA},
                                                 {"audio", nullptr, HEAP_AUDIO},
                                                 {"music", "audio\\music\\Intl", HEAP_AUDIO},
                                                 {"fx", "Stadium\\Common\\fx", HEAP_DATA},
                                                 {"stadium", "Stadium\\Common\\gfx", HEAP_DATA}};
        category = kStadium[e].category;
        folder = e < 4 ? g_stadium[e] : kStadium[e].folder;
        heap = kStadium[e].heap;
        return e < kEntries;
    }
    if (index == LOADSET_TEAM_TEST1 || index == LOADSET_TEAM_TEST2)
    {
        if (e >= 4)
            return false;
        const int team = static_cast<int>(index - LOADSET_TEAM_TEST1);
        static const char* const kCategories[2] = {"team1", "team2"};
        category = e == 2 ? "fx" : kCategories[team];
        folder = g_teams[team][e];
        heap = e == 1 ? HEAP_AUDIO : HEAP_DATA;
        return true;
    }
    const Entry& entry = kLoadsets[at].entries[e];
    if (!entry.category)
        return false;
    category = entry.category;
    folder = entry.folder;
    heap = entry.heap;
    return true;
}

} // namespace

CoreResources& CoreResources::Get()
{
    static CoreResources instance;
    return instance;
}

void CoreResources::Submit(ResourceRequest* request, const char* category, const char* fileName)
{
    ResourceManager::SubmitRequest(request, category, fileName);
}

void CoreResources::Release(ResourceRequest* request)
{
    ResourceManager::ReleaseFile(request);
}

void CoreResources::LoadLoadset(std::uint32_t index)
{
    const int at = Find(index);
    if (at < 0)
    {
        // The loadsets the core does not list itself (the match batch among them) come from the
        // game's loadset table.
        if (index > 0 && index < LoadsetTable::kCount)
            LoadsetTable::Get().Load(static_cast<int>(index));
        return;
    }
    for (int e = 0; e < kEntries; ++e)
    {
        const char* category = nullptr;
        const char* folder = nullptr;
        int heap = HEAP_DATA;
        if (!EntryAt(at, e, category, folder, heap))
            break;
        if (!folder || !folder[0])
            continue;
        g_mounts[at][e] = ResourceManager::MountFolder(category, folder, HeapManager::GetHeap(heap));
    }
}

void CoreResources::UnloadLoadset(std::uint32_t index)
{
    const int at = Find(index);
    if (at < 0)
    {
        if (index > 0 && index < LoadsetTable::kCount)
            LoadsetTable::Get().Unload(static_cast<int>(index));
        return;
    }
    for (FolderMount*& mount : g_mounts[at])
        if (mount)
        {
            ResourceManager::UnmountFolder(mount);
            mount = nullptr;
        }
}

void CoreResources::WaitForLoads()
{
    ResourceManager::WaitForLoads();
}

std::uint32_t CoreResources::IndexOfKey(std::uint32_t key)
{
    if (key == 0)
        return 0;
    for (const Loadset& l : kLoadsets)
        if (Crc32_Key(l.name) == key)
            return l.index;
    for (const auto& n : kNames)
        if (Crc32_Key(n.name) == key)
            return n.index;
    return static_cast<std::uint32_t>(LoadsetTable::IndexOfKey(key));
}

void CoreResources::SetStadiumFolders(const char* name)
{
    static const char* const kFormats[4] = {"Stadium\\%s\\fx", "Stadium\\%s\\gfx", "Stadium\\%s\\game",
                                            "audio\\Stadium\\%s"};
    for (int i = 0; i < 4; ++i)
        std::snprintf(g_stadium[i], sizeof g_stadium[i], kFormats[i], name);
}

void CoreResources::SetTeamFolders(int team, const char* name)
{
    if (team != 0 && team != 1)
        return;
    static const char* const kFormats[4] = {"Teams\\%s", "audio\\Teams\\%s", "Teams\\%s\\fx",
                                            "Teams\\%s\\Flags"};
    for (int i = 0; i < 4; ++i)
        std::snprintf(g_teams[team][i], sizeof g_teams[team][i], kFormats[i], name);
}

const char* CoreResources::EntryFolder(std::uint32_t loadset, int entry)
{
    const int at = Find(loadset);
    const char* category = nullptr;
    const char* folder = nullptr;
    int heap = 0;
    if (at < 0 || entry < 0 || !EntryAt(at, entry, category, folder, heap))
        return nullptr;
    return folder;
}

bool CoreResources::FileExists(const char* path)
{
    return !host::FilesResolve(path ? path : "").empty();
}

void CoreResources::ForgetMounts()
{
    std::memset(g_mounts, 0, sizeof g_mounts);
    LoadsetTable::Get().Init();
}

void CoreResources::Reset()
{
    std::memset(g_mounts, 0, sizeof g_mounts);
    LoadsetTable::Get().Init();
    std::memset(g_stadium, 0, sizeof g_stadium);
    std::memset(g_teams, 0, sizeof g_teams);
}
