/*
 * Checks which save folder PCSavePaths::Init picks as the environment changes, and that the folder
 * then exists. Around each test the fixture puts a scripted Os in the host's place and makes a
 * temporary root with a home folder in it. The test sets or removes the variables and calls Init
 * again after each change.
 */
#include "Platform/pc/PCSavePaths.h"

#include "Host/Null/NullOs.h"
#include "Host/Os.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>

namespace
{

namespace fs = std::filesystem;

// The save folder comes from the host's environment, so a scripted one decides it.
class SavePaths : public testing::Test
{
protected:
    void SetUp() override
    {
        root = fs::temp_directory_path() /
               ("kvt-savepaths-" + std::to_string(reinterpret_cast<std::uintptr_t>(this)));
        // The name comes from the fixture's address, which can repeat between runs, so leftovers
        // go first.
        fs::remove_all(root);
        fs::create_directories(root / "home");
        previous = host::SetOs(&os);
    }
    void TearDown() override
    {
        // The former Os goes back before `os` dies with the fixture.
        host::SetOs(previous);
        fs::remove_all(root);
    }
    host::NullOs os;
    host::Os* previous = nullptr;
    fs::path root;
};

TEST_F(SavePaths, DataHomeFirstThenHomeThenNone)
{
    os.SetEnv("XDG_DATA_HOME", (root / "data").string());
    os.SetEnv("HOME", (root / "home").string());
    EXPECT_EQ(PCSavePaths::Init("KVT French"),
              (root / "data" / "Corvane Games Saves" / "KVT French").string());
    EXPECT_TRUE(fs::is_directory(root / "data" / "Corvane Games Saves" / "KVT French"));

    // A relative XDG_DATA_HOME is ignored, as the base-directory rules say.
    os.SetEnv("XDG_DATA_HOME", "relative");
    EXPECT_EQ(PCSavePaths::Init(""),
              (root / "home" / ".local" / "share" / "Corvane Games Saves" / "KVT").string());

    os.UnsetEnv("XDG_DATA_HOME");
    os.UnsetEnv("HOME");
    testing::internal::CaptureStderr();
    EXPECT_EQ(PCSavePaths::Init("KVT"), "");
    EXPECT_NE(testing::internal::GetCapturedStderr().find("no documents folder"), std::string::npos);
}

} // namespace
