// Speech sequencer: request slots, channels, composition and the phrase registry.
#include "Spch.h"
#include "Common/ByteOrder.h"

#include "SndRegistry.h"

#include <cstdarg>
#include <cstring>

const char SPCH_version[] = "SPCHAUTHOR: V3.15.00";
SPCHREQUESTFN SPCH_pfnRequest = nullptr;

namespace
{

constexpr uint32_t kSeed[6] = {0xF22D0E56, 0x883126E9, 0xC624DD2F, 0x0702C49C, 0x9E353F7D, 0x6FDF3B64};
// A cap on the combinations one slot search tries and on retries, so no table makes a long wait.
constexpr uint32_t kMaxCombinations = 1u << 16;
constexpr int32_t kMaxRetries = 64;

uint32_t Align4(uint32_t v)
{
    return (v + 3) & ~3u;
}

uint32_t WeightOf(uint8_t w)
{
    return (w & 31u) << (2 * (w >> 5));
}

struct Phrase
{
    uint16_t handle;
    uint8_t* set;
    uint32_t size;
};

// Field positions of a checked phrase set.
struct PhraseLayout
{
    uint32_t c, v, h, scale, total, range;
    uint32_t words, mask, history, bitmap;
    bool hasMask;
};

struct SampleListener
{
    REGLISTENER listener;
    REGHANDLE handle;
    SPCHEVENTID event;
    bool subscribed;
};

struct Table
{
    uint8_t* image;
    uint32_t size;
    int32_t channel;
    SampleListener* listeners;
    uint32_t listenerCount;
};

struct Request
{
    uint32_t time;
    uint16_t sequence;
    uint8_t active;
    uint8_t channel;
    int32_t table;
    uint32_t event; // event position in the table
    uint32_t* words;
    int32_t count; // words including the event id
};

struct Choice
{
    int32_t phrase; // registry index at composition
    uint16_t handle;
    uint32_t argument;
    uint32_t variant;
    bool byRange;
};

struct Sentence
{
    bool waiting;
    int32_t table;
    uint32_t event;
    uint32_t variant;
    int32_t slots;
    Choice choice[kSpchMaxSlots];
    uint32_t words[kSpchMaxArguments + 1];
    int32_t count;
    bool atOnce;
};

struct Channel
{
    int32_t mode;
    int32_t active;
    int32_t latest;
    bool haveLast;
    int32_t lastTable;
    uint32_t lastEvent;
    int32_t repeats;
    Sentence sentence;
};

struct State
{
    SPCHALLOCATOR* allocator = nullptr;
    bool initialised = false;
    SPCHSAMPLECALLBACK sample = nullptr;
    SPCHQUERYCALLBACK query = nullptr;
    SPCHREPORTCALLBACK report = nullptr;
    SPCHRETRYCALLBACK retry = nullptr;
    SPCHFILTERCALLBACK filter = nullptr;
    SPCHCALLBACKS callbacks{};
    uint32_t bytesPerTenth = 0;
    uint32_t serial = 0;
    int32_t timeOffset = 0;
    uint32_t rand[6] = {};
    uint16_t ringValue[32] = {};
    uint16_t ringKey[32] = {};
    uint32_t ringAt = 0;
    Table tables[kSpchTables] = {};
    Request requests[kSpchRequests] = {};
    Channel channels[kSpchChannels] = {};
    Phrase* registry = nullptr;
    uint32_t capacity = 0;
    uint32_t phraseCount = 0;
    uint16_t nextHandle = 0;
    bool haveLastTime = false;
    uint32_t lastTime = 0;
    uint16_t lastSequence = 0;
    bool submitting = false;
    bool updating = false;
    bool composing = false;
};

State g;

uint32_t NextRandom()
{
    uint32_t* w = g.rand;
    const uint64_t s4 = uint64_t{w[4]} + w[5];
    const uint64_t s3 = uint64_t{w[3]} + static_cast<uint32_t>(s4) + (s4 >> 32);
    const uint64_t s2 = uint64_t{w[2]} + static_cast<uint32_t>(s3) + (s3 >> 32);
    const uint64_t s1 = uint64_t{w[1]} + static_cast<uint32_t>(s2) + (s2 >> 32);
    w[0] = static_cast<uint32_t>(uint64_t{w[0]} + static_cast<uint32_t>(s1) + (s1 >> 32));
    w[1] = static_cast<uint32_t>(s1);
    w[2] = static_cast<uint32_t>(s2);
    w[3] = static_cast<uint32_t>(s3);
    w[4] = static_cast<uint32_t>(s4);
    for (int k = 5; k >= 0; --k)
    {
        if (++w[k] != 0)
            break;
    }
    return w[0];
}

uint32_t Now()
{
    return g.callbacks.time ? g.callbacks.time() : 0;
}

// ---- phrase sets ----

// Lays out a phrase set image and checks every part against its size.
bool LayoutPhrase(const uint8_t* s, uint32_t size, PhraseLayout* out, bool check = true)
{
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
            if (r[2 + j] > 31)
                return false;
        }
    }
    *out = l;
    return true;
}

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

