// The device layer on null profiles: the mode table, formats, vertex processing, mode switches,
// loss and reset, scene brackets and screenshots.
#include "Platform/pc/PlatformFixture.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>

using namespace host;

namespace
{

bool Logged(const std::vector<std::string>& log, const std::string& line)
{
    return std::find(log.begin(), log.end(), line) != log.end();
}

// rfind with position 0 can match at the start alone, which makes it a prefix test that does not
// search the rest of the line.
std::vector<std::string> Matching(const std::vector<std::string>& log, const std::string& prefix)
{
    std::vector<std::string> out;
    for (const std::string& l : log)
        if (l.rfind(prefix, 0) == 0)
            out.push_back(l);
    return out;
}

} // namespace

// Of the six modes four remain: the two refresh rates of 800 x 600 become one entry and 400 x 300
// is left out. The rest is sorted by depth first and size second. The second adapter, which has no
// hardware support, lists no modes.
TEST_F(PlatformTest, DisplayModesAreFilteredSortedAndPrinted)
{
    GfxProfileBuilder b;
    b.Adapter(1, 2, true, "First")
        .Mode(800, 600, kFormatX8R8G8B8, 60)
        .Mode(800, 600, kFormatX8R8G8B8, 75)
        .Mode(640, 480, kFormatX8R8G8B8)
        .Mode(400, 300, kFormatR5G6B5)
        .Mode(1024, 768, kFormatR5G6B5)
        .Mode(640, 480, kFormatR5G6B5);
    b.Adapter(3, 4, false, "Second").Mode(800, 600, kFormatX8R8G8B8);
    Host(b.Build());
    ASSERT_EQ(PCScreen::EnumerateAdapters(), kGfxOk);
    ConsoleText console;
    testing::internal::CaptureStderr();
    Run("Screen.DisplayModes");
    const std::string err = testing::internal::GetCapturedStderr();
    const std::string want = "Adapter #0 : First\n"
                             " Mode count : 4\n"
                             " 0 : 640 x 480 x 16\n"
                             " 1 : 1024 x 768 x 16\n"
                             " 2 : 640 x 480 x 32\n"
                             " 3 : 800 x 600 x 32\n"
                             "Adapter #1 : Second\n"
                             " Mode count : 0\n";
    EXPECT_EQ(console.text, want);
    EXPECT_EQ(err, want);
    EXPECT_EQ(PCScreen::Adapters()[0].modes[3].refreshRate, 60u) << "the first refresh rate is kept";
}

// The result is an index into the adapter's mode table, or -1. The depth selects the format: 16
// finds R5G6B5, 32 finds X8R8G8B8, and 24 matches neither.
TEST_F(PlatformTest, FindDisplayModeByDepth)
{
    Host(GfxProfileBuilder::Standard());
    PCScreen::EnumerateAdapters();
    const int m16 = PCScreen::FindDisplayMode(800, 600, 16);
    const int m32 = PCScreen::FindDisplayMode(800, 600, 32);
    ASSERT_GE(m16, 0);
    ASSERT_GE(m32, 0);
    EXPECT_EQ(PCScreen::Adapters()[0].modes[m16].format, kFormatR5G6B5);
    EXPECT_EQ(PCScreen::Adapters()[0].modes[m32].format, kFormatX8R8G8B8);
    EXPECT_EQ(PCScreen::FindDisplayMode(800, 600, 24), -1);
    EXPECT_EQ(PCScreen::FindDisplayMode(1280, 1024, 32), -1);
}

