/*
 * Dry-runs a script against the command tree. CliScript_Check cuts the text into lines, and
 * CheckLine resolves each one's path with a PathCheck, which on a found node starts a nested
 * ArgumentCheck over the remaining text. The first outcome other than kRuns ends the walk.
 */
#include "CLI/CliScriptCheck.h"

#include "CLI/CLIRegistry.h"

#include <cstring>

namespace
{

enum class Outcome
{
    kRuns,
    kUnrecognised,
    kBadParams,
};

// Parses a found node's arguments and notes whether they would be taken.
class ArgumentCheck : public CLIVisitor
{
public:
    bool Found(const CLIVisit&) override { return true; }
    bool NotFound(const CLIVisit&) override
    {
        refused = true;
        return false;
    }
    bool refused = false;
};

class PathCheck : public CLIVisitor
{
public:
    explicit PathCheck(CLIRegistry& registry) : m_registry(registry) {}

    bool Found(const CLIVisit& visit) override
    {
        ArgumentCheck arguments;
        m_registry.InvokeWithArguments(visit.node, visit.length, visit.text, &arguments);
        if (arguments.refused)
            outcome = Outcome::kBadParams;
        return true;
    }
    bool NotFound(const CLIVisit& visit) override
    {
        // A path that ends in "." or in nothing runs nothing.
        if (*visit.text != 0)
            outcome = Outcome::kUnrecognised;
        return false;
    }

    // Starts as kRuns, so a line passes unless a visit objects.
    Outcome outcome = Outcome::kRuns;

private:
    CLIRegistry& m_registry;
};

// One line as ExecuteString takes it.
Outcome CheckLine(CLIRegistry& registry, const char* line, std::size_t length)
{
    std::size_t n = 0;
    // A line that is empty or only a comment has n 0 and passes without a lookup.
    while (n < length && line[n] != '#' && line[n] != 0)
        ++n;
    if (n == 0)
        return Outcome::kRuns;
    if (n > std::size_t(CLIRegistry::kMaxCommand))
        return Outcome::kBadParams;
    // The resolver needs terminated text, and the caller's must stay unchanged, so the part is
    // copied; two more bytes hold the closing zeros.
    char text[CLIRegistry::kMaxCommand + 2];
    std::memcpy(text, line, n);
    text[n] = 0;
    text[n + 1] = 0;
    PathCheck visitor(registry);
    CLINode::Resolve(registry.Root(), int(n), text, &visitor);
    return visitor.outcome;
}

} // namespace

CliScriptCheckResult CliScript_Check(CLIRegistry& registry, const char* text, std::uint32_t size)
{
    CliScriptCheckResult result;
    if (!text)
        return result;
    int number = 1;
    std::uint32_t start = 0;
    // Running to i == size checks a last line without a break, and that test comes first so
    // text[size] is not read. For "a\nb", lines end at 1 and 3.
    for (std::uint32_t i = 0; i <= size; ++i)
    {
        const bool end = i == size || text[i] == '\r' || text[i] == '\n';
        if (!end)
            continue;
        std::uint32_t length = i - start;
        if (length > std::uint32_t(CLIRegistry::kLineBuffer))
            length = CLIRegistry::kLineBuffer; // the rest of an overlong line is dropped
        const Outcome outcome = CheckLine(registry, text + start, length);
        if (outcome != Outcome::kRuns)
        {
            result.ok = false;
            result.line = number;
            result.reason = outcome == Outcome::kUnrecognised ? "unrecognised command" : "bad parameters";
            return result;
        }
        // Skipping the LF of a CR LF pair keeps it from counting as an extra empty line.
        if (i < size && text[i] == '\r' && i + 1 < size && text[i + 1] == '\n')
            ++i;
        ++number;
        start = i + 1;
    }
    return result;
}
