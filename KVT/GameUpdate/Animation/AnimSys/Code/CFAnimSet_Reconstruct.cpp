// Rebuilding an animation set from its stream (V = data version):
//   set name (optional string); V >= 3: u8 has-node-names, u32 count, count optional strings;
//   u32 model-animation count, then each animation:
//     name; firstFrame, lastFrame u32; frameRate f32; masks rotation, translation, scale, any,
//     node weights (V >= 9 also node flags), each u32 bitCount [u32 wordCount, u32 lastWordMask,
//     words]; trigger lists; V >= 12 u8 weightsStreamed; weight tracks (u32 count [u32 offset]);
//     u8 has-root-motion [u32 offset]; V >= 1 three key-track groups (rotation negated below 5);
//     V >= 2 three quantisation records; V >= 4 visibility tracks; V >= 7 bounds; V >= 11 flag
//     tracks;
//   V >= 8 the set vector.
// Counts are checked against the bytes left before anything is sized from them, and every
// offset and extent into the mapped block is checked before a view of it is kept.
#include "GameUpdate/Animation/AnimSys/Code/AnimHeap.h"
#include "GameUpdate/Animation/AnimSys/Code/CFAnimSet.h"
#include "GameUpdate/Animation/AnimSys/Code/Serialiser.h"

#include <cmath>
#include <cstdio>
#include <new>

namespace
{

// Caps what a damaged bit count can make ReadMask allocate: 512 bits are 16 words of 32 bits.
constexpr std::uint32_t kMaxMaskBits = 512;

const char* const kMaskNames[kMaskKinds] = {"rotation", "translation", "scale", "any", "weights", "flags"};

// The fewest stream bytes one model animation of data version v takes: a count of animations is
// checked against this before anything is sized from it.
std::uint32_t MinAnimBytes(std::uint32_t v)
{
    // Each optional part counts at its smallest, such as a mask of zero bits or a track count of
    // zero with no offset after it. Version 0 gives 42 bytes; version 12 gives 42 + 4 + 1 + 36 +
    // 24 + 4 + 24 + 4 = 139. A field added to ReadAnim needs its minimum here; a sum that is too
    // high would refuse good files.
    std::uint32_t n = 1 + 12 + 5 * 4 + 4 + 4 + 1; // name flag, frames and rate, masks, lists, root flag
    n += v >= 9 ? 4 : 0;
    n += v >= 12 ? 1 : 0;
    n += v >= 1 ? 3 * 12 : 0;
    n += v >= 2 ? 3 * 8 : 0;
    n += v >= 4 ? 4 : 0;
    n += v >= 7 ? 24 : 0;
    n += v >= 11 ? 4 : 0;
    return n;
}

// Numbers travel as doubles, which hold every 32-bit count exactly, so formats must use %.0f or %g
// and never %u. Arguments the format does not use are ignored, and longer text is cut at 199
// characters.
std::string Text(const char* format, double a = 0, double b = 0, double c = 0)
{
    char text[200];
    std::snprintf(text, sizeof text, format, a, b, c);
    return text;
}

// Carries the stream, the mapped block and the reason through one reconstruction. The bool readers
// refuse the whole set when they return false; the void readers deal with weights, root motion,
// visibility and flags, where bad offsets cost just that part and the animation still loads.
class SetReader
{
public:
    SetReader(CSerialiser& s, std::span<const std::uint8_t> block, std::string* reason)
        : m_s(s), m_block(block), m_reason(reason)
    {
    }

    // Keeps the first reason, so a later and vaguer refusal cannot hide the cause. It returns
    // false to let callers refuse in one statement.
    bool Refuse(const std::string& why)
    {
        if (m_reason && m_reason->empty())
            *m_reason = why;
        return false;
    }
    // The stream ran out: one refusal naming where.
    bool Ended(const char* where) { return Refuse(std::string("stream ends inside ") + where); }

