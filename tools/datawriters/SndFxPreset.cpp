// Effect-bus presets.
#include "SndFxPreset.h"

namespace
{

// Only the low 16 bits of v are written, high byte first; Put32 relies on this for its two halves.
void Put16(std::vector<uint8_t>& b, uint32_t v)
{
    b.push_back(static_cast<uint8_t>(v >> 8));
    b.push_back(static_cast<uint8_t>(v));
}

void Put32(std::vector<uint8_t>& b, uint32_t v)
{
    Put16(b, v >> 16);
    Put16(b, v & 0xFFFF);
}

} // namespace

// FxPresetWrite uses this to decide whether f4 and f6 are written, so the size and the written
// record agree.
uint32_t FxPresetRecordBytes(uint8_t type)
{
    switch (type)
    {
        case 1:
        case 4:
        case 5:
        case 7:
            return 8;
        default:
            return 4;
    }
}

std::vector<uint8_t> FxPresetWrite(const FxPreset& preset)
{
    std::vector<uint8_t> b = {0, 0, preset.version, 0, 0, 0, 0, 0};
    // All six node counts come before all six connection counts, empty layouts included. With the
    // 8-byte start, the first node record is therefore always at byte 56.
    for (const FxPresetLayout& l : preset.layouts)
        Put32(b, static_cast<uint32_t>(l.nodes.size()));
    for (const FxPresetLayout& l : preset.layouts)
        Put32(b, static_cast<uint32_t>(l.connections.size()));
    for (const FxPresetLayout& l : preset.layouts)
    {
        for (const FxPresetNode& n : l.nodes)
        {
            b.push_back(n.type);
            b.push_back(n.output);
            Put16(b, n.f2);
            // For 4-byte types, f4 and f6 are dropped silently.
            if (FxPresetRecordBytes(n.type) == 8)
            {
                Put16(b, n.f4);
                Put16(b, n.f6);
            }
        }
        for (const FxPresetConnection& c : l.connections)
        {
            Put32(b, c.source);
            Put32(b, c.destination);
            b.push_back(c.output);
            b.push_back(c.input);
            // Two zero bytes bring each connection to 12 bytes.
            Put16(b, 0);
        }
    }
    return b;
}

FxPreset FxPresetEcho()
{
    FxPreset p;
    // Layout index 0 is the one-channel layout. Connections name nodes by their position in this
    // list, so reordering nodes means renumbering connections.
    p.layouts[0].nodes = {{0, 0, 0, 0, 0}, {7, 1, 0, 50, 0}};
    p.layouts[0].connections = {{0, 1, 1, 1}};
    return p;
}

FxPreset FxPresetRoom()
{
    FxPreset p;
    p.layouts[1].nodes = {
        {0, 0, 0, 0, 0},      // input
        {1, 0, 0, 6000, 200}, // low-pass 6 kHz, gain 200/256
        {7, 0, 90, 23, 0},    // all-pass
        {7, 0, 80, 37, 0},    // all-pass
        {9, 0, 0, 0, 0},      // splitter
        {7, 1, 70, 41, 0},    // left
        {7, 2, 70, 53, 0},    // right
    };
    // Node 4 feeds node 5 from its output 1 and node 6 from its output 2, which makes the two
    // sides.
    p.layouts[1].connections = {{0, 1, 1, 1}, {1, 2, 1, 1}, {2, 3, 1, 1},
                                {3, 4, 1, 1}, {4, 5, 1, 1}, {4, 6, 2, 1}};
    return p;
}
