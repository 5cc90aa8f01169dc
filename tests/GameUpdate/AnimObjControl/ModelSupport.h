// Shared by the model tests: skeletons and sets served by the resource manager from a loose
// folder "anims" mounted in category "animation", with the real ".SKL" handler.
#pragma once

#include "ObjectSupport.h"

#include "GameUpdate/AnimObjControl/AnimationModel.h"
#include "GameUpdate/Animation/AnimSys/AnimSetCache/AnimSetCache.h"
#include "support/FolderMountTest.h"

class ModelFilesTest : public FolderMountTest<PlaybackTest>
{
protected:
    ModelFilesTest() : FolderMountTest("animation", "anims") {}

    void SetUp() override
    {
        FolderMountTest::SetUp();
        ResourceManager::RegisterFileType(".SKL", &SkeletonImageHandler::Get(), 0);
        folder.Write("anims/Body.skl", SkeletonBytes(SmallBody()));
        folder.Write("anims/Ramps.FAs", Pack(RampSet()));
    }
    void TearDown() override
    {
        models.clear();
        AnimSetCache::ReleaseAll();
        FolderMountTest::TearDown();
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

    std::vector<std::unique_ptr<AnimationModel>> models;
};