uint32_t VariantValue(const Phrase& p, const PhraseLayout& l, uint32_t k, uint32_t j)
{
    return j < l.c ? p.set[12 + k * (2 + l.c) + 2 + j] : 0;
}

bool MaskBit(const uint8_t* bits, uint32_t k)
{
    return (bits[k >> 3] >> (k & 7)) & 1;
}

void EnableSlice(const Phrase& p, const PhraseLayout& l)
{
    uint8_t* m = p.set + l.mask;
    const uint32_t slices = m[0];
    if (slices == 0)
        return;
    const uint32_t part = g.serial % slices;
    const uint32_t from = l.v * part / slices;
    const uint32_t to = l.v * (part + 1) / slices;
    for (uint32_t k = from; k < to; ++k)
        m[1 + (k >> 3)] |= static_cast<uint8_t>(1u << (k & 7));
}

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

// ---- tables ----

struct EventView
{
    const uint8_t* e;
    uint32_t pos;
    uint32_t variants, queries, patterns, flags;
    int32_t repeatLimit, chance, argCount;
    uint32_t variantPos, queryPos, patternPos, codesPos, followPos;
};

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

uint32_t TableVarsAt(const uint8_t* t)
{
    return Align4(24 + 2u * LoadLE16(t + 16));
}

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
        for (uint32_t i = 0; i < n; ++i)
        {
            const uint64_t name = end + LoadLE32(t + records + 32 * i);
            if (name >= size || !std::memchr(t + name, 0, size - name))
                return false;
        }
    }
    Table view{const_cast<uint8_t*>(t), size, 0, nullptr, 0};
    for (uint32_t i = 0; i < n; ++i)
    {
        const uint32_t pos = 4u * LoadLE16(t + 24 + 2 * i);
        if (!Fits(pos, 12, size))
            return false;
        const EventView e = ViewEvent(view, pos);
        if (e.argCount < 0)
            return false;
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

void SampleRaised(uintptr_t argument, uintptr_t user)
{
    const SampleListener* l = reinterpret_cast<const SampleListener*>(user);
    SPCH_request(l->event, 1, static_cast<uint32_t>(argument));
}

void RegisterSamples(Table& t)
{
    const uint32_t records = LoadLE32(t.image + 4);
    const uint32_t n = LoadLE16(t.image + 16);
    if (records == 0 || n == 0)
        return;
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

void ReleaseSamples(Table& t)
{
    if (!t.listeners)
        return;
    for (uint32_t i = 0; i < t.listenerCount; ++i)
    {
        if (t.listeners[i].subscribed)
            REG_unsubscribe(&t.listeners[i].handle, &t.listeners[i].listener);
    }
    g.allocator->free(g.allocator, t.listeners);
    t.listeners = nullptr;
    t.listenerCount = 0;
}

// ---- requests ----

uint32_t Word(const Request& r, uint32_t i)
{
    return static_cast<int32_t>(i) < r.count ? r.words[i] : 0;
}

void FreeRequest(int32_t i)
{
    Request& r = g.requests[i];
    if (!r.active)
        return;
    Channel& ch = g.channels[r.channel];
    if (ch.active > 0)
        --ch.active;
    if (ch.latest == i)
        ch.latest = -1;
    if (r.words && g.allocator)
        g.allocator->free(g.allocator, r.words);
    r = Request{};
}

uint32_t Priority(const Request& r)
{
    return LoadLE16(g.tables[r.table].image + r.event + 4);
}

bool Expired(const Request& r, uint32_t now)
{
    // The offset shifts the clock requests are aged by, not the times they were made at.
    const uint32_t maxAge = LoadLE16(g.tables[r.table].image + r.event + 2);
    return maxAge != 0 && static_cast<int32_t>(now + static_cast<uint32_t>(g.timeOffset) - r.time) >
                              static_cast<int32_t>(maxAge);
}

// ---- composition ----

struct Compose
{
    const Table* table;
    EventView ev;
    const Request* req;
    int32_t mode;
    uint32_t limit; // ms; 0 = none
    uint32_t queryBits, unknown;
    const uint8_t* variant;
    uint32_t variantIndex;
    uint32_t slots, sentenceVars;
    uint32_t vars[256];
    int32_t phrase[kSpchMaxSlots];
    uint32_t argument[kSpchMaxSlots];
    bool byRange[kSpchMaxSlots];
    uint16_t cand[kSpchMaxSlots][kSpchMaxCandidates];
    uint32_t candCount[kSpchMaxSlots];
    uint32_t chosen[kSpchMaxSlots];
    uint32_t total;
};

const uint8_t* SlotAt(const Compose& c, uint32_t s)
{
    return c.variant + 4u * c.variant[8 + s];
}

bool SlotWaits(const Compose& c, uint32_t s)
{
    const uint8_t* slot = SlotAt(c, s);
    const int32_t n = static_cast<int8_t>(slot[4]);
    for (int32_t k = 0; k < n; ++k)
    {
        const uint8_t* cd = slot + 8 + 8 * k;
        if (cd[4] == 0xFF && cd[6] >= 0x80 && cd[6] != 0xFF && c.vars[cd[6] - 0x80] == 0)
            return true;
    }
    return false;
}

uint8_t* TableVars(const Table& t)
{
    return t.image + TableVarsAt(t.image);
}

// Whether variant k of the slot's set passes its conditions (sentence-variable tests against
// the variables as they stand).
bool Passes(const Compose& c, uint32_t s, const Phrase& p, const PhraseLayout& l, uint32_t k)
{
    const uint8_t* slot = SlotAt(c, s);
    const int32_t n = static_cast<int8_t>(slot[4]);
    for (int32_t j = 0; j < n; ++j)
    {
        const uint8_t* cd = slot + 8 + 8 * j;
        const uint32_t v = VariantValue(p, l, k, static_cast<uint32_t>(j));
        if (!((LoadLE32(cd) >> v) & 1))
            return false;
        const uint32_t tag = cd[4];
        const uint32_t var = cd[6];
        if (tag == 0xFF && var != 0xFF)
        {
            if (var >= 0x80)
            {
                if (!((c.vars[var - 0x80] >> v) & 1))
                    return false;
            }
            else
            {
                const uint8_t tv = TableVars(*c.table)[var];
                if (tv != 0xFF && tv != v)
                    return false;
            }
        }
        else if (tag != 0 && tag != 0xFE && tag != 0xFF)
        {
            if (!((Word(*c.req, tag) >> v) & 1))
                return false;
        }
    }
    return true;
}

// Fills one slot's candidates; false fails the variant.
bool FillSlot(Compose& c, uint32_t s)
{
    const uint8_t* slot = SlotAt(c, s);
    const uint32_t id = LoadLE16(slot);
    const uint32_t arg = Word(*c.req, slot[2]);
    const uint32_t kind = slot[3];
    int32_t pi = -1;
    if (kind == 0)
        pi = FindPhrase(id, false, 0);
    else if (kind == 1)
        pi = FindPhrase(id, true, arg & 0xFFFF);
    else if (kind == 2)
        pi = FindPhrase(id, false, 0);
    if (pi < 0)
        return false;
    const Phrase& p = g.registry[pi];
    const PhraseLayout l = Layout(p);
    if (kind == 2 && (l.range == 0xFFFF || arg >= l.range))
        return false;
    c.phrase[s] = pi;
    c.argument[s] = kind == 2 ? arg : 0;
    c.byRange[s] = kind == 2;
    const int32_t n = static_cast<int8_t>(slot[4]);
    for (int32_t j = 0; j < n; ++j)
    {
        const uint8_t* cd = slot + 8 + 8 * j;
        const uint32_t tag = cd[4];
        if (tag != 0 && tag != 0xFE && tag != 0xFF)
        {
            const uint32_t word = static_cast<uint32_t>(j) < l.c ? LoadLE32(p.set + l.words + 4 * j) : 0;
            if ((Word(*c.req, tag) & word) == 0)
                return false;
        }
    }
    uint16_t matches[256];
    uint32_t matchCount = 0;
    for (uint32_t k = 0; k < l.v; ++k)
    {
        if (!Passes(c, s, p, l, k))
            continue;
        if (l.hasMask && !MaskBit(p.set + l.mask + 1, k))
            continue;
        if (kind == 2 && !MaskBit(p.set + l.bitmap, l.v * arg + k))
            continue;
        matches[matchCount++] = static_cast<uint16_t>(k);
    }
    if (matchCount == 0)
        return false;
    c.candCount[s] = 0;
    auto add = [&c, s](uint16_t k)
    {
        if (c.total >= kSpchMaxCandidates)
            return;
        c.cand[s][c.candCount[s]++] = k;
        ++c.total;
    };
    const uint8_t* hist = l.h > 0 ? p.set + l.history : nullptr;
    auto inHistory = [&](uint32_t k)
    {
        for (uint32_t i = 0; hist && i < l.h; ++i)
        {
            if (hist[1 + i] == k)
                return true;
        }
        return false;
    };
    bool anyFresh = false;
    for (uint32_t i = 0; i < matchCount; ++i)
    {
        if (!inHistory(matches[i]))
        {
            anyFresh = true;
            add(matches[i]);
        }
    }
    if (!anyFresh)
    {
        // Every match was said lately: the one said longest ago, oldest history entry first.
        const uint32_t w = hist[0] % l.h;
        bool found = false;
        for (uint32_t i = 0; i < l.h && !found; ++i)
        {
            const uint32_t k = hist[1 + (w + i) % l.h];
            for (uint32_t m = 0; m < matchCount && !found; ++m)
            {
                if (matches[m] == k)
                {
                    add(matches[m]);
                    found = true;
                }
            }
        }
    }
    if (c.candCount[s] == 0)
        return false;
    for (int32_t j = 0; j < n; ++j)
    {
        const uint8_t* cd = slot + 8 + 8 * j;
        if (cd[4] == 0xFE && cd[6] >= 0x80 && cd[6] != 0xFF)
        {
            for (uint32_t i = 0; i < c.candCount[s]; ++i)
                c.vars[cd[6] - 0x80] |= 1u << VariantValue(p, l, c.cand[s][i], static_cast<uint32_t>(j));
        }
    }
    return true;
}

uint32_t PieceBytes(const Phrase& p, const PhraseLayout& l, uint32_t k)
{
    const uint32_t end = k + 1 < l.v ? VariantStart(p, l, k + 1) : l.total;
    return static_cast<uint32_t>(uint64_t{end - VariantStart(p, l, k)} * (l.scale + 1) * 256);
}

// Whether the chosen combination keeps the length limit and its sentence variables agree.
bool CombinationFits(Compose& c)
{
    if (c.limit != 0 && c.mode == 1 && g.bytesPerTenth != 0)
    {
        uint64_t bytes = 0;
        for (uint32_t s = 0; s < c.slots; ++s)
        {
            const Phrase& p = g.registry[c.phrase[s]];
            bytes += PieceBytes(p, Layout(p), c.cand[s][c.chosen[s]]);
        }
        if (bytes * 100 / g.bytesPerTenth > c.limit)
            return false;
    }
    uint32_t vars[256] = {};
    for (int pass = 0; pass < 2; ++pass)
    {
        for (uint32_t s = 0; s < c.slots; ++s)
        {
            const Phrase& p = g.registry[c.phrase[s]];
            const PhraseLayout l = Layout(p);
            const uint8_t* slot = SlotAt(c, s);
            const int32_t n = static_cast<int8_t>(slot[4]);
            for (int32_t j = 0; j < n; ++j)
            {
                const uint8_t* cd = slot + 8 + 8 * j;
                if (cd[6] < 0x80 || cd[6] == 0xFF)
                    continue;
                const uint32_t v = VariantValue(p, l, c.cand[s][c.chosen[s]], static_cast<uint32_t>(j));
                if (pass == 0 && cd[4] == 0xFE)
                    vars[cd[6] - 0x80] |= 1u << v;
                else if (pass == 1 && cd[4] == 0xFF && !((vars[cd[6] - 0x80] >> v) & 1))
                    return false;
            }
        }
    }
    return true;
}

bool ChooseCombination(Compose& c)
{
    for (uint32_t s = 0; s < c.slots; ++s)
    {
        for (uint32_t i = c.candCount[s]; i-- > 1;)
        {
            const uint32_t j = SPCH_randombelow(i + 1);
            const uint16_t t = c.cand[s][i];
            c.cand[s][i] = c.cand[s][j];
            c.cand[s][j] = t;
        }
        c.chosen[s] = 0;
    }
    for (uint32_t tries = 0; tries < kMaxCombinations; ++tries)
    {
        if (CombinationFits(c))
            return true;
        uint32_t s = c.slots;
        while (s > 0)
        {
            --s;
            if (++c.chosen[s] < c.candCount[s])
                break;
            c.chosen[s] = 0;
            if (s == 0)
                return false;
        }
        if (c.slots == 0)
            return false;
    }
    return false;
}

bool TryVariant(Compose& c, uint32_t k)
{
    const EventView& e = c.ev;
    const uint8_t* img = c.table->image;
    c.variantIndex = k;
    c.variant = img + e.pos + 4u * LoadLE16(img + e.variantPos + 2 * k);
    const uint8_t* v = c.variant;
    if (SPCH_randombelow(100) >= v[1])
        return false;
    c.slots = v[4] >> 2;
    c.sentenceVars = v[5];
    const uint32_t patternWords = v[6];
    const uint8_t* words = v + Align4(8 + c.slots);
    for (uint32_t r = 0; r < e.patterns && r < patternWords; ++r)
    {
        const uint32_t pw = LoadLE32(words + 4 * r);
        if (pw != 0 && (pw & Word(*c.req, img[e.patternPos + 3 * r + 1])) == 0)
            return false;
    }
    if (e.flags & 0x08)
    {
        const uint32_t codes = LoadLE32(img + e.codesPos);
        uint32_t pattern = 0;
        for (uint32_t i = 0; i < 16; ++i)
        {
            const uint32_t code = (codes >> (2 * i)) & 3;
            const uint32_t a = Word(*c.req, i + 1);
            if ((code == 1 && a != 0) || (code == 2 && a != 0xFFFFFFFFu))
                pattern |= 1u << i;
        }
        if (LoadLE16(img + e.codesPos + 4 + 2 * k) != pattern)
            return false;
    }
    const uint32_t m = v[2] & ~c.unknown;
    if ((c.queryBits & m) != (v[3] & m))
        return false;
    const uint32_t rule = v[4] & 3;
    if (rule == 3 || (rule == 1 && c.mode != 2) || (rule == 2 && c.mode == 2))
        return false;

    std::memset(c.vars, 0, sizeof c.vars);
    c.total = 0;
    bool filled[kSpchMaxSlots] = {};
    uint32_t left = c.slots;
    for (int pass = 0; left > 0; ++pass)
    {
        if (pass >= kSpchMaxPasses)
            return false;
        for (uint32_t s = 0; s < c.slots; ++s)
        {
            if (filled[s] || SlotWaits(c, s))
                continue;
            if (!FillSlot(c, s))
                return false;
            filled[s] = true;
            --left;
        }
    }
    if (c.mode == 1 || c.sentenceVars > 0)
    {
        if (!ChooseCombination(c))
            return false;
    }
    else
    {
        for (uint32_t s = 0; s < c.slots; ++s)
        {
            if (c.candCount[s] == 0)
                return false;
            c.chosen[s] = SPCH_keyeddraw(c.candCount[s], g.registry[c.phrase[s]].handle);
        }
    }
    return true;
}

// Stores the chosen sentence on the channel and its table-variable binds in the table.
void Settle(Compose& c, Channel& ch)
{
    uint8_t* tv = TableVars(*c.table);
    Sentence& sn = ch.sentence;
    sn = Sentence{};
    sn.waiting = true;
    sn.table = static_cast<int32_t>(c.table - g.tables);
    sn.event = c.ev.pos;
    sn.variant = c.variantIndex;
    sn.slots = static_cast<int32_t>(c.slots);
    for (uint32_t s = 0; s < c.slots; ++s)
    {
        const Phrase& p = g.registry[c.phrase[s]];
        const PhraseLayout l = Layout(p);
        const uint32_t k = c.cand[s][c.chosen[s]];
        sn.choice[s] = Choice{c.phrase[s], p.handle, c.argument[s], k, c.byRange[s]};
        const uint8_t* slot = SlotAt(c, s);
        const int32_t n = static_cast<int8_t>(slot[4]);
        for (int32_t j = 0; j < n; ++j)
        {
            const uint8_t* cd = slot + 8 + 8 * j;
            if (cd[4] == 0xFE && cd[6] < 0x80)
                tv[cd[6]] = static_cast<uint8_t>(VariantValue(p, l, k, static_cast<uint32_t>(j)));
        }
    }
    sn.count = c.req->count;
    std::memcpy(sn.words, c.req->words, sizeof(uint32_t) * static_cast<uint32_t>(c.req->count));
}

bool ComposeRequest(const Request& r, Channel& ch)
{
    static Compose c;
    struct Guard
    {
        Guard() { g.composing = true; }
        ~Guard() { g.composing = false; }
    } guard;
    const Table& t = g.tables[r.table];
    c = Compose{};
    c.table = &t;
    c.req = &r;
    c.ev = ViewEvent(t, r.event);
    const EventView& e = c.ev;
    const SPCHEVENTID id = r.words[0];
    if (e.repeatLimit > 0 && ch.haveLast && ch.lastTable == r.table && ch.lastEvent == r.event &&
        ch.repeats >= e.repeatLimit)
        return false;
    c.mode = ch.mode;
    if (c.mode == 1 && !(e.flags & 0x01))
        c.mode = 0;
    c.limit = c.mode == 1 ? LoadLE16(t.image + 20) : 0;
    for (int withArg = 1; withArg >= 0; --withArg)
    {
        for (uint32_t q = 0; q < e.queries && q < 8; ++q)
        {
            const uint8_t* rule = t.image + e.queryPos + 3 * q;
            if ((rule[1] != 0) != (withArg == 1))
                continue;
            const uint32_t bit = 1u << (7 - q);
            const int32_t res =
                g.query ? g.query(&id, rule[0], rule[1] ? Word(r, rule[1]) : 0, t.image[9]) : -1;
            if (res > 0)
                c.queryBits |= bit;
            else if (res < 0)
                c.unknown |= bit;
        }
    }
    for (int32_t attempt = 0; attempt <= kMaxRetries; ++attempt)
    {
        if (attempt > 0 && (!g.retry || g.retry(attempt, r.words) < 1))
            return false;
        // Weighted order without replacement; weight-0 variants follow in their own order.
        uint32_t order[256];
        uint32_t remaining[256];
        uint32_t nw = 0, nz = 0, zero[256];
        uint32_t totalWeight = 0;
        for (uint32_t k = 0; k < e.variants; ++k)
        {
            const uint8_t* v = t.image + e.pos + 4u * LoadLE16(t.image + e.variantPos + 2 * k);
            const uint32_t w = WeightOf(v[0]);
            if (w == 0)
                zero[nz++] = k;
            else
            {
                remaining[nw++] = k;
                totalWeight += w;
            }
        }
        uint32_t placed = 0;
        while (nw > 0)
        {
            uint32_t pick = SPCH_randombelow(totalWeight);
            uint32_t i = 0;
            for (;; ++i)
            {
                const uint8_t* v = t.image + e.pos + 4u * LoadLE16(t.image + e.variantPos + 2 * remaining[i]);
                const uint32_t w = WeightOf(v[0]);
                if (pick < w || i + 1 == nw)
                {
                    totalWeight -= w;
                    break;
                }
                pick -= w;
            }
            order[placed++] = remaining[i];
            for (uint32_t j = i; j + 1 < nw; ++j)
                remaining[j] = remaining[j + 1];
            --nw;
        }
        for (uint32_t i = 0; i < nz; ++i)
            order[placed++] = zero[i];
        for (uint32_t i = 0; i < placed; ++i)
        {
            if (TryVariant(c, order[i]))
            {
                Settle(c, ch);
                return true;
            }
        }
    }
    return false;
}

int32_t Say(int32_t channel)
{
    Channel& ch = g.channels[channel];
    // A copy, so a callback that submits on this channel cannot change it under the walk.
    const Sentence sn = ch.sentence;
    ch.sentence = Sentence{};
    if (!sn.waiting)
        return 0;
    const Table& t = g.tables[sn.table];
    const EventView e = ViewEvent(t, sn.event);
    const SPCHEVENTID id = sn.words[0];
    if (g.report)
    {
        for (int32_t i = 1; i <= e.argCount && i < sn.count; ++i)
            g.report(&id, i, sn.words[i]);
    }
    int32_t said = 0;
    for (int32_t s = 0; s < sn.slots; ++s)
    {
        const Choice& choice = sn.choice[s];
        // The set may have been unregistered since; find it again by handle.
        int32_t pi = -1;
        for (uint32_t i = 0; i < g.phraseCount; ++i)
        {
            if (g.registry[i].handle == choice.handle)
                pi = static_cast<int32_t>(i);
        }
        if (pi < 0)
            continue;
        const Phrase& p = g.registry[pi];
        const PhraseLayout l = Layout(p);
        const uint64_t unit = (l.scale + 1) * 256ull;
        SPCHSAMPLE rec{};
        rec.handle = p.handle;
        rec.start = VariantStart(p, l, choice.variant) * unit;
        if (choice.byRange)
            rec.start += unit * l.total * choice.argument;
        rec.length = PieceBytes(p, l, choice.variant);
        rec.event = id;
        rec.channel = static_cast<uint32_t>(channel);
        rec.subId = LoadLE16(p.set + 2);
        rec.tableB = t.image[9];
        rec.first = (sn.atOnce && said == 0) ? 1 : 0;
        rec.setId = LoadLE16(p.set);
        rec.variant = choice.variant;
        if (g.sample)
            g.sample(&rec);
        ++said;
        if (l.h > 0)
        {
            uint8_t* h = p.set + l.history;
            const uint32_t w = h[0] % l.h;
            h[1 + w] = static_cast<uint8_t>(choice.variant);
            h[0] = static_cast<uint8_t>((w + 1) % l.h);
        }
        if (l.hasMask)
            p.set[l.mask + 1 + (choice.variant >> 3)] &= static_cast<uint8_t>(~(1u << (choice.variant & 7)));
    }
    if (ch.haveLast && ch.lastTable == sn.table && ch.lastEvent == sn.event)
        ++ch.repeats;
    else
        ch.repeats = 1;
    ch.haveLast = true;
    ch.lastTable = sn.table;
    ch.lastEvent = sn.event;
    return said;
}

bool OnFollowList(const Channel& ch, const Request& r)
{
    const Table& t = g.tables[ch.lastTable];
    if (!t.image)
        return false;
    const EventView e = ViewEvent(t, ch.lastEvent);
    const uint8_t* list = t.image + e.followPos;
    const uint32_t number = LoadLE16(g.tables[r.table].image + r.event);
    if (r.table != ch.lastTable)
        return false;
    for (uint32_t i = 0; i < list[0]; ++i)
    {
        if (LoadLE16(list + 2 + 2 * i) == number)
            return true;
    }
    return false;
}

bool Later(const Request& a, const Request& b)
{
    return a.time != b.time ? static_cast<int32_t>(a.time - b.time) > 0 : a.sequence > b.sequence;
}

// The channel's next request, composed; false when none composes.
bool ChooseNext(int32_t channel)
{
    Channel& ch = g.channels[channel];
    const uint32_t now = Now();
    for (int guard = 0; guard <= kSpchRequests && ch.active > 0; ++guard)
    {
        bool follow = false;
        if (ch.haveLast && g.tables[ch.lastTable].image)
            follow = (ViewEvent(g.tables[ch.lastTable], ch.lastEvent).flags & 0x10) != 0;
        int32_t best = -1;
        for (int round = follow ? 0 : 1; round < 2 && best < 0; ++round)
        {
            for (int32_t i = 0; i < kSpchRequests; ++i)
            {
                Request& r = g.requests[i];
                if (!r.active || r.channel != channel)
                    continue;
                if (Expired(r, now))
                {
                    FreeRequest(i);
                    continue;
                }
                const Table& t = g.tables[r.table];
                const uint32_t flags = t.image[r.event + 10];
                if (ch.mode == 1 && (flags & 0x01) && Priority(r) < LoadLE16(t.image + 22))
                    continue;
                if (round == 0 && !OnFollowList(ch, r))
                    continue;
                if (best < 0)
                {
                    best = i;
                    continue;
                }
                const Request& b = g.requests[best];
                const uint32_t pr = Priority(r), pb = Priority(b);
                if (pr > pb || (pr == pb && Later(r, b)))
                    best = i;
            }
        }
        if (best < 0)
            return false;
        Request& chosen = g.requests[best];
        if (g.filter && g.filter(chosen.words, channel) != 1)
        {
            FreeRequest(best);
            continue;
        }
        for (int32_t i = 0; i < kSpchRequests; ++i)
        {
            Request& r = g.requests[i];
            if (i == best || !r.active || r.channel != channel || !Later(chosen, r))
                continue;
            if (!(g.tables[r.table].image[r.event + 10] & 0x04))
                FreeRequest(i);
        }
        const bool ok = ComposeRequest(chosen, ch);
        FreeRequest(best);
        return ok;
    }
    return false;
}

int32_t Submit(uint32_t* words, int32_t count)
{
    const SPCHEVENTID id = words[0];
    const int32_t ti = FindTable(id >> 24, (id >> 16) & 0xFF);
    if (ti < 0)
        return 0;
    Table& t = g.tables[ti];
    uint32_t pos = 0;
    if (!FindEvent(t, id & 0xFFFF, &pos))
        return 0;
    const int32_t chance = static_cast<int8_t>(t.image[pos + 9]);
    if (static_cast<int32_t>(SPCH_randombelow(100)) > chance)
        return 0;
    const uint32_t now = Now();
    const uint32_t priority = LoadLE16(t.image + pos + 4);
    int32_t slot = -1;
    for (int32_t i = 0; i < kSpchRequests && slot < 0; ++i)
    {
        if (!g.requests[i].active)
            slot = i;
    }
    for (int32_t i = 0; i < kSpchRequests && slot < 0; ++i)
    {
        if (Expired(g.requests[i], now))
        {
            FreeRequest(i);
            slot = i;
        }
    }
    for (int32_t i = 0; i < kSpchRequests && slot < 0; ++i)
    {
        const Request& r = g.requests[i];
        if (r.channel == t.channel && Priority(r) <= priority)
        {
            FreeRequest(i);
            slot = i;
        }
    }
    if (slot < 0)
        return 0;
    uint16_t sequence = 0;
    if (g.haveLastTime && g.lastTime == now)
        sequence = static_cast<uint16_t>(g.lastSequence + 1);
    g.haveLastTime = true;
    g.lastTime = now;
    g.lastSequence = sequence;
    Request& r = g.requests[slot];
    r = Request{now, sequence, 1, static_cast<uint8_t>(t.channel), ti, pos, words, count};
    Channel& ch = g.channels[t.channel];
    ++ch.active;
    ch.latest = slot;
    if (t.image[pos + 10] & 0x20)
    {
        ch.sentence = Sentence{};
        const bool ok = ComposeRequest(r, ch);
        FreeRequest(slot);
        if (ok)
        {
            ch.sentence.atOnce = true;
            Say(t.channel);
        }
    }
    return 1;
}

} // namespace

void SPCH_setallocator(SPCHALLOCATOR* allocator)
{
    g.allocator = allocator;
}

SPCHALLOCATOR* SPCH_getallocator()
{
    return g.allocator;
}

int32_t SPCH_init(SPCHSAMPLECALLBACK sample, uint32_t serial, uint32_t bytesPerTenth)
{
    if (!g.allocator)
        return 0;
    SPCHALLOCATOR* allocator = g.allocator;
    for (int32_t i = 0; i < kSpchRequests; ++i)
    {
        if (g.initialised)
            FreeRequest(i);
    }
    if (g.initialised)
    {
        for (Table& t : g.tables)
            ReleaseSamples(t);
    }
    g = State{};
    g.allocator = allocator;
    g.sample = sample;
    g.serial = serial;
    g.bytesPerTenth = bytesPerTenth;
    for (int k = 0; k < 6; ++k)
        g.rand[k] = kSeed[k] + serial * 0x10001u;
    for (int i = 0; i < 32; ++i)
    {
        g.ringValue[i] = 0xFFFF;
        g.ringKey[i] = 0xFFFF;
    }
    for (Channel& ch : g.channels)
        ch.latest = -1;
    SPCH_pfnRequest = SPCH_request;
    g.initialised = true;
    return 1;
}

uint32_t SPCH_bytesfor(uint32_t rate, uint32_t bits, int32_t mode)
{
    const uint64_t bytes = uint64_t{rate} * bits / 8;
    if (mode == 1)
        return static_cast<uint32_t>(bytes / 10);
    if (mode == 2)
        return static_cast<uint32_t>(bytes * 2 / 7);
    return static_cast<uint32_t>(bytes);
}

void SPCH_shutdown()
{
    if (!g.initialised)
        return;
    for (int32_t i = 0; i < kSpchRequests; ++i)
        FreeRequest(i);
    for (Table& t : g.tables)
    {
        ReleaseSamples(t);
        t = Table{};
    }
    for (Channel& ch : g.channels)
        ch.sentence = Sentence{};
    g.initialised = false;
    g.sample = nullptr;
    g.query = nullptr;
    g.report = nullptr;
    g.retry = nullptr;
    g.filter = nullptr;
    g.callbacks = SPCHCALLBACKS{};
    g.registry = nullptr;
    g.capacity = 0;
    g.phraseCount = 0;
}

void SPCH_setquerycallback(SPCHQUERYCALLBACK query, SPCHREPORTCALLBACK report)
{
    if (!g.initialised)
        return;
    g.query = query;
    g.report = report;
}

void SPCH_setretrycallback(SPCHRETRYCALLBACK retry)
{
    if (g.initialised)
        g.retry = retry;
}

void SPCH_setfiltercallback(SPCHFILTERCALLBACK filter)
{
    if (g.initialised)
        g.filter = filter;
}

SPCHCALLBACKS* SPCH_callbacks()
{
    return &g.callbacks;
}

uint32_t SPCH_registrybytes(uint32_t capacity)
{
    return static_cast<uint32_t>(sizeof(Phrase)) * capacity;
}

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
        const uint8_t* h = s + l.history;
        if (h[0] != 0)
            return -1;
        for (uint32_t i = 0; i < l.h; ++i)
        {
            if (h[1 + i] != 0xFF)
                return -1;
        }
    }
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
    for (uint32_t i = g.phraseCount; i > at; --i)
        g.registry[i] = g.registry[i - 1];
    g.registry[at] = p;
    ++g.phraseCount;
    return g.nextHandle++;
}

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

