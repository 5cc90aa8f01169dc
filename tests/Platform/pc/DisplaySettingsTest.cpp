// The display settings: Compat gating, the setters, the detail rules and writing the user's
// "screen.cli".
#include "Platform/pc/PlatformFixture.h"

#include "CLI/CLIErrorSink.h"

#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

#include <sys/stat.h>

using namespace host;

namespace
{

// Feeds the two detail fields to WriteScreenCli. Clearing haveGfx or haveFx makes that field
// unavailable, whatever number it holds.
class FieldServices final : public PCPlatformServices
{
public:
    bool IsAutoResumeAllowed() override { return false; }
    bool IsPaused() override { return false; }
    void SetPaused(bool) override {}
    // A field that is unknown or switched off returns false and sets the value to 0, so a caller
    // that ignores the result still reads a defined number.
    bool GetU32(std::uint32_t id, std::uint32_t& value) override
    {
        if (id == kFieldGfxDetail && haveGfx)
        {
            value = gfx;
            return true;
        }
        if (id == kFieldFxDetail && haveFx)
        {
            value = fx;
            return true;
        }
        value = 0;
        return false;
    }
    bool haveGfx = true;
    bool haveFx = true;
    std::uint32_t gfx = 2;
    std::uint32_t fx = 0;
};

// Binary mode keeps the \r\n line ends, which the exact comparison depends on. A file that cannot
// be opened reads as an empty string.
std::string Read(const std::filesystem::path& p)
{
    std::ifstream f(p, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

// The folder has a random name, so test runs side by side do not share it, and it goes away with
// its contents when the object does.
class TempDir
{
public:
    TempDir()
        : path(std::filesystem::temp_directory_path() /
               ("kvt-screen-" + std::to_string(std::random_device{}())))
    {
        std::filesystem::create_directories(path);
    }
    ~TempDir() { std::filesystem::remove_all(path); }
    std::filesystem::path path;
};

bool g_failWrite = false;
// Reports a failed write without touching the disk, to be passed to SetScreenCliWriter.
bool FailingWriter(const char*, const void*, std::uint32_t)
{
    return false;
}

} // namespace

TEST(CompatIds, HexArguments)
{
    struct Case
    {
        const char* text;
        bool ok;
        std::uint32_t value;
    };
    // Up to eight digits fit the 32-bit value, and a ninth is refused. The prefix may be 0x or 0X
    // but needs digits after it. The whole text must be hex, so a trailing blank or a sign refuses
    // it.
    const Case cases[] = {
        {"10DE", true, 0x10DE},  {"0x10de", true, 0x10DE}, {"0X1", true, 1}, {"FFFFFFFF", true, 0xFFFFFFFF},
        {"123456789", false, 0}, {"zz", false, 0},         {"", false, 0},   {"0x", false, 0},
        {"10DE ", false, 0},     {"-1", false, 0}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.text);
        std::uint32_t v = 0;
        EXPECT_EQ(PCDisplay::ParseHexId(c.text, v), c.ok);
        // The output is compared only on success; nothing is asked of it after a refusal.
        if (c.ok)
        {
            EXPECT_EQ(v, c.value);
        }
    }
}

TEST_F(PlatformTest, CompatLinesGateTheScreenSetters)
{
    struct Case
    {
        const char* what;
        std::uint32_t vendor;
        std::uint32_t device;
        std::vector<const char*> lines;
        int width;
    };
    // The last line of each case tries to set the width: 1024 means the gate was open, 800 that it
    // was closed. In the last case the adapter line has closed it for device 0x0200, and repeating
    // the matching vendor line must not open it again.
    const Case cases[] = {
        {"vendor and adapter match",
         0x10DE,
         0x0111,
         {"Compat.Vendor 10DE", "Compat.Adapter 0110 0111", "Screen.Width 1024"},
         1024},
        {"other device",
         0x10DE,
         0x0200,
         {"Compat.Vendor 10DE", "Compat.Adapter 0110 0111", "Screen.Width 1024"},
         800},
        {"vendor alone", 0x10DE, 0x0999, {"Compat.Vendor 10DE", "Screen.Width 1024"}, 1024},
        {"vendor zz", 0x10DE, 0x0111, {"Compat.Vendor zz", "Screen.Width 1024"}, 800},
        {"vendor again does not reopen",
         0x10DE,
         0x0200,
         {"Compat.Vendor 10DE", "Compat.Adapter 0110", "Compat.Vendor 10DE", "Screen.Width 1024"},
         800},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        // The cases share one test, so settings, registry and screen are put back first; otherwise
        // a gate closed by one case would carry over to the next.
        PCDisplay::ResetSettings();
        CLIRegistry::Get().Reset();
        PCScreen::Release();
        GfxProfileBuilder b;
        b.Adapter(c.vendor, c.device).Modes({kFormatX8R8G8B8});
        Host(b.Build());
        // The adapters are enumerated before the lines run, because the Compat lines are judged
        // against the vendor and device ids found here.
        PCScreen::EnumerateAdapters();
        for (const char* l : c.lines)
            Run(l);
        EXPECT_EQ(Screen().width, c.width);
    }
}

TEST_F(PlatformTest, SetterRules)
{
    GfxProfileBuilder b;
    b.Adapter(1, 2).Modes({kFormatX8R8G8B8});
    b.Adapter(3, 4).Modes({kFormatX8R8G8B8});
    Host(b.Build());
    PCScreen::EnumerateAdapters();
    // Zero is not stored as given but turned into -10, while 1.5 goes through unchanged.
    Run("Screen.Gamma 0");
    EXPECT_FLOAT_EQ(Screen().gamma, -10.0f);
    Run("Screen.Gamma 1.5");
    EXPECT_FLOAT_EQ(Screen().gamma, 1.5f);
    // Once the first line has said that the device cannot do it, the request in the second leaves
    // the setting at 0.
    Run("Screen.CanRenderToTexture 0");
    Run("Screen.RenderToTexture 1");
    EXPECT_EQ(Screen().renderToTexture, 0);
    Run("Screen.Adapter 5");
    Run("Screen.Adapter -1");
    EXPECT_EQ(Screen().adapter, -1);
    // Index 1 is the second of the two adapters built above.
    Run("Screen.Adapter 1");
    EXPECT_EQ(Screen().adapter, 1);
    Run("Screen.MipMapEnable 0");
    EXPECT_EQ(Screen().mipMapEnable, 0u);
}

// Sizes and depths no device can use are refused with one line naming the variable and the
// value, and the variable keeps what it held; every value device creation can use still passes.
TEST_F(PlatformTest, ScreenSettersRefuseUnusableModes)
{
    GfxProfileBuilder b;
    b.Adapter(1, 2).Modes({kFormatX8R8G8B8}); // up to 1600 x 1200
    Host(b.Build());
    PCScreen::EnumerateAdapters();
    struct Case
    {
        const char* line;
        int width, height, depth;
        const char* message;
    };
    // The limits come from the largest mode of the adapter, 1600 x 1200. The cases stand on both
    // sides of each edge: 0 and 1, 1600 and 1601, 1200 and 1201.
    const Case cases[] = {
        {"Screen.Width 0", 800, 600, 0, "Screen.Width 0 refused: not between 1 and 1600\n"},
        {"Screen.Width -1", 800, 600, 0, "Screen.Width -1 refused: not between 1 and 1600\n"},
        {"Screen.Width 1601", 800, 600, 0, "Screen.Width 1601 refused: not between 1 and 1600\n"},
        {"Screen.Height 0", 800, 600, 0, "Screen.Height 0 refused: not between 1 and 1200\n"},
        {"Screen.Height 1201", 800, 600, 0, "Screen.Height 1201 refused: not between 1 and 1200\n"},
        {"Screen.BitDepth 24", 800, 600, 0, "Screen.BitDepth 24 refused: not 16 or 32 (0: automatic)\n"},
        {"Screen.BitDepth -16", 800, 600, 0, "Screen.BitDepth -16 refused: not 16 or 32 (0: automatic)\n"},
        {"Screen.Width 1600", 1600, 600, 0, ""},
        {"Screen.Width 1", 1, 600, 0, ""},
        {"Screen.Height 1200", 800, 1200, 0, ""},
        {"Screen.BitDepth 16", 800, 600, 16, ""},
        {"Screen.BitDepth 32", 800, 600, 32, ""},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.line);
        // Accepted values stay in the variables, so each case starts again from the same three.
        Screen().width = 800;
        Screen().height = 600;
        Screen().bitDepth = 0;
        testing::internal::CaptureStdout();
        Run(c.line);
        // The output must match in full, so an accepted value has to print nothing at all.
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.message);
        EXPECT_EQ(Screen().width, c.width);
        EXPECT_EQ(Screen().height, c.height);
        EXPECT_EQ(Screen().bitDepth, c.depth);
    }
    // Gated as every setter: with the compatibility flags closed nothing is stored or said.
    Screen().vendorOk = 0;
    testing::internal::CaptureStdout();
    Run("Screen.Width 0");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

