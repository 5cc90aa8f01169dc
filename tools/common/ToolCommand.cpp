/*
 * Prints a tool's help from its table and turns argv into one call of a command's run function.
 * RunTool settles the tool's name and the command word; RunCommand then looks for a help request,
 * parses the options and checks the operand count, in that order, before run sees the Args. The
 * help printers build left sides with Synopsis and OptionLeft and leave alignment and wrapping to
 * Row. An empty commands list means desc.single is the one command, and its name then stays out of
 * usage and error lines.
 */
#include "ToolCommand.h"

#include "ToolMessages.h"

#include <string>

namespace tool
{
namespace
{
// Help lines: a left column of this width, the text after it; a longer left side gets its own line.
constexpr std::size_t kColumn = 24;

// Help lines end by this column; a longer line of text breaks at its last space before it.
constexpr std::size_t kWidth = 104;

// A text of several lines (or a long one) keeps each further line in the text column.
void Row(std::FILE* out, const std::string& left, const std::string& text)
{
    const int width = static_cast<int>(kColumn - 2);
    // Two spaces of indent and two of gap are the 4: a left side of 20 characters still shares the
    // line, one of 21 does not.
    if (left.size() + 4 <= kColumn)
        std::fprintf(out, "  %-*s", width, left.c_str());
    else
        std::fprintf(out, "  %s\n  %*s", left.c_str(), width, "");
    for (std::size_t at = 0;;)
    {
        std::size_t end = text.find('\n', at);
        const std::size_t room = kWidth - kColumn;
        if ((end == std::string::npos ? text.size() : end) - at > room)
        {
            // A space exactly room characters in still counts, so a piece can fill all 80 columns.
            // Without a space after the start, the piece runs on to its newline or the end.
            const std::size_t space = text.rfind(' ', at + room);
            if (space != std::string::npos && space > at)
                end = space;
        }
        std::fprintf(out, "%s\n", text.substr(at, end - at).c_str());
        if (end == std::string::npos)
            break;
        // Skips the newline or space the line broke at, so it is not printed again.
        at = end + 1;
        std::fprintf(out, "  %*s", width, "");
    }
}

std::string OptionLeft(const Option& o)
{
    // Alias "-e", name "--freq" and value "HZ" give "-e, --freq HZ".
    std::string left = o.alias ? std::string(o.alias) + ", " + o.name : std::string(o.name);
    if (o.value)
        left += std::string(" ") + o.value;
    return left;
}

std::string OptionHelp(const Option& o)
{
    return o.choices.empty() ? std::string(o.help) : std::string(o.help) + " (" + ChoiceList(o.choices) + ")";
}

void PrintOptions(std::FILE* out, std::span<const Option> options)
{
    for (const Option& o : options)
        Row(out, OptionLeft(o), OptionHelp(o));
}

// "pack [OPTIONS] DIR OUT.ccd"
std::string Synopsis(const Command& c, bool withName)
{
    // The name is read only when asked for, since a tool without commands may leave it unset.
    std::string s = withName ? c.name : "";
    if (!c.options.empty())
        s += withName ? " [OPTIONS]" : "[OPTIONS]";
    if (c.operands && *c.operands)
        s += s.empty() ? c.operands : std::string(" ") + c.operands;
    return s;
}

} // namespace

void PrintExitStatus(std::span<const ExitCode> exits, std::FILE* out)
{
    static const char* const kShared[] = {
        "success",
        "refused or unreadable input, or output that could not be written",
        "wrong use: unknown command or option, missing or malformed argument",
    };
    std::fprintf(out, "\nExit status:\n");
    // A tool's entry for 0, 1 or 2 says more about that status, on a line of its own beneath it.
    for (int status = 0; status < 3; ++status)
    {
        std::fprintf(out, "  %d  %s\n", status, kShared[status]);
        for (const ExitCode& e : exits)
            if (e.status == status)
                std::fprintf(out, "     %s\n", e.meaning);
    }
    // The tool's own codes keep their table order; they are not sorted.
    for (const ExitCode& e : exits)
        if (e.status > 2)
            std::fprintf(out, "  %d  %s\n", e.status, e.meaning);
}

namespace
{
void PrintExits(const ToolTable& desc, std::FILE* out)
{
    PrintExitStatus(desc.exits, out);
}
} // namespace

void PrintHelp(const ToolTable& desc, std::FILE* out)
{
    if (desc.commands.empty())
    {
        PrintCommandHelp(desc, desc.single, out);
        return;
    }
    std::fprintf(out, "Usage: %s COMMAND [OPTIONS] [ARGS...]\n%s\n\nCommands:\n", desc.name, desc.summary);
    for (const Command& c : desc.commands)
    {
        // Option rows sit four columns deeper than their command, which leaves 16 characters for
        // an option before its help moves to the next line.
        Row(out, Synopsis(c, true), c.summary);
        for (const Option& o : c.options)
            Row(out, "    " + OptionLeft(o), OptionHelp(o));
    }
    std::fprintf(out, "\nOptions:\n");
    Row(out, "-h, --help", "show this text; COMMAND --help shows one command's options");
    if (desc.notes)
        std::fprintf(out, "\n%s\n", desc.notes);
    PrintExits(desc, out);
}

void PrintCommandHelp(const ToolTable& desc, const Command& command, std::FILE* out)
{
    const bool single = desc.commands.empty();
    const std::string synopsis = Synopsis(command, !single);
    std::fprintf(out, "Usage: %s%s%s\n%s\n", desc.name, synopsis.empty() ? "" : " ", synopsis.c_str(),
                 single ? desc.summary : command.summary);
    if (command.details)
        std::fprintf(out, "\n%s\n", command.details);
    std::fprintf(out, "\nOptions:\n");
    PrintOptions(out, command.options);
    Row(out, "-h, --help", "show this text");
    // With several commands the notes belong to the whole tool, so only PrintHelp shows them.
    if (single && desc.notes)
        std::fprintf(out, "\n%s\n", desc.notes);
    PrintExits(desc, out);
}

int RunCommand(const ToolTable& desc, const Command& command, std::span<char* const> words)
{
    // Help wins over any other word, so "TOOL CMD --bogus --help" still explains itself.
    for (const char* word : words)
    {
        const std::string_view w = word;
        // Words after "--" are operands, so a "--help" there must reach the command.
        if (w == "--")
            break;
        if (w == "--help" || w == "-h")
        {
            PrintCommandHelp(desc, command, stdout);
            return kExitOk;
        }
    }
    Args args;
    // ParseArgs has already printed its line, so only the status is left to return.
    if (!ParseArgs(command.options, words, &args, command.faultText))
        return kExitUsage;
    const int count = static_cast<int>(args.operands.size());
    const std::string who = desc.commands.empty() ? std::string() : std::string(command.name) + " ";
    if (count < command.minOperands)
    {
        const std::string operands =
            command.operands && *command.operands ? command.operands : "its operands";
        return UsageError(who + "needs " + operands);
    }
    // Index maxOperands is the first operand too many: with a limit of 2 and three given,
    // operands[2] is quoted. The test for a negative limit must come first, as -1 means no limit.
    if (command.maxOperands >= 0 && count > command.maxOperands)
        return UsageError(who + "takes no further argument '" +
                          args.operands[static_cast<std::size_t>(command.maxOperands)] + "'");
    return command.run(args);
}

int RunTool(const ToolTable& desc, int argc, char** argv)
{
    // Comes before anything that can fail, so that each message starts with this tool's name.
    SetToolName(desc.name);
    const std::span<char* const> words(argv + 1, static_cast<std::size_t>(argc > 1 ? argc - 1 : 0));
    if (desc.commands.empty())
        return RunCommand(desc, desc.single, words);
    if (words.empty())
        return UsageError("no command given");
    const std::string first = words[0];
    // Tested before the table, so a command named "help" could not be reached.
    if (first == "--help" || first == "-h" || first == "help")
    {
        PrintHelp(desc, stdout);
        return kExitOk;
    }
    for (const Command& c : desc.commands)
        if (first == c.name)
            return RunCommand(desc, c, words.subspan(1));
    // A lone "-" is not an option and falls through to the unknown command line.
    if (first.size() > 1 && first[0] == '-')
        return UsageError("unknown option " + first);
    return UsageError("unknown command '" + first + "'");
}

} // namespace tool