    // Whether [offset, offset + bytes) lies in the mapped block with a non-zero offset.
    bool InBlock(std::uint32_t offset, std::uint64_t bytes) const
    {
        // The offset is compared before the subtraction, which would otherwise wrap. In a block of
        // 100 bytes, offset 96 with 4 bytes passes and with 5 fails, while offset 200 stops at the
        // second test.
        return offset != 0 && offset <= m_block.size() && bytes <= m_block.size() - offset;
    }
    const std::uint8_t* At(std::uint32_t offset) const { return m_block.data() + offset; }
    // The next even offset of the mapped block.
    static std::uint32_t Even(std::uint64_t offset)
    {
        // Rounds up: 105 becomes 106, and 106 stays.
        return static_cast<std::uint32_t>((offset + 1) & ~1ull);
    }

    bool ReadString(AnimString& out, const char* where)
    {
        bool present = false;
        const std::string_view text = m_s.ReadOptionalString(&present);
        if (m_s.Failed())
            return Ended(where);
        // An absent string is no error: out keeps what it held, which is empty for the fresh
        // strings passed in here.
        if (present && !out.Set(text))
            return Refuse("out of memory");
        return true;
    }

    bool ReadSetHeader(CFAnimSet& set, std::uint32_t v);
    bool ReadAnim(CFModelAnim& anim, std::uint32_t v, std::uint32_t index);

private:
    bool ReadMask(NodeBitSet*& mask, int kind, std::uint32_t index);
    bool ReadTriggerLists(CFModelAnim& anim);
    void ReadWeights(CFModelAnim& anim, std::uint32_t count, std::uint32_t offset, std::uint32_t v);
    void ReadRootMotion(CFModelAnim& anim, std::uint32_t offset);
    void ReadVisibility(CFModelAnim& anim, std::uint32_t count, std::uint32_t offset);
    void ReadFlags(CFModelAnim& anim, std::uint32_t count, std::uint32_t offset);
    bool FlagBlock(std::uint32_t offset, std::uint16_t count, const std::uint8_t*& values,
                   const std::uint8_t*& frames) const;

