// Speech sequencer: the phrase registry and the checked layout of phrase-set images.
#include "Spch_local.h"

#include "Common/ByteOrder.h"

#include <cstring>

namespace spch
{

namespace
{

// Lays out a phrase set image and checks every part against its size.
bool LayoutPhrase(const uint8_t* s, uint32_t size, PhraseLayout* out, bool check = true)
{
    // The fixed header takes 12 bytes and has to be there before any field is read.
    if (!s || size < 12)
        return false;
    PhraseLayout l{};
    l.hasMask = (s[4] & 0x80) != 0;
    l.c = s[4] & 0x7F;
    l.v = s[5];
    l.h = s[6];
    l.scale = s[7];
    l.total = LoadLE16(s + 8);
    l.range = LoadLE16(s + 10);
    // Each variant row has a 2-byte start and l.c value bytes, and the parts then follow one
    // another. With 3 variants, 1 column, a mask, 2 history entries and range 4, the rows end at
    // 21, the words start at 24, the mask at 28, the history at 30 and the bitmap at 33, for 35
    // bytes in all.
    uint64_t at = 12 + uint64_t{l.v} * (2 + l.c);
    at = (at + 3) & ~uint64_t{3};
    l.words = static_cast<uint32_t>(at);
    at += 4ull * l.c;
    l.mask = static_cast<uint32_t>(at);
    if (l.hasMask)
        at += 1 + (l.v + 7) / 8;
    l.history = static_cast<uint32_t>(at);
    if (l.h > 0)
        at += 1 + l.h;
    l.bitmap = static_cast<uint32_t>(at);
    // A range of 0xFFFF means the set has no sections and no bitmap, which is why FillSlot refuses
    // it for kind 2.
    if (l.range != 0xFFFF)
        at += (uint64_t{l.v} * l.range + 7) / 8;
    if (at > size)
        return false;
    if (!check)
    {
        *out = l;
        return true;
    }
    // Variant starts rise and stay within the total length, so lengths are never negative.
    uint32_t previous = 0;
    for (uint32_t k = 0; k < l.v; ++k)
    {
        const uint8_t* r = s + 12 + k * (2 + l.c);
        const uint32_t start = (static_cast<uint32_t>(r[0]) << 8) | r[1];
        if (start < previous || start > l.total)
            return false;
        previous = start;
        for (uint32_t j = 0; j < l.c; ++j)
        {
            // Values are used as shift counts into 32-bit masks, so 31 is the highest one allowed.
            if (r[2 + j] > 31)
                return false;
        }
    }
    *out = l;
    return true;
}

// Switches on the variants of one slice and leaves all other bits alone, so a caller that wants
// only this slice must clear the mask first. A slice count of 0 means the mask is not governed by
// the serial.
void EnableSlice(const Phrase& p, const PhraseLayout& l)
{
    uint8_t* m = p.set + l.mask;
    const uint32_t slices = m[0];
    if (slices == 0)
        return;
    // With 10 variants, 3 slices and serial 7 the part is 1, from 3 up to but not including 6. The
    // rounding makes the slices 0-2, 3-5 and 6-9, with no gap or overlap.
    const uint32_t part = g.serial % slices;
    const uint32_t from = l.v * part / slices;
    const uint32_t to = l.v * (part + 1) / slices;
    for (uint32_t k = from; k < to; ++k)
        m[1 + (k >> 3)] |= static_cast<uint8_t>(1u << (k & 7));
}

} // namespace

// Worked out from the image at each call, without repeating the row checks made at registration,
// so the header must not change while the set is registered.
PhraseLayout Layout(const Phrase& p)
{
    PhraseLayout l{};
    LayoutPhrase(p.set, p.size, &l, false);
    return l;
}

uint32_t VariantStart(const Phrase& p, const PhraseLayout& l, uint32_t k)
{
    const uint8_t* r = p.set + 12 + k * (2 + l.c);
    return (static_cast<uint32_t>(r[0]) << 8) | r[1];
}

// A column the set does not have reads as 0, so a condition on it tests bit 0 of its mask.
uint32_t VariantValue(const Phrase& p, const PhraseLayout& l, uint32_t k, uint32_t j)
{
    return j < l.c ? p.set[12 + k * (2 + l.c) + 2 + j] : 0;
}

bool MaskBit(const uint8_t* bits, uint32_t k)
{
    return (bits[k >> 3] >> (k & 7)) & 1;
}

// The registry is sorted by id and then sub-id, so a search without a sub-id returns the set with
// the lowest one.
int32_t FindPhrase(uint32_t id, bool bySub, uint32_t sub)
{
    for (uint32_t i = 0; i < g.phraseCount; ++i)
    {
        const uint8_t* s = g.registry[i].set;
        if (LoadLE16(s) == id && (!bySub || LoadLE16(s + 2) == sub))
            return static_cast<int32_t>(i);
    }
    return -1;
}

} // namespace spch

