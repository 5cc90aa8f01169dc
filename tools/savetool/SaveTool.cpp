/*
 * Turns the command line into checked steps, field declarations, scripted answers and failure
 * counts, and hands them to savetool::Run. RunTool enters Main through kTool; Main reads the
 * options, then the steps, then the --fields file, and touches the save manager only when all of
 * these are accepted. The manager is given pointers to the caller and file objects on Main's
 * stack, so it is shut down before they go. The folder of --folder travels through a global,
 * because the folder rule is a plain function.
 */
#include "SaveTool.h"

#include "ToolCommand.h"
#include "ToolFiles.h"
#include "ToolMessages.h"

#include "Host/Files.h"
#include "VELT/MemCard/CVELT_MemoryCardManager.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <sstream>

namespace
{

using savetool::Step;

// Main matches these names as text, so an option added here has no effect until Main handles it
// too.
const tool::Option kOptions[] = {
    {"--folder", "DIR", "the save folder, made when missing, in place of the game's rule"},
    {"--title", "TEXT", "the short title: the file's name and, under the game's rule, the folder's (KVT)"},
    {"--fields", "FILE", "declarations, one 'ID TYPE COUNT SIZE' a line, in place of the default ones"},
    {"--answer", "MSG=I[,I]...", "answer dialogs of message MSG with these indices in turn ('-': none)"},
    {"--answer-inside", nullptr, "give answers inside the dialog call, not at the next step"},
    {"--fail", "STAGE[:N]",
     "fail the first N (or all) calls of space, exists, open, read, create, write, "
     "sync, rename or delete"},
    {"--steps", "N", "the step limit of one operation (10000)"},
};

const char kNotes[] = "Steps, run in order:\n"
                      "  set ID[:INDEX]=VALUE    element INDEX of a field := VALUE\n"
                      "  bytes ID=HEX            a field's data from hex pairs (the rest 0)\n"
                      "  write SLOT              field 0xB2A0CFB4 := SLOT, WriteSlot, PublishSummaries\n"
                      "  read SLOT, clear SLOT   ReadSlot, ClearSlot\n"
                      "  op N                    operation N, stepped until it reports and stands idle\n"
                      "  check, delete, load-delete, load, save, exists   operations 1, 3, 4, 5, 6, 12\n"
                      "  cancel                  operation 0\n"
                      "  soak N                  N saves of slot 0xB2A0CFB4 with 0xA20DAF5D := 1..N\n"
                      "  dump, fields, summary, image, memory   print the fields, declarations, summaries,\n"
                      "                          the image's header and summaries, the manager's memory\n";

// Declared ahead because kTool takes its address, while Main itself reaches kTool's helpers
// further down.
int Main(const tool::Args& args);

const tool::ToolTable kTool = {
    "savetool", "Drives the game's save manager with scripted answers and prints every dialog and report.",
    {},         {"", "STEP...", "", kOptions, 0, -1, Main},
    {},         kNotes,
};

bool Number(const std::string& text, std::uint64_t max, std::uint64_t* out)
{
    return tool::ParseUnsigned(text, max, out);
}

// "ID", "ID:INDEX".
bool ParseTarget(const std::string& text, Step* s, bool withIndex)
{
    const std::size_t colon = text.find(':');
    std::uint64_t id = 0, index = 0;
    // Without a colon substr takes the whole text and the index stays 0; "0x10:2" gives id 16 and
    // index 2.
    if (!Number(text.substr(0, colon), 0xFFFFFFFFu, &id))
        return false;
    // With withIndex false, as for "bytes", any colon is refused. The step is written only after
    // both numbers have passed.
    if (colon != std::string::npos && (!withIndex || !Number(text.substr(colon + 1), 0xFFFF, &index)))
        return false;
    s->id = static_cast<std::uint32_t>(id);
    s->index = static_cast<std::uint32_t>(index);
    return true;
}

// Appends one byte for each pair of digits: "0aFF" gives 10 and 255. Empty text is accepted and
// gives no bytes, so "bytes ID=" sets the whole field to 0. After a failure the bytes already read
// stay in out.
bool ParseHex(const std::string& text, std::vector<std::uint8_t>* out)
{
    if (text.size() % 2)
        return false;
    for (std::size_t i = 0; i < text.size(); i += 2)
    {
        std::uint64_t b = 0;
        // Both characters are tested here so that a sign or a space cannot reach the number
        // parser. The cast is needed because isxdigit is undefined for negative char values.
        if (!std::isxdigit(static_cast<unsigned char>(text[i])) ||
            !std::isxdigit(static_cast<unsigned char>(text[i + 1])) ||
            !Number("0x" + text.substr(i, 2), 255, &b))
            return false;
        out->push_back(static_cast<std::uint8_t>(b));
    }
    return true;
}

// The steps of the operands; false after the wrong-use line.
bool ParseSteps(const std::vector<std::string>& words, std::vector<Step>* steps)
{
    // A word in either list needs its own branch in savetool::Run or an entry in its kOps; without
    // one it would be accepted here and then do nothing.
    static const char* const kPlain[] = {"check",  "delete", "load-delete", "load",    "save",  "exists",
                                         "cancel", "dump",   "fields",      "summary", "image", "memory"};
    static const char* const kNumbered[] = {"write", "read", "clear", "op", "soak"};
    for (std::size_t i = 0; i < words.size(); ++i)
    {
        Step s;
        s.word = words[i];
        bool known = false;
        for (const char* w : kPlain)
            known = known || s.word == w;
        if (known)
        {
            steps->push_back(s);
            continue;
        }
        for (const char* w : kNumbered)
            known = known || s.word == w;
        const bool set = s.word == "set", bytes = s.word == "bytes";
        if (!known && !set && !bytes)
        {
            tool::UsageError("unknown step '" + s.word + "'");
            return false;
        }
        if (i + 1 == words.size())
        {
            tool::UsageError(s.word + " needs an argument");
            return false;
        }
        // Takes the argument and moves i past it, so the loop does not read it as a step.
        const std::string& arg = words[++i];
        bool ok = false;
        // Run casts the number of "op" to int and the others to 32 bits, and the limits here keep
        // those casts from losing anything.
        if (known)
            ok = Number(arg, s.word == "op" ? 0x7FFFFFFF : 0xFFFFFFFFu, &s.value);
        else
        {
            const std::size_t eq = arg.find('=');
            // Splits at the first '='. "set 0x10:1=7" gives id 16, index 1 and value 7, and "bytes
            // 0x10=0a00" gives id 16 and the bytes 0A 00. The value of "set" may use all 64 bits.
            ok = eq != std::string::npos && ParseTarget(arg.substr(0, eq), &s, set) &&
                 (set ? Number(arg.substr(eq + 1), ~std::uint64_t{0}, &s.value)
                      : ParseHex(arg.substr(eq + 1), &s.bytes));
        }
        if (!ok)
        {
            tool::UsageError(s.word + ": bad argument '" + arg + "'");
            return false;
        }
        steps->push_back(s);
    }
    return true;
}

// "--answer MSG=I[,I]...".
bool ParseAnswer(const std::string& text, savetool::ToolCaller* caller)
{
    // "5=1,-,0" gives message 5 the list 1, kNone, 0.
    const std::size_t eq = text.find('=');
    std::int64_t message = 0;
    if (eq == std::string::npos ||
        !tool::ParseSigned(text.substr(0, eq), -0x80000000LL, 0x7FFFFFFF, &message))
        return false;
    std::vector<int> list;
    std::stringstream in(text.substr(eq + 1));
    std::string item;
    while (std::getline(in, item, ','))
    {
        // The lower limit for an index is one above the smallest int, which is kNone, so a typed
        // number cannot be taken for "no answer".
        std::int64_t index = 0;
        if (item == "-")
            list.push_back(savetool::ToolCaller::kNone);
        else if (tool::ParseSigned(item, -0x7FFFFFFFLL, 0x7FFFFFFF, &index))
            list.push_back(static_cast<int>(index));
        else
            return false;
    }
    // getline yields no item after a final comma, so "5=1," would pass as "5=1" without the second
    // test. The first one refuses "5=".
    if (list.empty() || text.back() == ',')
        return false;
    // A second --answer for the same message replaces the earlier list.
    caller->answers[static_cast<int>(message)] = list;
    return true;
}

// "write:2" sets the count of that stage to 2, a bare "write" sets -1 for all calls, and "write:0"
// turns failing off again. For a repeated stage the last option wins.
bool ParseFail(const std::string& text, savetool::FailingFiles* files)
{
    const std::size_t colon = text.find(':');
    const std::string name = text.substr(0, colon);
    // The position in kNames doubles as the Stage value that indexes failing.
    for (int s = 0; s < savetool::FailingFiles::kStages; ++s)
        if (name == savetool::FailingFiles::kNames[s])
        {
            std::uint64_t n = 0;
            if (colon == std::string::npos)
                files->failing[s] = -1;
            else if (Number(text.substr(colon + 1), 0x7FFFFFFF, &n))
                files->failing[s] = static_cast<long long>(n);
            else
                return false;
            return true;
        }
    return false;
}

// The declarations of a --fields file; false after its message.
bool ReadFields(const std::string& path, std::vector<SaveFieldDecl>* decls, std::vector<int>* lines)
{
    std::vector<std::uint8_t> data;
    if (!host::FilesReadAll(path, &data))
    {
        tool::SystemError(path, host::FilesLastError());
        return false;
    }
    std::stringstream in(std::string(data.begin(), data.end()));
    std::string line;
    // Blank and comment lines are counted too, so that number stays the line an editor shows.
    for (int number = 1; std::getline(in, line); ++number)
    {
        const std::size_t hash = line.find('#');
        if (hash != std::string::npos)
            line.resize(hash);
        // Splitting on white space also drops the carriage return of a file with CRLF line ends.
        std::stringstream words(line);
        std::vector<std::string> w;
        for (std::string word; words >> word;)
            w.push_back(word);
        if (w.empty())
            continue;
        std::uint64_t v[4] = {};
        bool ok = w.size() == 4;
        for (std::size_t i = 0; ok && i < 4; ++i)
            ok = Number(w[i], 0xFFFFFFFFu, &v[i]);
        if (!ok)
        {
            tool::Refused(path + ":" + std::to_string(number), "not 'ID TYPE COUNT SIZE'");
            return false;
        }
        decls->push_back({static_cast<std::uint32_t>(v[0]), static_cast<std::uint32_t>(v[1]),
                          static_cast<std::uint32_t>(v[2]), static_cast<std::uint32_t>(v[3])});
        // Kept in step with decls: Run looks up entry i of both to name the line of a refused
        // declaration.
        lines->push_back(number);
    }
    return true;
}

// Set by Main before GivenFolder is installed; the rule's own argument is ignored.
std::string g_folder;

std::string GivenFolder(const char*)
{
    // The result of the creation is not consulted, since the directory test below decides: a
    // folder that already exists is as good as a new one. An empty string tells the caller that
    // there is none.
    std::error_code ec;
    std::filesystem::create_directories(g_folder, ec);
    if (!std::filesystem::is_directory(g_folder))
    {
        std::fprintf(stderr, "savetool: %s: cannot make the save folder\n", g_folder.c_str());
        return {};
    }
    return g_folder;
}

int Main(const tool::Args& args)
{
    savetool::ToolCaller caller;
    savetool::FailingFiles files;
    std::uint64_t limit = 10000;
    std::string title = "KVT";
    std::vector<SaveFieldDecl> decls = SaveFields();
    std::vector<int> declLines;
    std::string fieldsFile;
    // Options take effect in the order given, so the last --title, --folder, --steps or --fields
    // counts, while --answer and --fail add up over different messages and stages.
    for (const tool::Args::Given& g : args.given)
    {
        const std::string name = g.option->name;
        if (name == "--answer" && !ParseAnswer(g.value, &caller))
            return tool::BadValue("--answer", g.value, "MSG=I[,I]...");
        if (name == "--fail" && !ParseFail(g.value, &files))
            return tool::BadValue("--fail", g.value,
                                  "STAGE[:N] with a stage of space, exists, open, read, "
                                  "create, write, sync, rename or delete");
        if (name == "--steps" && !Number(g.value, 0x7FFFFFFF, &limit))
            return tool::BadValue("--steps", g.value, "a number");
        if (name == "--title")
            title = g.value;
        if (name == "--folder")
        {
            if (g.value.empty())
                return tool::BadValue("--folder", g.value, "a folder");
            g_folder = g.value;
        }
        if (name == "--fields")
            fieldsFile = g.value;
    }
    caller.inside = args.Has("--answer-inside");
    std::vector<Step> steps;
    // ParseSteps has already printed its message.
    if (!ParseSteps(args.operands, &steps))
        return tool::kExitUsage;
    // Read after the steps are checked, so wrong use is reported before any trouble with the file.
    // Its declarations replace the default ones, they do not extend them.
    if (!fieldsFile.empty())
    {
        decls.clear();
        if (!ReadFields(fieldsFile, &decls, &declLines))
            return tool::kExitFailed;
    }
    // The names, folder rule, file calls and script caller are set before Run, which opens the
    // manager.
    CVELT_MemoryCardManager& manager = CVELT_MemoryCardManager::Get();
    manager.SetGameNames(title.c_str());
    if (args.Has("--folder"))
        manager.SetFolderRule(GivenFolder);
    manager.SetFileOps(&files);
    manager.SetScriptCaller(&caller);
    const int status =
        savetool::Run(steps, decls, caller, static_cast<std::uint32_t>(limit), fieldsFile, declLines);
    // Run shuts the manager down as well, except when it returns early for want of memory; this
    // call covers that path.
    manager.Shutdown();
    return status;
}

} // namespace

int SaveToolMain(int argc, char** argv)
{
    return tool::RunTool(kTool, argc, argv);
}
