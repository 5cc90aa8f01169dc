// sndtool: plays generated or loaded signals through the sound engine's real path (voices, mixer,
// output driver, service thread) into a WAV file, prints pan tables, and cycles the engine to check
// for leaks.
#include "BankCommand.h"
#include "MusicCommand.h"
#include "SndSignals.h"
#include "PlaySession.h"
#include "SndToolBackend.h"
#include "SndToolFiles.h"
#include "SpeechCommand.h"
#include "StreamCommand.h"
#include "ToolCommand.h"
#include "ToolMessages.h"
#include "datawriters/WavFile.h"

#include "Host/Null/NullSound.h"
#include "Host/Sdl/SdlSound.h"
#include "Host/SoundClock.h"
#include "SoundEngine/SndRaw.h"
#include "SoundEngine/Snd_local.h"

#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <iterator>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace
{

// Memory handed to SND_init in each engine cycle of runCycle: 4 << 20 is 4194304 bytes.
constexpr uint32_t kBlockBytes = 4u << 20;

using sndtool::OutputBackend;

// Filled by parse and read by runPlay, for both tone and play. The command string tells the two
// apart, and the have flags record that a value was given, so runPlay can work out a length when
// --seconds is absent.
struct Options
{
    std::string command;
    double freq = 0;
    bool haveFreq = false;
    double seconds = 0;
    bool haveSeconds = false;
    std::string in, out;
    double amplitude = 0.5;
    // 0 means not given; runPlay then takes the requested output rate. parse refuses an explicit
    // 0, so the two cases can't be confused.
    uint32_t sourceRate = 0;
    int voices = 1;
    sndtool::EngineSettings engine;
    bool stats = false;
};

int usageError(const std::string& message)
{
    return tool::UsageError(message);
}

// Reads tone's or play's options in the order given; 0, or the wrong-use status after its line.
int parse(const tool::Args& args, const char* command, Options& o)
{
    o.command = command;
    for (const tool::Args::Given& g : args.given)
    {
        const std::string_view a = g.option->name;
        const std::string& v = g.value;
        std::string wants;
        // A negative result is a bad value, with the message left in wants; a positive one means
        // the option was an engine setting and has been stored. Only 0 falls through to the names
        // below.
        if (const int r = sndtool::ApplyEngineOption(g, &o.engine, &wants); r != 0)
        {
            if (r < 0)
                return usageError(wants);
            continue;
        }
        uint64_t u = 0;
        if (a == "--stats")
            o.stats = true;
        else if (a == "--freq")
        {
            if (!tool::ParseDouble(v, &o.freq) || o.freq <= 0)
                return usageError("--freq wants a positive number of Hz");
            o.haveFreq = true;
        }
        else if (a == "--seconds")
        {
            if (!tool::ParseDouble(v, &o.seconds) || o.seconds <= 0 || o.seconds > 3600)
                return usageError("--seconds wants a positive number up to 3600");
            o.haveSeconds = true;
        }
        else if (a == "--out")
            o.out = v;
        else if (a == "--in")
            o.in = v;
        else if (a == "--amplitude")
        {
            // Tested as a negated range, so a value that fails either comparison is refused, NaN
            // included.
            if (!tool::ParseDouble(v, &o.amplitude) || !(o.amplitude > 0 && o.amplitude <= 1))
                return usageError("--amplitude wants 0 < A <= 1");
        }
        else if (a == "--source-rate")
        {
            // 65535 is the largest value ParseUnsigned is given leave to accept; 0 is refused
            // separately because Options uses it for "not given".
            if (!tool::ParseUnsigned(v, 65535, &u) || u == 0)
                return usageError("--source-rate wants 1..65535 Hz");
            o.sourceRate = static_cast<uint32_t>(u);
        }
        else if (a == "--voices")
        {
            if (!tool::ParseUnsigned(v, 128, &u) || u == 0)
                return usageError("--voices wants 1..128");
            o.voices = static_cast<int>(u);
        }
    }
    // Checks for required options wait until the loop is done, so the options may come in any
    // order on the command line.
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
        // play accepts --voices 1 as harmless and refuses other counts here, since its handler
        // shares runPlay's voice loop with tone.
        if (o.voices != 1)
            return usageError("--voices is for tone only");
    }
    return 0;
}

// Counts the names in a directory without "." and "..", or returns -1 when it can't be opened. On
// /proc/self/fd the count includes the descriptor opendir itself holds; runCycle reads before and
// after in the same way, so that extra one cancels out.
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

