/*
 * Builds the bytes of a spline file and prepares the key data that goes into it. SplineWriteFile
 * first computes the place of each entry and name, then allocates the image once and fills it
 * through the little-endian helpers. The other two functions work on keys before that step: one
 * packs a branching key's flag word, the other derives orientations from key positions. Positions
 * therefore have to be final before keys are oriented, and orientations set before the file is
 * written.
 */
#include "SplineWriter.h"

#include "datawriters/FrameQuat.h"

#include <cmath>
#include <cstring>

namespace
{

void Put32(std::vector<std::uint8_t>& out, std::size_t at, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        out[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}

void PutFloat(std::vector<std::uint8_t>& out, std::size_t at, float f)
{
    std::uint32_t v;
    std::memcpy(&v, &f, 4);
    Put32(out, at, v);
}

} // namespace

std::vector<std::uint8_t> SplineWriteFile(const std::vector<SplineWriterEntry>& entries)
{
    // size doubles as the running offset. Two entries with 3 and 1 keys start at 24 and 24 + 8 +
    // 96 = 128, and the first name lands at 168.
    std::size_t size = 16 + 4 * entries.size();
    std::vector<std::size_t> entryAt, nameAt;
    for (const SplineWriterEntry& e : entries)
    {
        entryAt.push_back(size);
        size += 8 + 32 * e.keys.size();
    }
    for (const SplineWriterEntry& e : entries)
    {
        nameAt.push_back(size);
        size += e.name.size() + 1;
    }
    std::vector<std::uint8_t> out(size, 0);
    Put32(out, 8, static_cast<std::uint32_t>(entries.size()));
    for (std::size_t i = 0; i < entries.size(); ++i)
    {
        const SplineWriterEntry& e = entries[i];
        Put32(out, 16 + 4 * i, static_cast<std::uint32_t>(entryAt[i]));
        Put32(out, entryAt[i], static_cast<std::uint32_t>(nameAt[i]));
        Put32(out, entryAt[i] + 4, static_cast<std::uint32_t>(e.keys.size()));
        for (std::size_t k = 0; k < e.keys.size(); ++k)
        {
            const SplineWriterKey& key = e.keys[k];
            const std::size_t at = entryAt[i] + 8 + 32 * k;
            PutFloat(out, at, key.x);
            PutFloat(out, at + 4, key.y);
            PutFloat(out, at + 8, key.z);
            Put32(out, at + 12, key.flags);
            PutFloat(out, at + 16, key.qx);
            PutFloat(out, at + 20, key.qy);
            PutFloat(out, at + 24, key.qz);
            PutFloat(out, at + 28, key.qw);
        }
        // The layout counted one byte more than the name, and the zero fill supplies the
        // terminator.
        std::memcpy(out.data() + nameAt[i], e.name.data(), e.name.size());
    }
    return out;
}

std::uint32_t SplineWriterBranchFlags(std::uint32_t lanes, std::uint32_t span, std::uint32_t laneOffset,
                                      std::uint32_t freeBits)
{
    // Lanes 3, span 5 and offset 2 give 0x20000 | 0x140 | 0x30 = 0x20170. Bit 0 stays clear, and a
    // lane offset above 65535 loses its high bits.
    return (laneOffset << 16) | ((span & 0x3FFu) << 6) | ((lanes & 3u) << 4) | (freeBits & 0xEu);
}

void SplineWriterOrientAlong(std::vector<SplineWriterKey>& keys, std::size_t route)
{
    for (std::size_t i = 0; i < keys.size(); ++i)
    {
        // With route 4 and 6 keys the targets are 1, 2, 3, 0, 5, 5: the route closes on itself,
        // and the last lane key points at itself, so it has no direction and is skipped below.
        // route must not exceed the number of keys.
        const std::size_t j = i + 1 < route ? i + 1 : (i < route ? 0 : (i + 1 < keys.size() ? i + 1 : i));
        double f[3] = {double(keys[j].x) - keys[i].x, double(keys[j].y) - keys[i].y,
                       double(keys[j].z) - keys[i].z};
        const double fl = std::sqrt(f[0] * f[0] + f[1] * f[1] + f[2] * f[2]);
        if (fl == 0.0)
            continue;
        for (double& v : f)
            v /= fl;
        // right = up x forward, up = forward x right; rows right, up, forward.
        double r[3] = {f[2], 0.0, -f[0]};
        const double rl = std::sqrt(r[0] * r[0] + r[2] * r[2]);
        // Straight up or down has no horizontal part to build a right vector from, so the key
        // keeps its quaternion.
        if (rl == 0.0)
            continue;
        r[0] /= rl;
        r[2] /= rl;
        // Needs no normalising, since f and r are perpendicular unit vectors.
        const double u[3] = {f[1] * r[2] - f[2] * r[1], f[2] * r[0] - f[0] * r[2], f[0] * r[1] - f[1] * r[0]};
        const double m[3][3] = {{r[0], r[1], r[2]}, {u[0], u[1], u[2]}, {f[0], f[1], f[2]}};
        const std::array<double, 4> q = QuatFromRows(m);
        keys[i].qx = float(q[0]);
        keys[i].qy = float(q[1]);
        keys[i].qz = float(q[2]);
        keys[i].qw = float(q[3]);
    }
}
