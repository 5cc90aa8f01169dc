/*
 * Loads animation sets from files in a mounted folder and checks what ties a set to its file. A
 * missing file gives a status and no print, a set that still holds its file request is emptied
 * when the folder is unmounted, and a set without a mapped block holds no request. Files are
 * written before Mount, and loaded sets go into the sets list so that TearDown can destroy them.
 */
#include "GameUpdate/Animation/AnimTestSupport.h"
#include "support/FolderMountTest.h"

#include <gtest/gtest.h>

namespace
{

// Sets loaded through the resource manager from a loose folder of a temporary data root.
class AnimFileRequests : public FolderMountTest<AnimLibTest>
{
protected:
    AnimFileRequests() : FolderMountTest("animation", "anims") {}

    void SetUp() override
    {
        FolderMountTest::SetUp();
        AnimSys_SetFileCategory("animation");
    }
    void TearDown() override
    {
        // The list is emptied along with the sets, so the base teardown finds no pointer to a
        // destroyed one.
        for (CFAnimSet* s : sets)
            CFAnimSet::Destroy(s);
        sets.clear();
        FolderMountTest::TearDown();
    }
};

TEST_F(AnimFileRequests, FetchingAFileThatIsNotThereGivesMinusOne)
{
    Mount();
    // Starts as its own address, so the null seen afterwards must have been written by the failed
    // fetch.
    const void* data = &data;
    std::uint32_t size = 5;
    EXPECT_EQ(AnimSys_FetchFile("Missing.FAs", &data, &size), -1);
    EXPECT_EQ(data, nullptr);
    CFAnimSet::LoadStatus status;
    EXPECT_EQ(CFAnimSet::Load("Missing.FAs", &status), nullptr);
    EXPECT_EQ(status, CFAnimSet::LoadStatus::kMissing);
    EXPECT_TRUE(print.lines().empty());
}

TEST_F(AnimFileRequests, UnmountingTheFolderEmptiesTheSetBeforeItsBytesGo)
{
    AnimSetDesc desc = AnimOneGroup(kAnimCodecNoCompress3, {AnimTrack(0, {{0, {1, 2, 3}}})}, 0, 0);
    desc.anims[0].visibility.push_back({0, {0}});
    folder.Write("anims/Demo.FAs", Pack(desc));
    Mount();
    CFAnimSet* set = CFAnimSet::Load("Demo.FAs");
    ASSERT_NE(set, nullptr) << print.All();
    sets.push_back(set);
    ASSERT_NE(set->request, nullptr);
    EXPECT_TRUE(set->request->submitted);
    int told = 0;
    // The handler captures nothing, so the counter reaches it through the user pointer.
    set->unloadUser = &told;
    set->unloadHandler = [](CFAnimSet* s, void* user)
    {
        ++*static_cast<int*>(user);
        EXPECT_EQ(s->GetModelAnim(0)->groups[0].TrackCount(), 0u) << "emptied before the owner hears";
    };
    Unmount();
    EXPECT_EQ(told, 1);
    // The set outlives its bytes and can still be evaluated. With its tracks gone it must report
    // nothing, mark no node as written and leave r[0].x at 0.
    std::vector<Vec3> r(4), t(4), s(4);
    NodeBitSet* visible = NodeBitSet_New(4);
    visible->SetAll();
    AnimSys_ClearNodeWritten();
    bool reported = false;
    set->GetModelAnim(0)->Evaluate(r, t, s, visible, {}, 0.0f, kBlendReplace, {}, nullptr, nullptr, nullptr,
                                   &reported);
    EXPECT_FALSE(reported);
    EXPECT_EQ(r[0].x, 0.0f);
    EXPECT_EQ(AnimSys_NodeWritten()[0], 0);
    NodeBitSet_Delete(visible);
}

TEST_F(AnimFileRequests, ATriggerOnlyFileHoldsNoRequest)
{
    // A set without a mapped block copies its stream and lets the file go at once.
    AnimSetDesc desc;
    desc.name = "Empty";
    folder.Write("anims/Empty.FAs", Pack(desc));
    Mount();
    CFAnimSet* set = CFAnimSet::Load("Empty.FAs");
    ASSERT_NE(set, nullptr) << print.All();
    sets.push_back(set);
    EXPECT_EQ(set->request, nullptr);
    EXPECT_STREQ(set->name.Get(), "Empty");
}

} // namespace
