/*
 * Turns a command line into one of three jobs on flow graph images: writing one from text, listing
 * its records, or running the flow over it. kTable holds the commands and their options, and
 * RunTool hands the parsed arguments to Build, Dump or Walk. Each of these reads its whole input
 * file into memory and returns the exit status. Dump and Walk collect their text first and print
 * it only on success, so a refused file leaves nothing on standard output. FloToolDump does the
 * listing without any console output, so other code can call it too.
 */
#include "FloTool.h"

#include "FlowWalk.h"
#include "datawriters/FlowGraphWriter.h"

#include "GameFlow/FlowGraph.h"
#include "Memory/IMemory.h"
#include "ToolCommand.h"
#include "ToolFiles.h"
#include "ToolMessages.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>

namespace
{

// Declared apart from the definition because GCC does not take the attribute in this place on a
// definition. It makes the compiler check the arguments against the format.
std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));
// The result is bounded by the buffer: text past 511 characters is cut.
std::string Format(const char* format, ...)
{
    char text[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    return text;
}

// Sets status only on failure, so a caller returns it straight away when this gives false.
bool ReadFile(const std::string& path, std::vector<std::uint8_t>& data, int& status)
{
    if (!tool::ReadWholeFile(path, &data))
    {
        // errno is read right after the failed call, before anything else can change it.
        status = tool::SystemError(path, errno);
        return false;
    }
    return true;
}

// Leaves v alone on failure. The limit passed to the parser makes the narrowing cast lossless.
bool Number(const std::string& s, std::uint32_t& v)
{
    std::uint64_t n = 0;
    if (!tool::ParseUnsigned(s, 0xFFFFFFFFu, &n))
        return false;
    v = static_cast<std::uint32_t>(n);
    return true;
}

// Passing a null pointer to %s is undefined, so a string the graph does not have prints as empty.
const char* Text(const char* s)
{
    return s ? s : "";
}

// Written by length and not as a format, so a '%' in a node name comes out as it is.
void Print(const std::string& text)
{
    std::fwrite(text.data(), 1, text.size(), stdout);
}

// Reads and parses the source completely before it opens the output, so an error in the source
// leaves an existing output file untouched.
int Build(const tool::Args& args)
{
    const std::string& source = args.operands[0];
    const std::string* output = args.Value("--output");
    // The option table does not make the output mandatory, so its absence is caught here.
    if (!output)
        return tool::UsageError("build needs -o OUT.flo");
    std::vector<std::uint8_t> text;
    int status = 0;
    if (!ReadFile(source, text, status))
        return status;
    FlowGraphDesc desc;
    int line = 0;
    std::string message;
    if (!FlowGraphParse(std::string(text.begin(), text.end()), desc, line, message))
    {
        std::fprintf(stderr, "%s:%d: %s\n", source.c_str(), line, message.c_str());
        return tool::kExitUsage;
    }
    // The whole image is made in memory first, and the file is then written in one go.
    const std::vector<std::uint8_t> image = FlowGraphWrite(desc);
    std::ofstream f(*output, std::ios::binary | std::ios::trunc);
    // Each step runs only while the stream is still good, and the single test after the close
    // catches a failed open, write or close. The close matters because it flushes: a full disk may
    // show up only there.
    if (f)
        f.write(reinterpret_cast<const char*>(image.data()), static_cast<std::streamsize>(image.size()));
    if (f)
        f.close();
    // A stream need not set errno when it fails, so EIO stands in for a zero.
    if (!f)
        return tool::SystemError(*output, errno ? errno : EIO);
    return tool::kExitOk;
}

int Dump(const tool::Args& args)
{
    const std::string& file = args.operands[0];
    std::vector<std::uint8_t> image;
    int status = 0;
    if (!ReadFile(file, image, status))
        return status;
    std::string out, reason;
    if (!FloToolDump(image, out, reason))
        return tool::Refused(file, reason);
    Print(out);
    return tool::kExitOk;
}

// Takes "T:VERB:VALUE", split at the first two colons only, so a node name may hold colons itself:
// "5:goto:A:B" is tick 5 and node "A:B". On false the action may be half filled, and Walk discards
// it.
bool ParseAction(const std::string& text, FlowWalkAction& a)
{
    const std::size_t colon = text.find(':');
    if (colon == std::string::npos)
        return false;
    std::uint32_t tick = 0;
    // Ticks are kept as int, so anything above its largest value is refused before the cast.
    if (!Number(text.substr(0, colon), tick) || tick > 0x7FFFFFFF)
        return false;
    a.tick = static_cast<int>(tick);
    const std::string rest = text.substr(colon + 1);
    const std::size_t colon2 = rest.find(':');
    if (colon2 == std::string::npos)
        return false;
    const std::string verb = rest.substr(0, colon2);
    const std::string value = rest.substr(colon2 + 1);
    if (verb == "exit")
    {
        a.kind = FlowWalkAction::Exit;
        return Number(value, a.value);
    }
    if (verb == "start")
    {
        a.kind = FlowWalkAction::Start;
        return Number(value, a.value);
    }
    // Only an empty node is refused here. The graph is not loaded yet, so FlowWalkRun resolves the
    // name later.
    if (verb == "exitto" || verb == "goto")
    {
        a.kind = verb == "goto" ? FlowWalkAction::Goto : FlowWalkAction::ExitTo;
        a.node = value;
        return !value.empty();
    }
    return false;
}

// Takes "NODE=L[,L]...", split at the first '=', with at least one character needed on either
// side. The rule may be half filled on false.
bool ParseLoadsets(const std::string& v, FlowWalkLoadsets& rule)
{
    const std::size_t eq = v.find('=');
    if (eq == std::string::npos || eq == 0 || eq + 1 >= v.size())
        return false;
    rule.node = v.substr(0, eq);
    // For "A=1,2" the first item is at 2 and ends at the comma at 3; the second is at 4 and ends
    // at the size, 5; at then becomes 6 and the loop stops. The <= lets a trailing comma through
    // as an empty last item, which goes to Number like the others.
    for (std::size_t at = eq + 1; at <= v.size();)
    {
        std::size_t comma = v.find(',', at);
        if (comma == std::string::npos)
            comma = v.size();
        std::uint32_t n = 0;
        if (!Number(v.substr(at, comma - at), n))
            return false;
        rule.loadsets.push_back(n);
        at = comma + 1;
    }
    return true;
}

// Checks all options before it reads the graph file, so a bad value is reported even when the file
// is missing. A repeated --start, --ticks or --load-ticks keeps its last value, while --loadsets
// and --at add up in the order given.
int Walk(const tool::Args& args)
{
    FlowWalkOptions options;
    for (const tool::Args::Given& g : args.given)
    {
        const std::string name = g.option->name;
        std::uint32_t n = 0;
        if (name == "--nofrontend")
            options.noFrontend = true;
        else if (name == "--stats")
            options.stats = true;
        else if (name == "--start")
        {
            if (!Number(g.value, n))
                return tool::BadValue(name, g.value, "a group id");
            options.startGiven = true;
            options.startGroup = n;
        }
        else if (name == "--ticks" || name == "--load-ticks")
        {
            // The ceiling keeps the cast to int lossless and bounds the length of a run.
            if (!Number(g.value, n) || n > 1000000)
                return tool::BadValue(name, g.value, "a number of ticks up to 1000000");
            (name == "--ticks" ? options.ticks : options.loadTicks) = static_cast<int>(n);
        }
        else if (name == "--loadsets")
        {
            FlowWalkLoadsets rule;
            if (!ParseLoadsets(g.value, rule))
                return tool::BadValue(name, g.value, "NODE=L[,L]...");
            options.loadsets.push_back(rule);
        }
        else if (name == "--at")
        {
            FlowWalkAction action;
            if (!ParseAction(g.value, action))
                return tool::BadValue(name, g.value, "T:exit:N, T:exitto:NODE, T:goto:NODE or T:start:GROUP");
            options.actions.push_back(action);
        }
    }
    const std::string& file = args.operands[0];
    std::vector<std::uint8_t> image;
    int status = 0;
    if (!ReadFile(file, image, status))
        return status;
    std::string out, error;
    // Reuses status for the result of the walk. A refusal is blamed on the file; a usage result
    // comes from the options, such as a node name the graph does not have.
    status = FlowWalkRun(image.data(), image.size(), options, out, error);
    if (status == kFlowWalkRefused)
        return tool::Refused(file, error);
    if (status == kFlowWalkUsage)
        return tool::UsageError(error);
    Print(out);
    return tool::kExitOk;
}

// Build asks for the value by the long name, so a rename has to be made in both places.
const tool::Option kBuildOptions[] = {
    {"--output", "OUT.flo", "the graph file to write", "-o"},
};

// Walk compares these names as strings and passes over one it has no branch for, so a new row
// needs a branch there. The defaults named in the help texts are set elsewhere: the start groups,
// for one, are chosen in FlowWalkRun.
const tool::Option kWalkOptions[] = {
    {"--nofrontend", nullptr, "the front end off: the fallback graph, started at \"Main Menu\""},
    {"--start", "GROUP",
     "the group id of the first start (default 0x756FBFB5, 0x22FE46DC with --nofrontend)"},
    {"--ticks", "N", "game ticks to run (default 20)"},
    {"--load-ticks", "N", "ticks until outstanding loads and unloads report done (default 1)"},
    {"--loadsets", "NODE=L[,L]...", "loadsets of a node (a name or a number); repeatable"},
    {"--at", "T:ACTION", "at tick T: exit:N, exitto:NODE, goto:NODE or start:GROUP; repeatable"},
    {"--stats", nullptr, "print the flow statistics at the end"},
};

const char kBuildDetails[] =
    "SOURCE has one statement per line; '#' starts a comment; a name is a bare word or a quoted\n"
    "text; an ID is decimal or 0x hex; #N is a record index (any value).\n"
    "  flo [version N] [nostrings]                first statement\n"
    "  group NAME [id ID] [type N] entry NODE|#N  a group (id: CRC-32 of NAME by default)\n"
    "  node NAME [id ID] [strings S2 S3 S4]       a node (id: CRC-32 of NAME by default)\n"
    "  exit NODE|#N, exit group GROUP|#N          the next exit of the last node\n"
    "  entry GROUP|#N                             a listed group (default: every group in order)\n"
    "A name refers to the first record with that name, before or after. An error in SOURCE\n"
    "prints SOURCE:LINE: message and exits 2.";

const char kWalkDetails[] =
    "Runs the flow manager with the least node set over the graph: FlowStartEvent at tick 0,\n"
    "then each tick the loads report done, the --at actions run, then the flow's and the node\n"
    "set's updates. Prints every flow event, loadset call and node step with its tick, then\n"
    "\"current\" and \"history\" (and the statistics with --stats). Warnings go to standard error.";

// Each handler uses operands[0] without testing for it, and so relies on these rows to demand one
// operand.
const tool::Command kCommands[] = {
    {"build", "SOURCE", "write the graph of a text source (-o OUT.flo)", kBuildOptions, 1, 1, Build,
     kBuildDetails},
    {"dump", "FILE.flo", "print every record of a graph", {}, 1, 1, Dump},
    {"walk", "FILE.flo", "run the flow over a graph, tick by tick", kWalkOptions, 1, 1, Walk, kWalkDetails},
};

const tool::ToolTable kTable = {
    "flotool", "Builds, dumps and walks flow graph files (\"game.flo\").",
    kCommands, {},
    {},        "Ids print as 0x%08X. A source error (SOURCE:LINE: message) exits 2 like wrong use.",
};

} // namespace

