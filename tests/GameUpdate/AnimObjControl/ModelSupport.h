// Shared by the model tests: skeletons and sets served by the resource manager from a loose
// folder "anims" mounted in category "animation", with the real ".SKL" handler.
#pragma once

#include "ObjectSupport.h"

#include "GameUpdate/AnimObjControl/AnimationModel.h"
#include "GameUpdate/Animation/AnimSys/AnimSetCache/AnimSetCache.h"
#include "Host/Files.h"
#include "LowLevel/File.h"
#include "Resource/ResourceManager.h"
#include "support/FilesTestDouble.h"

class ModelFilesTest : public PlaybackTest
{
protected:
    void SetUp() override
    {
        PlaybackTest::SetUp();
        host::FilesSetDataRoot(folder.Path());
        ASSERT_TRUE(FILESYS_init(64, 0, 64));
        ResourceManager::Reset();
        ResourceManager::SetAllocator(&names);
        ResourceManager::RegisterFileType(".SKL", &SkeletonImageHandler::Get(), 0);
        folder.Write("anims/Body.skl", SkeletonBytes(SmallBody()));
        folder.Write("anims/Ramps.FAs", Pack(RampSet()));
    }
    void TearDown() override
    {
        models.clear();
        AnimSetCache::ReleaseAll();
        if (mount)
            Unmount();
        ResourceManager::Reset();
        ResourceManager::SetAllocator(nullptr);
        FILESYS_shutdown();
        host::FilesSetDataRoot(host::FilesCurrentDirectory());
        PlaybackTest::TearDown();
    }
    void Mount()
    {
        mount = ResourceManager::MountFolder("animation", "anims", &heap);
        ResourceManager::WaitForLoads();
    }
    void Unmount()
    {
        ResourceManager::UnmountFolder(mount);
        ResourceManager::WaitForLoads();
        mount = nullptr;
    }
    template <class T>
    T& Make(const char* skeleton = "Body.skl", const char* anims = "Ramps.FAs", bool wait = false,
            const char* package = "animation")
    {
        models.push_back(std::make_unique<T>(skeleton, anims, package, package, wait));
        return static_cast<T&>(*models.back());
    }
    // A bound prop on Body.skl with Ramps.FAs.
    PropModel& BoundProp()
    {
        if (!mount)
            Mount();
        PropModel& p = Make<PropModel>();
        p.BindResources();
        EXPECT_TRUE(p.IsBound());
        return p;
    }
    float LastTime(const AnimationModel& m) const
    {
        return m.animObject.GetChannelTime(m.animObject.lastChannel);
    }

    FilesTempFolder folder;
    FilesTestMemory names;
    FilesTestMemory heap;
    FolderMount* mount = nullptr;
    std::vector<std::unique_ptr<AnimationModel>> models;
};
