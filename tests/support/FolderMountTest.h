// Files served by the resource manager from a loose folder of a temporary data root, mounted in
// the category the fixture names: the file system and the manager are brought up over the fixture
// Base, and the folder is unmounted (when mounted) before they go.
#pragma once

#include "Host/Files.h"
#include "LowLevel/File.h"
#include "Resource/ResourceManager.h"
#include "support/FilesTestDouble.h"

#include <gtest/gtest.h>

template <class Base = ::testing::Test> class FolderMountTest : public Base
{
protected:
    // Mount() mounts the data root's folder `path` in `category`.
    FolderMountTest(const char* category, const char* path) : category_(category), path_(path) {}

    void SetUp() override
    {
        Base::SetUp();
        host::FilesSetDataRoot(folder.Path());
        ASSERT_TRUE(FILESYS_init(64, 0, 64));
        ResourceManager::Reset();
        ResourceManager::SetAllocator(&names);
    }
    // Runs after the fixture's own clean-up, which lets go of what the folder's files hold.
    void TearDown() override
    {
        if (mount)
            Unmount();
        ResourceManager::Reset();
        ResourceManager::SetAllocator(nullptr);
        FILESYS_shutdown();
        host::FilesSetDataRoot(host::FilesCurrentDirectory());
        Base::TearDown();
    }
    void Mount()
    {
        mount = ResourceManager::MountFolder(category_, path_, &heap);
        ResourceManager::WaitForLoads();
    }
    void Unmount()
    {
        ResourceManager::UnmountFolder(mount);
        ResourceManager::WaitForLoads();
        mount = nullptr;
    }

    FilesTempFolder folder;
    FilesTestMemory names;
    FilesTestMemory heap;
    FolderMount* mount = nullptr;

private:
    const char* category_;
    const char* path_;
};
