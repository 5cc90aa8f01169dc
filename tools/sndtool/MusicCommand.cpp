// sndtool music: loads a music path, attaches its parts, makes timed path calls and plays the
// result into a WAV; also the path check and the music part of the example set.
#include "MusicCommand.h"
#include "SndToolFiles.h"
#include "ToolMessages.h"
#include "StreamCommand.h"

#include "datawriters/PathxWriter.h"
#include "datawriters/SndStreamWriter.h"
#include "datawriters/WavFile.h"

#include "LowLevel/SyncTask.h"
#include "LowLevel/Timer.h"
#include "SoundEngine/Pathx.h"
#include "SoundEngine/PathxImage.h"
#include "SoundEngine/SndBank.h"
#include "SoundEngine/SndRaw.h"
#include "SoundEngine/SndStrm.h"
#include "SoundEngine/Snd_local.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdarg>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace
{

using sndtool::Absolute;
using sndtool::ParseNumber;
using sndtool::ReadFile;
using sndtool::ReadLines;

// Bytes of ring each part's file stream gets beyond its records.
constexpr uint32_t kPartRing = 256u << 10;
// Bounds RunMusic's loop, so it ends even if the output never reaches its target. Spread over the
// 3600 seconds that --seconds allows, it comes to 100 steps a second, the rate the timer is
// started with.
constexpr uint64_t kMaxSteps = 360000;

int Usage(const std::string& message)
{
    return tool::UsageError(message);
}

// ParseCall turns a word into one of these and MakeCall turns it into a path call, so a new kind
// needs a branch in both.
enum class CallKind
{
    Event,
    Branch,
    Volume,
    Stop,
    Flush
};

struct Call
{
    double time = 0; // seconds of output
    CallKind kind = CallKind::Stop;
    int64_t value = 0;
    std::string text; // as logged: "event 1"
};

// "event N", "branch NODE", "volume PERCENT", "stop" or "flush"; words separated by blanks or ':'.
bool ParseCall(const std::string& text, Call* c)
{
    // Turning ':' into a blank lets one parser serve scripts and --at. Parse cuts "4.2:event:1" at
    // the first colon, and the remaining "event:1" is read here as "event 1".
    std::string norm = text;
    std::replace(norm.begin(), norm.end(), ':', ' ');
    std::stringstream ss(norm);
    std::vector<std::string> w;
    for (std::string p; ss >> p;)
        w.push_back(p);
    if (w.empty())
        return false;
    if (w.size() == 1 && (w[0] == "stop" || w[0] == "flush"))
    {
        c->kind = w[0] == "stop" ? CallKind::Stop : CallKind::Flush;
        c->text = w[0];
        return true;
    }
    if (w.size() != 2)
        return false;
    // The event range is one byte because MakeCall packs the number below the path id. A number
    // out of range fails its test and ends in the final else, so it is refused like an unknown
    // word.
    if (w[0] == "event" && ParseNumber(w[1], 0, 255, &c->value))
        c->kind = CallKind::Event;
    else if (w[0] == "branch" && ParseNumber(w[1], -33, 65535, &c->value))
        c->kind = CallKind::Branch;
    else if (w[0] == "volume" && ParseNumber(w[1], -128, 255, &c->value))
        c->kind = CallKind::Volume;
    else
        return false;
    c->text = w[0] + " " + std::to_string(c->value);
    return true;
}

// "T CALL" with T in seconds of output, at least 0.
bool ParseTimed(const std::string& t, const std::string& call, Call* c)
{
    // The text is checked in order and the call is parsed last. A time that is not a number fails
    // the comparisons and is refused as well.
    return tool::ParseDouble(t, &c->time) && c->time >= 0 && c->time <= 3600 && ParseCall(call, c);
}

// Appends the script's calls to out in file order. It stops at the first bad line and names it in
// error; calls read before that line stay in out, so the caller must drop the list on failure.
bool ReadScript(const std::string& path, std::vector<Call>* out, std::string* error)
{
    std::vector<std::string> lines;
    if (!ReadLines(path, &lines))
    {
        *error = path + ": " + std::strerror(errno);
        return false;
    }
    int line = 0;
    for (const std::string& text : lines)
    {
        ++line;
        const size_t start = text.find_first_not_of(" \t\r");
        if (start == std::string::npos || text[start] == '#')
            continue;
        // Splits at the first blank after the time. For "  4.2 event 1" start is 2 and gap is 5,
        // giving "4.2" and " event 1"; ParseCall skips the leading blank and any carriage return
        // at the end.
        const size_t gap = text.find_first_of(" \t", start);
        Call c;
        if (gap == std::string::npos || !ParseTimed(text.substr(start, gap - start), text.substr(gap), &c))
        {
            *error = path + ":" + std::to_string(line) + ": wants \"T CALL\" (" + "event N, branch NODE, " +
                     "volume PERCENT, stop or flush)";
            return false;
        }
        out->push_back(c);
    }
    return true;
}

struct Options
{
    std::string path, script, out;
    std::vector<std::string> parts;
    std::vector<Call> calls;
    double seconds = 0;
    bool haveSeconds = false;
    int32_t hold = 0;
    uint32_t debug = 0;
    bool log = false;
    uint32_t pan = 0;
    sndtool::PlaySettings play;
    bool stats = false;
};

int Parse(const tool::Args& args, Options* o)
{
    for (const tool::Args::Given& g : args.given)
    {
        const std::string_view a = g.option->name;
        const std::string& v = g.value;
        int64_t n = 0;
        // The shared playback options are tried first: 0 means not one of them, 1 means taken, and
        // anything else is an exit code to return at once.
        if (const int r =
                sndtool::ParsePlayOption(g.option->name, v, "music", 8000, 48000, &o->play, &o->pan);
            r != 0)
        {
            if (r != 1)
                return r;
        }
        else if (a == "--log")
            o->log = true;
        else if (a == "--stats")
            o->stats = true;
        else if (a == "--path")
            o->path = v;
        else if (a == "--part")
        {
            // Part handles use one bit per part in the low 24 bits, so more parts could not be
            // addressed.
            if (o->parts.size() >= pathx::kMaxParts)
                return Usage("at most 24 parts");
            o->parts.push_back(v);
        }
        else if (a == "--script")
            o->script = v;
        else if (a == "--out")
            o->out = v;
        else if (a == "--at")
        {
            const size_t colon = v.find(':');
            Call c;
            if (colon == std::string::npos || !ParseTimed(v.substr(0, colon), v.substr(colon + 1), &c))
                return Usage("--at wants T:CALL (event N, branch NODE, volume PERCENT, stop or flush)");
            o->calls.push_back(c);
        }
        else if (a == "--seconds")
        {
            // Written as a negated comparison so that a value that is not a number is refused too.
            if (!tool::ParseDouble(v, &o->seconds) || !(o->seconds > 0) || o->seconds > 3600)
                return Usage("--seconds wants a positive number up to 3600");
            o->haveSeconds = true;
        }
        else if (a == "--hold")
        {
            if (!ParseNumber(v, -1, 3600000, &n))
                return Usage("--hold wants milliseconds (-1: until changed)");
            o->hold = static_cast<int32_t>(n);
        }
        else if (a == "--debug")
        {
            if (!ParseNumber(v, 0, 0xFFFFFFFFll, &n))
                return Usage("--debug wants a 32-bit flag word");
            o->debug = static_cast<uint32_t>(n);
        }
    }
    if (!args.operands.empty())
        return Usage("unexpected argument " + args.operands[0]);
    if (o->path.empty() || o->parts.empty() || !o->haveSeconds || o->out.empty())
        return Usage("music needs --path, at least one --part, --seconds and --out");
    return 0;
}

// Installed as PATHX_debugprint when --debug is nonzero. It adds the line end itself, and it
// writes to standard error so the --log lines on standard output stay separate.
void DebugPrint(const char* fmt, ...)
{
    va_list args;
    va_start(args, fmt);
    std::vfprintf(stderr, fmt, args);
    va_end(args);
    std::fputc('\n', stderr);
}

// A request queued on a part, in the order the stream plays them.
struct Queued
{
    int32_t request = -1;
    int32_t node = -1;
    int64_t frames = 0; // output frames it lasts
};

// What the tool follows of each part to log the output frame where each segment is first heard:
// a new sound is heard from the start of the next pass (plus the resampler's delay); a request
// that follows another on the same sound is heard when that one ends.
struct PartTrack
{
    // Stays -1 until PATH_addpart has succeeded for the part; FollowParts and WaitForReads skip it
    // until then.
    int32_t stream = -1;
    const std::vector<uint8_t>* file = nullptr;
    SNDHANDLE sound = -1;
    int32_t head = -1;
    int64_t headFrame = 0, headFrames = 0;
    std::deque<Queued> queue; // queued behind the head
};

// State the callbacks share with RunMusic. It is global because OnNode and VirtualMs receive no
// context pointer. The image, files and session are borrowed from RunMusic's locals, so the
// callbacks must be removed before that function returns.
struct Run
{
    const std::vector<uint8_t>* image = nullptr;
    std::vector<PartTrack> parts;
    uint32_t outRate = 44100;
    bool log = false;
    const sndtool::PlaySession* session = nullptr; // its elapsed time is the path layer's clock
};

Run g_run;

// Reads the session without a null check. RunMusic therefore sets the session before installing
// this clock, and finish removes the clock before clearing the session.
uint32_t VirtualMs()
{
    return static_cast<uint32_t>(g_run.session->elapsedMs());
}

// Output frames of the request whose "SCHl" chunk starts at `offset` of the part file (0 when the
// header cannot be read).
int64_t RequestFrames(const std::vector<uint8_t>& file, uint64_t offset, uint32_t outRate)
{
    // The offset is compared first so that the subtraction after it cannot wrap below zero.
    if (offset > file.size() || file.size() - offset < 8 || std::memcmp(&file[offset], "SCHl", 4) != 0)
        return 0;
    const uint8_t* c = &file[offset];
    // The chunk size is little-endian and includes the eight bytes of tag and size, so the header
    // body passed on is size - 8 bytes.
    const uint32_t size = c[4] | (c[5] << 8) | (c[6] << 16) | (static_cast<uint32_t>(c[7]) << 24);
    if (size <= 8 || size > file.size() - offset)
        return 0;
    SNDFORMAT f{};
    SNDPATCHRECORD p{};
    SNDSAMPLEINFO info{};
    if (SNDBANK_readheader(c + 8, size - 8, nullptr, &f, &p, &info) < 0)
        return 0;
    SNDBANK_freepatch(&p);
    if (f.rate == 0)
        return 0;
    // Widened to 64 bits before the multiplication, then rounded down: 1000 frames at 44100 Hz
    // last 1088 frames at 48000 Hz.
    return static_cast<int64_t>(uint64_t(info.frames) * outRate / f.rate);
}

// Called by the path layer when a node is queued on a part; records the request and its length so
// FollowParts can work out when it is heard. A restart drops the requests still waiting, while the
// current head's data stays for FollowParts to replace.
void OnNode(uint32_t, int32_t part, int32_t node, int32_t request, bool restart)
{
    if (part < 0 || size_t(part) >= g_run.parts.size())
        return;
    PartTrack& t = g_run.parts[size_t(part)];
    if (restart)
        t.queue.clear();
    const uint8_t* image = g_run.image->data();
    // Node table entries are big-endian 16-bit counts of four bytes: 0x0100 points at byte 1024 of
    // the image. The segment below is a count of 128 bytes in the part file, so segment 10 starts
    // at byte 1280.
    const uint8_t* rec = image + size_t(LoadBE16(image + pathx::kOffNodeTable + node * 2)) * 4;
    const uint64_t offset = uint64_t(LoadBE32(rec + pathx::kNodeSegment)) * 128;
    t.queue.push_back({request, node, t.file ? RequestFrames(*t.file, offset, g_run.outRate) : 0});
}

void LogHeard(int32_t part, const Queued& q, int64_t frame)
{
    if (g_run.log)
        std::printf("frame=%lld part=%d node=%d\n", static_cast<long long>(frame), part, q.node);
}

// Before a pass that renders from output frame `mixed`: logs the segments heard since the last one.
void FollowParts(int64_t mixed)
{
    for (size_t k = 0; k < g_run.parts.size(); ++k)
    {
        PartTrack& t = g_run.parts[k];
        if (t.stream < 0)
            continue;
        const SNDHANDLE h = SNDSTRM_handle(t.stream);
        int32_t st[3] = {0, -1, 0};
        SNDSTRM_status(t.stream, st);
        const int32_t head = st[1];
        if (h >= 0 && h != t.sound)
        {
            // A new sound: its first request is the head; requests dropped before it never played.
            t.sound = h;
            while (!t.queue.empty() && t.queue.front().request != head)
                t.queue.pop_front();
            if (t.queue.empty())
                continue;
            const Queued q = t.queue.front();
            t.queue.pop_front();
            t.head = head;
            t.headFrame = mixed + SNDRAW_resamplerdelay();
            t.headFrames = q.frames;
            LogHeard(int32_t(k), q, t.headFrame);
        }
        else if (h >= 0 && h == t.sound && head >= 0 && head != t.head)
        {
            // The same sound went on to later requests, each heard where the one before it ends.
            while (!t.queue.empty())
            {
                // Several requests can pass between two looks at the stream, so the times are
                // chained. If the head began at 1000 and lasts 500, and requests of 300 and 200
                // frames follow, they are logged at 1500 and 1800. The walk stops at the stream's
                // current head.
                const Queued q = t.queue.front();
                t.queue.pop_front();
                t.headFrame += t.headFrames;
                t.headFrames = q.frames;
                LogHeard(int32_t(k), q, t.headFrame);
                if (q.request == head)
                    break;
            }
            t.head = head;
        }
    }
}

// Before a pass: logs the segments heard since the last one, with the mixer held still.
void FollowPartsLocked()
{
    // framesMixed is read under the same lock as the stream states, so the frame and the heads
    // belong to the same moment.
    SND_lock();
    FollowParts(static_cast<int64_t>(g_mix.framesMixed));
    SND_unlock();
}

// Waits until no part's stream has a read in flight.
void WaitForReads(sndtool::PlaySession& session)
{
    for (const PartTrack& t : g_run.parts)
        if (t.stream >= 0)
            session.settle(SNDSTRM_reader(t.stream));
}

// An event id carries the path id above the low byte: path 2, event 5 is 0x205. The result goes
// back unchanged, because RunMusic treats kPathBusy as a request to try again.
SNDERR MakeCall(const Call& c, int32_t handle, int32_t pathId)
{
    switch (c.kind)
    {
        case CallKind::Event:
            return PATH_event(handle, uint32_t(pathId) << 8 | uint32_t(c.value));
        case CallKind::Branch:
            return PATH_branch(handle, int32_t(c.value));
        case CallKind::Volume:
            return PATH_setvolume(handle, int32_t(c.value));
        case CallKind::Stop:
            return PATH_stop(handle);
        case CallKind::Flush:
            return PATH_flush(handle);
    }
    return SNDERR_FAILED;
}

} // namespace

