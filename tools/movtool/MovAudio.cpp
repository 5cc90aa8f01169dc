// movtool audio: a movie's sound through the player's audio path and MovieAudio over a voice stream
// of the sound engine on the null device; the pictures are decoded into memory and dropped.
#include "MovTool.h"

#include "Host/Null/NullSound.h"
#include "Host/SoundClock.h"
#include "Host/Time.h"
#include "Memory/MallocMemory.h"
#include "MovieSystem/PC/MovieAudio.h"
#include "MovieSystem/PC/MovieSystem.h"
#include "MovieSystem/PC/MoviePlayer/MovieAudioPath.h"
#include "MovieSystem/PC/MoviePlayer/MovieContext.h"
#include "Platform/Timer.h"
#include "SoundEngine/Snd_local.h"
#include "ToolArgs.h"
#include "ToolMessages.h"
#include "datawriters/WavFile.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>

namespace
{

const char* const kClocks[] = {"virtual", "real"};
const tool::Option kAudioRows[] = {
    {"--track", "N", "play audio track N (1-based) instead of the first"},
    {"--written", nullptr,
     "write what MovieAudio was handed, at the movie's rate, instead of what was heard"},
    {"--rate", "HZ", "the engine's output rate, 8000 to 96000 (default 44100)"},
    {"--clock", "MODE", "virtual: 10 ms steps of scripted time (default); real: the platform timer", nullptr,
     kClocks},
    {"--no-engine", nullptr, "leave the sound engine stopped, so the output cannot come up"},
};

// Passes every operation to the real output and keeps what Write and WriteSilence were handed.
class RecordingAudio final : public IMovieAudio
{
public:
    explicit RecordingAudio(IMovieAudio& out) : m_out(out) {}
    int Open(int channels) override { return m_out.Open(channels); }
    int Start() override { return m_out.Start(); }
    int Stop() override { return m_out.Stop(); }
    int Close() override { return m_out.Close(); }
    int SetPan(float pan) override { return m_out.SetPan(pan); }
    int SetVolume(float volume) override { return m_out.SetVolume(volume); }
    // The last rate asked for is kept even if the output refuses it, because it becomes the rate
    // of the --written WAV.
    int SetRate(int rate) override
    {
        rate_ = rate;
        return m_out.SetRate(rate);
    }
    int GetFreeSpace() override { return m_out.GetFreeSpace(); }
    int Write(const void* data, int bytes) override
    {
        {
            // The lock covers only the recording and is released before the call is passed on, so
            // m_out never runs with it held. The data is kept whatever m_out then returns.
            const std::lock_guard<std::mutex> lock(m_mutex);
            const auto* s = static_cast<const std::int16_t*>(data);
            samples_.insert(samples_.end(), s, s + bytes / 2);
            ++blocks_;
            frames_ += static_cast<std::uint64_t>(bytes / 4);
            // blocks_ already includes this block, so above 1 means that an earlier one exists.
            // Block, 512 frames of silence, block adds 512 to gap_; silence before the first block
            // is discarded, and silence after the last stays pending and is not counted.
            if (blocks_ > 1)
                gap_ += pendingSilence_;
            pendingSilence_ = 0;
        }
        return m_out.Write(data, bytes);
    }
    int WriteSilence(int bytes) override
    {
        {
            const std::lock_guard<std::mutex> lock(m_mutex);
            samples_.insert(samples_.end(), static_cast<std::size_t>(bytes / 2), 0);
            silence_ += static_cast<std::uint64_t>(bytes / 4);
            pendingSilence_ += static_cast<std::uint64_t>(bytes / 4);
        }
        return m_out.WriteSilence(bytes);
    }
    int GetBufferSize() override { return m_out.GetBufferSize(); }

    std::vector<std::int16_t> samples_; // interleaved stereo, in order
    std::uint64_t blocks_ = 0, frames_ = 0, silence_ = 0;
    std::uint64_t gap_ = 0;            // silence frames handed between two blocks: a dropout
    std::uint64_t pendingSilence_ = 0; // silence since the last block
    int rate_ = 22050;

private:
    IMovieAudio& m_out;
    std::mutex m_mutex;
};

// Scripted time: every 10 ms that a sleep passes fires the movie's tick, then one engine pass.
class VirtualTime final : public host::Time
{
public:
    explicit VirtualTime(host::ScriptedSoundClock* sound) : m_sound(sound) {}
    std::uint32_t Milliseconds() override { return static_cast<std::uint32_t>(now); }
    // Counters run at 1,000,000,000 a second, so one scripted millisecond is 1,000,000 counts.
    // Time moves only in Sleep: a loop that polls these without sleeping would never see it
    // advance.
    std::uint64_t CycleCounter() override { return now * 1000000; }
    std::uint64_t CycleRate() override { return 1000000000; }
    std::uint64_t PerfCounter() override { return now * 1000000; }
    std::uint64_t PerfFrequency() override { return 1000000000; }
    void Sleep(std::uint32_t ms) override
    {
        // Steps one millisecond at a time so that no 10 ms boundary is skipped, and carries the
        // remainder over: from 0, Sleep(25) fires at 10 and 20, and a following Sleep(5) fires at
        // 30.
        for (std::uint32_t i = 0; i < ms; ++i)
        {
            if (++now % 10 != 0)
                continue;
            // The tick comes first, so sound it hands over is in place for the engine pass of the
            // same step. It is null before the movie registers and after it unregisters.
            if (tick)
                tick(tickData);
            if (m_sound && g_snd.running.load())
            {
                m_sound->advanceUs(10000);
                SNDOUT_pass();
            }
        }
    }
    bool TimerCaps() override { return false; }
    std::uint32_t BeginPeriod(std::uint32_t) override { return 0; }
    void EndPeriod(std::uint32_t) override {}
    std::uint32_t ArmOneShot(std::uint32_t, host::OneShotCallback, void*) override { return 0; }
    void CancelOneShot(std::uint32_t) override {}

