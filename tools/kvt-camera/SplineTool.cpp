// kvt-camera spline and path: the spline list as the game builds it (the built-in loop, then each
// FILE as an arrived stadium file), printed key by key, or one path flown tick by tick.
#include "SplineTool.h"

#include "CLI/CLIErrorSink.h"
#include "CLI/CLIRegistry.h"
#include "CLI/ConsoleOutput.h"
#include "Common/PitchScale.h"
#include "GameSystem/Application.h"
#include "GameUpdate/CameraSystem/CameraSystemSpline.h"
#include "Gameplay/Match/MatchServices.h"
#include "Gameplay/Team/StandIns/SeekerCameraStandIn.h"
#include "Memory/HeapManager.h"
#include "Resource/ResourceManager.h"
#include "ToolFiles.h"
#include "ToolMessages.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

namespace
{

// Holds one FILE operand for the whole run. The pointer to bytes goes to the handler's OnLoad and,
// in a path run, the same pointer and size go to OnUnload, so the buffer must not be resized or
// freed between the two.
struct LoadedFile
{
    std::string path;
    std::vector<std::uint8_t> bytes;
    // True from OnLoad until OnUnload. PathRun tests it, so naming the same file in two --unload
    // options unloads it once.
    bool loaded = false;
};

// Reads and checks every FILE; the tool's status when one cannot be read or is refused.
int ReadFiles(const std::vector<std::string>& paths, std::vector<LoadedFile>* files)
{
    for (const std::string& p : paths)
    {
        LoadedFile f;
        f.path = p;
        // errno is read right after the failed read, before another library call can overwrite it.
        if (!tool::ReadWholeFile(p, &f.bytes))
            return tool::SystemError(p, errno);
        // OnLoad and the checker take a 32-bit size, and a larger one would be cut by the casts:
        // 0x100000000 bytes would arrive as 0.
        if (f.bytes.size() > 0xFFFFFFFFu)
            return tool::Refused(p, "larger than 4 GB");
        // The check runs before the list is touched, and an empty reason means the file is
        // accepted.
        const std::string reason =
            SplineFile_Check(f.bytes.data(), static_cast<std::uint32_t>(f.bytes.size()));
        if (!reason.empty())
            return tool::Refused(p, reason);
        files->push_back(std::move(f));
    }
    return tool::kExitOk;
}

// The game's list: the built-in loop first, then each file handed over as the stadium's.
void BuildList(std::vector<LoadedFile>& files)
{
    // The old list is released and the part reset before Startup, so a build starts from nothing
    // and the files land behind the built-in loop.
    CameraSystemSpline& part = CameraSystemSpline::Get();
    part.ReleaseSplineList();
    part.Reset();
    part.Startup();
    ResourceManager::SetCategory("stadium");
    for (LoadedFile& f : files)
    {
        // The name has to be set before OnLoad, because OnLoad itself is passed just the bytes and
        // their size.
        part.Handler().SetFileName(f.path.c_str());
        part.Handler().OnLoad(f.bytes.data(), static_cast<std::uint32_t>(f.bytes.size()));
        f.loaded = true;
    }
    // Clears the name after the last file, so later handler calls do not run under that file's
    // name.
    part.Handler().SetFileName(nullptr);
}

// Accepts a null spline as well as a spline with a null name, since passing null to printf's %s is
// undefined.
const char* NameOf(const CSpline* s)
{
    return s && s->name ? s->name : "-";
}

void PrintList(bool keys)
{
    std::uint32_t index = 0;
    for (CSplineList::Node* n = CSplineList::Get().head; n; n = n->next, ++index)
    {
        CSpline& s = *n->spline;
        std::printf("spline index=%u name=%s keys=%u total=%u sections=%u scale=%.5f length=%.3f\n", index,
                    NameOf(&s), s.keyCount, s.totalKeys, s.sectionCount, s.scale, s.GetLength());
        // Both corners start at key 0 and then widen, so the spline must have at least one key.
        // For x values 3, -1 and 5, lo goes 3, -1, -1 and hi goes 3, 3, 5.
        float lo[3] = {s.keys[0].x, s.keys[0].y, s.keys[0].z}, hi[3] = {lo[0], lo[1], lo[2]};
        // Stops at keyCount, so the bounds cover the route; the keys stored after it, up to
        // totalKeys, do not widen them.
        for (std::uint32_t k = 0; k < s.keyCount; ++k)
        {
            const float p[3] = {s.keys[k].x, s.keys[k].y, s.keys[k].z};
            for (int a = 0; a < 3; ++a)
            {
                lo[a] = std::fmin(lo[a], p[a]);
                hi[a] = std::fmax(hi[a], p[a]);
            }
        }
        std::printf("bounds index=%u min=%.5f,%.5f,%.5f max=%.5f,%.5f,%.5f\n", index, lo[0], lo[1], lo[2],
                    hi[0], hi[1], hi[2]);
        // The pointer is tested along with the count, so a spline without a section array prints
        // no section lines.
        for (std::uint32_t i = 0; s.sections && i < s.sectionCount; ++i)
        {
            const SplineSection& c = s.sections[i];
            std::printf("section index=%u first=%u last=%u lanes=%u mask=%u\n", index, c.firstKey, c.lastKey,
                        c.laneCount, c.sideMask);
        }
        if (!keys)
            continue;
        // Runs to totalKeys, unlike the bounds loop, so keys stored beyond the route are listed
        // too.
        for (std::uint32_t k = 0; k < s.totalKeys; ++k)
        {
            const SplineKey& key = s.keys[k];
            std::printf("key index=%u key=%u flags=0x%08X pos=%.5f,%.5f,%.5f quat=%.5f,%.5f,%.5f,%.5f\n",
                        index, k, key.flags, key.x, key.y, key.z, key.qx, key.qy, key.qz, key.qw);
        }
    }
}

int SplineRun(const tool::Args& args)
{
    std::vector<LoadedFile> files;
    // A nonzero status ends the run before any list is built, so there is nothing to release on
    // this path.
    if (const int status = ReadFiles(args.operands, &files))
        return status;
    BuildList(files);
    PrintList(args.Has("--keys"));
    std::fflush(stdout);
    // The list is released while files is still in scope, so the byte buffers outlive the splines
    // built from them.
    CameraSystemSpline::Get().ReleaseSplineList();
    return tool::kExitOk;
}

// The seeker source of a path run: the path is the small ball's.
class PathSource final : public SeekerCameraSource
{
public:
    explicit PathSource(SplinePath* path) : path_(path) {}
    // Answers that there is no seeker and leaves the facts unwritten, so a caller must look at the
    // result first.
    bool Seeker(std::int32_t, SeekerCameraFacts&) override { return false; }
    std::int32_t StepCounter() override { return 0; }
    void QueueSmallBallMove(std::uint32_t, const Transform&) override {}
    SplinePath* SmallBallPath() override { return path_; }
    SplinePath* SeekerPath(std::int32_t) override { return nullptr; }

private:
    // Borrowed, not owned. PathRun declares the path before the source, so the source is destroyed
    // first.
    SplinePath* path_;
};

struct TimedLine
{
    std::uint64_t tick;
    std::string line;
};

struct Unload
{
    std::uint64_t file; // from 1
    std::uint64_t tick;
};

// Both limits are inclusive. NaN fails the comparisons and is refused. A value out of range has
// already been stored in out, so callers must not use it after false.
bool Number(const std::string& text, double lo, double hi, double* out)
{
    return tool::ParseDouble(text, out) && *out >= lo && *out <= hi;
}

// fputs adds no newline, so console text reaches stdout exactly as the console wrote it.
void ConsoleToStdout(void*, const char* text)
{
    std::fputs(text, stdout);
}

int PathRun(const tool::Args& args)
{
    // Every option is checked before anything runs.
    std::uint64_t flags = 2, lookahead = 2, lane = 0, ticks = 48;
    double time = 0.0, speed = 1.0, pitch = 1.0;
    std::string base = CameraSystemSpline::kLoopName;
    const bool stadium = args.Has("--stadium");
    // Tests whether --base was given, not its value, so naming the default loop together with
    // --stadium is refused as well.
    if (stadium && args.Has("--base"))
        return tool::UsageError("--base and --stadium exclude each other");
    if (const std::string* v = args.Value("--base"))
        base = *v;
    // An absent option gives a null pointer, which skips the parse and leaves the default. The
    // limit matches the later cast to 32 bits, so no accepted value is cut.
    if (const std::string* v = args.Value("--flags"); v && !tool::ParseUnsigned(*v, 0xFFFFFFFFu, &flags))
        return tool::BadValue("--flags", *v, "a whole number");
    if (const std::string* v = args.Value("--time"); v && !Number(*v, -1e9, 1e9, &time))
        return tool::BadValue("--time", *v, "a number");
    if (const std::string* v = args.Value("--lookahead");
        v && !tool::ParseUnsigned(*v, 0xFFFFFFFFu, &lookahead))
        return tool::BadValue("--lookahead", *v, "a whole number");
    if (const std::string* v = args.Value("--lane"); v && !tool::ParseUnsigned(*v, 3, &lane))
        return tool::BadValue("--lane", *v, "0 to 3");
    if (const std::string* v = args.Value("--speed"); v && !Number(*v, -1e9, 1e9, &speed))
        return tool::BadValue("--speed", *v, "a number");
    if (const std::string* v = args.Value("--ticks"); v && !tool::ParseUnsigned(*v, 1000000, &ticks))
        return tool::BadValue("--ticks", *v, "0 to 1000000");
    if (const std::string* v = args.Value("--pitch-scale"); v && !Number(*v, 0.0, 10000.0, &pitch))
        return tool::BadValue("--pitch-scale", *v, "0 to 10000");
    std::vector<std::string> commands;
    std::vector<TimedLine> at;
    std::vector<Unload> unloads;
    std::vector<double> evals;
    bool level = false;
    std::uint64_t levelMin = 0, levelLongest = 0;
    double levelTolerance = 0.0;
    // Repeated --cmd, --at, --unload and --eval options add up in the order given, while a
    // repeated --level replaces the one before it.
    for (const tool::Args::Given& g : args.given)
    {
        const std::string name = g.option->name;
        if (name == "--cmd")
            commands.push_back(g.value);
        else if (name == "--at")
        {
            // Splits at the first colon, so the command may hold more of them: "5:a:b" runs "a:b"
            // at tick 5. Tick 0 is refused because that pass of the loop prepares the start and
            // never reaches the timed lines.
            const std::size_t colon = g.value.find(':');
            std::uint64_t tick = 0;
            if (colon == std::string::npos ||
                !tool::ParseUnsigned(g.value.substr(0, colon), 1000000, &tick) || tick == 0 ||
                colon + 1 >= g.value.size())
                return tool::BadValue("--at", g.value, "TICK:LINE with TICK 1 to 1000000");
            at.push_back({tick, g.value.substr(colon + 1)});
        }
        else if (name == "--unload")
        {
            const std::size_t sign = g.value.find('@');
            Unload u{};
            if (sign == std::string::npos || !tool::ParseUnsigned(g.value.substr(0, sign), 0xFFFF, &u.file) ||
                !tool::ParseUnsigned(g.value.substr(sign + 1), 1000000, &u.tick) || u.file == 0 ||
                u.file > args.operands.size() || u.tick == 0)
                return tool::BadValue("--unload", g.value,
                                      "I@TICK with I a FILE's place from 1 and TICK from 1");
            unloads.push_back(u);
        }
        else if (name == "--eval")
        {
            double t = 0.0;
            if (!Number(g.value, -1e9, 1e9, &t))
                return tool::BadValue("--eval", g.value, "a number");
            evals.push_back(t);
        }
        else if (name == "--level")
        {
            // When the first comma is missing c2 takes the same npos, so one test covers both. For
            // "4,0.05,1" c1 is 1 and c2 is 6, and the middle field is the 6 - 1 - 1 = 4 characters
            // "0.05".
            const std::size_t c1 = g.value.find(','),
                              c2 = c1 == std::string::npos ? c1 : g.value.find(',', c1 + 1);
            if (c2 == std::string::npos ||
                !tool::ParseUnsigned(g.value.substr(0, c1), 0xFFFFFFFFu, &levelMin) ||
                !Number(g.value.substr(c1 + 1, c2 - c1 - 1), 0.0, 2.0, &levelTolerance) ||
                !tool::ParseUnsigned(g.value.substr(c2 + 1), 1, &levelLongest))
                return tool::BadValue("--level", g.value, "MIN,TOL,LONGEST (LONGEST 0 or 1)");
            level = true;
        }
    }

    std::vector<LoadedFile> files;
    // Files are read before the console, heap or pitch scale is touched, so an early return has no
    // global state to put back.
    if (const int status = ReadFiles(args.operands, &files))
        return status;

    ConsoleWriter previousWriter = ConsoleOutput::SetWriter(ConsoleToStdout, nullptr);
    // The heaps must exist before GetHeap is asked for one, and the registry gets its allocator
    // before commands are registered in it.
    HeapManager::Get().Init();
    CLIRegistry::Get().SetAllocator(HeapManager::GetHeap(HEAP_SYSTEM));
    Application::RegisterCommands(GameMain::Get());
    BuildList(files);
    pitch_scale = static_cast<float>(pitch);

    int status = tool::kExitOk;
    {
        // This block ends before the spline list is released, so the path is gone before the
        // splines it points to.
        SplinePath path;
        PathSource source(&path);
        MatchServices& services = MatchServicesInUse();
        SeekerCameraSource* previousSource = services.seekerCamera;
        // Installed before the --cmd lines run, so commands that ask the services for the small
        // ball's path find this one.
        services.seekerCamera = &source;
        for (const std::string& line : commands)
            CLIRegistry::Get().ExecuteString(line.c_str(), &ConsoleErrorSink::Instance());
        CameraSystemSpline& part = CameraSystemSpline::Get();
        if (stadium)
            part.StartStadiumPath(path, static_cast<std::uint32_t>(flags), static_cast<float>(time),
                                  static_cast<std::uint32_t>(lookahead));
        else if (CSpline* spline = part.List().FindByName(base.c_str(), false))
            path.Init(spline, static_cast<std::uint32_t>(flags), static_cast<float>(time),
                      static_cast<std::uint32_t>(lookahead), static_cast<std::uint8_t>(lane));
        else
            status = tool::UsageError("no spline is named '" + base + "'");
        // Set after the start, so the option's value holds whatever a --cmd line or the start did
        // to the speed. An --at line can still change it later.
        path.speed = static_cast<float>(speed);
        // Pass 0 handles --eval and --level without advancing, and passes 1 to N advance once
        // each. With --ticks 0 only pass 0 runs. A failed start skips the loop but still goes
        // through the cleanup below.
        for (std::uint64_t tick = 0; status == tool::kExitOk && tick <= ticks; ++tick)
        {
            if (tick == 0)
            {
                // Evaluated before --level moves the path, so the times are relative to the
                // original start.
                for (double t : evals)
                {
                    Vec4 p;
                    Quat q;
                    path.Evaluate(static_cast<float>(t), &p, &q);
                    std::printf("eval t=%.4f pos=%.5f,%.5f,%.5f quat=%.5f,%.5f,%.5f,%.5f\n", t, p.x, p.y, p.z,
                                q.x, q.y, q.z, q.w);
                }
                if (level)
                {
                    const float t =
                        path.FindLevelSection(static_cast<std::uint32_t>(levelMin),
                                              static_cast<float>(levelTolerance), levelLongest != 0);
                    std::printf("level t=%.4f\n", t);
                    // The first advance continues from the level section's time instead of --time.
                    path.SetTime(t);
                }
                continue;
            }
            for (const TimedLine& l : at)
                if (l.tick == tick)
                    CLIRegistry::Get().ExecuteString(l.line.c_str(), &ConsoleErrorSink::Instance());
            // Unloads come after the tick's console lines and before its advance, so the advance
            // already meets the list without that file.
            for (const Unload& u : unloads)
                if (u.tick == tick && files[u.file - 1].loaded)
                {
                    LoadedFile& f = files[u.file - 1];
                    part.Handler().OnUnload(f.bytes.data(), static_cast<std::uint32_t>(f.bytes.size()));
                    f.loaded = false;
                }
            // A false result is printed as ok=0 and does not end the run; the remaining ticks
            // still advance.
            const bool ok = path.Advance();
            std::printf("tick=%llu ok=%d time=%.4f offset=%.4f spline=%s lane=%u pos=%.5f,%.5f,%.5f "
                        "fwd=%.5f,%.5f,%.5f up=%.5f,%.5f,%.5f right=%.5f,%.5f,%.5f flags=0x%08X,0x%08X "
                        "branch=%u,%u marker=%u,%u\n",
                        static_cast<unsigned long long>(tick), ok ? 1 : 0, path.time, path.offset,
                        NameOf(path.current), path.lane, path.position.x, path.position.y, path.position.z,
                        path.forward.x, path.forward.y, path.forward.z, path.up.x, path.up.y, path.up.z,
                        path.right.x, path.right.y, path.right.z, path.currentKeyFlags, path.nextKeyFlags,
                        path.prevOnBranch, path.onBranch, path.prevMarker, path.marker);
        }
        std::fflush(stdout);
        // The services must drop the pointer to the local source before this block ends, or they
        // would keep a dangling one.
        services.seekerCamera = previousSource;
        // Takes the path out of its registration while it and the spline list still exist; the
        // list is released just below.
        path.Unregister();
    }
    // The list, the pitch scale and the console writer are all process-wide, so they are put back
    // here for whatever runs next. The file buffers are still alive at this point.
    CameraSystemSpline::Get().ReleaseSplineList();
    CameraSystemSpline::Get().Reset();
    pitch_scale = 1.0f;
    ConsoleOutput::SetWriter(previousWriter, nullptr);
    return status;
}

const tool::Option kSplineOptions[] = {
    {"--keys", nullptr, "also one line per stored key, with its flags after the build"},
};

const tool::Option kPathOptions[] = {
    {"--base", "NAME", "start on the spline of that exact name (default SeekerStadiumLoop)"},
    {"--stadium", nullptr, "start as the small ball does, over the stadium's splines"},
    {"--flags", "N", "the path's user flags: 2 orientation from the keys, 4 from the travel (default 2)"},
    {"--time", "T", "start time in keys (default 0)"},
    {"--lookahead", "N", "keys ahead for the direction of travel (default 2)"},
    {"--lane", "L", "0 the route, 1 to 3 a lane (default 0; not with --stadium)"},
    {"--speed", "S", "keys per tick (default 1)"},
    {"--ticks", "N", "ticks to advance, 0..1000000 (default 48)"},
    {"--pitch-scale", "P", "the pitch scale, 0..10000 (default 1)"},
    {"--cmd", "LINE", "a command line run before the start (repeatable)"},
    {"--at", "TICK:LINE", "a command line run at the start of a tick (repeatable)"},
    {"--unload", "I@TICK", "unload the I-th FILE (from 1) at the start of a tick (repeatable)"},
    {"--eval", "T", "print the pose at relative time T after the start (repeatable)"},
    {"--level", "MIN,TOL,LONGEST", "print FindLevelSection's time and set the path's time to it"},
};

} // namespace

