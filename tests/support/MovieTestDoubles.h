// Test doubles for the movie player: in-memory files that can return short reads, allocation hooks
// that count and can fail on the Nth call, a scripted clock that fires the movie's timer tick every
// 10 ms of script time, a host table over it, and a scripted audio path that queues 16-bit PCM blocks
// as the player's audio entries, records the blocks it was handed and can be told to fail or stall.
#pragma once

#include "Host/Time.h"
#include "MovieSystem/PC/MoviePlayer/MovieContext.h"

#include <cstdint>
#include <string>
#include <vector>

namespace movietest
{

// Files: one in-memory file at a time.
struct MemoryFiles
{
    std::vector<std::uint8_t> data;
    std::size_t position = 0;
    int shortReadsAfter = -1; // when >= 0, reads after this many bytes return half of what was asked
    int opens = 0, closes = 0;
    bool openFails = false;
};
MemoryFiles& Files();
const MovieFileCallbacks* FileCallbacks();

// Allocation hooks.
struct Allocations
{
    int calls = 0;
    int failAt = -1; // the call (1-based) that fails; -1 none
    int live = 0;
};
Allocations& Allocs();
void* Alloc(std::size_t n);
void Free(void* p);

// The clock: Sleep(ms) moves script time; every 10 ms crossed fires the registered tick.
class MovieClock final : public host::Time
{
public:
    std::uint32_t Milliseconds() override { return static_cast<std::uint32_t>(now); }
    std::uint64_t CycleCounter() override { return now * 1000000; }
    std::uint64_t CycleRate() override { return 1000000000; }
    std::uint64_t PerfCounter() override { return now * 1000000; }
    std::uint64_t PerfFrequency() override { return 1000000000; }
    void Sleep(std::uint32_t ms) override;
    bool TimerCaps() override { return false; }
    std::uint32_t BeginPeriod(std::uint32_t) override { return 0; }
    void EndPeriod(std::uint32_t) override {}
    std::uint32_t ArmOneShot(std::uint32_t, host::OneShotCallback, void*) override { return 0; }
    void CancelOneShot(std::uint32_t) override {}

    std::uint64_t now = 0;
    int sleeps0 = 0, sleeps2 = 0;
    int (*tick)(void*) = nullptr;
    void* tickData = nullptr;
    bool timerRuns = true; // false: the host's timer never fires
};

// Installs the clock, the host table and (optionally) the scripted audio path for one test.
class MovieHarness
{
public:
    MovieHarness();
    ~MovieHarness();
    MovieHarness(const MovieHarness&) = delete;
    MovieHarness& operator=(const MovieHarness&) = delete;

    // A parameter block like the game's, over `out` (width x height x 4 bytes at most).
    MOVPLAYPARAMS Params(std::vector<std::uint8_t>& out);
    // Makes the frame callback record for this block (Play does it too).
    void Bind(MOVPLAYPARAMS& p);
    // Plays the file in Files() inline; returns the frames the callback saw.
    int Play(MOVPLAYPARAMS& p);

    MovieClock clock;
    std::vector<std::string> messages;
    std::vector<std::vector<std::uint8_t>> shown; // the output buffer at each frame callback
    std::vector<int> sleepsAtFrame;               // 2 ms sleeps so far at each frame callback
    int stopAfter = -1;                           // the callback returns 1 on this frame (0-based)
    int ticksPerSecond = 100;
    int enterResult = 0;
    int unregisters = 0;
};
MovieHarness* Harness();

// The scripted audio path.
struct ScriptedAudio
{
    bool installed = false;
    bool startOk = true;
    int starts = 0, stops = 0;
    std::vector<std::int16_t> firstSamples; // first left sample of every block read, in order
    std::vector<std::uint32_t> submitted;   // block numbers handed to the output by the tick
    int clockJump = 0;                      // added to the audio clock on the next tick
    bool stall = false;                     // the tick hands out nothing and the clock stands still
};
ScriptedAudio& Audio();
void InstallScriptedAudio(bool on);

} // namespace movietest
