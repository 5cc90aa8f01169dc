/*
 * Keeps one set of display variables, lets console commands change them, and carries five of them
 * to and from a screen.cli in the save folder. Compat commands compare ids with the current
 * adapter and set two flags that gate most Screen setters. ExecuteScreenCli runs the packaged
 * file, then defaults drawn from processor and adapter, then the user's file, so a later stage
 * overrides an earlier one; the detail rules and a device reset come last. The commands must be
 * registered, and the save folder set, before that call for the user's file to count.
 */
#include "Platform/pc/PCDisplaySettings.h"

#include "CLI/CLIErrorSink.h"
#include "CLI/CLIRegistry.h"
#include "CLI/ConsoleOutput.h"
#include "Host/Files.h"
#include "Platform/pc/PCPlatform.h"
#include "Platform/pc/PCScreen.h"

#include <cmath>
#include <cstdio>
#include <string>

namespace
{

// The setter nodes hold addresses of members of this object, so it is reset by assignment in place
// and must keep static storage.
ScreenSettings g_screen;
std::string g_saveFolder;
// Values the setters refused, and whether the user's copy held one (it is then rewritten once a
// device exists, so the next start reads only values that work).
int g_refusals = 0;
bool g_userCopyRefused = false;

bool DefaultWriter(const char* path, const void* data, std::uint32_t size)
{
    return host::FilesAtomicReplace(path, data, size);
}

// Never null, since SetScreenCliWriter swaps null for DefaultWriter; WriteUserCopy therefore calls
// it unchecked.
PCDisplay::ScreenCliWriter g_writer = DefaultWriter;

// Both flags start at 1, so the setters act until a Compat command finds a mismatch. A call with
// no value or several is ignored as well.
bool SettersOpen(int count)
{
    return count == 1 && g_screen.vendorOk && g_screen.adapterOk;
}

// Null when no adapter is listed. Callers must cope: CompatVendor then clears its flag, and
// DefaultDetailFromCpu treats the capabilities as 0.
const PCScreenAdapter* CurrentAdapterRecord()
{
    if (PCScreen::AdapterCount() == 0)
        return nullptr;
    return &PCScreen::Adapters()[PCScreen::CurrentAdapter()];
}

// Storage of each integer and switch setter, by the data word of its node.
void SetInt(std::uintptr_t data, int count, CLIValue* values)
{
    if (SettersOpen(count) && values[0].tag == CLI_TAG_INT)
        *reinterpret_cast<std::int32_t*>(data) = values[0].i;
}

// The largest width (or height) of any listed display mode; kMaxScreenSide when no mode is known.
std::int32_t LargestModeSide(bool width)
{
    std::uint32_t largest = 0;
    const PCScreenAdapter* adapters = PCScreen::Adapters();
    for (std::uint32_t a = 0; adapters && a < PCScreen::AdapterCount(); ++a)
        for (std::uint32_t m = 0; m < adapters[a].modeCount; ++m)
        {
            // Width and height maxima are taken separately over all adapters: modes 1600 x 1200
            // and 1920 x 1080 give limits of 1920 and 1200, so an accepted pair need not be a
            // listed mode.
            const std::uint32_t side = width ? adapters[a].modes[m].width : adapters[a].modes[m].height;
            largest = side > largest ? side : largest;
        }
    return largest ? static_cast<std::int32_t>(largest) : PCDisplay::kMaxScreenSide;
}

// The count only grows until ResetSettings; ExecuteScreenCli compares it before and after the
// user's copy to learn whether that file held a refused value.
void Refuse(const char* name, std::int32_t value, const char* why)
{
    ConsoleOutput::Printf("Screen.%s %d refused: %s\n", name, value, why);
    ++g_refusals;
}

// Width and height: 1 up to the largest display mode's side, so that a value no device can take
// never reaches device creation; a refused value keeps the old one.
void SetSide(const char* name, std::int32_t* storage, bool width, int count, CLIValue* values)
{
    if (!SettersOpen(count) || values[0].tag != CLI_TAG_INT)
        return;
    const std::int32_t v = values[0].i;
    const std::int32_t largest = LargestModeSide(width);
    if (v < 1 || v > largest)
    {
        char why[64];
        std::snprintf(why, sizeof why, "not between 1 and %d", largest);
        Refuse(name, v, why);
        return;
    }
    *storage = v;
}

void SetWidth(std::uintptr_t, int count, CLIValue* values)
{
    SetSide("Width", &g_screen.width, true, count, values);
}

void SetHeight(std::uintptr_t, int count, CLIValue* values)
{
    SetSide("Height", &g_screen.height, false, count, values);
}

// 16 or 32 bits, or 0 for the automatic choice of device creation.
void SetBitDepth(std::uintptr_t, int count, CLIValue* values)
{
    if (!SettersOpen(count) || values[0].tag != CLI_TAG_INT)
        return;
    const std::int32_t v = values[0].i;
    if (v != 0 && v != 16 && v != 32)
    {
        Refuse("BitDepth", v, "not 16 or 32 (0: automatic)");
        return;
    }
    g_screen.bitDepth = v;
}

// Writes a single byte through the node's data word, so only 8-bit members may be registered with
// it; the 32-bit mipMapEnable has its own setter.
void SetBool(std::uintptr_t data, int count, CLIValue* values)
{
    if (SettersOpen(count) && values[0].tag == CLI_TAG_BOOL)
        *reinterpret_cast<std::uint8_t*>(data) = values[0].b;
}

void SetMipMap(std::uintptr_t, int count, CLIValue* values)
{
    if (SettersOpen(count) && values[0].tag == CLI_TAG_BOOL)
        g_screen.mipMapEnable = values[0].b ? 1 : 0;
}

void SetRenderToTexture(std::uintptr_t, int count, CLIValue* values)
{
    // Asking for render-to-texture where it is marked impossible stores 0 rather than keeping the
    // old value.
    if (SettersOpen(count) && values[0].tag == CLI_TAG_BOOL)
        g_screen.renderToTexture = g_screen.canRenderToTexture ? values[0].b : 0;
}

void SetCanRenderToTexture(std::uintptr_t, int count, CLIValue* values)
{
    if (SettersOpen(count) && values[0].tag == CLI_TAG_BOOL)
    {
        g_screen.canRenderToTexture = values[0].b;
        // The capability also sets the switch, so order matters within a file: CanRenderToTexture
        // true followed by RenderToTexture false ends off, while the reverse order ends on.
        g_screen.renderToTexture = values[0].b;
    }
}

void SetGamma(std::uintptr_t, int count, CLIValue* values)
{
    if (!SettersOpen(count) || values[0].tag != CLI_TAG_FLOAT)
        return;
    // A value of 0 or below keeps the old gamma, yet the ramp is still applied again from the
    // stored one when a device exists.
    if (values[0].f > 0.0f)
        g_screen.gamma = values[0].f;
    if (PCScreen::Device())
        PCDisplay::ApplyGammaRamp(g_screen.gamma);
}

void SetAdapter(std::uintptr_t, int count, CLIValue* values)
{
    // The compatibility flags are not consulted here. The unsigned cast rejects negative values
    // with the same comparison: -1 becomes 4294967295, so this command cannot bring back the
    // automatic choice.
    if (count == 1 && values[0].tag == CLI_TAG_INT &&
        static_cast<std::uint32_t>(values[0].i) < PCScreen::AdapterCount())
        g_screen.adapter = values[0].i;
}

void DisplayModes(std::uintptr_t, int, CLIValue*)
{
    PCScreen::PrintDisplayModes();
}

void SetDisplayModeCommand(std::uintptr_t, int count, CLIValue* values)
{
    if (count == 1 && values[0].tag == CLI_TAG_INT)
        PCScreen::SetDisplayMode(values[0].i);
}

void CompatVendor(std::uintptr_t, int count, CLIValue* values)
{
    if (count < 1 || values[0].tag != CLI_TAG_TEXT)
        return;
    const PCScreenAdapter* ad = CurrentAdapterRecord();
    std::uint32_t id = 0;
    // A missing adapter, unreadable text or a different id all clear the flag, which closes the
    // gated setters until a later Compat Vendor matches.
    g_screen.vendorOk =
        ad && PCDisplay::ParseHexId(values[0].text, id) && id == ad->identifier.vendorId ? 1 : 0;
}

void CompatAdapter(std::uintptr_t, int count, CLIValue* values)
{
    // With the vendor flag clear the adapter flag keeps its old value; that changes nothing for
    // the setters, which need both.
    if (!g_screen.vendorOk)
        return;
    const PCScreenAdapter* ad = CurrentAdapterRecord();
    bool match = false;
    // One matching id among the values is enough. Values that are not text or not valid hex are
    // passed over without spoiling a match elsewhere in the list.
    for (int i = 0; i < count && ad; ++i)
    {
        std::uint32_t id = 0;
        if (values[i].tag == CLI_TAG_TEXT && PCDisplay::ParseHexId(values[i].text, id) &&
            id == ad->identifier.deviceId)
            match = true;
    }
    g_screen.adapterOk = match ? 1 : 0;
}

void AddSetter(CLIRegistry& r, CLINode* group, const char* name, std::uintptr_t data, CLICommandFn fn,
               std::uint32_t type)
{
    CLINode* node = r.AddNode(group, name, data, fn);
    r.AddArgument(node, name, type, true);
}

// Resources are released before the reset and restored only after it succeeds. If the reset fails,
// the device stays marked lost with its resources released.
void ResetDevice()
{
    host::GfxDevice* device = PCScreen::Device();
    if (!device)
        return;
    PCScreen::SetDeviceLost(true);
    PCScreen::ReleaseDeviceResources();
    host::GfxPresentParams params = PCScreen::PresentParams();
    if (device->reset(params) == host::kGfxOk)
    {
        PCScreen::RestoreDeviceResources();
        PCScreen::SetDeviceLost(false);
    }
}

std::string UserCopyPath()
{
    // An empty path means there is no user's copy; the readers and writers below test for it
    // before touching any file.
    if (g_saveFolder.empty())
        return std::string();
    return g_saveFolder + "\\screen.cli";
}

} // namespace

