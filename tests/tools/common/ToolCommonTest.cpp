/*
 * Tests the command-line helpers the tools share: option parsing, number parsing, command dispatch
 * with its help text, and messages on stderr. The helpers near each group turn a list of strings
 * into argv-style pointers, run the call with the output streams captured, and return the result
 * for comparison. Messages are mostly compared as whole lines, so a change of wording in the tool
 * library has to be matched here. The parser tests that check messages set the tool name first,
 * because it prefixes each line. The dispatch tests run a made-up tool whose handler leaves its
 * traces in globals.
 */
#include "ToolArgs.h"
#include "ToolCommand.h"
#include "ToolMessages.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

namespace
{

using tool::Args;
using tool::Option;

// The refusal lists the choices in this order, as "pcm, adpcm or lpc".
constexpr const char* kCodecs[] = {"pcm", "adpcm", "lpc"};
// One row for each shape of option: with a value, a flag (null value name), with a short alias,
// and with a fixed set of choices.
const Option kOptions[] = {
    {"--rate", "HZ", "output rate"},
    {"--stats", nullptr, "key=value lines"},
    {"--exec", "LINE", "run one line", "-e"},
    {"--codec", "NAME", "the codec", nullptr, kCodecs},
};

// argv-style words for the parser.
struct Words
{
    // The pointers refer to the strings inside text, so they are taken only after the words have
    // been moved in. Adding to text or altering a string later could leave them dangling.
    explicit Words(std::vector<std::string> w) : text(std::move(w))
    {
        for (std::string& s : text)
            ptrs.push_back(s.data());
    }
    std::vector<std::string> text;
    std::vector<char*> ptrs;
};

struct Parsed
{
    bool ok;
    Args args;
    std::string err;
};

// Runs the parser over kOptions and captures stderr around that call alone. The words die on
// return while callers go on reading args, so the parsed result must not point into them.
Parsed Parse(std::vector<std::string> words)
{
    Words w(std::move(words));
    Parsed p;
    testing::internal::CaptureStderr();
    p.ok = tool::ParseArgs(kOptions, w.ptrs, &p.args);
    p.err = testing::internal::GetCapturedStderr();
    return p;
}

TEST(ToolArgs, OptionsAndOperandsInAnyOrder)
{
    tool::SetToolName("t");
    // Covers each way to give a value: the next word, the alias -e, and "=". A lone "-" is an
    // operand, and after "--" even "--rate" is one, which is why it appears among the operands
    // below.
    const Parsed p =
        Parse({"in.wav", "--rate", "22050", "--stats", "-e", "a b", "--exec=c", "-", "--", "--rate"});
    ASSERT_TRUE(p.ok) << p.err;
    EXPECT_EQ(p.err, "");
    EXPECT_EQ(p.args.operands, (std::vector<std::string>{"in.wav", "-", "--rate"}));
    ASSERT_NE(p.args.Value("--rate"), nullptr);
    EXPECT_EQ(*p.args.Value("--rate"), "22050");
    EXPECT_TRUE(p.args.Has("--stats"));
    EXPECT_FALSE(p.args.Has("--codec"));
    EXPECT_EQ(p.args.Value("--codec"), nullptr);
    // Repeated options keep their order; Value gives the last.
    ASSERT_EQ(p.args.given.size(), 4u);
    // Entries 0 and 1 are --rate and --stats. The alias -e and the long --exec= both count as
    // --exec, so they take 2 and 3.
    EXPECT_EQ(p.args.given[2].value, "a b");
    EXPECT_EQ(p.args.given[3].value, "c");
    EXPECT_EQ(*p.args.Value("--exec"), "c");
}

TEST(ToolArgs, WrongUseIsOneLineNamingWhatIsWrong)
{
    tool::SetToolName("t");
    struct Bad
    {
        const char* what;
        std::vector<std::string> words;
        const char* line;
    };
    // Each row expects a false result and exactly this text, so a second message would fail the
    // comparison as well.
    const Bad kBad[] = {
        {"unknown option", {"--bogus"}, "t: unknown option --bogus (see --help)\n"},
        {"unknown option with a value", {"--bogus=1"}, "t: unknown option --bogus (see --help)\n"},
        {"value missing at the end", {"x", "--rate"}, "t: --rate needs HZ (see --help)\n"},
        {"value given to a flag", {"--stats=1"}, "t: --stats takes no value (see --help)\n"},
        {"value outside the choices",
         {"--codec", "mp3"},
         "t: --codec wants one of pcm, adpcm or lpc, not 'mp3' (see --help)\n"},
    };
    for (const Bad& c : kBad)
    {
        SCOPED_TRACE(c.what);
        const Parsed p = Parse(c.words);
        EXPECT_FALSE(p.ok);
        EXPECT_EQ(p.err, c.line);
    }
    // A value that looks like an option is still the option's value.
    const Parsed p = Parse({"--exec", "--rate"});
    ASSERT_TRUE(p.ok);
    EXPECT_EQ(*p.args.Value("--exec"), "--rate");
    EXPECT_TRUE(Parse({"--codec=adpcm"}).ok);
    // -h is not in kOptions; the parser recognises it by itself and sets help.
    EXPECT_TRUE(Parse({"-h"}).args.help);
}

// A command's own wording of the refusals sees the fault, the option's row and the word after it.
std::string OwnWords(const tool::ArgsFault& f)
{
    const std::string next = f.next ? f.next : "(end)";
    switch (f.kind)
    {
        case tool::ArgsFault::Kind::UnknownOption:
            return "what is " + std::string(f.word) + " before " + next;
        case tool::ArgsFault::Kind::MissingValue:
            return std::string(f.option->name) + " is missing its " + f.option->value;
        case tool::ArgsFault::Kind::ValueOnFlag:
            break;
    }
    // A fault not worded above keeps the standard text, so a command need only handle the kinds it
    // wants to change.
    return tool::DefaultFaultText(f);
}

TEST(ToolArgs, ACommandMayWordItsOwnRefusals)
{
    tool::SetToolName("t");
    // OwnWords returns only the middle of each line; the "t: " prefix and the "(see --help)"
    // ending are added around it.
    const std::pair<std::vector<std::string>, const char*> kCases[] = {
        {{"--bogus", "1"}, "t: what is --bogus before 1 (see --help)\n"},
        {{"--rate", "1", "--bogus"}, "t: what is --bogus before (end) (see --help)\n"},
        {{"x", "--rate"}, "t: --rate is missing its HZ (see --help)\n"},
        {{"--stats=1"}, "t: --stats takes no value (see --help)\n"},
        // Choices keep the shared words: the value is named.
        {{"--codec", "mp3"}, "t: --codec wants one of pcm, adpcm or lpc, not 'mp3' (see --help)\n"},
    };
    for (const auto& [words, line] : kCases)
    {
        SCOPED_TRACE(line);
        Words w(words);
        Args args;
        testing::internal::CaptureStderr();
        EXPECT_FALSE(tool::ParseArgs(kOptions, w.ptrs, &args, OwnWords));
        EXPECT_EQ(testing::internal::GetCapturedStderr(), line);
    }
}

TEST(ToolArgs, JoinedFragmentsKeepTheirOrder)
{
    static constexpr std::array<Option, 2> kFirst = {{{"--a", nullptr, "a"}, {"--b", "B", "b"}}};
    static constexpr std::array<Option, 1> kSecond = {{{"--c", "C", "c", "-c"}}};
    // kFirst is given twice on purpose: the join keeps duplicates, so the size is 2 + 1 + 2 = 5.
    // The static_assert also proves that the join works at compile time.
    static constexpr auto kAll = tool::JoinOptions(kFirst, kSecond, kFirst);
    static_assert(kAll.size() == 5);
    std::vector<std::string> names;
    for (const Option& o : kAll)
        names.emplace_back(o.name);
    EXPECT_EQ(names, (std::vector<std::string>{"--a", "--b", "--c", "--a", "--b"}));
    EXPECT_STREQ(kAll[2].alias, "-c");
    Words w({"-c", "3", "--b=4"});
    Args args;
    // Shows that a joined table parses like a plain one: -c is found through its alias and stored
    // under --c.
    ASSERT_TRUE(tool::ParseArgs(kAll, w.ptrs, &args));
    EXPECT_EQ(*args.Value("--c"), "3");
    EXPECT_EQ(*args.Value("--b"), "4");
}

TEST(ToolArgs, NumbersAreWholeTextAndInRange)
{
    // max is inclusive, and want counts only when ok is true.
    struct U
    {
        const char* text;
        std::uint64_t max;
        bool ok;
        std::uint64_t want;
    };
    // The hexadecimal rows accept either case, with 0x1F = 16 + 15 = 31, but "0x" without digits
    // fails. The last two rows are the largest 64-bit value and the first one that overflows.
    const U kUnsigned[] = {
        {"0", 10, true, 0},
        {"10", 10, true, 10},
        {"11", 10, false, 0},
        {"0x1F", 255, true, 31},
        {"0XfF", 255, true, 255},
        {"0x", 255, false, 0},
        {"", 10, false, 0},
        {"-1", 10, false, 0},
        {"+1", 10, false, 0},
        {"1.5", 10, false, 0},
        {"12a", 100, false, 0},
        {" 1", 10, false, 0},
        {"18446744073709551615", ~0ull, true, ~0ull},
        {"18446744073709551616", ~0ull, false, 0},
    };
    for (const U& c : kUnsigned)
    {
        SCOPED_TRACE(c.text);
        // No row wants 12345, so finding it afterwards proves that a failed parse left the output
        // untouched.
        std::uint64_t v = 12345;
        EXPECT_EQ(tool::ParseUnsigned(c.text, c.max, &v), c.ok);
        EXPECT_EQ(v, c.ok ? c.want : 12345u);
    }
    std::int64_t s = 0;
    // The sign comes before the 0x, and -16 is exactly the lower bound, which is inclusive.
    EXPECT_TRUE(tool::ParseSigned("-0x10", -16, 16, &s));
    EXPECT_EQ(s, -16);
    EXPECT_FALSE(tool::ParseSigned("-17", -16, 16, &s));
    // The magnitude 2^63 fits only as a negative number: with the minus sign it is INT64_MIN,
    // while the same digits without it overflow in the check below.
    EXPECT_TRUE(tool::ParseSigned("-9223372036854775808", INT64_MIN, 0, &s));
    EXPECT_EQ(s, INT64_MIN);
    EXPECT_FALSE(tool::ParseSigned("9223372036854775808", 0, INT64_MAX, &s));
    double d = 0;
    EXPECT_TRUE(tool::ParseDouble("0.25", &d));
    EXPECT_EQ(d, 0.25);
    EXPECT_TRUE(tool::ParseDouble("-1e3", &d));
    EXPECT_EQ(d, -1000.0);
    // "inf" and "nan" are refused although the C library's strtod reads them; "1e999" is beyond
    // the range of a double.
    for (const char* bad : {"", "inf", "nan", "1e999", "1,5", "2x", "+1"})
        EXPECT_FALSE(tool::ParseDouble(bad, &d)) << bad;
}

int g_ran = 0;
std::vector<std::string> g_operands;
// The handler for both demo commands. It counts its runs and keeps the operands so a test can see
// what was dispatched. Its result of 7 must come back as the tool's exit status.
int Record(const Args& a)
{
    ++g_ran;
    g_operands = a.operands;
    return 7;
}

const Option kPackOptions[] = {{"--literal", nullptr, "store only literals"}};
// The two numbers are the fewest and the most operands: pack wants exactly 2, while list wants at
// least 1 and the -1 means no upper limit.
const tool::Command kCommands[] = {
    {"pack", "DIR OUT.ccd", "packs DIR", kPackOptions, 2, 2, Record, "Files by folded name."},
    {"list", "FILE...", "lists files", {}, 1, -1, Record},
};
// 7 belongs to this tool alone and gets its own line in the help. 1 is a shared status, so its
// text is added beneath the shared line.
const tool::ExitCode kExits[] = {{7, "the command ran"}, {1, "also when the demo says no"}};
const tool::ToolTable kTable = {"demo", "Does demo things.", kCommands, {}, kExits};

struct Outcome
{
    int status;
    std::string out, err;
};

Outcome RunDemo(std::vector<std::string> words)
{
    // The tool's own name goes in front because RunTool receives a full argv, where word 0 is the
    // program.
    words.insert(words.begin(), "demo");
    Words w(std::move(words));
    Outcome r;
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    r.status = tool::RunTool(kTable, static_cast<int>(w.ptrs.size()), w.ptrs.data());
    r.out = testing::internal::GetCapturedStdout();
    r.err = testing::internal::GetCapturedStderr();
    return r;
}

TEST(ToolCommand, HelpStartsWithUsageAndEndsWithExitStatus)
{
    // The last case has an unknown option before --help: help still wins, with status 0 and
    // nothing on stderr.
    for (const std::vector<std::string>& words :
         {std::vector<std::string>{"--help"}, {"-h"}, {"pack", "--help"}, {"pack", "--bogus", "--help"}})
    {
        const Outcome r = RunDemo(words);
        SCOPED_TRACE(words[0]);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.err, "");
        // rfind with position 0 can match only at the start, so a result of 0 means the output
        // begins with this text.
        EXPECT_EQ(r.out.rfind(words[0] == "pack"
                                  ? "Usage: demo pack [OPTIONS] DIR OUT.ccd\npacks DIR\n"
                                  : "Usage: demo COMMAND [OPTIONS] [ARGS...]\nDoes demo things.\n",
                              0),
                  0u)
            << r.out;
        const std::size_t exits = r.out.find("\nExit status:\n");
        ASSERT_NE(exits, std::string::npos);
        // Sections are separated by a blank line, so finding none after this heading shows that it
        // is the last one.
        EXPECT_EQ(r.out.substr(exits).find("\n\n", 1), std::string::npos) << "a section follows Exit status";
        EXPECT_NE(r.out.find("  7  the command ran\n"), std::string::npos);
        // A tool's word on a shared status goes beneath that status's line, in the shared order.
        EXPECT_NE(r.out.find("could not be written\n     also when the demo says no\n  2  wrong use"),
                  std::string::npos)
            << r.out;
    }
    const Outcome tool = RunDemo({"--help"});
    // This row and the --literal row below start their description after 24 characters: 2 + 12 +
    // 10 here and 2 + 9 + 13 there.
    EXPECT_NE(tool.out.find("  list FILE...          lists files\n"), std::string::npos) << tool.out;
    const Outcome pack = RunDemo({"pack", "--help"});
    EXPECT_NE(pack.out.find("Files by folded name.\n"), std::string::npos);
    EXPECT_NE(pack.out.find("  --literal             store only literals\n"), std::string::npos) << pack.out;
}

