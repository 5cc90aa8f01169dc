#include "GameSystem/GameRunFixture.h"
#include "GameUpdate/Animation/AnimSys/Code/AnimSys.h"

#include <gtest/gtest.h>

#include <string>

namespace
{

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
    EXPECT_EQ(Occurrences(out, "Exit Functions Processed"), 1u);
    EXPECT_EQ(
        Occurrences(out,
                    "\n*************************\n1 Exit Functions Processed\n*************************\n\n"),
        1u);
    EXPECT_TRUE(run.leaks.empty()) << run.leaks.front();
}

} // namespace
