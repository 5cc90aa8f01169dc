/*
 * Builds a path image by appending each section to one growing buffer and noting where it began,
 * then writes those positions into the header and node table at the end. Positions count 4-byte
 * words, so a section must end on a word boundary before the next position is taken. Header
 * overrides change only the stored fields and leave the sections as built, so a fixture can
 * disagree with its own contents.
 */
#include "PathxWriter.h"

#include "SoundEngine/PathxImage.h"

#include <algorithm>

using namespace pathx;

namespace
{
void pad4(std::vector<uint8_t>& out)
{
    while (out.size() % 4)
        out.push_back(0);
}
// Exact only when the size is a multiple of 4, since the division drops any remainder; 16 bits
// reach positions up to byte 262140.
uint16_t here(const std::vector<uint8_t>& out)
{
    return static_cast<uint16_t>(out.size() / 4);
}
void put16(std::vector<uint8_t>& out, uint16_t v)
{
    out.resize(out.size() + 2);
    wr16(out.data() + out.size() - 2, v);
}
void put32(std::vector<uint8_t>& out, uint32_t v)
{
    out.resize(out.size() + 4);
    wr32(out.data() + out.size() - 4, v);
}
} // namespace

// Each field is masked to its width, so larger values lose their high bits. Subject 2, comparison
// 3, block 1, inverted gives 0x01D20000.
uint32_t PathxCondition(uint32_t subject, uint32_t comparison, uint32_t block, bool invert)
{
    return ((subject & 15) << 16) | ((comparison & 7) << 23) | ((block & 3) << 20) | (invert ? 1u << 22 : 0u);
}

std::vector<uint8_t> PathxWrite(const PathxWriterPath& path)
{
    std::vector<uint8_t> out(kHeaderBytes, 0);
    const auto nodes = static_cast<uint16_t>(path.nodes.size());
    for (uint16_t n = 0; n < nodes; ++n)
        put16(out, 0); // node positions, filled below
    pad4(out);

    std::vector<uint16_t> nodePos;
    for (const PathxWriterNode& node : path.nodes)
    {
        nodePos.push_back(here(out));
        put16(out, static_cast<uint16_t>(node.kind));
        out.push_back(node.part);
        out.push_back(node.group);
        out.push_back(node.list);
        out.insert(out.end(), 3, 0);
        // Beats and bars have four bits each, so 16 would be stored as 0. Sync 0, beats 4, bars 1
        // gives 0x01400000.
        put32(out, (uint32_t(node.sync & 3) << 8) | (uint32_t(node.beats & 15) << 20) |
                       (uint32_t(node.bars & 15) << 24));
        put16(out, static_cast<uint16_t>(node.successor));
        put16(out, node.kind == -2 ? static_cast<uint16_t>(node.choices.size()) : node.operand);
        put32(out, node.segment);
        put16(out, node.beat);
        put16(out, 0);
        for (uint16_t c : node.choices)
            put16(out, c);
        // The fixed part is 24 bytes; three choices make 30, padded to 32, so the next node starts
        // 8 words on.
        pad4(out);
    }

    std::vector<uint16_t> eventPos;
    for (const PathxWriterEvent& event : path.events)
    {
        eventPos.push_back(here(out));
        out.insert(out.end(), 12, 0);
        out.push_back(event.disabled ? 0x20 : 0); // bit 29 of the word at 12
        out.push_back(0);
        out.push_back(static_cast<uint8_t>(std::min<size_t>(event.actions.size(), kMaxActions)));
        out.push_back(event.number);
        for (const PathxWriterAction& a : event.actions)
        {
            put32(out, a.mask);
            put32(out, 0);
            // Bits 8 to 15 of control are cleared first so that they cannot mix with the type.
            put32(out, (a.control & ~0xFF00u) | (uint32_t(a.type) << 8));
            put32(out, a.operand);
        }
    }

    const uint16_t eventTable = here(out);
    for (uint16_t p : eventPos)
        put16(out, p);
    pad4(out);

    // Transition table first, then its index (positions of each list's first entry).
    const uint16_t transTable = here(out);
    // Holds one position more than there are lists, so a list ends where the next entry points:
    // lists of 2 and 3 pairs starting at word 50 give 50, 52, 55.
    std::vector<uint16_t> index{transTable};
    for (const auto& list : path.lists)
    {
        for (const auto& [target, replacement] : list)
            put32(out, (uint32_t(target) << 16) | replacement);
        index.push_back(here(out));
    }
    const uint16_t transIndex = here(out);
    // With no lists, the index, the transition table and the part table share one position.
    if (!path.lists.empty())
        for (uint16_t p : index)
            put16(out, p);
    pad4(out);

    const uint16_t partTable = here(out);
    for (const PathxWriterPart& part : path.parts)
    {
        out.push_back(part.fast);
        out.push_back(part.bank);
        put16(out, part.subBank);
        out.push_back(part.volume);
        out.push_back(part.requests);
        out.push_back(part.buffers);
        out.push_back(0);
    }

    const uint16_t timingTable = here(out);
    for (const PathxWriterNode& node : path.nodes)
        put16(out, node.timing & 0xFFF);
    pad4(out);

    // Taken only after the last append, because growing the buffer may move it.
    uint8_t* h = out.data();
    wr32(h, path.magic.value_or(kMagic));
    h[kOffVersion] = path.version.value_or(kVersion);
    h[kOffZero] = path.byte5.value_or(0);
    h[kOffPathId] = path.pathId;
    h[kOffPartCount] = path.partCount.value_or(static_cast<uint8_t>(path.parts.size()));
    h[kOffEventCount] = path.eventCount.value_or(static_cast<uint8_t>(path.events.size()));
    wr16(h + kOffListCount, static_cast<uint16_t>(path.lists.size()));
    wr16(h + kOffNodeCount, path.nodeCount.value_or(nodes));
    wr16(h + kOffEventTable, eventTable);
    wr16(h + kOffTransIndex, transIndex);
    wr16(h + kOffTransTable, transTable);
    wr16(h + kOffPartTable, partTable);
    wr16(h + kOffTimingTable, timingTable);
    for (uint16_t n = 0; n < nodes; ++n)
        wr16(h + kOffNodeTable + n * 2, nodePos[n]);
    return out;
}