// A window takes the depth of the desktop, so the requested 32 bits give way to 16. The setting
// itself is rewritten, and the depth buffer follows with D16.
TEST_F(PlatformTest, SixteenBitDesktopGivesASixteenBitWindow)
{
    GfxProfileBuilder b;
    b.Adapter(1, 2).Modes({kFormatR5G6B5}).Desktop(1024, 768, kFormatR5G6B5);
    Host(b.Build());
    Screen().bitDepth = 32;
    ASSERT_EQ(PCScreen::CreateDevice(), kGfxOk);
    EXPECT_EQ(Screen().bitDepth, 16);
    EXPECT_EQ(PCScreen::PresentParams().backBufferFormat, kFormatR5G6B5);
    EXPECT_EQ(PCScreen::PresentParams().autoDepthStencilFormat, kFormatD16);
    EXPECT_TRUE(PCScreen::PresentParams().windowed);
}

// 1280 x 1024 is not in the standard profile's table. Creation still succeeds, and the settings
// are rewritten to 640, so later readers see the real size.
TEST_F(PlatformTest, MissingFullScreenModeFallsBackTo640)
{
    Host(GfxProfileBuilder::Standard());
    Screen().fullScreen = 1;
    Screen().width = 1280;
    Screen().height = 1024;
    testing::internal::CaptureStderr();
    ASSERT_EQ(PCScreen::CreateDevice(), kGfxOk);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Couldn't find display mode\nDefaulting to 640x480\n");
    EXPECT_EQ(PCScreen::PresentParams().backBufferWidth, 640u);
    EXPECT_EQ(PCScreen::PresentParams().backBufferFormat, kFormatA8R8G8B8);
    EXPECT_EQ(PCScreen::PresentParams().autoDepthStencilFormat, kFormatD24X8);
    EXPECT_EQ(Screen().width, 640);
}

TEST_F(PlatformTest, SoftwareVertexProcessingTakesOver)
{
    NullGfxProfile p = GfxProfileBuilder::Standard();
    p.failHardwareVertexProcessing = true;
    Host(p);
    ASSERT_EQ(PCScreen::CreateDevice(), kGfxOk);
    EXPECT_EQ(Screen().hardwareVP, 0);
    EXPECT_EQ(PCScreen::BufferUsage(), host::kUsageSoftwareProcessing);
    // The first attempt asks for hardware vertex processing and fails, the second asks for
    // software, hence two calls for adapter 0.
    EXPECT_EQ(Matching(gfx->log(), "createDevice 0 ").size(), 2u);
}

TEST_F(PlatformTest, NoHardwareAdapterMeansNoDevice)
{
    GfxProfileBuilder b;
    b.Adapter(1, 2, false).Modes({kFormatX8R8G8B8});
    Host(b.Build());
    EXPECT_EQ(PCScreen::CreateDevice(), kGfxFail);
    EXPECT_EQ(PCScreen::Device(), nullptr);
    EXPECT_FALSE(PCScreen::BeginScene()) << "no device: frames do nothing";
    PCScreen::EndScene();
}

TEST_F(PlatformTest, SetDisplayModeRulesAndRollback)
{
    Host(GfxProfileBuilder::Standard());
    ASSERT_EQ(PCScreen::CreateDevice(), kGfxOk);
    EXPECT_EQ(PCScreen::SetDisplayMode(0), -1) << "refused in windowed mode";

    // The first device is released while its NullGfx still exists. Replacing gfx destroys the old
    // object, so the platform is given the new pointer before the next device is made.
    PCScreen::Release();
    PCScreen::Reset();
    gfx = std::make_unique<NullGfx>(GfxProfileBuilder::Standard());
    PCPlatform::SetHost(&window, gfx.get());
    Screen().fullScreen = 1;
    Screen().width = 800;
    Screen().height = 600;
    ASSERT_EQ(PCScreen::CreateDevice(), kGfxOk);
    const int current = PCScreen::ModeIndex();
    const int count = static_cast<int>(PCScreen::Adapters()[0].modeCount);
    EXPECT_EQ(PCScreen::SetDisplayMode(count), -1);
    EXPECT_EQ(PCScreen::SetDisplayMode(-1), -1);

    const int m1024 = PCScreen::FindDisplayMode(1024, 768, 32);
    EXPECT_EQ(PCScreen::SetDisplayMode(m1024), m1024);
    EXPECT_EQ(Screen().width, 1024);
    EXPECT_EQ(PCScreen::PresentParams().swapEffect, kSwapFlip);

    // One reset is made to fail. The switch to 640 x 480 uses it up, so the second reset, back to
    // 1024 x 768, succeeds and index, settings and present parameters all show the earlier mode.
    gfx->profile().resetFailures = 1;
    const int m640 = PCScreen::FindDisplayMode(640, 480, 16);
    EXPECT_EQ(PCScreen::SetDisplayMode(m640), -1);
    EXPECT_EQ(PCScreen::ModeIndex(), m1024) << "the previous mode is back";
    EXPECT_EQ(Screen().width, 1024);
    EXPECT_EQ(PCScreen::PresentParams().backBufferWidth, 1024u);
    (void)current;
}

