// Checks a path image before any of it is used: the loader, the node logic and the dispatcher
// then read only records this walk proved to lie inside the image.
#include "SoundEngine/PathxImage.h"

using namespace pathx;

namespace
{
// Lets a failed check store its text and reject the image in one statement; a null `reason` just
// drops the text.
bool fail(std::string* reason, const char* text)
{
    if (reason)
        *reason = text;
    return false;
}
// A table of `count` entries of `entry` bytes at position `pos` (4-byte units) fits the image.
bool fits(uint32_t pos, uint64_t count, uint32_t entry, size_t size)
{
    // Both products are taken in 64 bits so a large count cannot wrap past the size test. Position
    // 7 is byte 28, inside the header, and is refused; position 8 is byte 32, the first one
    // accepted.
    const uint64_t start = uint64_t(pos) * 4;
    return start >= kHeaderBytes && start + count * entry <= size;
}
} // namespace

bool PATHX_checkimage(const void* image, size_t size, std::string* reason)
{
    const auto* b = static_cast<const uint8_t*>(image);
    // Comes first because the header reads below go up to byte 29 without a test of their own.
    if (!b || size < kHeaderBytes)
        return fail(reason, "image shorter than its header");
    if (LoadBE32(b) != kMagic)
        return fail(reason, "bad magic");
    if (b[kOffVersion] != kVersion)
        return fail(reason, "version is not 4");
    if (b[kOffZero] != 0)
        return fail(reason, "byte 5 is not 0");
    if (b[kOffPathId] > kMaxPathId)
        return fail(reason, "path id above 3");
    const uint32_t parts = b[kOffPartCount];
    if (parts < 1 || parts > kMaxParts)
        return fail(reason, "part count outside 1..24");
    const uint32_t events = b[kOffEventCount];
    const uint32_t lists = LoadBE16(b + kOffListCount);
    const uint32_t nodes = LoadBE16(b + kOffNodeCount);
    if (nodes < 1)
        return fail(reason, "no nodes");
    if (kOffNodeTable + uint64_t(nodes) * 2 > size)
        return fail(reason, "node table outside the image");
    // With no events the position must still lie between the header and the end of the image.
    if (!fits(LoadBE16(b + kOffEventTable), events, 2, size))
        return fail(reason, "event table outside the image");
    const uint32_t indexPos = LoadBE16(b + kOffTransIndex);
    const uint32_t tablePos = LoadBE16(b + kOffTransTable);
    if (lists > 0)
    {
        // One entry more than there are lists, since entry k closes list k.
        if (!fits(indexPos, uint64_t(lists) + 1, 2, size))
            return fail(reason, "transition index outside the image");
        uint32_t previous = 0;
        for (uint32_t k = 0; k <= lists; ++k)
        {
            const uint32_t pos = LoadBE16(b + indexPos * 4 + k * 2);
            // A count of 0 lets a list end exactly at the end of the image. As positions never
            // fall, every transition lies before the last entry and so inside the image. Entries
            // 20, 22, 22 give list 1 two transitions and leave list 2 empty.
            if (pos < tablePos || !fits(pos, 0, 4, size) || (k > 0 && pos < previous))
                return fail(reason, "transition list outside the transition table");
            previous = pos;
        }
    }
    if (!fits(LoadBE16(b + kOffPartTable), parts, kPartBytes, size))
        return fail(reason, "part table outside the image");
    if (!fits(LoadBE16(b + kOffTimingTable), nodes, 2, size))
        return fail(reason, "timing table outside the image");
    for (uint32_t n = 0; n < nodes; ++n)
    {
        const uint32_t pos = LoadBE16(b + kOffNodeTable + n * 2);
        // Covers the fixed 24 bytes only; a choice list behind them is measured below, once its
        // count can be read.
        if (!fits(pos, 1, kNodeBytes, size))
            return fail(reason, "node outside the image");
        const uint8_t* node = b + pos * 4;
        const auto kind = static_cast<int16_t>(LoadBE16(node + kNodeKind));
        if (kind < -3)
            return fail(reason, "unknown node kind");
        if ((node[kNodePart] & 31) >= parts)
            return fail(reason, "node names a part the path lacks");
        // Lists count from 1 and 0 means none, so a number equal to `lists` is still valid.
        if (node[kNodeList] > lists)
            return fail(reason, "node names a missing transition list");
        const auto successor = static_cast<int16_t>(LoadBE16(node + kNodeSuccessor));
        if (successor < -1 || successor >= int32_t(nodes))
            return fail(reason, "successor outside the nodes");
        if (kind == -2)
        {
            const uint32_t choices = LoadBE16(node + kNodeOperand);
            // Zero choices are refused because the node logic takes a remainder by this count. The
            // length is tested before the loop reads the choices.
            if (choices < 1 || uint64_t(pos) * 4 + kNodeChoices + choices * 2ull > size)
                return fail(reason, "choice list outside the image");
            for (uint32_t c = 0; c < choices; ++c)
                if (LoadBE16(node + kNodeChoices + c * 2) >= nodes)
                    return fail(reason, "choice outside the nodes");
        }
        if (kind == -3 && LoadBE16(node + kNodeOperand) >= events)
            return fail(reason, "raised event outside the events");
    }
    for (uint32_t e = 0; e < events; ++e)
    {
        const uint32_t pos = LoadBE16(b + LoadBE16(b + kOffEventTable) * 4 + e * 2);
        if (!fits(pos, 1, kEventHeaderBytes, size))
            return fail(reason, "event outside the image");
        const uint8_t* event = b + pos * 4;
        const uint32_t actions = event[kEventCount] & 63;
        // The count has six bits, so at most 63 actions. Two actions need 16 + 2 * 16 = 48 bytes
        // from the start of the event.
        if (uint64_t(pos) * 4 + kEventHeaderBytes + uint64_t(actions) * kActionBytes > size)
            return fail(reason, "event actions outside the image");
    }
    return true;
}
