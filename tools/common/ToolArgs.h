// Command-line options of the tools: one table of Option rows per command, parsed into Args. The
// same rows print the help (ToolCommand.h), so an option and its help line never drift apart.
// Rules: "--name VALUE" or "--name=VALUE" for an option with a value, "--name" for a flag,
// options and operands in any order, "--" ends the options, "-" alone is an operand (standard
// input or output), "--help" and "-h" ask for help. A command without options takes every other
// word as an operand. Every refusal is one wrong-use line.
#pragma once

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

// Parses ARGS against OPTIONS into OUT. Returns false after printing the wrong-use line (an unknown
// option, a value missing or given to a flag, a value outside an option's choices).
bool ParseArgs(std::span<const Option> options, std::span<char* const> args, Args* out);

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