namespace PCDisplay
{

ScreenSettings& Screen()
{
    return g_screen;
}

// The installed file writer is left alone, so a replacement made through SetScreenCliWriter
// survives this call.
void ResetSettings()
{
    g_screen = ScreenSettings{};
    g_saveFolder.clear();
    g_refusals = 0;
    g_userCopyRefused = false;
}

// Reads digits from the left: "0x1F" skips the prefix, then gives 1 and 1 * 16 + 15 = 31. On
// failure out is not touched.
bool ParseHexId(const char* text, std::uint32_t& out)
{
    if (!text)
        return false;
    const char* p = text;
    if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X'))
        p += 2;
    std::uint32_t value = 0;
    int digits = 0;
    for (; *p; ++p, ++digits)
    {
        const char c = *p;
        int d = -1;
        if (c >= '0' && c <= '9')
            d = c - '0';
        else if (c >= 'a' && c <= 'f')
            d = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F')
            d = c - 'A' + 10;
        // Eight digits fill 32 bits, so a ninth is refused before it could push out the high ones;
        // this holds even for leading zeros.
        if (d < 0 || digits >= 8)
            return false;
        value = value * 16 + static_cast<std::uint32_t>(d);
    }
    // Catches the empty string and a bare "0x".
    if (digits == 0)
        return false;
    out = value;
    return true;
}

void RegisterDisplayCommands(PCPlatform&)
{
    CLIRegistry& r = CLIRegistry::Get();
    CLINode* compat = r.AddRoot("Compat", 0, nullptr);
    CLINode* vendor = r.AddNode(compat, "Vendor", 0, CompatVendor);
    r.AddArgument(vendor, "Vendor", CLI_PARAM_STRING, false);
    CLINode* adapter = r.AddNode(compat, "Adapter", 0, CompatAdapter);
    r.AddArgument(adapter, "Adapter", CLI_PARAM_STRING, false);
    // Together with the argument above this declares 21, so one Compat Adapter line can list
    // several device ids.
    for (int i = 0; i < 20; ++i)
        r.AddArgument(adapter, "Adapter", CLI_PARAM_STRING, true);

    CLINode* screen = r.AddRoot("Screen", 0, nullptr);
    r.AddNode(screen, "DisplayModes", 0, DisplayModes);
    AddSetter(r, screen, "SetDisplayMode", 0, SetDisplayModeCommand, CLI_PARAM_INT);
    const struct
    {
        const char* name;
        std::int32_t* storage;
    } ints[] = {{"FullScreen", &g_screen.fullScreen},
                {"MaxTexture", &g_screen.maxTexture},
                {"GfxDetail", &g_screen.gfxDetail},
                {"FxDetail", &g_screen.fxDetail}};
    AddSetter(r, screen, "Width", 0, SetWidth, CLI_PARAM_INT);
    AddSetter(r, screen, "Height", 0, SetHeight, CLI_PARAM_INT);
    AddSetter(r, screen, "BitDepth", 0, SetBitDepth, CLI_PARAM_INT);
    // Each node carries the address of its variable, which SetInt writes as 32 bits. The local
    // table may go away afterwards, because the names are literals and the addresses point into
    // g_screen.
    for (const auto& i : ints)
        AddSetter(r, screen, i.name, reinterpret_cast<std::uintptr_t>(i.storage), SetInt, CLI_PARAM_INT);
    AddSetter(r, screen, "Adapter", 0, SetAdapter, CLI_PARAM_INT);
    const struct
    {
        const char* name;
        std::uint8_t* storage;
    } bools[] = {{"Shaders", &g_screen.shaders},       {"ForceShaders", &g_screen.forceShaders},
                 {"HardwareVP", &g_screen.hardwareVP}, {"FilterBlur", &g_screen.filterBlur},
                 {"DestAlpha", &g_screen.destAlpha},   {"BlendShapes", &g_screen.blendShapes},
                 {"LightMaps", &g_screen.lightMaps}};
    for (const auto& b : bools)
        AddSetter(r, screen, b.name, reinterpret_cast<std::uintptr_t>(b.storage), SetBool, CLI_PARAM_BOOL);
    AddSetter(r, screen, "MipMapEnable", 0, SetMipMap, CLI_PARAM_BOOL);
    AddSetter(r, screen, "RenderToTexture", 0, SetRenderToTexture, CLI_PARAM_BOOL);
    AddSetter(r, screen, "CanRenderToTexture", 0, SetCanRenderToTexture, CLI_PARAM_BOOL);
    AddSetter(r, screen, "Gamma", 0, SetGamma, CLI_PARAM_FLOAT);
}

void ExecuteScreenCli(PCPlatform& p)
{
    CLIRegistry& r = CLIRegistry::Get();
    r.ExecuteFile("root/screen.cli", &ConsoleErrorSink::Instance());
    // Runs after the packaged copy and so replaces the detail levels that file set, but before the
    // user's copy, whose own levels then win.
    DefaultDetailFromCpu(p);
    const std::string user = UserCopyPath();
    if (!user.empty() && !PCPlatform::QuitRequested())
    {
        // Both flags are set only for a copy that opens; ExecuteFile opens regular files alone,
        // so a FIFO or device under that name can neither block nor run.
        const std::uint8_t vendorOk = g_screen.vendorOk;
        const std::uint8_t adapterOk = g_screen.adapterOk;
        g_screen.vendorOk = 1;
        g_screen.adapterOk = 1;
        // Refusals from the packaged copy are already in the count, so only growth from here on is
        // blamed on the user's copy: 2 before and 3 after sets the flag, 2 and 2 clears it.
        const int refusals = g_refusals;
        if (!r.ExecuteFile(user.c_str(), &ConsoleErrorSink::Instance()))
        {
            g_screen.vendorOk = vendorOk;
            g_screen.adapterOk = adapterOk;
        }
        g_userCopyRefused = g_refusals != refusals;
    }
    // The levels are final only now. Levels 0 to 2 overwrite MaxTexture, BlendShapes and
    // RenderToTexture values that either file set directly.
    ApplyGfxDetail();
    ApplyFxDetail();
    ResetDevice();
}

namespace
{

// The five lines of the user's copy, replaced atomically; false (with a message) when it cannot be
// written.
bool WriteUserCopy(std::int32_t gfx, std::int32_t fx)
{
    const std::string user = UserCopyPath();
    if (user.empty())
        return false;
    // Five lines of 40 bytes leave room to spare: the longest, Screen.GfxDetail with a tab, an
    // 11-character number such as -2147483648 and the line end, takes 30.
    char text[5 * 40];
    const int n = std::snprintf(text, sizeof text,
                                "Screen.Width\t%d\r\nScreen.Height\t%d\r\nScreen.BitDepth\t%d\r\n"
                                "Screen.GfxDetail\t%d\r\nScreen.FxDetail\t%d\r\n",
                                g_screen.width, g_screen.height, g_screen.bitDepth, gfx, fx);
    if (n <= 0 || n >= static_cast<int>(sizeof text))
        return false;
    const std::string path = host::FilesResolve(user, true);
    if (path.empty() || !g_writer(path.c_str(), text, static_cast<std::uint32_t>(n)))
    {
        std::fprintf(stderr, "PCPlatform::WriteScreenCli: cannot write \"%s\"\n", user.c_str());
        return false;
    }
    return true;
}

} // namespace

bool WriteScreenCli(PCPlatform&)
{
    if (UserCopyPath().empty())
        return false;
    // A field the store does not have, or a missing store, counts as level 0.
    std::uint32_t gfx = 0;
    std::uint32_t fx = 0;
    if (PCPlatformServices* services = PCPlatform::Services())
    {
        if (!services->GetU32(kFieldGfxDetail, gfx))
            gfx = 0;
        if (!services->GetU32(kFieldFxDetail, fx))
            fx = 0;
    }
    // The new levels go in as arguments because g_screen still holds the old ones; a failed write
    // then leaves the settings and the device as they were.
    if (!WriteUserCopy(static_cast<std::int32_t>(gfx), static_cast<std::int32_t>(fx)))
        return false;
    // The details are stored and applied only once the file is in place.
    g_screen.gfxDetail = static_cast<std::int32_t>(gfx);
    g_screen.fxDetail = static_cast<std::int32_t>(fx);
    ApplyGfxDetail();
    ApplyFxDetail();
    ResetDevice();
    return true;
}

void UseDefaultMode()
{
    g_screen.width = kDefaultWidth;
    g_screen.height = kDefaultHeight;
    g_screen.fullScreen = 0;
    g_screen.bitDepth = 0;
    g_screen.adapter = -1;
}

bool SaveCurrentMode()
{
    // Cleared even if the write then fails, so UserCopyRefused stays false until the user's copy
    // is read again.
    g_userCopyRefused = false;
    return WriteUserCopy(g_screen.gfxDetail, g_screen.fxDetail);
}

bool UserCopyRefused()
{
    return g_userCopyRefused;
}

void DefaultDetailFromCpu(PCPlatform& p)
{
    const double clock = p.processorClock;
    // The bounds belong to the upper level: exactly 700 MHz gives 1, 1 GHz gives 1, and 1.3 GHz
    // gives 2.
    const std::int32_t d = clock < 700000000.0 ? 0 : (clock < 1300000000.0 ? 1 : 2);
    g_screen.gfxDetail = d;
    g_screen.fxDetail = d;
    const PCScreenAdapter* ad = CurrentAdapterRecord();
    const std::uint32_t devCaps = ad ? ad->caps.devCaps : 0;
    const std::uint32_t ps = ad ? ad->caps.pixelShaderVersion : 0;
    // Also taken when no adapter is listed, as devCaps is then 0. It overrides the size and depth
    // from the packaged copy and caps only the effects level; gfxDetail keeps the processor's
    // choice.
    if (!(devCaps & host::kDevCapsHwTransformAndLight) || !g_screen.hardwareVP)
    {
        if (g_screen.fxDetail > 1)
            g_screen.fxDetail = 1;
        g_screen.width = 640;
        g_screen.height = 480;
        g_screen.bitDepth = 16;
    }
    // Without pixel shaders effects level 2 is not offered, even on hardware that transforms
    // vertices itself.
    if (host::GfxShaderMajor(ps) == 0 && g_screen.fxDetail > 1)
        g_screen.fxDetail = 1;
}

void ApplyGfxDetail()
{
    switch (g_screen.gfxDetail)
    {
        case 2:
            g_screen.maxTexture = 2048;
            g_screen.blendShapes = 1;
            break;
        case 1:
            g_screen.maxTexture = 128;
            g_screen.blendShapes = 1;
            break;
        case 0:
            g_screen.maxTexture = 128;
            g_screen.blendShapes = 0;
            break;
        // SetInt does not limit the level, so other numbers do reach this point; they leave the
        // texture size and blend shapes as set.
        default:
            break;
    }
}

void ApplyFxDetail()
{
    switch (g_screen.fxDetail)
    {
        case 2:
            // Level 2 turns the switch on only where the capability allows it, while levels 0 and
            // 1 force it off.
            g_screen.renderToTexture = g_screen.canRenderToTexture;
            break;
        case 1:
        case 0:
            g_screen.renderToTexture = 0;
            break;
        default:
            break;
    }
}

void SetSaveFolder(const char* folder)
{
    g_saveFolder = folder ? folder : "";
}
const char* SaveFolder()
{
    // The pointer is good only until the next SetSaveFolder or ResetSettings changes the string.
    return g_saveFolder.c_str();
}

// Returns the writer that was in use, so a caller can put it back afterwards.
ScreenCliWriter SetScreenCliWriter(ScreenCliWriter writer)
{
    const ScreenCliWriter old = g_writer;
    g_writer = writer ? writer : DefaultWriter;
    return old;
}

void ApplyGammaRamp(float gamma)
{
    host::GfxDevice* device = PCScreen::Device();
    // Written as a negated comparison so that a NaN gamma is turned away too, along with the
    // initial -10.
    if (!device || !(gamma > 0.0f))
        return;
    // Each step rounds to single precision, as the ramp has always been computed.
    const float scaled = gamma * 1.3f - 0.5f;
    // Gamma 1.0 gives 0.8 and then 1.8, so the curve is x to the power 1 / 1.8, which brightens
    // the middle: entry 128 lands at about 0.68 of full scale.
    const float p = scaled + 1.0f;
    const float step = 1.0f / 255.0f;
    host::GfxGammaRamp ramp;
    device->getGammaRamp(ramp);
    float x = 0.0f;
    for (int i = 0; i < 256; ++i)
    {
        const float v = p > 0.0f ? std::pow(x, 1.0f / p) : x;
        const float scaledValue = v * 65535.0f;
        std::uint16_t entry = 0;
        // x is a running sum of rounded steps and may end slightly off 1. Clamping before the cast
        // matters because converting a float beyond the 16-bit range is undefined.
        if (scaledValue >= 65535.0f)
            entry = 65535;
        else if (scaledValue > 0.0f)
            entry = static_cast<std::uint16_t>(scaledValue);
        ramp.red[i] = entry;
        ramp.green[i] = entry;
        ramp.blue[i] = entry;
        x += step;
    }
    const host::GfxCaps* caps = GetAdapterCaps();
    const bool calibrate = caps && (caps->caps2 & host::kCaps2CanCalibrateGamma);
    device->setGammaRamp(calibrate ? host::kSgrCalibrate : host::kSgrNoCalibration, ramp);
}

} // namespace PCDisplay
