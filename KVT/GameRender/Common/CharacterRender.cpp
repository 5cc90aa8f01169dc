/*
 * Binds a set of console variables to the effect tuning values and holds the material handles that
 * the character effects share. Init pairs each console path with the address of a field in
 * `tuning`, so a console write lands directly in the value that readers of the struct see.
 * PathBool and PathFloat serve all of these variables, storing an argument or printing the current
 * value when there is none. Subscribe acquires the materials under the "fx" category, and
 * Unsubscribe releases them and zeroes the handles, so the header's accessors give 0 outside that
 * span.
 */
#include "GameRender/Common/CharacterRender.h"

#include "CLI/CLINode.h"
#include "CLI/CLIRegistry.h"
#include "CLI/CLIVariables.h"
#include "CLI/ConsoleOutput.h"
#include "GameRender/Common/GroperDirector.h"
#include "Platform/TextureManager.h"
#include "Resource/ResourceManager.h"

namespace
{

constexpr int kLayer = 30;

// The order fixes the id that PlayerHighlight takes: 0 to 2 are the active set and 3 to 5 the
// other set, each as plain, lobbet, shoot. Id 4 is therefore "playerhighlight_other_lobbet".
const char* const kPlayerNames[CharacterRender::kHighlights] = {
    "playerhighlight_active", "playerhighlight_active_lobbet", "playerhighlight_active_shoot",
    "playerhighlight_other",  "playerhighlight_other_lobbet",  "playerhighlight_other_shoot"};
// Only entries 0 and 3 have keeper names; the other four repeat the player names. Those four are
// acquired once through each table, and Unsubscribe releases both handles.
const char* const kKeeperNames[CharacterRender::kHighlights] = {
    "keeperhighlight_active", "playerhighlight_active_lobbet", "playerhighlight_active_shoot",
    "keeperhighlight_other",  "playerhighlight_other_lobbet",  "playerhighlight_other_shoot"};

// The group's variables print with their whole path ("CharacterRender.HighLight.Enable = true"),
// so the two names of the highlight switch read as what was asked.
void PathBool(CLINode* node, std::uintptr_t data, int count, CLIValue* values)
{
    // The variable's address arrives as an integer and one byte is read or written through it, so
    // a variable using this handler must be a std::uint8_t.
    auto* storage = reinterpret_cast<std::uint8_t*>(data);
    if (!storage)
        return;
    // An argument with another tag changes nothing and prints nothing, because the second branch
    // needs a count of 0.
    if (count > 0 && values[0].tag == CLI_TAG_BOOL)
        *storage = values[0].b;
    else if (count == 0)
    {
        char name[256];
        CLINode::GetFullName(node, name, sizeof name);
        ConsoleOutput::Printf("%s = %s\n", name, *storage ? "true" : "false");
    }
}

void PathFloat(CLINode* node, std::uintptr_t data, int count, CLIValue* values)
{
    auto* storage = reinterpret_cast<float*>(data);
    if (!storage)
        return;
    // No conversion is made here: a value that arrives with a tag other than float is dropped and
    // the old value stays.
    if (count > 0 && values[0].tag == CLI_TAG_FLOAT)
        *storage = values[0].f;
    else if (count == 0)
    {
        char name[256];
        CLINode::GetFullName(node, name, sizeof name);
        ConsoleOutput::Printf("%s = %f\n", name, static_cast<double>(*storage));
    }
}

} // namespace

CharacterRender& CharacterRender::Get()
{
    // The instance lives until the program ends and never moves, which matters because the console
    // variables point into its `tuning` member.
    static CharacterRender instance;
    return instance;
}

