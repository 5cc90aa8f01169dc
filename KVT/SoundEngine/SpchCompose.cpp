// Speech sequencer: composing a request into a sentence and saying it.
#include "Spch_local.h"

#include "Common/ByteOrder.h"

#include <cstring>

namespace spch
{

namespace
{

// Turns a request into a Sentence on its channel, then sends that sentence piece by piece to the
// sample callback. ComposeRequest asks the query rules, orders the event's variants by weight and
// passes them to TryVariant until one succeeds; Settle copies the result to the channel, where Say
// picks it up. The working state sits in one Compose that each tried variant overwrites, so Settle
// must run straight after the success. Slots are filled as their sentence variables become known,
// and then one candidate per slot is picked. Say also updates the history, enable mask and repeat
// count that steer later choices.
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

// Slot offsets are stored as one byte each, in units of 4 bytes from the start of the variant: a
// byte of 6 puts the slot 24 bytes in.
const uint8_t* SlotAt(const Compose& c, uint32_t s)
{
    return c.variant + 4u * c.variant[8 + s];
}

// A slot waits while it tests (tag 0xFF) a sentence variable, numbered 0x80 to 0xFE, that no
// filled slot has given a value yet. Filling it earlier would reject every candidate, since Passes
// finds no bit set.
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
        // Each condition starts with a 32-bit mask of accepted values. With mask 0x5 a variant
        // whose column j holds 0 or 2 passes and one holding 1 fails. The shift is defined because
        // registration refuses column values above 31.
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
                // A table variable holding 0xFF is unbound and lets every value through; otherwise
                // the variant must carry exactly the bound value.
                const uint8_t tv = TableVars(*c.table)[var];
                if (tv != 0xFF && tv != v)
                    return false;
            }
        }
        else if (tag != 0 && tag != 0xFE && tag != 0xFF)
        {
            // Any other tag is an index into the request words, and that word is read as a bit set
            // of allowed values.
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
    // Kind 0 finds the set by id alone, kind 1 takes the sub-id from the low 16 bits of the
    // argument, and kind 2 finds by id and uses the argument as a section number within the set.
    // An unlisted kind leaves pi at -1 and fails the slot.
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
    // The argument must be below the set's range, because it indexes both the bitmap here and the
    // sample sections in Say.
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
            // A test of the set as a whole, before any variant is looked at: the set's word for
            // this column must share a bit with the request word. A column the set lacks counts as
            // 0 and so fails.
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
        // The bitmap holds one row of l.v bits per section. With 10 variants, section 2 and
        // variant 3 is bit 23.
        if (kind == 2 && !MaskBit(p.set + l.bitmap, l.v * arg + k))
            continue;
        matches[matchCount++] = static_cast<uint16_t>(k);
    }
    if (matchCount == 0)
        return false;
    c.candCount[s] = 0;
    auto add = [&c, s](uint16_t k)
    {
        // The limit of kSpchMaxCandidates is shared by all slots of the variant, so early slots
        // can use it up. Further matches are dropped, and a slot left with none fails below.
        if (c.total >= kSpchMaxCandidates)
            return;
        c.cand[s][c.candCount[s]++] = k;
        ++c.total;
    };
    // Without a history every match counts as fresh, so the branch for stale matches is reached
    // only with hist set and l.h above 0.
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
            // The byte hist[0] is the next write position, which in a full ring is also the oldest
            // entry. With 3 entries and variants 5, 6, 7, 8 said in turn, the ring holds 8, 6, 7
            // with position 1, so 6 is tried first, then 7, then 8.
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
            // The variable becomes the union of what all remaining candidates could supply:
            // candidates with values 1 and 4 set bits 0x12. This only narrows the slots that test
            // it; CombinationFits later checks the one value really chosen.
            for (uint32_t i = 0; i < c.candCount[s]; ++i)
                c.vars[cd[6] - 0x80] |= 1u << VariantValue(p, l, c.cand[s][i], static_cast<uint32_t>(j));
        }
    }
    return true;
}