// This process's threads once the ones already joined are gone. The kernel lists a joined thread
// for a moment after pthread_join returns, so a count taken at once can still hold the engine's
// last service thread. Reads again every millisecond until the count is at most `atMost` (with -1:
// until it has held for 50 ms), for at most 5 s; a thread left running keeps the count up past that.
int settledThreadCount(int atMost)
{
    using Clock = std::chrono::steady_clock;
    const Clock::time_point deadline = Clock::now() + std::chrono::seconds(5);
    int n = countEntries("/proc/self/task");
    Clock::time_point heldSince = Clock::now();
    while (Clock::now() < deadline)
    {
        // Two ways to finish: with a limit, as soon as the count is low enough; without one, once
        // the same count has stood for 50 ms. The second suits a first reading, when no expected
        // number exists yet.
        if (atMost >= 0 ? n <= atMost : Clock::now() - heldSince >= std::chrono::milliseconds(50))
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        const int again = countEntries("/proc/self/task");
        // A change restarts the 50 ms. If the count goes from 3 to 2 after 40 ms, the 2 must then
        // hold for a full 50 ms of its own.
        if (again != n)
            heldSince = Clock::now();
        n = again;
    }
    // Reaching the deadline is not reported separately: the last count is returned, and the
    // caller's comparison shows the difference.
    return n;
}

