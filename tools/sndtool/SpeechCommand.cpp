// sndtool speech.
#include "SndToolFiles.h"
#include "ToolMessages.h"
#include "SpeechCommand.h"
#include "StreamCommand.h"

#include "datawriters/SpchDemo.h"

#include "SoundEngine/SndStrm.h"
#include "SoundEngine/Snd_local.h"
#include "SoundEngine/Spch.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace
{

// Sizes the phrase-set registry: its memory and the count given to SPCH_setregistry must agree.
constexpr uint32_t kPhraseSets = 222;
// The rate at which the frame counts of the pieces are read; OnSample scales from it to the output
// rate.
constexpr uint32_t kSampleRate = 22050;
// The tool passes at most this many argument words per request.
constexpr size_t kMaxToolArguments = 16;

using sndtool::Absolute;
using sndtool::ParseNumber;
using sndtool::ReadFile;
using sndtool::ReadLines;

int Usage(const std::string& message)
{
    return tool::UsageError(message);
}

// One speech event and the moment it is due, from --request or from a line of the --requests file.
struct TimedRequest
{
    int64_t time = 0; // hundredths of a second
    uint32_t event = 0;
    std::vector<uint32_t> args;
    size_t order = 0;
};

// Takes the words T, EVENT and up to 16 arguments, so 2 to 18 parts. T runs to 360000, which is
// one hour. The words 150, 0x20 and -1 give time 150 (1.5 s), event 0x20 and the argument
// 0xFFFFFFFF. On false *r may be partly filled, and both callers then drop it.
bool ParseWords(const std::vector<std::string>& parts, TimedRequest* r)
{
    if (parts.size() < 2 || parts.size() - 2 > kMaxToolArguments)
        return false;
    int64_t v = 0;
    if (!ParseNumber(parts[0], 0, 360000, &r->time) || !ParseNumber(parts[1], 0, 0xFFFFFFFFll, &v))
        return false;
    r->event = static_cast<uint32_t>(v);
    for (size_t i = 2; i < parts.size(); ++i)
    {
        // Arguments are 32-bit words, written unsigned or as negative numbers.
        if (!ParseNumber(parts[i], -0x80000000ll, 0xFFFFFFFFll, &v))
            return false;
        r->args.push_back(static_cast<uint32_t>(v));
    }
    return true;
}

// What the command line asked for. The requests keep the order they were given in until RunSpeech
// sorts them by time.
struct Options
{
    std::string table, phrases, samples, out, requestFile;
    std::vector<TimedRequest> requests;
    uint32_t serial = 0;
    std::vector<std::pair<int, int>> modes;
    bool log = false;
    double seconds = 0;
    bool haveSeconds = false;
    uint32_t pan = 0;
    sndtool::PlaySettings play;
    bool stats = false;
};

// Returns 0 when the run may go on, else the exit code to end with. A repeated option overwrites
// its earlier value, except --request and --mode, which add to their lists.
int Parse(const tool::Args& args, Options* o)
{
    for (const tool::Args::Given& g : args.given)
    {
        const std::string_view a = g.option->name;
        const std::string& v = g.value;
        int64_t n = 0;
        // ParsePlayOption gets the first look at each option: 0 means it is not one of its own and
        // the chain below goes on, 1 means it was taken, and anything else is returned as the exit
        // code.
        if (const int r = sndtool::ParsePlayOption(g.option->name, v, "speech", 1, 65535, &o->play, &o->pan);
            r != 0)
        {
            if (r != 1)
                return r;
        }
        else if (a == "--log")
            o->log = true;
        else if (a == "--stats")
            o->stats = true;
        else if (a == "--table")
            o->table = v;
        else if (a == "--phrases")
            o->phrases = v;
        else if (a == "--samples")
            o->samples = v;
        else if (a == "--out")
            o->out = v;
        else if (a == "--requests")
            o->requestFile = v;
        else if (a == "--request")
        {
            std::vector<std::string> parts;
            // Splitting on ':' keeps an empty part in the middle, so "5::7" is refused by
            // ParseNumber. A single colon at the end adds no part.
            std::stringstream ss(v);
            for (std::string p; std::getline(ss, p, ':');)
                parts.push_back(p);
            TimedRequest r;
            if (!ParseWords(parts, &r))
                return Usage("--request wants T:EVENT[:ARG]...");
            o->requests.push_back(r);
        }
        else if (a == "--serial")
        {
            if (!ParseNumber(v, 0, 0xFFFFFFFFll, &n))
                return Usage("--serial wants a 32-bit number");
            o->serial = static_cast<uint32_t>(n);
        }
        else if (a == "--mode")
        {
            // The first colon splits the two numbers, so "3:1" is channel 3 in mode 1. The bound
            // on the channel keeps it a valid index for the sequencer.
            const size_t colon = v.find(':');
            int64_t ch = 0;
            if (colon == std::string::npos || !ParseNumber(v.substr(0, colon), 0, kSpchChannels - 1, &ch) ||
                !ParseNumber(v.substr(colon + 1), 0, 2, &n))
                return Usage("--mode wants CHANNEL:MODE with channel 0..7 and mode 0..2");
            o->modes.emplace_back(static_cast<int>(ch), static_cast<int>(n));
        }
        else if (a == "--seconds")
        {
            char* end = nullptr;
            o->seconds = std::strtod(v.c_str(), &end);
            // Written as !(x > 0) so that a NaN, which strtod accepts as text, is refused together
            // with zero and negative numbers.
            if (v.empty() || *end != 0 || !(o->seconds > 0) || o->seconds > 3600)
                return Usage("--seconds wants a positive number up to 3600");
            o->haveSeconds = true;
        }
    }
    // The required files are checked after the loop because the options may come in any order.
    if (o->table.empty() || o->phrases.empty() || o->samples.empty() || o->out.empty())
        return Usage("speech needs --table, --phrases, --samples and --out");
    return 0;
}

// Appends to *out, so requests from the command line stay ahead of those from the file. The first
// bad line ends the reading with false and an error that names the file and line.
bool ReadRequests(const std::string& path, std::vector<TimedRequest>* out, std::string* error)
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
        // Blank and comment lines are counted too, so the number in the error matches the line in
        // an editor.
        ++line;
        std::stringstream ss(text);
        std::vector<std::string> parts;
        // Reading by white space also drops a carriage return at the end of the line, and it never
        // yields an empty word, which makes parts[0][0] valid below.
        for (std::string p; ss >> p;)
            parts.push_back(p);
        // Only a '#' that begins the first word makes a comment. Later in the line it is a word
        // like the others, and ParseWords refuses it as not a number.
        if (parts.empty() || parts[0][0] == '#')
            continue;
        TimedRequest r;
        if (!ParseWords(parts, &r))
        {
            *error = path + ":" + std::to_string(line) + ": wants \"T EVENT ARG...\"";
            return false;
        }
        out->push_back(r);
    }
    return true;
}

