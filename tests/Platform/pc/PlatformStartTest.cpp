// Platform start-up pieces: "buildtype.txt", the device retry, the window procedure and the pump.
#include "Platform/pc/PlatformFixture.h"

#include "CLI/CLIErrorSink.h"
#include "Host/Files.h"
#include "Host/Window.h"

#include <filesystem>
#include <fstream>
#include <random>

using namespace host;

namespace
{

// Answers the platform's questions from plain fields that a test sets, and records the pause
// calls. `changes` counts each SetPaused, so a pause taken back straight away still shows.
class PauseRecorder final : public PCPlatformServices
{
public:
    bool IsAutoResumeAllowed() override { return autoResume; }
    bool IsPaused() override { return paused; }
    void SetPaused(bool p) override
    {
        paused = p;
        ++changes;
    }
    bool GetU32(std::uint32_t, std::uint32_t& v) override
    {
        v = 0;
        return false;
    }
    bool autoResume = false;
    bool paused = false;
    int changes = 0;
};

} // namespace

TEST_F(PlatformTest, BuildTypeSetsTheTerritory)
{
    const auto dir =
        std::filesystem::temp_directory_path() / ("kvt-bt-" + std::to_string(std::random_device{}()));
    std::filesystem::create_directories(dir);
    // The data root outlives the test, so the old one is kept and set again at the end; the reads
    // in between go to the test's own folder.
    const std::string oldRoot = host::FilesDataRoot();
    host::FilesSetDataRoot(dir.string() + "/");
    struct Case
    {
        const char* what;
        std::string text;
        bool present;
        int territory;
        int group;
    };
    // The last row gives its length, as the string would otherwise end at its leading zero byte;
    // the US further on is not recognised. The missing, empty and bytes rows come after JAPAN, so
    // their 0 also shows that a former territory does not stay.
    const Case cases[] = {
        {"AUSTRALIA", "AUSTRALIA", true, 6, 0},
        {"US", "US", true, 2, 1},
        {"ENGLISH EURO", "ENGLISH EURO", true, 0, 0},
        {"JAPAN", "JAPAN", true, 3, 1},
        {"missing", "", false, 0, 0},
        {"empty", "", true, 0, 0},
        {"bytes", std::string("\0\xff\x01US", 5), true, 0, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        // Needed for the missing row: without it the file of the row before would still be read.
        std::filesystem::remove(dir / "buildtype.txt");
        if (c.present)
            std::ofstream(dir / "buildtype.txt", std::ios::binary) << c.text;
        testing::internal::CaptureStdout();
        PCPlatform::ReadBuildType(PCPlatform::Get());
        testing::internal::GetCapturedStdout();
        EXPECT_EQ(PCPlatform::Get().territory, c.territory);
        EXPECT_EQ(PCPlatform::Get().territoryGroup, c.group);
    }
    // Only the first 511 bytes count: a word past them is not seen.
    std::ofstream(dir / "buildtype.txt", std::ios::binary) << std::string(511, 'x') + "JAPAN";
    testing::internal::CaptureStdout();
    PCPlatform::ReadBuildType(PCPlatform::Get());
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(PCPlatform::Get().territory, 0);
    EXPECT_EQ(out, "buildtype = " + std::string(511, 'x') + "\n");
    // Control bytes (but tab) and DEL are shown as '?'; the file's own line end is dropped.
    std::filesystem::remove(dir / "buildtype.txt");
    std::ofstream(dir / "buildtype.txt", std::ios::binary) << "US\x1b[2J\a\x7f\tok\x80\rx\r\n";
    testing::internal::CaptureStdout();
    PCPlatform::ReadBuildType(PCPlatform::Get());
    // A carriage return inside the line is a control byte and becomes '?', while the one in the
    // closing line end goes. Byte 0x80 passes unchanged, and the odd bytes do not hinder finding
    // US.
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "buildtype = US?[2J??\tok\x80?x\n");
    EXPECT_EQ(PCPlatform::Get().territory, 2);
    host::FilesSetDataRoot(oldRoot);
    std::filesystem::remove_all(dir);
}