int32_t SPCH_request(SPCHEVENTID event, int32_t count, ...)
{
    if (!g.initialised || !g.allocator || count < 0 || count > kSpchMaxArguments || g.submitting ||
        g.composing)
        return 0;
    auto* words =
        static_cast<uint32_t*>(g.allocator->alloc(g.allocator, 4u * static_cast<uint32_t>(count + 1), 4, -1));
    if (!words)
        return 0;
    words[0] = event;
    va_list ap;
    va_start(ap, count);
    for (int32_t i = 0; i < count; ++i)
        words[i + 1] = va_arg(ap, uint32_t);
    va_end(ap);
    g.submitting = true;
    const int32_t ok = Submit(words, count + 1);
    g.submitting = false;
    if (!ok)
        g.allocator->free(g.allocator, words);
    return ok;
}

void SPCH_setchannelmode(int32_t mode, int32_t channel)
{
    if (channel >= 0 && channel < kSpchChannels)
        g.channels[channel].mode = mode;
}

int32_t SPCH_update(int32_t channel)
{
    if (!g.initialised || channel < 0 || channel >= kSpchChannels || g.updating)
        return 0;
    g.updating = true;
    int32_t said = 0;
    Channel& ch = g.channels[channel];
    if (ch.sentence.waiting)
        said = Say(channel);
    else if (ch.active > 0 && ChooseNext(channel))
        said = Say(channel);
    g.updating = false;
    return said;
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
        std::memset(p.set + l.mask + 1, 0, (l.v + 7) / 8);
        EnableSlice(p, l);
    }
}