// The sets of a ".phr" file: u32 count, then each as a u32 size and its bytes padded to 4. Gives each
// set's {offset, size} inside the file, and in *end where the last set's padding ends. Null when the
// file holds them all, else why not.
const char* SplitPhrases(const std::vector<uint8_t>& file, std::vector<std::pair<size_t, uint32_t>>* sets,
                         size_t* end = nullptr)
{
    // Reads a little-endian u32. It does no bounds check; the callers below make sure that four
    // bytes are left.
    auto rd = [&file](size_t at)
    {
        return static_cast<uint32_t>(file[at]) | (static_cast<uint32_t>(file[at + 1]) << 8) |
               (static_cast<uint32_t>(file[at + 2]) << 16) | (static_cast<uint32_t>(file[at + 3]) << 24);
    };
    if (file.size() < 4)
        return "the file is too short for its count of phrase sets";
    const uint32_t count = rd(0);
    size_t at = 4;
    for (uint32_t i = 0; i < count; ++i)
    {
        // The position never exceeds the file size at this point, so the subtraction cannot wrap
        // below zero.
        if (file.size() - at < 4)
            return "the file ends before its last phrase set";
        const uint32_t size = rd(at);
        at += 4;
        // Compared with the bytes that are left instead of adding size to the position, so a huge
        // size cannot overflow the sum.
        if (size > file.size() - at)
            return "a phrase set runs past the end of the file";
        sets->emplace_back(at, size);
        // Rounds up to a multiple of 4: a size of 5 moves on by 8, a size of 8 by 8. The offset
        // stored above points at the unpadded bytes.
        at += (static_cast<size_t>(size) + 3) & ~size_t{3};
        // The last set may lack its padding. Without this clamp the position would pass the end,
        // and the subtraction for a following set would wrap.
        if (at > file.size())
            at = file.size();
    }
    if (end)
        *end = at;
    return nullptr;
}

