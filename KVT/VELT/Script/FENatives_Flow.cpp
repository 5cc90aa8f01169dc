// The natives that move between screens, run commands, load and unload loadsets, set the language,
// the application's mode and the controls, and read the unlock code.
#include "CLI/CLIRegistry.h"
#include "GameFlow/FlowLoadsetSet.h"
#include "Platform/InputMaps.h"
#include "Resource/Loadset.h"
#include "Resource/ResourceManager.h"
#include "VELT/CVELT_Screen.h"
#include "VELT/DataStore/DataStore.h"
#include "VELT/Layer/CVELT_Layer.h"
#include "VELT/Layer/CVELT_LayerObj.h"
#include "VELT/Script/FENatives_local.h"
#include "VELT/Script/NativeIds.h"
#include "VELT/String/CVELT_StringManager.h"

#include <string>

using namespace fenatives;

namespace
{

constexpr std::uint32_t kSwapNodeField = 0xB301029B;
constexpr std::uint32_t kControlsField = 0x31F694A1;
// The same field id as kAwardedCardsField in FENatives_Game.cpp, so the unlock code is read from
// the masks that cards::SetAwarded fills. The two constants have to change together.
constexpr std::uint32_t kUnlockField = 0x1527016B;
constexpr std::uint32_t kUnlockSeenField = 0xE659B2FC;
constexpr int kControlsLoadset = 178;

// The screen of the object of argument 0; null (refused) when the object is not on a screen.
CVELT_Screen* Screen(const NativeCall& c, CVELT_LayerObj** object = nullptr)
{
    CVELT_LayerObj* o = ObjectArg(c, 0);
    // The object is handed out even when it is on no screen, because ExitByIndex needs its layer
    // whether or not a screen is found.
    if (object)
        *object = o;
    if (!o)
        return nullptr;
    CVELT_Screen* s = ScreenOf(o);
    if (!s)
        Refuse(c, "object on no screen");
    return s;
}

std::uint32_t ExitByIndex(NativeCall& c)
{
    CVELT_LayerObj* o = nullptr;
    CVELT_Screen* s = Screen(c, &o);
    // Input on the object's layer is blocked before the exit is requested, and also when the
    // object is on no screen. An object without a layer skips this step.
    if (o && o->layer)
        o->layer->inputBlocked = true;
    if (s)
        s->RequestExitByIndex(c.Arg(1), c.Arg(2) != 0);
    return 0;
}

std::uint32_t ExitToNode(NativeCall& c)
{
    if (CVELT_Screen* s = Screen(c))
        s->RequestExitToNode(c.Arg(1), c.Arg(2) != 0);
    return 0;
}

std::uint32_t RequestExit(NativeCall& c)
{
    if (CVELT_Screen* s = Screen(c))
        s->RequestExit(c.Arg(1), c.Arg(2) != 0);
    return 0;
}

std::uint32_t FinishLeave(NativeCall& c)
{
    if (CVELT_Screen* s = Screen(c))
        s->FinishLeave();
    return 0;
}

std::uint32_t FinishSwap(NativeCall& c)
{
    CVELT_Screen* s = Screen(c);
    if (!s)
        return 0;
    // The screen's id goes into the field in any state, but the swap is finished only from
    // FLOWNODE_SWAPPING. A call in another state just records the id.
    DataStore::Get().SetU32(kSwapNodeField, s->id, 0);
    if (s->state == FLOWNODE_SWAPPING)
        s->FinishSwap();
    return 0;
}

std::uint32_t SetScreenInputBlocked(NativeCall& c)
{
    // Only the low byte of argument 1 is the flag: 1 blocks, while 0x100 reads as 0 and unblocks.
    if (CVELT_Screen* s = Screen(c))
        s->SetLayersInputBlocked((c.Arg(1) & 0xFF) != 0);
    return 0;
}

std::uint32_t RunCommand(NativeCall& c)
{
    std::string text;
    if (!ReadText(c, c.Arg(0), &text) || text.empty())
        return 0;
    FrontendTrace("call RunCommand \"%s\"", text.c_str());
    CLIRegistry::Get().ExecuteString(text.c_str(), nullptr);
    return 0;
}

std::uint32_t GetLoadsetIndex(NativeCall& c)
{
    const LoadsetTable& table = LoadsetTable::Get();
    // The first row with the key wins. Key 0 matches no row, and a miss also answers 0, so the
    // answer alone does not tell a miss from a hit on row 0.
    for (int i = 0; i < LoadsetTable::kCount; ++i)
        if (table.Key(i) == c.Arg(0) && c.Arg(0) != 0)
            return static_cast<std::uint32_t>(i);
    return 0;
}

bool LoadsetArg(const NativeCall& c, std::uint32_t* index)
{
    *index = c.Arg(0);
    // The compare is unsigned, so a script's -1 arrives as 0xFFFFFFFF and is refused. The index is
    // written out either way; callers use it only after true.
    if (*index < static_cast<std::uint32_t>(LoadsetTable::kCount))
        return true;
    Refuse(c, "loadset index past 370");
    return false;
}

std::uint32_t UnloadLoadset(NativeCall& c)
{
    std::uint32_t index = 0;
    if (!LoadsetArg(c, &index))
        return 0;
    FrontendTrace("call UnloadLoadset %u", index);
    LoadsetTable::Get().Unload(static_cast<int>(index));
    FlowLoadsetSet::Get().RemoveCurrent(index);
    return 0;
}

std::uint32_t LoadLoadset(NativeCall& c)
{
    std::uint32_t index = 0;
    if (!LoadsetArg(c, &index))
        return 0;
    FrontendTrace("call LoadLoadset %u", index);
    LoadsetTable::Get().Load(static_cast<int>(index));
    // The wait holds the script until the pending loads end, and the index joins the current set
    // after it. UnloadLoadset takes both steps back, the table first and then the set.
    ResourceManager::WaitForLoads();
    FlowLoadsetSet::Get().AddCurrent(index);
    return 0;
}

std::uint32_t SetAppMode(NativeCall& c)
{
    FrontendCalls& calls = FrontendCalls::Get();
    const std::int32_t value = static_cast<std::int32_t>(c.Arg(0));
    // Value -1 asks to leave mode 2: if the mode is 2 now it gives 0, if it is 1 it gives 1 again.
    // Other values are taken as they are, so 3 gives 3. The current mode comes from the appMode
    // call, or from the copy in calls.mode when that slot is empty.
    const std::int32_t now = calls.appMode ? calls.appMode() : calls.mode;
    const std::int32_t next = value == -1 ? (now == 2 ? 0 : now) : value;
    FrontendTrace("call SetAppMode %d", next);
    calls.mode = next;
    if (calls.setAppMode)
        calls.setAppMode(next);
    return 0;
}

// Three bits of the awarded-cards masks give the code 0 to 7; codes 0 to 3 map to 1, 4, 5, 2.
std::uint32_t GetUnlockCode(NativeCall&)
{
    DataStore& store = DataStore::Get();
    // Bit 2 of mask 1 gives bit 0 of the code, bit 3 of mask 0 gives bit 1, and bit 3 of mask 3
    // gives bit 2. With mask 1 = 0x4, mask 0 = 0x8 and mask 3 = 0 the code is 3 and the answer 2.
    // With bit 3 of mask 3 set the code is at least 4 and the answer 0.
    const std::uint32_t code = ((store.GetU16(kUnlockField, 1) >> 2) & 1) |
                               ((store.GetU16(kUnlockField, 0) >> 3) & 1) << 1 |
                               ((store.GetU16(kUnlockField, 3) >> 3) & 1) << 2;
    store.SetU32(kUnlockSeenField, 325, 0);
    static const std::uint32_t kCodes[4] = {1, 4, 5, 2};
    return code < 4 ? kCodes[code] : 0;
}

std::uint32_t True(NativeCall&)
{
    return 1;
}

std::uint32_t False(NativeCall&)
{
    return 0;
}

std::uint32_t SetLanguage(NativeCall& c)
{
    FrontendTrace("call SetLanguage 0x%08X", c.Arg(0));
    return CVELT_StringManager::Get().SetLanguage(c.Arg(0));
}

// Reloads the controls' loadset from another folder, with the controls field and, for the
// standard controls, the presets of the player and menu maps back to their first rows.
void UseControls(std::uint8_t field, const char* folder, bool resetPresets)
{
    FrontendTrace("call UseControls folder=\"%s\"", folder);
    LoadsetTable& table = LoadsetTable::Get();
    table.Unload(kControlsLoadset);
    // The wait stands here so that the unload is over before the field, the presets and the folder
    // change. No wait follows the load at the end, unlike in LoadLoadset.
    ResourceManager::WaitForLoads();
    DataStore::Get().SetU8(kControlsField, field, 0);
    if (resetPresets)
    {
        InputMaps::PlayerControls().SetPreset(0, 0);
        InputMaps::PlayerControls().SetPreset(1, 0);
        InputMaps::Menu().SetPreset(0, 0);
    }
    table.SetFirstFolder(kControlsLoadset, folder);
    table.Load(kControlsLoadset);
}

std::uint32_t UseStandardControls(NativeCall&)
{
    UseControls(0, "FrontEnd/Common/Controls", true);
    return 0;
}

std::uint32_t UseAlternativeControls(NativeCall&)
{
    UseControls(1, "FrontEnd/Common/AControl", false);
    return 0;
}

} // namespace

