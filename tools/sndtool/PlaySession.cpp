/*
 * Runs a playing command's engine on the null device and turns what the device kept into a WAV
 * file. The calls go in order: start, a series of step calls, finish, then write and printStats.
 * Rate and channel count are read back from the engine in startOutput and reused when frames are
 * counted and written. A stop signal shortens the result instead of failing it. ParsePlayOption
 * fills the settings such a session is built from.
 */
#include "PlaySession.h"

#include "datawriters/WavFile.h"

#include "Host/Files.h"
#include "Host/Window.h"
#include "LowLevel/File.h"
#include "SoundEngine/SndRaw.h"
#include "SoundEngine/SndStrm.h"
#include "SoundEngine/SndVStrm.h"
#include "SoundEngine/Snd_local.h"

#include "SndToolFiles.h"
#include "ToolMessages.h"

#include <cstdio>
#include <thread>

namespace sndtool
{

void CatchStopSignals()
{
    host::InstallQuitSignals();
}

bool StopRequested()
{
    return host::QuitSignalPending();
}

// device_ is handed a reference to stepped_, so stepped_ has to stay declared before device_ in
// the class.
PlaySession::PlaySession(const PlaySettings& settings)
    : settings_(settings), stepped_(host::ScriptedSoundClock::Mode::Stepped),
      device_(settings.realClock ? host::systemSoundClock() : static_cast<host::SoundClock&>(stepped_))
{
}

PlaySession::~PlaySession()
{
    finish();
}

int PlaySession::start()
{
    startOutput();
    // 8 MiB (8388608 bytes) that the engine lives in until SND_shutdown, so block_ must not be
    // resized or released while running_ is true.
    block_.assign(8u << 20, 0);
    if (const SNDERR r = SND_init(block_.data(), static_cast<uint32_t>(block_.size()), 0); r < 0)
    {
        std::fprintf(stderr, "%s: SND_init failed: %d\n", tool::ToolName(), r);
        return 3;
    }
    FILESYS_init(64, 0, 64);
    host::FilesSetDataRoot("/");
    // Set only once both the engine and the file library are up, so after a failed SND_init finish
    // does nothing and returns 0.
    running_ = true;
    return 0;
}

void PlaySession::startOutput()
{
    // The same choice as in the constructor: device and engine have to follow one clock.
    host::SoundClock* clock =
        settings_.realClock ? &host::systemSoundClock() : static_cast<host::SoundClock*>(&stepped_);
    SNDOUT_sethost(&device_);
    SNDOUT_setclock(clock);
    // In real time a service thread drives the output; on the stepped clock there is none, and
    // step makes each pass itself.
    SNDOUT_usethread(settings_.realClock);
    device_.keepFrames(true);
    SNDCONFIG c;
    SND_getconfig(&c);
    c.outputRate = static_cast<uint16_t>(settings_.rate);
    c.channels = static_cast<uint8_t>(settings_.channels);
    c.lfe = 0;
    c.softVoices = 32;
    c.quality = static_cast<uint8_t>(settings_.quality);
    SND_setconfig(&c);
    // Read back because the engine's settings, not the requested ones, decide how kept samples
    // divide into frames and which rate goes into the WAV header.
    SND_getconfig(&c);
    rate_ = c.outputRate;
    outChannels_ = c.channels + c.lfe;
    elapsedMs_ = 0;
    wall_ = std::chrono::steady_clock::now();
}

int64_t PlaySession::firstVoiceFrame()
{
    const SNDOUTSTATS& stats = SNDOUT_stats();
    // -1 means no voice was heard and is passed on as it is, without the delay added.
    return stats.firstVoiceFrame < 0 ? -1 : stats.firstVoiceFrame + SNDRAW_resamplerdelay();
}

void PlaySession::settle(STRMREADER* reader)
{
    // Spins with a yield rather than sleeping, and returns at once for a null reader.
    while (reader != nullptr && STRM_busy(reader))
        std::this_thread::yield();
}

void PlaySession::step(STRMREADER* reader)
{
    step(reader, {});
}

void PlaySession::step(STRMREADER* reader, const std::function<void()>& beforeMix)
{
    settle(reader);
    if (settings_.realClock)
    {
        // The deadline is counted from wall_, not from now, so a late step does not push back
        // those after it: with elapsedMs_ at 30 it sleeps until wall_ + 40 ms.
        std::this_thread::sleep_until(wall_ + std::chrono::milliseconds(elapsedMs_ + 10));
        if (beforeMix)
            beforeMix();
    }
    else
    {
        if (beforeMix)
            beforeMix();
        // 10000 us is the 10 ms step; the clock moves first so that the pass sees the new time.
        stepped_.advanceUs(10000);
        SNDOUT_pass();
    }
    elapsedMs_ += 10;
}

uint64_t PlaySession::played() const
{
    // Multiplies before dividing to keep the fraction: 250 ms at 44100 Hz gives 11025 frames.
    return settings_.realClock ? elapsedMs_ * rate_ / 1000 : device_.consumedFrames();
}

SNDERR PlaySession::finish()
{
    if (!running_)
        return 0;
    // Cleared first, so a later call, such as the destructor's, returns 0 without a second
    // shutdown. Only the first call yields the heap peak, which the caller must keep for
    // printStats.
    running_ = false;
    const SNDERR peak = SND_shutdown();
    FILESYS_shutdown();
    return peak;
}

uint64_t PlaySession::framesToWrite(uint64_t frames) const
{
    if (!StopRequested())
        return frames;
    // keptFrames holds interleaved samples, so 88200 of them in stereo are 44100 frames.
    const uint64_t have = device_.keptFrames().size() / static_cast<size_t>(outChannels_);
    return have < frames ? have : frames;
}

int PlaySession::write(const std::string& out, uint64_t frames)
{
    const std::vector<int16_t> kept = device_.keptFrames();
    const uint64_t have = kept.size() / static_cast<size_t>(outChannels_);
    // Being short is accepted only after a stop; otherwise it ends in exit code 4 below. Surplus
    // frames are left out of the file.
    if (StopRequested() && have < frames)
        frames = have;
    if (have < frames)
    {
        std::fprintf(stderr, "%s: the device played %llu of %llu frames\n", tool::ToolName(),
                     static_cast<unsigned long long>(have), static_cast<unsigned long long>(frames));
        return 4;
    }
    std::string error;
    if (!WavWrite(out, kept.data(), frames, outChannels_, rate_, &error))
    {
        std::fprintf(stderr, "%s: %s\n", tool::ToolName(), error.c_str());
        return 4;
    }
    return 0;
}

void PlaySession::printStats(uint64_t frames, SNDERR peak) const
{
    const SNDOUTSTATS& stats = SNDOUT_stats();
    const long long first = firstVoiceFrame();
    std::printf("frames_out=%llu\n", static_cast<unsigned long long>(frames));
    std::printf("first_voice_frame=%lld\n", first);
    std::printf("late_refills=%llu\n", static_cast<unsigned long long>(stats.lateRefills));
    std::printf("sound_starts=%llu\n", static_cast<unsigned long long>(SNDSTRM_soundstarts()));
    std::printf("requests_done=%llu\n", static_cast<unsigned long long>(SNDSTRM_requestsdone()));
    std::printf("stream_underruns=%llu\n", static_cast<unsigned long long>(SNDVSTRM_underruns()));
    std::printf("heap_peak_percent=%d\n", peak);
}

// Each value is checked before its setting is written, so a refused option leaves *play and *pan
// unchanged.
int ParsePlayOption(const std::string& option, const std::string& value, const char* command,
                    uint32_t minRate, uint32_t maxRate, PlaySettings* play, uint32_t* pan)
{
    int64_t n = 0;
    if (option == "--pan")
    {
        if (!ParseNumber(value, 0, 0xFFFF, &n))
            return tool::UsageError("--pan wants a 16-bit angle");
        *pan = static_cast<uint32_t>(n);
    }
    else if (option == "--rate")
    {
        if (!ParseNumber(value, minRate, maxRate, &n))
            return tool::UsageError(minRate <= 1 ? std::string("--rate wants a positive number of Hz")
                                                 : "--rate wants " + std::to_string(minRate) + ".." +
                                                       std::to_string(maxRate));
        play->rate = static_cast<uint32_t>(n);
    }
    else if (option == "--channels")
    {
        // 3 and 5 lie inside the parsed range and have to be refused separately.
        if (!ParseNumber(value, 1, 6, &n) || n == 3 || n == 5)
            return tool::UsageError("--channels wants 1, 2, 4 or 6");
        play->channels = static_cast<int>(n);
    }
    else if (option == "--quality")
    {
        if (!ParseNumber(value, 0, 100, &n))
            return tool::UsageError("--quality wants 0..100");
        play->quality = static_cast<int>(n);
    }
    else if (option == "--clock")
    {
        if (value != "virtual" && value != "real")
            return tool::UsageError("--clock wants virtual or real");
        play->realClock = value == "real";
    }
    else if (option == "--backend")
    {
        // Nothing is stored, since a PlaySession has no other device to choose.
        if (value != "null")
            return tool::UsageError(std::string(command) +
                                    " plays on the null back end only (--backend null)");
    }
    else
        return 0;
    return 1;
}

} // namespace sndtool
