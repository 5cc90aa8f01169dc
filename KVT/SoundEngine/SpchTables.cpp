// Speech sequencer: speech-event tables, their checks and the sample records they register.
#include "Spch_local.h"

#include "Common/ByteOrder.h"

#include <cstring>

namespace spch
{

namespace
{

// The sum is made in 64 bits, so a 32-bit position plus a multiplied count cannot wrap round to a
// small value and pass.
bool Fits(uint64_t at, uint64_t bytes, uint32_t size)
{
    return at + bytes <= size;
}

// Checks every position, count and string of a table against its size.
bool CheckTable(const uint8_t* t, uint32_t size)
{
    if (!t || size < 24 || t[0] != 3 || t[1] != 15)
        return false;
    const uint32_t n = LoadLE16(t + 16);
    const uint32_t vars = t[18];
    if (!Fits(TableVarsAt(t), vars, size) || !Fits(24, 2ull * n, size))
        return false;
    const uint32_t records = LoadLE32(t + 4);
    if (records != 0)
    {
        if (!Fits(records, 32ull * n, size))
            return false;
        const uint64_t end = uint64_t{records} + 32ull * n;
        // A name is an offset from the end of the record array. Its terminator must lie inside the
        // table, because RegisterSamples passes the name on as a plain C string.
        for (uint32_t i = 0; i < n; ++i)
        {
            const uint64_t name = end + LoadLE32(t + records + 32 * i);
            if (name >= size || !std::memchr(t + name, 0, size - name))
                return false;
        }
    }
    Table view{const_cast<uint8_t*>(t), size, 0, nullptr, 0};
    // The header and the table variables are written while the table is in use, so an event (and
    // everything it reaches, which lies after it) must start past them.
    const uint64_t eventsFrom = uint64_t{TableVarsAt(t)} + vars;
    for (uint32_t i = 0; i < n; ++i)
    {
        const uint32_t pos = 4u * LoadLE16(t + 24 + 2 * i);
        if (pos < eventsFrom || !Fits(pos, 12, size))
            return false;
        const EventView e = ViewEvent(view, pos);
        if (e.argCount < 0)
            return false;
        // ViewEvent only computes followPos, so it may still lie past the table. With flag 0x10 a
        // two-byte head follows whose first byte counts two-byte entries: a count of 3 moves end
        // by 8. Once end fits, the variant offsets read below fit too, as they lie before it.
        uint64_t end = e.followPos;
        if (e.flags & 0x10)
        {
            if (!Fits(end, 2, size))
                return false;
            end += 2 + 2ull * t[end];
        }
        if (end > size)
            return false;
        for (uint32_t k = 0; k < e.variants; ++k)
        {
            const uint64_t vp = pos + 4ull * LoadLE16(t + e.variantPos + 2 * k);
            if (!Fits(vp, 8, size))
                return false;
            const uint8_t* v = t + vp;
            // The slot count is in the upper six bits, so 0x0C means three slots. One offset byte
            // per slot follows the 8-byte head, then, from the next multiple of four, v[6] + w
            // entries of four bytes.
            const uint32_t slots = v[4] >> 2;
            const uint32_t w = v[5];
            if (slots > kSpchMaxSlots || !Fits(vp + 8, slots, size) ||
                !Fits(Align4(static_cast<uint32_t>(vp + 8 + slots)), 4ull * (v[6] + w), size))
                return false;
            for (uint32_t s = 0; s < slots; ++s)
            {
                const uint64_t sp = vp + 4ull * v[8 + s];
                if (!Fits(sp, 8, size))
                    return false;
                const int32_t conds = static_cast<int8_t>(t[sp + 4]);
                if (conds < 0 || !Fits(sp + 8, 8ull * conds, size))
                    return false;
                for (int32_t c = 0; c < conds; ++c)
                {
                    const uint8_t* cd = t + sp + 8 + 8 * c;
                    const uint32_t var = cd[6];
                    // Only for these two codes is cd[6] checked as a variable index. Below 0x80 it
                    // picks a table variable, from 0x80 on one of the variant's w: 0x82 is index 2
                    // and needs w to be at least 3. The value 0xFF passes without a range check.
                    const bool usesVar = cd[4] == 0xFE || cd[4] == 0xFF;
                    if (usesVar && var != 0xFF &&
                        ((var >= 0x80 && var - 0x80 >= w) || (var < 0x80 && var >= vars)))
                        return false;
                }
            }
        }
    }
    return true;
}

// The user value is the address of the listener entry, which RegisterSamples stored there; the
// entry tells which event to request.
void SampleRaised(uintptr_t argument, uintptr_t user)
{
    const SampleListener* l = reinterpret_cast<const SampleListener*>(user);
    SPCH_request(l->event, 1, static_cast<uint32_t>(argument));
}

// Pairs record i with event i. When the allocation fails it returns quietly, and the table stays
// in use without listeners.
void RegisterSamples(Table& t)
{
    const uint32_t records = LoadLE32(t.image + 4);
    const uint32_t n = LoadLE16(t.image + 16);
    if (records == 0 || n == 0)
        return;
    // Each subscription holds the address of its own entry in this block, so the entries must stay
    // where they are until ReleaseSamples has unsubscribed them.
    auto* l =
        static_cast<SampleListener*>(g.allocator->alloc(g.allocator, n * sizeof(SampleListener), 4, -1));
    if (!l)
        return;
    t.listeners = l;
    t.listenerCount = n;
    const uint32_t end = records + 32 * n;
    for (uint32_t i = 0; i < n; ++i)
    {
        const uint8_t* r = t.image + records + 32 * i;
        l[i] = SampleListener{};
        const uint32_t pos = 4u * LoadLE16(t.image + 24 + 2 * i);
        l[i].event = SPCH_eventid(t.image[8], t.image[9], LoadLE16(t.image + pos));
        const REGKEY key{reinterpret_cast<const char*>(t.image + end + LoadLE32(r)), LoadLE16(r + 4),
                         LoadLE16(r + 6)};
        if (REG_findevent(&l[i].handle, &key) < 0)
            continue;
        l[i].listener.callback = SampleRaised;
        l[i].listener.user = reinterpret_cast<uintptr_t>(&l[i]);
        l[i].subscribed = REG_subscribe(&l[i].handle, &l[i].listener) >= 0;
    }
}

} // namespace

// Finds where each part of an event starts, without checking the parts against the table size;
// CheckTable does that. At position 100 with 3 variants, 1 query and no patterns, the variants are
// at 112, the queries at 120, the patterns and codes at 124. Flag 0x08 then moves followPos to
// 136; without it followPos is 124.
EventView ViewEvent(const Table& t, uint32_t pos)
{
    EventView v{};
    v.e = t.image + pos;
    v.pos = pos;
    v.variants = v.e[6];
    v.queries = v.e[7] & 15;
    v.patterns = v.e[7] >> 4;
    v.repeatLimit = static_cast<int8_t>(v.e[8]);
    v.chance = static_cast<int8_t>(v.e[9]);
    v.flags = v.e[10];
    v.argCount = static_cast<int8_t>(v.e[11]);
    uint32_t at = pos + 12;
    v.variantPos = at;
    at = Align4(at + 2 * v.variants);
    v.queryPos = at;
    at = Align4(at + 3 * v.queries);
    v.patternPos = at;
    at = Align4(at + 3 * v.patterns);
    v.codesPos = at;
    if (v.flags & 0x08)
        at = Align4(at + 4 + 2 * v.variants);
    v.followPos = at;
    return v;
}

// The variables follow the event positions, rounded up to four: 3 events end at 30, so the
// variables start at 32.
uint32_t TableVarsAt(const uint8_t* t)
{
    return Align4(24 + 2u * LoadLE16(t + 16));
}

int32_t FindTable(uint32_t a, uint32_t b)
{
    for (int32_t i = 0; i < kSpchTables; ++i)
    {
        if (g.tables[i].image && g.tables[i].image[8] == a && g.tables[i].image[9] == b)
            return i;
    }
    return -1;
}

bool FindEvent(const Table& t, uint32_t number, uint32_t* pos)
{
    const uint32_t n = LoadLE16(t.image + 16);
    for (uint32_t i = 0; i < n; ++i)
    {
        const uint32_t p = 4u * LoadLE16(t.image + 24 + 2 * i);
        if (LoadLE16(t.image + p) == number)
        {
            *pos = p;
            return true;
        }
    }
    return false;
}

void ReleaseSamples(Table& t)
{
    if (!t.listeners)
        return;
    // Unsubscribing comes before the free, since handles and listeners lie inside the block.
    for (uint32_t i = 0; i < t.listenerCount; ++i)
    {
        if (t.listeners[i].subscribed)
            REG_unsubscribe(&t.listeners[i].handle, &t.listeners[i].listener);
    }
    g.allocator->free(g.allocator, t.listeners);
    t.listeners = nullptr;
    t.listenerCount = 0;
}

} // namespace spch

