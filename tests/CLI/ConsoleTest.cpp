/*
 * Feeds key codes, text, frame times and focus calls to the single console and checks the output
 * ring, the input line, standard output and the recorded drawing calls. A closed console drops
 * every key these cases send but the backquote, so a case that types opens it first. Time reaches
 * the console as a pointer to a millisecond counter that the case advances itself, which makes
 * slide and caret repeatable. Most cases rely on the fixture for heap, command tree and overlay;
 * the two plain TEST cases do without it, and the ring one starts the heap manager itself.
 */
#include "CLI/CLIRegistry.h"
#include "CLI/ConsoleOutput.h"
#include "CLI/ConsoleFixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStdout;
using Lines_t = std::vector<std::string>;

namespace
{
// A command handler that calls back into the console while the Enter that started it is still
// being handled. Characters are added to the current input line, so this works only if that line
// was emptied before the command ran; otherwise the nested Enter would submit "NestTestTrace".
void TypeTestTraceAndEnter(std::uintptr_t, int, CLIValue*)
{
    for (const char c : std::string("TestTrace"))
        Console::Get().OnChar(static_cast<unsigned char>(c), false);
    // Submits the nested line from inside the outer submit, so the console's Enter handling has to
    // be re-entrant.
    Console::Get().OnChar(0x0D, false);
}
} // namespace

// Covers the limits of the ring and the meaning of what its iterators return.
TEST(CircularTextBuffer, KeepsAtMost254LinesOf127)
{
    ASSERT_TRUE(HeapManager::Get().Init());
    CircularTextBuffer* ring = CircularTextBuffer::Create();
    ASSERT_NE(ring, nullptr);
    // One line more than fits: L0 to L254 makes 255 adds, the count stays at 254 and L0 is the
    // line that gives way.
    for (int i = 0; i < 255; ++i)
        ring->Add(("L" + std::to_string(i)).c_str());
    EXPECT_EQ(ring->Count(), 254);
    EXPECT_STREQ(ring->Line(ring->Oldest()), "L1");
    EXPECT_STREQ(ring->Line(ring->Newest()), "L254");
    // "L254" and 200 more characters would make 204; the line is cut at 127 instead of running on
    // into another.
    ring->AppendToLast(std::string(200, 'x').c_str());
    EXPECT_EQ(std::string(ring->Line(ring->Newest())).size(), 127u);
    // Iterators: back stops at the oldest, on stops at the write index.
    int at = ring->Oldest();
    EXPECT_FALSE(ring->Previous(at));
    at = ring->Newest();
    // Stepping on from the newest line does move the position, to the write index, yet returns
    // false: the result tells whether a finished line is there, not whether the position changed.
    EXPECT_FALSE(ring->Next(at));
    EXPECT_EQ(at, ring->WriteIndex());
    EXPECT_FALSE(ring->Next(at));
    EXPECT_TRUE(ring->Previous(at));
    EXPECT_EQ(at, ring->Newest());
    // The ring goes before the heap manager does, the reverse of the order in which they were set
    // up.
    CircularTextBuffer::Destroy(ring);
    HeapManager::Get().Shutdown();
}

TEST_F(ConsoleTest, PrintfSplitsAtLineFeedsAndCopiesToStandardOutput)
{
    CaptureStdout();
    // The line feed finishes "a" and leaves "b" open, so the next two calls go on writing the same
    // line.
    ConsoleOutput::Printf("a\nb");
    ConsoleOutput::Printf("c");
    console().Printf("%s", std::string(200, 'x').c_str());
    // The first line feed closes the long line. The "!" also ends the hex escape, which would
    // swallow a following hex digit.
    ConsoleOutput::Printf("\n\xE9!\n");
    const std::string out = GetCapturedStdout();
    // "bc" leaves room for 125 of the 200 x characters; the other 75 are lost from the ring but
    // not from standard output. The last, empty entry is the line opened by the final line feed.
    EXPECT_EQ(Lines(), (Lines_t{"a", "bc" + std::string(125, 'x'), "\xE9!", ""}));
    // Standard output gets every character, Latin-1 as UTF-8.
    EXPECT_EQ(out, "a\nbc" + std::string(200, 'x') + "\n\xC3\xA9!\n");
}