namespace
{

// Reads the calls, the path image and the part files, starts the session and the clock, loads the
// path and attaches its parts, then steps the engine until enough output is consumed. Once the
// session is running, the path layer is taken down through the finish lambda before the WAV is
// written.
int RunMusic(const tool::Args& args)
{
    Options o;
    if (const int r = Parse(args, &o); r != 0)
        return r;
    std::string error;
    std::vector<Call> calls;
    if (!o.script.empty() && !ReadScript(o.script, &calls, &error))
    {
        std::fprintf(stderr, "sndtool: %s\n", error.c_str());
        return 1;
    }
    calls.insert(calls.end(), o.calls.begin(), o.calls.end());
    // The stable sort keeps ties in their order of insertion: script calls come before --at calls
    // of the same time, and repeated --at calls stay in command-line order.
    std::stable_sort(calls.begin(), calls.end(),
                     [](const Call& a, const Call& b) { return a.time < b.time; });
    std::vector<uint8_t> image;
    if (!ReadFile(o.path, &image))
    {
        tool::SystemError(o.path, errno);
        return 1;
    }
    // These copies serve RequestFrames, which reads the segment headers from them; the path layer
    // is given the file's name in PATH_addpart. The vector has its final size here, so the
    // pointers kept in g_run.parts stay valid.
    std::vector<std::vector<uint8_t>> files(o.parts.size());
    for (size_t k = 0; k < o.parts.size(); ++k)
        if (!ReadFile(o.parts[k], &files[k]))
        {
            tool::SystemError(o.parts[k], errno);
            return 1;
        }

    const bool realClock = o.play.realClock;
    sndtool::CatchStopSignals();
    sndtool::PlaySession session(o.play);
    if (const int r = session.start(); r != 0)
        return r;
    const uint32_t rate = session.rate();
    g_run = Run{};
    g_run.session = &session;
    if (!realClock)
        PATHX_setclock(VirtualMs);
    else if (TIMER_init(100) == 0)
    {
        std::fprintf(stderr, "sndtool: the timer did not start\n");
        return 3;
    }
    PATHX_debugprint = o.debug ? DebugPrint : nullptr;
    PATHX_setdebug(o.debug);
    g_run.image = &image;
    g_run.outRate = rate;
    g_run.log = o.log;
    g_run.parts.resize(o.parts.size());
    // Installed before the path is loaded and parts are attached, so requests queued while
    // attaching are tracked too.
    PATH_setnodecallback(OnNode);

    int32_t handle = -1;
    size_t attached = 0;
    bool loaded = false;
    // Keeps the path's top byte and puts one bit for part k in the low 24: handle 0x81000001 with
    // k = 2 gives 0x81000004.
    auto partHandle = [&](size_t k) { return int32_t((uint32_t(handle) & 0xFF000000u) | (1u << k)); };
    // Undoes the setup in a fixed order: parts first, then the callbacks, then the shared session
    // pointer, the timer and the session itself. A path loaded with no part attached still gets
    // one unload. A busy unload is repeated until it goes through. The session's result is the
    // peak passed to printStats.
    auto finish = [&]()
    {
        // Unloading the last part removes the path layer's tick and polled task.
        for (size_t k = 0; k < std::max<size_t>(attached, loaded ? 1 : 0); ++k)
            while (PATH_unload(partHandle(k)) == kPathBusy)
                std::this_thread::yield();
        PATH_setnodecallback(nullptr);
        PATHX_setclock(nullptr);
        PATHX_debugprint = nullptr;
        PATHX_setdebug(0);
        g_run.session = nullptr;
        if (realClock)
            TIMER_shutdown();
        return session.finish();
    };

    handle = PATH_load(image.data(), image.size());
    // A valid handle can be negative, because its top byte may set the sign bit: 0x81000000 is
    // -2130706432 as an int32_t. Just the values -1 to -255 are errors, so a plain test for below
    // zero would reject good paths.
    if (handle < 0 && handle > -256)
    {
        std::fprintf(stderr, "sndtool: %s: PATH_load failed: %d\n", o.path.c_str(), handle);
        finish();
        return 1;
    }
    loaded = true;
    const int32_t pathId = image[pathx::kOffPathId];
    const uint32_t partCount = image[pathx::kOffPartCount];
    if (o.parts.size() > partCount)
    {
        std::fprintf(stderr, "sndtool: %s has %u parts; %zu given\n", o.path.c_str(), partCount,
                     o.parts.size());
        finish();
        return 1;
    }
    SNDPARAMS params{};
    SND_defaultparams(&params);
    params.pan = static_cast<int16_t>(static_cast<uint16_t>(o.pan));
    std::vector<std::vector<uint8_t>> memory(o.parts.size());
    // The part table's position is stored in units of four bytes, like the node table's entries.
    const uint8_t* partTable = image.data() + size_t(LoadBE16(image.data() + pathx::kOffPartTable)) * 4;
    int exitCode = 0;
    for (size_t k = 0; k < o.parts.size() && exitCode == 0; ++k)
    {
        const uint8_t* rec = partTable + k * pathx::kPartBytes;
        // The part works in this memory until it is unloaded, so the vector is declared outside
        // the loop and finish runs before it goes away. The size is what the part's record asks
        // for plus the stream's ring.
        memory[k].assign(PATHX_memsize(rec[pathx::kPartRequests], rec[pathx::kPartBuffers]) + kPartRing, 0);
        g_run.parts[k].file = &files[k];
        const int32_t object = PATH_addpart(partHandle(k), Absolute(o.parts[k]).c_str(), o.hold, &params,
                                            memory[k].data(), static_cast<uint32_t>(memory[k].size()));
        if (object < 0)
        {
            std::fprintf(stderr, "sndtool: PATH_addpart failed: %d\n", object);
            exitCode = 2;
            break;
        }
        // Counted after success, so when a later part fails finish unloads just the parts that
        // were attached.
        attached = k + 1;
        g_run.parts[k].stream = PATHX_stream(object);
    }
    if (exitCode != 0)
    {
        finish();
        return exitCode;
    }

    const uint64_t target = static_cast<uint64_t>(std::llround(o.seconds * rate));
    size_t next = 0;
    // One step settles the reads, runs a mixer pass, advances the virtual timer, services the
    // streams, makes the calls that are due and runs the polled tasks. Calls therefore take effect
    // between passes.
    for (uint64_t step = 0; step < kMaxSteps; ++step)
    {
        WaitForReads(session);
        session.step(nullptr, FollowPartsLocked);
        if (!realClock)
        {
            TIMER_testadvance(1);
            // A fast part may have queued a request inside the pass: its read is collected before
            // the service looks at it, so every run sees the same data at the same step.
            WaitForReads(session);
        }
        SND_service();
        const uint64_t played = session.played();
        // Due times are rounded to whole output frames, as 4.2 has no exact binary form: at 44100
        // Hz it is frame 185220. Several calls may be made in one step if all are due.
        while (next < calls.size() && played >= static_cast<uint64_t>(std::llround(calls[next].time * rate)))
        {
            const SNDERR r = MakeCall(calls[next], handle, pathId);
            // next is not advanced, so the refused call stays first and later ones cannot overtake
            // it.
            if (r == kPathBusy)
                break; // the fast update holds the path layer: tried again on the next step
            if (o.log)
                std::printf("frame=%llu call=%s result=%d\n", static_cast<unsigned long long>(played),
                            calls[next].text.c_str(), r);
            ++next;
        }
        SYNCTASK_run(0);
        // The end is judged by consumed frames, while calls are timed by played ones. A stop
        // signal also leaves here, and the output so far is still written.
        if (session.consumed() >= target || sndtool::StopRequested())
            break;
    }
    WaitForReads(session);
    // Asked before finish ends the session; the samples themselves are written afterwards.
    const uint64_t frames = session.framesToWrite(target);
    const SNDERR peak = finish();
    if (const int r = session.write(o.out, frames); r != 0)
        return r;
    if (o.stats)
        session.printStats(frames, peak);
    return 0;
}

constexpr auto kMusicOptions = tool::JoinOptions(
    std::to_array<tool::Option>({
        {"--path", "FILE.mpf", "the music path (required)"},
        {"--part", "FILE.mus",
         "a part's stream file, once per part in the path's order, at most 24 (required)"},
        {"--seconds", "S", "output length, up to 3600 (required)"},
        {"--out", "FILE.wav", "where the output goes (required)"},
        {"--script", "FILE", "timed calls, one \"T CALL\" a line ('#' starts a comment)"},
        {"--at", "T:CALL", "one timed call; may be given again"},
        {"--hold", "MS", "each part's hold in milliseconds (-1: until changed; default 0)"},
        {"--debug", "FLAGS", "the path layer's 32-bit debug flag word; its lines go to standard error"},
        {"--log", nullptr, "a line per segment first heard and per call made"},
    }),
    sndtool::kOutputOptions, sndtool::kNullBackendOption, sndtool::kStatsOption);

// The row accepts any number of operands so that Parse can refuse them with its own message.
const tool::Command kMusic = {
    "music",
    "",
    "runs a music path from timed calls and plays it into a WAV file",
    kMusicOptions,
    0,
    -1,
    RunMusic,
    "CALL: event N | branch NODE | volume PERCENT | stop | flush (T: seconds of output).",
    sndtool::OptionFault,
};

} // namespace