// The script is read as one status per frame: three frames find the device lost and wait, the
// fourth finds it ready for a reset. That reset is made to fail, so the fifth frame has to try
// again.
TEST_F(PlatformTest, LostDeviceIsResetInOrder)
{
    NullGfxProfile p = GfxProfileBuilder::Standard();
    p.lossScript = {kGfxDeviceLost, kGfxDeviceLost, kGfxDeviceLost, kGfxDeviceNotReset};
    p.resetFailures = 1;
    Host(p);
    ASSERT_EQ(PCScreen::CreateDevice(), kGfxOk);
    for (int i = 0; i < 3; ++i)
    {
        EXPECT_FALSE(PCScreen::BeginScene());
        EXPECT_TRUE(PCScreen::DeviceLost());
    }
    gfx->clearLog();
    EXPECT_FALSE(PCScreen::BeginScene()) << "the first reset fails";
    EXPECT_TRUE(PCScreen::DeviceLost());
    // The back buffer reference has to be dropped before the reset, because the device refuses a
    // reset while a surface is held.
    EXPECT_TRUE(Logged(gfx->log(), "release backbuffer 1"));
    EXPECT_TRUE(Logged(gfx->log(), "reset failed"));
    const std::uint32_t presents = static_cast<std::uint32_t>(gfx->device()->presents());
    PCScreen::EndScene();
    EXPECT_EQ(static_cast<std::uint32_t>(gfx->device()->presents()), presents)
        << "end scene after a failed begin does nothing";

    gfx->clearLog();
    EXPECT_TRUE(PCScreen::BeginScene()) << "retried on the next frame";
    EXPECT_FALSE(PCScreen::DeviceLost());
    // The log was cleared before this frame, so the lines of the failed attempt cannot be found
    // here; the prefix searched for would match "reset failed" as well.
    const std::vector<std::string>& log = gfx->log();
    const auto reset =
        std::find_if(log.begin(), log.end(), [](const std::string& l) { return l.rfind("reset ", 0) == 0; });
    const auto restore = std::find(log.begin(), log.end(), "getBackBuffer");
    ASSERT_NE(reset, log.end());
    ASSERT_NE(restore, log.end());
    EXPECT_LT(reset, restore) << "reset before restore";
    EXPECT_FALSE(Logged(log, "reset refused: surface reference held"));
    testing::internal::CaptureStdout();
    PCScreen::EndScene();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "VBs: 0, DP: 0, DIP: 0\n");
}

namespace
{

// Front buffer whose pixels are x in red and y in green.
std::vector<std::uint32_t> Painted(std::uint32_t w, std::uint32_t h)
{
    std::vector<std::uint32_t> px(static_cast<std::size_t>(w) * h);
    // A channel holds the low 8 bits of a coordinate, so pixel (300, 2) has red 44 and green 2.
    for (std::uint32_t y = 0; y < h; ++y)
        for (std::uint32_t x = 0; x < w; ++x)
            px[y * w + x] = 0xFF000000u | ((x & 0xFF) << 16) | ((y & 0xFF) << 8);
    return px;
}

std::vector<std::uint8_t> ReadAll(const std::filesystem::path& p)
{
    std::ifstream f(p, std::ios::binary);
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(f), {});
}

} // namespace

