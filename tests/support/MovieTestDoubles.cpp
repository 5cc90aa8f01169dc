// Test doubles for the movie player.
#include "support/MovieTestDoubles.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace movietest
{
namespace
{
// The player's callbacks are plain function pointers, so the state they share lives in these
// globals. The MovieHarness constructor resets it for each test.
MemoryFiles g_files;
Allocations g_allocs;
ScriptedAudio g_audio;
MovieHarness* g_harness = nullptr;

void* Open(const char*)
{
    // Failed attempts count too. The handle is the one global object, so opening again rewinds it
    // for earlier holders as well.
    ++g_files.opens;
    if (g_files.openFails)
        return nullptr;
    g_files.position = 0;
    return &g_files;
}
int Read(void* h, void* buffer, int bytes)
{
    MemoryFiles& f = *static_cast<MemoryFiles*>(h);
    // The inner min keeps the subtraction from wrapping when a seek has gone past the end; such a
    // read returns 0.
    std::size_t n =
        std::min<std::size_t>(std::size_t(bytes), f.data.size() - std::min(f.position, f.data.size()));
    // From the given position on, reads deliver half of what they could: 100 bytes become 50. A
    // one-byte read stays whole, because 0 would look like the end of the file.
    if (f.shortReadsAfter >= 0 && f.position >= std::size_t(f.shortReadsAfter) && n > 1)
        n /= 2;
    if (n > 0)
        std::memcpy(buffer, f.data.data() + f.position, n);
    f.position += n;
    return static_cast<int>(n);
}
int Seek(void* h, long offset, int origin)
{
    MemoryFiles& f = *static_cast<MemoryFiles*>(h);
    // Origins follow the C library: 0 from the start, 1 from the current position, otherwise from
    // the end. A target before the start is refused and the position stays.
    const long base = origin == 0 ? 0 : origin == 1 ? long(f.position) : long(f.data.size());
    if (base + offset < 0)
        return -1;
    f.position = std::size_t(base + offset);
    return 0;
}
void Close(void*)
{
    ++g_files.closes;
}
int Ready(void*)
{
    return 1;
}
const MovieFileCallbacks kFiles = {Open, Read, Read, Seek, Close, Ready};

int HostEnter()
{
    return g_harness ? g_harness->enterResult : 0;
}
void HostRegister(int (*tick)(void*), void* data)
{
    // The scripted clock keeps the timer callback and calls it from Sleep, so ticks come on the
    // sleeping thread and only while time advances.
    g_harness->clock.tick = tick;
    g_harness->clock.tickData = data;
}
void HostUnregister()
{
    g_harness->clock.tick = nullptr;
    ++g_harness->unregisters;
}
int HostLeave()
{
    return 0;
}
std::uintptr_t HostValue()
{
    return 0;
}
int HostRate()
{
    return g_harness->ticksPerSecond;
}
const MovieHostCallbacks kHost = {HostEnter, HostRegister, HostUnregister, HostLeave, HostValue, HostRate};

// An audio table the player only checks for presence; the scripted path does the work.
int AOpen(void*, int)
{
    return 1;
}
int AStart(void*)
{
    return 1;
}
void ANone(void*) {}
void AFloat(void*, float) {}
void ARate(void*, int) {}
int AFree(void*)
{
    return 32768;
}
void AWrite(void*, const void*, int) {}
void ASilence(void*, int) {}
int ABuffer(void*)
{
    return 0;
}
const MovieAudioCallbacks kAudioTable = {AOpen, AStart, ANone,  ANone,    AFloat, AFloat,
                                         ARate, AFree,  AWrite, ASilence, ABuffer};
// Only its address is used, as a non-null audio handle.
int g_audioHandle = 0;

int PathRead(MOVPLAYCTX* ctx, std::uint32_t n)
{
    std::vector<std::uint8_t> payload(n);
    const int got = MOVPLAY_readfile(ctx, payload.data(), int(n));
    // The result tells the cases apart: -1 at the end of the file, -2 for a cut packet or a full
    // ring, 2 when audio was queued.
    if (got == 0)
    {
        ctx->endOfFile = true;
        return -1;
    }
    if (std::uint32_t(got) < n)
        return -2;
    const std::uint32_t out = MOVPLAY_audiooutputsize(ctx, n);
    std::uint32_t offset = 0;
    if (!MOVPLAY_audioroom(ctx, out, &offset))
        return -2;
    std::int16_t first = 0;
    // Bytes 4 and 5 of the payload are the first sample, low byte first: 0x34, 0x12 gives 0x1234.
    // Tests recognise packets by it, as the ring itself is filled with silence.
    if (n >= 6)
        first = static_cast<std::int16_t>(payload[4] | (payload[5] << 8));
    g_audio.firstSamples.push_back(first);
    std::memset(ctx->audioRing + offset, 0, out);
    MOVPLAY_queueaudio(ctx, offset, out);
    return 2;
}
int PathStart(MOVPLAYCTX*)
{
    ++g_audio.starts;
    return g_audio.startOk ? 1 : 0;
}
void PathStop(MOVPLAYCTX*)
{
    ++g_audio.stops;
}
int PathTick(void* data)
{
    MOVPLAYCTX* ctx = static_cast<MOVPLAYCTX*>(data);
    if (ctx->audioRunning.load() && !g_audio.stall)
    {
        // The read index only grows, and the remainder maps it to a slot.
        MovieQueueEntry& e = ctx->audioQueue[ctx->audioReadIndex.load() % ctx->capacity];
        if (ctx->audioPending.load() > 0 && e.full.load())
        {
            // The entry's fields are read before full is cleared, since clearing it gives the slot
            // back for reuse.
            g_audio.submitted.push_back(e.kindOrBlock);
            ctx->audioClock.store(std::int32_t(e.sequence));
            e.full.store(false);
            ctx->audioReadIndex.fetch_add(1);
            ctx->audioPending.fetch_sub(1);
        }
        else
            ctx->audioClock.fetch_add(1);
        // A jump set by a test is applied once, on the next tick with running audio, and then
        // cleared.
        ctx->audioClock.fetch_add(g_audio.clockJump);
        g_audio.clockJump = 0;
    }
    // A stall freezes the millisecond count together with the audio clock. Without one, the count
    // goes on even when audio is not running.
    if (!g_audio.stall)
        MOVPLAY_countms(ctx);
    return 0;
}
const MovieAudioPath kPath = {PathRead, PathStart, PathStop, PathTick};

std::vector<std::uint8_t>* g_out = nullptr;
// The frame callback takes no arguments, so it finds the parameters here; Play or Bind must set
// them first.
MOVPLAYPARAMS* g_params = nullptr;
int FrameCallback()
{
    MovieHarness* h = g_harness;
    const MOVPLAYPARAMS* p = g_params;
    // Negative sizes count as 0, and the copy below is limited to the output buffer's size.
    const std::size_t bytes = std::size_t(std::max(p->pitch, 0)) * std::size_t(std::max(p->frameHeight, 0));
    const std::uint8_t* a = static_cast<const std::uint8_t*>(p->outputA);
    h->shown.emplace_back(a, a + std::min(bytes, p->outputSize));
    h->sleepsAtFrame.push_back(h->clock.sleeps2);
    // stopAfter is a zero-based frame index: with 2, the third frame is still recorded and then
    // returns 1.
    return int(h->shown.size()) - 1 == h->stopAfter ? 1 : 0;
}
void Record(const char* text)
{
    g_harness->messages.emplace_back(text);
}
} // namespace

MemoryFiles& Files()
{
    return g_files;
}
const MovieFileCallbacks* FileCallbacks()
{
    return &kFiles;
}
Allocations& Allocs()
{
    return g_allocs;
}

void* Alloc(std::size_t n)
{
    // Calls count from 1, so failAt 1 refuses the first. A refused call does not raise live, which
    // therefore returns to 0 when each block is freed.
    ++g_allocs.calls;
    if (g_allocs.calls == g_allocs.failAt)
        return nullptr;
    ++g_allocs.live;
    return std::malloc(n);
}
void Free(void* p)
{
    if (p)
        --g_allocs.live;
    std::free(p);
}

void MovieClock::Sleep(std::uint32_t ms)
{
    (ms == 0 ? sleeps0 : sleeps2) += 1;
    // Time moves one millisecond at a time so that ticks fall on multiples of 10 inside a long
    // sleep: from 8, a sleep of 25 ends at 33 and ticks at 10, 20 and 30. The callback is checked
    // at each step, as a tick may unregister it.
    for (std::uint32_t i = 0; i < ms; ++i)
    {
        ++now;
        if (now % 10 == 0 && tick && timerRuns)
            tick(tickData);
    }
}

MovieHarness::MovieHarness()
{
    // One harness may exist at a time, because the callbacks reach it through this single pointer.
    g_harness = this;
    g_files = MemoryFiles{};
    g_allocs = Allocations{};
    g_audio = ScriptedAudio{};
    host::SetTime(&clock);
    MOVPLAY_setmessagehook(Record);
    MOVPLAY_setaudiopath(nullptr);
}

MovieHarness::~MovieHarness()
{
    MOVPLAY_setaudiopath(nullptr);
    // The message hook is removed before g_harness is cleared, since Record uses that pointer
    // unchecked.
    MOVPLAY_setmessagehook(nullptr);
    host::SetTime(nullptr);
    g_harness = nullptr;
}

MOVPLAYPARAMS MovieHarness::Params(std::vector<std::uint8_t>& out)
{
    MOVPLAYPARAMS p{};
    p.flags = 0x840983;
    // The parameters point into out, so it must outlive them and must not be resized afterwards.
    p.outputA = p.outputB = out.data();
    p.outputSize = out.size();
    p.frameCallback = FrameCallback;
    p.host = &kHost;
    p.files = &kFiles;
    p.alloc = Alloc;
    p.free = Free;
    p.audio = &kAudioTable;
    p.audioHandle = &g_audioHandle;
    p.queueEntries = 24;
    p.videoRingSize = 1536000;
    p.audioRingSize = 307200;
    p.redBits = p.greenBits = p.blueBits = 8;
    p.redShift = 16;
    p.greenShift = 8;
    p.blueShift = 0;
    p.bitsPerPixel = 32;
    g_out = &out;
    return p;
}

void MovieHarness::Bind(MOVPLAYPARAMS& p)
{
    // Serves tests that drive the player without Play. The structure must stay alive while frames
    // can arrive.
    g_params = &p;
}

int MovieHarness::Play(MOVPLAYPARAMS& p)
{
    g_params = &p;
    shown.clear();
    MOVPLAY_open("movie", nullptr, &p);
    // Returns the number of frames shown; the result of the open call is not passed on.
    return int(shown.size());
}

MovieHarness* Harness()
{
    return g_harness;
}
ScriptedAudio& Audio()
{
    return g_audio;
}
void InstallScriptedAudio(bool on)
{
    // Has to follow the harness's construction, which resets the audio state and removes the path.
    g_audio.installed = on;
    MOVPLAY_setaudiopath(on ? &kPath : nullptr);
}

} // namespace movietest
