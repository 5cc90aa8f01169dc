// The on-screen keyboard's sprite and font files at start-up: each one that is missing, empty or cut
// short gets one line naming it once the loads are through, as the card does, and the run goes on.
#include "GameSystem/GameRunFixture.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

namespace
{

TEST(ImeFiles, AMissingOrBrokenSpriteOrFontFileIsNamedOnce)
{
    const struct
    {
        const char* what;
        const char* file;
        int keep;         // bytes left in the file; -1 removes it, -2 leaves it whole
        const char* line; // how the line starts; null for no line
    } kCases[] = {
        {"whole files", "IME_Minimal.fsh", -2, nullptr},
        {"sprites removed", "IME_Minimal.fsh", -1,
         "IME: \"IME_Minimal.fsh\" not found in category \"system\""},
        // Not a shape file: the render system's shape handler does not take it in.
        {"sprites empty", "IME_Minimal.fsh", 0, "IME: \"IME_Minimal.fsh\" not found in category \"system\""},
        {"sprites cut short", "IME_Minimal.fsh", 300,
         "IME: \"IME_Minimal.fsh\" refused in category \"system\""},
        {"font removed", "IMEFont.ffn", -1, "IME: \"IMEFont.ffn\" not found in category \"system\""},
        {"font empty", "IMEFont.ffn", 0, "IME: \"IMEFont.ffn\" refused in category \"system\""},
        {"font cut short", "IMEFont.ffn", 40, "IME: \"IMEFont.ffn\" refused in category \"system\""},
    };
    for (const auto& c : kCases)
    {
        SCOPED_TRACE(c.what);
        GameRun run;
        const std::filesystem::path file = run.data / "root" / "system" / c.file;
        ASSERT_TRUE(std::filesystem::exists(file));
        if (c.keep == -1)
            std::filesystem::remove(file);
        else if (c.keep >= 0)
            std::filesystem::resize_file(file, static_cast<std::uintmax_t>(c.keep));
        testing::internal::CaptureStderr();
        const int status = run.Run();
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(status, 0);
        std::vector<std::string> lines;
        std::istringstream in(err);
        for (std::string l; std::getline(in, l);)
            if (l.rfind("IME: ", 0) == 0)
                lines.push_back(l);
        if (!c.line)
        {
            EXPECT_TRUE(lines.empty()) << err;
            continue;
        }
        ASSERT_EQ(lines.size(), 1u) << err;
        EXPECT_EQ(lines[0].rfind(c.line, 0), 0u) << lines[0];
        EXPECT_TRUE(run.leaks.empty()) << run.leaks.front();
    }
}

} // namespace