    CSerialiser& m_s;
    std::span<const std::uint8_t> m_block;
    std::string* m_reason;
};

bool SetReader::ReadSetHeader(CFAnimSet& set, std::uint32_t v)
{
    if (!ReadString(set.name, "the set name"))
        return false;
    if (v < 3)
        return true;
    const std::uint8_t hasNames = m_s.ReadU8();
    if (m_s.Failed())
        return Ended("the node-name table");
    if (!hasNames)
        return true;
    const std::uint32_t count = m_s.ReadU32();
    if (m_s.Failed())
        return Ended("the node-name table");
    // Each name takes at least its one-byte presence flag, so a count above the bytes left cannot
    // be true. Testing it here bounds the Grow below.
    if (count > m_s.BytesLeft())
        return Refuse(Text("node-name count %.0f exceeds the %.0f bytes left", count, m_s.BytesLeft()));
    void* p = AnimSys_Alloc(sizeof(FlexArrayImD<AnimString>), AnimTag::kFinalAnim, 120);
    if (!p)
        return Refuse("out of memory");
    // The array is attached to the set before any name is read, so a refusal halfway leaves it to
    // the set's destructor.
    set.m_paNodeNames = new (p) FlexArrayImD<AnimString>(10);
    if (count && !set.m_paNodeNames->Grow(AnimMemTag_Use("CIAnimSetBase_Reconstruct1_m_paNodeNames"), count))
        return Refuse("out of memory");
    for (std::uint32_t i = 0; i < count; ++i)
    {
        AnimString nodeName;
        if (!ReadString(nodeName, "the node-name table"))
            return false;
        set.m_paNodeNames->Add(std::move(nodeName));
    }
    return true;
}

bool SetReader::ReadMask(NodeBitSet*& mask, int kind, std::uint32_t index)
{
    const std::uint32_t bits = m_s.ReadU32();
    if (m_s.Failed())
        return Ended("a node mask");
    // A mask of zero bits is its count alone, with no words following, and stays null. Users of
    // the masks have to expect that.
    if (bits == 0)
        return true;
    const std::uint32_t words = m_s.ReadU32();
    m_s.ReadU32(); // lastWordMask: the one derived from bitCount is kept
    if (m_s.Failed())
        return Ended("a node mask");
    // The word count must be exactly what the bits need, for example 3 words for 70 bits. That
    // keeps the loop below inside the mask allocated from the bit count, and since bits is not 0
    // there is a last word to trim.
    if (bits > kMaxMaskBits || words != NodeBitSet::WordsFor(bits))
    {
        char text[160];
        if (bits > kMaxMaskBits)
            std::snprintf(text, sizeof text, "model animation %u: %s mask of %u bits exceeds 512", index,
                          kMaskNames[kind], bits);
        else
            std::snprintf(text, sizeof text, "model animation %u: %s mask has %u words, its %u bits need %u",
                          index, kMaskNames[kind], words, bits, NodeBitSet::WordsFor(bits));
        return Refuse(text);
    }
    if (std::uint64_t(words) * 4 > m_s.BytesLeft())
        return Ended("a node mask");
    mask = NodeBitSet_New(bits);
    if (!mask)
        return Refuse("out of memory");
    for (std::uint32_t w = 0; w < words; ++w)
        mask->words[w] = m_s.ReadU32();
    // Drops stray bits past the bit count: with 70 bits, the third word keeps 6 and loses the
    // other 26.
    mask->words[words - 1] &= mask->lastWordMask;
    return true;
}

bool SetReader::ReadTriggerLists(CFModelAnim& anim)
{
    std::string why;
    if (ReadTriggerListRecords(m_s, anim.m_aTriggerLists, &why))
        return true;
    return Refuse(why);
}

// Builds the weight entries and their items from the mapped block. Damage found on the way leaves
// the animation without weights instead of refusing the set. Each entry is 8 bytes: node, item
// count and the offset of its items.
void SetReader::ReadWeights(CFModelAnim& anim, std::uint32_t count, std::uint32_t offset, std::uint32_t v)
{
    const std::uint8_t n = static_cast<std::uint8_t>(count);
    // Empties both arrays together, because entries refer to items by index and neither is of use
    // without the other.
    auto drop = [&anim]
    {
        anim.weightTracks.Destroy();
        anim.weightItems.Destroy();
        anim.weightTrackCount = 0;
    };
    if (n == 0 || !InBlock(offset, 8ull * n))
        return;
    // Chooses among three layouts of the 8-byte item: streamed, with a slot and a frame count but
    // no keys in the block; byte keys with separate frame numbers, from version 10; and the older
    // one with 8 bytes for each key.
    const bool byteKeys = v >= 10 && !anim.weightsStreamed;
    // Frame numbers take one byte while the last frame fits in it: a last frame of 255 gives width
    // 1, 256 gives width 2.
    const std::uint8_t width = anim.lastFrame < 256 ? 1 : 2;
    for (std::uint32_t e = 0; e < n; ++e)
    {
        const std::uint8_t* entry = At(offset + 8 * e);
        WeightEntry we;
        we.node = KeyTrack_U16(entry);
        we.itemCount = KeyTrack_U16(entry + 2);
        // An index into the animation's shared item array, not a pointer, since that array may
        // move as it grows. An entry's items are appended right after this, so they are contiguous
        // from here.
        we.firstItem = anim.weightItems.count;
        const std::uint32_t items = KeyTrack_U32(entry + 4);
        // Items take 8 bytes each of the block; entries sharing items beyond that are damage
        // (and would multiply the views built here).
        if ((we.itemCount != 0 && !InBlock(items, 8ull * we.itemCount)) ||
            8ull * (anim.weightItems.count + we.itemCount) > m_block.size())
            return drop();
        for (std::uint32_t i = 0; i < we.itemCount; ++i)
        {
            const std::uint8_t* item = At(items + 8 * i);
            WeightItem wi;
            if (anim.weightsStreamed)
            {
                wi.index = KeyTrack_U16(item);
                wi.slot = KeyTrack_U16(item + 2);
                wi.frameCount = KeyTrack_U16(item + 6);
            }
            else if (byteKeys)
            {
                wi.index = KeyTrack_U16(item);
                wi.keyCount = KeyTrack_U16(item + 2);
                const std::uint32_t data = KeyTrack_U32(item + 4);
                // Frame numbers follow the key bytes, aligned when they are two bytes wide. With
                // data at 101 and 4 keys, width 1 puts them at 105; width 2 puts them at 106,
                // where they take 8 bytes up to 114.
                const std::uint64_t framesAt =
                    width == 1 ? std::uint64_t(data) + wi.keyCount : Even(std::uint64_t(data) + wi.keyCount);
                // A byte-key item without keys counts as damage, whereas the older layout below
                // accepts one and gives it a null view.
                if (wi.keyCount == 0 || !InBlock(data, wi.keyCount) || framesAt > m_block.size() ||
                    std::uint64_t(width) * wi.keyCount > m_block.size() - framesAt)
                    return drop();
                wi.keys = At(data);
                wi.frames = At(static_cast<std::uint32_t>(framesAt));
                wi.frameWidth = width;
            }
            else
            {
                // The older layout takes the index from the item's position in its entry, not from
                // the file.
                wi.index = static_cast<std::uint16_t>(i);
                wi.keyCount = KeyTrack_U16(item + 2);
                const std::uint32_t keys = KeyTrack_U32(item + 4);
                if (wi.keyCount != 0 && !InBlock(keys, 8ull * wi.keyCount))
                    return drop();
                wi.keys = wi.keyCount ? At(keys) : nullptr;
            }
            if (!anim.weightItems.Add(wi))
                return drop();
        }
        if (!anim.weightTracks.Add(we))
            return drop();
    }
    // Set only after every entry has passed, so a count above 0 means complete tracks.
    anim.weightTrackCount = n;
}

// Collects the 20-byte record in a local and copies it to the animation after the keys, 16 bytes
// each, are known to lie in the block. On an early return hasRootMotion is not set and the load
// goes on.
void SetReader::ReadRootMotion(CFModelAnim& anim, std::uint32_t offset)
{
    if (!InBlock(offset, 20))
        return;
    const std::uint8_t* r = At(offset);
    RootMotion rm;
    rm.flags = r[0];
    rm.keyCount = KeyTrack_U16(r + 6);
    const std::uint32_t keys = KeyTrack_U32(r + 8);
    rm.secondKeyCount = KeyTrack_U16(r + 14);
    // Kept as the plain number from the file; no view into the block is made from it.
    rm.secondKeys = KeyTrack_U32(r + 16);
    if (rm.keyCount != 0)
    {
        if (!InBlock(keys, 16ull * rm.keyCount))
            return;
        rm.keys = At(keys);
    }
    anim.rootMotion = rm;
    anim.hasRootMotion = true;
}

// Takes 8-byte entries, each pointing at a list of two-byte frame numbers. One bad entry discards
// the tracks already added, and the count is written only at the end.
void SetReader::ReadVisibility(CFModelAnim& anim, std::uint32_t count, std::uint32_t offset)
{
    const std::uint8_t n = static_cast<std::uint8_t>(count);
    if (n == 0 || !InBlock(offset, 8ull * n))
        return;
    for (std::uint32_t e = 0; e < n; ++e)
    {
        const std::uint8_t* entry = At(offset + 8 * e);
        VisibilityEntry ve;
        ve.node = KeyTrack_U16(entry);
        ve.keyCount = KeyTrack_U16(entry + 2);
        const std::uint32_t frames = KeyTrack_U32(entry + 4);
        if (ve.keyCount != 0 && !InBlock(frames, 2ull * ve.keyCount))
        {
            anim.visibilityTracks.Destroy();
            return;
        }
        ve.frames = ve.keyCount ? At(frames) : nullptr;
        if (!anim.visibilityTracks.Add(ve))
        {
            anim.visibilityTracks.Destroy();
            return;
        }
    }
    anim.visibilityTrackCount = n;
}

// Finds one run of flag keys: count value bytes, then count two-byte frame numbers from the next
// even offset. For offset 41 and count 4 the values are bytes 41 to 44 and the frames bytes 46 to
// 53. A count of 0 succeeds with both views null, whatever the offset says.
bool SetReader::FlagBlock(std::uint32_t offset, std::uint16_t count, const std::uint8_t*& values,
                          const std::uint8_t*& frames) const
{
    values = frames = nullptr;
    if (count == 0)
        return true;
    const std::uint64_t framesAt = Even(std::uint64_t(offset) + count);
    if (!InBlock(offset, count) || framesAt > m_block.size() || 2ull * count > m_block.size() - framesAt)
        return false;
    values = At(offset);
    frames = At(static_cast<std::uint32_t>(framesAt));
    return true;
}

// Each 16-byte entry describes two runs for a node: countA at byte 2 with its offset at 4, and
// countB at byte 10 with its offset at 12. Either run may be empty, but if one lies outside the
// block all flag tracks are dropped.
void SetReader::ReadFlags(CFModelAnim& anim, std::uint32_t count, std::uint32_t offset)
{
    const std::uint8_t n = static_cast<std::uint8_t>(count);
    if (n == 0 || !InBlock(offset, 16ull * n))
        return;
    for (std::uint32_t e = 0; e < n; ++e)
    {
        const std::uint8_t* entry = At(offset + 16 * e);
        FlagEntry fe;
        fe.node = KeyTrack_U16(entry);
        fe.countA = KeyTrack_U16(entry + 2);
        fe.idA = entry[8];
        fe.idB = entry[9];
        fe.countB = KeyTrack_U16(entry + 10);
        if (!FlagBlock(KeyTrack_U32(entry + 4), fe.countA, fe.valuesA, fe.framesA) ||
            !FlagBlock(KeyTrack_U32(entry + 12), fe.countB, fe.valuesB, fe.framesB) ||
            !anim.flagTracks.Add(fe))
        {
            anim.flagTracks.Destroy();
            return;
        }
    }
    anim.flagTrackCount = n;
}

// Reads one animation in exactly the order of the stream. Fields have no tags or lengths of their
// own, so a read that is skipped, added or moved shifts everything after it, including the
// animations that follow.
bool SetReader::ReadAnim(CFModelAnim& anim, std::uint32_t v, std::uint32_t index)
{
    anim.dataVersion = v;
    if (!ReadString(anim.name, "a model animation's name"))
        return false;
    anim.firstFrame = m_s.ReadU32();
    anim.lastFrame = m_s.ReadU32();
    anim.frameRate = m_s.ReadF32();
    if (m_s.Failed())
        return Ended("a model animation's frames");
    // The finite test rejects NaN and infinity, the comparison zero and negative rates.
    if (!std::isfinite(anim.frameRate) || !(anim.frameRate > 0.0f))
        return Refuse(
            Text("model animation %.0f: frame rate %g is not a number above 0", index, anim.frameRate));
    // Equal frames are accepted: that is an animation of a single frame.
    if (anim.firstFrame > anim.lastFrame)
        return Refuse(Text("model animation %.0f: first frame %.0f lies after last frame %.0f", index,
                           anim.firstFrame, anim.lastFrame));
    for (int k = kMaskRotation; k <= kMaskNodeWeights; ++k)
        if (!ReadMask(anim.masks.sets[k], k, index))
            return false;
    if (v >= 9)
    {
        if (!ReadMask(anim.masks.sets[kMaskNodeFlags], kMaskNodeFlags, index))
            return false;
    }
    else
    {
        // Before version 9 the stream has no node-flag mask, so one is made with the bit count of
        // the weights mask, or 0 bits when that is null. In these versions the flag mask is
        // therefore never null.
        const NodeBitSet* weights = anim.masks.sets[kMaskNodeWeights];
        anim.masks.sets[kMaskNodeFlags] = NodeBitSet_New(weights ? weights->bitCount : 0);
        if (!anim.masks.sets[kMaskNodeFlags])
            return Refuse("out of memory");
    }
    if (!ReadTriggerLists(anim))
        return false;
    // Must be known before ReadWeights runs, because it decides how the items are laid out.
    anim.weightsStreamed = v >= 12 ? m_s.ReadU8() : 0;
    const std::uint32_t weightCount = m_s.ReadU32();
    // The offset is in the stream only when the count is not 0; reading it regardless would
    // swallow the next four bytes. Root motion, visibility and flag tracks follow the same
    // pattern.
    const std::uint32_t weightOffset = weightCount ? m_s.ReadU32() : 0;
    const std::uint8_t hasRoot = m_s.ReadU8();
    const std::uint32_t rootOffset = hasRoot ? m_s.ReadU32() : 0;
    // Checked before the offsets are used, so the two readers below never work on values from a
    // stream that ran out.
    if (m_s.Failed())
        return Ended("a model animation's weight tracks and root motion");
    ReadWeights(anim, weightCount, weightOffset, v);
    if (hasRoot)
        ReadRootMotion(anim, rootOffset);
    // Unlike the tracks above, a key-track group that cannot be read refuses the whole set. The
    // negation argument is true for the rotation group alone.
    if (v >= 1)
        for (int g = 0; g < kGroupCount; ++g)
            if (!ReadKeyTrackGroup(m_s.Reader(), m_block, anim.groups[g], g == kGroupRotation && v < 5))
                return Ended("a key-track group");
    if (v >= 2)
        for (QuantisationRecord& q : anim.quant)
        {
            q.reserved = m_s.ReadU32();
            q.scale = m_s.ReadF32();
        }
    if (v >= 4)
    {
        const std::uint32_t count = m_s.ReadU32();
        const std::uint32_t offset = count ? m_s.ReadU32() : 0;
        // A failed read only skips the tracks here; the check at the end of the method turns it
        // into a refusal.
        if (!m_s.Failed())
            ReadVisibility(anim, count, offset);
    }
    if (v >= 7)
    {
        anim.boundsMin.x = m_s.ReadF32();
        anim.boundsMin.y = m_s.ReadF32();
        anim.boundsMin.z = m_s.ReadF32();
        anim.boundsMax.x = m_s.ReadF32();
        anim.boundsMax.y = m_s.ReadF32();
        anim.boundsMax.z = m_s.ReadF32();
        // Bounds inverted on all three axes are replaced by a box from -1 to 1. A minimum of (5,
        // 5, 5) with a maximum of (-5, -5, -5) is replaced, but bounds inverted on just one or two
        // axes stay as read.
        if (anim.boundsMax.x < anim.boundsMin.x && anim.boundsMax.y < anim.boundsMin.y &&
            anim.boundsMax.z < anim.boundsMin.z)
        {
            anim.boundsMin = Vec3{-1.0f, -1.0f, -1.0f, 0.0f};
            anim.boundsMax = Vec3{1.0f, 1.0f, 1.0f, 0.0f};
        }
    }
    if (v >= 11)
    {
        const std::uint32_t count = m_s.ReadU32();
        const std::uint32_t offset = count ? m_s.ReadU32() : 0;
        if (!m_s.Failed())
            ReadFlags(anim, count, offset);
    }
    // Catches the reads since the key-track groups, which are not checked one by one: quantisation
    // records, bounds, and the counts and offsets of the last two track kinds.
    if (m_s.Failed())
        return Ended("a model animation's tracks");
    return true;
}

} // namespace