TEST_F(ConsoleTest, EnterEchoesRunsAndReportsFailure)
{
    Open();
    CaptureStdout();
    Type("TestTrace");
    Key(0x0D);
    Type("Nope");
    Key(0x0D);
    const std::string out = GetCapturedStdout();
    // Each submitted line is echoed before its command runs, so the output stands below the
    // command that caused it. A failure adds two lines, the reason and then the general error.
    const Lines_t want = {"TestTrace",
                          "Hello World 1",
                          "Nope",
                          "Failed to execute Command String \"Nope\" Unrecognised Command",
                          "Error Executing Command",
                          ""};
    EXPECT_EQ(Lines(), want);
    EXPECT_EQ(out, "TestTrace\nHello World 1\nNope\nFailed to execute Command String \"Nope\" Unrecognised "
                   "Command\nError Executing Command\n");
    // Enter empties the line and resets the cursor after a failed command too.
    EXPECT_STREQ(console().InputLine(), "");
    EXPECT_EQ(console().Cursor(), 0);
}

TEST_F(ConsoleTest, ACommandThatTypesEnterRunsItsOwnLine)
{
    // Added to the fixture's own tree, which is deleted in TearDown, so the command does not leak
    // into other cases.
    tree->registry.AddRoot("Nest", 0, &TypeTestTraceAndEnter);
    Open();
    CaptureStdout();
    Type("Nest");
    Key(0x0D);
    // Only ends the capture; the text is not needed here.
    GetCapturedStdout();
    EXPECT_EQ(Lines(), (Lines_t{"Nest", "TestTrace", "Hello World 1", ""}));
    EXPECT_STREQ(console().InputLine(), "");
}

TEST_F(ConsoleTest, OnlyTheBackquoteActsWhileClosed)
{
    // Characters, Enter and the history key all have to leave both the input line and the ring
    // untouched.
    Type("abc");
    Key(0x0D);
    Key(0x3200);
    EXPECT_FALSE(Console::IsOpen());
    EXPECT_STREQ(console().InputLine(), "");
    EXPECT_TRUE(Lines().empty());
    Key(0x60);
    EXPECT_TRUE(Console::IsOpen());
    Type("ab");
    Key(0x60);
    EXPECT_FALSE(Console::IsOpen());
    // Closing keeps the unfinished text and does not submit it.
    EXPECT_STREQ(console().InputLine(), "ab");
}

TEST_F(ConsoleTest, EditingKeys)
{
    Open();
    // The steps build on each other: each one starts from the line and cursor that the step before
    // left behind.
    struct Step
    {
        const char* what;
        std::vector<std::uint32_t> keys;
        const char* line;
        int cursor;
    };
    // For example, "left past the start" begins with "ac" and the cursor at 1: the first left
    // gives 0, the second stays at 0, and the backspace finds nothing before it. The literal with
    // code 16 is split because "c" is a hex digit and would otherwise become part of the escape.
    const Step steps[] = {
        {"typed", {'a', 'b', 'c'}, "abc", 3},
        {"delete at the end does nothing", {0x2400}, "abc", 3},
        {"code 16 at the end is ignored", {16}, "abc", 3},
        {"left, left, delete", {0x3000, 0x3000, 0x2400}, "ac", 1},
        {"code 16 inside is inserted",
         {16},
         "a\x10"
         "c",
         2},
        {"backspace", {0x08}, "ac", 1},
        {"left past the start", {0x3000, 0x3000, 0x08}, "ac", 0},
        {"right past the end", {0x3100, 0x3100, 0x3100}, "ac", 2},
        {"codes above 255 outside the table", {0x2500, 0x100}, "ac", 2},
        {"Latin-1", {0xE9}, "ac\xE9", 3},
    };
    for (const Step& s : steps)
    {
        SCOPED_TRACE(s.what);
        for (std::uint32_t k : s.keys)
            Key(k);
        EXPECT_STREQ(console().InputLine(), s.line);
        EXPECT_EQ(console().Cursor(), s.cursor);
    }
    // Enter clears the line left by the table, so the length limit is measured from empty.
    Key(0x0D);
    Type(std::string(260, 'y'));
    EXPECT_EQ(std::string(console().InputLine()), std::string(254, 'y'));
    // With the cursor inside a full line an insertion is refused as well; it must not push the
    // last character out.
    Key(0x3000);
    Type("x");
    EXPECT_EQ(std::string(console().InputLine()), std::string(254, 'y'));
}