// The sequencer's allocation callback. Only the size is used, and Free below must stay its
// counterpart, as both rest on the C heap.
void* Alloc(SPCHALLOCATOR*, uint32_t size, uint32_t, int32_t)
{
    return std::malloc(size);
}

void Free(SPCHALLOCATOR*, void* p)
{
    std::free(p);
}

// Audio frames of the stream request at `offset`: the frame counts of its "SCDl" chunks, up to its
// "SCEl" or the next header. Every chunk is read inside the file.
uint64_t RequestFrames(const std::vector<uint8_t>& file, uint64_t offset)
{
    // Chunk sizes are read with this one in either kind of file; only the frame counts may be
    // big-endian.
    auto le = [&file](size_t at)
    {
        return static_cast<uint32_t>(file[at]) | (static_cast<uint32_t>(file[at + 1]) << 8) |
               (static_cast<uint32_t>(file[at + 2]) << 16) | (static_cast<uint32_t>(file[at + 3]) << 24);
    };
    auto be = [&file](size_t at)
    {
        return (static_cast<uint32_t>(file[at]) << 24) | (static_cast<uint32_t>(file[at + 1]) << 16) |
               (static_cast<uint32_t>(file[at + 2]) << 8) | static_cast<uint32_t>(file[at + 3]);
    };
    uint64_t frames = 0;
    bool bigEndian = false;
    size_t at = static_cast<size_t>(offset);
    // The position is tested against the file size first, because the offset comes from the
    // sequencer's record and may lie past the end. Eight bytes are the tag and the size, and the
    // chunk cap bounds the walk.
    for (int chunk = 0; chunk < 1000000 && at <= file.size() && file.size() - at >= 8; ++chunk)
    {
        const uint32_t size = le(at + 4);
        // A size below 8 would not get past the chunk's own head, and zero would stay on the spot.
        // Both end the count with what has been added so far, as does a chunk that runs past the
        // file.
        if (size < 8 || size > file.size() - at)
            break;
        if (std::memcmp(&file[at], "SCHl", 4) == 0)
        {
            // A second header belongs to the next request, so its frames must not be added to this
            // one.
            if (chunk > 0)
                break;
            // The header's "GSTR" mark decides how the counts of the following data chunks are
            // read. Bytes 00 00 10 00 then mean 4096 frames. The top bit of each count is masked
            // off in either order.
            bigEndian = size >= 12 && std::memcmp(&file[at + 8], "GSTR", 4) == 0;
        }
        else if (std::memcmp(&file[at], "SCDl", 4) == 0 && size >= 12)
            frames += (bigEndian ? be(at + 8) : le(at + 8)) & 0x7FFFFFFFu;
        else if (std::memcmp(&file[at], "SCEl", 4) == 0)
            break;
        // Cannot pass the end, since the size was checked against the bytes that are left.
        at += size;
    }
    return frames;
}

