// Shared set-up of the resource tests: a temporary data root, the file library, the manager with
// its own name allocator, a heap for the folders, and requests that record what they are told.
#pragma once

#include "LowLevel/File.h"
#include "Resource/ResourceManager.h"
#include "datawriters/PackageWriter.h"
#include "support/FilesTestDouble.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

// Stands in for a game request and keeps a record of what the manager tells it. The bytes are
// copied into contents, so a test can still compare them after the folder's memory has gone back
// to the heap.
class RecordingRequest : public ResourceRequest
{
public:
    void OnLoad(void* d, std::uint32_t s) override
    {
        data = d;
        size = s;
        ++loads;
        contents.assign(static_cast<const char*>(d), static_cast<const char*>(d) + s);
        // The callback runs last, when the counters and contents are already set, so it may
        // release this request or submit others.
        if (onLoad)
            onLoad(this);
    }
    bool OnUnload() override
    {
        ++unloads;
        // Refusing keeps data and size as they are. Each further ask still raises unloads, which
        // is how a test sees that the manager asks again.
        if (!letGo)
            return false;
        data = nullptr;
        size = 0;
        return true;
    }
    int loads = 0;
    int unloads = 0;
    bool letGo = true;
    std::string contents;
    void (*onLoad)(RecordingRequest*) = nullptr;
};

class ResourceTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        host::FilesSetDataRoot(folder.Path());
        ASSERT_TRUE(FILESYS_init(64, 0, 64));
        ResourceManager::Reset();
        ResourceManager::SetAllocator(&names);
    }
    void TearDown() override
    {
        // The manager is reset while names is still its allocator, and only then let go of it,
        // because names dies with the fixture.
        ResourceManager::Reset();
        ResourceManager::SetAllocator(nullptr);
        FILESYS_shutdown();
        host::FilesSetDataRoot(host::FilesCurrentDirectory());
    }

    // Writes name.ccd from the tree (with options) into the data root.
    void WritePackage(const std::string& name, const PackageTreeFolder& tree,
                      PackageWriteOptions options = {})
    {
        std::vector<std::uint8_t> bytes;
        std::string error;
        // A failed assertion here leaves only this helper, so the package is not written and the
        // calling test runs on.
        ASSERT_TRUE(PackageWrite(tree, options, &bytes, &error)) << error;
        folder.Write(name + ".ccd", bytes);
    }

    FolderMount* MountAndWait(const char* category, const char* name)
    {
        FolderMount* m = ResourceManager::MountFolder(category, name, &heap);
        ResourceManager::WaitForLoads();
        return m;
    }

    void Unmount(FolderMount* m)
    {
        ResourceManager::UnmountFolder(m);
        ResourceManager::WaitForLoads();
    }

    // Names of the files a folder registered, in registration order.
    static std::vector<std::string> Registered(const FolderMount* m)
    {
        // Each name goes in at the front, which turns the list round: files linked c, b, a come
        // out as a, b, c.
        std::vector<std::string> out;
        for (const FileEntry* e = m->files; e; e = e->next)
            out.insert(out.begin(), e->name->text);
        return out;
    }

    void Submit(RecordingRequest& r, const char* category, const char* file)
    {
        ResourceManager::SubmitRequest(&r, category, file);
    }

    FilesTempFolder folder;
    FilesTestMemory names;
    FilesTestMemory heap;
};

inline PackageTreeFolder FlatTree(std::vector<std::pair<std::string, std::string>> files)
{
    PackageTreeFolder root;
    for (auto& [n, c] : files)
        root.files.push_back({n, std::vector<std::uint8_t>(c.begin(), c.end())});
    return root;
}