using namespace spch;

uint32_t SPCH_registrybytes(uint32_t capacity)
{
    return static_cast<uint32_t>(sizeof(Phrase)) * capacity;
}

// Drops all entries at once. Handle numbering continues, so handles from the former registry are
// not given out again.
void SPCH_setregistry(uint32_t capacity, void* storage)
{
    g.registry = static_cast<Phrase*>(storage);
    g.capacity = storage ? capacity : 0;
    g.phraseCount = 0;
}

int32_t SPCH_registerphrases(void* set, uint32_t size)
{
    PhraseLayout l{};
    if (!g.registry || g.phraseCount >= g.capacity || !LayoutPhrase(static_cast<uint8_t*>(set), size, &l))
        return -1;
    uint8_t* s = static_cast<uint8_t*>(set);
    if (l.h > 0)
    {
        // An unused history has position 0 and every entry 0xFF. That value cannot be a variant,
        // since a set has at most 255 and the last index is 254.
        const uint8_t* h = s + l.history;
        if (h[0] != 0)
            return -1;
        for (uint32_t i = 0; i < l.h; ++i)
        {
            if (h[1 + i] != 0xFF)
                return -1;
        }
    }
    // Id and sub-id form one sort key: id 2 with sub-id 5 gives 0x00020005. The scan stops at the
    // first greater key, which is where the new set goes.
    const uint32_t key = (static_cast<uint32_t>(LoadLE16(s)) << 16) | LoadLE16(s + 2);
    uint32_t at = 0;
    for (; at < g.phraseCount; ++at)
    {
        const uint8_t* o = g.registry[at].set;
        const uint32_t ok = (static_cast<uint32_t>(LoadLE16(o)) << 16) | LoadLE16(o + 2);
        if (ok == key)
            return -1;
        if (ok > key)
            break;
    }
    const Phrase p{g.nextHandle, s, size};
    if (l.hasMask)
        EnableSlice(p, l);
    // Moves entries from the end backwards so that none is overwritten before it has been copied.
    for (uint32_t i = g.phraseCount; i > at; --i)
        g.registry[i] = g.registry[i - 1];
    g.registry[at] = p;
    ++g.phraseCount;
    return g.nextHandle++;
}

// An unknown handle changes nothing. The image keeps its history, so a set that was said from is
// refused on a new registration until that history is reset.
void SPCH_unregisterphrases(int32_t handle)
{
    for (uint32_t i = 0; i < g.phraseCount; ++i)
    {
        if (g.registry[i].handle == handle)
        {
            for (uint32_t j = i; j + 1 < g.phraseCount; ++j)
                g.registry[j] = g.registry[j + 1];
            --g.phraseCount;
            return;
        }
    }
}

bool SPCH_checkphrases(const void* set, uint32_t size)
{
    PhraseLayout l{};
    return LayoutPhrase(static_cast<const uint8_t*>(set), size, &l);
}

void SPCH_setserial(uint32_t serial)
{
    g.serial = serial;
    for (uint32_t i = 0; i < g.phraseCount; ++i)
    {
        const Phrase& p = g.registry[i];
        const PhraseLayout l = Layout(p);
        if (!l.hasMask || p.set[l.mask] == 0)
            continue;
        // Clearing first switches off the previous slice and also forgets which variants were
        // already said, so the new slice starts complete.
        std::memset(p.set + l.mask + 1, 0, (l.v + 7) / 8);
        EnableSlice(p, l);
    }
}
