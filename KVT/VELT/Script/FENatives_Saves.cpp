// The natives of the save games: they hand their words to the memory-card manager, whose
// operations run one step per front-end frame and report to the scripts' functions.
#include "VELT/Layer/CVELT_LayerObj.h"
#include "VELT/MemCard/CVELT_MemoryCardManager.h"
#include "VELT/Script/FENatives_local.h"
#include "VELT/Script/NativeIds.h"

using namespace fenatives;

namespace
{

// Each native fetches the manager anew through here, so no pointer to it is kept between calls.
CVELT_MemoryCardManager& Cards()
{
    return CVELT_MemoryCardManager::Get();
}

std::uint32_t EnableSaveGames(NativeCall& c)
{
    FrontendTrace("call MemoryCard%s", (c.Arg(0) & 0xFF) ? "Open" : "Close");
    // Only the low byte of word 0 decides: 0x100 closes, because 0x100 & 0xFF is 0.
    if (c.Arg(0) & 0xFF)
        Cards().Open();
    else
        Cards().Close();
    return 0;
}

// The layer word the manager hands back to the function is the handle of the object given.
std::uint32_t SetSaveDialogFunction(NativeCall& c)
{
    // When ObjectArg refuses the object, the manager is not called. The object goes on as a
    // handle, not a pointer, so a later lookup can tell that it is stale.
    if (CVELT_LayerObj* o = ObjectArg(c, 0))
        Cards().SetDialogFunction(c.Arg(1), o->handle);
    return 0;
}

std::uint32_t SetSaveReportFunction(NativeCall& c)
{
    if (CVELT_LayerObj* o = ObjectArg(c, 0))
        Cards().SetReportFunction(c.Arg(1), o->handle);
    return 0;
}

std::uint32_t SaveDialogDone(NativeCall& c)
{
    // The word is passed on unchecked as a signed number: 0xFFFFFFFF arrives as -1.
    Cards().DialogDone(static_cast<int>(c.Arg(0)));
    return 0;
}

std::uint32_t StartSaveOperation(NativeCall& c)
{
    const std::uint32_t op = c.Arg(0);
    // The comparison is unsigned, so a script's -1 (0xFFFFFFFF) is refused too, and the cast below
    // only sees 0 to 15.
    if (op > 15)
        return Refuse(c, "save operation past 15");
    FrontendTrace("call MemoryCardStartOperation %u", op);
    Cards().StartOperation(static_cast<int>(op));
    return 0;
}

std::uint32_t ReadSaveSlot(NativeCall& c)
{
    // The manager's answer becomes the script's result; the other natives here answer 0.
    return Cards().ReadSlot(c.Arg(0));
}

std::uint32_t WriteSaveSlot(NativeCall&)
{
    Cards().WriteSlot();
    return 0;
}

std::uint32_t ClearSaveSlot(NativeCall& c)
{
    if (c.Arg(0) >= CVELT_MemoryCardManager::kSlots)
        return Refuse(c, "save slot past 3");
    Cards().ClearSlot(c.Arg(0));
    return 0;
}

std::uint32_t SetSaveName(NativeCall& c)
{
    Cards().SetSaveName(c.Arg(0));
    return 0;
}

std::uint32_t Zero(NativeCall&)
{
    return 0;
}

// The tick counter nobody reads.
std::uint32_t& TickCounter()
{
    static std::uint32_t ticks = 0;
    return ticks;
}

std::uint32_t Tick(NativeCall&)
{
    // Unsigned, so the count wraps from 0xFFFFFFFF to 0.
    ++TickCounter();
    return 0;
}

} // namespace

namespace fenatives
{

// Sets only the function of rows 148 to 158; their id and kind stay as the caller left them.
void AddSaveRows(NativeEntry* t)
{
    auto put = [t](int row, NativeFn fn) { t[row].function = fn; };
    using velt::NativeRowOf;
    put(NativeRowOf("FENative_EnableSaveGames"), EnableSaveGames);
    put(NativeRowOf("FENative_SetSaveDialogFunction"), SetSaveDialogFunction);
    put(NativeRowOf("FENative_SetSaveReportFunction"), SetSaveReportFunction);
    put(NativeRowOf("FENative_SaveDialogDone"), SaveDialogDone);
    put(NativeRowOf("FENative_StartSaveOperation"), StartSaveOperation);
    put(NativeRowOf("FENative_ReadSaveSlot"), ReadSaveSlot);
    put(NativeRowOf("FENative_WriteSaveSlot"), WriteSaveSlot);
    put(NativeRowOf("FENative_ClearSaveSlot"), ClearSaveSlot);
    put(NativeRowOf("FENative_False2"), Zero);
    put(NativeRowOf("FENative_Tick"), Tick);
    put(NativeRowOf("FENative_SetSaveName"), SetSaveName);
}

} // namespace fenatives
