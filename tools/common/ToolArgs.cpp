/*
 * Sorts command-line words into options, operands and a help flag, and turns value text into
 * range-checked numbers. ParseArgs looks up each option in the caller's table and records it in
 * Args, which Has and Value search afterwards. It stops at the first fault, reports it and returns
 * false. The number parsers print nothing: on failure they return false and leave the output
 * untouched, so the caller chooses the message, for which BadValue offers a common form.
 */
#include "ToolArgs.h"

#include "ToolMessages.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace tool
{

// Only the main name matches here, even if the user typed the alias.
bool Args::Has(std::string_view name) const
{
    for (const Given& g : given)
        if (name == g.option->name)
            return true;
    return false;
}

// The last occurrence wins. Null means the option was not given, while a flag that was given
// yields an empty string. The pointer leads into the Args record, so do not keep it past a change
// there.
const std::string* Args::Value(std::string_view name) const
{
    const std::string* last = nullptr;
    for (const Given& g : given)
        if (name == g.option->name)
            last = &g.value;
    return last;
}

namespace
{
// The result points into the caller's table and ends up in Args, so the table must outlive the
// parsed arguments.
const Option* Find(std::span<const Option> options, std::string_view name)
{
    for (const Option& o : options)
        if (name == o.name || (o.alias && name == o.alias))
            return &o;
    return nullptr;
}

bool InChoices(std::span<const char* const> choices, std::string_view value)
{
    for (const char* c : choices)
        if (value == c)
            return true;
    return false;
}
} // namespace

std::string DefaultFaultText(const ArgsFault& fault)
{
    const std::string word(fault.word);
    // An unknown option comes with a null option pointer, so only the other kinds may read it.
    switch (fault.kind)
    {
        case ArgsFault::Kind::UnknownOption:
            return "unknown option " + word;
        case ArgsFault::Kind::MissingValue:
            return word + " needs " + fault.option->value;
        case ArgsFault::Kind::ValueOnFlag:
            break;
    }
    return word + " takes no value";
}

// Results are added to out without clearing it, and words parsed before a fault stay there. Help
// does not stop the parse, so a later bad option still fails.
bool ParseArgs(std::span<const Option> options, std::span<char* const> args, Args* out, FaultText text)
{
    if (!text)
        text = DefaultFaultText;
    bool optionsEnded = false;
    for (std::size_t i = 0; i < args.size(); ++i)
    {
        const std::string_view arg = args[i];
        // A command without options takes every other word as it is (a text to hash may be "-x").
        // A negative number ("-1", "-2.5,0,3") is an operand unless an option has that name.
        const bool negativeNumber = arg.size() >= 2 && arg[0] == '-' &&
                                    ((arg[1] >= '0' && arg[1] <= '9') || arg[1] == '.') &&
                                    !Find(options, arg);
        // An empty word and a lone "-" count as operands too.
        if (optionsEnded || arg.size() < 2 || arg[0] != '-' || negativeNumber ||
            (options.empty() && arg != "--help" && arg != "-h"))
        {
            out->operands.emplace_back(arg);
            continue;
        }
        if (arg == "--")
        {
            optionsEnded = true;
            continue;
        }
        if (arg == "--help" || arg == "-h")
        {
            out->help = true;
            continue;
        }
        // Only long options split at '=': "--block=5" gives "--block" and "5", while "-b=5" is
        // looked up whole.
        const std::size_t eq = arg.starts_with("--") ? arg.find('=') : std::string_view::npos;
        const std::string_view name = arg.substr(0, eq);
        const Option* option = Find(options, name);
        const char* next = i + 1 < args.size() ? args[i + 1] : nullptr;
        if (!option)
        {
            UsageError(text({ArgsFault::Kind::UnknownOption, name, nullptr, next}));
            return false;
        }
        Args::Given given{option, {}};
        if (!option->value)
        {
            if (eq != std::string_view::npos)
            {
                UsageError(text({ArgsFault::Kind::ValueOnFlag, name, option, next}));
                return false;
            }
        }
        else if (eq != std::string_view::npos)
            given.value = arg.substr(eq + 1);
        else if (next)
        {
            // The next word is taken even if it looks like an option itself.
            given.value = next;
            ++i;
        }
        else
        {
            UsageError(text({ArgsFault::Kind::MissingValue, name, option, nullptr}));
            return false;
        }
        if (option->value && !option->choices.empty() && !InChoices(option->choices, given.value))
        {
            BadValue(option->name, given.value, "one of " + ChoiceList(option->choices));
            return false;
        }
        out->given.push_back(std::move(given));
    }
    return true;
}

// Reads decimal, or hex after 0x: "0x1F" is 31, and "010" is 10, not octal.
bool ParseUnsigned(std::string_view text, std::uint64_t max, std::uint64_t* out)
{
    int base = 10;
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X'))
    {
        base = 16;
        text.remove_prefix(2);
    }
    // This also stops a second sign left over by ParseSigned, as in "--5".
    if (text.empty() || text[0] == '+' || text[0] == '-')
        return false;
    std::uint64_t v = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v, base);
    // Requiring the end of the text refuses "12k"; overflow arrives as an error, not a wrapped
    // number.
    if (ec != std::errc() || end != text.data() + text.size() || v > max)
        return false;
    *out = v;
    return true;
}

bool ParseSigned(std::string_view text, std::int64_t lo, std::int64_t hi, std::int64_t* out)
{
    const bool negative = !text.empty() && text[0] == '-';
    if (!text.empty() && (text[0] == '-' || text[0] == '+'))
        text.remove_prefix(1);
    std::uint64_t magnitude = 0;
    // The negative side reaches one further, to 2^63, so that the lowest 64-bit value can be read.
    if (!ParseUnsigned(text, negative ? 0x8000000000000000ull : 0x7FFFFFFFFFFFFFFFull, &magnitude))
        return false;
    // Subtracting as unsigned avoids the overflow that negating 2^63 as a signed number would
    // cause.
    const std::int64_t v =
        negative ? static_cast<std::int64_t>(0 - magnitude) : static_cast<std::int64_t>(magnitude);
    if (v < lo || v > hi)
        return false;
    *out = v;
    return true;
}

bool ParseDouble(std::string_view text, double* out)
{
    // from_chars reads the C locale's form whatever the process locale is.
    if (text.empty() || text[0] == '+')
        return false;
    double v = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    // from_chars accepts "inf" and "nan", so they need a refusal of their own.
    if (ec != std::errc() || end != text.data() + text.size() || !std::isfinite(v))
        return false;
    *out = v;
    return true;
}

// Three choices read "a, b or c", two read "a or b", and none gives an empty string.
std::string ChoiceList(std::span<const char* const> choices)
{
    std::string list;
    for (std::size_t i = 0; i < choices.size(); ++i)
    {
        if (i > 0)
            list += i + 1 == choices.size() ? " or " : ", ";
        list += choices[i];
    }
    return list;
}

int BadValue(std::string_view option, std::string_view value, std::string_view wants)
{
    return UsageError(std::string(option) + " wants " + std::string(wants) + ", not '" + std::string(value) +
                      "'");
}

} // namespace tool
