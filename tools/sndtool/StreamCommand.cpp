// sndtool mkstream, stream, check and demo.
#include "StreamCommand.h"
#include "MusicCommand.h"
#include "SndToolFiles.h"
#include "SpeechCommand.h"
#include "ToolMessages.h"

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

#include <array>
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
#include <string_view>
#include <sys/stat.h>
#include <thread>
#include <utility>
#include <vector>

namespace
{

using sndtool::Absolute;
using sndtool::ParseNumber;
using sndtool::ReadFile;
using sndtool::WriteFile;

int Usage(const std::string& message)
{
    return tool::UsageError(message);
}

// The wrong-use line of each option of mkstream and stream whose value is missing or refused.
constexpr std::pair<std::string_view, const char*> kWants[] = {
    {"--out", "--out wants a file"},
    {"--align", "--align wants a byte count"},
    {"--chunk-frames", "--chunk-frames wants a frame count"},
    {"--stretch", "--stretch wants an even segment length 2..510"},
    {"--fx-send", "--fx-send wants a level 0..127"},
    {"--seconds", "--seconds wants a positive number up to 3600"},
    {"--speed", "--speed wants a 4.12 factor such as 0x1000"},
    {"--entries", "--entries wants 1..254"},
    {"--buffers", "--buffers wants 2..4096"},
    {"--fx", "--fx wants a preset file"},
    {"--fx-level", "--fx-level wants 0..127"},
    {"--release-holds", "--release-holds wants milliseconds"},
};

// Null for an option without a row in kWants. StreamFault tests for that; Refuse does not.
const char* Wants(std::string_view option)
{
    for (const auto& [name, text] : kWants)
        if (name == option)
            return text;
    return nullptr;
}

// Builds the message straight from Wants, so an option may be refused this way only if it has a
// row in kWants. Whoever adds a ranged option must add the row too.
int Refuse(const tool::Args::Given& g)
{
    return Usage(Wants(g.option->name));
}

// mkstream and stream name an unknown option wherever it stands, and an option without its value
// by what it wants.
std::string StreamFault(const tool::ArgsFault& fault)
{
    if (fault.kind == tool::ArgsFault::Kind::MissingValue)
    {
        if (const char* wants = Wants(fault.word))
            return wants;
        // Reached by options without a row in kWants, such as those shared with other commands
        // through kOutputOptions.
        return sndtool::OptionFault(fault);
    }
    return tool::DefaultFaultText(fault);
}

// Accepts numbers above 0 and up to 3600. The form !(v > 0) also refuses a NaN, and *out is left
// alone on refusal.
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
    // Without a codec suffix the whole text is the path and the samples are stored as pcm16, code
    // 8.
    std::string path = desc;
    int codec = 8;
    const size_t colon = desc.rfind(':');
    // The last colon starts a codec only when something follows it and no '/' does. "a.wav:adpcm"
    // is a.wav with code 10, while "x:y/a.wav" is a plain path. Any other word after such a colon
    // is an error, not part of the file name.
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
    // The WAV samples are interleaved, but the stream writer takes one vector per channel: L0 R0
    // L1 R1 becomes {L0, L1} and {R0, R1}.
    in->channels.assign(static_cast<size_t>(wav.channels), std::vector<int16_t>(frames));
    for (size_t f = 0; f < frames; ++f)
        for (int c = 0; c < wav.channels; ++c)
            in->channels[static_cast<size_t>(c)][f] = wav.samples[f * static_cast<size_t>(wav.channels) + c];
    return true;
}

