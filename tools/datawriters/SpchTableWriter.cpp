// Speech-event table and phrase-set images.
#include "SpchTableWriter.h"

namespace
{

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

void Pad4(std::vector<uint8_t>& b)
{
    while (b.size() % 4 != 0)
        b.push_back(0);
}

// Appends n zero bytes and returns the offset of the first, so a call can stand as the position
// argument of Put16 or Put32. The offset stays valid when a later resize moves the storage.
size_t Grow(std::vector<uint8_t>& b, size_t n)
{
    const size_t at = b.size();
    b.resize(at + n, 0);
    return at;
}

// The low five bits are a value and the top three a power of four: 0x21 gives 1 << 2 = 4, and 0xFF
// gives 31 << 14 = 507904, so a single variant can exceed the table's weight limit.
uint32_t WeightOf(uint8_t w)
{
    return (w & 31u) << (2 * (w >> 5));
}

// Appends one variant and patches its place into the 16-bit cell at positionAt, counted in 4-byte
// units from the event. Both offsets are multiples of 4, so the division is exact.
void WriteVariant(std::vector<uint8_t>& b, size_t eventAt, size_t positionAt, const SpchVariant& v)
{
    Pad4(b);
    const size_t at = b.size();
    Put16(b, positionAt, static_cast<uint32_t>((at - eventAt) / 4));
    const size_t slots = v.slots.size();
    // The 8-byte head is followed by one position byte per slot, filled in below as each slot gets
    // its place.
    Grow(b, 8 + slots);
    b[at] = v.weight;
    b[at + 1] = v.chance;
    b[at + 2] = v.queryMask;
    b[at + 3] = v.queryValue;
    // The override changes the stored number alone; the slots written still follow v.slots, which
    // lets a fixture claim more or fewer than it has.
    const uint32_t count =
        v.slotCountOverride >= 0 ? static_cast<uint32_t>(v.slotCountOverride) : static_cast<uint32_t>(slots);
    // The count takes the upper six bits, so at most 63 fits. Three slots with mode rule 1 give
    // 13.
    b[at + 4] = static_cast<uint8_t>((count << 2) | (v.modeRule & 3));
    b[at + 5] = v.sentenceVars;
    b[at + 6] = static_cast<uint8_t>(v.patternWords.size());
    Pad4(b);
    for (uint32_t w : v.patternWords)
        Put32(b, Grow(b, 4), w);
    // Reserves one zeroed 32-bit cell for each sentence variable, between the pattern words and
    // the slots.
    Grow(b, 4u * v.sentenceVars);
    for (size_t s = 0; s < slots; ++s)
    {
        const SpchSlot& slot = v.slots[s];
        const size_t sp = b.size();
        // Slot places are in 4-byte units from the variant and must fit a byte. With three plain
        // slots and no pattern words or sentence variables, head and position bytes take 11,
        // padded to 12, so the slots at 12, 20 and 28 are stored as 3, 5 and 7.
        b[at + 8 + s] = static_cast<uint8_t>((sp - at) / 4);
        // A slot is 8 bytes plus 8 per condition, so the next one stays aligned without padding.
        Grow(b, 8 + 8 * slot.conditions.size());
        Put16(b, sp, slot.set);
        b[sp + 2] = slot.argument;
        b[sp + 3] = slot.kind;
        b[sp + 4] = static_cast<uint8_t>(slot.conditions.size());
        for (size_t c = 0; c < slot.conditions.size(); ++c)
        {
            const size_t cp = sp + 8 + 8 * c;
            Put32(b, cp, slot.conditions[c].mask);
            b[cp + 4] = slot.conditions[c].tag;
            b[cp + 6] = slot.conditions[c].variable;
        }
    }
}

} // namespace