const tool::Command& SplineCommand()
{
    // A function-local static, so the returned reference stays valid until the program ends.
    static const tool::Command command = {
        "spline",
        "[FILE.SSP ...]",
        "print the spline list the game builds from the built-in loop and the files",
        kSplineOptions,
        0,
        -1,
        SplineRun,
        "Builds the list as the game does: the built-in loop, then each FILE in order as an arrived\n"
        "file of the stadium category. Per spline, in list order (floats %.5f, a spline without a\n"
        "name '-'):\n"
        "  spline index=I name=NAME keys=K total=T sections=S scale=F length=L   (length %.3f, file units)\n"
        "  bounds index=I min=X,Y,Z max=X,Y,Z                                      (route keys, file units)\n"
        "  section index=I first=F last=L lanes=N mask=M                           (one per section)\n"
        "  key index=I key=K flags=0xXXXXXXXX pos=X,Y,Z quat=X,Y,Z,W               (--keys)\n"
        "A file that breaks a rule is refused whole: 'kvt-camera: FILE: refused: REASON', status 1."};
    return command;
}

const tool::Command& PathCommand()
{
    // The help text spells out the output lines field by field, so it has to change together with
    // the printf formats in PathRun.
    static const tool::Command command = {
        "path",
        "[FILE.SSP ...]",
        "fly one path over the list and print its pose every tick",
        kPathOptions,
        0,
        -1,
        PathRun,
        "Builds the list as 'spline' does, runs the --cmd lines (the Game.Glintet commands among them),\n"
        "then starts the path: SplinePath::Init on --base, or with --stadium the stadium route start, the\n"
        "path being the small ball's. Then one 'eval t=T pos=X,Y,Z quat=X,Y,Z,W' line per --eval, the\n"
        "'level t=T' line of --level (whose time the path then takes), and for tick t = 1..N: the --at\n"
        "lines of t, the --unload files of t, one advance and one line (pos in world units, times %.4f):\n"
        "  tick=T ok=B time=T offset=O spline=NAME lane=L pos=X,Y,Z fwd=X,Y,Z up=X,Y,Z right=X,Y,Z\n"
        "    flags=0xCURRENT,0xNEXT branch=PREVIOUS,NOW marker=PREVIOUS,NOW"};
    return command;
}
