/*
 * Native functions that linked scripts call by id, and the table that binds the ids to them. Each
 * native takes its argument words from the NativeCall and returns one result word; a script
 * address is resolved through the call's script space before host memory is touched, and one that
 * does not resolve is reported with Fault. The table is built once, in the row order of
 * velt::kNativeIds, with the object, flow, game and save rows added by their own functions. The
 * helpers at the end give natives shared argument checks, memory access and tracing of refused
 * calls.
 */
#include "VELT/Script/FENatives.h"

#include "Common/NameHash.h"
#include "VELT/CVELT_FrontendManager.h"
#include "VELT/CVELT_Screen.h"
#include "VELT/CVELT_ScreenManager.h"
#include "VELT/DataStore/DataStore.h"
#include "VELT/Layer/CVELT_Layer.h"
#include "VELT/Layer/CVELT_LayerObj.h"
#include "VELT/Layer/LayerHandles.h"
#include "VELT/Script/FENatives_local.h"
#include "VELT/Script/NativeIds.h"
#include "VELT/Script/ScriptSpace.h"

#include <array>

namespace
{

DataStore& Store()
{
    return DataStore::Get();
}

std::uint32_t AddDataField(NativeCall& c)
{
    // Stays null if AddField sets no field, and the script then receives address 0. An out address
    // of 0 means the script does not want the address, so nothing is written.
    const DataStoreField* field = nullptr;
    const std::uint32_t status = Store().AddField(c.Arg(0), c.Arg(1), c.Arg(2), c.Arg(3), &field);
    if (const std::uint32_t out = c.Arg(4))
    {
        std::uint8_t* p = c.space ? c.space->Resolve(out, 4, true) : nullptr;
        if (!p)
        {
            c.Fault(out);
            return status;
        }
        // Stored low byte first, whatever the host's byte order or the alignment of p: 0x12345678
        // becomes 78 56 34 12.
        const std::uint32_t address = field ? field->recordAddress : 0;
        for (int i = 0; i < 4; ++i)
            p[i] = static_cast<std::uint8_t>(address >> (8 * i));
    }
    return status;
}

std::uint32_t GetDataU8(NativeCall& c)
{
    return Store().GetU8(c.Arg(0), c.Arg(1));
}

std::uint32_t GetDataU16(NativeCall& c)
{
    return Store().GetU16(c.Arg(0), c.Arg(1));
}

std::uint32_t GetDataU32(NativeCall& c)
{
    return Store().ReadU32(c.Arg(0), c.Arg(1));
}

std::uint32_t GetDataAddress(NativeCall& c)
{
    return Store().ElementAddress(c.Arg(0), c.Arg(1));
}

std::uint32_t SetDataU8(NativeCall& c)
{
    Store().SetU8(c.Arg(0), c.Arg(1), c.Arg(2));
    return 0;
}

std::uint32_t SetDataU16(NativeCall& c)
{
    Store().SetU16(c.Arg(0), c.Arg(1), c.Arg(2));
    return 0;
}

std::uint32_t SetDataU32(NativeCall& c)
{
    Store().SetU32(c.Arg(0), c.Arg(1), c.Arg(2));
    return 0;
}

std::uint32_t SetDataElement(NativeCall& c)
{
    const std::uint32_t id = c.Arg(0);
    // The field comes first because its element size decides how many source bytes must resolve.
    // An unknown id returns before the source address is looked at, so it raises no fault.
    const DataStoreField* f = Store().FindField(id);
    if (!f)
        return 0;
    const std::uint32_t source = c.Arg(1);
    const std::uint8_t* p = c.space ? c.space->Resolve(source, f->elementSize, false) : nullptr;
    if (!p)
    {
        c.Fault(source);
        return 0;
    }
    Store().SetElement(id, p, c.Arg(2));
    return 0;
}

std::uint32_t Crc32Native(NativeCall& c)
{
    const std::uint32_t address = c.Arg(0);
    const std::uint32_t length = c.Arg(1);
    // An empty range hands back the starting value unchanged, and its address is never resolved,
    // so even address 0 is accepted here.
    if (length == 0)
        return c.Arg(2);
    const std::uint8_t* p = c.space ? c.space->Resolve(address, length, false) : nullptr;
    if (!p)
    {
        c.Fault(address);
        return 0;
    }
    return Crc32(p, length, c.Arg(2));
}

// The bytes of a NUL-ended text of unit-byte units inside its window, without the terminator;
// false when the window ends first.
bool TextBytes(NativeCall& c, std::uint32_t address, std::uint32_t unit, const std::uint8_t** text,
               std::uint32_t* bytes)
{
    std::uint32_t base = 0;
    std::uint32_t size = 0;
    if (!c.space || !c.space->WindowOf(address, &base, &size))
        return false;
    const std::uint8_t* p = c.space->Resolve(address, 1, false);
    // Bytes from the text to the end of its window: base 0x1000, size 0x20 and address 0x101D
    // leave 3. With 2-byte units only n = 0 is then tested, since a unit at n = 2 would cross the
    // end.
    const std::uint32_t left = size - (address - base);
    for (std::uint32_t n = 0; n + unit <= left; n += unit)
    {
        // A unit ends the text only when all its bytes are zero. For 41 00 00 00 in 2-byte units,
        // the first unit is a character and the second the terminator, giving a length of 2 bytes.
        bool zero = true;
        for (std::uint32_t k = 0; k < unit; ++k)
            zero = zero && p[n + k] == 0;
        if (zero)
        {
            *text = p;
            *bytes = n;
            return true;
        }
    }
    return false;
}

// Address 0 and an empty text both hash to 0 without a fault; a text with no terminator in its
// window faults. The raw bytes are hashed, so a wide "a" goes in as 61 00 and a narrow one as 61.
std::uint32_t HashText(NativeCall& c, std::uint32_t unit)
{
    const std::uint32_t address = c.Arg(0);
    if (address == 0)
        return 0;
    const std::uint8_t* text = nullptr;
    std::uint32_t bytes = 0;
    if (!TextBytes(c, address, unit, &text, &bytes))
    {
        c.Fault(address);
        return 0;
    }
    return bytes ? Crc32(text, bytes, 0) : 0;
}

std::uint32_t HashString(NativeCall& c)
{
    return HashText(c, 1);
}

std::uint32_t HashWideString(NativeCall& c)
{
    return HashText(c, 2);
}

std::uint32_t SecondArg(NativeCall& c)
{
    return c.Arg(1);
}

constexpr std::size_t kRows = velt::kNativeRows;

std::array<NativeEntry, kRows + 1> MakeTable()
{
    std::array<NativeEntry, kRows + 1> t{};
    // Every row gets its id first; a row that no later step fills keeps a null function.
    for (std::size_t i = 0; i < kRows; ++i)
        t[i] = NativeEntry{velt::kNativeIds[i].id, nullptr, 0};
    // Closing row behind the last id, which is why the array has kRows + 1 elements.
    t[kRows] = NativeEntry{0, nullptr, 0xFFFFFFFFu};
    // Floats travel as bit patterns, so the float rows share the word rows' functions.
    t[velt::ROW_AddDataField].function = AddDataField;
    t[velt::ROW_GetDataU8].function = GetDataU8;
    t[velt::ROW_GetDataByte].function = GetDataU8;
    t[velt::ROW_GetDataU16].function = GetDataU16;
    t[velt::ROW_GetDataShort].function = GetDataU16;
    t[velt::ROW_GetDataU32].function = GetDataU32;
    t[velt::ROW_GetDataInt].function = GetDataU32;
    t[velt::ROW_GetDataFloat].function = GetDataU32;
    t[velt::ROW_GetDataAddress].function = GetDataAddress;
    t[velt::ROW_SetDataU8].function = SetDataU8;
    t[velt::ROW_SetDataByte].function = SetDataU8;
    t[velt::ROW_SetDataU16].function = SetDataU16;
    t[velt::ROW_SetDataShort].function = SetDataU16;
    t[velt::ROW_SetDataU32].function = SetDataU32;
    t[velt::ROW_SetDataInt].function = SetDataU32;
    t[velt::ROW_SetDataFloat].function = SetDataU32;
    t[velt::ROW_SetDataElement].function = SetDataElement;
    t[velt::ROW_Crc32].function = Crc32Native;
    t[velt::ROW_HashString].function = HashString;
    t[velt::ROW_HashWideString].function = HashWideString;
    t[velt::ROW_SecondArg].function = SecondArg;
    // These receive only a pointer to the first row, with no length, so they must index by row
    // numbers below kRows.
    fenatives::AddObjectRows(t.data());
    fenatives::AddFlowRows(t.data());
    fenatives::AddGameRows(t.data());
    fenatives::AddSaveRows(t.data());
    return t;
}

} // namespace

