// Speech sequencer: its state, generator, start and shutdown, callbacks and keyed draws. The
// phrase sets, tables, requests and composition are in files of their own (Spch_local.h).
#include "Spch_local.h"

#include "SoundEngine/Snd.h"

const char SPCH_version[] = "SPCHAUTHOR: V3.15.00";
SPCHREQUESTFN SPCH_pfnRequest = nullptr;

namespace spch
{

namespace
{
constexpr uint32_t kSeed[6] = {0xF22D0E56, 0x883126E9, 0xC624DD2F, 0x0702C49C, 0x9E353F7D, 0x6FDF3B64};
} // namespace

State g;

uint32_t NextRandom()
{
    return SND_randomstep(g.rand);
}

// Reads 0 while no time callback is set, which is the case after each successful SPCH_init and
// after a shutdown.
uint32_t Now()
{
    return g.callbacks.time ? g.callbacks.time() : 0;
}
} // namespace spch

using namespace spch;

void SPCH_setallocator(SPCHALLOCATOR* allocator)
{
    g.allocator = allocator;
}

SPCHALLOCATOR* SPCH_getallocator()
{
    return g.allocator;
}

// Needs SPCH_setallocator first and returns 0 without it. The state is wiped here, so callbacks
// other than `sample` have to be set after this call.
int32_t SPCH_init(SPCHSAMPLECALLBACK sample, uint32_t serial, uint32_t bytesPerTenth)
{
    if (!g.allocator)
        return 0;
    SPCHALLOCATOR* allocator = g.allocator;
    // A repeated call must free the old requests and samples before the wipe below, which would
    // otherwise drop the only record of them.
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
    // Unsigned wrap-around is harmless here; equal serials give equal random sequences.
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

// At 22050 Hz and 16 bits a second is 44100 bytes: mode 1 gives 4410, mode 2 gives 12600 (two
// sevenths), any other mode 44100. The 64-bit product keeps rate times bits from overflowing.
uint32_t SPCH_bytesfor(uint32_t rate, uint32_t bits, int32_t mode)
{
    const uint64_t bytes = uint64_t{rate} * bits / 8;
    if (mode == 1)
        return static_cast<uint32_t>(bytes / 10);
    if (mode == 2)
        return static_cast<uint32_t>(bytes * 2 / 7);
    return static_cast<uint32_t>(bytes);
}

// The allocator is kept, so SPCH_init can follow directly.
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

// Hands out the live record, even before SPCH_init; both init and shutdown reset its contents.
SPCHCALLBACKS* SPCH_callbacks()
{
    return &g.callbacks;
}

void SPCH_settimeoffset(int32_t offset)
{
    g.timeOffset = offset;
}

// Scales the generator's top 16 bits to 0..n-1: for n = 10, a draw of 0x8000 gives 5. An n of 0
// yields 0.
uint32_t SPCH_randombelow(uint32_t n)
{
    return static_cast<uint32_t>((uint64_t{NextRandom() >> 16} * n) >> 16);
}

// Avoids the key's last `depth` values: with n = 6, the last three. Key -1 draws plainly and
// leaves the ring untouched. All other keys share the 32 entries, so busy keys shorten each
// other's history.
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
            // Walks back from the newest entry; adding 32 first keeps the index from going below
            // zero.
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
        // Remembers the least recently drawn candidate, used if all 32 tries hit recent values.
        if (d == 0 || a > bestAge)
        {
            bestAge = a;
            taken = v;
        }
    }
    (void)found;
    // Advance before writing, so that ringAt stays on the newest entry, where age() starts.
    g.ringAt = (g.ringAt + 1) % 32;
    g.ringValue[g.ringAt] = static_cast<uint16_t>(taken);
    g.ringKey[g.ringAt] = k;
    return taken;
}
