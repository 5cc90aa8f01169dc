// sndtool: plays generated or loaded signals through the sound engine's real path (voices, mixer,
// output driver, service thread) into a WAV file, prints pan tables, and cycles the engine to check
// for leaks.
#include "SndToolFiles.h"
#include "ToolMessages.h"
#include "SndToolBackend.h"
#include "BankCommand.h"
#include "MusicCommand.h"
#include "SndSignals.h"
#include "SpeechCommand.h"
#include "StreamCommand.h"
#include "datawriters/WavFile.h"

#include "Host/Null/NullSound.h"
#include "Host/Sdl/SdlSound.h"
#include "Host/SoundClock.h"
#include "SoundEngine/SndRaw.h"
#include "SoundEngine/Snd_local.h"

#include <charconv>
#include <chrono>
#include <cmath>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace
{

const char kUsage[] =
    "sndtool tone --freq HZ --seconds S --out FILE.wav [common] [--amplitude A] [--source-rate HZ]\n"
    "sndtool play --in FILE.wav --out FILE.wav [--seconds S] [common]\n"
    "sndtool pantable [--channels 1|2|4|5]\n"
    "sndtool cycle --count N [--backend null|sdl]\n"
    "common: --pan DIR          16-bit angle, decimal or 0x hex: 0 ahead, 0x4000 right, 0xC000 left\n"
    "                           (default 0; mono sources only)\n"
    "        --voices N         identical sounds started together, 1..128 (default 1; tone only)\n"
    "        --rate HZ          output rate (default 44100)\n"
    "        --channels 1|2|4|6 output channels (default 2; 6 = five main + LFE)\n"
    "        --quality Q        resampling quality 0..100 (default 25)\n"
    "        --backend null|sdl (default null)\n"
    "        --clock virtual|real  null back end only (default virtual)\n"
    "        --stats            key=value lines on standard output\n"
    "--amplitude: peak as a fraction of full scale, 0 < A <= 1 (default 0.5)\n"
    "--source-rate: rate the tone is generated at (default: the output rate)\n";

constexpr uint32_t kBlockBytes = 4u << 20;

struct Options
{
    std::string command;
    double freq = 0;
    bool haveFreq = false;
    double seconds = 0;
    bool haveSeconds = false;
    std::string in, out;
    double amplitude = 0.5;
    uint32_t sourceRate = 0;
    uint32_t pan = 0;
    int voices = 1;
    uint32_t rate = 44100;
    int channels = -1;
    int quality = 25;
    std::string backend = "null";
    std::string clock = "virtual";
    bool stats = false;
    long count = -1;
};

int usageError(const std::string& message)
{
    return tool::UsageError(message);
}

// Parses the command line; returns 0, or the exit code of a usage error (after printing it).
int parse(int argc, char** argv, Options& o)
{
    if (argc < 2)
        return usageError("no command given");
    o.command = argv[1];
    if (o.command == "--help" || o.command == "-h")
        return -1;
    if (o.command != "tone" && o.command != "play" && o.command != "pantable" && o.command != "cycle")
        return usageError(o.command[0] == '-' ? "unknown option " + o.command
                                              : "unknown command '" + o.command + "'");
    for (int i = 2; i < argc; ++i)
    {
        const std::string a = argv[i];
        if (a == "--help" || a == "-h")
            return -1;
        if (a == "--stats")
        {
            o.stats = true;
            continue;
        }
        if (i + 1 >= argc)
            return usageError("option " + a + " needs a value");
        const std::string v = argv[++i];
        uint64_t u = 0;
        if (a == "--freq")
        {
            if (!sndtool::ParseDouble(v, &o.freq) || o.freq <= 0)
                return usageError("--freq wants a positive number of Hz");
            o.haveFreq = true;
        }
        else if (a == "--seconds")
        {
            if (!sndtool::ParseDouble(v, &o.seconds) || o.seconds <= 0 || o.seconds > 3600)
                return usageError("--seconds wants a positive number up to 3600");
            o.haveSeconds = true;
        }
        else if (a == "--out")
            o.out = v;
        else if (a == "--in")
            o.in = v;
        else if (a == "--amplitude")
        {
            if (!sndtool::ParseDouble(v, &o.amplitude) || !(o.amplitude > 0 && o.amplitude <= 1))
                return usageError("--amplitude wants 0 < A <= 1");
        }
        else if (a == "--source-rate")
        {
            if (!sndtool::ParseUnsigned(v, 65535, &u) || u == 0)
                return usageError("--source-rate wants 1..65535 Hz");
            o.sourceRate = static_cast<uint32_t>(u);
        }
        else if (a == "--pan")
        {
            if (!sndtool::ParseUnsigned(v, 0xFFFF, &u))
                return usageError("--pan wants a 16-bit angle (decimal or 0x hex)");
            o.pan = static_cast<uint32_t>(u);
        }
        else if (a == "--voices")
        {
            if (!sndtool::ParseUnsigned(v, 128, &u) || u == 0)
                return usageError("--voices wants 1..128");
            o.voices = static_cast<int>(u);
        }
        else if (a == "--rate")
        {
            if (!sndtool::ParseUnsigned(v, 10000000, &u) || u == 0)
                return usageError("--rate wants a positive number of Hz");
            // The engine clamps the rate to what it accepts; the field holds at most 65535.
            o.rate = static_cast<uint32_t>(u > 65535 ? 65535 : u);
        }
        else if (a == "--channels")
        {
            if (!sndtool::ParseUnsigned(v, 6, &u))
                return usageError("--channels wants 1, 2, 4 or 6");
            o.channels = static_cast<int>(u);
        }
        else if (a == "--quality")
        {
            if (!sndtool::ParseUnsigned(v, 100, &u))
                return usageError("--quality wants 0..100");
            o.quality = static_cast<int>(u);
        }
        else if (a == "--backend")
        {
            if (v != "null" && v != "sdl")
                return usageError("--backend wants null or sdl");
            o.backend = v;
        }
        else if (a == "--clock")
        {
            if (v != "virtual" && v != "real")
                return usageError("--clock wants virtual or real");
            o.clock = v;
        }
        else if (a == "--count")
        {
            if (!sndtool::ParseUnsigned(v, 1000000, &u))
                return usageError("--count wants a number of cycles");
            o.count = static_cast<long>(u);
        }
        else
            return usageError("unknown option " + a);
    }
    if (o.command == "pantable")
    {
        if (o.channels == -1)
            o.channels = 2;
        if (o.channels != 1 && o.channels != 2 && o.channels != 4 && o.channels != 5)
            return usageError("pantable --channels wants 1, 2, 4 or 5");
        return 0;
    }
    if (o.command == "cycle")
    {
        if (o.count < 0)
            return usageError("cycle needs --count N");
        return 0;
    }
    if (o.channels == -1)
        o.channels = 2;
    if (o.channels != 1 && o.channels != 2 && o.channels != 4 && o.channels != 6)
        return usageError("--channels wants 1, 2, 4 or 6");
    if (o.out.empty())
        return usageError(o.command + " needs --out FILE.wav");
    if (o.command == "tone")
    {
        if (!o.haveFreq)
            return usageError("tone needs --freq HZ");
        if (!o.haveSeconds)
            return usageError("tone needs --seconds S");
    }
    else
    {
        if (o.in.empty())
            return usageError("play needs --in FILE.wav");
        if (o.voices != 1)
            return usageError("--voices is for tone only");
    }
    if (o.backend == "sdl" && o.clock != "virtual" && o.clock != "real")
        return usageError("--clock is for the null back end");
    return 0;
}

int countEntries(const char* path)
{
    DIR* d = opendir(path);
    if (!d)
        return -1;
    int n = 0;
    while (dirent* e = readdir(d))
    {
        if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0)
            ++n;
    }
    closedir(d);
    return n;
}

