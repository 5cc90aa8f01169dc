/*
 * Turns the game's list of saved ids into field declarations by sorting each id into a few known
 * shapes, then appends the current-slot field and the hashed summary keys. Order matters, because
 * callers declare the fields in the order returned.
 */
#include "datawriters/SaveFields.h"

#include "Common/NameHash.h"
#include "VELT/MemCard/SaveFieldList.h"

#include <algorithm>
#include <cstdio>

namespace
{

constexpr std::uint32_t kBytes[] = {0x136EA64F, 0xC1F55188, 0xE687334F, 0xA703801F,
                                    0x55F1A816, 0x9DC37226, 0x0ACAB0EF};
constexpr std::uint32_t kShortTables[] = {0x1527016B, 0xACFE6233}; // 15 x u16
constexpr std::uint32_t kRecords[] = {0xF82CEE20, 0x863648CB};     // 4 records of 180 bytes

template <std::size_t N> bool In(const std::uint32_t (&ids)[N], std::uint32_t id)
{
    return std::find(ids, ids + N, id) != ids + N;
}

} // namespace

std::vector<std::uint32_t> SaveSummaryKeys(std::uint32_t n)
{
    static const char* const kKeys[] = {
        "dAutosave_Summary_%02u_SCards",          "dAutosave_Summary_%02u_House",
        "strAutosave_Summary_%02u_HousePosition", "dAutosave_Summary_%02u_HouseCup",
        "dAutosave_Summary_%02u_Exhibition",      "strAutosave_Summary_%02u_ExhibitionPosition",
        "dAutosave_Summary_%02u_Counter"};
    std::vector<std::uint32_t> ids;
    for (const char* format : kKeys)
    {
        // The longest key comes to 41 characters with a two-digit slot, so it fits whole; a cut
        // key would hash to another id.
        char key[64];
        std::snprintf(key, sizeof key, format, n);
        ids.push_back(Crc32_Key(key));
    }
    return ids;
}

std::vector<SaveFieldDecl> SaveFields()
{
    std::vector<SaveFieldDecl> out;
    for (const std::uint32_t id : kSaveFieldList)
    {
        if (id == 0)
            break;
        // Only the list is checked for repeats; the fields appended after the loop are added
        // unconditionally.
        if (std::any_of(out.begin(), out.end(), [id](const SaveFieldDecl& d) { return d.id == id; }))
            continue;
        // The values after the id are type, count and element size, so a short table takes 15 x 2
        // = 30 bytes and a record field 4 x 180 = 720. Ids in none of the tables become single
        // 4-byte values.
        if (In(kBytes, id))
            out.push_back({id, 0, 1, 1});
        else if (In(kShortTables, id))
            out.push_back({id, 1, 15, 2});
        else if (In(kRecords, id))
            out.push_back({id, 9, 4, 180});
        else
            out.push_back({id, 2, 1, 4});
    }
    out.push_back({0xB2A0CFB4, 2, 1, 4});
    for (std::uint32_t n = 1; n <= 4; ++n)
        for (const std::uint32_t key : SaveSummaryKeys(n))
            out.push_back({key, 2, 1, 4});
    return out;
}