// What RunSpeech shares with OnSample and Ticks. Those callbacks get no pointer to the run, so the
// state is reached through g_run. The main loop sets the clock and the play position at each step;
// OnSample counts the records and moves nextFree.
struct Run
{
    // Negative while there is no stream; OnSample then logs and counts the piece without queueing
    // it.
    SNDSTRMHANDLE stream = -1;
    std::string samples;
    bool log = false;
    // The session's played frames as taken at the start of the step, so all pieces of one step see
    // the same position.
    uint64_t consumed = 0;
    uint64_t nextFree = 0; // output frame at which the queued pieces end
    uint32_t outRate = 44100;
    // Compared before and after a step's updates to tell whether the sequencer delivered something
    // new.
    uint64_t records = 0;
    uint32_t ticks = 0;
    // The samples file in memory, owned by RunSpeech, used only to measure how long a piece lasts.
    // The stream itself reads the file by its path.
    const std::vector<uint8_t>* file = nullptr;
};

Run g_run;

// Called by the sequencer for each piece it picks. It queues the piece on the stream, works out
// the output frame at which it will be heard, and moves nextFree to the frame where it ends.
void OnSample(const SPCHSAMPLE* r)
{
    Run& run = g_run;
    ++run.records;
    if (run.stream >= 0)
    {
        const SNDREQHANDLE h =
            SNDSTRM_queuefile(run.stream, 0, run.samples.c_str(), static_cast<uint32_t>(r->start));
        if (h < 0)
            std::fprintf(stderr, "sndtool: warning: piece at %llu refused (%d)\n",
                         static_cast<unsigned long long>(r->start), h);
    }
    // Pieces follow one another without a gap: each is heard when the one before it ends.
    const uint64_t frame = std::max(run.consumed, run.nextFree);
    // Converts the piece's length to output frames, multiplying before dividing to lose less. With
    // a position of 10000 and nextFree at 5000 the piece starts at 10000; 22050 frames at an
    // output rate of 44100 last 44100, so nextFree becomes 54100.
    run.nextFree = frame + RequestFrames(*run.file, r->start) * run.outRate / kSampleRate;
    if (run.log)
        std::printf("frame=%llu set=%u sub=%u variant=%u start=%llu length=%u event=0x%08X channel=%u "
                    "table=%u first=%u\n",
                    static_cast<unsigned long long>(frame), r->setId, r->subId, r->variant,
                    static_cast<unsigned long long>(r->start), r->length, r->event, r->channel, r->tableB,
                    r->first);
}

// The sequencer's clock in hundredths of a second, the same unit as the request times. It stands
// still within a step, as the loop sets it once per pass.
uint32_t Ticks()
{
    return g_run.ticks;
}

} // namespace

