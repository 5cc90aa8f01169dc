/*
 * Turns a set description into file bytes by filling two growing buffers side by side, the mapped
 * block and the stream, and joining them behind the header at the end. For each animation
 * WriteAnim appends a list to the block first and then writes its count and offset to the stream,
 * so an offset is known before it is needed. In the block, records are reserved as zeros, their
 * data is appended behind them, and the records are then patched in place. The order of the stream
 * writes and their version tests is the format itself, so moving one shifts all that follows.
 * Output reaches the caller only after every step has succeeded.
 */
#include "datawriters/AnimSetWriter.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace
{

// Little-endian byte buffer.
class Bytes
{
public:
    // Open to the writers, which resize it to reserve records and patch them later. They hold
    // offsets, not pointers, because appending may move the storage.
    std::vector<std::uint8_t> b;
    std::uint32_t Size() const { return static_cast<std::uint32_t>(b.size()); }
    // Keeps the low 8 bits only, so 300 is written as 44; callers check the range where that
    // matters.
    void U8(std::uint32_t v) { b.push_back(static_cast<std::uint8_t>(v)); }
    void U16(std::uint32_t v)
    {
        U8(v);
        U8(v >> 8);
    }
    void U32(std::uint32_t v)
    {
        U16(v);
        U16(v >> 16);
    }
    // Copies the float's bits unchanged, so 1.0 becomes 0x3F800000 and is stored as 00 00 80 3F.
    void F32(float f)
    {
        std::uint32_t v;
        std::memcpy(&v, &f, 4);
        U32(v);
    }
    // Pads with zeros until the size, counted from this buffer's start, is a multiple of n, which
    // must not be 0. Size 13 with n 4 grows to 16; size 16 stays.
    void Align(std::uint32_t n)
    {
        while (b.size() % n)
            U8(0);
    }
    void Text(const std::string& s)
    {
        for (char c : s)
            U8(static_cast<std::uint8_t>(c));
        U8(0);
    }
    // A presence byte, then the text if there is one. An absent string takes one zero byte, while
    // a present but empty one takes two bytes, 1 and 0, so the two stay distinct.
    void Optional(const std::optional<std::string>& s)
    {
        U8(s ? 1 : 0);
        if (s)
            Text(*s);
    }
    // Overwrites bytes that already exist and never grows the buffer, so the record must have been
    // reserved first.
    void Put16(std::uint32_t at, std::uint32_t v)
    {
        b[at] = static_cast<std::uint8_t>(v);
        b[at + 1] = static_cast<std::uint8_t>(v >> 8);
    }
    void Put32(std::uint32_t at, std::uint32_t v)
    {
        Put16(at, v);
        Put16(at + 2, v >> 16);
    }
};

// Size of one track record in the block. The default also covers a group without a codec, whose
// stride still goes into the stream as 8.
std::uint32_t RecordBytes(std::uint32_t codec)
{
    switch (codec)
    {
        case kAnimCodecNoCompress3:
            return 8;
        case kAnimCodecNoCompressFrameSafe3:
        case kAnimCodecCEDHAT3:
            return 12;
        case kAnimCodecCEDHAT32:
            return 8;
        case kAnimCodecStreamed3:
            return 20;
        default:
            return 8;
    }
}

// Rounds to a whole number in the current rounding mode, by default with ties to even (2.5 gives
// 2), then limits it to the 16-bit range, so 40000 gives 32767 instead of wrapping.
std::int32_t ToI16(float v)
{
    const double r = std::nearbyint(v);
    return static_cast<std::int32_t>(std::clamp(r, -32768.0, 32767.0));
}

// Writes a group's node indices, track records and key data into the block; returns the
// stream fields through the out values.
void WriteGroup(Bytes& block, const AnimGroupDesc& g, std::uint32_t& nodeOffset, std::uint32_t& trackOffset)
{
    const std::uint32_t n = static_cast<std::uint32_t>(g.tracks.size());
    // A raw stride changes the real layout too. If it is smaller than the codec's record, the
    // stride tests below skip the record's fields, so no patch runs into the neighbouring bytes,
    // but any key data is still appended.
    const std::uint32_t stride = g.rawStride.value_or(RecordBytes(g.codec));
    nodeOffset = trackOffset = 0;
    if (n == 0)
        return;
    nodeOffset = block.Size();
    for (const AnimTrackDesc& t : g.tracks)
        block.U8(t.node);
    block.Align(4);
    trackOffset = block.Size();
    // All records are reserved before any key data, so they stay contiguous and record i is at
    // trackOffset + i * stride. With 3 tracks, stride 12 and the block at 4, the nodes take 4..6,
    // the records start at 8, 20 and 32, and key data begins at 44.
    block.b.resize(block.b.size() + std::size_t(stride) * n, 0);
    for (std::uint32_t i = 0; i < n; ++i)
    {
        const AnimTrackDesc& t = g.tracks[i];
        const std::uint32_t r = trackOffset + i * stride;
        const std::uint32_t keys = static_cast<std::uint32_t>(t.keys.size());
        // A raw count replaces only the number in the record; the keys given are all still
        // written.
        const std::uint32_t keyCount = t.rawKeyCount.value_or(keys);
        std::uint32_t data = 0;
        std::uint32_t frames = 0;
        // Sets the data offset itself, unlike the integer version below, whose callers must set it
        // first.
        auto floats = [&]
        {
            data = block.Size();
            for (const AnimKeyDesc& k : t.keys)
                for (float v : k.value)
                    block.F32(v);
        };
        // Three 16-bit values per key, 6 bytes in all. The mask keeps the two's complement
        // pattern, so -1 is stored as 0xFFFF.
        auto ints = [&]
        {
            for (const AnimKeyDesc& k : t.keys)
                for (float v : k.value)
                    block.U16(static_cast<std::uint32_t>(ToI16(v)) & 0xFFFF);
        };
        auto frames16 = [&]
        {
            frames = block.Size();
            for (const AnimKeyDesc& k : t.keys)
                block.U16(k.frame);
        };
        switch (g.codec)
        {
            // No frame numbers are stored for this codec, so the frames given in the keys are
            // dropped; only the values and their count go out.
            case kAnimCodecNoCompress3:
                floats();
                if (stride >= 8)
                {
                    block.Put16(r + 2, keyCount);
                    block.Put32(r + 4, t.rawDataOffset.value_or(data));
                }
                break;
            // Frames come first at 2 bytes each, so an odd key count needs padding before the
            // floats: 3 keys take 6 bytes, then 2 of padding. The record holds separate offsets
            // for values and frames.
            case kAnimCodecNoCompressFrameSafe3:
                frames16();
                block.Align(4);
                floats();
                if (stride >= 12)
                {
                    block.Put16(r, t.rawFrameCount.value_or(keys));
                    block.Put16(r + 2, keyCount);
                    block.Put32(r + 4, t.rawDataOffset.value_or(data));
                    block.Put32(r + 8, frames);
                }
                break;
            case kAnimCodecCEDHAT3:
                frames16();
                block.Align(2);
                data = block.Size();
                ints();
                if (stride >= 12)
                {
                    block.Put16(r, t.rawFrameCount.value_or(keys));
                    block.Put16(r + 2, keyCount);
                    block.Put32(r + 4, t.rawDataOffset.value_or(data));
                    block.Put32(r + 8, frames);
                }
                break;
            // The record has a single offset, so the frames must follow the values directly, at
            // data + 6 * the number of keys. Byte 0 of the record tells whether frames take 16
            // bits or 8. With 8-bit frames, 3 keys take 18 + 3 = 21 bytes, which is why the next
            // track aligns to 2 before its values.
            case kAnimCodecCEDHAT32:
                block.Align(2);
                data = block.Size();
                ints();
                for (const AnimKeyDesc& k : t.keys)
                    g.frames16 ? block.U16(k.frame) : block.U8(k.frame);
                if (stride >= 8)
                {
                    block.b[r] = g.frames16 ? 1 : 0;
                    block.Put16(r + 2, keyCount);
                    block.Put32(r + 4, t.rawDataOffset.value_or(data));
                }
                break;
            // Nothing is appended to the block here and the track's keys are ignored. The record
            // alone carries the slot, the frame count and the static value, the latter as three
            // floats from byte 8.
            case kAnimCodecStreamed3:
                if (stride >= 20)
                {
                    block.Put16(r, t.slot);
                    block.Put16(r + 6, t.rawFrameCount.value_or(t.frameCount));
                    for (int c = 0; c < 3; ++c)
                    {
                        std::uint32_t v;
                        std::memcpy(&v, &t.staticValue[c], 4);
                        block.Put32(r + 8 + 4 * c, v);
                    }
                }
                break;
            default:
                break;
        }
    }
}

// The nodes each mask holds.
struct Masks
{
    // Indexed as rotation, translation, scale, any, weights, flags, the same order as rawMasks. A
    // node may appear more than once; setting its bit again changes nothing.
    std::vector<std::uint32_t> nodes[6];
};

Masks DeriveMasks(const AnimDesc& a)
{
    Masks m;
    for (int g = 0; g < 3; ++g)
        for (const AnimTrackDesc& t : a.groups[g].tracks)
        {
            m.nodes[g].push_back(t.node);
            m.nodes[3].push_back(t.node);
        }
    for (const AnimWeightEntryDesc& w : a.weights)
        m.nodes[4].push_back(w.node);
    for (const AnimFlagDesc& f : a.flags)
        m.nodes[5].push_back(f.node);
    return m;
}

void WriteMask(Bytes& s, std::uint32_t bits, const std::vector<std::uint32_t>& nodes,
               const std::optional<AnimRawMask>& raw)
{
    // Bits rounded up to whole 32-bit words: 32 bits need 1 word and 33 need 2. Zero is handled
    // apart because bits - 1 would wrap around.
    const std::uint32_t words = bits ? ((bits - 1) >> 5) + 1 : 0;
    if (raw)
    {
        // The raw fields go out as given, even if they disagree with each other, and the raw word
        // count decides how many words follow. Nodes beyond those words are left out. As in the
        // derived form, a bit count of 0 ends the mask at once.
        s.U32(raw->bitCount);
        if (raw->bitCount == 0)
            return;
        s.U32(raw->wordCount);
        s.U32(raw->lastWordMask);
        std::vector<std::uint32_t> w(raw->wordCount, 0);
        for (std::uint32_t n : nodes)
            if ((n >> 5) < w.size())
                w[n >> 5] |= 1u << (n & 31);
        for (std::uint32_t v : w)
            s.U32(v);
        return;
    }
    s.U32(bits);
    if (bits == 0)
        return;
    s.U32(words);
    // Marks the bits in use in the last word: 40 bits give 0xFF. A full last word needs its own
    // case, since the shift formula would give an empty mask for 32 bits.
    s.U32((bits & 31) ? (1u << (bits & 31)) - 1 : 0xFFFFFFFFu);
    std::vector<std::uint32_t> w(words, 0);
    // Nodes at or above the bit count are dropped, which can happen when the set names fewer nodes
    // than its tracks use; without the test the index could pass the end of the words.
    for (std::uint32_t n : nodes)
        if (n < bits)
            w[n >> 5] |= 1u << (n & 31);
    for (std::uint32_t v : w)
        s.U32(v);
}

// The weight entries, then their items, then the item data; returns the entries' offset (0 for none).
std::uint32_t WriteWeights(Bytes& block, const AnimDesc& a, std::uint32_t v, bool streamed)
{
    if (a.weights.empty())
        return 0;
    block.Align(4);
    const std::uint32_t weightOffset = block.Size();
    // Three levels, each reserved before the next: 8-byte entries, then per entry its 8-byte
    // items, then the items' key data. Each level is patched once the offsets below it are known.
    block.b.resize(block.b.size() + 8 * a.weights.size(), 0);
    for (std::size_t e = 0; e < a.weights.size(); ++e)
    {
        const AnimWeightEntryDesc& w = a.weights[e];
        block.Align(4);
        const std::uint32_t items = block.Size();
        block.b.resize(block.b.size() + 8 * w.items.size(), 0);
        for (std::size_t i = 0; i < w.items.size(); ++i)
        {
            const AnimWeightItemDesc& it = w.items[i];
            const std::uint32_t r = items + static_cast<std::uint32_t>(8 * i);
            const std::uint32_t keys = static_cast<std::uint32_t>(it.keys.size());
            // A streamed item holds its slot at byte 2, where other items hold the key count. The
            // continue keeps the writes after the branches from overwriting it, and the item's
            // keys are not written.
            if (streamed)
            {
                block.Put16(r, it.index);
                block.Put16(r + 2, it.slot);
                block.Put16(r + 6, it.frameCount);
                continue;
            }
            std::uint32_t data = 0;
            // From version 10 the values are single bytes, cut to whole numbers after clamping
            // (12.9 gives 12), followed by all the frames. The animation's last frame picks the
            // frame width and the item does not record it, so key frames must not exceed
            // lastFrame. With lastFrame 300, 3 keys give 3 value bytes, one byte of padding if
            // needed, then 6 bytes of frames.
            if (v >= 10)
            {
                data = block.Size();
                for (const AnimWeightKeyDesc& k : it.keys)
                    block.U8(static_cast<std::uint32_t>(std::clamp(k.value, 0.0f, 255.0f)));
                if (a.lastFrame < 256)
                    for (const AnimWeightKeyDesc& k : it.keys)
                        block.U8(k.frame);
                else
                {
                    block.Align(2);
                    for (const AnimWeightKeyDesc& k : it.keys)
                        block.U16(k.frame);
                }
                block.Put16(r, it.index);
            }
            else if (keys)
            {
                // The older form keeps each key as a 32-bit frame and a float, 8 bytes together,
                // aligned to 4. The item's index field stays zero here.
                block.Align(4);
                data = block.Size();
                for (const AnimWeightKeyDesc& k : it.keys)
                {
                    block.U32(k.frame);
                    block.F32(k.value);
                }
            }
            block.Put16(r + 2, keys);
            block.Put32(r + 4, data);
        }
        const std::uint32_t r = weightOffset + static_cast<std::uint32_t>(8 * e);
        block.Put16(r, w.node);
        block.Put16(r + 2, static_cast<std::uint32_t>(w.items.size()));
        block.Put32(r + 4, w.items.empty() ? 0 : items);
    }
    return weightOffset;
}

// The root motion record and its keys; returns its offset (0 for none).
std::uint32_t WriteRoot(Bytes& block, const AnimDesc& a)
{
    if (!a.root)
        return 0;
    block.Align(4);
    const std::uint32_t rootOffset = block.Size();
    // The 20-byte record holds the static flag at byte 0, the key count at 6 and the key offset at
    // 8; the rest stays zero. Keys follow directly at 16 bytes each, a frame and three floats.
    block.b.resize(block.b.size() + 20, 0);
    block.b[rootOffset] = a.root->isStatic ? 1 : 0;
    const std::uint32_t keys = block.Size();
    for (const AnimRootKeyDesc& k : a.root->keys)
    {
        block.U32(k.frame);
        for (float c : k.value)
            block.F32(c);
    }
    block.Put16(rootOffset + 6, static_cast<std::uint32_t>(a.root->keys.size()));
    block.Put32(rootOffset + 8, a.root->keys.empty() ? 0 : keys);
    return rootOffset;
}

// Each group's tracks into the block and its header fields into the stream.
bool WriteGroups(Bytes& block, Bytes& s, const AnimDesc& a, std::string* error)
{
    for (const AnimGroupDesc& g : a.groups)
    {
        for (const AnimTrackDesc& t : g.tracks)
        {
            // Nodes are stored as one byte in the block, so a larger one would be silently cut to
            // another node's number. The checks run before the group is written; on failure the
            // half-filled buffers are dropped by AnimSetWrite.
            if (t.node > 255)
            {
                *error = "a track's node must be 0..255";
                return false;
            }
            if (g.codec == kAnimCodecCEDHAT32 && !g.frames16)
                for (const AnimKeyDesc& k : t.keys)
                    if (k.frame > 255)
                    {
                        *error = "CEDHAT_3.2 with 8-bit frames cannot hold frame " + std::to_string(k.frame);
                        return false;
                    }
        }
        block.Align(4);
        std::uint32_t nodes, tracks;
        WriteGroup(block, g, nodes, tracks);
        s.U32(g.codec);
        s.U32(g.rawStride.value_or(RecordBytes(g.codec)));
        const std::uint32_t count = g.rawCount.value_or(static_cast<std::uint32_t>(g.tracks.size()));
        s.U32(count);
        // Offsets are in the stream only when the written count is not zero. A raw count decides
        // this too, so a count of 5 on an empty group is followed by two zero offsets unless those
        // are raw as well.
        if (count)
        {
            s.U32(g.rawNodeOffset.value_or(nodes));
            s.U32(g.rawTrackOffset.value_or(tracks));
        }
    }
    return true;
}

// The visibility entries and their frames; returns the entries' offset (0 for none).
std::uint32_t WriteVisibility(Bytes& block, const AnimDesc& a)
{
    if (a.visibility.empty())
        return 0;
    block.Align(4);
    const std::uint32_t offset = block.Size();
    block.b.resize(block.b.size() + 8 * a.visibility.size(), 0);
    for (std::size_t e = 0; e < a.visibility.size(); ++e)
    {
        const AnimVisibilityDesc& vis = a.visibility[e];
        // The frames are 16-bit, so they start on an even offset. Each 8-byte entry holds the
        // node, the number of frames and their offset, which is 0 for an empty list.
        block.Align(2);
        const std::uint32_t frames = block.Size();
        for (std::uint16_t f : vis.frames)
            block.U16(f);
        const std::uint32_t r = offset + static_cast<std::uint32_t>(8 * e);
        block.Put16(r, vis.node);
        block.Put16(r + 2, static_cast<std::uint32_t>(vis.frames.size()));
        block.Put32(r + 4, vis.frames.empty() ? 0 : frames);
    }
    return offset;
}

// The flag entries and their two key lists each; returns the entries' offset (0 for none).
std::uint32_t WriteFlags(Bytes& block, const AnimDesc& a)
{
    if (a.flags.empty())
        return 0;
    block.Align(4);
    const std::uint32_t offset = block.Size();
    block.b.resize(block.b.size() + 16 * a.flags.size(), 0);
    for (std::size_t e = 0; e < a.flags.size(); ++e)
    {
        const AnimFlagDesc& f = a.flags[e];
        // Appends one key list, all values as bytes and then all frames on an even offset, and
        // returns where it starts. Three keys at offset 40 put the values at 40..42 and the frames
        // at 44..49. An empty list adds nothing and gives 0.
        auto data = [&block](const std::vector<AnimFlagKeyDesc>& keys) -> std::uint32_t
        {
            if (keys.empty())
                return 0;
            const std::uint32_t at = block.Size();
            for (const AnimFlagKeyDesc& k : keys)
                block.U8(k.value);
            block.Align(2);
            for (const AnimFlagKeyDesc& k : keys)
                block.U16(k.frame);
            return at;
        };
        const std::uint32_t r = offset + static_cast<std::uint32_t>(16 * e);
        // Both lists are appended before the record is patched, A ahead of B; r is an index, so it
        // stays valid when the block grows.
        const std::uint32_t da = data(f.keysA);
        const std::uint32_t db = data(f.keysB);
        block.Put16(r, f.node);
        block.Put16(r + 2, static_cast<std::uint32_t>(f.keysA.size()));
        block.Put32(r + 4, da);
        block.b[r + 8] = f.idA;
        block.b[r + 9] = f.idB;
        block.Put16(r + 10, static_cast<std::uint32_t>(f.keysB.size()));
        block.Put32(r + 12, db);
    }
    return offset;
}

// Writes one animation's stream fields in the order they are read back, adding its lists to the
// block shared by the whole set. Lists that the version lacks are left out without an error.
bool WriteAnim(const AnimSetDesc& set, const AnimDesc& a, Bytes& block, Bytes& s, std::string* error)
{
    const std::uint32_t v = set.version;
    s.Optional(a.name);
    s.U32(a.firstFrame);
    s.U32(a.lastFrame);
    s.F32(a.frameRate);

    const Masks masks = DeriveMasks(a);
    // One bit per named node. Without names, the highest node in any of the lists sets the size:
    // node 33 gives 34 bits and so 2 words. With no nodes at all the masks are just a zero count.
    std::uint32_t bits = static_cast<std::uint32_t>(set.nodes.size());
    if (bits == 0)
        for (const auto& list : masks.nodes)
            for (std::uint32_t n : list)
                bits = std::max(bits, n + 1);
    for (int k = 0; k < 5; ++k)
        WriteMask(s, bits, masks.nodes[k], a.rawMasks[k]);
    // The flag mask starts at version 9, while the flag list itself comes only from version 11.
    if (v >= 9)
        WriteMask(s, bits, masks.nodes[5], a.rawMasks[5]);

    s.U32(static_cast<std::uint32_t>(a.triggers.size()));
    for (const AnimTriggerDesc& t : a.triggers)
        if (!AnimTriggerListWrite(t, &s.b, error))
            return false;
    // Below version 12 the stream has no streamed byte, so the setting is ignored and the weights
    // are written with their keys.
    const bool streamed = v >= 12 && a.weightsStreamed;
    if (v >= 12)
        s.U8(streamed ? 1 : 0);

    // Weight entries, then their items, then the item data.
    const std::uint32_t weightOffset = WriteWeights(block, a, v, streamed);
    const std::uint32_t weightCount = a.rawWeightCount.value_or(static_cast<std::uint32_t>(a.weights.size()));
    s.U32(weightCount);
    if (weightCount)
        s.U32(a.rawWeightOffset.value_or(weightOffset));

    const std::uint32_t rootOffset = WriteRoot(block, a);
    // A raw offset alone also sets the presence byte, so the stream can point to a root record
    // that the block does not hold.
    s.U8(a.root || a.rawRootOffset ? 1 : 0);
    if (a.root || a.rawRootOffset)
        s.U32(a.rawRootOffset.value_or(rootOffset));

    // Version 0 has no track groups, though its masks above still include the tracks' nodes.
    if (v >= 1 && !WriteGroups(block, s, a, error))
        return false;
    if (v >= 2)
        for (const AnimGroupDesc& g : a.groups)
        {
            s.U32(0);
            s.F32(g.scale);
        }
    if (v >= 4)
    {
        const std::uint32_t offset = WriteVisibility(block, a);
        const std::uint32_t count =
            a.rawVisibilityCount.value_or(static_cast<std::uint32_t>(a.visibility.size()));
        s.U32(count);
        if (count)
            s.U32(a.rawVisibilityOffset.value_or(offset));
    }
    if (v >= 7)
    {
        for (float c : a.boundsMin)
            s.F32(c);
        for (float c : a.boundsMax)
            s.F32(c);
    }
    if (v >= 11)
    {
        const std::uint32_t offset = WriteFlags(block, a);
        const std::uint32_t count = a.rawFlagCount.value_or(static_cast<std::uint32_t>(a.flags.size()));
        s.U32(count);
        if (count)
            s.U32(a.rawFlagOffset.value_or(offset));
    }
    return true;
}

} // namespace