// A piece ends where the next variant starts, or at the total for the last one. Starts count units
// of (scale + 1) * 256 bytes: starts 10 and 14 with scale 1 give 4 * 512 = 2048 bytes.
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
        // Dividing by bytesPerTenth gives tenths of a second, so the factor 100 yields
        // milliseconds: 48000 bytes at 3200 per tenth are 1500 ms. Multiplying first keeps the
        // precision.
        if (bytes * 100 / g.bytesPerTenth > c.limit)
            return false;
    }
    uint32_t vars[256] = {};
    // The first pass collects the values the chosen variants set and the second tests them, so a
    // slot may depend on one that stands after it in the sentence.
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

// Shuffles each slot's candidates, then walks the combinations in order, so the first one that
// fits is a random one and none is tried twice.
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
        // Counts like an odometer with the last slot turning fastest. With 2 and 3 candidates the
        // order is 0-0, 0-1, 0-2, 1-0 and so on; when slot 0 wraps, every combination has been
        // tried.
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

// Runs the cheap tests first and fills slots only when they all pass. On success c holds the
// complete choice for Settle; on failure its contents mean nothing.
bool TryVariant(Compose& c, uint32_t k)
{
    const EventView& e = c.ev;
    const uint8_t* img = c.table->image;
    c.variantIndex = k;
    c.variant = img + e.pos + 4u * LoadLE16(img + e.variantPos + 2 * k);
    const uint8_t* v = c.variant;
    // The byte v[1] is a percentage: the draw is 0 to 99, so 100 always passes and 0 never does.
    if (SPCH_randombelow(100) >= v[1])
        return false;
    c.slots = v[4] >> 2;
    c.sentenceVars = v[5];
    const uint32_t patternWords = v[6];
    // The pattern words follow the 8-byte header and one offset byte per slot, padded to a
    // multiple of 4: with 5 slots they begin at byte 16.
    const uint8_t* words = v + Align4(8 + c.slots);
    for (uint32_t r = 0; r < e.patterns && r < patternWords; ++r)
    {
        // A zero word places no demand on this argument; any other must share at least one bit
        // with it.
        const uint32_t pw = LoadLE32(words + 4 * r);
        if (pw != 0 && (pw & Word(*c.req, img[e.patternPos + 3 * r + 1])) == 0)
            return false;
    }
    if (e.flags & 0x08)
    {
        // Two bits per argument choose its test: code 1 asks for nonzero, code 2 for anything but
        // all ones. With codes 1 and 2 for the first two arguments and words 5 and 0xFFFFFFFF the
        // pattern is 0x0001. The variant needs exactly this pattern, so a clear bit matters as
        // much as a set one.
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
    // The byte v[2] names the query answers this variant cares about and v[3] the values it wants.
    // Unknown answers are taken out, so they never rule a variant out.
    const uint32_t m = v[2] & ~c.unknown;
    if ((c.queryBits & m) != (v[3] & m))
        return false;
    // Rule 0 fits every mode, 1 needs mode 2, 2 needs any mode but 2, and 3 never passes.
    const uint32_t rule = v[4] & 3;
    if (rule == 3 || (rule == 1 && c.mode != 2) || (rule == 2 && c.mode == 2))
        return false;

    // A variant tried before may have left variables and a candidate total behind, which would
    // open or starve the slots of this one.
    std::memset(c.vars, 0, sizeof c.vars);
    c.total = 0;
    bool filled[kSpchMaxSlots] = {};
    uint32_t left = c.slots;
    // Each pass fills the slots whose variables have values by now, which may free others. Slots
    // that wait on each other never fill, and the pass limit ends the loop for them.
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
    // Length limits and sentence variables tie the slots together, so whole combinations must be
    // tested. Otherwise each slot draws alone, keyed by its set's handle so that recent draws for
    // that set are avoided.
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
            // Table variables are bound only here, after the whole sentence has been accepted, so
            // variants that were tried and failed leave no trace in the table.
            if (cd[4] == 0xFE && cd[6] < 0x80)
                tv[cd[6]] = static_cast<uint8_t>(VariantValue(p, l, k, static_cast<uint32_t>(j)));
        }
    }
    // The words are copied because the request's own block is freed soon after composing.
    sn.count = c.req->count;
    std::memcpy(sn.words, c.req->words, sizeof(uint32_t) * static_cast<uint32_t>(c.req->count));
}

} // namespace