    std::uint64_t now = 0;
    int (*tick)(void*) = nullptr;
    void* tickData = nullptr;

private:
    host::ScriptedSoundClock* m_sound;
};

// Lets the plain callback functions below reach the VirtualTime of the current run. It must be set
// before the player can call HostRegister, and is null with the real clock.
VirtualTime* g_virtual = nullptr;

int HostEnter()
{
    return 0;
}
// The scripted clock's timer (the real clock is the movie system's own, over the platform Timer).
void HostRegister(int (*tick)(void*), void* data)
{
    g_virtual->tick = tick;
    g_virtual->tickData = data;
}
void HostUnregister()
{
    g_virtual->tick = nullptr;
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
    // Matches the 10 ms step in VirtualTime::Sleep, 100 ticks a second; a change to one needs the
    // same change to the other.
    return 100;
}
const MovieHostCallbacks kHost = {HostEnter, HostRegister, HostUnregister, HostLeave, HostValue, HostRate};

void* Alloc(std::size_t n)
{
    return std::malloc(n);
}
void Free(void* p)
{
    std::free(p);
}
int NoFrameCallback()
{
    return 0;
}

} // namespace

const std::span<const tool::Option> kMovAudioOptions = kAudioRows;
const char* const kMovAudioHelp =
    "Plays FILE's sound with the game's parameter block through the player's audio path and MovieAudio\n"
    "over a voice stream of the sound engine on the null device; the pictures are decoded and dropped.\n"
    "OUT.wav is what the device played (stereo at --rate, from its first frame), or with --written the\n"
    "interleaved stereo that MovieAudio was handed, priming silence included, at the movie's rate.\n"
    "--clock virtual runs the movie's timer tick and then one engine pass every 10 ms of scripted time, so\n"
    "every run gives the same output; real uses the platform timer and the engine's service thread.\n"
    "Last line: blocks=B frames=F silence_frames=S gap_frames=G audio=A refused=R (writes of block data\n"
    "and their frames handed to the output, a block going out in parts where it does not fit the free\n"
    "space at once; frames of silence; those of them handed between two blocks, a dropout; whether the\n"
    "movie's audio was still on at the end; refusals).\n"
    "Exit 1 when the movie was refused or OUT.wav could not be written; 3 when the sound engine did not\n"
    "start.";

