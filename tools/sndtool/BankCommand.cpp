// sndtool bank pack | info | decode | play.
#include "BankCommand.h"
#include "PlaySession.h"
#include "SndToolBackend.h"
#include "SndToolFiles.h"
#include "ToolMessages.h"

#include "datawriters/SndBankWriter.h"
#include "datawriters/WavFile.h"

#include "Host/Null/NullSound.h"
#include "Host/Sdl/SdlSound.h"
#include "Host/SoundClock.h"
#include "SoundEngine/SndBank.h"
#include "SoundEngine/SndCodec.h"
#include "SoundEngine/SndRaw.h"
#include "SoundEngine/Snd_local.h"

#include <array>
#include <chrono>
#include <cmath>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace
{

// Size of the single memory block runDecode gives to SNDHEAP_init. The vector behind the block and
// the size passed to the init call both use this constant, so the heap cannot be told of more
// memory than it has: 4u << 20 is 4194304 bytes.
constexpr uint32_t kBlockBytes = 4u << 20;

int usage(const std::string& message)
{
    return tool::UsageError(message);
}

// decode's and play's one line for an option they refuse, its value or the word after it included.
int badValue(const tool::Args::Given& g)
{
    return usage("bad option or value: " + std::string(g.option->name) + " " + g.value);
}

// Gives an unknown option the wording badValue uses for a known one: "--foo 3" becomes "bad option
// or value: --foo 3". When next is null there is no second word to print, so that case and the
// other fault kinds use sndtool's shared text.
std::string badOptionFault(const tool::ArgsFault& fault)
{
    if (fault.kind == tool::ArgsFault::Kind::UnknownOption && fault.next)
        return "bad option or value: " + std::string(fault.word) + " " + fault.next;
    return sndtool::OptionFault(fault);
}

// ---- pack ----

int runPack(const tool::Args& args)
{
    std::string out;
    std::string codec = "adpcm";
    // A loopLength of -1 means no loop; it goes into the zones unchanged and also switches off the
    // range check against the WAV's length.
    int64_t loopStart = -1, loopLength = -1;
    uint64_t variant = 0, root = 60, flags = 0, volume = 127, pan = 64, priority = 0;
    // A known name with an unparsable value fails its test and falls to the last else, which is
    // why the numeric branches carry no error text. An option added to kPackOptions needs a branch
    // here or it is refused as a bad value. A repeated option keeps its last value.
    for (const tool::Args::Given& g : args.given)
    {
        const std::string_view a = g.option->name;
        const std::string& v = g.value;
        uint64_t u = 0;
        if (a == "--out")
            out = v;
        else if (a == "--codec")
        {
            if (v != "pcm" && v != "pcm8" && v != "adpcm" && v != "lpc")
                return usage("--codec wants pcm, pcm8, adpcm or lpc");
            codec = v;
        }
        else if (a == "--loop")
        {
            // "100:50" gives start 100 and length 50. Both halves are capped at 0x7FFFFFFF, so
            // they fit the signed values they are stored in and their sum cannot overflow 64 bits.
            const size_t colon = v.find(':');
            uint64_t s = 0, l = 0;
            if (colon == std::string::npos || !tool::ParseUnsigned(v.substr(0, colon), 0x7FFFFFFF, &s) ||
                !tool::ParseUnsigned(v.substr(colon + 1), 0x7FFFFFFF, &l) || l == 0)
                return usage("--loop wants START:LENGTH in frames, LENGTH above 0");
            loopStart = static_cast<int64_t>(s);
            loopLength = static_cast<int64_t>(l);
        }
        else if (a == "--variant" && tool::ParseUnsigned(v, 255, &u))
            variant = u;
        else if (a == "--root" && tool::ParseUnsigned(v, 127, &u))
            root = u;
        else if (a == "--flags" && tool::ParseUnsigned(v, 0xFFFF, &u))
            flags = u;
        else if (a == "--volume" && tool::ParseUnsigned(v, 127, &u))
            volume = u;
        else if (a == "--pan" && tool::ParseUnsigned(v, 127, &u))
            pan = u;
        else if (a == "--priority" && tool::ParseUnsigned(v, 255, &u))
            priority = u;
        else
            return usage("bad value for " + std::string(a));
    }
    // The WAV files in patches: "+" joins the next file to the patch of the one before it.
    std::vector<std::vector<std::string>> groups;
    // True while a "+" waits for its file. "a + b c" gives the groups {a, b} and {c}; a "+" that
    // is first, doubled or last is a usage error.
    bool plus = false;
    for (const std::string& a : args.operands)
    {
        if (a == "+")
        {
            if (groups.empty() || plus)
                return usage("\"+\" must stand between two WAV files");
            plus = true;
            continue;
        }
        if (plus)
            groups.back().push_back(a);
        else
            groups.push_back({a});
        plus = false;
    }
    if (plus)
        return usage("\"+\" must be followed by a WAV file");
    if (groups.empty())
        return usage("bank pack needs at least one WAV");
    if (out.empty())
        return usage("bank pack needs --out FILE");
    std::vector<SndBankPatch> patches;
    for (const auto& g : groups)
    {
        SndBankPatch p;
        for (const std::string& path : g)
        {
            WavData wav;
            std::string error;
            if (!WavRead(path, &wav, &error))
            {
                std::fprintf(stderr, "sndtool: %s: %s\n", path.c_str(), error.c_str());
                return 1;
            }
            // The WAV's samples are interleaved, so a frame is one sample of each channel: 2000
            // stereo samples make 1000 frames.
            const size_t frames = wav.samples.size() / static_cast<size_t>(wav.channels);
            // The loop may end exactly at the last frame but not beyond it: 100:50 needs at least
            // 150 frames. The same loop is applied to each WAV, so the shortest file sets the
            // limit.
            if (loopLength > 0 && static_cast<uint64_t>(loopStart + loopLength) > frames)
                return usage("--loop runs past the end of " + path);
            SndBankZone z;
            // Maps the option's word to the bank's codec id: pcm is 8, pcm8 is 9, lpc is 4. The
            // last arm is adpcm, 10, since the option loop has already refused other words.
            z.codec = codec == "pcm" ? 8 : (codec == "pcm8" ? 9 : (codec == "lpc" ? 4 : 10));
            z.variant = static_cast<int>(variant);
            z.rate = wav.rate;
            z.loopStart = loopStart;
            z.loopLength = loopLength;
            z.root = static_cast<int>(root);
            z.flags = static_cast<int>(flags);
            z.volume = static_cast<int>(volume);
            z.pan = static_cast<int>(pan);
            z.priority = static_cast<int>(priority);
            // The zone stores its channels apart, so the interleaved samples are split: in a
            // stereo file, frame 10 of channel 1 comes from index 10 * 2 + 1 = 21.
            z.channels.assign(static_cast<size_t>(wav.channels), std::vector<int16_t>(frames));
            for (size_t f = 0; f < frames; ++f)
                for (int c = 0; c < wav.channels; ++c)
                    z.channels[static_cast<size_t>(c)][f] =
                        wav.samples[f * static_cast<size_t>(wav.channels) + static_cast<size_t>(c)];
            p.zones.push_back(std::move(z));
        }
        patches.push_back(std::move(p));
    }
    std::vector<uint8_t> image;
    std::string error;
    // The bank is built in memory first, so a refused set of patches returns 1 before the output
    // file is touched; a failed write returns 4.
    if (!SndBankWrite(patches, SndBankOptions{}, &image, &error))
    {
        std::fprintf(stderr, "sndtool: %s\n", error.c_str());
        return 1;
    }
    if (!sndtool::WriteFile(out, image))
    {
        std::fprintf(stderr, "sndtool: cannot write %s\n", out.c_str());
        return 4;
    }
    return 0;
}

// ---- info ----

void printZone(void*, int patch, int zone, const SNDZONE* z, const char* reason)
{
    // SNDBANK_inspect reports three cases through one callback. A negative zone means the patch as
    // a whole has nothing to list, a null z means this zone was dropped, and otherwise z describes
    // a usable zone. The order of the tests matters, because z is read after both.
    if (zone < 0)
    {
        std::printf("patch=%d %s\n", patch, reason ? reason : "missing");
        return;
    }
    if (!z)
    {
        std::printf("patch=%d zone=%d dropped: %s\n", patch, zone, reason ? reason : "malformed");
        return;
    }
    std::printf(
        "patch=%d zone=%d codec=%d variant=%d channels=%d rate=%d frames=%d loop_start=%d loop_length=%d "
        "notes=%d-%d velocities=%d-%d root=%d flags=0x%04X\n",
        patch, zone, z->codec, z->variant, z->channels, z->rate, z->frames, z->loopStart, z->loopLength,
        z->noteLo, z->noteHi, z->velLo, z->velHi, z->root, z->sampleFlags);
}

int runInfo(const tool::Args& args)
{
    // The command row sets no upper limit on operands, so the check is made here, with this
    // command's own message.
    if (args.operands.size() > 1)
        return usage("bank info takes only FILE");
    const std::string& file = args.operands[0];
    std::vector<uint8_t> image;
    if (!sndtool::ReadFile(file, &image))
    {
        tool::SystemError(file, errno);
        return 1;
    }
    std::string reason;
    // This first pass has no callback: it validates the image and returns the patch count. A
    // refused bank therefore prints nothing on standard output, and the header bytes below are
    // read after the image has been accepted.
    const SNDERR n = SNDBANK_inspect(image.data(), image.size(), nullptr, nullptr, &reason);
    if (n < 0)
    {
        std::fprintf(stderr, "sndtool: %s: bank refused: %s\n", file.c_str(), reason.c_str());
        return 1;
    }
    // Two little-endian 32-bit sizes from the header are added for image_bytes. Each byte is
    // widened before its shift and the sum is 64-bit, so two large sizes do not wrap. Bytes 00 10
    // 00 00 read as 4096.
    const uint64_t size = uint64_t{image[8]} | (uint64_t{image[9]} << 8) | (uint64_t{image[10]} << 16) |
                          (uint64_t{image[11]} << 24);
    const uint64_t size2 = uint64_t{image[12]} | (uint64_t{image[13]} << 8) | (uint64_t{image[14]} << 16) |
                           (uint64_t{image[15]} << 24);
    std::printf("patches=%d image_bytes=%llu\n", n, static_cast<unsigned long long>(size + size2));
    // The second pass over the same image prints the lines, after the summary line.
    SNDBANK_inspect(image.data(), image.size(), printZone, nullptr, nullptr);
    return 0;
}

// ---- decode ----

struct ZonePick
{
    // The patch and zone wanted, set by runDecode before the inspection; found and z are the
    // answer pickZone leaves.
    int patch;
    int zone;
    bool found = false;
    SNDZONE z{};
};

// Copies the zone record rather than keeping the pointer, so runDecode can use it once the
// inspection is over. A dropped zone arrives with a null z and leaves found false, which gives the
// "no playable patch" message.
void pickZone(void* ctx, int patch, int zone, const SNDZONE* z, const char*)
{
    ZonePick* p = static_cast<ZonePick*>(ctx);
    if (patch == p->patch && zone == p->zone && z)
    {
        p->z = *z;
        p->found = true;
    }
}

int runDecode(const tool::Args& args)
{
    const std::string& file = args.operands[0];
    std::string out;
    uint64_t patch = 0, zone = 0, block = 256;
    bool havePatch = false;
    double seconds = 0;
    // The empty statements are deliberate: the parse in the condition has already stored the
    // value. A value that parses but is out of range, such as --block 0, fails its condition and
    // reaches badValue.
    for (const tool::Args::Given& g : args.given)
    {
        const std::string_view a = g.option->name;
        const std::string& v = g.value;
        if (a == "--patch" && tool::ParseUnsigned(v, 0xFFFF, &patch))
            havePatch = true;
        else if (a == "--zone" && tool::ParseUnsigned(v, 0xFFFF, &zone))
            ;
        else if (a == "--block" && tool::ParseUnsigned(v, 2048, &block) && block >= 1)
            ;
        else if (a == "--seconds" && tool::ParseDouble(v, &seconds) && seconds > 0 && seconds <= 3600)
            ;
        else if (a == "--out")
            out = v;
        else
            return badValue(g);
    }
    if (!havePatch)
        return usage("bank decode needs --patch N");
    if (out.empty())
        return usage("bank decode needs --out FILE.wav");
    std::vector<uint8_t> image;
    if (!sndtool::ReadFile(file, &image))
    {
        tool::SystemError(file, errno);
        return 1;
    }
    std::string reason;
    ZonePick pick{static_cast<int>(patch), static_cast<int>(zone)};
    if (SNDBANK_inspect(image.data(), image.size(), pickZone, &pick, &reason) < 0)
    {
        std::fprintf(stderr, "sndtool: %s: bank refused: %s\n", file.c_str(), reason.c_str());
        return 1;
    }
    if (!pick.found)
    {
        std::fprintf(stderr, "sndtool: %s: no playable patch %llu zone %llu\n", file.c_str(),
                     static_cast<unsigned long long>(patch), static_cast<unsigned long long>(zone));
        return 1;
    }
    const SNDZONE& z = pick.z;
    const bool looping = z.loopLength > 0;
    // Output length in frames at the zone's own rate. --seconds wins; otherwise a looping zone
    // gets three seconds, 66150 frames at 22050 Hz, because it has no end of its own, and a
    // one-shot gets its stored length.
    const uint64_t frames = seconds > 0 ? static_cast<uint64_t>(std::llround(seconds * z.rate))
                                        : (looping ? uint64_t{z.rate} * 3 : static_cast<uint64_t>(z.frames));
    // The decoder runs without starting the sound engine, so the engine's heap is set up here by
    // hand. The block is declared before the nodes and outlives them.
    std::vector<uint8_t> heap(kBlockBytes);
    SNDHEAP_init(heap.data(), kBlockBytes);
    const size_t size = std::min(image.size(), size_t{0xFFFFFFFF});
    std::vector<SNDNODE*> nodes;
    for (int c = 0; c < z.channels; ++c)
    {
        SNDCODECPARAMS p{};
        // The zone holds offsets into the image, not pointers. The size given is everything up to
        // the end of the image, which bounds the node's reads but is not the exact length of the
        // channel's data. A second offset of 0 means there is no separate loop data.
        p.data = image.data() + z.data[c];
        p.dataBytes = size - z.data[c];
        p.loopData = z.second[c] ? image.data() + z.second[c] : nullptr;
        p.loopBytes = z.second[c] ? size - z.second[c] : 0;
        p.channels = z.channels;
        p.length = z.frames;
        p.loopStart = looping ? z.loopStart : 0;
        // loopEnd is the last frame inside the loop, not one past it: start 100 and length 50 give
        // 149. One-shot zones pass 0 for both ends.
        p.loopEnd = looping ? z.loopStart + z.loopLength - 1 : 0;
        p.voice = 0;
        p.features = SND_processfeatures();
        p.variant = z.variant;
        p.channelIndex = c;
        SNDERR err = 0;
        SNDNODE* n = SNDCODEC_create(z.codec, SNDCODEC_mode(true, p.loopEnd), &p, &err);
        if (!n)
        {
            std::fprintf(stderr, "sndtool: codec %d cannot be decoded (%d)\n", z.codec, err);
            // Nodes made for earlier channels are destroyed before leaving, since nothing else
            // owns them.
            for (SNDNODE* m : nodes)
                SNDCODEC_destroy(m);
            return 1;
        }
        nodes.push_back(n);
    }
    std::vector<int16_t> pcm(frames * static_cast<uint64_t>(z.channels));
    // Sized for the largest --block, 2048; raising that limit means raising these too.
    std::vector<float> work(2048), buf(2048);
    for (int c = 0; c < z.channels; ++c)
    {
        SNDNODE* n = nodes[static_cast<size_t>(c)];
        bool ended = false;
        // Each channel is decoded to the end before the next one starts, as every channel has its
        // own node. With 600 frames and a block of 256 the requests are 256, 256 and 88.
        for (uint64_t at = 0; at < frames; at += block)
        {
            const int32_t want = static_cast<int32_t>(std::min<uint64_t>(block, frames - at));
            // After a negative result the node is not called again, and the rest of the channel is
            // filled with silence so the WAV keeps its full length.
            int32_t r = ended ? -1 : n->process(n, want, work.data(), buf.data(), 0);
            if (r < 0)
                ended = true;
            for (int32_t i = 0; i < want; ++i)
            {
                // A positive r counts the valid samples and the rest of the block is silence,
                // except that a result of 1 takes the whole block from buf.
                const float x = (r > 0 && (i < r || r == 1)) ? buf[static_cast<size_t>(i)] : 0.0f;
                pcm[(at + static_cast<uint64_t>(i)) * static_cast<uint64_t>(z.channels) +
                    static_cast<uint64_t>(c)] = SNDMIX_tosample(x);
            }
        }
    }
    for (SNDNODE* n : nodes)
        SNDCODEC_destroy(n);
    std::string error;
    if (!WavWrite(out, pcm.data(), frames, z.channels, z.rate, &error))
    {
        std::fprintf(stderr, "sndtool: %s\n", error.c_str());
        return 4;
    }
    return 0;
}

// ---- play ----

using sndtool::OutputBackend;

// Starts the output and engine, adds the bank, plays one patch, waits for the wanted number of
// output frames, then shuts down and writes what was kept. Failures before be.start return
// directly; later ones go through the fail lambda, which shuts the engine down.
int runBankPlay(const tool::Args& args)
{
    const std::string& file = args.operands[0];
    std::string out;
    sndtool::EngineSettings engine;
    uint64_t patch = 0, note = 60, velocity = 127, volume = 127, hw = 0;
    bool havePatch = false, stats = false, haveSeconds = false;
    double seconds = 0;
    for (const tool::Args::Given& g : args.given)
    {
        const std::string_view a = g.option->name;
        const std::string& v = g.value;
        std::string wants;
        // The shared engine options are tried first. 0 means the option is not one of them, a
        // positive result means it was taken, and a negative one means its value is bad.
        if (const int r = sndtool::ApplyEngineOption(g, &engine, &wants); r != 0)
        {
            if (r < 0)
                return badValue(g);
        }
        else if (a == "--stats")
            stats = true;
        else if (a == "--patch" && tool::ParseUnsigned(v, 0xFFFF, &patch))
            havePatch = true;
        else if (a == "--out")
            out = v;
        else if (a == "--note" && tool::ParseUnsigned(v, 127, &note))
            ;
        else if (a == "--velocity" && tool::ParseUnsigned(v, 127, &velocity))
            ;
        else if (a == "--volume" && tool::ParseUnsigned(v, 127, &volume))
            ;
        else if (a == "--seconds" && tool::ParseDouble(v, &seconds) && seconds > 0 && seconds <= 3600)
            haveSeconds = true;
        else if (a == "--hw-voices" && tool::ParseUnsigned(v, 64, &hw))
            ;
        else
            return badValue(g);
    }
    if (!havePatch)
        return usage("bank play needs --patch N");
    if (out.empty())
        return usage("bank play needs --out FILE.wav");
    std::vector<uint8_t> image;
    if (!sndtool::ReadFile(file, &image))
    {
        tool::SystemError(file, errno);
        return 1;
    }
    sndtool::CatchStopSignals();
    OutputBackend be;
    be.make(engine.backend, engine.clock);
    // Keeping is switched on before the start so that writeKept has the output from the first
    // frame.
    be.keep();
    // The device's voice buffers are made before the probe, so its caps report them.
    if (be.null)
        be.null->setVoiceSlots(static_cast<int>(hw));
    if (be.sdl)
        be.sdl->setVoiceSlots(static_cast<int>(hw));
    uint32_t outRate = 0;
    int outChannels = 0;
    if (const int started =
            be.start(engine.rate, engine.channels, engine.quality, 32, hw, &outRate, &outChannels);
        started != 0)
        return started;
    SNDERR r = 0;
    // For use once be.start has succeeded. The scripted clock is released before SND_shutdown, as
    // on the normal path, and the caller picks the exit code: 1 for a bank refused, 3 for a patch
    // that would not play.
    auto fail = [&](const char* what, SNDERR code, int exitCode)
    {
        if (be.scripted)
            be.scripted->release();
        std::fprintf(stderr, "sndtool: %s failed: %d\n", what, code);
        SND_shutdown();
        return exitCode;
    };
    int32_t bank = -1;
    SND_lock();
    r = SNDBANK_add(&bank, image.data(), image.size());
    SND_unlock();
    if (r < 0)
        return fail("SNDBANK_add", r, 1);
    SNDPARAMS p{};
    SND_defaultparams(&p);
    p.note = static_cast<uint8_t>(note);
    p.velocity = static_cast<uint8_t>(velocity);
    p.volume = static_cast<uint8_t>(volume);
    // The pan is a 16-bit angle stored in a signed field, so the bits are kept and the upper half
    // turns negative: 40000 becomes -25536.
    p.pan = static_cast<int16_t>(static_cast<uint16_t>(engine.pan));
    SNDFORMAT fmt{};
    SNDSAMPLEINFO info{};
    SNDPATCHRECORD rec{};
    const bool haveInfo = SNDBANK_patchinfo(bank, static_cast<int32_t>(patch), &fmt, &rec, &info) >= 0;
    // The play and the voice counts share one lock, so the mixer cannot run between them and the
    // counts show the voices as the patch started them.
    SND_lock();
    const SNDHANDLE h = SNDBANK_play(bank, static_cast<int32_t>(patch), &p);
    uint16_t counts[6] = {};
    int poolKind = -1;
    if (h >= 0)
    {
        SND_voicecount(counts);
        const int first = SNDVOICE_resolve(h);
        if (first >= 0)
            poolKind = g_snd.voices[first].poolKind;
    }
    SND_unlock();
    if (h < 0)
        return fail("SNDBANK_play", h, 3);
    bool loops = false;
    for (int i = 0; i < g_snd.totalVoices; ++i)
        loops = loops || (g_snd.voices[i].state != 0 && g_snd.voices[i].loopLength > 0);
    // The default length covers a one-shot sample plus half a second of tail: 44100 frames at
    // 22050 Hz give 2.5 s. A looping voice has no end, so it gets 2 s. Without patch information
    // the tail alone remains.
    if (!haveSeconds)
        seconds =
            loops ? 2.0 : (haveInfo && fmt.rate ? static_cast<double>(info.frames) / fmt.rate : 0.0) + 0.5;
    uint64_t target = static_cast<uint64_t>(std::llround(seconds * outRate));
    if (be.scripted)
    {
        // The target is turned into microseconds, rounded up, and then moved on to the next 10 ms
        // boundary, so the hold never falls short of it. 96000 frames at 48000 Hz are 2000000 us,
        // and the hold is set to 2010000.
        const uint64_t us = (target * 1000000 + outRate - 1) / outRate;
        be.scripted->holdAfterUs((us / 10000 + 1) * 10000);
        be.scripted->release();
    }
    be.waitFor(target, seconds);
    SND_lock();
    SND_stop(h);
    SNDBANK_remove(bank);
    SND_unlock();
    // The shutdown's result is the heap peak printed by --stats. The output statistics are read
    // after it, when the engine has stopped.
    const SNDERR peak = SND_shutdown();
    const SNDOUTSTATS& st = SNDOUT_stats();
    if (const int w = be.writeKept(out, &target, outChannels, outRate); w != 0)
        return w;
    if (stats)
    {
        // -1 means no voice was heard and is printed as it is; adding the resampler's delay to it
        // would make it look like a real frame.
        const long long first = st.firstVoiceFrame < 0 ? -1 : st.firstVoiceFrame + SNDRAW_resamplerdelay();
        std::printf("frames_out=%llu\n", static_cast<unsigned long long>(target));
        std::printf("first_voice_frame=%lld\n", first);
        std::printf("pool_kind=0x%02X\n", poolKind < 0 ? 0 : poolKind);
        std::printf("voices_soft=%u\n", counts[0]);
        std::printf("voices_hard=%u\n", counts[4]);
        std::printf("heap_peak_percent=%d\n", peak);
    }
    return 0;
}

constexpr tool::Option kPackOptions[] = {
    {"--out", "FILE", "the bank written (required)"},
    {"--codec", "pcm|pcm8|adpcm|lpc", "every zone's codec (default adpcm; lpc writes id 4)"},
    {"--loop", "START:LENGTH", "loop in frames (default none)"},
    {"--variant", "N",
     "codec variant 0..255 (default 0; adpcm 2 = separate loop body, lpc >= 2 = marker mode)"},
    {"--root", "NOTE", "root note 0..127 (default 60)"},
    {"--flags", "N", "sample flags 0..0xFFFF (default 0)"},
    {"--volume", "V", "volume 0..127 (default 127)"},
    {"--pan", "P", "pan 0..127 (default 64)"},
    {"--priority", "N", "priority 0..255 (default 0)"},
};

constexpr tool::Option kDecodeOptions[] = {
    {"--patch", "N", "the patch (required)"},
    {"--out", "FILE.wav", "where the samples go (required)"},
    {"--zone", "Z", "the patch's zone (default 0)"},
    {"--seconds", "S", "output length, up to 3600 (default its frames; 3 s if it loops)"},
    {"--block", "N", "samples pulled at a time, 1..2048 (default 256)"},
};

constexpr auto kBankPlayOptions = tool::JoinOptions(
    std::to_array<tool::Option>({
        {"--patch", "N", "the patch (required)"},
        {"--out", "FILE.wav", "where the output goes (required)"},
        {"--note", "N", "note 0..127 (default 60)"},
        {"--velocity", "V", "velocity 0..127 (default 127)"},
        {"--volume", "V", "volume 0..127 (default 127)"},
        {"--seconds", "S",
         "output length, up to 3600 (default the sample's length + 0.5 s; 2 s if it loops)"},
        {"--hw-voices", "N", "N voice buffers and N hardware voices, 0..64, pool kinds 0x31, 0x32, 0x24"},
    }),
    sndtool::kOutputOptions, sndtool::kSdlBackendOption, sndtool::kStatsOption);

// The two numbers in each row are the least and most operands, -1 for no upper limit. The handlers
// for info, decode and play read operands[0] without a check and rely on the minimum of 1; runPack
// counts its own files.
const tool::Command kBankCommands[] = {
    {"bank pack", "WAV [+ WAV]...", "packs WAV files into a sample bank", kPackOptions, 0, -1, runPack,
     "Each WAV (16-bit PCM, 1..6 channels) is a patch of one zone; \"+ WAV\" adds a zone to the same\n"
     "patch. The options apply to every zone.",
     sndtool::OptionFault},
    {"bank info", "FILE", "lists a bank's patches and zones", {}, 1, -1, runInfo},
    {"bank decode", "FILE", "decodes one zone through the engine's codec nodes into a WAV file",
     kDecodeOptions, 1, 1, runDecode, "The zone plays at its own rate, all channels.", badOptionFault},
    {"bank play", "FILE", "plays one patch through the whole engine into a WAV file", kBankPlayOptions, 1, 1,
     runBankPlay,
     "SNDBANK_add and SNDBANK_play under SND_lock, rendered like tone; the pan is the engine's\n"
     "16-bit angle.",
     badOptionFault},
};

} // namespace

std::span<const tool::Command> SndBankCommands()
{
    return kBankCommands;
}