TEST_F(ConsoleTest, HistoryWalksBothWaysAndClearsPastTheEnds)
{
    Open();
    for (const char* line : {"Test.Int 1", "Test.Int 2"})
    {
        Type(line);
        Key(0x0D);
    }
    // The first step back gives the newest entry, with the cursor at its end: "Test.Int 2" has 10
    // characters.
    Key(0x3200);
    EXPECT_STREQ(console().InputLine(), "Test.Int 2");
    EXPECT_EQ(console().Cursor(), 10);
    Key(0x3200);
    EXPECT_STREQ(console().InputLine(), "Test.Int 1");
    Key(0x3200); // at the oldest entry
    EXPECT_STREQ(console().InputLine(), "");
    // Going back past the oldest entry only blanked the line. The step forward now gives the
    // second entry; the oldest is not offered again.
    Key(0x3300);
    EXPECT_STREQ(console().InputLine(), "Test.Int 2");
    Key(0x3300);
    EXPECT_STREQ(console().InputLine(), "");
}

TEST_F(ConsoleTest, TabCyclesCandidatesAndShiftTabGoesBack)
{
    tree->registry.AddRoot("Heap", 0, nullptr);
    tree->registry.AddRoot("Head", 0, nullptr);
    // Asks the registry itself for the expected text, so the case does not depend on the order in
    // which the registry lists its matches.
    auto candidate = [&](int index)
    {
        char buffer[Console::kInputSize] = "hea";
        tree->registry.Complete(buffer, Console::kInputSize, index);
        return std::string(buffer);
    };
    // With two equal candidates the checks below would pass even if Tab did not move on.
    ASSERT_NE(candidate(0), candidate(1));
    Open();
    Type("hea");
    Key(0x09);
    EXPECT_EQ(console().InputLine(), candidate(0));
    Key(0x09);
    EXPECT_EQ(console().InputLine(), candidate(1));
    EXPECT_EQ(console().Cursor(), static_cast<int>(candidate(1).size()));
    // Shift-Tab takes the candidate index from 1 back to 0.
    Key(0x09, true);
    EXPECT_EQ(console().InputLine(), candidate(0));
    // Another key ends the completion: the next Tab completes the line as it stands.
    Key(0x3000);
    // Left and right bring the cursor back to the end, so only the completion state differs. Were
    // the cycle still running, the next Tab would go on to candidate(1).
    Key(0x3100);
    Key(0x09);
    EXPECT_EQ(console().InputLine(), candidate(0));
}

TEST_F(ConsoleTest, SlideTakesASixthOfASecondAndTheCaretBlinks)
{
    std::uint64_t ms = 5000;
    console().Update(nullptr, &ms); // the first update counts as 1/60 s
    EXPECT_FALSE(console().CaretVisible());
    // Five steps of 20 ms follow, each measured against the time of the update before it.
    Open();
    for (int i = 0; i < 5; ++i)
    {
        ms += 20;
        console().Update(nullptr, &ms);
    }
    EXPECT_NEAR(console().Slide(), 0.6f, 1e-5f); // 0.1 s at 6 per second
    // Another 0.1 s would take the slide to 1.2, so it has to stop at 1.
    ms += 100;
    console().Update(nullptr, &ms);
    EXPECT_EQ(console().Slide(), 1.0f);
    EXPECT_TRUE(console().CaretVisible()); // 0.2167 s since the start
    Key(0x60);
    // A whole second would move the slide by 6, far below zero, so the lower end is clamped too.
    ms += 1000;
    console().Update(nullptr, &ms);
    EXPECT_EQ(console().Slide(), 0.0f);
    // A time that does not move counts as 1/60 s.
    Key(0x60);
    console().Update(nullptr, &ms);
    EXPECT_NEAR(console().Slide(), 0.1f, 1e-5f);
}

// Converting a NaN or an out-of-range float to an integer is undefined in C++, so the range has to
// be enforced on the float. NaN ends up as 0 and infinity as 255.
TEST_F(ConsoleTest, AlphasClampBeforeTheyBecomeIntegers)
{
    struct Case
    {
        float slide;
        int panel;
        int text;
    };
    // The panel turns opaque sooner than the text: at 0.5 it has 192 while the text has 127, which
    // is 127.5 with the fraction dropped.
    const Case cases[] = {{0.5f, 192, 127},
                          {1.0f, 255, 255},
                          {0.25f, 96, 63},
                          {-1.0f, 0, 0},
                          {1e30f, 255, 255},
                          {std::numeric_limits<float>::quiet_NaN(), 0, 0},
                          {std::numeric_limits<float>::infinity(), 255, 255}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.slide);
        EXPECT_EQ(Console::PanelAlpha(c.slide), c.panel);
        EXPECT_EQ(Console::TextAlpha(c.slide), c.text);
    }
}

