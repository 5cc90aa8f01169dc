// Command-line options of the tools: one table of Option rows per command, parsed into Args. The
// same rows print the help (ToolCommand.h), so an option and its help line never drift apart.
// Rules: "--name VALUE" or "--name=VALUE" for an option with a value, "--name" for a flag,
// options and operands in any order, "--" ends the options, "-" alone is an operand (standard
// input or output), so is a negative number ("-1") that names no option, "--help" and "-h" ask
// for help. A command without options takes every other word as an operand. Every refusal is one
// wrong-use line.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tool
{

struct Option
{
    const char* name;                          // "--freq"
    const char* value;                         // what the value is ("HZ"); nullptr for a flag
    const char* help;                          // one line
    const char* alias = nullptr;               // a short form ("-e"), or nullptr
    std::span<const char* const> choices = {}; // the only values taken, when the set is fixed
};

// What a command line gave, in its order.
struct Args
{
    struct Given
    {
        const Option* option;
        std::string value; // empty for a flag
    };
    std::vector<Given> given;
    std::vector<std::string> operands;
    bool help = false;

    // True when NAME (an Option's name) was given at least once.
    bool Has(std::string_view name) const;
    // The last value given for NAME, or nullptr.
    const std::string* Value(std::string_view name) const;
};

// A word ParseArgs refuses, for a command that words its own wrong-use lines.
struct ArgsFault
{
    enum class Kind
    {
        UnknownOption, // no row has this name
        MissingValue,  // the option wants a value and the line ends
        ValueOnFlag,   // "--flag=VALUE"
    };
    Kind kind;
    std::string_view word; // the option as written, before any "="
    const Option* option;  // its row; nullptr for an unknown option
    const char* next;      // the word after it, or nullptr at the end of the line
};

// The text of the wrong-use line for FAULT (UsageError adds " (see --help)").
using FaultText = std::string (*)(const ArgsFault& fault);

// The shared wording: "unknown option --x", "--x needs VALUE", "--x takes no value".
std::string DefaultFaultText(const ArgsFault& fault);

// Parses ARGS against OPTIONS into OUT. Returns false after printing the wrong-use line (an unknown
// option, a value missing or given to a flag, a value outside an option's choices); TEXT, when
// given, words the first three.
bool ParseArgs(std::span<const Option> options, std::span<char* const> args, Args* out,
               FaultText text = nullptr);

// One option table made of fragments that several commands share, in the order given.
template <std::size_t... N>
constexpr std::array<Option, (N + ...)> JoinOptions(const std::array<Option, N>&... parts)
{
    std::array<Option, (N + ...)> all{};
    auto at = all.begin();
    ((at = std::copy(parts.begin(), parts.end(), at)), ...);
    return all;
}

// Whole-text numbers. Unsigned: decimal or 0x hexadecimal, at most MAX. Signed: decimal or 0x
// hexadecimal with an optional sign, within [LO, HI]. Double: a finite decimal number.
bool ParseUnsigned(std::string_view text, std::uint64_t max, std::uint64_t* out);
bool ParseSigned(std::string_view text, std::int64_t lo, std::int64_t hi, std::int64_t* out);
bool ParseDouble(std::string_view text, double* out);

// "a, b or c".
std::string ChoiceList(std::span<const char* const> choices);

// The wrong-use line for a bad option value: "OPTION wants WANTS, not 'VALUE'"; returns kExitUsage.
int BadValue(std::string_view option, std::string_view value, std::string_view wants);

} // namespace tool
