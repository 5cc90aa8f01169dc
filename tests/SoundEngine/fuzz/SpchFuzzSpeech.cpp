// Fuzz target: a speech-event table and a file of phrase sets through SPCH_addtable and
// SPCH_registerphrases, then a few requests said over a second of updates. The input is a
// 16-bit little-endian table size, the table, then the phrase file (a count, then size-prefixed
// sets, as sndtool writes it); its last eight bytes also give two more event ids to request.
// A piece handed out must name a registered phrase set, and the sequencer must give back every
// block it took by the time it is shut down.
#include "SoundEngine/Spch.h"

#include <cstdlib>
#include <cstring>
#include <vector>

namespace
{

int g_blocks = 0;
uint32_t g_ticks = 0;
std::vector<int32_t> g_handles;

void* Alloc(SPCHALLOCATOR*, uint32_t size, uint32_t, int32_t)
{
    ++g_blocks;
    return std::malloc(size ? size : 1);
}

void Free(SPCHALLOCATOR*, void* block)
{
    if (block)
        --g_blocks;
    std::free(block);
}

void OnSample(const SPCHSAMPLE* piece)
{
    for (int32_t h : g_handles)
        if (static_cast<uint32_t>(h) == piece->handle)
            return;
    std::abort();
}

uint32_t Ticks()
{
    return g_ticks;
}

uint32_t Word(const std::vector<uint8_t>& b, size_t at)
{
    return static_cast<uint32_t>(b[at]) | static_cast<uint32_t>(b[at + 1]) << 8 |
           static_cast<uint32_t>(b[at + 2]) << 16 | static_cast<uint32_t>(b[at + 3]) << 24;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2)
        return 0;
    const size_t tableSize = std::min<size_t>(data[0] | data[1] << 8, size - 2);
    // Exact-size copies: a read past either image is the sanitizer's finding.
    std::vector<uint8_t> table(data + 2, data + 2 + tableSize);
    std::vector<uint8_t> phrases(data + 2 + tableSize, data + size);

    // Each set gets its own exact-size copy too.
    std::vector<std::vector<uint8_t>> sets;
    if (phrases.size() >= 4)
    {
        const uint32_t count = std::min<uint32_t>(Word(phrases, 0), 64);
        size_t at = 4;
        for (uint32_t i = 0; i < count && phrases.size() - at >= 4; ++i)
        {
            const uint32_t n = Word(phrases, at);
            at += 4;
            if (n > phrases.size() - at)
                break;
            sets.emplace_back(phrases.begin() + at, phrases.begin() + at + n);
            at += (static_cast<size_t>(n) + 3) & ~size_t{3};
            at = std::min(at, phrases.size());
        }
    }

    SPCHALLOCATOR allocator{Alloc, Free};
    SPCH_setallocator(&allocator);
    if (SPCH_init(OnSample, 1, SPCH_bytesfor(22050, 16, 1)) != 1)
        std::abort();
    SPCH_callbacks()->time = Ticks;
    g_ticks = 0;
    constexpr uint32_t kCapacity = 16;
    std::vector<uint8_t> registry(SPCH_registrybytes(kCapacity));
    SPCH_setregistry(kCapacity, registry.data());
    g_handles.clear();
    for (auto& set : sets)
    {
        const bool fits = SPCH_checkphrases(set.data(), static_cast<uint32_t>(set.size()));
        const int32_t h = SPCH_registerphrases(set.data(), static_cast<uint32_t>(set.size()));
        if (h >= 0)
        {
            if (!fits)
                std::abort(); // registered an image its own check refuses
            g_handles.push_back(h);
        }
    }
    const bool tableFits = SPCH_checktable(table.data(), static_cast<uint32_t>(table.size()));
    const int32_t added = SPCH_addtable(table.data(), static_cast<uint32_t>(table.size()), 0);
    if (added == 1 && !tableFits)
        std::abort();

    if (added == 1)
    {
        SPCHEVENTID events[4] = {SPCH_eventid(1, 2, 5), SPCH_eventid(1, 2, 6), 0, 0};
        if (size >= 10)
        {
            std::memcpy(&events[2], data + size - 8, 4);
            std::memcpy(&events[3], data + size - 4, 4);
        }
        for (int step = 0; step < 100; ++step)
        {
            g_ticks = static_cast<uint32_t>(step);
            if (step % 25 == 0)
                for (SPCHEVENTID e : events)
                    SPCH_request(e, 2, static_cast<uint32_t>(step), 1u);
            for (int32_t ch = 0; ch < kSpchChannels; ++ch)
                SPCH_update(ch);
        }
    }
    for (int32_t h : g_handles)
        SPCH_unregisterphrases(h);
    SPCH_shutdown();
    SPCH_setallocator(nullptr);
    if (g_blocks != 0)
        std::abort();
    return 0;
}