TEST_F(PlatformTest, ScreenshotOfTheClientAreaBottomRowFirst)
{
    NullGfxProfile p = GfxProfileBuilder::Standard();
    p.frontBuffer = Painted(1024, 768);
    Host(p);
    Screen().width = 64;
    Screen().height = 32;
    ASSERT_EQ(PCScreen::CreateDevice(), kGfxOk);
    // The front buffer covers the whole desktop, and this client rectangle cuts 64 x 32 pixels out
    // of it, starting at (100, 50).
    window.client = {100, 50, 164, 82};
    // A random suffix keeps test runs at the same time out of each other's directory.
    const auto dir =
        std::filesystem::temp_directory_path() / ("kvt-shot-" + std::to_string(std::random_device{}()));
    std::filesystem::create_directories(dir);
    const auto file = dir / "shot000.tga";
    ASSERT_TRUE(PCScreen::SaveScreenshot(file.c_str()));
    const std::vector<std::uint8_t> tga = ReadAll(file);
    // 18 bytes of header and 4 per pixel. In the header, byte 2 is the image type, 2 for
    // uncompressed true colour, bytes 12 to 15 are width and height with the low byte first, and
    // byte 16 is the bits per pixel.
    ASSERT_EQ(tga.size(), 18u + 4u * 64u * 32u);
    EXPECT_EQ(tga[2], 2);
    EXPECT_EQ(tga[12] | (tga[13] << 8), 64);
    EXPECT_EQ(tga[14] | (tga[15] << 8), 32);
    EXPECT_EQ(tga[16], 32);
    // Both loops stop at the first wrong pixel, so a bad file gives one failure and not 2048.
    // Pixels are stored as blue, green, red, alpha; the first one in the file is desktop pixel
    // (100, 81), with red 100 and green 81.
    bool exact = true;
    for (int row = 0; row < 32 && exact; ++row)
        for (int x = 0; x < 64 && exact; ++x)
        {
            const std::size_t at = 18 + (static_cast<std::size_t>(row) * 64 + x) * 4;
            const int sy = 50 + 31 - row; // bottom row first
            const int sx = 100 + x;
            exact = tga[at] == 0 && tga[at + 1] == (sy & 0xFF) && tga[at + 2] == (sx & 0xFF) &&
                    tga[at + 3] == 0xFF;
        }
    EXPECT_TRUE(exact);

    // Partly off the desktop: clipped to the capture surface.
    window.client = {1000, 760, 1064, 792};
    // From 1000 to 1024 there are 24 columns left, and from 760 to 768 there are 8 rows.
    const auto clipped = dir / "shot001.tga";
    ASSERT_TRUE(PCScreen::SaveScreenshot(clipped.c_str()));
    const std::vector<std::uint8_t> c = ReadAll(clipped);
    ASSERT_EQ(c.size(), 18u + 4u * 24u * 8u);
    EXPECT_EQ(c[12] | (c[13] << 8), 24);
    EXPECT_EQ(c[14] | (c[15] << 8), 8);

    // Wholly off the desktop: no file, and a failure.
    window.client = {2000, 2000, 2064, 2032};
    const auto none = dir / "shot002.tga";
    testing::internal::CaptureStderr();
    EXPECT_FALSE(PCScreen::SaveScreenshot(none.c_str()));
    EXPECT_NE(testing::internal::GetCapturedStderr().find("shot002.tga"), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(none));

    // An unwritable place is reported, not claimed as written.
    testing::internal::CaptureStderr();
    // The rectangle is put back on the desktop, so the missing directory is the sole reason for
    // the failure.
    window.client = {100, 50, 164, 82};
    EXPECT_FALSE(PCScreen::SaveScreenshot((dir / "missing" / "deeper" / "x.tga").c_str()));
    testing::internal::GetCapturedStderr();
    std::filesystem::remove_all(dir);
}