// Fills a newly made set. On false the set is left partly built and the caller has to destroy it,
// as both loaders do.
bool CFAnimSet::Reconstruct(CSerialiser& serialiser, std::span<const std::uint8_t> mapped,
                            std::string* reason)
{
    // Without flag bit 0 the container's version number is not used and the stream is read as
    // version 0, the shortest layout.
    const std::uint32_t v = (serialiser.flags & 1u) ? serialiser.dataVersion : 0;
    dataVersion = setDataVersion = v;
    mappedBase = mapped;
    SetReader r(serialiser, mapped, reason);
    if (!r.ReadSetHeader(*this, v))
        return false;
    const std::uint32_t count = serialiser.ReadU32();
    if (serialiser.Failed())
        return r.Ended("the model-animation count");
    // Multiplied in 64 bits, so a huge count cannot wrap to a small product. At version 12, 100
    // animations need at least 13900 bytes.
    if (std::uint64_t(count) * MinAnimBytes(v) > serialiser.BytesLeft())
        return r.Refuse(
            Text("model-animation count %.0f exceeds the %.0f bytes left", count, serialiser.BytesLeft()));
    // The array reaches its final size before the first animation is read, so no element moves
    // while it is being filled.
    if (!m_aModelAnims.Grow(AnimMemTag_Use("CFAnimSet_Reconstruct_m_aModelAnims"), count) ||
        !m_aModelAnims.Resize(count))
        return r.Refuse("out of memory");
    for (std::uint32_t i = 0; i < count; ++i)
        if (!r.ReadAnim(m_aModelAnims[i], v, i))
            return false;
    // Comes right after the last animation, so it reads correctly only if each animation consumed
    // exactly its own bytes.
    if (v >= 8)
    {
        setVector[0] = serialiser.ReadF32();
        setVector[1] = serialiser.ReadF32();
        setVector[2] = serialiser.ReadF32();
        if (serialiser.Failed())
            return r.Ended("the set vector");
    }
    return true;
}
