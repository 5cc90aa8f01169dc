/*
 * Registers console commands that change game progress by writing fields of the DataStore under
 * fixed ids. The handlers read their integers through IntArg and IntOr, so a missing or
 * unconverted optional argument falls back to 1, and then write through the store's typed setters
 * or, for the match records, straight into the element's bytes. Register has to supply the loadset
 * lookup, which is kept in the two globals and called only when UnlockMarrowfen runs.
 */
#include "VELT/Debug/VeltGameCommands.h"

#include "CLI/CLIParamRegInfo.h"
#include "CLI/CLIRegistry.h"
#include "Common/NameHash.h"
#include "EventSystem/CutsceneInterrupt.h"
#include "GameFlow/FlowStatistic.h"
#include "VELT/DataStore/DataStore.h"

#include <cstring>
#include <initializer_list>

namespace
{

// Set by Register and kept, so the user pointer must stay usable for as long as the command can
// run.
VeltGameCommands::LoadsetLookup g_lookup = nullptr;
void* g_lookupUser = nullptr;

// The integer argument i, or null when it was not given (or could not be converted).
const std::int32_t* IntArg(int count, const CLIValue* values, int i)
{
    return values && i < count && values[i].tag == CLI_TAG_INT ? &values[i].i : nullptr;
}

std::int32_t IntOr(int count, const CLIValue* values, std::int32_t fallback)
{
    const std::int32_t* v = IntArg(count, values, 0);
    return v ? *v : fallback;
}

// Writes the lowest byte first, whatever the host's byte order, and needs no alignment of p.
void PutLE32(std::uint8_t* p, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

void UnlockMatches(std::uintptr_t, int, CLIValue*)
{
    DataStore& ds = DataStore::Get();
    for (std::uint32_t e = 0; e < 4; ++e)
    {
        // Asking for all 180 bytes checks the bounds once for every write below: the last one, for
        // j = 5, fills bytes 176 to 179. A missing record is passed over.
        std::uint8_t* p = ds.Element(VeltGameCommands::kMatchRecords, e, 180);
        if (!p)
            continue;
        p[5] = 6;
        p[6] = 3;
        p[7] = 3;
        std::uint32_t thirty = 0;
        const float f = 30.0f;
        // Takes the bits of the float, 0x41F00000, not the integer 30; PutLE32 stores them as 00
        // 00 F0 41.
        std::memcpy(&thirty, &f, 4);
        for (std::uint32_t j = 0; j < 6; ++j)
        {
            PutLE32(p + 32 + 28 * j, 1);
            PutLE32(p + 36 + 28 * j, thirty);
        }
    }
    ds.SetU8(0xE687334F, 6, 0);
    ds.SetU8(0xA703801F, 6, 0);
    ds.SetU8(0x55F1A816, 3, 0);
}

void UnlockWorldCup(std::uintptr_t, int count, CLIValue* values)
{
    // Only the low byte of the argument counts: 256 stores 0, while -1 stores 1.
    DataStore::Get().SetU8(0x136EA64F, (IntOr(count, values, 1) & 0xFF) != 0 ? 1 : 0, 0);
}

void UnlockMarrowfen(std::uintptr_t, int count, CLIValue* values)
{
    const bool unlock = (IntOr(count, values, 1) & 0xFF) != 0;
    DataStore& ds = DataStore::Get();
    ds.SetU8(0xC1F55188, unlock ? 1 : 0, 0);
    const std::uint32_t key = Crc32_Key("LOADSET_FRONTEND_COMMON_BORDERL5");
    // Locking stores 0, and so does unlocking while no lookup is registered.
    ds.SetU32(0x7E267095, unlock && g_lookup ? g_lookup(g_lookupUser, key) : 0, 0);
}

void UnlockExhibition(std::uintptr_t, int count, CLIValue* values)
{
    DataStore::Get().SetU32(0xAA3DAE20, static_cast<std::uint32_t>(IntOr(count, values, 1)), 0);
}

void AwardCard(std::uintptr_t, int count, CLIValue* values)
{
    const std::int32_t* group = IntArg(count, values, 0);
    const std::int32_t* card = IntArg(count, values, 1);
    // CardsInGroup gives 0 past group 14, so the last test also rejects a group that does not
    // exist. It keeps the card index below 10 as well, so the bit fits the 16-bit fields.
    if (count != 2 || !group || !card || *group < 0 || *card < 0 ||
        static_cast<std::uint32_t>(*card) >= VeltGameCommands::CardsInGroup(*group))
        return;
    DataStore& ds = DataStore::Get();
    const std::uint32_t g = static_cast<std::uint32_t>(*group);
    std::uint32_t total = ds.ReadU32(VeltGameCommands::kCardCount, 0);
    std::uint32_t owned = ds.GetU16(VeltGameCommands::kCardsOwned, g);
    const std::uint32_t seen = ds.GetU16(VeltGameCommands::kCardsSeen, g);
    const std::uint32_t bit = 1u << *card;
    // The total grows only when the card was not owned yet, so awarding it twice counts once. The
    // seen bit is set in both cases.
    if (!(owned & bit))
    {
        owned |= bit;
        ++total;
    }
    ds.SetU32(VeltGameCommands::kCardCount, total, 0);
    ds.SetU16(VeltGameCommands::kCardsSeen, seen | bit, g);
    ds.SetU16(VeltGameCommands::kCardsOwned, owned, g);
}

void AwardAllCards(std::uintptr_t, int count, CLIValue* values)
{
    const bool unlock = IntOr(count, values, 1) >= 1;
    DataStore& ds = DataStore::Get();
    // The total is the sum over the groups, 4 × 10 + 4 + 10 × 6 = 104, and must agree with the
    // bits set below. With every owned bit set, a later AwardCard leaves the total alone.
    ds.SetU32(VeltGameCommands::kCardCount, unlock ? VeltGameCommands::kTotalCards : 0, 0);
    for (std::uint32_t g = 0; g < 15; ++g)
    {
        ds.SetU16(VeltGameCommands::kCardsSeen, unlock ? 0xFFFF : 0, g);
        ds.SetU16(VeltGameCommands::kCardsOwned, unlock ? 0xFFFF : 0, g);
    }
}

void BypassMatches(std::uintptr_t, int count, CLIValue* values)
{
    DataStore::Get().SetU8(0x1B333803, static_cast<std::uint32_t>(IntOr(count, values, 1)) & 0xFF, 0);
}

void AllowInterrupt(std::uintptr_t, int count, CLIValue* values)
{
    // The interrupt switch gets a yes or no, but the field keeps the masked number: 2 enables it
    // and is stored as 2.
    const std::uint32_t enable = static_cast<std::uint32_t>(IntOr(count, values, 1)) & 0xFF;
    CutsceneInterrupt::Set(enable != 0);
    DataStore::Get().SetU32(0xF732BDBD, enable, 0);
}

void DumpStats(std::uintptr_t, int, CLIValue*)
{
    FlowStatistic::Instance().Dump();
}

void DebugCards(std::uintptr_t, int count, CLIValue* values)
{
    DataStore::Get().SetU32(0x69AFAA29, static_cast<std::uint32_t>(IntOr(count, values, 1)), 0);
}

struct Arg
{
    const char* name;
    bool optional;
};

// A command with integer arguments; the arguments are added only the first time, so a second
// registration into the same tree changes nothing.
void Command(CLINode* root, const char* name, CLICommandFn fn, std::initializer_list<Arg> args)
{
    CLIRegistry& r = CLIRegistry::Get();
    CLINode* node = r.AddNode(root, name, 0, fn);
    if (!node || node->args)
        return;
    for (const Arg& a : args)
        r.AddArgument(node, a.name, CLI_PARAM_INT, a.optional);
}

} // namespace

std::uint32_t VeltGameCommands::CardsInGroup(std::int32_t group)
{
    if (group < 0 || group > 14)
        return 0;
    return group <= 3 ? 10 : (group == 4 ? 4 : 6);
}

void VeltGameCommands::Register(LoadsetLookup lookup, void* user)
{
    // Stored before the tree is touched, so a repeated call replaces the lookup even when it adds
    // no commands.
    g_lookup = lookup;
    g_lookupUser = user;
    CLINode* root = CLIRegistry::Get().AddRoot("Game", 0, nullptr);
    if (!root)
        return;
    Command(root, "UnlockMatches", UnlockMatches, {{"bUnlock", true}});
    Command(root, "UnlockWorldCup", UnlockWorldCup, {{"bUnlock", true}});
    Command(root, "UnlockMarrowfen", UnlockMarrowfen, {{"bUnlock", true}});
    Command(root, "UnlockExhibition", UnlockExhibition, {{"bUnlock", true}});
    Command(root, "AwardSkyvolleyCard", AwardCard, {{"group", false}, {"cardIndex", false}});
    Command(root, "AwardAllSkyvolleyCards", AwardAllCards, {{"bUnlock", true}});
    Command(root, "BypassMatches", BypassMatches, {{"bUnlock", false}});
    Command(root, "AllowTamsinInterrupt", AllowInterrupt, {{"bEnable", false}});
    Command(root, "DumpStats", DumpStats, {});
    Command(root, "DebugSkyvolleyCards", DebugCards, {{"enable", true}});
}
