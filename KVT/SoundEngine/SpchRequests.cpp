// Speech sequencer: request slots, channel choice and submission.
#include "Spch_local.h"

#include "Common/ByteOrder.h"

#include <cstdarg>

namespace spch
{

namespace
{

// Takes requests from the game, holds them in a fixed pool of slots shared by all channels, and
// picks which one a channel says next. SPCH_request copies the arguments into an allocated block
// and Submit places it in a slot, or composes and says it on the spot if the event asks for that.
// SPCH_update says at most one sentence per call, using ChooseNext to weigh expiry, follow lists,
// priority and age. A slot owns its block until FreeRequest returns it, which also keeps the
// channel's count right. The submitting, composing and updating flags turn away nested calls from
// callbacks.
uint32_t Priority(const Request& r)
{
    return LoadLE16(g.tables[r.table].image + r.event + 4);
}

bool Expired(const Request& r, uint32_t now)
{
    // The offset shifts the clock requests are aged by, not the times they were made at.
    const uint32_t maxAge = LoadLE16(g.tables[r.table].image + r.event + 2);
    // A maximum age of 0 never expires. A request made at 1000 with maximum 500 is still good at
    // 1400, but an offset of 200 makes its age 600 and expires it. The signed difference stays
    // right when the clock wraps.
    return maxAge != 0 && static_cast<int32_t>(now + static_cast<uint32_t>(g.timeOffset) - r.time) >
                              static_cast<int32_t>(maxAge);
}

bool OnFollowList(const Channel& ch, const Request& r)
{
    const Table& t = g.tables[ch.lastTable];
    if (!t.image)
        return false;
    const EventView e = ViewEvent(t, ch.lastEvent);
    const uint8_t* list = t.image + e.followPos;
    const uint32_t number = LoadLE16(g.tables[r.table].image + r.event);
    // Follow lists hold event numbers of their own table, so an equal number in another table does
    // not count.
    if (r.table != ch.lastTable)
        return false;
    for (uint32_t i = 0; i < list[0]; ++i)
    {
        if (LoadLE16(list + 2 + 2 * i) == number)
            return true;
    }
    return false;
}

// The sequence number orders requests made at the same clock value. The signed difference survives
// a wrap: time 5 is later than 0xFFFFFFFE by 7.
bool Later(const Request& a, const Request& b)
{
    return a.time != b.time ? static_cast<int32_t>(a.time - b.time) > 0 : a.sequence > b.sequence;
}

// The channel's next request, composed; false when none composes.
bool ChooseNext(int32_t channel)
{
    Channel& ch = g.channels[channel];
    const uint32_t now = Now();
    // The loop repeats only when the filter refused a request, and each refusal frees one, so the
    // bound covers a full pool.
    for (int guard = 0; guard <= kSpchRequests && ch.active > 0; ++guard)
    {
        bool follow = false;
        if (ch.haveLast && g.tables[ch.lastTable].image)
            follow = (ViewEvent(g.tables[ch.lastTable], ch.lastEvent).flags & 0x10) != 0;
        int32_t best = -1;
        // If the last event has flag 0x10, round 0 considers only requests on its follow list, and
        // round 1 considers all when none was found.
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
                // In mode 1, events with flag 0x01 below the table's minimum priority are passed
                // over but stay queued, so they can still be said after a mode change.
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
                // At equal priority the newest request wins.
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
        // Choosing a request makes the older ones on this channel stale, and they are freed unless
        // their event has flag 0x04. This happens before composing, so they are gone even if the
        // sentence fails.
        for (int32_t i = 0; i < kSpchRequests; ++i)
        {
            Request& r = g.requests[i];
            if (i == best || !r.active || r.channel != channel || !Later(chosen, r))
                continue;
            if (!(g.tables[r.table].image[r.event + 10] & 0x04))
                FreeRequest(i);
        }
        const bool ok = ComposeRequest(chosen, ch);
        // The request is used up whether or not it composed; on failure the channel says nothing
        // in this call.
        FreeRequest(best);
        return ok;
    }
    return false;
}

// On 1 the slot has taken over the words block; on 0 it still belongs to the caller, who must free
// it.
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
    // The draw is 0 to 99, so a chance of 49 lets half of the requests through, 99 or more lets
    // all through and a negative one none.
    if (static_cast<int32_t>(SPCH_randombelow(100)) > chance)
        return 0;
    const uint32_t now = Now();
    const uint32_t priority = LoadLE16(t.image + pos + 4);
    // Looks for an empty slot, then an expired request on any channel, then the first one on this
    // channel whose priority is no higher than the new one's. Other channels never lose a live
    // request to this one.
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
    // Requests at the same clock value are numbered 0, 1, 2 and so on, which gives Later its
    // tie-break.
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
    // Flag 0x20 skips the queue, the filter and the choice by priority. The slot can be freed
    // before Say because the sentence holds its own copy of the words. The result is 1 even if
    // nothing could be composed.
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

// An argument that was not passed reads as 0, so the tests in composing need no count of their
// own. Index 0 is the event id.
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
    // The slot may be reused by another channel, so the channel must not go on naming it as its
    // latest.
    if (ch.latest == i)
        ch.latest = -1;
    if (r.words && g.allocator)
        g.allocator->free(g.allocator, r.words);
    r = Request{};
}

} // namespace spch

using namespace spch;

int32_t SPCH_request(SPCHEVENTID event, int32_t count, ...)
{
    // Requests made from a callback during a submission or a composition are refused, because both
    // work on shared state that a second request would disturb.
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
    // The count passed on includes the event id in word 0, so 127 arguments make 128 words.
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
    // A callback that calls SPCH_update, for this or any other channel, gets 0 until this call is
    // done.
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