void CharacterRender::Init(IMemory* heap)
{
    m_heap = heap;
    // Assigning in place restores the header's defaults while keeping the field addresses that are
    // bound below.
    tuning = Tuning{};
    Tuning& t = tuning;
    // The command tree keeps the name texts, so every part is a literal.
    struct Variable
    {
        const char* group;    // null for a variable of the group itself
        const char* subgroup; // null when none
        const char* name;
        void* storage;
        bool isBool;
    };
    // A row gives the path below the root: {"Trail", "Active", "Width"} becomes
    // CharacterRender.Trail.Active.Width. The storage pointer has lost its type, so isBool must be
    // true exactly for the std::uint8_t fields; a wrong flag would make the handler access the
    // field as the wrong type.
    const Variable variables[] = {
        {nullptr, nullptr, "Enable", &t.enable, true},
        {"Glow", nullptr, "Enable", &t.glowEnable, true},
        {"Trail", "Active", "Width", &t.activeWidth, false},
        {"Trail", "Active", "Alpha", &t.activeAlpha, false},
        {"Trail", "Active", "AlphaFadeIn", &t.activeFadeIn, false},
        {"Trail", "Active", "SizeScale", &t.activeSizeScale, false},
        {"Trail", "Boost", "Width", &t.boostWidth, false},
        {"Trail", "Boost", "Alpha", &t.boostAlpha, false},
        {"Trail", "Boost", "AlphaFadeIn", &t.boostFadeIn, false},
        {"Trail", "Boost", "SizeScale", &t.boostSizeScale, false},
        {"Trail", "Normal", "Width", &t.normalWidth, false},
        {"Trail", "Normal", "Alpha", &t.normalAlpha, false},
        {"Trail", "Normal", "AlphaFadeIn", &t.normalFadeIn, false},
        {"Trail", "Normal", "SizeScale", &t.normalSizeScale, false},
        {"Trail", nullptr, "Y", &t.trailY, false},
        {"Trail", nullptr, "Z", &t.trailZ, false},
        {"Trail", nullptr, "Enable", &t.trailEnable, true},
        {"ChargeSphere", nullptr, "X", &t.chargeX, false},
        {"ChargeSphere", nullptr, "Y", &t.chargeY, false},
        {"ChargeSphere", nullptr, "Z", &t.chargeZ, false},
        {"ChargeSphere", nullptr, "SizeMin", &t.chargeSizeMin, false},
        {"ChargeSphere", nullptr, "SizeMax", &t.chargeSizeMax, false},
        {"Vortex", nullptr, "X", &t.vortexX, false},
        {"Vortex", nullptr, "Y", &t.vortexY, false},
        {"Vortex", nullptr, "Z", &t.vortexZ, false},
        {"Vortex", nullptr, "Width", &t.vortexWidth, false},
        {"Vortex", nullptr, "Alpha", &t.vortexAlpha, false},
        {"Vortex", nullptr, "AlphaFadeIn", &t.vortexFadeIn, false},
        {"Vortex", nullptr, "SizeScale", &t.vortexSizeScale, false},
        {"Vortex", nullptr, "Speed", &t.vortexSpeed, false},
        {"Vortex", nullptr, "Enable", &t.vortexEnable, true},
        {"HighLight", nullptr, "Enable", &t.highlightEnable, true},
        {"HighLight", nullptr, "X", &t.highlightX, false},
        {"HighLight", nullptr, "Y", &t.highlightY, false},
        {"HighLight", nullptr, "Z", &t.highlightZ, false},
        {"HighLight", nullptr, "Size", &t.highlightSize, false},
        {"HighLight", nullptr, "Flat", &t.highlightFlat, true},
        {"HighLight", nullptr, "LagFactor", &t.highlightLag, false},
        {nullptr, nullptr, "PlayerHighlight", &t.highlightEnable, true},
        {"Transition", nullptr, "Time", &t.transitionTime, false},
        {"Transition", nullptr, "SizeMin", &t.transitionSizeMin, false},
        {"Transition", nullptr, "SizeMax", &t.transitionSizeMax, false},
        {"Transition", nullptr, "AlphaStart", &t.transitionAlphaStart, false},
        {"Transition", nullptr, "AlphaEnd", &t.transitionAlphaEnd, false},
    };
    CLIRegistry& r = CLIRegistry::Get();
    CLINode* root = r.AddRoot("CharacterRender", 0, nullptr);
    for (const Variable& v : variables)
    {
        CLINode* parent = v.group ? r.AddNode(root, v.group, 0, nullptr) : root;
        if (v.subgroup)
            parent = r.AddNode(parent, v.subgroup, 0, nullptr);
        // Handler and argument type are picked from the same flag, since PathBool stores only a
        // bool-tagged value and PathFloat only a float-tagged one.
        CLINode* node = r.AddVariable(parent, v.name, v.storage, v.isBool ? PathBool : PathFloat);
        r.AddArgument(node, "Value", v.isBool ? CLI_PARAM_BOOL : CLI_PARAM_FLOAT, true);
    }
}

// Each call needs an Unsubscribe before the next one, because the handles are overwritten without
// being released.
void CharacterRender::Subscribe()
{
    // The category is given back as it was found (the pointer itself).
    const char* category = ResourceManager::CurrentCategory();
    // The category is shared state, so it must be set before the first Acquire and put back only
    // after the last.
    ResourceManager::SetCategory("fx");
    EngineTextureManager::Set_Context("");
    for (int i = 0; i < kHighlights; ++i)
        m_player[i] = GroperDirector::Acquire(0, kPlayerNames[i], kLayer);
    for (int i = 0; i < kHighlights; ++i)
        m_keeper[i] = GroperDirector::Acquire(0, kKeeperNames[i], kLayer);
    m_boostSphere = GroperDirector::Acquire(0, "BOOST_SPHERE", kLayer);
    ResourceManager::SetCategory(category);
}

void CharacterRender::Unsubscribe()
{
    for (int i = 0; i < kHighlights; ++i)
    {
        GroperDirector::Release(m_player[i]);
        GroperDirector::Release(m_keeper[i]);
        // Zeroing makes the accessors report no material, and a repeated call does not pass an old
        // handle to Release again.
        m_player[i] = m_keeper[i] = 0;
    }
    GroperDirector::Release(m_boostSphere);
    m_boostSphere = 0;
}