// Builds everything in local buffers and hands over the result last, so a failed call leaves the
// caller's output as it was.
bool AnimSetWrite(const AnimSetDesc& set, std::vector<std::uint8_t>* out, std::string* error)
{
    // Stands in for a null error pointer, so the helpers can store their message without testing
    // for it.
    std::string ignored;
    if (!error)
        error = &ignored;
    if (set.version > 12)
    {
        *error = "data version must be 0..12";
        return false;
    }
    Bytes block;
    block.U32(0); // nothing sits at offset 0
    Bytes s;
    s.Optional(set.name);
    if (set.version >= 3)
    {
        // Asking for names with an empty node list still writes the list, as a present flag and a
        // count of 0.
        const bool names = set.hasNodeNames || !set.nodes.empty();
        s.U8(names ? 1 : 0);
        if (names)
        {
            s.U32(static_cast<std::uint32_t>(set.nodes.size()));
            for (const std::string& n : set.nodes)
                s.Optional(n);
        }
    }
    s.U32(set.rawAnimCount.value_or(static_cast<std::uint32_t>(set.anims.size())));
    for (const AnimDesc& a : set.anims)
        if (!WriteAnim(set, a, block, s, error))
            return false;
    if (set.version >= 8)
        for (float c : set.setVector)
            s.F32(c);
    // Done before the header is built, so the stream size there already counts the cut. The
    // minimum keeps a cut longer than the stream from wrapping below zero; it leaves the stream
    // empty.
    if (set.streamCut)
        s.b.resize(s.b.size() - std::min<std::size_t>(set.streamCut, s.b.size()));
    // With no animations only the four leading zero bytes are left, and the mapped size becomes 0.
    if (block.Size() == 4 && set.anims.empty())
        block.b.clear();

    // Seven 32-bit fields make the 28-byte header. It comes last because it holds the final sizes
    // of both buffers.
    Bytes file;
    file.U32(set.rawMagic.value_or(0xD9CE785Fu));
    file.U32(set.rawTypeFlags.value_or(0x40));
    file.U32(set.rawFormatVersion.value_or(5));
    file.U32(set.rawDataVersion.value_or(set.version));
    file.U32(set.rawSubVersion.value_or(0));
    file.U32(set.rawStreamSize.value_or(s.Size()));
    file.U32(set.rawMappedSize.value_or(block.Size()));
    file.b.insert(file.b.end(), block.b.begin(), block.b.end());
    file.b.insert(file.b.end(), s.b.begin(), s.b.end());
    // Only ever shortens the file, and the header's sizes still describe the full length.
    if (set.cutLength && *set.cutLength < file.b.size())
        file.b.resize(*set.cutLength);
    *out = std::move(file.b);
    return true;
}

