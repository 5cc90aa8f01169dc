// Registry block images for the named event and value registry's tests: events and values by name
// and id, a second table of a given count, and a module id. Every field can be patched afterwards
// through the returned bytes to make malformed blocks.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct RegBlockEvent
{
    std::string name;
    uint16_t id = 0;
};

struct RegBlockValue
{
    std::string name;
    uint16_t id = 0;
    int32_t value = 0;
};

struct RegBlockDesc
{
    uint16_t module = 0;
    std::vector<RegBlockEvent> events;
    uint16_t secondCount = 0;
    std::vector<RegBlockValue> values;
};

// Little-endian image: header, event table at 40, the second table, the value table, then names.
std::vector<uint8_t> RegBlockWrite(const RegBlockDesc& desc);
