/*
 * Serialises locators into one byte image whose tables hold offsets from its start, with the names
 * appended last because their lengths vary.
 */
#include "ParticleLocatorWriter.h"

#include <cstring>

namespace
{

void Put(std::vector<std::uint8_t>& out, std::size_t at, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        out[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}

} // namespace

std::vector<std::uint8_t> ParticleLocatorWriter::Write(const std::vector<ParticleLocatorRecord>& locators)
{
    const auto n = static_cast<std::uint32_t>(locators.size());
    // With two locators the name table is at 20, the frames at 28 and the first name at 156.
    const std::uint32_t names = 20, frames = names + 4 * n;
    std::vector<std::uint8_t> out(frames + 64 * n);
    Put(out, 0, 0x0B0B50F1u);
    Put(out, 4, 0);
    Put(out, 8, n);
    Put(out, 12, names);
    Put(out, 16, frames);
    for (std::uint32_t i = 0; i < n; ++i)
    {
        for (int k = 0; k < 16; ++k)
        {
            std::uint32_t bits = 0;
            // Copies the float's bit pattern, so the value is stored without rounding.
            std::memcpy(&bits, &locators[i].frame[k], 4);
            Put(out, frames + 64 * i + 4 * k, bits);
        }
        // The current end is where this name is about to land, so the entry must be written before
        // the append.
        Put(out, names + 4 * i, static_cast<std::uint32_t>(out.size()));
        out.insert(out.end(), locators[i].name.begin(), locators[i].name.end());
        out.push_back(0);
    }
    return out;
}

ParticleLocatorRecord ParticleLocatorWriter::At(const std::string& name, float x, float y, float z)
{
    ParticleLocatorRecord r;
    r.name = name;
    r.frame[12] = x;
    r.frame[13] = y;
    r.frame[14] = z;
    return r;
}