namespace
{

// Loads and checks all input first, then starts the engine, creates the stream, sets up the
// sequencer and steps them together until the end. Returns 1 for refused requests, phrase sets or
// table, 2 when the sequencer refuses the table, 3 when the engine refuses the stream; other
// failures return the helper's code.
int RunSpeech(const tool::Args& args)
{
    Options o;
    if (const int r = Parse(args, &o); r != 0)
        return r;
    std::string error;
    if (!o.requestFile.empty() && !ReadRequests(o.requestFile, &o.requests, &error))
    {
        std::fprintf(stderr, "sndtool: %s\n", error.c_str());
        return 1;
    }
    for (size_t i = 0; i < o.requests.size(); ++i)
        o.requests[i].order = i;
    // The loop walks the requests with one forward index, so they must be in time order. A stable
    // sort keeps requests of equal time as given, command line before file.
    std::stable_sort(o.requests.begin(), o.requests.end(),
                     [](const TimedRequest& a, const TimedRequest& b) { return a.time < b.time; });
    std::vector<uint8_t> table, phraseFile, probe; // probe: the samples file
    for (const auto& [path, bytes] :
         {std::pair{&o.table, &table}, std::pair{&o.phrases, &phraseFile}, std::pair{&o.samples, &probe}})
        if (!ReadFile(*path, bytes))
            return tool::SystemError(*path, errno);
    std::vector<std::pair<size_t, uint32_t>> sets;
    if (const char* why = SplitPhrases(phraseFile, &sets))
    {
        std::fprintf(stderr, "sndtool: %s: refused: %s\n", o.phrases.c_str(), why);
        return 1;
    }
    if (!SPCH_checktable(table.data(), static_cast<uint32_t>(table.size())))
    {
        std::fprintf(stderr, "sndtool: %s: refused: not a speech-event table that fits its size\n",
                     o.table.c_str());
        return 1;
    }

    // From here a stop signal only raises a flag; the loop sees it, and what was played is still
    // written.
    sndtool::CatchStopSignals();
    sndtool::PlaySession session(o.play);
    if (const int r = session.start(); r != 0)
        return r;
    SNDPARAMS p{};
    SND_defaultparams(&p);
    // Keeps the low 16 bits and reads them as signed, so 0xC000 becomes -16384.
    p.pan = static_cast<int16_t>(static_cast<uint16_t>(o.pan));
    // The stream works inside this block, for 32 request entries and 16 buffers, so it must
    // outlive SNDSTRM_destroy.
    std::vector<uint8_t> memory(SNDSTRM_memsize(32, 16) + (256u << 10));
    // Clears what an earlier run may have left before the callbacks can see it.
    g_run = Run{};
    g_run.stream = SNDSTRM_create(&p, 32, 16, memory.data(), static_cast<uint32_t>(memory.size()));
    g_run.samples = Absolute(o.samples);
    g_run.log = o.log;
    g_run.file = &probe;
    g_run.outRate = session.rate();
    if (g_run.stream < 0)
    {
        std::fprintf(stderr, "sndtool: the engine refused the stream: %d\n", g_run.stream);
        return 3;
    }

    // A local that the sequencer is pointed at, so it is taken away again after SPCH_shutdown,
    // before this function returns.
    SPCHALLOCATOR allocator{Alloc, Free};
    SPCH_setallocator(&allocator);
    SPCH_init(OnSample, o.serial, SPCH_bytesfor(kSampleRate, 16, 1));
    SPCH_callbacks()->time = Ticks;
    std::vector<uint8_t> registry(SPCH_registrybytes(kPhraseSets));
    SPCH_setregistry(kPhraseSets, registry.data());
    for (size_t i = 0; i < sets.size(); ++i)
    {
        // A refused set costs only a warning, and the run goes on with the others. The index in
        // the message counts from 0, as it does in the check command.
        if (SPCH_registerphrases(phraseFile.data() + sets[i].first, sets[i].second) < 0)
            std::fprintf(stderr, "sndtool: warning: %s: phrase set %zu refused\n", o.phrases.c_str(), i);
    }
    // A refusal is noted here instead of returned at once, so that the loop is skipped but the
    // shutdown below still runs.
    int exitCode = 0;
    if (SPCH_addtable(table.data(), static_cast<uint32_t>(table.size()), 0) != 1)
    {
        std::fprintf(stderr, "sndtool: %s: refused by the sequencer\n", o.table.c_str());
        exitCode = 2;
    }
    for (const auto& [channel, mode] : o.modes)
        SPCH_setchannelmode(mode, channel);

    const uint32_t rate = session.rate();
    // Seconds to output frames, rounded to the nearest: 1.5 s at 44100 is 66150. UINT64_MAX stands
    // for no limit.
    const uint64_t limit = o.haveSeconds ? static_cast<uint64_t>(o.seconds * rate + 0.5) : UINT64_MAX;
    // UINT64_MAX until the end of the last piece is known.
    uint64_t endFrame = UINT64_MAX;
    size_t next = 0;
    int quiet = 0;
    // The cap on steps ends the run even when the stream never becomes idle.
    for (uint64_t step = 0; exitCode == 0 && step < 360000 * 2; ++step)
    {
        // The order within a pass matters: the session moves on, clock and position are taken from
        // it, due requests go in, the channels pick pieces, and only then is the engine served.
        session.step(SNDSTRM_reader(g_run.stream));
        const uint64_t elapsedMs = session.elapsedMs();
        g_run.ticks = static_cast<uint32_t>(elapsedMs / 10);
        g_run.consumed = session.played();
        const uint64_t before = g_run.records;
        // Hundredths are turned into milliseconds: a request at 150 is due once 1500 ms have
        // passed. Several may fall due in one step.
        while (next < o.requests.size() && o.requests[next].time * 10 <= static_cast<int64_t>(elapsedMs))
        {
            const TimedRequest& q = o.requests[next++];
            // Zeroed so that the words not given have a defined value in the call below.
            // ParseWords allows no more than 16 arguments, so the copy fits.
            uint32_t a[kMaxToolArguments] = {};
            std::copy(q.args.begin(), q.args.end(), a);
            // The sequencer takes its words as variable arguments; unused ones are ignored.
            const int32_t ok =
                SPCH_request(q.event, static_cast<int32_t>(q.args.size()), a[0], a[1], a[2], a[3], a[4], a[5],
                             a[6], a[7], a[8], a[9], a[10], a[11], a[12], a[13], a[14], a[15]);
            if (!ok)
                std::fprintf(stderr, "sndtool: warning: request 0x%08X refused\n", q.event);
        }
        for (int32_t ch = 0; ch < kSpchChannels; ++ch)
            SPCH_update(ch);
        // The pieces just queued are read before the stream is served, so every run starts each
        // piece's sound at the same step.
        if (!o.play.realClock)
            session.settle(SNDSTRM_reader(g_run.stream));
        SND_service();
        // Counts the steps in a row that brought no new piece.
        quiet = g_run.records != before ? 0 : quiet + 1;
        const uint64_t played = session.played();
        // The run is over when no request is left, the stream is idle, the sequencer has been
        // quiet for more than two steps, and the position has reached the end of the last piece.
        // Half a second is then added, 22050 frames at 44100.
        if (endFrame == UINT64_MAX && next >= o.requests.size() && SNDSTRM_idle(g_run.stream) && quiet > 2 &&
            played >= g_run.nextFree)
            endFrame = played + rate / 2;
        if (session.consumed() >= std::min(limit, endFrame) || sndtool::StopRequested())
            break;
    }
    // Without a known end, as after a stop or at the limit, the consumed frames stand in for it;
    // the --seconds limit still caps the result.
    const uint64_t target = session.framesToWrite(
        std::min<uint64_t>(limit, endFrame == UINT64_MAX ? session.consumed() : endFrame));
    // Taken down in the reverse order of use: the sequencer that feeds the stream, then the
    // stream, then the session with the engine.
    SPCH_shutdown();
    SPCH_setallocator(nullptr);
    SNDSTRM_destroy(g_run.stream);
    g_run.stream = -1;
    const SNDERR peak = session.finish();
    // Returned only after the teardown; no WAV is written in this case.
    if (exitCode != 0)
        return exitCode;
    if (const int r = session.write(o.out, target); r != 0)
        return r;
    if (o.stats)
        session.printStats(target, peak);
    return 0;
}

// A row with nullptr as its second field takes no value. Each row here needs its branch in Parse,
// and the ranges in the texts must be kept in step with the checks there.
constexpr auto kSpeechOptions = tool::JoinOptions(
    std::to_array<tool::Option>({
        {"--table", "FILE.evt", "the speech-event table (required)"},
        {"--phrases", "FILE.phr", "the phrase sets (required)"},
        {"--samples", "FILE.str", "the stream file the pieces play from (required)"},
        {"--out", "FILE.wav", "where the output goes (required)"},
        {"--requests", "FILE", "timed requests, one \"T EVENT ARG...\" a line ('#' starts a comment)"},
        {"--request", "T:EVENT[:ARG]...", "one timed request; may be given again"},
        {"--serial", "N", "the 32-bit serial the variants are drawn from (default 0)"},
        {"--mode", "CHANNEL:MODE", "a channel's mode 0..2 (channel 0..7); may be given again"},
        {"--log", nullptr, "a line per piece queued"},
        {"--seconds", "S", "output length, up to 3600 (default: until the pieces end, + 0.5 s)"},
    }),
    sndtool::kOutputOptions, sndtool::kNullBackendOption, sndtool::kStatsOption);

const tool::Command kSpeech = {
    "speech",
    "",
    "sequences speech events phrase by phrase and plays them from a stream file into a WAV file",
    kSpeechOptions,
    0,
    0,
    RunSpeech,
    "T counts hundredths of a second; EVENT is the 32-bit event id.",
    sndtool::OptionFault,
};

} // namespace

