// sndtool mkstream, stream, check and demo.
#include "SndToolFiles.h"
#include "ToolMessages.h"
#include "StreamCommand.h"
#include "MusicCommand.h"
#include "SpeechCommand.h"

#include "datawriters/SndFxPreset.h"
#include "datawriters/SndStreamWriter.h"
#include "datawriters/WavFile.h"

#include "Host/Files.h"
#include "Host/Null/NullSound.h"
#include "Host/SoundClock.h"
#include "LowLevel/File.h"
#include "SoundEngine/SndFx.h"
#include "SoundEngine/SndRaw.h"
#include "SoundEngine/SndStrm.h"
#include "SoundEngine/SndVStrm.h"
#include "SoundEngine/Snd_local.h"

#include <chrono>
#include <cmath>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <vector>

const char kSndStreamUsage[] =
    "sndtool mkstream --out FILE.str [--align BYTES] [--chunk-frames N] [--gstr] [--stretch L] [--fx-send "
    "LEVEL] "
    "INPUT...\n"
    "        INPUT: FILE.wav[:pcm16|pcm8|adpcm]; prints per request \"OFFSET FRAMES RATE CHANNELS CODEC\"\n"
    "sndtool stream --out FILE.wav [--seconds S] [--speed 0xNNNN] [--memory] [--entries N] [--buffers N]\n"
    "        [--fx FILE.fxp [--fx-level L]] [--release-holds MS] [common] REQUEST...\n"
    "        REQUEST: FILE[@OFFSET][,hold=MS]   (bytes, default 0; hold default 0, -1 = until "
    "--release-holds)\n"
    "sndtool check --kind stream|path|speech|phrases|preset FILE   prints \"accepted\" or \"refused: "
    "REASON\"\n"
    "sndtool demo DIR                                             writes the example set\n";