namespace FENatives
{
std::span<const NativeEntry> Table()
{
    // Built on the first call and kept until the program ends, so the returned span stays valid.
    // Its size includes the closing row.
    static const std::array<NativeEntry, kRows + 1> table = MakeTable();
    return table;
}
} // namespace FENatives

namespace fenatives
{

// Returns 0 so that a native can end with it directly; unlike Fault, it only traces. The row
// search is skipped when tracing is off, and row stays -1 for an id not in the table.
std::uint32_t Refuse(const NativeCall& c, const char* reason)
{
    if (!FrontendTracing())
        return 0;
    int row = -1;
    for (int r = 0; r < velt::kNativeRows && row < 0; ++r)
        if (velt::kNativeIds[r].id == c.nativeId)
            row = r;
    FrontendTrace("native refused #%d %s", row, reason);
    return 0;
}

CVELT_LayerObj* ObjectArg(const NativeCall& c, std::uint32_t i, std::uint32_t kind)
{
    const std::uint32_t word = c.Arg(i);
    CVELT_LayerObj* o = LayerHandles::Resolve(word, kind);
    if (o)
        return o;
    // Only the failure path gets here, to pick the trace text: a word that resolves without the
    // kind belongs to a live object of a different kind.
    if (word == 0)
        Refuse(c, "null object");
    else if (LayerHandles::Resolve(word))
        Refuse(c, "object of another kind");
    else
        Refuse(c, "stale or unknown object");
    return nullptr;
}

CVELT_Screen* ScreenOf(const CVELT_LayerObj* object)
{
    CVELT_Layer* layer = object ? object->layer : nullptr;
    CVELT_FrontendManager* manager = layer ? layer->Manager() : nullptr;
    CVELT_ScreenManager* screens = manager ? manager->Screens() : nullptr;
    if (!screens)
        return nullptr;
    // The layer's owner is only compared with the screens in the manager's list, never followed,
    // so an owner that is not listed gives null.
    for (CVELT_Screen* s = screens->FirstScreen(); s; s = s->nextScreen)
        if (s == layer->Owner())
            return s;
    return nullptr;
}

// On false the fault has already been raised, so the caller need only return.
bool WriteWord(NativeCall& c, std::uint32_t address, std::uint32_t value)
{
    std::uint8_t* p = c.space ? c.space->Resolve(address, 4, true) : nullptr;
    if (!p)
    {
        c.Fault(address);
        return false;
    }
    for (int k = 0; k < 4; ++k)
        p[k] = static_cast<std::uint8_t>(value >> (8 * k));
    return true;
}

const std::uint8_t* ReadBytes(NativeCall& c, std::uint32_t address, std::uint32_t bytes)
{
    const std::uint8_t* p = c.space ? c.space->Resolve(address, bytes, false) : nullptr;
    if (!p)
        c.Fault(address);
    return p;
}

// The text is copied, so it does not depend on script memory afterwards. Address 0 counts as an
// empty text and succeeds; after a failure out is empty too.
bool ReadText(NativeCall& c, std::uint32_t address, std::string* out)
{
    out->clear();
    if (address == 0)
        return true;
    const std::uint8_t* text = nullptr;
    std::uint32_t bytes = 0;
    if (!TextBytes(c, address, 1, &text, &bytes))
    {
        c.Fault(address);
        return false;
    }
    out->assign(reinterpret_cast<const char*>(text), bytes);
    return true;
}

} // namespace fenatives