// A user's copy that is a FIFO is refused with one message and leaves the compatibility flags as
// the packaged copy set them.
TEST_F(PlatformTest, UserCopyThatIsNotAFileIsRefused)
{
    TempDir dir;
    // Opening a FIFO for reading normally waits for a writer, and none ever comes here. The kind
    // of file has to be checked first, or the test would hang.
    ASSERT_EQ(::mkfifo((dir.path / "screen.cli").c_str(), 0600), 0);
    PCDisplay::SetSaveFolder(dir.path.c_str());
    Host(GfxProfileBuilder::Standard());
    PCScreen::EnumerateAdapters();
    // This vendor does not match the adapter, so the flag is 0. A user's copy that did run would
    // have had the flags reset, which makes the final check meaningful.
    Run("Compat.Vendor 9999");
    testing::internal::CaptureStdout();
    PCDisplay::ExecuteScreenCli(PCPlatform::Get());
    EXPECT_NE(testing::internal::GetCapturedStdout().find("screen.cli\" not run: not a regular file"),
              std::string::npos);
    EXPECT_EQ(Screen().vendorOk, 0);
}

TEST_F(PlatformTest, DefaultDetailFromProcessorAndCaps)
{
    struct Case
    {
        const char* what;
        double clock;
        std::uint32_t devCaps;
        std::uint32_t ps;
        int gfx, fx, width, depth, maxTexture;
        std::uint8_t blendShapes, rtt;
    };
    // Texture detail follows gfx: 2 goes with a limit of 2048, lower values with 128. Render to
    // texture comes only with fx 2, which the 2 GHz processor loses without pixel shaders. The
    // slowest case also drops to 640 and 16 bits; a depth of 0 means automatic.
    const Case cases[] = {
        {"650 MHz without T&L", 650e6, 0, GfxPixelShaderVersion(1, 1), 0, 0, 640, 16, 128, 0, 0},
        {"2 GHz with PS 0", 2e9, kDevCapsHwTransformAndLight, GfxPixelShaderVersion(0, 0), 2, 1, 800, 0, 2048,
         1, 0},
        {"1 GHz", 1e9, kDevCapsHwTransformAndLight, GfxPixelShaderVersion(1, 1), 1, 1, 800, 0, 128, 1, 0},
        {"2 GHz full", 2e9, kDevCapsHwTransformAndLight, GfxPixelShaderVersion(1, 1), 2, 2, 800, 0, 2048, 1,
         1},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        PCDisplay::ResetSettings();
        CLIRegistry::Get().Reset();
        PCScreen::Release();
        GfxProfileBuilder b;
        b.Adapter(1, 2).Caps(c.devCaps, GfxVertexShaderVersion(1, 1), c.ps).Modes({kFormatX8R8G8B8});
        Host(b.Build());
        PCScreen::EnumerateAdapters();
        // The rules use the clock together with the enumerated caps, so both are in place before
        // the settings are worked out.
        PCPlatform::Get().processorClock = c.clock;
        PCDisplay::ExecuteScreenCli(PCPlatform::Get());
        EXPECT_EQ(Screen().gfxDetail, c.gfx);
        EXPECT_EQ(Screen().fxDetail, c.fx);
        EXPECT_EQ(Screen().width, c.width);
        EXPECT_EQ(Screen().bitDepth, c.depth);
        EXPECT_EQ(Screen().maxTexture, c.maxTexture);
        EXPECT_EQ(Screen().blendShapes, c.blendShapes);
        EXPECT_EQ(Screen().renderToTexture, c.rtt);
    }
}