// Shared body of tone and play. It prepares the source, starts the output, starts the voices under
// the engine lock, waits for the wanted number of frames, shuts the engine down and then writes
// what the backend kept. The sample and tone data are locals of this function, so they outlive the
// SND_shutdown call that ends playback.
int runPlay(const Options& o)
{
    // Sources first, so a bad input is reported before the device is touched.
    WavData wav;
    std::vector<std::vector<float>> planar;
    std::vector<SNDBUFFERPARAMS> buffers;
    int sourceChannels = 1;
    // For play this is only a starting value; the rate in the WAV file replaces it below.
    uint32_t sourceRate = o.sourceRate ? o.sourceRate : o.engine.rate;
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
        // Samples are interleaved, so 12 samples in 2 channels make 6 frames.
        sourceFrames = wav.samples.size() / static_cast<size_t>(wav.channels);
        SNDSCALEDADD add;
        SNDTOFLOAT toFloat;
        // Picks routines to suit the processor's features. Only toFloat is used here; add is there
        // because the call fills both.
        SNDMIX_chooseroutines(SND_processfeatures(), &add, &toFloat);
        // One float array per channel, sized once before pointers into them are taken, since a
        // later resize could move the data. An empty file still gets one element, so data() points
        // at real storage.
        planar.assign(static_cast<size_t>(sourceChannels),
                      std::vector<float>(sourceFrames ? sourceFrames : 1));
        std::vector<int16_t> one(sourceFrames ? sourceFrames : 1);
        // A six-channel file is in device order (FL FR C LFE BL BR); the engine's six-channel
        // sounds run FL C FR BL BR LFE. Other counts already match or have no standard order.
        constexpr int kFromWav6[6] = {0, 2, 1, 4, 5, 3};
        for (int c = 0; c < sourceChannels; ++c)
        {
            // Engine channel 1 (C) reads file channel 2, and engine channel 5 (LFE) reads file
            // channel 3. Other channel counts are read straight through.
            const int from = sourceChannels == 6 ? kFromWav6[c] : c;
            for (uint64_t f = 0; f < sourceFrames; ++f)
                one[f] = wav.samples[f * static_cast<uint64_t>(sourceChannels) + static_cast<uint64_t>(from)];
            // The scratch array is overwritten for each channel, so it has to be converted to
            // float before the next pass of the loop.
            toFloat(static_cast<int32_t>(sourceFrames), one.data(), planar[static_cast<size_t>(c)].data());
            buffers.push_back(SNDBUFFERPARAMS{planar[static_cast<size_t>(c)].data(), sourceFrames});
        }
        // Without --seconds the output runs half a second past the input: 48000 frames at 48000 Hz
        // give 1.5 s.
        if (!o.haveSeconds)
            seconds = static_cast<double>(sourceFrames) / sourceRate + 0.5;
    }
    sndtool::CatchStopSignals();
    OutputBackend be;
    be.make(o.engine.backend, o.engine.clock);
    be.keep();
    uint32_t rate = 0;
    int outChannels = 0;
    // Room for at least 32 voices is requested, more if --voices is higher: 1 asks for 32, 100
    // asks for 100. The rate and channel count come back through the pointers, and the code below
    // uses those, not the requested ones. A nonzero result becomes the exit status.
    if (const int started = be.start(o.engine.rate, o.engine.channels, o.engine.quality,
                                     o.voices > 32 ? o.voices : 32, 0, &rate, &outChannels);
        started != 0)
        return started;
    // Output length in frames at the started rate: 1.5 s at 48000 Hz is 72000.
    uint64_t target = static_cast<uint64_t>(std::llround(seconds * rate));
    // The tone is made one second longer than the output, so it doesn't run out before the
    // recording does. It is counted at the source rate: 2 s at 22050 Hz gives 3.0 * 22050 = 66150
    // frames.
    SNDTONEPARAMS tone{o.amplitude, o.freq, sourceRate,
                       static_cast<uint64_t>(std::llround((seconds + 1.0) * sourceRate))};
    std::vector<SNDNODEDESC> descs;
    if (o.command == "tone")
        descs.push_back(SNDSIG_tone(&tone));
    else
        for (int ch = 0; ch < sourceChannels; ++ch)
            descs.push_back(SNDSIG_buffer(buffers.data()));
    SNDPARAMS p{};
    // Defaults go in first; called after the next two assignments, this would overwrite them.
    SND_defaultparams(&p);
    p.priority = 50;
    // The pan goes through uint16_t to keep its low 16 bits, then is read as signed: 0xC000
    // becomes -16384. Sources with more than one channel get 0 whatever --pan says.
    p.pan = sourceChannels == 1 ? static_cast<int16_t>(static_cast<uint16_t>(o.engine.pan)) : 0;
    std::vector<SNDHANDLE> handles;
    // The lock is held across the whole loop so that the voices of --voices N start together and
    // not spread over several mixer passes.
    SND_lock();
    for (int v = 0; v < o.voices; ++v)
    {
        // The length is in source frames, not output frames. With the longest tone and the highest
        // --source-rate it is 3601 * 65535 = 235991535, which fits in 32 bits.
        const uint32_t length =
            o.command == "tone" ? static_cast<uint32_t>(tone.frames) : static_cast<uint32_t>(sourceFrames);
        const SNDHANDLE h =
            SNDRAW_play(&p, sourceChannels, sourceRate, length, descs.data(), SNDSIG_position);
        // A negative result is an error and not a handle, so it must stay out of the list passed
        // to SND_stop.
        if (h >= 0)
            handles.push_back(h);
    }
    SND_unlock();
    if (be.scripted)
    {
        // Hold the clock once the pass that plays the last wanted frame has run.
        const uint64_t us = (target * 1000000 + rate - 1) / rate;
        // The time for the target is rounded up to a microsecond, then moved to the next 10 ms
        // step, even from an exact multiple: 72000 frames at 48000 Hz take 1500000 us, and the
        // hold is set at 1510000. It has to be set before release(), or the clock could run past
        // that point.
        be.scripted->holdAfterUs((us / 10000 + 1) * 10000);
        be.scripted->release();
    }
    be.waitFor(target, seconds);
    SND_lock();
    for (SNDHANDLE h : handles)
        SND_stop(h);
    SND_unlock();
    // The shutdown result is kept because it is what heap_peak_percent prints below.
    const SNDERR peak = SND_shutdown();
    const SNDOUTSTATS& stats = SNDOUT_stats();
    // target is passed by address, so the frames_out line prints the count as writeKept leaves it.
    // A failed write returns before any statistics are printed.
    if (const int r = be.writeKept(o.out, &target, outChannels, rate); r != 0)
        return r;
    if (o.stats)
    {
        // -1 stands for no voice frame and is passed on unchanged; adding the resampler delay to
        // it would make it look like a real position. Otherwise the delay moves the figure to
        // where the signal itself begins.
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

// Builds the table directly with SNDPAN_build and prints it, without calling SND_init. The null
// device and stepped clock are installed before the configuration is read, so no real sound device
// is involved.
int runPantable(const tool::Args& args)
{
    int n = 2;
    if (const std::string* v = args.Value("--channels"))
    {
        uint64_t u = 0;
        // The parser's limit rules out anything above 5, leaving 0 and 3 to be refused by hand.
        // This check also keeps the index n - 1 into speakerAngles between 0 and 4.
        if (!tool::ParseUnsigned(*v, 5, &u) || u == 0 || u == 3)
            return usageError("pantable --channels wants 1, 2, 4 or 5");
        n = static_cast<int>(u);
    }
    host::ScriptedSoundClock clock(host::ScriptedSoundClock::Mode::Stepped);
    host::NullSound device(clock);
    SNDOUT_sethost(&device);
    SNDOUT_setclock(&clock);
    SNDCONFIG c;
    SND_getconfig(&c);
    const uint16_t* row = c.speakerAngles[n - 1];
    // Laid out speaker by speaker, 256 levels each: speaker 1 at step 10 is element 1 * 256 + 10 =
    // 266. The print loop below goes across this, one line per step with one column per speaker.
    std::vector<uint8_t> tables(static_cast<size_t>(n) * 256);
    SNDPAN_build(n, row, tables.data());
    std::printf("# speakers");
    for (int k = 0; k < n; ++k)
        std::printf(" 0x%04X", row[k]);
    std::printf("\n");
    for (int i = 0; i < 256; ++i)
    {
        // The second column is the step as a 16-bit pan value: step 64 prints 0x4000, and the last
        // step, 255, prints 0xFF00.
        std::printf("%d 0x%04X", i, i * 256);
        for (int k = 0; k < n; ++k)
            std::printf(" %d", tables[static_cast<size_t>(k) * 256 + static_cast<size_t>(i)]);
        std::printf("\n");
    }
    return 0;
}

// Looks for leaks by running the engine once, taking thread and descriptor counts, running it
// count more times and counting again. Any difference, or a heap block still held, gives exit
// status 5.
int runCycle(const tool::Args& args)
{
    // -1 marks --count as not given, because 0 is a valid count: then only the first cycle runs
    // and the two readings are compared directly.
    long count = -1;
    sndtool::EngineSettings engine;
    for (const tool::Args::Given& g : args.given)
    {
        std::string wants;
        if (sndtool::ApplyEngineOption(g, &engine, &wants) < 0)
            return usageError(wants);
        uint64_t u = 0;
        if (g.option->name == std::string_view("--count"))
        {
            if (!tool::ParseUnsigned(g.value, 1000000, &u))
                return usageError("--count wants a number of cycles");
            count = static_cast<long>(u);
        }
    }
    if (count < 0)
        return usageError("cycle needs --count N");
    OutputBackend be;
    // The clock is fixed to "real" here, so these cycles don't depend on the clock held in the
    // engine settings.
    be.make(engine.backend, "real");
    // One block serves all the cycles. It is declared outside the lambda so that it stays
    // allocated from each SND_init to the matching SND_shutdown.
    std::vector<uint8_t> block(kBlockBytes);
    SNDCONFIG c;
    SND_getconfig(&c);
    // One start and stop. The backend and block are reused, so what differs between two readings
    // comes from the engine cycles themselves.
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
    // This cycle comes before the baseline so that threads or descriptors opened once and kept for
    // the life of the process are not taken for leaks. With --count 100 the engine therefore
    // starts 101 times.
    if (const int r = once(); r != 0)
        return r;
    const int threadsBefore = settledThreadCount(-1);
    const int fdsBefore = countEntries("/proc/self/fd");
    for (long i = 0; i < count; ++i)
    {
        if (const int r = once(); r != 0)
            return r;
    }
    // Passing the earlier count lets this return as soon as the threads are back to it; only a
    // thread that stays costs the full five seconds.
    const int threadsAfter = settledThreadCount(threadsBefore);
    const int fdsAfter = countEntries("/proc/self/fd");
    const int blocks = SNDHEAP_blockcount();
    std::printf("cycles=%ld\n", count);
    std::printf("threads_before=%d\nthreads_after=%d\n", threadsBefore, threadsAfter);
    std::printf("fds_before=%d\nfds_after=%d\n", fdsBefore, fdsAfter);
    std::printf("heap_blocks_after=%d\n", blocks);
    // The counts must match exactly, so ending with fewer threads or descriptors than before also
    // gives 5. The heap has no baseline: it must be empty after the last shutdown.
    return (threadsBefore == threadsAfter && fdsBefore == fdsAfter && blocks == 0) ? 0 : 5;
}

// A parse failure returns before runPlay, so a wrong command line starts no engine and writes no
// file.
int runTone(const tool::Args& args)
{
    Options o;
    if (const int r = parse(args, "tone", o); r != 0)
        return r;
    return runPlay(o);
}

int runPlayFile(const tool::Args& args)
{
    Options o;
    if (const int r = parse(args, "play", o); r != 0)
        return r;
    return runPlay(o);
}

// The ranges and defaults in these texts repeat what parse enforces and Options initialises; a
// change to one needs the same change in the other.
constexpr auto kToneOptions = tool::JoinOptions(
    std::to_array<tool::Option>({
        {"--freq", "HZ", "the tone's frequency (required)"},
        {"--seconds", "S", "output length, up to 3600 (required)"},
        {"--out", "FILE.wav", "where the output goes (required)"},
        {"--amplitude", "A", "peak as a fraction of full scale, 0 < A <= 1 (default 0.5)"},
        {"--source-rate", "HZ", "rate the tone is generated at, 1..65535 (default: the output rate)"},
        {"--voices", "N", "identical sounds started together, 1..128 (default 1)"},
    }),
    sndtool::kOutputOptions, sndtool::kSdlBackendOption, sndtool::kStatsOption);

// --voices is listed although only 1 is accepted, so that parse can answer other values with its
// own message about tone.
constexpr auto kPlayOptions = tool::JoinOptions(
    std::to_array<tool::Option>({
        {"--in", "FILE.wav", "the sound to play, 16-bit PCM (required)"},
        {"--out", "FILE.wav", "where the output goes (required)"},
        {"--seconds", "S", "output length, up to 3600 (default: the input's length + 0.5 s)"},
        {"--voices", "N", "1 only: several voices are for tone"},
    }),
    sndtool::kOutputOptions, sndtool::kSdlBackendOption, sndtool::kStatsOption);

constexpr tool::Option kPantableOptions[] = {
    {"--channels", "1|2|4|5", "speakers of the table (default 2)"},
};

constexpr auto kCycleOptions = tool::JoinOptions(
    std::to_array<tool::Option>({{"--count", "N", "cycles after the first, 0..1000000 (required)"}}),
    sndtool::kSdlBackendOption);

// Each row joins a command word to its option table and its handler. The option names listed there
// have to match the strings the handlers compare, or an accepted option would have no effect.
const tool::Command kPlayCommands[] = {
    {"tone", "", "plays a generated tone through the engine into a WAV file", kToneOptions, 0, 0, runTone,
     "The pan applies to mono sources only.", sndtool::OptionFault},
    {"play", "", "plays a WAV file through the engine into a WAV file", kPlayOptions, 0, 0, runPlayFile,
     nullptr, sndtool::OptionFault},
    {"pantable", "", "prints the pan tables: per pan step, each speaker's level", kPantableOptions, 0, 0,
     runPantable, nullptr, sndtool::OptionFault},
    {"cycle", "", "starts and stops the engine N times, then compares threads, files and heap blocks",
     kCycleOptions, 0, 0, runCycle, "Prints key=value lines; exit 5 when a count differs.",
     sndtool::OptionFault},
};

const tool::ExitCode kExits[] = {
    {0, "also after SIGINT or SIGTERM stopped a play early: the WAV file holds what was played"},
    {3, "the engine refused to start"},
    {4, "the output could not be written, or the device played too little"},
    {5, "cycle found a difference (threads, files or heap blocks left)"},
};

constexpr const char kSummary[] =
    "Plays generated or loaded signals through the sound engine's real path into a WAV file,\n"
    "and builds, checks and plays banks, streams, music paths and speech.";

} // namespace

