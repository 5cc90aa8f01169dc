// What vsorun and vsodump --link set up: the file library and the resource manager over the
// working directory, the DataStore and script-manager pools from a heap of their own, opened in
// the tool's own script space, module images in a second heap, and the native tables asked for.
// A module file is loaded from its folder, mounted loose under the category "Test".
#pragma once

#include "Memory/CHeap.h"
#include "Memory/MallocMemory.h"
#include "VELT/Script/ScriptSpace.h"

#include <cstdint>
#include <memory>
#include <string>

class CVELT_ScriptModule;
struct FolderMount;

// The reason a tool gives for a module that did not load or link with STATUS.
std::string LinkRefusal(std::uint32_t status);

enum class VsoNatives
{
    All,  // the front end's table, then the test table
    Data, // the front end's table
    None,
};

class VsoSession
{
public:
    VsoSession();
    ~VsoSession();
    VsoSession(const VsoSession&) = delete;
    VsoSession& operator=(const VsoSession&) = delete;

    // The data root is ROOT, or the working directory when ROOT is empty.
    bool Start(VsoNatives natives, const std::string& root = {});
    // Loads and links the file: the link status (0x80040025 and the like), or the status of a file
    // that did not arrive.
    std::uint32_t Load(const std::string& file);
    CVELT_ScriptModule* Module() const { return m_module; }
    ScriptSpace& Space() { return *m_space; }

private:
    MallocMemory m_malloc;
    CHeap m_pools;
    CHeap m_images;
    std::unique_ptr<ScriptSpace> m_space = std::make_unique<ScriptSpace>();
    void* m_dataPool = nullptr;
    void* m_scriptPool = nullptr;
    FolderMount* m_mount = nullptr;
    CVELT_ScriptModule* m_module = nullptr;
    bool m_started = false;
};