// Loads every input before writing, so a bad one leaves an existing output file untouched. Returns
// 1 when an input or the stream's layout is refused and 4 when the file cannot be written.
int RunMkstream(const tool::Args& args)
{
    std::string out;
    SndStreamOptions o;
    const std::vector<std::string>& inputs = args.operands;
    for (const tool::Args::Given& g : args.given)
    {
        const std::string_view a = g.option->name;
        const std::string& v = g.value;
        int64_t n = 0;
        if (a == "--out")
            out = v;
        else if (a == "--align")
        {
            if (!ParseNumber(v, 1, 1 << 20, &n))
                return Refuse(g);
            o.align = static_cast<uint32_t>(n);
        }
        else if (a == "--chunk-frames")
        {
            if (!ParseNumber(v, 1, 1 << 20, &n))
                return Refuse(g);
            o.framesPerChunk = static_cast<uint32_t>(n);
        }
        else if (a == "--gstr")
            o.gstr = true;
        else if (a == "--stretch")
        {
            if (!ParseNumber(v, 2, 510, &n) || n % 2 != 0)
                return Refuse(g);
            // The writer takes half the segment length, which is why odd lengths are refused: 2 is
            // stored as 1 and 510 as 255.
            o.stretchH = static_cast<int>(n / 2);
        }
        else if (a == "--fx-send")
        {
            if (!ParseNumber(v, 0, 127, &n))
                return Refuse(g);
            o.fxSend = static_cast<int>(n);
        }
    }
    if (out.empty() || inputs.empty())
        return Usage("mkstream needs --out and at least one input");
    // One request per input, in the order of the command line.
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
    // Written before the lines are printed, so the offsets on standard output always belong to a
    // file that is in place. Each can be given to the stream command as FILE@OFFSET.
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
    // Cleared at once, so the caller gets a defined value on each way out.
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
        // Too few bytes for a tag and a size. Zeros are the last padding and end the walk well;
        // anything else is the start of a chunk that was cut off.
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
        // The top byte is widened to unsigned before the shift, because shifting it as an int
        // could reach the sign bit.
        const uint32_t size = bytes[at + 4] | (bytes[at + 5] << 8) | (bytes[at + 6] << 16) |
                              (static_cast<uint32_t>(bytes[at + 7]) << 24);
        // The lower bound keeps the walk moving, as a size of 0 would loop for ever. The upper one
        // is compared with the bytes that are left, so it cannot overflow.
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

// One operand of the stream command: a file, the byte offset of the request in it, and how long it
// is held.
struct Request
{
    std::string path;
    uint32_t offset = 0;
    // Milliseconds. The value -1 holds the request until --release-holds lets it go.
    int32_t hold = 0;
};

// Takes the text apart from the back: first ",hold=", then "@". "a.str@4096,hold=250" gives the
// path a.str, offset 4096 and hold 250. Each part may be missing and then keeps its default of 0.
bool ParseRequest(const std::string& desc, Request* r)
{
    std::string s = desc;
    const size_t comma = s.rfind(",hold=");
    if (comma != std::string::npos)
    {
        int64_t h = 0;
        // The 6 is the length of ",hold=". The longest hold is 3600000 ms, one hour.
        if (!ParseNumber(s.substr(comma + 6), -1, 3600000, &h))
            return false;
        r->hold = static_cast<int32_t>(h);
        s = s.substr(0, comma);
    }
    // The last '@' counts, so a path may contain others before it, but the text after the last one
    // must be a number.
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
    // Refuses a text that names no file, such as "@16".
    return !s.empty();
}

// The command line of stream, with the defaults that hold when an option is absent.
struct StreamOptions
{
    std::string out;
    double seconds = 0;
    bool haveSeconds = false;
    // Has 12 fraction bits: 0x1000 is normal speed, 0x1800 is 1.5 times and 0x0800 half.
    uint32_t speed = 0x1000;
    bool memory = false;
    int entries = 32;
    int buffers = 16;
    std::string fx;
    int fxLevel = 127;
    // Milliseconds from the start; negative means that the held requests are not released by time.
    int64_t releaseHolds = -1;
    uint32_t pan = 0;
    sndtool::PlaySettings play;
    bool stats = false;
    std::vector<Request> requests;
};

// Returns 0, or the exit code of the first wrong use. The options are taken first, then the
// operands in their order, which is the order of playing.
int ParseStream(const tool::Args& args, StreamOptions* o)
{
    for (const tool::Args::Given& g : args.given)
    {
        const std::string_view a = g.option->name;
        const std::string& v = g.value;
        int64_t n = 0;
        // The shared play options are tried first: 0 passes the option on to the chain below, 1
        // means it was taken, and another value ends the command.
        if (const int r =
                sndtool::ParsePlayOption(g.option->name, v, "stream", 8000, 48000, &o->play, &o->pan);
            r != 0)
        {
            if (r != 1)
                return r;
        }
        else if (a == "--out")
            o->out = v;
        else if (a == "--seconds")
        {
            if (!ParseSeconds(v, &o->seconds))
                return Refuse(g);
            o->haveSeconds = true;
        }
        else if (a == "--speed")
        {
            if (!ParseNumber(v, 1, 0xFFFF, &n))
                return Refuse(g);
            o->speed = static_cast<uint32_t>(n);
        }
        else if (a == "--memory")
            o->memory = true;
        else if (a == "--entries")
        {
            if (!ParseNumber(v, 1, 254, &n))
                return Refuse(g);
            o->entries = static_cast<int>(n);
        }
        else if (a == "--buffers")
        {
            if (!ParseNumber(v, 2, 4096, &n))
                return Refuse(g);
            o->buffers = static_cast<int>(n);
        }
        else if (a == "--fx")
            o->fx = v;
        else if (a == "--fx-level")
        {
            if (!ParseNumber(v, 0, 127, &n))
                return Refuse(g);
            o->fxLevel = static_cast<int>(n);
        }
        else if (a == "--release-holds")
        {
            if (!ParseNumber(v, 0, 3600000, &n))
                return Refuse(g);
            o->releaseHolds = n;
        }
        else if (a == "--stats")
            o->stats = true;
    }
    for (const std::string& word : args.operands)
    {
        Request r;
        if (!ParseRequest(word, &r))
            return Usage("bad request " + word);
        o->requests.push_back(r);
    }
    if (o->out.empty() || o->requests.empty())
        return Usage("stream needs --out and at least one request");
    return 0;
}

// Checks the files and the preset, starts the session, then feeds the requests to one stream while
// stepping it until they end, the limit is reached or a stop arrives. Returns 1 for input that
// cannot be used and 3 when the engine refuses the stream; the session's own failures keep their
// code.
int RunStream(const tool::Args& args)
{
    StreamOptions o;
    if (const int r = ParseStream(args, &o); r != 0)
        return r;
    // Runs in step with the requests: images[k] belongs to requests[k]. With --memory the engine
    // is handed pointers into these vectors, so they must not change until the stream is
    // destroyed.
    std::vector<std::vector<uint8_t>> images(o.requests.size());
    for (size_t k = 0; k < o.requests.size(); ++k)
    {
        struct stat st
        {
        };
        // The type is looked at before the file is opened, since opening a FIFO for reading could
        // wait for ever for a writer.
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
        // An offset at or past the end is not walked. A problem other than a cut gets no warning
        // here, as only the early case is reported.
        if (o.requests[k].offset < images[k].size() &&
            StreamFileProblem(images[k], o.requests[k].offset, &early) != nullptr && early)
            std::fprintf(stderr,
                         "sndtool: warning: %s: the file ends early, inside a chunk; playing what it holds\n",
                         o.requests[k].path.c_str());
        // Without --memory the bytes served only for the check above; the engine gets the path and
        // reads the file itself.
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
        // Checked against the channel count of this run. A refused preset is no error for the
        // command: it warns, leaves the bus unset and plays on.
        if (const char* why =
                SNDFX_check(preset.data(), static_cast<uint32_t>(preset.size()), o.play.channels))
        {
            std::fprintf(stderr, "sndtool: warning: %s: preset refused (%s); playing dry\n", o.fx.c_str(),
                         why);
            fxRefused = true;
        }
    }
    sndtool::CatchStopSignals();
    sndtool::PlaySession session(o.play);
    if (const int r = session.start(); r != 0)
        return r;
    SNDPARAMS p{};
    SND_defaultparams(&p);
    p.pan = static_cast<int16_t>(static_cast<uint16_t>(o.pan));
    p.fxLevel = 127;
    // The bus gets the address and size of the preset bytes, so the vector stays in scope until
    // the session has finished.
    if (!preset.empty() && !fxRefused)
        SND_setfxbus(SNDFX_SOFTWARE, o.fxLevel, 1, reinterpret_cast<intptr_t>(preset.data()),
                     static_cast<intptr_t>(preset.size()));
    // The stream's working memory, sized from the same entry and buffer counts as the create call
    // below. It has to outlive the stream.
    std::vector<uint8_t> memory(SNDSTRM_memsize(o.entries, o.buffers) + (256u << 10));
    const SNDSTRMHANDLE s =
        SNDSTRM_create(&p, o.entries, o.buffers, memory.data(), static_cast<uint32_t>(memory.size()));
    if (s < 0)
    {
        std::fprintf(stderr, "sndtool: the engine refused the stream: %d\n", s);
        return 3;
    }
    SNDSTRM_setspeed(s, o.speed);
    // The handles of requests queued with hold -1, kept for the release in the loop.
    std::vector<SNDREQHANDLE> held;
    size_t next = 0;
    // Hands over requests in order until the stream has no room. It is called once before the loop
    // and again at each step, so there may be more requests than --entries.
    auto queueMore = [&]()
    {
        while (next < o.requests.size())
        {
            const Request& q = o.requests[next];
            // From memory, the engine gets the whole image with its size and starts at the offset;
            // from a file, it gets the absolute path and the same offset.
            const SNDREQHANDLE h = o.memory
                                       ? SNDSTRM_queuememory(s, q.hold, images[next].data(), q.offset,
                                                             static_cast<uint32_t>(images[next].size()))
                                       : SNDSTRM_queuefile(s, q.hold, Absolute(q.path).c_str(), q.offset);
            // The index is not moved, so the same request is tried again at the next step and the
            // order is kept.
            if (h == SNDERR_NOBUFFER)
                break; // the queue is full: later
            if (h < 0)
                std::fprintf(stderr, "sndtool: warning: %s@%u: request refused (%d)\n", q.path.c_str(),
                             q.offset, h);
            else if (q.hold < 0)
                held.push_back(h);
            // A request refused for another reason is passed over as well, or the requests after
            // it would never get their turn.
            ++next;
        }
    };
    queueMore();
    const uint32_t rate = session.rate();
    // Rounded to whole frames: 0.5 s at 44100 is 22050. UINT64_MAX means that only the end of the
    // requests or a stop ends the run.
    const uint64_t limit = o.haveSeconds ? static_cast<uint64_t>(std::llround(o.seconds * rate)) : UINT64_MAX;
    uint64_t endFrame = UINT64_MAX;
    bool released = false;
    // The cap on steps ends the run even if a held request keeps the stream from becoming idle.
    for (uint64_t step = 0; step < 360000 * 2; ++step)
    {
        session.step(SNDSTRM_reader(s));
        // The flag lets this happen once. With --release-holds 0 it happens in the first step.
        if (!released && o.releaseHolds >= 0 && session.elapsedMs() >= static_cast<uint64_t>(o.releaseHolds))
        {
            for (SNDREQHANDLE h : held)
                SNDSTRM_modifyhold(h, 0);
            released = true;
        }
        SND_service();
        // Run after the engine was served, when entries of finished requests may have become free.
        queueMore();
        // The stream counts as ended only when nothing is left to queue, since it may also be idle
        // between two requests. The end is set once, half a second after the position reached,
        // which is 22050 frames at 44100.
        if (endFrame == UINT64_MAX && next >= o.requests.size() && SNDSTRM_idle(s))
            endFrame = session.played() + rate / 2;
        if (session.consumed() >= std::min(limit, endFrame) || sndtool::StopRequested())
            break;
    }
    // If the loop ended before the requests did, the frames consumed so far take the place of the
    // end, still capped by --seconds.
    const uint64_t target = session.framesToWrite(
        std::min<uint64_t>(limit, endFrame == UINT64_MAX ? session.consumed() : endFrame));
    // The stream goes before the engine, and both go while the images, the preset and the working
    // memory still exist.
    SNDSTRM_destroy(s);
    const SNDERR peak = session.finish();
    if (const int r = session.write(o.out, target); r != 0)
        return r;
    if (o.stats)
        session.printStats(target, peak);
    return 0;
}

// ---- check ----

constexpr const char kCheckNeeds[] = "check needs --kind stream|path|speech|phrases|preset and a file";

// A --kind without its value gets the same sentence as a missing --kind, because both need the
// list of kinds.
std::string CheckFault(const tool::ArgsFault& fault)
{
    return fault.kind == tool::ArgsFault::Kind::MissingValue ? kCheckNeeds : tool::DefaultFaultText(fault);
}

// Returns 0 when the file is accepted, 1 when it is refused or cannot be read. Only the first
// operand is checked.
int RunCheck(const tool::Args& args)
{
    const std::string* given = args.Value("--kind");
    const std::string kind = given ? *given : "";
    // The kinds are limited here, which lets the last branch below hand over the remaining two,
    // speech and phrases, without testing them again.
    if (args.operands.empty() ||
        (kind != "stream" && kind != "path" && kind != "speech" && kind != "phrases" && kind != "preset"))
        return Usage(kCheckNeeds);
    const std::string& file = args.operands[0];
    std::vector<uint8_t> bytes;
    if (!ReadFile(file, &bytes))
    {
        tool::SystemError(file, errno);
        return 1;
    }
    const char* why = nullptr;
    // The music and speech checks build their text in this string, and the pointer above may refer
    // to it, so it must live until the verdict is printed.
    std::string reason;
    if (kind == "preset")
    {
        // A preset must fit both stereo and six channels to be accepted. The stream command asks
        // only about the channel count it plays with, so it may play a preset that is refused
        // here.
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
    // The length in samples, rounded: 8 s at 44100 gives 352800. An amplitude of at most 1 keeps
    // each sample within 16 bits.
    const size_t n = static_cast<size_t>(std::llround(seconds * rate));
    std::vector<int16_t> v(n);
    for (size_t i = 0; i < n; ++i)
        v[i] = static_cast<int16_t>(std::lround(32767.0 * amplitude * std::sin(2.0 * M_PI * hz * i / rate)));
    return v;
}

// Writes everything into one folder, made if need be, and stops at the first failure with 4; files
// written before it remain. The echo and room presets go beside the impulse stream, which can be
// played through them.
int RunDemo(const tool::Args& args)
{
    if (args.operands.size() != 1)
        return Usage("demo wants one folder");
    const std::string& dir = args.operands[0];
    ::mkdir(dir.c_str(), 0777);
    struct stat st
    {
    };
    // The result of mkdir is not looked at, since it also fails for a folder that is already
    // there. This test decides instead, and it refuses a plain file of that name.
    if (::stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
    {
        std::fprintf(stderr, "sndtool: %s: cannot be made\n", dir.c_str());
        return 4;
    }
    std::string error;
    const char* names[4] = {"a.wav", "b.wav", "c.wav", "d.wav"};
    const double hz[4] = {440, 550, 660, 880};
    // Names and pitches are paired by index, so a.wav is 440 Hz and d.wav 880 Hz, each 8 s of mono
    // at half level.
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
    // Index 100 is the sample right after the 100 zeros. The request is 44201 samples long, stored
    // as pcm16 (code 8), and its silent second leaves room for an effect's tail to be heard.
    impulse.channels[0][100] = 16383;
    SndStreamOptions io;
    io.fxSend = 127;
    std::vector<uint8_t> bytes;
    // The conditions are evaluated from left to right, so the stream is built before its bytes are
    // written, and the first failure skips the rest.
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

// The limits in these texts are enforced in RunMkstream and in part repeated in kWants; a change
// must be made in all of them.
constexpr tool::Option kMkstreamOptions[] = {
    {"--out", "FILE.str", "the stream file written (required)"},
    {"--align", "BYTES", "each request starts at a multiple of BYTES, 1..1048576"},
    {"--chunk-frames", "N", "frames per data chunk, 1..1048576"},
    {"--gstr", nullptr, "big-endian (GSTR) headers"},
    {"--stretch", "L", "time-stretch segments of L frames, even, 2..510"},
    {"--fx-send", "LEVEL", "effect send 0..127 in every header"},
};

// The command's own rows come first, then those shared with the speech command. Each own row needs
// a branch in ParseStream.
constexpr auto kStreamOptions = tool::JoinOptions(
    std::to_array<tool::Option>({
        {"--out", "FILE.wav", "where the output goes (required)"},
        {"--seconds", "S", "output length, up to 3600 (default: until the requests end, + 0.5 s)"},
        {"--speed", "0xNNNN", "playing speed as a 4.12 factor (default 0x1000)"},
        {"--memory", nullptr, "queue the files' bytes from memory instead of reading them"},
        {"--entries", "N", "request entries 1..254 (default 32)"},
        {"--buffers", "N", "stream buffers 2..4096 (default 16)"},
        {"--fx", "FILE.fxp", "effect preset on the software bus"},
        {"--fx-level", "L", "the bus level 0..127 (default 127)"},
        {"--release-holds", "MS", "releases the held requests after MS milliseconds"},
    }),
    sndtool::kOutputOptions, sndtool::kNullBackendOption, sndtool::kStatsOption);

constexpr tool::Option kCheckOptions[] = {
    {"--kind", "stream|path|speech|phrases|preset", "what FILE is (required)"},
};

// Each row joins a command's options with the function that runs it. mkstream and stream word
// their refusals through StreamFault, check through CheckFault, and demo names no function of its
// own.
const tool::Command kStreamCommands[] = {
    {"mkstream", "INPUT...", "writes WAV inputs as one stream file, one request each", kMkstreamOptions, 0,
     -1, RunMkstream,
     "INPUT: FILE.wav[:pcm16|pcm8|adpcm]; prints per request \"OFFSET FRAMES RATE CHANNELS CODEC\".",
     StreamFault},
    {"stream", "REQUEST...", "plays stream requests through the engine into a WAV file", kStreamOptions, 0,
     -1, RunStream,
     "REQUEST: FILE[@OFFSET][,hold=MS] (bytes, default 0; hold default 0, -1 = until --release-holds).",
     StreamFault},
    {"check", "FILE", "checks a data file; prints \"accepted\" or \"refused: REASON\"", kCheckOptions, 0, 1,
     RunCheck, nullptr, CheckFault},
    {"demo", "DIR", "writes the example set into DIR", {}, 0, -1, RunDemo},
};

} // namespace

// The view refers to a static table, so it stays valid for the whole run of the program.
std::span<const tool::Command> SndStreamCommands()
{
    return kStreamCommands;
}