TEST_F(PlatformTest, DeviceRetryStepsDownTheStandardSizes)
{
    struct Case
    {
        int width;
        int height;
        std::vector<std::string> tried;
        bool quit;
    };
    // The back end refuses widths above 640, so the tries go from the asked size down through each
    // smaller standard size and end at 640 x 480, the first that works.
    const Case cases[] = {
        {1024, 768, {"1024x768", "800x600", "640x480"}, false},
        {640, 480, {"640x480"}, false},
        {1280, 1024, {"1280x1024", "1152x864", "1024x768", "800x600", "640x480"}, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.width);
        // SetUp ran only once, so each round makes its own fresh start. The screen is released
        // while the back end that made its device is still alive, because replacing gfx below
        // destroys that one.
        PCDisplay::ResetSettings();
        CLIRegistry::Get().Reset();
        PCScreen::Release();
        PCPlatform::Reset();
        NullGfxProfile p = GfxProfileBuilder::Standard();
        p.failCreateAboveWidth = 640;
        gfx = std::make_unique<NullGfx>(p);
        PCPlatform::SetHost(&window, gfx.get());
        PCPlatform::CreateMainWindow(PCPlatform::Get());
        // Settings as a packaged copy would leave them, kept by the detail rule (fast clock).
        Screen().width = c.width;
        Screen().height = c.height;
        PCPlatform::Get().processorClock = 2e9;
        PCDisplay::RegisterDisplayCommands(PCPlatform::Get());
        PCScreen::EnumerateAdapters();
        PCPlatform::Get().renderRate = 1000.0f;
        // InitScreen would run the settings scripts first; call the device part as it does.
        testing::internal::CaptureStderr();
        PCPlatform::InitScreen(PCPlatform::Get());
        testing::internal::GetCapturedStderr();
        std::vector<std::string> tried;
        // The prefix is 18 characters long, so the size is the text from position 18 up to the
        // next space, such as 800x600.
        for (const std::string& l : gfx->log())
            if (l.rfind("createDevice 0 hw ", 0) == 0)
                tried.push_back(l.substr(18, l.find(' ', 18) - 18));
        EXPECT_EQ(tried, c.tried);
        EXPECT_EQ(PCPlatform::Get().quit, 0);
    }
    // Every size failing ends the run.
    PCScreen::Release();
    PCPlatform::Reset();
    NullGfxProfile p = GfxProfileBuilder::Standard();
    // With failCreate the window fallback is refused as well, so no size is left and quit becomes
    // 1.
    p.failCreate = true;
    gfx = std::make_unique<NullGfx>(p);
    PCPlatform::SetHost(&window, gfx.get());
    testing::internal::CaptureStderr();
    PCPlatform::InitScreen(PCPlatform::Get());
    EXPECT_NE(testing::internal::GetCapturedStderr().find("no graphics device"), std::string::npos);
    EXPECT_EQ(PCPlatform::Get().quit, 1);
}