// Gathers the commands of all parts into one table and hands over to RunTool, except for "bank",
// whose commands take two words and are looked up here. The vector is completed before the table
// is built from it, since adding rows later could move them.
int main(int argc, char** argv)
{
    std::vector<tool::Command> commands(std::begin(kPlayCommands), std::end(kPlayCommands));
    const std::span<const tool::Command> bank = SndBankCommands();
    for (const std::span<const tool::Command> part : {bank, SndStreamCommands()})
        commands.insert(commands.end(), part.begin(), part.end());
    commands.push_back(SndMusicCommand());
    commands.push_back(SndSpeechCommand());
    const tool::ToolTable table{"sndtool", kSummary, commands, {}, kExits};
    // Done before the first branch that can print a usage error.
    tool::SetToolName(table.name);
    if (argc < 2 || std::strcmp(argv[1], "bank") != 0)
        return tool::RunTool(table, argc, argv);
    // "bank" and the word after it name one command.
    if (argc < 3)
        return tool::UsageError("bank needs pack, info, decode or play");
    const std::string_view sub = argv[2];
    if (sub == "--help" || sub == "-h")
    {
        // Help for "bank" alone uses a table holding just the bank rows, so the other commands are
        // not listed.
        tool::PrintHelp(tool::ToolTable{"sndtool",
                                        "Sample banks: packed from WAV files, listed, decoded and played.",
                                        bank,
                                        {},
                                        kExits},
                        stdout);
        return tool::kExitOk;
    }
    // The stored names begin with "bank ", five characters, so "bank pack" is compared as "pack".
    // A name shorter than five characters would make substr throw. The command receives what
    // follows both words: "sndtool bank pack a b" has argc 5 and passes on two arguments.
    for (const tool::Command& c : bank)
        if (std::string_view(c.name).substr(5) == sub)
            return tool::RunCommand(table, c,
                                    std::span<char* const>(argv + 3, static_cast<size_t>(argc - 3)));
    return tool::UsageError("unknown bank command '" + std::string(sub) + "'");
}
