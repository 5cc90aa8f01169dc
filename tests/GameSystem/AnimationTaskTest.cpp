/*
 * Runs a whole in-process game to watch the animation library start and stop, then separately
 * loads the animation set that the default data set writer produces. The first test polls the
 * library's state from the frame callback and reads the captured standard output once the run has
 * returned. The second brings the library up itself on a counting allocator, and destroys the set
 * before shutdown so that the live count can come back to zero.
 */
#include "GameSystem/GameRunFixture.h"
#include "DataSet.h"
#include "GameUpdate/Animation/AnimSys/Code/AnimSys.h"
#include "GameUpdate/Animation/AnimSys/Code/CFAnimSet.h"
#include "support/CoreTestMemory.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>

namespace
{

// The search resumes one character past the last hit, so overlapping matches count: "aa" in "aaa"
// gives 2.
std::size_t Occurrences(const std::string& text, const std::string& part)
{
    std::size_t n = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++n;
    return n;
}

// The ANIMATION task starts the animation library at its Init and takes it down at its
// Shutdown, which prints the exit banner once, while the task's heap still exists.
TEST(AnimationTask, RunStartsTheAnimationLibraryAndShutdownPrintsItsBannerOnce)
{
    GameRun run;
    bool upDuringRun = false;
    run.onFrame = [&](int) { upDuringRun = upDuringRun || AnimSys_IsUp(); };
    testing::internal::CaptureStdout();
    const int status = run.Run();
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(status, 0);
    EXPECT_TRUE(upDuringRun);
    EXPECT_FALSE(AnimSys_IsUp());
    // The short text would also match a banner with another count; the full text below pins that
    // count to 1.
    EXPECT_EQ(Occurrences(out, "Exit Functions Processed"), 1u);
    EXPECT_EQ(
        Occurrences(out,
                    "\n*************************\n1 Exit Functions Processed\n*************************\n\n"),
        1u);
    EXPECT_TRUE(run.leaks.empty()) << run.leaks.front();
}

// The default data set's animation set loads with its three animations.
TEST(AnimationTask, DefaultDataSetHoldsTheDemoSet)
{
    namespace fs = std::filesystem;
    const fs::path dir = fs::temp_directory_path() / ("kvt-anim-" + std::to_string(std::random_device{}()));
    std::string error;
    ASSERT_EQ(DataSetWrite(dir.string(), DataSetOptions{}, error), kDataSetOk) << error;
    std::ifstream f(dir / "root" / "Anims" / "Demo.FAs", std::ios::binary);
    const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(f)),
                                          std::istreambuf_iterator<char>());
    // The load works from the vector, so the folder can go before the assertions that might end
    // the test early.
    fs::remove_all(dir);
    CoreCountingMemory memory;
    ASSERT_TRUE(AnimSys_Init(&memory, 0));
    CFAnimSet* set = CFAnimSet::LoadFromBytes(bytes, "Demo.FAs");
    ASSERT_NE(set, nullptr);
    EXPECT_STREQ(set->name.Get(), "Demo");
    ASSERT_EQ(set->GetModelAnimCount(), 3u);
    const char* names[] = {"Idle", "Wave", "Spin"};
    // Index of the last frame, counted from 0: 59 stands for 60 frames.
    const std::uint32_t last[] = {59, 30, 40};
    for (std::uint32_t i = 0; i < 3; ++i)
    {
        const CFModelAnim& a = *set->GetModelAnim(i);
        EXPECT_STREQ(a.name.Get(), names[i]);
        EXPECT_EQ(a.lastFrame - a.firstFrame + 1, last[i] + 1);
        EXPECT_EQ(a.frameRate, 30.0f);
        EXPECT_GT(a.groups[0].TrackCount(), 0u);
    }
    EXPECT_EQ(set->GetModelAnim(1)->weightTrackCount, 1);
    EXPECT_TRUE(set->GetModelAnim(2)->HasRootMotion());
    CFAnimSet::Destroy(set);
    testing::internal::CaptureStdout();
    AnimSys_Shutdown();
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(memory.Live(), 0u);
}

} // namespace