void SPCH_settimeoffset(int32_t offset)
{
    g.timeOffset = offset;
}

bool SPCH_checktable(const void* table, uint32_t size)
{
    return CheckTable(static_cast<const uint8_t*>(table), size);
}

bool SPCH_checkphrases(const void* set, uint32_t size)
{
    PhraseLayout l{};
    return LayoutPhrase(static_cast<const uint8_t*>(set), size, &l);
}

uint32_t SPCH_randombelow(uint32_t n)
{
    return static_cast<uint32_t>((uint64_t{NextRandom() >> 16} * n) >> 16);
}

uint32_t SPCH_keyeddraw(uint32_t n, int32_t key)
{
    if (key == -1)
        return SPCH_randombelow(n);
    const uint16_t k = static_cast<uint16_t>(key);
    const uint32_t depth = n / 2 < 10 ? n / 2 : 10;
    // How far back (in key-k entries) value v was last drawn; depth+... when not among them.
    auto age = [&](uint32_t v)
    {
        uint32_t seen = 0;
        for (uint32_t i = 0; i < 32; ++i)
        {
            const uint32_t at = (g.ringAt + 32 - i) % 32;
            if (g.ringKey[at] != k)
                continue;
            if (g.ringValue[at] == v)
                return seen;
            ++seen;
        }
        return 0xFFFFFFFFu;
    };
    uint32_t taken = 0;
    uint32_t bestAge = 0;
    bool found = false;
    for (int d = 0; d < 32; ++d)
    {
        const uint32_t v = SPCH_randombelow(n);
        const uint32_t a = age(v);
        if (a >= depth)
        {
            taken = v;
            found = true;
            break;
        }
        if (d == 0 || a > bestAge)
        {
            bestAge = a;
            taken = v;
        }
    }
    (void)found;
    g.ringAt = (g.ringAt + 1) % 32;
    g.ringValue[g.ringAt] = static_cast<uint16_t>(taken);
    g.ringKey[g.ringAt] = k;
    return taken;
}
