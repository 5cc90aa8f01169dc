// The DataStore fields a save game keeps, by id, in the order they are saved. The save code fills
// the list; the front-end manager hands it over at creation.
#pragma once

#include <cstdint>
#include <span>

std::span<const std::uint32_t> SaveFieldList();