const tool::Command& SndSpeechCommand()
{
    return kSpeech;
}

// The text returned lies inside *reason, so it holds only while that string is unchanged. A kind
// other than "speech" is taken as phrase sets; RunCheck lets no further kinds through to here.
const char* SndSpeechCheck(const std::string& kind, const std::vector<uint8_t>& bytes, std::string* reason)
{
    const uint32_t size = static_cast<uint32_t>(std::min<size_t>(bytes.size(), UINT32_MAX));
    if (kind == "speech")
    {
        // Tested first, so a file of another type gets this plainer reason. The size test must
        // precede the two reads.
        if (bytes.size() < 2 || bytes[0] != 3 || bytes[1] != 15)
            *reason = "not a speech-event table (its first bytes are not 3, 15)";
        else if (bytes.size() > UINT32_MAX || !SPCH_checktable(bytes.data(), size))
            *reason = "a position, count or name of the table lies outside its " +
                      std::to_string(bytes.size()) + " bytes";
        else
            return nullptr;
        return reason->c_str();
    }
    // A phrase-set file: every set must be whole, fit its own layout, and have its own (id, sub-id).
    std::vector<std::pair<size_t, uint32_t>> sets;
    size_t end = 0;
    if (const char* why = SplitPhrases(bytes, &sets, &end))
    {
        *reason = why;
        return reason->c_str();
    }
    // Stricter than a speech run, which does not ask SplitPhrases for the end and so plays a file
    // with bytes left over.
    if (end != bytes.size())
    {
        *reason = std::to_string(bytes.size() - end) + " bytes follow the last phrase set";
        return reason->c_str();
    }
    std::vector<uint32_t> keys;
    for (size_t i = 0; i < sets.size(); ++i)
    {
        const uint8_t* set = bytes.data() + sets[i].first;
        if (!SPCH_checkphrases(set, sets[i].second))
        {
            *reason = "phrase set " + std::to_string(i) + " does not fit its " +
                      std::to_string(sets[i].second) + " bytes";
            return reason->c_str();
        }
        // {u16 id, u16 sub-id} little-endian, read as one key.
        const uint32_t key = static_cast<uint32_t>(set[0]) | (static_cast<uint32_t>(set[1]) << 8) |
                             (static_cast<uint32_t>(set[2]) << 16) | (static_cast<uint32_t>(set[3]) << 24);
        // Set bytes 05 00 02 00 give the key 0x00020005, reported as id 5, sub-id 2. The same id
        // with another sub-id is a different key and passes.
        if (std::find(keys.begin(), keys.end(), key) != keys.end())
        {
            *reason = "phrase set " + std::to_string(i) + " repeats id " + std::to_string(key & 0xFFFF) +
                      " sub-id " + std::to_string(key >> 16);
            return reason->c_str();
        }
        keys.push_back(key);
    }
    return nullptr;
}

// Builds the whole set in memory before the first write. If a write then fails, the files written
// earlier stay in the folder.
bool SndSpeechDemo(const std::string& dir, std::string* error)
{
    SpchDemoFiles files;
    if (!SpchDemoWrite(&files, error))
        return false;
    // The requests are copied to a byte vector so that the loop below can treat the four files
    // alike.
    const std::vector<uint8_t> requests(files.requests.begin(), files.requests.end());
    const std::pair<const char*, const std::vector<uint8_t>*> out[] = {{"speech.evt", &files.table},
                                                                       {"speech.phr", &files.phrases},
                                                                       {"speech.str", &files.samples},
                                                                       {"speech.txt", &requests}};
    for (const auto& [name, bytes] : out)
    {
        const std::string path = dir + "/" + name;
        if (!sndtool::WriteFile(path, *bytes))
        {
            *error = path + ": cannot be written";
            return false;
        }
    }
    return true;
}
