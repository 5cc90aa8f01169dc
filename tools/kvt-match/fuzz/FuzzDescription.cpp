// libFuzzer target of one description-file parser, chosen at build time by FUZZ_PARSER:
// 0 matchdesc.txt, 1 teamdescription.txt, 2 formotionDB.txt, 3 heightmap.csv. Each input is parsed
// from a heap copy of exactly its size, then the description table is cleared.
#include "Gameplay/Match/DescriptionFiles.h"
#include "Gameplay/Match/EntityDescTable.h"
#include "Gameplay/Match/FormationDB.h"
#include "LowLevel/Print.h"

#include <cstdint>
#include <cstring>
#include <memory>

namespace
{
void Quiet(int, const char*) {}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const bool quiet = (PRINT_setdeviceoutput(PRINT_DEVICE_CONSOLE, Quiet), true);
    (void)quiet;
    if (size > (1u << 20))
        return 0;
    std::unique_ptr<char[]> copy(new char[size ? size : 1]);
    std::memcpy(copy.get(), data, size);
    const auto n = static_cast<std::uint32_t>(size);
    static MatchDescription match;
    static TeamRecord team;
    static FormationDB db;
    switch (FUZZ_PARSER)
    {
        case 0:
            DescriptionFiles::ParseMatchDesc(&match, copy.get(), n);
            break;
        case 1:
            DescriptionFiles::ParseTeamDesc(&team, 1, copy.get(), n);
            break;
        case 2:
            DescriptionFiles::ParseFormotions(&db, copy.get(), n);
            break;
        default:
            DescriptionFiles::ParseHeightMap(copy.get(), n);
            break;
    }
    GetEntityDescTable().Clear();
    return 0;
}
