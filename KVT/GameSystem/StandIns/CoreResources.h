// The resources service over the real resource manager. The loadsets the core itself loads (and
// the names start-up looks up) are listed here, with the runtime folders of the test stadium and
// teams; every other loadset comes from the game's loadset table. Loading a loadset mounts its
// folders through the resource manager, which reads a folder as its .ccd package or, when there
// is none, as a loose folder.
#pragma once

#include "Core/GameServices.h"

#include <cstdint>

struct FolderMount;

class CoreResources final : public ResourceService
{
public:
    static CoreResources& Get();

    void Submit(ResourceRequest* request, const char* category, const char* fileName) override;
    void Release(ResourceRequest* request) override;
    void LoadLoadset(std::uint32_t index) override;
    void UnloadLoadset(std::uint32_t index) override;
    void WaitForLoads() override;
    std::uint32_t IndexOfKey(std::uint32_t key) override;
    void SetStadiumFolders(const char* name) override;
    void SetTeamFolders(int team, const char* name) override;
    const char* EntryFolder(std::uint32_t loadset, int entry) override;
    bool FileExists(const char* path) override;
    // Forgets every mount handle and runtime folder (start state).
    void Reset();
    // Forgets the mount handles only (after the resource manager was reset).
    void ForgetMounts();
};
