// The default declarations of the saved DataStore fields: the listed ids first, in list order and
// each once, then the current-slot field and the 28 summary keys of slots 1 to 4. Tools and the
// data set declare them in this order.
#pragma once

#include <cstdint>
#include <vector>

struct SaveFieldDecl
{
    std::uint32_t id = 0;
    std::uint32_t type = 0;
    std::uint32_t count = 0;
    std::uint32_t elementSize = 0;
};

std::vector<SaveFieldDecl> SaveFields();

// The summary keys of slot n (1 to 4) in publishing order: SCards, House, HousePosition,
// HouseCup, Exhibition, ExhibitionPosition, Counter.
std::vector<std::uint32_t> SaveSummaryKeys(std::uint32_t n);
