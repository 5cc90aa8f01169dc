// The engine session the playing commands of the sound tools share: the null device kept frame by
// frame, on the stepped clock (10 ms a step, so outputs are the same from run to run) or in real
// time, the engine on a block of its own and the file library, the WAV output and the counters.
#pragma once

#include "Host/Null/NullSound.h"
#include "Host/SoundClock.h"
#include "SoundEngine/Snd.h"
#include "SoundEngine/SndReq.h"

#include "ToolArgs.h"

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace sndtool
{

// The output every playing command renders.
struct PlaySettings
{
    uint32_t rate = 44100;
    int channels = 2;
    int quality = 25;
    bool realClock = false;
};

// The output option rows of every playing command (tone, play, bank play, stream, music, speech),
// one fragment each command's table joins; the back-end row differs between them.
inline constexpr std::array<tool::Option, 5> kOutputOptions = {{
    {"--pan", "ANGLE", "16-bit angle, decimal or 0x hex: 0 ahead, 0x4000 right, 0xC000 left (default 0)"},
    {"--rate", "HZ", "output rate (default 44100)"},
    {"--channels", "1|2|4|6", "output channels (default 2; 6 = five main + LFE)"},
    {"--quality", "Q", "resampling quality 0..100 (default 25)"},
    {"--clock", "virtual|real",
     "the null back end's clock: stepped, the same output every run, or real time "
     "(default virtual)"},
}};
// The back-end row of the commands that play on the null device only.
inline constexpr std::array<tool::Option, 1> kNullBackendOption = {{
    {"--backend", "null", "the null device, the only one this command plays on"},
}};
inline constexpr std::array<tool::Option, 1> kStatsOption = {{
    {"--stats", nullptr, "key=value lines on standard output"},
}};

// The output options as stream, music and speech read them (numbers in the strtoll form): --pan,
// --rate (within MINRATE..MAXRATE), --channels, --quality, --clock, and --backend, which takes only
// "null" (COMMAND names the command in that refusal). Returns 1 when OPTION is one of them and
// VALUE was taken, 0 when it is none of them, or the wrong-use status after its line.
int ParsePlayOption(const std::string& option, const std::string& value, const char* command,
                    uint32_t minRate, uint32_t maxRate, PlaySettings* play, uint32_t* pan);

// SIGINT and SIGTERM during a play. From CatchStopSignals on either signal only sets a flag, which
// the playing loops read at each service step (StopRequested); the loop then ends as if the output
// were complete, and the WAV file holds the frames played until then.
void CatchStopSignals();
bool StopRequested();

// The engine a playing command (stream, speech) runs on: the null device kept frame by frame, on the
// stepped clock (10 ms a step, so outputs are the same from run to run) or in real time; the engine
// on a block of its own; and the file library rooted at "/".
class PlaySession
{
public:
    explicit PlaySession(const PlaySettings& settings);
    PlaySession(const PlaySession&) = delete;
    PlaySession& operator=(const PlaySession&) = delete;
    ~PlaySession();

    // Starts the engine and the file library: 0, or exit code 3 with the reason printed.
    int start();
    // Sets up only the output: device, clock, service thread and the engine's output settings;
    // for a caller that starts the engine and the file library itself.
    void startOutput();
    // One 10 ms step: waits until `reader` (when given) has no read in flight, then runs one output
    // pass on the stepped clock, or sleeps until the next 10 ms of real time have passed.
    void step(STRMREADER* reader);
    // The same step; `beforeMix` runs where the step's output is about to be mixed: before the
    // pass on the stepped clock, after the sleep in real time.
    void step(STRMREADER* reader, const std::function<void()>& beforeMix);
    // Waits until `reader` (when given) has no read in flight, so what a step queued is read before
    // the engine is served, whatever the file workers' speed.
    void settle(STRMREADER* reader);
    uint64_t elapsedMs() const { return elapsedMs_; }
    // Frames heard so far: the device's on the stepped clock, the elapsed time's in real time.
    uint64_t played() const;
    // Frames the device has consumed.
    uint64_t consumed() const { return device_.consumedFrames(); }
    uint32_t rate() const { return rate_; }
    // Shuts the engine and the file library down; the engine's heap peak in percent.
    SNDERR finish();
    // FRAMES, or after a stop (StopRequested) as many of them as the device played: what write
    // puts in the file.
    uint64_t framesToWrite(uint64_t frames) const;
    // After finish: writes the first framesToWrite(frames) frames to `out`; 0, or exit code 4 with
    // the reason printed.
    int write(const std::string& out, uint64_t frames);
    // The output frame where the first voice was heard (the resampler's delay counted), -1 none.
    static int64_t firstVoiceFrame();
    // After finish: the counters of --stats.
    void printStats(uint64_t frames, SNDERR peak) const;

private:
    PlaySettings settings_;
    host::ScriptedSoundClock stepped_;
    host::NullSound device_;
    std::vector<uint8_t> block_;
    uint32_t rate_ = 44100;
    int outChannels_ = 2;
    uint64_t elapsedMs_ = 0;
    bool running_ = false;
    std::chrono::steady_clock::time_point wall_;
};

} // namespace sndtool
