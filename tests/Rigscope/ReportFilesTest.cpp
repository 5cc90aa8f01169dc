// The report as other tools read it: the facts tool against the checked-in fixture trees and
// their golden reports, and the stylesheet applied by xsltproc. Tests whose tool is missing
// say so and are skipped.
#include "FileSystem.h"
#include "OutputEnvironment.h"
#include "Run.h"
#include "RigscopeTestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <sys/wait.h>

namespace rigscope::test
{
namespace
{

namespace fs = std::filesystem;

const std::string kFixtures = std::string(RIGSCOPE_TEST_DIR) + "/fixtures/";
const std::string kTrees = std::string(RIGSCOPE_TREE_DIR) + "/";
const std::string kFacts = std::string(RIGSCOPE_BIN_DIR) + "/rigscope_facts";

// Wraps the text in single quotes, inside which the shell expands nothing. A quote in the text
// closes the string, adds an escaped quote and opens a new string, so a'b becomes 'a'\''b'. A path
// with blanks or a dollar sign therefore stays one argument.
std::string Quote(const std::string& s)
{
    std::string out = "'";
    for (const char c : s)
        out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

int Shell(const std::string& command)
{
    // The value of system is a wait status, so the exit code has to be unpacked before a test can
    // compare it with 1 or 2. A result of -1 means there is no exit code, because the shell was
    // ended by a signal or no child could be made.
    const int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool HaveTool(const char* tool)
{
    // The lookup runs in the same shell and with the same PATH as the later commands. The name
    // goes in unquoted, so pass a plain word.
    return Shell(std::string("command -v ") + tool + " >/dev/null 2>&1") == 0;
}

// GTEST_SKIP returns from the function it stands in, so this belongs directly in a test body; in a
// helper it would leave the helper and let the test go on. An else placed after it would bind to
// the hidden if.
#define REQUIRE_TOOL(tool)                                                                                   \
    if (!HaveTool(tool))                                                                                     \
    GTEST_SKIP() << tool << " is not installed"

// The multimedia library's version lines differ between machines; everything else must not.
std::string WithoutLibraryVersion(std::string doc)
{
    // The long element is the anchor: the last short element before it is taken as its partner.
    // Earlier Version elements stay in the comparison.
    const std::size_t longAt = doc.find("<Long_Version>");
    if (longAt == std::string::npos)
        return doc;
    const std::size_t longEnd = doc.find("</Long_Version>", longAt);
    const std::size_t shortAt = doc.rfind("<Version>", longAt);
    const std::size_t shortEnd = doc.find("</Version>", shortAt);
    // If a tag is missing, or the short element does not close before the long one starts, the
    // text comes back unchanged. The test shortEnd > longAt also catches a missing closing tag, as
    // npos is the largest value.
    if (longEnd == std::string::npos || shortAt == std::string::npos || shortEnd > longAt)
        return doc;
    // The later element is replaced first, because its change of length leaves shortAt and
    // shortEnd, which lie before it, valid. 14 and 9 are the lengths of the two opening tags.
    doc.replace(longAt + 14, longEnd - longAt - 14, "#");
    doc.replace(shortAt + 9, shortEnd - shortAt - 9, "#");
    return doc;
}

// The values of every src="..." and background="..." attribute.
std::vector<std::string> References(const std::string& html)
{
    std::vector<std::string> out;
    // The blank in front keeps a name such as data-src from matching. Results come grouped by
    // attribute, not in page order.
    for (const std::string attribute : {" src=\"", " background=\""})
    {
        for (std::size_t at = html.find(attribute); at != std::string::npos;
             at = html.find(attribute, at + 1))
        {
            // A value without a closing quote runs to the end of the page, since substr clips the
            // oversized count.
            const std::size_t start = at + attribute.size();
            out.push_back(html.substr(start, html.find('"', start) - start));
        }
    }
    return out;
}

struct Golden
{
    // Names two things: the input folder under kTrees and, with .xml added, the expected report
    // under kFixtures. The cpuid file also lies under kFixtures.
    const char* tree;
    const char* cpuid;
};
// The hostile tree has to stay first, because other tests take it as kGoldens[0].
const Golden kGoldens[] = {
    {"hostile", "cpuid-intel-p4.txt"},
    {"two-display", "cpuid-amd-host.txt"},
    {"no-devices", "cpuid-intel-p3.txt"},
};

// Builds the command without a redirection, so that a caller can drop the error stream or send it
// to a file. Paths are quoted here and must come in raw.
std::string Facts(const Golden& g, const std::string& out)
{
    return kFacts + " --root " + Quote(kTrees + g.tree) + " --cpuid " + Quote(kFixtures + g.cpuid) +
           " --instant-clock --out " + Quote(out);
}

TEST(FactsTool, EachFixtureTreeGivesItsGoldenReport)
{
    TempDir dir;
    for (const Golden& g : kGoldens)
    {
        SCOPED_TRACE(g.tree);
        const std::string out = dir.Path() + "/" + g.tree + ".xml";
        EXPECT_EQ(Shell(Facts(g, out) + " 2>/dev/null"), 0);
        // Both sides lose their library version, so the placeholder matches itself. If the tool
        // wrote nothing, ReadWhole gives an empty text and the comparison fails as well.
        EXPECT_EQ(WithoutLibraryVersion(ReadWhole(out)),
                  WithoutLibraryVersion(ReadWhole(kFixtures + g.tree + ".xml")));
    }
}

TEST(FactsTool, HelpAndWrongUse)
{
    TempDir dir;
    const std::string out = dir.Path() + "/out";
    EXPECT_EQ(Shell(kFacts + " --help > " + Quote(out)), 0);
    // Searching backwards from position 0 can match only at the very start, so this is a prefix
    // test.
    EXPECT_EQ(ReadWhole(out).rfind("Usage: rigscope_facts [OPTIONS]\n", 0), 0u);
    // Status 2 stands for a command line that cannot be understood, 1 for input or output that
    // fails. The "Not a directory" row can use out as its root because the help run above has just
    // made it a regular file. The last row sends standard output to /dev/full, where writes fail
    // for lack of space.
    const struct
    {
        std::string args;
        int status;
        std::string message;
    } wrong[] = {
        {"--bogus", 2, "rigscope_facts: unknown option --bogus (see --help)\n"},
        {"--root", 2, "rigscope_facts: --root needs DIR (see --help)\n"},
        {"--cpuid " + Quote(dir.Path() + "/none"), 1,
         "rigscope_facts: " + dir.Path() + "/none: No such file or directory\n"},
        {"--root " + Quote(dir.Path() + "/none"), 1,
         "rigscope_facts: " + dir.Path() + "/none: No such file or directory\n"},
        {"--root " + Quote(out), 1, "rigscope_facts: " + out + ": Not a directory\n"},
        {"--root " + Quote(kTrees + kGoldens[0].tree) + " --instant-clock > /dev/full", 1,
         "rigscope_facts: standard output: No space left on device\n"},
    };
    for (const auto& [args, status, message] : wrong)
    {
        // The shell truncates out before the tool starts, so the file holds just this run's
        // message and can be compared whole.
        EXPECT_EQ(Shell(kFacts + " " + args + " 2> " + Quote(out)), status) << args;
        EXPECT_EQ(ReadWhole(out), message);
    }
    // A document that cannot be written is a failed output (status 1) with a line saying why.
    const Golden& g = kGoldens[0];
    EXPECT_EQ(Shell(Facts(g, dir.Path() + "/missing/x.xml") + " 2> " + Quote(out)), 1);
    EXPECT_EQ(ReadWhole(out),
              "rigscope_facts: " + dir.Path() + "/missing/x.xml: No such file or directory\n");
}

TEST(FactsTool, HostileNamesStayWellFormedAndComeBackExactly)
{
    REQUIRE_TOOL("xmllint");
    TempDir dir;
    const std::string out = dir.Path() + "/h.xml";
    // The rest reads this file, so a failed run ends the test here.
    ASSERT_EQ(Shell(Facts(kGoldens[0], out) + " 2>/dev/null"), 0);
    EXPECT_EQ(Shell("xmllint --noout " + Quote(out)), 0);
    const std::string raw = ReadWhole(out);
    // \xe9 is é as one ISO-8859-1 byte. Finding it in the raw file shows the encoding before a
    // parser has converted anything, just as the three entities show the escaping.
    for (const char* text : {"&lt;", "&gt;", "&amp;", "\xe9"})
        EXPECT_NE(raw.find(text), std::string::npos) << text;
    // These are the values after parsing: entities are plain characters again and é is the UTF-8
    // pair c3 a9. An independent parser thus has to undo both the escaping and the encoding.
    const std::pair<const char*, std::string> names[] = {
        {"/System_Info/DirectX_Info/DirectDraw_Info/Display_Device/Name",
         "Device <c&d> \"q\" 'q' \xc3\xa9?Y"},
        {"/System_Info/DirectX_Info/DirectDraw_Info/Display_Device/Manufacturer",
         "Vendor <a&b> \"q\" 'q' \xc3\xa9?X"},
        {"/System_Info/DirectX_Info/DirectSound_Info/Sound_Device/Name", "Card <a&b> \"q\" 'q' \xc3\xa9?Z"},
        {"/System_Info/DirectX_Info/DirectSound_Info/Sound_Device/Manufacturer",
         "Vendor <a&b> \"q\" 'q' \xc3\xa9?X"},
    };
    for (const auto& [path, want] : names)
    {
        const std::string got = dir.Path() + "/got";
        // The XPath function string() takes the first matching node in document order, so with
        // several devices the first one is compared.
        ASSERT_EQ(Shell("xmllint --xpath " + Quote(std::string("string(") + path + ")") + " " + Quote(out) +
                        " > " + Quote(got)),
                  0);
        EXPECT_EQ(ReadWhole(got), want + "\n") << path; // xmllint prints UTF-8
    }
}

TEST(FactsTool, GoldensMatchTheReportSchema)
{
    REQUIRE_TOOL("xmllint");
    // The checked-in files are validated, not fresh output. Together with the golden comparison
    // above this ties what the tool writes to the schema, so a change of format has to touch the
    // goldens and the schema together.
    for (const Golden& g : kGoldens)
        EXPECT_EQ(Shell("xmllint --noout --schema " +
                        Quote(std::string(RIGSCOPE_TEST_DIR) + "/rigscope.xsd") + " " +
                        Quote(kFixtures + g.tree + ".xml") + " 2>/dev/null"),
                  0)
            << g.tree;
}

// Applies the embedded stylesheet to a report in a folder prepared as the support run does.
struct Styled
{
    // The tests look up images under folder after the constructor has returned, so the directory
    // is a member and not a local.
    TempDir data;
    std::string folder;
    // Stays empty when xsltproc fails. Assert that it is not empty before any check that a text is
    // absent, or such a check would pass on no page at all.
    std::string html;

    explicit Styled(const std::string& report)
    {
        TestRun run;
        // Set before the context is made, so that the output folder lies in the temporary
        // directory and not in the user's home.
        run.env["XDG_DATA_HOME"] = data.Path();
        // Must come before the report is written and styled, as it puts the stylesheet and the
        // images into the folder.
        OutputEnvironment(run.Make()).Prepare();
        folder = data.Path() + "/Rigscope/";
        WriteFileAtomic(folder + "Rigscope.xml", report);
        // xsltproc is given no stylesheet and finds it through the report's own xml-stylesheet
        // line. Its relative href is why the command first changes into the folder, and why a
        // report passed in needs that line.
        if (Shell("cd " + Quote(folder) + " && xsltproc Rigscope.xml > r.html 2> xslt.err") == 0)
            html = ReadWhole(folder + "r.html");
    }
    bool Has(const std::string& text) const { return html.find(text) != std::string::npos; }
};

TEST(Stylesheet, DevicesAreNumberedAndEveryImageResolves)
{
    REQUIRE_TOOL("xsltproc");
    const Styled page(ReadWhole(kFixtures + "two-display.xml"));
    ASSERT_FALSE(page.html.empty()) << ReadWhole(page.folder + "xslt.err");
    for (const char* text : {"System Overview / Comparison", "Operating System Info", "CPU Info",
                             "DirectX Info", "Memory Info", "Processor 1/1", "Display Device 1/2",
                             "Display Device 2/2", "Hyper Threading Support", "Non-Local Memory Total"})
        EXPECT_TRUE(page.Has(text)) << text;
    EXPECT_FALSE(page.Has("Hyper_Threading_Support")) << "underscores become blanks";
    EXPECT_FALSE(page.Has("Number of Display Devices"));
    const std::vector<std::string> references = References(page.html);
    // The links are relative, so they are resolved against the folder that holds the page.
    for (const std::string& file : references)
        EXPECT_TRUE(fs::is_regular_file(page.folder + file)) << file;
    // Without a minimum the loop above would pass on a page that has no references at all.
    EXPECT_GE(references.size(), 4u);
    if (HaveTool("xmllint"))
    {
        // The pipeline's status is that of grep, which gives 1 when it has read no character.
        // Expecting 1 therefore demands that xmllint printed nothing, warnings included.
        EXPECT_EQ(Shell("xmllint --html --noout " + Quote(page.folder + "r.html") + " 2>&1 | grep -q ."), 1)
            << "xmllint reports nothing";
    }
}

TEST(Stylesheet, NoSoundDeviceAndAnEmptyCache)
{
    REQUIRE_TOOL("xsltproc");
    const Styled page(ReadWhole(kFixtures + "no-devices.xml"));
    ASSERT_FALSE(page.html.empty());
    EXPECT_FALSE(page.Has("Sound Device 1"));
    EXPECT_FALSE(page.Has("Display Device 1"));
    // The row itself has to remain, with an empty value cell, when there is no device to name.
    EXPECT_TRUE(page.Has("Primary Sound Device</td><td class=\"dyndata\"></td>"));
    EXPECT_TRUE(page.Has("<th>Cache</th>"));
    EXPECT_FALSE(page.Has("Level1Cache"));
    EXPECT_FALSE(page.Has("Level1 Cache"));
}

TEST(Stylesheet, FeaturesFallInColumnsOfEightAndSeven)
{
    REQUIRE_TOOL("xsltproc");
    const Styled page(ReadWhole(kFixtures + "hostile.xml"));
    ASSERT_FALSE(page.html.empty());
    const std::size_t fpu = page.html.find(">FPU");
    ASSERT_NE(fpu, std::string::npos);
    // This run of closing tags ends a nested column table, so first and second mark the ends of
    // the first two columns after the FPU label.
    const std::size_t first = page.html.find("</td></tr></table></td>", fpu);
    const std::size_t second = page.html.find("</td></tr></table></td>", first + 1);
    const auto count = [&](std::size_t from, std::size_t to)
    {
        int n = 0;
        // A search that finds nothing returns npos, which is never below to, so the loop ends even
        // if to is npos itself.
        for (std::size_t at = page.html.find("class=\"valuename\"", from); at < to;
             at = page.html.find("class=\"valuename\"", at + 1))
            ++n;
        return n;
    };
    // Goes back to the cell that opens before the label, because the class attribute that is
    // counted precedes its text. Counting from fpu would miss the first feature.
    const std::size_t start = page.html.rfind("<td>", fpu);
    EXPECT_EQ(count(start, first), 8);
    EXPECT_EQ(count(first, second), 7);
}

TEST(Stylesheet, TopLevelVersionIsSkipped)
{
    REQUIRE_TOOL("xsltproc");
    const Styled page(
        "<?xml version=\"1.0\" encoding=\"ISO-8859-1\" ?>\r\n"
        "<?xml-stylesheet type=\"text/xsl\" href=\"Rigscope.xsl\" ?>\r\n"
        "<System_Info><Version>7</Version><OEM_ID>x</OEM_ID><Memory_Info><Total_System_Memory>512"
        "</Total_System_Memory></Memory_Info><Empty_Part></Empty_Part></System_Info>");
    ASSERT_FALSE(page.html.empty());
    EXPECT_TRUE(page.Has("Memory Info"));
    EXPECT_TRUE(page.Has("System Memory</td><td class=\"dyndata\">512</td>"));
    EXPECT_FALSE(page.Has("> Version<"));
    EXPECT_FALSE(page.Has("OEM ID"));
    EXPECT_FALSE(page.Has("Empty Part")) << "a part without text is no section";
}

// The support run over a fixture machine whose operating system name is not ASCII, with a
// recording browser opener.
struct SupportRun
{
    // Declared before folder, whose initializer calls data.Path(); members are initialized in the
    // order of declaration.
    TempDir data;
    TestRun run;
    std::string folder = data.Path() + "/Rigscope/";

    std::uint32_t Run(const std::function<void(const std::string&)>& afterPrepare = {})
    {
        BasicMachine(run.fixture);
        // Follows BasicMachine, which writes its own os-release to the same path. The bytes c3 b6
        // are ö in UTF-8.
        run.fixture.File("/etc/os-release", "PRETTY_NAME=\"Debian GNU/Linux 12 (bookw\xc3\xb6rm)\"\n");
        PentiumThree(run.cpuid);
        run.fixture.File("/proc/cpuinfo", "cpu MHz : 1000.0\n");
        run.env["XDG_DATA_HOME"] = data.Path();
        RunContext& ctx = run.Make();
        // Make builds a new context, so the hook can be set only after it and must be in place
        // before the run starts.
        ctx.afterOutputPrepared = afterPrepare;
        return RunInMode(ctx, kRunSupport);
    }
    std::vector<std::string> Opened() const
    {
        // No call and more than one call both give an empty list, so comparing with an expected
        // command also proves that there was exactly one.
        return run.spawner.calls.size() == 1 ? run.spawner.calls[0].argv : std::vector<std::string>{};
    }
};

TEST(ReportPage, TheBrowserGetsThePageThatXsltprocWouldMake)
{
    REQUIRE_TOOL("xsltproc");
    SupportRun s;
    EXPECT_EQ(s.Run(), 0u);
    EXPECT_EQ(s.Opened(), (std::vector<std::string>{"xdg-open", s.folder + "Rigscope.html"}));
    // The stylesheet is named here, and xsltproc makes its own page from the same two files, which
    // the page of the run must match byte for byte.
    ASSERT_EQ(Shell("cd " + Quote(s.folder) + " && xsltproc Rigscope.xsl Rigscope.xml > want.html"), 0);
    const std::string page = ReadWhole(s.folder + "Rigscope.html");
    EXPECT_EQ(page, ReadWhole(s.folder + "want.html"));
    // A page in the stylesheet's encoding that says so, with its links relative to its folder.
    EXPECT_NE(page.find("charset=ISO-8859-1\">"), std::string::npos);
    // ö went in as two UTF-8 bytes and has to come out as the single byte f6.
    EXPECT_NE(page.find("bookw\xf6rm"), std::string::npos) << "the name in ISO-8859-1";
    EXPECT_NE(page.find("href=\"Rigscope.css\""), std::string::npos);
    EXPECT_NE(page.find("src=\"Images/logo_corvane.gif\""), std::string::npos);
    EXPECT_EQ(page.find("xml-stylesheet"), std::string::npos);
    EXPECT_NE(page.find("function rsToggle"), std::string::npos) << "the toggles' script is in the page";
    for (const std::string& file : References(page))
        EXPECT_TRUE(fs::is_regular_file(s.folder + file)) << file;
    if (HaveTool("xmllint"))
    {
        EXPECT_EQ(Shell("xmllint --html --noout " + Quote(s.folder + "Rigscope.html") + " 2>&1 | grep -q ."),
                  1)
            << "xmllint reports nothing";
    }
    EXPECT_EQ(s.run.ErrText().find("Unable to write"), std::string::npos) << s.run.ErrText();
}

TEST(ReportPage, AStylesheetThatCannotBeUsedOpensTheReportItself)
{
    struct Case
    {
        const char* what;
        std::string stylesheet; // replaces the extracted file; empty: the file is removed
        bool folder = false;    // a folder in the file's place
    };
    const Case cases[] = {
        {"not XML", "this is no stylesheet <"},
        {"XML but no stylesheet", "<?xml version=\"1.0\"?><page/>"},
        {"a stylesheet that fails while it runs",
         "<xsl:stylesheet version=\"1.0\" xmlns:xsl=\"http://www.w3.org/1999/XSL/Transform\">"
         "<xsl:template match=\"/\"><xsl:message terminate=\"yes\">stop</xsl:message></xsl:template>"
         "</xsl:stylesheet>"},
        {"a stylesheet that reads another file",
         "<xsl:stylesheet version=\"1.0\" xmlns:xsl=\"http://www.w3.org/1999/XSL/Transform\">"
         "<xsl:template match=\"/\"><xsl:copy-of select=\"document('/etc/passwd')\"/></xsl:template>"
         "</xsl:stylesheet>"},
        {"a missing stylesheet", ""},
        {"a folder in the stylesheet's place", "", true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        SupportRun s;
        // Handed to the run as its afterOutputPrepared hook, so the stylesheet is changed after it
        // was put in the folder and before the page is made from it.
        const auto damage = [&](const std::string& folder)
        {
            if (c.stylesheet.empty())
                fs::remove(folder + "Rigscope.xsl");
            if (c.folder)
                fs::create_directory(folder + "Rigscope.xsl");
            else
                WriteFileAtomic(folder + "Rigscope.xsl", c.stylesheet);
        };
        EXPECT_EQ(s.Run(damage), 0u) << "the run's result is unchanged";
        // The opener still gets a file, the XML report in place of the page.
        EXPECT_EQ(s.Opened(), (std::vector<std::string>{"xdg-open", s.folder + "Rigscope.xml"}));
        EXPECT_FALSE(fs::exists(s.folder + "Rigscope.html"));
        // Without a window the run's lines go to its error stream.
        std::istringstream lines(s.run.ErrText());
        int errors = 0;
        for (std::string line; std::getline(lines, line);)
        {
            if (line.rfind("*** Unable to write " + s.folder + "Rigscope.html: ", 0) == 0)
            {
                ++errors;
                // The 4 extra characters make sure that some reason follows the colon and is not
                // just a stray character or two.
                EXPECT_GT(line.size(), ("*** Unable to write " + s.folder + "Rigscope.html: ").size() + 4)
                    << "with the reason: " << line;
                if (c.folder)
                {
                    EXPECT_EQ(line, "*** Unable to write " + s.folder + "Rigscope.html: " + s.folder +
                                        "Rigscope.xsl: is a folder");
                }
            }
        }
        // One failure must give one line, neither silence nor a repeat.
        EXPECT_EQ(errors, 1) << s.run.ErrText();
        EXPECT_NE(s.run.ErrText().find("\nRun Complete.\n"), std::string::npos);
    }
}

} // namespace
} // namespace rigscope::test
