// The command group GameRender and Screen.ColourScale.
#include "GameRender/Common/GameRender.h"

#include "CLI/CLIRegistry.h"
#include "CLI/CLIVariables.h"
#include "CLI/ConsoleOutput.h"
#include "Platform/TextureManager.h"

#include <initializer_list>

namespace
{

// An int is converted and a value of any other tag, a bool included, counts as 0, so a caller
// always gets a usable number.
float NumberOf(const CLIValue& v)
{
    return v.tag == CLI_TAG_FLOAT ? v.f : v.tag == CLI_TAG_INT ? static_cast<float>(v.i) : 0.0f;
}

// A float loses its fraction toward zero: 2.9 gives 2 and -2.9 gives -2. Tags other than int and
// float give 0.
int IntegerOf(const CLIValue& v)
{
    if (v.tag == CLI_TAG_INT)
        return v.i;
    if (v.tag == CLI_TAG_FLOAT)
    {
        // Clamped in floating point before the conversion; NaN gives 0.
        const float f = v.f;
        if (!(f == f))
            return 0;
        // As a float this limit rounds up to 2147483648, so the test catches each value too large
        // for an int; the next float below it, 2147483520, still converts.
        if (f >= 2147483647.0f)
            return 2147483647;
        if (f <= -2147483648.0f)
            return -2147483647 - 1;
        return static_cast<int>(f);
    }
    return 0;
}

// The id is the component index that RegisterCommands stored as the node's data. It is checked
// again here, and the count is tested before values[0] is read.
void EnableCommand(std::uintptr_t id, int count, CLIValue* values)
{
    if (id >= static_cast<std::uintptr_t>(kRenderComponents) || count < 1)
        return;
    // A bool is taken as it is. A number goes through IntegerOf first, so 0.5 becomes 0 and
    // switches the component off.
    const bool on = values[0].tag == CLI_TAG_BOOL ? values[0].b != 0 : IntegerOf(values[0]) != 0;
    GameRender::Get().SetEnabled(static_cast<int>(id), on);
}

void VblResetCommand(std::uintptr_t, int, CLIValue*)
{
    GameRender::Get().ResetVbl();
}

void ResolutionCommand(std::uintptr_t, int count, CLIValue* values)
{
    GameRender& g = GameRender::Get();
    // Exactly two values set the resolution. With any other count, one value included, nothing
    // changes and the current size is printed.
    if (count == 2)
    {
        g.SetResolution(IntegerOf(values[0]), IntegerOf(values[1]));
        return;
    }
    ConsoleOutput::Printf("GameRender.Resolution Width=%d Height=%d\n", g.Resolution()[0], g.Resolution()[1]);
}

void ScreenModeCommand(std::uintptr_t, int, CLIValue*) {}

void ProfileShowCommand(std::uintptr_t, int, CLIValue*)
{
    GameRender::Get().ProfileShow();
}

void ProfileResetCommand(std::uintptr_t, int, CLIValue*)
{
    GameRender::Get().ProfileReset();
}

void TextureListShowCommand(std::uintptr_t, int, CLIValue*)
{
    EngineTextureManager::DumpTextureList();
}

void ColourScaleCommand(std::uintptr_t, int count, CLIValue* values)
{
    GameRender& g = GameRender::Get();
    // Three values set alpha to 1 instead of keeping the previous one; any count other than three
    // or four only prints the current scale.
    if (count == 3 || count == 4)
    {
        g.SetColourScale(NumberOf(values[0]), NumberOf(values[1]), NumberOf(values[2]),
                         count == 4 ? NumberOf(values[3]) : 1.0f);
        return;
    }
    const float* s = g.ColourScale();
    ConsoleOutput::Printf("GameRender.ColourScale = %f %f %f %f\n", s[0], s[1], s[2], s[3]);
}

} // namespace

void GameRender::RegisterCommands()
{
    CLIRegistry& r = CLIRegistry::Get();
    CLINode* root = r.AddRoot("GameRender", 0, nullptr);
    for (int id = 0; id < kRenderComponents; ++id)
    {
        // The same index goes to the component's node and to its Enable child, which lets one
        // handler serve all components.
        const auto data = static_cast<std::uintptr_t>(id);
        CLINode* node = r.AddNode(root, RenderComponentName(id), data, nullptr);
        CLINode* enable = r.AddNode(node, "Enable", data, EnableCommand);
        r.AddArgument(enable, "Enable", CLI_PARAM_BOOL, false);
    }
    r.AddNode(root, "VblReset", 0, VblResetCommand);
    CLINode* resolution = r.AddNode(root, "Resolution", 0, ResolutionCommand);
    r.AddArgument(resolution, "Width", CLI_PARAM_INT, true);
    r.AddArgument(resolution, "Height", CLI_PARAM_INT, true);
    CLINode* mode = r.AddNode(root, "ScreenMode", 0, ScreenModeCommand);
    r.AddArgument(mode, "Width", CLI_PARAM_INT, true);
    r.AddArgument(mode, "Height", CLI_PARAM_INT, true);
    r.AddArgument(mode, "Depth", CLI_PARAM_INT, true);
    CLINode* profile = r.AddNode(root, "Profile", 0, nullptr);
    r.AddNode(profile, "Show", 0, ProfileShowCommand);
    r.AddNode(profile, "Reset", 0, ProfileResetCommand);
    r.AddNode(root, "TextureListShow", 0, TextureListShowCommand);
    // These three entries are given the address of a field in m_state and no handler from here.
    // PrepareView copies lodScale and lodOffset into the camera for each view it prepares.
    CLINode* lodScale = r.AddVariable(root, "LodScale", &m_state.lodScale, CLIVarFloat);
    r.AddArgument(lodScale, "Value", CLI_PARAM_FLOAT, true);
    CLINode* lodOffset = r.AddVariable(root, "LodOffset", &m_state.lodOffset, CLIVarFloat);
    r.AddArgument(lodOffset, "Value", CLI_PARAM_FLOAT, true);
    CLINode* vbl = r.AddVariable(root, "VblDisplay", &m_state.vblDisplay, CLIVarBool);
    r.AddArgument(vbl, "Value", CLI_PARAM_BOOL, true);

    CLINode* screen = r.AddRoot("Screen", 0, nullptr);
    CLINode* colour = r.AddNode(screen, "ColourScale", 0, ColourScaleCommand);
    // The order must match the handler, which reads red, green, blue and alpha from values[0] to
    // values[3].
    for (const char* name : {"Red", "Green", "Blue", "Alpha"})
        r.AddArgument(colour, name, CLI_PARAM_FLOAT, true);
}