using sndtool::OutputBackend;

int runPlay(const Options& o)
{
    // Sources first, so a bad input is reported before the device is touched.
    WavData wav;
    std::vector<std::vector<float>> planar;
    std::vector<SNDBUFFERPARAMS> buffers;
    int sourceChannels = 1;
    uint32_t sourceRate = o.sourceRate ? o.sourceRate : o.rate;
    uint64_t sourceFrames = 0;
    double seconds = o.seconds;
    if (o.command == "play")
    {
        std::string error;
        if (!WavRead(o.in, &wav, &error))
        {
            std::fprintf(stderr, "sndtool: %s: %s\n", o.in.c_str(), error.c_str());
            return 1;
        }
        sourceChannels = wav.channels;
        sourceRate = wav.rate;
        sourceFrames = wav.samples.size() / static_cast<size_t>(wav.channels);
        SNDSCALEDADD add;
        SNDTOFLOAT toFloat;
        SNDMIX_chooseroutines(SND_processfeatures(), &add, &toFloat);
        planar.assign(static_cast<size_t>(sourceChannels),
                      std::vector<float>(sourceFrames ? sourceFrames : 1));
        std::vector<int16_t> one(sourceFrames ? sourceFrames : 1);
        // A six-channel file is in device order (FL FR C LFE BL BR); the engine's six-channel
        // sounds run FL C FR BL BR LFE. Other counts already match or have no standard order.
        constexpr int kFromWav6[6] = {0, 2, 1, 4, 5, 3};
        for (int c = 0; c < sourceChannels; ++c)
        {
            const int from = sourceChannels == 6 ? kFromWav6[c] : c;
            for (uint64_t f = 0; f < sourceFrames; ++f)
                one[f] = wav.samples[f * static_cast<uint64_t>(sourceChannels) + static_cast<uint64_t>(from)];
            toFloat(static_cast<int32_t>(sourceFrames), one.data(), planar[static_cast<size_t>(c)].data());
            buffers.push_back(SNDBUFFERPARAMS{planar[static_cast<size_t>(c)].data(), sourceFrames});
        }
        if (!o.haveSeconds)
            seconds = static_cast<double>(sourceFrames) / sourceRate + 0.5;
    }
    OutputBackend be;
    be.make(o.backend, o.clock);
    be.keep();
    uint32_t rate = 0;
    int outChannels = 0;
    if (const int started =
            be.start(o.rate, o.channels, o.quality, o.voices > 32 ? o.voices : 32, 0, &rate, &outChannels);
        started != 0)
        return started;
    const uint64_t target = static_cast<uint64_t>(std::llround(seconds * rate));
    SNDTONEPARAMS tone{o.amplitude, o.freq, sourceRate,
                       static_cast<uint64_t>(std::llround((seconds + 1.0) * sourceRate))};
    std::vector<SNDNODEDESC> descs;
    if (o.command == "tone")
        descs.push_back(SNDSIG_tone(&tone));
    else
        for (int ch = 0; ch < sourceChannels; ++ch)
            descs.push_back(SNDSIG_buffer(buffers.data()));
    SNDPARAMS p{};
    SND_defaultparams(&p);
    p.priority = 50;
    p.pan = sourceChannels == 1 ? static_cast<int16_t>(static_cast<uint16_t>(o.pan)) : 0;
    std::vector<SNDHANDLE> handles;
    SND_lock();
    for (int v = 0; v < o.voices; ++v)
    {
        const uint32_t length =
            o.command == "tone" ? static_cast<uint32_t>(tone.frames) : static_cast<uint32_t>(sourceFrames);
        const SNDHANDLE h =
            SNDRAW_play(&p, sourceChannels, sourceRate, length, descs.data(), SNDSIG_position);
        if (h >= 0)
            handles.push_back(h);
    }
    SND_unlock();
    if (be.scripted)
    {
        // Hold the clock once the pass that plays the last wanted frame has run.
        const uint64_t us = (target * 1000000 + rate - 1) / rate;
        be.scripted->holdAfterUs((us / 10000 + 1) * 10000);
        be.scripted->release();
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds + 30.0);
    while (be.consumed() < target && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    SND_lock();
    for (SNDHANDLE h : handles)
        SND_stop(h);
    SND_unlock();
    const SNDERR peak = SND_shutdown();
    const SNDOUTSTATS& stats = SNDOUT_stats();
    const std::vector<int16_t> kept = be.kept();
    const uint64_t have = kept.size() / static_cast<size_t>(outChannels);
    if (have < target)
    {
        std::fprintf(stderr, "sndtool: the device played %llu of %llu frames\n",
                     static_cast<unsigned long long>(have), static_cast<unsigned long long>(target));
        return 4;
    }
    std::string error;
    if (!WavWrite(o.out, kept.data(), target, outChannels, rate, &error))
    {
        std::fprintf(stderr, "sndtool: %s\n", error.c_str());
        return 4;
    }
    if (o.stats)
    {
        const long long first =
            stats.firstVoiceFrame < 0 ? -1 : stats.firstVoiceFrame + SNDRAW_resamplerdelay();
        std::printf("frames_out=%llu\n", static_cast<unsigned long long>(target));
        std::printf("mixed_frames=%llu\n", static_cast<unsigned long long>(stats.framesMixed));
        std::printf("ticks=%llu\n", static_cast<unsigned long long>(stats.ticksTotal));
        std::printf("passes=%llu\n", static_cast<unsigned long long>(stats.passes.load()));
        std::printf("first_voice_frame=%lld\n", first);
        std::printf("late_refills=%llu\n", static_cast<unsigned long long>(stats.lateRefills));
        std::printf("latency_ms=%.1f\n", static_cast<double>(stats.latencyMs));
        std::printf("max_interval_ms=%u\n", stats.maxIntervalMs);
        std::printf("max_interval_at_ms=%u\n", stats.maxIntervalAtMs);
        std::printf("max_lock_wait_us=%u\n", stats.maxLockWaitUs);
        std::printf("max_positions_us=%u\n", stats.maxPositionsUs);
        std::printf("max_fill_us=%u\n", stats.maxFillUs);
        std::printf("max_oversleep_us=%u\n", stats.maxOversleepUs);
        std::printf("heap_peak_percent=%d\n", peak);
    }
    return 0;
}

int runPantable(const Options& o)
{
    host::ScriptedSoundClock clock(host::ScriptedSoundClock::Mode::Stepped);
    host::NullSound device(clock);
    SNDOUT_sethost(&device);
    SNDOUT_setclock(&clock);
    SNDCONFIG c;
    SND_getconfig(&c);
    const int n = o.channels;
    const uint16_t* row = c.speakerAngles[n - 1];
    std::vector<uint8_t> tables(static_cast<size_t>(n) * 256);
    SNDPAN_build(n, row, tables.data());
    std::printf("# speakers");
    for (int k = 0; k < n; ++k)
        std::printf(" 0x%04X", row[k]);
    std::printf("\n");
    for (int i = 0; i < 256; ++i)
    {
        std::printf("%d 0x%04X", i, i * 256);
        for (int k = 0; k < n; ++k)
            std::printf(" %d", tables[static_cast<size_t>(k) * 256 + static_cast<size_t>(i)]);
        std::printf("\n");
    }
    return 0;
}

int runCycle(const Options& o)
{
    OutputBackend be;
    be.make(o.backend, "real");
    std::vector<uint8_t> block(kBlockBytes);
    SNDCONFIG c;
    SND_getconfig(&c);
    auto once = [&]() -> int
    {
        const SNDERR r = SND_init(block.data(), kBlockBytes, 0);
        if (r < 0)
        {
            std::fprintf(stderr, "sndtool: SND_init failed: %d\n", r);
            return 3;
        }
        SND_shutdown();
        return 0;
    };
    if (const int r = once(); r != 0)
        return r;
    const int threadsBefore = countEntries("/proc/self/task");
    const int fdsBefore = countEntries("/proc/self/fd");
    for (long i = 0; i < o.count; ++i)
    {
        if (const int r = once(); r != 0)
            return r;
    }
    const int threadsAfter = countEntries("/proc/self/task");
    const int fdsAfter = countEntries("/proc/self/fd");
    const int blocks = SNDHEAP_blockcount();
    std::printf("cycles=%ld\n", o.count);
    std::printf("threads_before=%d\nthreads_after=%d\n", threadsBefore, threadsAfter);
    std::printf("fds_before=%d\nfds_after=%d\n", fdsBefore, fdsAfter);
    std::printf("heap_blocks_after=%d\n", blocks);
    return (threadsBefore == threadsAfter && fdsBefore == fdsAfter && blocks == 0) ? 0 : 5;
}

} // namespace

int main(int argc, char** argv)
{
    tool::SetToolName("sndtool");
    if (argc >= 2 && std::strcmp(argv[1], "bank") == 0)
        return SndBankCommand(argc, argv);
    if (argc >= 2 && SndStreamIsCommand(argv[1]))
        return SndStreamCommand(argc, argv);
    if (argc >= 2 && std::strcmp(argv[1], "speech") == 0)
        return SndSpeechCommand(argc, argv);
    if (argc >= 2 && std::strcmp(argv[1], "music") == 0)
        return SndMusicCommand(argc, argv);
    Options o;
    const int parsed = parse(argc, argv, o);
    if (parsed == -1)
    {
        sndtool::PrintHelp(
            {"sndtool COMMAND [OPTIONS]\nPlays generated or loaded signals through the sound engine's real "
             "path into a WAV file,\nand builds, checks and plays banks, streams, music "
             "paths and speech.\n\nCommands:\n",
             kUsage, kSndBankUsage, kSndStreamUsage, kSndMusicUsage, kSndSpeechUsage});
        return 0;
    }
    if (parsed != 0)
        return parsed;
    if (o.command == "pantable")
        return runPantable(o);
    if (o.command == "cycle")
        return runCycle(o);
    return runPlay(o);
}