int MovToolAudio(const tool::Args& parsed)
{
    // Zero stands for no --track, which is why a given 0 is refused.
    std::uint64_t track = 0, rate = 44100;
    if (const std::string* v = parsed.Value("--track");
        v && (!tool::ParseUnsigned(*v, 255, &track) || track == 0))
        return tool::BadValue("--track", *v, "a track number from 1");
    if (const std::string* v = parsed.Value("--rate");
        v && (!tool::ParseUnsigned(*v, 96000, &rate) || rate < 8000))
        return tool::BadValue("--rate", *v, "a rate of 8000 to 96000 Hz");
    const bool written = parsed.Has("--written");
    const bool real = parsed.Value("--clock") && *parsed.Value("--clock") == "real";
    const bool engine = !parsed.Has("--no-engine");
    const std::string& file = parsed.operands[0];
    const std::string& out = parsed.operands[1];
    // Tried first so that a missing or unreadable file gives the system's own reason, not the
    // later refusal of a file that is no movie, and before any engine set-up that would need
    // undoing.
    if (FILE* probe = std::fopen(file.c_str(), "rb"))
        std::fclose(probe);
    else
        return tool::SystemError(file, errno);

    // The engine on the null device, stepped with the scripted time or served by its own thread.
    host::ScriptedSoundClock stepped(host::ScriptedSoundClock::Mode::Stepped);
    host::NullSound device(real ? host::systemSoundClock() : static_cast<host::SoundClock&>(stepped));
    SNDOUT_sethost(&device);
    SNDOUT_setclock(real ? &host::systemSoundClock() : static_cast<host::SoundClock*>(&stepped));
    SNDOUT_usethread(real);
    device.keepFrames(true);
    SNDCONFIG c;
    SND_getconfig(&c);
    c.outputRate = static_cast<std::uint16_t>(rate);
    c.channels = 2;
    c.lfe = 0;
    c.softVoices = 32;
    SND_setconfig(&c);
    SND_getconfig(&c);
    // The engine is given this memory, 8,388,608 bytes, so it has to outlive the engine;
    // SND_shutdown runs before it goes out of scope.
    std::vector<std::uint8_t> block(8u << 20);
    // Only a negative result is a failure. With --no-engine the call is skipped and the movie
    // still plays, against an output that cannot come up.
    if (engine)
        if (const SNDERR r = SND_init(block.data(), static_cast<std::uint32_t>(block.size()), 0); r < 0)
            return tool::Failure("the sound engine did not start (" + std::to_string(r) + ")", 3);

    VirtualTime virtualTime(&stepped);
    if (real)
        Timer::Start(100, 0, 1);
    else
    {
        // From here the player's sleeps drive everything: each one passed to VirtualTime runs the
        // due ticks and engine passes on the calling thread.
        g_virtual = &virtualTime;
        host::SetTime(&virtualTime);
    }

    // Order matters: output uses heap and recorder refers to output, and locals are destroyed in
    // reverse.
    MallocMemory heap;
    MovieAudio output(&heap);
    RecordingAudio recorder(output);
    MovieAudioCallbacks table{};
    MovieSystem::BindStreamCallbacks(&table, &recorder);

    MOVPLAY_setmessagehook(MovToolMessagesToStderr);
    MOVPLAY_setaudiopath(MOVPLAY_movieaudiopath());
    // 64 MB hold 16,777,216 pixels at four bytes, such as a 4096 by 4096 picture. Both outputs
    // share the buffer since no picture is looked at.
    constexpr std::size_t kOutput = 64u << 20;
    std::unique_ptr<std::uint8_t[]> pictures(new std::uint8_t[kOutput]());
    MOVPLAYPARAMS params{};
    // The track flag is added only when --track was given; otherwise audioTrack is 0.
    params.flags = 0x840983 | (track ? kMovFlagTrackNumber : 0);
    params.audioTrack = static_cast<std::int32_t>(track);
    params.outputA = params.outputB = pictures.get();
    params.outputSize = kOutput;
    params.frameCallback = NoFrameCallback;
    // The scripted callbacks go with VirtualTime and use g_virtual, so they must not be paired
    // with the real clock.
    params.host = real ? MovieSystem::HostCallbacks() : &kHost;
    params.files = MovToolFileCallbacks();
    params.alloc = Alloc;
    params.free = Free;
    params.audio = &table;
    params.audioHandle = &recorder;
    params.queueEntries = 24;
    params.videoRingSize = 1536000;
    params.audioRingSize = 307200;
    params.redBits = params.greenBits = params.blueBits = 8;
    params.redShift = 16;
    params.greenShift = 8;
    params.bitsPerPixel = 32;
    const bool created = MOVPLAY_create(file.c_str(), nullptr, &params) != nullptr;
    int audioOn = 0;
    if (created)
    {
        MOVPLAY_decode(&params);
        // Taken between decoding and closing, so it tells whether sound lasted to the end of
        // playback.
        audioOn = params.audioPresent ? 1 : 0;
        MOVPLAY_close(&params);
    }
    const int refused = MOVPLAY_refusals();
    MOVPLAY_setaudiopath(nullptr);
    MOVPLAY_setmessagehook(nullptr);
    // Closed before SND_shutdown, while the engine behind its voice stream still exists, and
    // directly, so the recorder does not see it.
    output.Close();
    if (real)
        Timer::Shutdown();
    else
    {
        host::SetTime(nullptr);
        g_virtual = nullptr;
    }
    if (g_snd.running.load())
        SND_shutdown();
    // Cleared only after the shutdown, because the running engine uses both; device and stepped
    // are locals that end with this function.
    SNDOUT_sethost(nullptr);
    SNDOUT_setclock(nullptr);

    // A refused movie does not stop here: the WAV and the count line are still written, and a
    // failed write replaces this status.
    int status = created ? 0 : tool::Refused(file, "not a movie the player can open");
    std::string error;
    bool wrote;
    if (written)
        wrote = WavWrite(out, recorder.samples_.data(), recorder.samples_.size() / 2, 2,
                         static_cast<std::uint32_t>(recorder.rate_), &error);
    else
    {
        const std::vector<std::int16_t> kept = device.keptFrames();
        wrote = WavWrite(out, kept.data(), kept.size() / 2, 2, c.outputRate, &error);
    }
    if (!wrote)
        status = tool::FileError(out, error);
    std::printf("blocks=%llu frames=%llu silence_frames=%llu gap_frames=%llu audio=%d refused=%d\n",
                static_cast<unsigned long long>(recorder.blocks_),
                static_cast<unsigned long long>(recorder.frames_),
                static_cast<unsigned long long>(recorder.silence_),
                static_cast<unsigned long long>(recorder.gap_), audioOn, refused);
    return status;
}