TEST_F(ConsoleTest, RenderLaysThePanelLinesInputAndCaretOut)
{
    std::uint64_t ms = 0;
    console().Render(nullptr, &ms);
    EXPECT_TRUE(overlay.records.empty()); // slide 0 draws nothing
    EXPECT_TRUE(overlay.texts.empty());

    Open();
    Type("TestTrace");
    Key(0x0D);
    Type("ab");
    // Puts the cursor between "a" and "b", so the caret's place differs from the end of the text.
    Key(0x3000);
    Settle(ms);
    // The caret blinks, and a frame from its dark phase would lack the "|" expected below.
    while (!console().CaretVisible())
    {
        ms += 50;
        console().Update(nullptr, &ms);
    }
    overlay.ClearFrame();
    console().Render(nullptr, &ms);

    ASSERT_GE(overlay.records.size(), 1u);
    const RecordingOverlay::Record& panel = overlay.records[0];
    EXPECT_EQ(panel.material, console().PanelMaterial());
    EXPECT_EQ(panel.flags, 0x1FC30u);
    ASSERT_EQ(panel.vertices.size(), 4u);
    EXPECT_EQ(panel.vertices[2].x, 512.0f);
    EXPECT_EQ(panel.vertices[2].y, 256.0f);
    // The top byte is the alpha, 255 at full slide; the panel itself is black.
    EXPECT_EQ(panel.vertices[0].colour, 0xFF000000u);

    struct Want
    {
        std::string text;
        float x, y;
    };
    // h = 15: the line being written at 256 - 30, older ones above it, the input at 256 - 15, the
    // caret at 15 + 7 - 3 + 1 after "a".
    const std::vector<Want> want = {
        {"", 15, 226}, {"Hello World 1", 15, 211}, {"TestTrace", 15, 196}, {"ab", 15, 241}, {"|", 20, 241}};
    // Texts are compared in drawing order: output from the newest line upwards, then the input
    // line, then the caret.
    ASSERT_GE(overlay.texts.size(), want.size());
    for (std::size_t i = 0; i < want.size(); ++i)
    {
        SCOPED_TRACE(i);
        EXPECT_EQ(overlay.texts[i].text, want[i].text);
        EXPECT_EQ(overlay.texts[i].x, want[i].x);
        EXPECT_EQ(overlay.texts[i].y, want[i].y);
        EXPECT_EQ(overlay.texts[i].colour, 0xFF7F7F7Fu);
    }
}

TEST_F(ConsoleTest, RenderAtHalfSlideStopsAtThePanelTop)
{
    Open();
    // More lines than the half-open panel can hold, so it is the panel's top that ends the drawing
    // and not the end of the ring.
    for (int i = 0; i < 20; ++i)
        console().Printf("line %d\n", i);
    // About half way: 1/60 s, then four steps of 16 ms.
    std::uint64_t ms = 1000;
    console().Update(nullptr, &ms); // 1/60 s: 0.1
    for (int i = 0; i < 4; ++i)
    {
        ms += 16; // 6 x 0.016 = 0.096
        console().Update(nullptr, &ms);
    }
    // About 0.1 + 4 x 0.096 = 0.484, which puts the panel's lower edge near 123.9 and the first
    // output line near 93.9.
    const float slide = console().Slide();
    ASSERT_GT(slide, 0.45f);
    ASSERT_LT(slide, 0.55f);
    overlay.ClearFrame();
    console().Render(nullptr, &ms);
    const int alpha = Console::PanelAlpha(slide);
    EXPECT_EQ(overlay.records[0].vertices[0].colour, static_cast<std::uint32_t>(alpha) << 24);
    // Output lines from 256 s - 30 up by 15 while at or above 0.
    const float first = 256.0f * slide - 30.0f;
    int drawn = 0;
    // The input line and caret sit 15 lower than the first output line, so this condition leaves
    // them out of the count.
    for (const RecordingOverlay::Text& t : overlay.texts)
        if (t.y <= first)
        {
            EXPECT_GE(t.y, 0.0f);
            ++drawn;
        }
    // With 93.9 / 15 = 6.26 this expects 7 lines, at 93, 78 and so on down to 3.
    EXPECT_EQ(drawn, static_cast<int>(std::floor(first / 15.0f)) + 1);
    EXPECT_EQ(overlay.texts[0].y, static_cast<float>(static_cast<int>(first)));
}

