/*
 * Holds the five input maps together with their channel kinds, binding tables and storage, and
 * hands them out by reference. The first request builds all five at once, since their constructors
 * need the pad manager's source and key map. After that the maps stay at the same addresses, and a
 * rebuild constructs new ones in place, so references taken earlier refer to the rebuilt maps.
 */
#include "Platform/InputMaps.h"

#include "Platform/PadManager.h"

#include <new>

namespace
{

constexpr std::uint32_t kSep = kMapSeparator;

// The order has to match how GameInput::Update reads the channels: each axis is one centred
// channel followed by two halves.
constexpr std::uint8_t kPlayerKinds[43] = {2, 0, 0, 2, 0, 0, 2, 0, 0, 2, 0, 0,              // axes
                                           1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,                 // 12-22
                                           2, 2, 2, 2,                                      // 23-26
                                           1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0, 0}; // 27-42
constexpr std::uint8_t kDebugKinds[42] = {2, 2, 2, 2, 2, 2, 0, 0, 0, 0, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,
                                          1, 1, 1, 1, 1, 1, 1, 1, 1, 2, 2, 2, 2, 0, 0, 0, 0, 0, 0, 1, 1};
constexpr std::uint8_t kAnyKeyKinds[1] = {1};
constexpr std::uint8_t kSequenceKinds[8] = {1, 1, 1, 1, 1, 1, 1, 1};
constexpr std::uint8_t kMenuKinds[16] = {1, 1, 1, 1, 1, 1, 1, 1, 2, 2, 2, 2, 1, 1, 1, 1};

// In section 0 controls 0x46, 0x0B and 0x13 all feed channel 4, so any of them presses it. Section
// 1 has no entry for channels 5 and 6, which stay invalid under that preset.
constexpr std::uint32_t kMenuTable[] = {
    0x00F20000, 0x00FA0001, 0x00F50002, 0x00F70003, 0x00460004, 0x00380007, 0x000B0004, 0x000C0007,
    0x00230000, 0x00270001, 0x00290002, 0x00250003, 0x00630006, 0x00390005, 0x00130004, 0x00140007,
    0x002B0008, 0x0063000D, 0x0063000F, 0x00000003, 0x00000000, kSep,       0x00F20000, 0x00FA0001,
    0x00F50002, 0x00F70003, 0x00460004, 0x00380007, 0x00230000, 0x00270001, 0x00290002, 0x00250003,
    0x00130004, 0x00140007, 0x002B0008, 0x0063000D, 0x0063000F, 0x00000003, 0x00000000, kMapEnd};
// Four controls share channel 0; no other control sets the any-key flags.
constexpr std::uint32_t kAnyKeyTable[] = {0x002B0000, 0x00630000, 0x00460000, 0x00130000, kMapEnd};
// GameInput::Update pushes the channel number into its history as three bits, so eight channels
// are the limit.
constexpr std::uint32_t kSequenceTable[] = {0x00F20000, 0x00FA0001, 0x00F50002, 0x00F70003, 0x005B0004,
                                            0x00430005, 0x003D0006, 0x005A0007, kMapEnd};
constexpr std::uint32_t kDebugTable[] = {
    0x00020000, 0x00010001, 0x00030005, 0x003B0006, 0x00490007, 0x00480008, 0x004A0009, 0x00780013,
    0x00C60014, 0x003D000D, 0x005A000F, 0x00430010, 0x005B0011, kSep,       0x00370012, kMapEnd};

// Raw aligned bytes put off construction until Build and leave no destructors to run at exit.
alignas(InputMap) unsigned char g_mapSpace[5][sizeof(InputMap)];
bool g_built = false;

std::uint8_t g_playerData[InputMap::StorageBytes(43, 2)];
std::uint8_t g_menuData[InputMap::StorageBytes(16, 2)];
std::uint8_t g_anyKeyData[InputMap::StorageBytes(1, 1)];
std::uint8_t g_sequenceData[InputMap::StorageBytes(8, 1)];
std::uint8_t g_debugData[InputMap::StorageBytes(42, 1)];
static_assert(sizeof g_playerData == 186);

constexpr std::uint32_t kEmptyTable[] = {kMapEnd};

void Build(bool empty = false)
{
    PadSource* source = &PadManager::Get().Source();
    const auto table = [empty](const std::uint32_t* t) { return empty ? kEmptyTable : t; };
    // The player map reads the pad manager's key map in place. Its capacity is that array's size,
    // or 1 for the single-entry empty table.
    new (g_mapSpace[0])
        InputMap("PlayerControls", g_playerData, source, kPlayerKinds, table(PadManager::Get().keyMap), 43, 2,
                 empty ? 1 : PadManager::kKeyMapEntries);
    new (g_mapSpace[1]) InputMap("Menu", g_menuData, source, kMenuKinds, table(kMenuTable), 16, 2);
    new (g_mapSpace[2]) InputMap("AnyKey", g_anyKeyData, source, kAnyKeyKinds, table(kAnyKeyTable), 1, 1);
    new (g_mapSpace[3])
        InputMap("KeySequence", g_sequenceData, source, kSequenceKinds, table(kSequenceTable), 8, 1);
    new (g_mapSpace[4]) InputMap("Debug", g_debugData, source, kDebugKinds, table(kDebugTable), 42, 1);
    g_built = true;
}

InputMap& Map(int i)
{
    // A reset also sets g_built, so this does not replace maps that were built on purpose over
    // empty tables.
    if (!g_built)
        Build();
    return *reinterpret_cast<InputMap*>(g_mapSpace[i]);
}

} // namespace

namespace InputMaps
{
InputMap& PlayerControls()
{
    return Map(0);
}
InputMap& Menu()
{
    return Map(1);
}
InputMap& AnyKey()
{
    return Map(2);
}
InputMap& KeySequence()
{
    return Map(3);
}
InputMap& Debug()
{
    return Map(4);
}

void UpdateAll()
{
    for (int i = 0; i < 5; ++i)
        Map(i).Update();
}

void ResetForTest()
{
    Build();
}

void ResetWithEmptyTables()
{
    // Every control is still decoded, but Apply finds no entries to walk.
    Build(true);
}
} // namespace InputMaps
