// Registry block images.
#include "SpchRegistryBlock.h"

namespace
{

// Overwrites two bytes in place, low byte first; both must already exist. Bits of v above 16 are
// dropped.
void Put16(std::vector<uint8_t>& b, size_t at, uint32_t v)
{
    b[at] = static_cast<uint8_t>(v);
    b[at + 1] = static_cast<uint8_t>(v >> 8);
}

void Put32(std::vector<uint8_t>& b, size_t at, uint32_t v)
{
    Put16(b, at, v & 0xFFFF);
    Put16(b, at + 2, v >> 16);
}

} // namespace

std::vector<uint8_t> RegBlockWrite(const RegBlockDesc& desc)
{
    const size_t events = desc.events.size();
    const size_t values = desc.values.size();
    // The second table has the same 12-byte entries as the events and is left zero. With 2 events
    // and a second count of 1, the values start at 40 + 36 = 76.
    const size_t valueTable = 40 + 12 * (events + desc.secondCount);
    std::vector<uint8_t> b(valueTable + 16 * values, 0);
    Put16(b, 10, static_cast<uint32_t>(events));
    Put16(b, 12, desc.secondCount);
    Put16(b, 14, static_cast<uint32_t>(values));
    Put16(b, 16, desc.module);
    // Returns the name's offset from the start of the block. Appending may move the vector's
    // storage, so places are kept as offsets and not as pointers.
    auto addName = [&b](const std::string& name)
    {
        const size_t at = b.size();
        b.insert(b.end(), name.begin(), name.end());
        b.push_back(0);
        return static_cast<uint32_t>(at);
    };
    for (size_t i = 0; i < events; ++i)
    {
        const size_t at = 40 + 12 * i;
        // Names go on the end, so the tables reserved above keep their places while the image
        // grows.
        const uint32_t name = addName(desc.events[i].name);
        Put32(b, at + 4, name);
        Put16(b, at + 8, desc.events[i].id);
    }
    for (size_t i = 0; i < values; ++i)
    {
        const size_t at = valueTable + 16 * i;
        const uint32_t name = addName(desc.values[i].name);
        Put32(b, at + 4, static_cast<uint32_t>(desc.values[i].value));
        Put32(b, at + 8, name);
        Put16(b, at + 12, desc.values[i].id);
    }
    while (b.size() % 4 != 0)
        b.push_back(0);
    return b;
}