using namespace spch;

// The table is used and written where it lies, so the caller must keep it writable and in place
// while it is registered. A table refused with 0 has not been written to.
int32_t SPCH_addtable(void* table, uint32_t size, int32_t channel)
{
    uint8_t* t = static_cast<uint8_t*>(table);
    if (!g.initialised || channel < 0 || channel >= kSpchChannels || !CheckTable(t, size))
        return 0;
    if (FindTable(t[8], t[9]) >= 0)
        return 0;
    int32_t slot = -1;
    for (int32_t i = 0; i < kSpchTables && slot < 0; ++i)
    {
        if (!g.tables[i].image)
            slot = i;
    }
    if (slot < 0)
        return 0;
    Table& entry = g.tables[slot];
    entry = Table{t, size, channel, nullptr, 0};
    // The new entry is already in g.tables, so its variables are filled here as well. Tables added
    // earlier on the same channel lose the values they had stored.
    for (Table& o : g.tables)
    {
        if (o.image && o.channel == channel)
            std::memset(TableVars(o), 0xFF, o.image[18]);
    }
    // The records are read in place (nothing is relocated), so they are registered on every add;
    // shutdown unsubscribes them again.
    t[11] = 1;
    RegisterSamples(entry);
    return 1;
}

bool SPCH_checktable(const void* table, uint32_t size)
{
    return CheckTable(static_cast<const uint8_t*>(table), size);
}