TEST_F(PlatformTest, UserCopyRunsWithTheCompatFlagsReset)
{
    TempDir dir;
    {
        // The stream is a temporary, closed at the end of the statement, so the file is complete
        // before it is read.
        std::ofstream(dir.path / "screen.cli", std::ios::binary)
            << "Screen.Width\t1024\r\nScreen.FxDetail\t0\r\n";
    }
    PCDisplay::SetSaveFolder(dir.path.c_str());
    Host(GfxProfileBuilder::Standard());
    PCScreen::EnumerateAdapters();
    Run("Compat.Vendor 9999");
    ASSERT_EQ(Screen().vendorOk, 0);
    PCPlatform::Get().processorClock = 2e9;
    PCDisplay::ExecuteScreenCli(PCPlatform::Get());
    // The vendor gate was closed above, so 1024 can arrive only because the flags were reset for
    // the user's copy.
    EXPECT_EQ(Screen().width, 1024);
    EXPECT_EQ(Screen().fxDetail, 0);
    // The file never names this setting; it follows from the fx detail of 0.
    EXPECT_EQ(Screen().renderToTexture, 0);
}

TEST_F(PlatformTest, WriteScreenCliExactAndAtomic)
{
    TempDir dir;
    PCDisplay::SetSaveFolder(dir.path.c_str());
    Host(GfxProfileBuilder::Standard());
    FieldServices fields;
    // The services are handed over by address, so the object must live as long as they are in use.
    PCPlatform::SetServices(&fields);
    ASSERT_EQ(PCScreen::CreateDevice(), kGfxOk);
    const auto file = dir.path / "screen.cli";
    ASSERT_TRUE(PCDisplay::WriteScreenCli(PCPlatform::Get()));
    // The depth is written as 32, the one the created device uses. The order of the lines, the
    // tabs and the line ends are all part of the check.
    EXPECT_EQ(Read(file), "Screen.Width\t800\r\nScreen.Height\t600\r\nScreen.BitDepth\t32\r\n"
                          "Screen.GfxDetail\t2\r\nScreen.FxDetail\t0\r\n");
    // Writing also applies the new details: gfx 2 raises the texture limit to 2048, and fx 0 turns
    // render to texture off.
    EXPECT_EQ(Screen().maxTexture, 2048);
    EXPECT_EQ(Screen().renderToTexture, 0);

    fields.haveFx = false;
    fields.gfx = 1;
    ASSERT_TRUE(PCDisplay::WriteScreenCli(PCPlatform::Get()));
    EXPECT_NE(Read(file).find("Screen.FxDetail\t0\r\n"), std::string::npos) << "a missing field writes 0";
    EXPECT_EQ(Screen().gfxDetail, 1);

    // A failed write leaves the file, the variables and the device as they were.
    const std::string before = Read(file);
    // The fields now differ from the stored details, so a value applied in spite of the failed
    // write would show.
    fields.gfx = 0;
    fields.haveFx = true;
    fields.fx = 2;
    PCDisplay::ScreenCliWriter old = PCDisplay::SetScreenCliWriter(FailingWriter);
    gfx->clearLog();
    testing::internal::CaptureStderr();
    EXPECT_FALSE(PCDisplay::WriteScreenCli(PCPlatform::Get()));
    EXPECT_NE(testing::internal::GetCapturedStderr().find("screen.cli"), std::string::npos);
    // The real writer is put back before the next part, which must fail because of the folder and
    // not because of FailingWriter.
    PCDisplay::SetScreenCliWriter(old);
    EXPECT_EQ(Read(file), before);
    EXPECT_EQ(Screen().gfxDetail, 1);
    EXPECT_EQ(Screen().maxTexture, 128);
    EXPECT_TRUE(gfx->log().empty()) << "no device reset";

    // An unwritable folder: the same.
    PCDisplay::SetSaveFolder((dir.path / "gone" / "deeper").c_str());
    testing::internal::CaptureStderr();
    EXPECT_FALSE(PCDisplay::WriteScreenCli(PCPlatform::Get()));
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(Screen().gfxDetail, 1);
    (void)g_failWrite;
}
