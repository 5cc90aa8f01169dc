#include "FloTool.h"

#include "FlowWalk.h"
#include "datawriters/FlowGraphWriter.h"

#include "GameFlow/FlowGraph.h"
#include "Memory/IMemory.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>

namespace
{

const char kHelp[] =
    "Usage: flotool COMMAND ...\n"
    "Builds, dumps and walks flow graph files (\"game.flo\").\n"
    "\n"
    "Commands:\n"
    "  flotool build SOURCE -o OUT.flo   write the graph of a text source\n"
    "  flotool dump FILE.flo             print every record of a graph\n"
    "  flotool walk FILE.flo [options]   run the flow over a graph, tick by tick\n"
    "  flotool --help                    print this text\n"
    "\n"
    "Source: one statement per line; '#' starts a comment; a name is a bare word or a quoted\n"
    "text; an ID is decimal or 0x hex; #N is a record index.\n"
    "  flo [version N] [nostrings]               first statement\n"
    "  group NAME [id ID] [type N] entry NODE|#N a group (id: CRC-32 of NAME by default)\n"
    "  node NAME [id ID] [strings S2 S3 S4]      a node (id: CRC-32 of NAME by default)\n"
    "  exit NODE|#N, exit group GROUP|#N         the next exit of the last node\n"
    "  entry GROUP|#N                            a listed group (default: every group)\n"
    "\n"
    "Walk options:\n"
    "  --nofrontend             the front end off: the fallback graph, started at \"Main Menu\"\n"
    "  --start GROUP            the group of the first start (default 0x756FBFB5)\n"
    "  --ticks N                ticks to run (default 20)\n"
    "  --load-ticks N           ticks until outstanding loads report done (default 1)\n"
    "  --loadsets NODE=L[,L]... loadsets of a node (a name or a 0x id); repeatable\n"
    "  --at T:ACTION            at tick T: exit:N, exitto:NODE, goto:NODE or start:GROUP; repeatable\n"
    "  --stats                  print the flow statistics at the end\n"
    "\n"
    "Exit status:\n"
    "  0  success\n"
    "  1  a file was refused or could not be read or written\n"
    "  2  wrong use, or an error in a source (SOURCE:LINE: message)\n";

class PlainHeap final : public IMemory
{
public:
    void* Alloc(std::uint32_t size, const char*, int) override { return std::malloc(size ? size : 1); }
    void Free(void* p, const char*, int) override { std::free(p); }
};

std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string Format(const char* format, ...)
{
    char text[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    return text;
}

int Usage(std::string& err, const std::string& what)
{
    err += "flotool: " + what + " (see --help)\n";
    return 2;
}

bool ReadFile(const std::string& path, std::vector<std::uint8_t>& data, std::string& err)
{
    std::ifstream f(path, std::ios::binary);
    if (!f)
    {
        err += "flotool: " + path + ": " + std::strerror(errno) + "\n";
        return false;
    }
    data.assign(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
    if (f.bad())
    {
        err += "flotool: " + path + ": read error\n";
        return false;
    }
    return true;
}

bool Number(const std::string& s, std::uint32_t& v)
{
    if (s.empty() || s[0] == '-')
        return false;
    char* end = nullptr;
    errno = 0;
    const unsigned long long n = std::strtoull(s.c_str(), &end, 0);
    if (*end || errno || n > 0xFFFFFFFFull)
        return false;
    v = static_cast<std::uint32_t>(n);
    return true;
}

const char* Text(const char* s)
{
    return s ? s : "";
}

int Build(const std::vector<std::string>& args, std::string& err)
{
    std::string source, output;
    for (std::size_t i = 1; i < args.size(); ++i)
    {
        if (args[i] == "-o")
        {
            if (i + 1 >= args.size())
                return Usage(err, "-o needs a file");
            output = args[++i];
        }
        else if (args[i].size() > 1 && args[i][0] == '-')
            return Usage(err, "unknown option " + args[i]);
        else if (source.empty())
            source = args[i];
        else
            return Usage(err, "more than one SOURCE");
    }
    if (source.empty())
        return Usage(err, "build needs a SOURCE");
    if (output.empty())
        return Usage(err, "build needs -o OUT.flo");
    std::vector<std::uint8_t> text;
    if (!ReadFile(source, text, err))
        return 1;
    FlowGraphDesc desc;
    int line = 0;
    std::string message;
    if (!FlowGraphParse(std::string(text.begin(), text.end()), desc, line, message))
    {
        err += Format("%s:%d: %s\n", source.c_str(), line, message.c_str());
        return 2;
    }
    const std::vector<std::uint8_t> image = FlowGraphWrite(desc);
    std::ofstream f(output, std::ios::binary | std::ios::trunc);
    if (f)
        f.write(reinterpret_cast<const char*>(image.data()), static_cast<std::streamsize>(image.size()));
    if (f)
        f.close();
    if (!f)
    {
        err += "flotool: " + output + ": " + std::strerror(errno ? errno : EIO) + "\n";
        return 1;
    }
    return 0;
}

int Dump(const std::vector<std::string>& args, std::string& out, std::string& err)
{
    if (args.size() != 2)
        return Usage(err, args.size() < 2 ? "dump needs a FILE" : "dump takes one FILE");
    std::vector<std::uint8_t> image;
    if (!ReadFile(args[1], image, err))
        return 1;
    std::string reason;
    if (!FloToolDump(image, out, reason))
    {
        err += "flotool: " + args[1] + ": refused: " + reason + "\n";
        return 1;
    }
    return 0;
}

bool ParseAction(const std::string& text, FlowWalkAction& a)
{
    const std::size_t colon = text.find(':');
    if (colon == std::string::npos)
        return false;
    std::uint32_t tick = 0;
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
    if (verb == "exitto" || verb == "goto")
    {
        a.kind = verb == "goto" ? FlowWalkAction::Goto : FlowWalkAction::ExitTo;
        a.node = value;
        return !value.empty();
    }
    return false;
}

int Walk(const std::vector<std::string>& args, std::string& out, std::string& err)
{
    FlowWalkOptions options;
    std::string file;
    for (std::size_t i = 1; i < args.size(); ++i)
    {
        const std::string& a = args[i];
        auto value = [&](std::string& v) -> bool
        {
            if (i + 1 >= args.size())
                return false;
            v = args[++i];
            return true;
        };
        std::string v;
        std::uint32_t n = 0;
        if (a == "--nofrontend")
            options.noFrontend = true;
        else if (a == "--stats")
            options.stats = true;
        else if (a == "--start" || a == "--ticks" || a == "--load-ticks")
        {
            if (!value(v) || !Number(v, n) || (a != "--start" && n > 1000000))
                return Usage(err, a + " needs a number");
            if (a == "--start")
            {
                options.startGiven = true;
                options.startGroup = n;
            }
            else if (a == "--ticks")
                options.ticks = static_cast<int>(n);
            else
                options.loadTicks = static_cast<int>(n);
        }
        else if (a == "--loadsets")
        {
            const std::size_t eq = value(v) ? v.find('=') : std::string::npos;
            if (eq == std::string::npos || eq == 0 || eq + 1 >= v.size())
                return Usage(err, "--loadsets needs NODE=L[,L]...");
            FlowWalkLoadsets rule;
            rule.node = v.substr(0, eq);
            std::size_t at = eq + 1;
            while (at <= v.size())
            {
                std::size_t comma = v.find(',', at);
                if (comma == std::string::npos)
                    comma = v.size();
                if (!Number(v.substr(at, comma - at), n))
                    return Usage(err, "--loadsets needs NODE=L[,L]...");
                rule.loadsets.push_back(n);
                at = comma + 1;
            }
            options.loadsets.push_back(rule);
        }
        else if (a == "--at")
        {
            FlowWalkAction action;
            if (!value(v) || !ParseAction(v, action))
                return Usage(err, "--at needs T:exit:N, T:exitto:NODE, T:goto:NODE or T:start:GROUP");
            options.actions.push_back(action);
        }
        else if (a.size() > 1 && a[0] == '-')
            return Usage(err, "unknown option " + a);
        else if (file.empty())
            file = a;
        else
            return Usage(err, "walk takes one FILE");
    }
    if (file.empty())
        return Usage(err, "walk needs a FILE");
    std::vector<std::uint8_t> image;
    if (!ReadFile(file, image, err))
        return 1;
    std::string error;
    const int status = FlowWalkRun(image.data(), image.size(), options, out, error);
    if (status == kFlowWalkRefused)
        err += "flotool: " + file + ": " + error + "\n";
    else if (status == kFlowWalkUsage)
        return Usage(err, error);
    return status;
}

} // namespace

bool FloToolDump(const std::vector<std::uint8_t>& image, std::string& out, std::string& reason)
{
    PlainHeap heap;
    FlowGraph graph;
    graph.SetMemory(&heap);
    if (!graph.Load(image.data(), image.size()))
    {
        reason = graph.Reason();
        return false;
    }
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
        const FlowExitRecord& x = graph.Exit(i);
        out += Format("exit %u %s=%u\n", i, (x.flags & FLOW_EXIT_GROUP) ? "group" : "node", x.target);
    }
    return true;
}

int FloToolMain(const std::vector<std::string>& args, std::string& out, std::string& err)
{
    if (args.empty())
        return Usage(err, "no command given");
    const std::string& command = args[0];
    if (command == "--help" || command == "-h")
    {
        out += kHelp;
        return 0;
    }
    if (command == "build")
        return Build(args, err);
    if (command == "dump")
        return Dump(args, out, err);
    if (command == "walk")
        return Walk(args, out, err);
    return Usage(err, "unknown command " + command);
}