TEST(ToolCommand, DispatchesAndRefusesWrongUse)
{
    // The counter is global, so it is reset to make the exact counts below independent of earlier
    // runs.
    g_ran = 0;
    const Outcome ok = RunDemo({"list", "a", "b", "c"});
    EXPECT_EQ(ok.status, 7);
    EXPECT_EQ(g_operands, (std::vector<std::string>{"a", "b", "c"}));
    EXPECT_EQ(g_ran, 1);
    // A command without options takes words that start with '-' as they are.
    EXPECT_EQ(RunDemo({"list", "-x", "--y"}).status, 7);
    EXPECT_EQ(g_operands, (std::vector<std::string>{"-x", "--y"}));
    EXPECT_EQ(g_ran, 2);
    struct Bad
    {
        std::vector<std::string> words;
        const char* line;
    };
    // Covers refusals before a command is chosen (no word, an unknown command, an unknown option)
    // and after it (too few or too many operands, an option that pack lacks).
    const Bad kBad[] = {
        {{}, "demo: no command given (see --help)\n"},
        {{"whistle"}, "demo: unknown command 'whistle' (see --help)\n"},
        {{"--no-such-option"}, "demo: unknown option --no-such-option (see --help)\n"},
        {{"pack", "d"}, "demo: pack needs DIR OUT.ccd (see --help)\n"},
        {{"pack", "d", "o", "x"}, "demo: pack takes no further argument 'x' (see --help)\n"},
        {{"pack", "--level", "9", "d", "o"}, "demo: unknown option --level (see --help)\n"},
        {{"list"}, "demo: list needs FILE... (see --help)\n"},
    };
    for (const Bad& c : kBad)
    {
        SCOPED_TRACE(c.line);
        const Outcome r = RunDemo(c.words);
        EXPECT_EQ(r.status, tool::kExitUsage);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, c.line);
    }
    // The count is still 2 from the successful runs above, so none of the refused lines reached
    // the handler.
    EXPECT_EQ(g_ran, 2);
}

TEST(ToolMessages, FileComesFirstAfterTheToolName)
{
    tool::SetToolName("demo");
    testing::internal::CaptureStderr();
    // Refused and SystemError choose the failure status themselves, while Failure returns the
    // status it was given, here 3.
    EXPECT_EQ(tool::Refused("a.ccd", "bad magic"), tool::kExitFailed);
    EXPECT_EQ(tool::SystemError("b.wav", ENOENT), tool::kExitFailed);
    EXPECT_EQ(tool::Failure("engine refused to start", 3), 3);
    tool::Warning("size differs");
    // All four messages are captured together, so this checks their order as well as their form;
    // Failure and Warning name no file.
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "demo: a.ccd: refused: bad magic\n"
                                                      "demo: b.wav: No such file or directory\n"
                                                      "demo: engine refused to start\n"
                                                      "demo: warning: size differs\n");
}

} // namespace