const tool::Command& SndMusicCommand()
{
    return kMusic;
}

// Returns null when the image is good. Otherwise the result points into reason, so it holds until
// that string is changed or destroyed.
const char* SndMusicCheck(const std::vector<uint8_t>& bytes, std::string* reason)
{
    if (PATHX_checkimage(bytes.data(), bytes.size(), reason))
        return nullptr;
    return reason->c_str();
}

// Builds a small working set from a.wav to d.wav, which must already be in dir. On failure error
// is filled and false is returned; files written before a failed one are left in place.
bool SndMusicDemo(const std::string& dir, std::string* error)
{
    // The four tones as one stream file, each request at a multiple of 128 bytes.
    std::vector<SndStreamInput> inputs;
    for (const char* name : {"a.wav", "b.wav", "c.wav", "d.wav"})
    {
        WavData wav;
        if (!WavRead(dir + "/" + name, &wav, error))
            return false;
        // The samples go in whole as a single channel, which suits mono tones. Codec id 8 is the
        // one runPack writes for pcm.
        inputs.push_back({8, wav.rate, {wav.samples}});
    }
    SndStreamOptions so;
    so.align = 128;
    std::vector<uint8_t> mus;
    std::vector<SndStreamRequestInfo> info;
    if (!SndStreamWrite(inputs, so, &mus, &info, error))
        return false;

    // Path 0, one stream part. Nodes 0..3 play a..d, 4 bars of 4 beats each and their own
    // successors, leaving at the next beat, the bar end, the segment end and immediately.
    PathxWriterPath path;
    path.pathId = 0;
    path.parts[0].volume = 127;
    path.parts[0].fast = 1;
    path.parts[0].requests = 8;
    path.parts[0].buffers = 16;
    const uint8_t sync[4] = {1, 2, 3, 0};
    for (int16_t k = 0; k < 4; ++k)
    {
        PathxWriterNode n;
        n.kind = 1;
        // A node names its segment in units of 128 bytes, which is why the stream was written with
        // that alignment: offset 2560 becomes segment 20. Without it the division would drop the
        // remainder and point into the middle of another request.
        n.segment = info[size_t(k)].offset / 128;
        n.successor = k;
        n.sync = sync[k];
        n.beats = 4;
        n.bars = 4;
        path.nodes.push_back(n);
    }
    // Event 0 does nothing; 1..4 branch to nodes 1, 2, 3, 0; 5 ramps the volume to 0 over 1000 ms
    // on curve 1; 6 raises itself.
    path.events.resize(7);
    for (uint8_t e = 0; e < 7; ++e)
        path.events[e].number = e;
    const uint32_t noGroup = 0xFFu << 16;
    // The target node sits in the low bits and 0xFF in bits 16 to 23: event 3 gives 0x00FF0003.
    // The remainder wraps event 4 back to node 0, 0x00FF0000.
    for (uint32_t e = 1; e <= 4; ++e)
        path.events[e].actions = {{1, 4, 0, (e % 4) | noGroup}};
    // The three fields are packed as time, curve and volume: 1000 ms, curve 1 and volume 0 give
    // 0x03E80100.
    path.events[5].actions = {{1, 6, 0, (1000u << 16) | (1u << 8) | 0u}};
    path.events[6].actions = {{1, 12, 0, 6}};
    const std::vector<uint8_t> mpf = PathxWrite(path);

    // In the format ReadScript takes, one timed call a line. It uses events 1 to 4 in turn, so
    // each of the four ways of leaving a node is heard, then event 6 and last the fade of event 5.
    const std::string script =
        "4.2 event 1\n9.3 event 2\n20.0 event 3\n30.3 event 4\n34.0 event 6\n36.0 event 5\n";
    if (!sndtool::WriteFile(dir + "/music.mus", mus) || !sndtool::WriteFile(dir + "/music.mpf", mpf) ||
        !sndtool::WriteFile(dir + "/music.txt", std::vector<uint8_t>(script.begin(), script.end())))
    {
        *error = dir + ": the music files cannot be written";
        return false;
    }
    return true;
}