bool AnimTriggerListWrite(const AnimTriggerDesc& t, std::vector<std::uint8_t>* out, std::string* error)
{
    if (t.times.empty())
    {
        *error = "a trigger list needs at least one time";
        return false;
    }
    Bytes s;
    // The node's presence takes four bytes, unlike the name's, which is a single byte.
    s.U32(t.node ? 1 : 0);
    if (t.node)
        s.Text(*t.node);
    s.Optional(t.name);
    for (std::size_t i = 0; i < t.times.size(); ++i)
    {
        s.F32(t.times[i]);
        // No count is stored; this byte says whether another time follows. Times 0.5 and 1.0 are
        // written as 0.5, 1, 1.0, 0, so an empty list cannot be expressed.
        s.U8(i + 1 < t.times.size() ? 1 : 0);
    }
    out->insert(out->end(), s.b.begin(), s.b.end());
    return true;
}

std::uint32_t AnimSetCodecByName(const std::string& name)
{
    if (name == "NoCompress3")
        return kAnimCodecNoCompress3;
    if (name == "NoCompressFrameSafe3")
        return kAnimCodecNoCompressFrameSafe3;
    if (name == "CEDHAT_3")
        return kAnimCodecCEDHAT3;
    // Both names give the same id, so the 16-bit form also needs frames16 set on the group.
    // AnimSetCodecName returns the plain name for either.
    if (name == "CEDHAT_3.2" || name == "CEDHAT_3.2/16")
        return kAnimCodecCEDHAT32;
    if (name == "Streamed3")
        return kAnimCodecStreamed3;
    return 0;
}

const char* AnimSetCodecName(std::uint32_t id)
{
    switch (id)
    {
        case kAnimCodecNoCompress3:
            return "NoCompress3";
        case kAnimCodecNoCompressFrameSafe3:
            return "NoCompressFrameSafe3";
        case kAnimCodecCEDHAT3:
            return "CEDHAT_3";
        case kAnimCodecCEDHAT32:
            return "CEDHAT_3.2";
        case kAnimCodecStreamed3:
            return "Streamed3";
        default:
            return nullptr;
    }
}