namespace fenatives
{

void AddFlowRows(NativeEntry* t)
{
    // Sets the function of a row and leaves its other members alone. t must be the start of the
    // full table, since the row numbers count from there.
    auto put = [t](int row, NativeFn fn) { t[row].function = fn; };
    using velt::NativeRowOf;
    put(NativeRowOf("FENative_ExitByIndex"), ExitByIndex);
    put(NativeRowOf("FENative_ExitToNode"), ExitToNode);
    put(NativeRowOf("FENative_RequestExit"), RequestExit);
    put(NativeRowOf("FENative_FinishLeave"), FinishLeave);
    put(NativeRowOf("FENative_FinishSwap"), FinishSwap);
    put(NativeRowOf("FENative_SetScreenInputBlocked"), SetScreenInputBlocked);
    put(NativeRowOf("FENative_RunCommand"), RunCommand);
    put(NativeRowOf("FENative_GetLoadsetIndex"), GetLoadsetIndex);
    put(NativeRowOf("FENative_UnloadLoadset"), UnloadLoadset);
    put(NativeRowOf("FENative_LoadLoadset"), LoadLoadset);
    put(NativeRowOf("FENative_SetAppMode"), SetAppMode);
    put(NativeRowOf("FENative_GetUnlockCode"), GetUnlockCode);
    put(NativeRowOf("FENative_True2"), True);
    put(NativeRowOf("FENative_False1"), False);
    put(NativeRowOf("FENative_SetLanguage"), SetLanguage);
    put(NativeRowOf("FENative_UseStandardControls"), UseStandardControls);
    put(NativeRowOf("FENative_UseAlternativeControls"), UseAlternativeControls);
}

} // namespace fenatives