// When every standard size fails, 640 x 480 in a window is tried once more; when that works it is
// saved as the user's copy, which the next start runs without a refusal.
TEST_F(PlatformTest, DeviceRetryEndsWithTheDefaultModeAndSavesIt)
{
    const auto dir =
        std::filesystem::temp_directory_path() / ("kvt-retry-" + std::to_string(std::random_device{}()));
    std::filesystem::create_directories(dir);
    GfxProfileBuilder b;
    b.Adapter(0x10DE, 0x0110).Mode(1024, 768, kFormatX8R8G8B8); // no 800 x 600 nor 640 x 480 mode
    Host(b.Build());
    PCDisplay::SetSaveFolder(dir.c_str());
    PCScreen::EnumerateAdapters();
    PCPlatform::Get().processorClock = 2e9;
    // The retries only go down, so 1024 x 768, the one mode listed, is not tried. Both 800 x 600
    // and 640 x 480 fail in full screen, and the windowed 640 x 480 works.
    Screen().fullScreen = 1;
    Screen().width = 800;
    Screen().height = 600;
    testing::internal::CaptureStderr();
    PCPlatform::InitScreen(PCPlatform::Get());
    EXPECT_NE(testing::internal::GetCapturedStderr().find("using 640 x 480 in a window"), std::string::npos);
    ASSERT_NE(PCScreen::Device(), nullptr);
    EXPECT_EQ(PCPlatform::Get().quit, 0);
    EXPECT_EQ(Screen().fullScreen, 0);
    std::ifstream f(dir / "screen.cli", std::ios::binary);
    std::string saved((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    // rfind from position 0 can match only at the start, so this checks how the file begins, line
    // ends included, and leaves the value of the bit depth open.
    EXPECT_EQ(saved.rfind("Screen.Width\t640\r\nScreen.Height\t480\r\nScreen.BitDepth\t", 0), 0u) << saved;

    // These differ from the saved values, so a width of 640 afterwards can only come from running
    // the script.
    Screen().width = 800;
    Screen().height = 600;
    testing::internal::CaptureStdout();
    CLIRegistry::Get().ExecuteFile((dir / "screen.cli").c_str(), &ConsoleErrorSink::Instance());
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(Screen().width, 640);
    std::filesystem::remove_all(dir);
}

// A user's copy holding a value the setters refuse is rewritten with the mode in use, so the next
// start reads it without a refusal.
TEST_F(PlatformTest, UserCopyWithARefusedValueIsRewritten)
{
    const auto dir =
        std::filesystem::temp_directory_path() / ("kvt-refused-" + std::to_string(std::random_device{}()));
    std::filesystem::create_directories(dir);
    // The width is refused and the height is a good value, so one bad line in the file is enough
    // to have it rewritten.
    std::ofstream(dir / "screen.cli", std::ios::binary) << "Screen.Width\t0\r\nScreen.Height\t600\r\n";
    Host(GfxProfileBuilder::Standard());
    PCDisplay::SetSaveFolder(dir.c_str());
    PCPlatform::Get().processorClock = 2e9;
    testing::internal::CaptureStdout();
    PCPlatform::InitScreen(PCPlatform::Get());
    EXPECT_EQ(testing::internal::GetCapturedStdout().find("Screen.Width 0 refused"), 0u);
    ASSERT_NE(PCScreen::Device(), nullptr);
    std::ifstream f(dir / "screen.cli", std::ios::binary);
    const std::string saved((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    // The test sets no width of 800 itself: it is the one that stayed in force when 0 was refused.
    EXPECT_EQ(saved.rfind("Screen.Width\t800\r\nScreen.Height\t600\r\n", 0), 0u) << saved;
    std::filesystem::remove_all(dir);
}

// A quit request during start-up stops the retries: nothing more is tried, and the run is not
// told to quit for want of a device.
TEST_F(PlatformTest, QuitRequestStopsTheDeviceRetries)
{
    NullGfxProfile p = GfxProfileBuilder::Standard();
    p.failCreate = true;
    Host(p);
    PCScreen::EnumerateAdapters();
    Screen().width = 1024;
    Screen().height = 768;
    host::InstallQuitSignals();
    // The request is already there when InitScreen starts. The first size is still tried, and the
    // retries stop after its failure, before 800 x 600.
    host::RaiseQuitSignal();
    testing::internal::CaptureStderr();
    PCPlatform::InitScreen(PCPlatform::Get());
    // Nothing is printed, not even the "no graphics device" line of a start where every size
    // fails.
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    host::RemoveQuitSignals();
    int tries = 0;
    for (const std::string& l : gfx->log())
        tries += l.rfind("createDevice 0 hw ", 0) == 0 ? 1 : 0;
    EXPECT_EQ(tries, 1);
    EXPECT_EQ(PCPlatform::Get().quit, 0);
}

TEST_F(PlatformTest, FullScreenDeactivationLosesTheDeviceAndPauses)
{
    Host(GfxProfileBuilder::Standard());
    PauseRecorder pause;
    PCPlatform::SetServices(&pause);
    Screen().fullScreen = 1;
    PCPlatform& p = PCPlatform::Get();
    // The first number is the pump that delivers the message: activation in pump 1, deactivation
    // in 2, nothing in 3, activation in 4. Each PumpMessages call below is thus one step, and the
    // checks belong to the step before them.
    window.script(1, WindowMessage::ActivateApp, 1);
    window.script(2, WindowMessage::ActivateApp, 0);
    window.script(4, WindowMessage::ActivateApp, 1);
    testing::internal::CaptureStderr();
    PCPlatform::PumpMessages(p);
    EXPECT_TRUE(PCPlatform::WindowActive());
    EXPECT_FALSE(window.cursorShown());
    PCPlatform::PumpMessages(p);
    EXPECT_TRUE(PCScreen::DeviceLost());
    EXPECT_TRUE(pause.paused);
    EXPECT_TRUE(window.cursorShown());
    EXPECT_EQ(clock.sleeps, (std::vector<std::uint32_t>{100}));
    PCPlatform::PumpMessages(p);
    EXPECT_EQ(clock.sleeps.size(), 2u) << "every pump sleeps while the device is lost";
    // Pump 4 makes the window active again, yet with autoResume false the pause stays.
    PCPlatform::PumpMessages(p);
    EXPECT_TRUE(pause.paused) << "no un-pause without auto-resume";
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("Message received: WM_ACTIVATEAPP 0x0\n"), std::string::npos);
    EXPECT_NE(err.find("WndProc: Pausing app\n"), std::string::npos);
    EXPECT_EQ(err.find("UnPausing"), std::string::npos);

    // The pause still stands from pump 2. The same pair of messages, now in pumps 5 and 6, lifts
    // it because autoResume is set.
    pause.autoResume = true;
    window.script(5, WindowMessage::ActivateApp, 0);
    window.script(6, WindowMessage::ActivateApp, 1);
    testing::internal::CaptureStderr();
    PCPlatform::PumpMessages(p);
    PCPlatform::PumpMessages(p);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("WndProc: UnPausing app\n"), std::string::npos);
    EXPECT_FALSE(pause.paused);
}

TEST_F(PlatformTest, WindowedDeactivationNeitherPausesNorLosesTheDevice)
{
    Host(GfxProfileBuilder::Standard());
    PauseRecorder pause;
    PCPlatform::SetServices(&pause);
    // Both messages go in one pump, and the screen is left windowed. `changes` is checked instead
    // of `paused`, which a pause followed by a resume would leave false.
    window.script(1, WindowMessage::ActivateApp, 1);
    window.script(1, WindowMessage::ActivateApp, 0);
    testing::internal::CaptureStderr();
    PCPlatform::PumpMessages(PCPlatform::Get());
    testing::internal::GetCapturedStderr();
    EXPECT_FALSE(PCScreen::DeviceLost());
    EXPECT_EQ(pause.changes, 0);
    EXPECT_TRUE(clock.sleeps.empty());
}

TEST_F(PlatformTest, DestroyPostsQuitAndLaterMessagesWait)
{
    Host(GfxProfileBuilder::Standard());
    PCPlatform& p = PCPlatform::Get();
    // Quit goes behind the KeyUp already in the queue, so the same pump handles KeyUp first and
    // then Quit, its last call.
    window.script(1, WindowMessage::Destroy);
    window.script(1, WindowMessage::KeyUp);
    PCPlatform::PumpMessages(p);
    EXPECT_EQ(p.quit, 1) << "Destroy posts Quit at the end of the queue";
    EXPECT_EQ(window.calls().back(), "message Quit 0");
    // Now Quit stands ahead of KeyUp. The pump ends at Quit, so the call list, cleared after the
    // posting, holds just that one message.
    window.postMessage({WindowMessage::Quit, 0});
    window.postMessage({WindowMessage::KeyUp, 0});
    window.clearCalls();
    PCPlatform::PumpMessages(p);
    EXPECT_EQ(window.calls(), (std::vector<std::string>{"message Quit 0"})) << "KeyUp stays queued";
}