// Appends to out, and only once the image has loaded, so a refused image leaves out unchanged and
// the cause in reason.
bool FloToolDump(const std::vector<std::uint8_t>& image, std::string& out, std::string& reason)
{
    // Declared before the graph, so the graph is destroyed first, while the heap it was given
    // still exists.
    FlowWalkHeap heap;
    FlowGraph graph;
    graph.SetMemory(&heap);
    if (!graph.Load(image.data(), image.size(), &reason))
        return false;
    // Name fields are printed only for a graph that carries strings, so the other lines are
    // shorter instead of showing empty names.
    const bool strings = graph.HasStrings() != 0;
    out += Format("flow version=%d strings=%u entries=%u groups=%u nodes=%u exits=%u\n", graph.Version(),
                  graph.HasStrings(), graph.EntryCount(), graph.GroupCount(), graph.NodeCount(),
                  graph.ExitCount());
    for (std::uint32_t i = 0; i < graph.EntryCount(); ++i)
        out += Format("entry %u group=%u\n", i, graph.Entry(i));
    for (std::uint32_t i = 0; i < graph.GroupCount(); ++i)
    {
        const FlowGroupRecord& g = graph.Group(i);
        out += Format("group %u id=0x%08X entry=%u type=%u", i, g.groupId, g.entryNode, g.groupType);
        if (strings)
            out += Format(" name=\"%s\"", Text(graph.GroupName(i)));
        out += "\n";
    }
    for (std::uint32_t i = 0; i < graph.NodeCount(); ++i)
    {
        const FlowNodeRecord& n = graph.Node(i);
        // With no exits the index of the first one has no meaning, so "-" is printed in its place.
        const std::string first = n.exitCount ? std::to_string(n.firstExit) : "-";
        out += Format("node %u id=0x%08X object=0x%08X ids=0x%08X,0x%08X,0x%08X first=%s exits=%u", i,
                      n.nodeId, n.objectId, n.name2Id, n.name3Id, n.name4Id, first.c_str(), n.exitCount);
        if (strings)
            out += Format(" name=\"%s\" s2=\"%s\" s3=\"%s\" s4=\"%s\"", Text(graph.NodeString(i, 0)),
                          Text(graph.NodeString(i, 1)), Text(graph.NodeString(i, 2)),
                          Text(graph.NodeString(i, 3)));
        out += "\n";
    }
    for (std::uint32_t i = 0; i < graph.ExitCount(); ++i)
    {
        // The target is a record index into one of two tables, and the flag tells which: a target
        // of 3 prints as "group=3" with the flag set and as "node=3" without it.
        const FlowExitRecord& x = graph.Exit(i);
        out += Format("exit %u %s=%u\n", i, (x.flags & FLOW_EXIT_GROUP) ? "group" : "node", x.target);
    }
    return true;
}

int FloToolMain(int argc, char** argv)
{
    return tool::RunTool(kTable, argc, argv);
}