TEST_F(ConsoleTest, WithoutALoadedFontOnlyThePanelIsDrawn)
{
    // Init has already run in SetUp, so the outcome rests on the font state the console finds
    // afterwards.
    overlay.fontsLoad = false;
    Open();
    std::uint64_t ms = 0;
    Settle(ms);
    overlay.ClearFrame();
    console().Render(nullptr, &ms);
    EXPECT_EQ(overlay.records.size(), 1u);
    EXPECT_TRUE(overlay.texts.empty());
}

TEST_F(ConsoleTest, InitRegistersAndShutdownReleasesEverything)
{
    // These calls were made by Init in SetUp; their order is part of the check.
    const std::vector<std::string> want = {"material InternalNoTexture 89 CLI\\Console 458",
                                           "use texture 100 off",
                                           "font ConsoleFont 90",
                                           "texture IME_Minimal 786432",
                                           "material texture 89 CLI\\IME 639",
                                           "font IMEFont 90"};
    EXPECT_EQ(overlay.calls, want);
    // Must give back everything Init took, since Init runs again below and TearDown shuts down
    // that second start.
    console().Shutdown();
    EXPECT_EQ(overlay.liveMaterials, 0);
    EXPECT_EQ(overlay.liveTextures, 0);
    for (const RecordingOverlay::Font& f : overlay.fonts)
        EXPECT_FALSE(f.live) << f.name;
    // Down and up again, with the commands still there once.
    console().Init(HeapManager::GetHeap(HEAP_SYSTEM));
    Open();
    CaptureStdout();
    Type("CLI.PadActivateInMaster 1");
    Key(0x0D);
    Type("CLI.PadActivateInMaster");
    Key(0x0D);
    Type("TestAssert");
    Key(0x0D);
    const std::string out = GetCapturedStdout();
    EXPECT_NE(out.find("PadActivateInMaster = true"), std::string::npos) << out;
    // The command only raises a flag, and the next Render takes it down, even though no update has
    // moved the slide.
    EXPECT_TRUE(console().AssertTest());
    std::uint64_t ms = 0;
    console().Render(nullptr, &ms);
    EXPECT_FALSE(console().AssertTest());
}

// Neither the heap manager nor the console is started here, so output must not depend on them.
TEST(ConsoleOutput, PrintfBeforeInitReachesStandardOutput)
{
    CaptureStdout();
    ConsoleOutput::Printf("early %d\n", 7);
    EXPECT_EQ(GetCapturedStdout(), "early 7\n");
}

TEST_F(ConsoleTest, UpdateHandsItsKeysToTheFocusAndFollowsComposition)
{
    std::uint64_t ms = 0;
    console().Update(nullptr, &ms);
    // Update is what makes the console the receiver; Init alone is not relied on here.
    EXPECT_EQ(KeyboardFocus::Receiver(), static_cast<KeyInputReceiver*>(&console()));
    EXPECT_TRUE(console().KeyboardActive());
    KeyboardFocus::OnKeyDown(KeyboardFocus::kKeyGrave, false, false);
    // The key press already opened the console; the backquote that arrives as text is swallowed
    // and neither closes it again nor lands in the line.
    KeyboardFocus::OnText("`", 1, false);
    // Two characters in five bytes: the first fits Latin-1 and arrives as 0xE9, the euro sign does
    // not and is dropped.
    KeyboardFocus::OnText("\xC3\xA9\xE2\x82\xAC", 5, false);
    EXPECT_TRUE(Console::IsOpen());
    EXPECT_STREQ(console().InputLine(), "\xE9");
    KeyboardFocus::OnTextEditing("ka", 2);
    console().Update(nullptr, &ms);
    EXPECT_FALSE(console().KeyboardActive());
    EXPECT_FALSE(console().Keyboard().Active());
    // Shutdown has to withdraw the receiver, or later keys would reach a console that is down.
    // TearDown calls it a second time, so repeating it must do no harm.
    console().Shutdown();
    EXPECT_EQ(KeyboardFocus::Receiver(), nullptr);
}
