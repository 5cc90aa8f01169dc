// Loadsets: named groups of folders that load and release together.
//
// Each entry binds a resource category to a folder and names the heap that receives the folder's
// files; Load mounts every folder of a loadset through the resource manager, Unload releases
// them. The rows are constant data (LoadsetRows, also read by the default data set builder); the
// table turns them into per-loadset entry lists with mount handles at Init. Only the folders of
// the test stadium and the two test teams change at run time.
#pragma once

#include <cstdint>
#include <span>

class IMemory;
struct FolderMount;

// One constant row: loadset index, category, folder, heap id.
struct LoadsetRow
{
    int index;
    const char* category;
    const char* folder;
    int heap;
};

struct LoadsetName
{
    int index;
    const char* name;
};

std::span<const LoadsetRow> LoadsetRows();
std::span<const LoadsetName> LoadsetNames();

struct LoadsetEntry
{
    const char* category; // null ends a list
    const char* folder;
    std::uint32_t heap;
    FolderMount* mount;
};

enum LoadsetIndex
{
    LOADSET_SYSTEM = 1,
    LOADSET_TEST_STADIUM = 2,
    LOADSET_TEAM_TEST1 = 47,
    LOADSET_TEAM_TEST2 = 48,
    LOADSET_ANIM_CONTROL = 90,
    LOADSET_ANIMATION = 91,
    LOADSET_DATASTORE = 94,
    LOADSET_SCREENLIST = 95,
    LOADSET_CLI = 97,
    LOADSET_CUTSCENE_DEFNS = 98,
    LOADSET_LANGUAGE_INDEX = 107,
    LOADSET_LANGUAGE_ENGLISH = 108,
    LOADSET_FRONTEND_MATCH_SCRIPTS = 153,
    LOADSET_COUNT = 371
};

class LoadsetTable
{
public:
    static constexpr int kCount = LOADSET_COUNT;
    static constexpr int kFolderText = 256;

    static LoadsetTable& Get();

    virtual void Load(int index);
    virtual void Unload(int index);
    virtual void Reload(int index);
    virtual void UnloadAll();
    virtual ~LoadsetTable() = default;

    // Builds the lists from the rows and clears every handle (start state).
    void Init();
    // The first index whose name key equals key; 0 when none does.
    static int IndexOfKey(std::uint32_t key);
    // Points the test stadium's first four entries at folders of the named stadium.
    bool SetStadiumFolders(const char* stadium);
    // Points test team 0 or 1 at folders of the named team.
    bool SetTeamFolders(int team, const char* name);

    // Points a loadset's first entry at another folder (a text that outlives the table); false
    // for an index without a list.
    bool SetFirstFolder(int index, const char* folder);
    // The entries of a loadset (null for an index without a list).
    const LoadsetEntry* Entries(int index) const;
    std::uint32_t Key(int index) const;

    // The heap of a heap id (the heap manager's by default; tests replace it).
    using HeapResolver = IMemory* (*)(int heap);
    static void SetHeapResolver(HeapResolver resolver);

private:
    LoadsetEntry* lists_[kCount] = {};
    std::uint32_t keys_[kCount] = {};
    char stadiumText_[4][kFolderText] = {};
    char teamText_[2][4][kFolderText] = {};
};