namespace
{

using sndtool::Absolute;
using sndtool::ParseNumber;
using sndtool::ReadFile;
using sndtool::WriteFile;

int Usage(const char* message)
{
    return tool::UsageError(message);
}

bool ParseSeconds(const std::string& s, double* out)
{
    char* end = nullptr;
    const double v = std::strtod(s.c_str(), &end);
    if (s.empty() || end == nullptr || *end != 0 || !(v > 0) || v > 3600)
        return false;
    *out = v;
    return true;
}

// ---- mkstream ----

bool LoadInput(const std::string& desc, SndStreamInput* in, std::string* error)
{
    std::string path = desc;
    int codec = 8;
    const size_t colon = desc.rfind(':');
    if (colon != std::string::npos && colon + 1 < desc.size() && desc.find('/', colon) == std::string::npos)
    {
        const std::string kind = desc.substr(colon + 1);
        if (kind == "pcm16")
            codec = 8;
        else if (kind == "pcm8")
            codec = 9;
        else if (kind == "adpcm")
            codec = 10;
        else
        {
            *error = "unknown codec \"" + kind + "\" (pcm16, pcm8 or adpcm)";
            return false;
        }
        path = desc.substr(0, colon);
    }
    WavData wav;
    if (!WavRead(path, &wav, error))
    {
        *error = path + ": " + *error;
        return false;
    }
    in->codec = codec;
    in->rate = wav.rate;
    const size_t frames = wav.samples.size() / static_cast<size_t>(wav.channels);
    in->channels.assign(static_cast<size_t>(wav.channels), std::vector<int16_t>(frames));
    for (size_t f = 0; f < frames; ++f)
        for (int c = 0; c < wav.channels; ++c)
            in->channels[static_cast<size_t>(c)][f] = wav.samples[f * static_cast<size_t>(wav.channels) + c];
    return true;
}

int RunMkstream(int argc, char** argv)
{
    std::string out;
    SndStreamOptions o;
    std::vector<std::string> inputs;
    for (int i = 2; i < argc; ++i)
    {
        const std::string a = argv[i];
        auto value = [&](std::string* v)
        {
            if (i + 1 >= argc)
                return false;
            *v = argv[++i];
            return true;
        };
        std::string v;
        int64_t n = 0;
        if (a == "--out")
        {
            if (!value(&out))
                return Usage("--out wants a file");
        }
        else if (a == "--align")
        {
            if (!value(&v) || !ParseNumber(v, 1, 1 << 20, &n))
                return Usage("--align wants a byte count");
            o.align = static_cast<uint32_t>(n);
        }
        else if (a == "--chunk-frames")
        {
            if (!value(&v) || !ParseNumber(v, 1, 1 << 20, &n))
                return Usage("--chunk-frames wants a frame count");
            o.framesPerChunk = static_cast<uint32_t>(n);
        }
        else if (a == "--gstr")
            o.gstr = true;
        else if (a == "--stretch")
        {
            if (!value(&v) || !ParseNumber(v, 2, 510, &n) || n % 2 != 0)
                return Usage("--stretch wants an even segment length 2..510");
            o.stretchH = static_cast<int>(n / 2);
        }
        else if (a == "--fx-send")
        {
            if (!value(&v) || !ParseNumber(v, 0, 127, &n))
                return Usage("--fx-send wants a level 0..127");
            o.fxSend = static_cast<int>(n);
        }
        else if (!a.empty() && a[0] == '-')
            return Usage(("unknown option " + a).c_str());
        else
            inputs.push_back(a);
    }
    if (out.empty() || inputs.empty())
        return Usage("mkstream needs --out and at least one input");
    std::vector<SndStreamInput> requests(inputs.size());
    for (size_t k = 0; k < inputs.size(); ++k)
    {
        std::string error;
        if (!LoadInput(inputs[k], &requests[k], &error))
        {
            std::fprintf(stderr, "sndtool: %s\n", error.c_str());
            return 1;
        }
    }
    std::vector<uint8_t> bytes;
    std::vector<SndStreamRequestInfo> info;
    std::string error;
    if (!SndStreamWrite(requests, o, &bytes, &info, &error))
    {
        std::fprintf(stderr, "sndtool: %s\n", error.c_str());
        return 1;
    }
    if (!WriteFile(out, bytes))
    {
        std::fprintf(stderr, "sndtool: %s: cannot be written\n", out.c_str());
        return 4;
    }
    for (const SndStreamRequestInfo& r : info)
        std::printf("%u %u %u %u %u\n", r.offset, r.frames, r.rate, r.channels, r.codec);
    return 0;
}

// ---- stream ----

// Walks every chunk of a stream file from `at`: sizes of at least 8 inside the file; zero bytes
// pad requests. Null when the walk reaches the end cleanly; *early is set when the problem is that
// the file ends before a chunk does (a cut file, which the engine plays up to the cut).
const char* StreamFileProblem(const std::vector<uint8_t>& bytes, size_t at, bool* early)
{
    if (early)
        *early = false;
    const auto zeros = [&](size_t from)
    {
        for (size_t k = from; k < bytes.size(); ++k)
            if (bytes[k] != 0)
                return false;
        return true;
    };
    while (at < bytes.size())
    {
        if (bytes.size() - at < 8)
        {
            if (zeros(at))
                return nullptr;
            if (early)
                *early = true;
            return "the file ends inside a chunk";
        }
        if (bytes[at] == 0)
        {
            ++at; // padding: no tag starts with a zero byte
            continue;
        }
        const uint32_t size = bytes[at + 4] | (bytes[at + 5] << 8) | (bytes[at + 6] << 16) |
                              (static_cast<uint32_t>(bytes[at + 7]) << 24);
        if (size < 8 || size > bytes.size() - at)
        {
            if (early)
                *early = size >= 8;
            return "a chunk size is below 8 or runs past the end of the file";
        }
        at += size;
    }
    return nullptr;
}

struct Request
{
    std::string path;
    uint32_t offset = 0;
    int32_t hold = 0;
};

bool ParseRequest(const std::string& desc, Request* r)
{
    std::string s = desc;
    const size_t comma = s.rfind(",hold=");
    if (comma != std::string::npos)
    {
        int64_t h = 0;
        if (!ParseNumber(s.substr(comma + 6), -1, 3600000, &h))
            return false;
        r->hold = static_cast<int32_t>(h);
        s = s.substr(0, comma);
    }
    const size_t at = s.rfind('@');
    if (at != std::string::npos)
    {
        int64_t off = 0;
        if (!ParseNumber(s.substr(at + 1), 0, 0xFFFFFFFFll, &off))
            return false;
        r->offset = static_cast<uint32_t>(off);
        s = s.substr(0, at);
    }
    r->path = s;
    return !s.empty();
}

struct StreamOptions
{
    std::string out;
    double seconds = 0;
    bool haveSeconds = false;
    uint32_t speed = 0x1000;
    bool memory = false;
    int entries = 32;
    int buffers = 16;
    std::string fx;
    int fxLevel = 127;
    int64_t releaseHolds = -1;
    uint32_t pan = 0;
    sndtool::PlaySettings play;
    bool stats = false;
    std::vector<Request> requests;
};

int ParseStream(int argc, char** argv, StreamOptions* o)
{
    for (int i = 2; i < argc; ++i)
    {
        const std::string a = argv[i];
        std::string v;
        int64_t n = 0;
        auto value = [&]()
        {
            if (i + 1 >= argc)
                return false;
            v = argv[++i];
            return true;
        };
        if (a == "--out")
        {
            if (!value())
                return Usage("--out wants a file");
            o->out = v;
        }
        else if (a == "--seconds")
        {
            if (!value() || !ParseSeconds(v, &o->seconds))
                return Usage("--seconds wants a positive number up to 3600");
            o->haveSeconds = true;
        }
        else if (a == "--speed")
        {
            if (!value() || !ParseNumber(v, 1, 0xFFFF, &n))
                return Usage("--speed wants a 4.12 factor such as 0x1000");
            o->speed = static_cast<uint32_t>(n);
        }
        else if (a == "--memory")
            o->memory = true;
        else if (a == "--entries")
        {
            if (!value() || !ParseNumber(v, 1, 254, &n))
                return Usage("--entries wants 1..254");
            o->entries = static_cast<int>(n);
        }
        else if (a == "--buffers")
        {
            if (!value() || !ParseNumber(v, 2, 4096, &n))
                return Usage("--buffers wants 2..4096");
            o->buffers = static_cast<int>(n);
        }
        else if (a == "--fx")
        {
            if (!value())
                return Usage("--fx wants a preset file");
            o->fx = v;
        }
        else if (a == "--fx-level")
        {
            if (!value() || !ParseNumber(v, 0, 127, &n))
                return Usage("--fx-level wants 0..127");
            o->fxLevel = static_cast<int>(n);
        }
        else if (a == "--release-holds")
        {
            if (!value() || !ParseNumber(v, 0, 3600000, &n))
                return Usage("--release-holds wants milliseconds");
            o->releaseHolds = n;
        }
        else if (sndtool::IsPlayOption(a))
        {
            if (!value())
                return Usage(("option " + a + " needs a value").c_str());
            if (const int r = sndtool::ParsePlayOption(a, v, "stream", 8000, 48000, &o->play, &o->pan);
                r != 1)
                return r;
        }
        else if (a == "--stats")
            o->stats = true;
        else if (!a.empty() && a[0] == '-')
            return Usage(("unknown option " + a).c_str());
        else
        {
            Request r;
            if (!ParseRequest(a, &r))
                return Usage(("bad request " + a).c_str());
            o->requests.push_back(r);
        }
    }
    if (o->out.empty() || o->requests.empty())
        return Usage("stream needs --out and at least one request");
    return 0;
}

int RunStream(int argc, char** argv)
{
    StreamOptions o;
    if (const int r = ParseStream(argc, argv, &o); r != 0)
        return r;
    std::vector<std::vector<uint8_t>> images(o.requests.size());
    for (size_t k = 0; k < o.requests.size(); ++k)
    {
        struct stat st
        {
        };
        if (::stat(o.requests[k].path.c_str(), &st) != 0)
        {
            tool::SystemError(o.requests[k].path, errno);
            return 1;
        }
        if (!S_ISREG(st.st_mode))
        {
            tool::Refused(o.requests[k].path, "not a regular file");
            return 1;
        }
        if (!ReadFile(o.requests[k].path, &images[k]))
        {
            tool::SystemError(o.requests[k].path, errno);
            return 1;
        }
        // A cut file plays up to the cut, as in the engine; the cut is said once.
        bool early = false;
        if (o.requests[k].offset < images[k].size() &&
            StreamFileProblem(images[k], o.requests[k].offset, &early) != nullptr && early)
            std::fprintf(stderr,
                         "sndtool: warning: %s: the file ends early, inside a chunk; playing what it holds\n",
                         o.requests[k].path.c_str());
        if (!o.memory)
            images[k].clear();
    }
    std::vector<uint8_t> preset;
    bool fxRefused = false;
    if (!o.fx.empty())
    {
        if (!ReadFile(o.fx, &preset))
        {
            tool::SystemError(o.fx, errno);
            return 1;
        }
        if (const char* why =
                SNDFX_check(preset.data(), static_cast<uint32_t>(preset.size()), o.play.channels))
        {
            std::fprintf(stderr, "sndtool: warning: %s: preset refused (%s); playing dry\n", o.fx.c_str(),
                         why);
            fxRefused = true;
        }
    }
    sndtool::PlaySession session(o.play);
    if (const int r = session.start(); r != 0)
        return r;
    SNDPARAMS p{};
    SND_defaultparams(&p);
    p.pan = static_cast<int16_t>(static_cast<uint16_t>(o.pan));
    p.fxLevel = 127;
    if (!preset.empty() && !fxRefused)
        SND_setfxbus(SNDFX_SOFTWARE, o.fxLevel, 1, reinterpret_cast<intptr_t>(preset.data()),
                     static_cast<intptr_t>(preset.size()));
    std::vector<uint8_t> memory(SNDSTRM_memsize(o.entries, o.buffers) + (256u << 10));
    const SNDSTRMHANDLE s =
        SNDSTRM_create(&p, o.entries, o.buffers, memory.data(), static_cast<uint32_t>(memory.size()));
    if (s < 0)
    {
        std::fprintf(stderr, "sndtool: the engine refused the stream: %d\n", s);
        return 3;
    }
    SNDSTRM_setspeed(s, o.speed);
    std::vector<SNDREQHANDLE> held;
    size_t next = 0;
    auto queueMore = [&]()
    {
        while (next < o.requests.size())
        {
            const Request& q = o.requests[next];
            const SNDREQHANDLE h = o.memory
                                       ? SNDSTRM_queuememory(s, q.hold, images[next].data(), q.offset,
                                                             static_cast<uint32_t>(images[next].size()))
                                       : SNDSTRM_queuefile(s, q.hold, Absolute(q.path).c_str(), q.offset);
            if (h == SNDERR_NOBUFFER)
                break; // the queue is full: later
            if (h < 0)
                std::fprintf(stderr, "sndtool: warning: %s@%u: request refused (%d)\n", q.path.c_str(),
                             q.offset, h);
            else if (q.hold < 0)
                held.push_back(h);
            ++next;
        }
    };
    queueMore();
    const uint32_t rate = session.rate();
    const uint64_t limit = o.haveSeconds ? static_cast<uint64_t>(std::llround(o.seconds * rate)) : UINT64_MAX;
    uint64_t endFrame = UINT64_MAX;
    bool released = false;
    for (uint64_t step = 0; step < 360000 * 2; ++step)
    {
        session.step(SNDSTRM_reader(s));
        if (!released && o.releaseHolds >= 0 && session.elapsedMs() >= static_cast<uint64_t>(o.releaseHolds))
        {
            for (SNDREQHANDLE h : held)
                SNDSTRM_modifyhold(h, 0);
            released = true;
        }
        SND_service();
        queueMore();
        if (endFrame == UINT64_MAX && next >= o.requests.size() && SNDSTRM_idle(s))
            endFrame = session.played() + rate / 2;
        if (session.consumed() >= std::min(limit, endFrame))
            break;
    }
    const uint64_t target = std::min<uint64_t>(limit, endFrame == UINT64_MAX ? session.consumed() : endFrame);
    SNDSTRM_destroy(s);
    const SNDERR peak = session.finish();
    if (const int r = session.write(o.out, target); r != 0)
        return r;
    if (o.stats)
        session.printStats(target, peak);
    return 0;
}

// ---- check ----

int RunCheck(int argc, char** argv)
{
    std::string kind, file;
    for (int i = 2; i < argc; ++i)
    {
        const std::string a = argv[i];
        if (a == "--kind" && i + 1 < argc)
            kind = argv[++i];
        else if (!a.empty() && a[0] == '-')
            return Usage(("unknown option " + a).c_str());
        else
            file = a;
    }
    if (file.empty() ||
        (kind != "stream" && kind != "path" && kind != "speech" && kind != "phrases" && kind != "preset"))
        return Usage("check needs --kind stream|path|speech|phrases|preset and a file");
    std::vector<uint8_t> bytes;
    if (!ReadFile(file, &bytes))
    {
        tool::SystemError(file, errno);
        return 1;
    }
    const char* why = nullptr;
    std::string reason;
    if (kind == "preset")
    {
        why = SNDFX_check(bytes.data(), static_cast<uint32_t>(bytes.size()), 2);
        if (why == nullptr && SNDFX_check(bytes.data(), static_cast<uint32_t>(bytes.size()), 6) != nullptr)
            why = SNDFX_check(bytes.data(), static_cast<uint32_t>(bytes.size()), 6);
    }
    else if (kind == "stream")
        why = StreamFileProblem(bytes, 0, nullptr);
    else if (kind == "path")
        why = SndMusicCheck(bytes, &reason);
    else
        why = SndSpeechCheck(kind, bytes, &reason);
    if (why != nullptr)
    {
        std::printf("refused: %s\n", why);
        return 1;
    }
    std::printf("accepted\n");
    return 0;
}

// ---- demo ----

std::vector<int16_t> DemoSine(double seconds, double hz, uint32_t rate, double amplitude)
{
    const size_t n = static_cast<size_t>(std::llround(seconds * rate));
    std::vector<int16_t> v(n);
    for (size_t i = 0; i < n; ++i)
        v[i] = static_cast<int16_t>(std::lround(32767.0 * amplitude * std::sin(2.0 * M_PI * hz * i / rate)));
    return v;
}

int RunDemo(int argc, char** argv)
{
    if (argc != 3)
        return Usage("demo wants one folder");
    const std::string dir = argv[2];
    ::mkdir(dir.c_str(), 0777);
    struct stat st
    {
    };
    if (::stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
    {
        std::fprintf(stderr, "sndtool: %s: cannot be made\n", dir.c_str());
        return 4;
    }
    std::string error;
    const char* names[4] = {"a.wav", "b.wav", "c.wav", "d.wav"};
    const double hz[4] = {440, 550, 660, 880};
    for (int k = 0; k < 4; ++k)
    {
        const std::vector<int16_t> s = DemoSine(8.0, hz[k], 44100, 0.5);
        if (!WavWrite(dir + "/" + names[k], s.data(), s.size(), 1, 44100, &error))
        {
            std::fprintf(stderr, "sndtool: %s\n", error.c_str());
            return 4;
        }
    }
    // The impulse: 100 zeros, 16383, then a second of zeros, with effect send 127.
    SndStreamInput impulse{8, 44100, {std::vector<int16_t>(100 + 1 + 44100, 0)}};
    impulse.channels[0][100] = 16383;
    SndStreamOptions io;
    io.fxSend = 127;
    std::vector<uint8_t> bytes;
    if (!SndStreamWrite({impulse}, io, &bytes, nullptr, &error) || !WriteFile(dir + "/impulse.str", bytes) ||
        !WriteFile(dir + "/echo.fxp", FxPresetWrite(FxPresetEcho())) ||
        !WriteFile(dir + "/room.fxp", FxPresetWrite(FxPresetRoom())))
    {
        std::fprintf(stderr, "sndtool: %s: cannot be written\n", dir.c_str());
        return 4;
    }
    if (!SndMusicDemo(dir, &error) || !SndSpeechDemo(dir, &error))
    {
        std::fprintf(stderr, "sndtool: %s\n", error.c_str());
        return 4;
    }
    return 0;
}

} // namespace

bool SndStreamIsCommand(const char* name)
{
    return std::strcmp(name, "mkstream") == 0 || std::strcmp(name, "stream") == 0 ||
           std::strcmp(name, "check") == 0 || std::strcmp(name, "demo") == 0;
}

int SndStreamCommand(int argc, char** argv)
{
    for (int i = 2; i < argc; ++i)
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0)
        {
            sndtool::PrintHelp({kSndStreamUsage});
            return 0;
        }
    const std::string c = argv[1];
    if (c == "mkstream")
        return RunMkstream(argc, argv);
    if (c == "stream")
        return RunStream(argc, argv);
    if (c == "check")
        return RunCheck(argc, argv);
    return RunDemo(argc, argv);
}