std::vector<uint8_t> SpchTableWrite(const SpchTableDesc& desc)
{
    const size_t n = desc.events.size();
    std::vector<uint8_t> b(24 + 2 * n, 0);
    b[0] = 3;
    b[1] = 15;
    b[8] = desc.a;
    b[9] = desc.b;
    Put16(b, 16, static_cast<uint32_t>(n));
    b[18] = desc.tableVars;
    Put16(b, 20, desc.lengthLimit);
    Put16(b, 22, desc.priorityFloor);
    Pad4(b);
    // Table variables start out as 0xFF, one byte each, ahead of the first event.
    b.resize(b.size() + desc.tableVars, 0xFF);
    for (size_t i = 0; i < n; ++i)
    {
        const SpchEvent& e = desc.events[i];
        uint32_t weights = 0;
        for (const SpchVariant& v : e.variants)
            weights += WeightOf(v.weight);
        // One overweight event abandons the whole table. The sum is kept in 32 bits so that it can
        // pass the limit and be seen.
        if (weights > 65535)
            return {};
        Pad4(b);
        const size_t at = b.size();
        // Event places are in 4-byte units from the start of the table, so 16 bits reach offsets
        // up to 262140.
        Put16(b, 24 + 2 * i, static_cast<uint32_t>(at / 4));
        Grow(b, 12);
        Put16(b, at, e.number);
        Put16(b, at + 2, e.maxAge);
        Put16(b, at + 4, e.priority);
        b[at + 6] = static_cast<uint8_t>(e.variants.size());
        // Two 4-bit counts share the byte, queries low and pattern rules high, so each list may
        // hold at most 15 entries.
        b[at + 7] = static_cast<uint8_t>((e.queries.size() & 15) | ((e.patternArgs.size() & 15) << 4));
        b[at + 8] = static_cast<uint8_t>(e.repeatLimit);
        b[at + 9] = static_cast<uint8_t>(e.chance);
        b[at + 10] = e.flags;
        b[at + 11] = static_cast<uint8_t>(e.argCount);
        // Variant places are unknown until the rules and optional blocks are written, so the cells
        // are reserved here and patched by WriteVariant.
        const size_t positions = Grow(b, 2 * e.variants.size());
        Pad4(b);
        for (const SpchQueryRule& q : e.queries)
        {
            // Query rules are packed 3 bytes apart with the third left zero; padding comes after
            // the whole list, not between rules.
            const size_t r = Grow(b, 3);
            b[r] = q.kind;
            b[r + 1] = q.argument;
        }
        Pad4(b);
        for (uint8_t arg : e.patternArgs)
            b[Grow(b, 3) + 1] = arg;
        Pad4(b);
        // The flag decides whether the block exists; codes and patternValues are ignored without
        // it. Missing pattern values become 0, so there is one per variant.
        if (e.flags & 0x08)
        {
            Put32(b, Grow(b, 4), e.codes);
            for (size_t k = 0; k < e.variants.size(); ++k)
                Put16(b, Grow(b, 2), k < e.patternValues.size() ? e.patternValues[k] : 0);
            Pad4(b);
        }
        if (e.flags & 0x10)
        {
            // The count sits in the first of two bytes, which keeps the 16-bit follow-ups at even
            // offsets.
            b[Grow(b, 2)] = static_cast<uint8_t>(e.followUps.size());
            for (uint16_t f : e.followUps)
                Put16(b, Grow(b, 2), f);
        }
        for (size_t k = 0; k < e.variants.size(); ++k)
            WriteVariant(b, at, positions + 2 * k, e.variants[k]);
    }
    if (!desc.records.empty())
    {
        Pad4(b);
        const size_t block = b.size();
        Put32(b, 4, static_cast<uint32_t>(block));
        Grow(b, 32 * n);
        // Name offsets count from here, the end of the 32-byte records, so the first name has
        // offset 0. Events without a matching record keep a zeroed one.
        const size_t end = b.size();
        for (size_t i = 0; i < n && i < desc.records.size(); ++i)
        {
            const size_t r = block + 32 * i;
            Put32(b, r, static_cast<uint32_t>(b.size() - end));
            Put16(b, r + 4, desc.records[i].module);
            Put16(b, r + 6, desc.records[i].id);
            b.insert(b.end(), desc.records[i].name.begin(), desc.records[i].name.end());
            b.push_back(0);
        }
    }
    Pad4(b);
    return b;
}

std::vector<uint8_t> SpchPhraseWrite(const SpchPhraseDesc& desc)
{
    const size_t v = desc.variants.size();
    const size_t c = desc.conditions & 0x7F;
    std::vector<uint8_t> b(12, 0);
    Put16(b, 0, desc.id);
    Put16(b, 2, desc.subId);
    b[4] = static_cast<uint8_t>(c | (desc.hasMask ? 0x80 : 0));
    b[5] = static_cast<uint8_t>(v);
    b[6] = desc.history;
    b[7] = desc.scale;
    Put16(b, 8, desc.total);
    Put16(b, 10, desc.range);
    for (const SpchPhraseVariant& r : desc.variants)
    {
        // The start is stored high byte first, unlike the other 16-bit fields: 0x0102 becomes 01
        // 02.
        b.push_back(static_cast<uint8_t>(r.start >> 8));
        b.push_back(static_cast<uint8_t>(r.start));
        for (size_t j = 0; j < c; ++j)
            b.push_back(j < r.values.size() ? r.values[j] : 0);
    }
    Pad4(b);
    for (size_t j = 0; j < c; ++j)
        Put32(b, Grow(b, 4), j < desc.words.size() ? desc.words[j] : 0xFFFFFFFFu);
    if (desc.hasMask)
    {
        b.push_back(desc.slices);
        // One enable bit per variant, rounded up to whole bytes and all clear at first; four
        // variants take one byte.
        Grow(b, (v + 7) / 8);
    }
    // History 2 gives the bytes 00 FF FF: a zero byte, then one 0xFF for each remembered place.
    if (desc.history > 0)
    {
        b.push_back(0);
        b.resize(b.size() + desc.history, 0xFF);
    }
    if (desc.range != 0xFFFF)
    {
        // 0xFFFF stands for no range. Otherwise there is one bit per variant and range value, so 3
        // variants with range 5 need 15 bits, 2 bytes. A short exists list leaves zeros and a long
        // one is cut.
        const size_t bytes = (v * desc.range + 7) / 8;
        const size_t at = Grow(b, bytes);
        for (size_t i = 0; i < bytes && i < desc.exists.size(); ++i)
            b[at + i] = desc.exists[i];
    }
    Pad4(b);
    return b;
}

std::vector<uint8_t> SpchPhraseFileWrite(const std::vector<std::vector<uint8_t>>& sets)
{
    std::vector<uint8_t> b(4, 0);
    Put32(b, 0, static_cast<uint32_t>(sets.size()));
    for (const std::vector<uint8_t>& s : sets)
    {
        // The stored size leaves out the padding added after the set, so finding the next set
        // means rounding it up to 4.
        Put32(b, Grow(b, 4), static_cast<uint32_t>(s.size()));
        b.insert(b.end(), s.begin(), s.end());
        Pad4(b);
    }
    return b;
}