// The variables lie inside the caller's table image, so a write through this pointer carries over
// to every later sentence of the same table.
uint8_t* TableVars(const Table& t)
{
    return t.image + TableVarsAt(t.image);
}

bool ComposeRequest(const Request& r, Channel& ch)
{
    // Being static, this state is shared by all calls. The guard below sets g.composing, which
    // makes SPCH_request refuse requests from the query and retry callbacks that would otherwise
    // overwrite it.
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
    // Refuses an event that was already the last one said on this channel repeatLimit times in a
    // row; a limit of 0 turns this off.
    if (e.repeatLimit > 0 && ch.haveLast && ch.lastTable == r.table && ch.lastEvent == r.event &&
        ch.repeats >= e.repeatLimit)
        return false;
    c.mode = ch.mode;
    // Mode 1 applies only to events with flag 0x01; the others are composed as in mode 0, without
    // a length limit.
    if (c.mode == 1 && !(e.flags & 0x01))
        c.mode = 0;
    c.limit = c.mode == 1 ? LoadLE16(t.image + 20) : 0;
    // Rules that name a request word are asked first, then those without one. The bit depends only
    // on the rule's position, 0x80 for rule 0 down to 0x01 for rule 7, so the asking order does
    // not affect it.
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
    // The first attempt is free; each further one needs the retry callback's consent. The query
    // answers are kept, but order and chances are drawn anew.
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
            // With weights 3 and 1 the draw is 0 to 3: 0, 1 and 2 take the first variant, 3 the
            // second. The chosen weight leaves the total, so the next draw covers only the
            // remaining variants.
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
    // Emptying the channel as the sentence is taken keeps a later SPCH_update from saying it
    // again.
    ch.sentence = Sentence{};
    if (!sn.waiting)
        return 0;
    const Table& t = g.tables[sn.table];
    const EventView e = ViewEvent(t, sn.event);
    const SPCHEVENTID id = sn.words[0];
    if (g.report)
    {
        // Word 0 is the event id, so arguments start at 1. The loop stops at the words really
        // passed, even if the event declares more.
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
        // A set that is gone drops its piece without being counted, so the first mark goes to the
        // first piece really sent.
        if (pi < 0)
            continue;
        const Phrase& p = g.registry[pi];
        const PhraseLayout l = Layout(p);
        const uint64_t unit = (l.scale + 1) * 256ull;
        SPCHSAMPLE rec{};
        rec.handle = p.handle;
        rec.start = VariantStart(p, l, choice.variant) * unit;
        // Each section of a ranged set is l.total units long. With scale 0, total 100, start 10
        // and argument 2 the piece begins at (10 + 200) * 256 = 53760 bytes.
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
            // Overwrites the oldest entry and moves the position on, wrapping at l.h. FillSlot
            // relies on this order to find the variant said longest ago.
            const uint32_t w = h[0] % l.h;
            h[1 + w] = static_cast<uint8_t>(choice.variant);
            h[0] = static_cast<uint8_t>((w + 1) % l.h);
        }
        // Each variant is said once per enabling: its bit stays off until SPCH_setserial enables a
        // slice that contains it.
        if (l.hasMask)
            p.set[l.mask + 1 + (choice.variant >> 3)] &= static_cast<uint8_t>(~(1u << (choice.variant & 7)));
    }
    // Counts how often the same event of the same table was said in a row; ComposeRequest compares
    // this with the repeat limit.
    if (ch.haveLast && ch.lastTable == sn.table && ch.lastEvent == sn.event)
        ++ch.repeats;
    else
        ch.repeats = 1;
    ch.haveLast = true;
    ch.lastTable = sn.table;
    ch.lastEvent = sn.event;
    return said;
}

} // namespace spch

using namespace spch;
