/*
 * Drives the report window without a screen by handing made-up SDL events straight to HandleEvent,
 * whose result says whether the message loop should go on. DummyWindow builds a run context with a
 * tiny report tree and sends both loggers to the window's log, which the tests read back. A test
 * first checks that the window exists, then clicks at fixed pixel positions or types into the save
 * entry. Entry, log and tree belong to one context, so the events within a test build on each
 * other.
 */
#include "FileSystem.h"
#include "ReportWindow.h"
#include "RigscopeTestSupport.h"

#include <gtest/gtest.h>

#include <SDL.h>

#include <filesystem>

namespace rigscope::test
{
namespace
{

// The window on SDL's dummy driver: drawn into memory, never shown on a screen.
struct DummyWindow
{
    TestRun run;
    TempDir data;
    RunContext* ctx = nullptr;

    DummyWindow()
    {
        // The hint has to be set before SDL starts its video part, or SDL would pick a real
        // driver. The destructor clears it again, since hints are global to the process.
        SDL_SetHint(SDL_HINT_VIDEODRIVER, "dummy");
        run.env["XDG_DATA_HOME"] = data.Path();
        // Passing false leaves out the capturing sinks, because the sinks set below send the lines
        // to the window.
        ctx = &run.Make(false);
        ctx->windowOptions.allowAnyDriver = true;
        ctx->windowOptions.requireDisplay = false;
        const LogSink sink = [this](const char* line) { DialogLogSink(*ctx, line); };
        ctx->infoLog.SetSink(sink);
        ctx->errorLog.SetSink(sink);
        // A report of one leaf is enough. Its ampersand makes the saved copy contain an escaped
        // character.
        ctx->serializer.OpenNode("System_Info");
        ctx->serializer.AddLeaf("Name", "a & b");
        ctx->serializer.CloseNode();
    }
    ~DummyWindow() { SDL_SetHint(SDL_HINT_VIDEODRIVER, nullptr); }

    ReportWindow& Window() { return ctx->window(); }

    static SDL_Event Click(int x, int y)
    {
        // Zeroed first, so that the fields not set here have a known value. No press event is
        // sent; the release alone stands for the click.
        SDL_Event e{};
        e.type = SDL_MOUSEBUTTONUP;
        e.button.button = SDL_BUTTON_LEFT;
        e.button.x = x;
        e.button.y = y;
        return e;
    }
    static SDL_Event Key(SDL_Keycode key)
    {
        SDL_Event e{};
        e.type = SDL_KEYDOWN;
        e.key.keysym.sym = key;
        return e;
    }
    static SDL_Event Text(const std::string& text)
    {
        SDL_Event e{};
        e.type = SDL_TEXTINPUT;
        // SDL's text field holds 32 bytes with the closing zero, and snprintf cuts off what does
        // not fit. Type therefore sends pieces of 20.
        std::snprintf(e.text.text, sizeof e.text.text, "%s", text.c_str());
        return e;
    }
    // Centres of the buttons (dialog units x 1.5 across, x 1.625 down).
    static SDL_Event SaveData() { return Click(6 + 37, 6 + 11); }
    static SDL_Event CloseButton() { return Click(495 + 37, 333 + 11); }

    // Replaces the entry's text through key and text events.
    void Type(const std::string& text)
    {
        // Needs an open save entry. An ASSERT in here leaves just this helper, not the calling
        // test.
        ReportWindow& w = Window();
        while (!w.EntryText().empty())
            ASSERT_TRUE(w.HandleEvent(Key(SDLK_BACKSPACE)));
        // Cuts by bytes, which suits ASCII; a longer UTF-8 character could be split between two
        // events. A path of 200 bytes takes ten events.
        for (std::size_t i = 0; i < text.size(); i += 20)
            ASSERT_TRUE(w.HandleEvent(Text(text.substr(i, 20))));
    }
};

#define REQUIRE_WINDOW(w)                                                                                    \
    if (!(w).Window().Visible())                                                                             \
    GTEST_SKIP() << "no window on the dummy driver (fonts-dejavu-core missing?): " << (w).run.ErrText()

TEST(ReportWindow, SaveDataWritesACopyIdenticalToTheReport)
{
    DummyWindow w;
    REQUIRE_WINDOW(w);
    ReportWindow& window = w.Window();
    ASSERT_TRUE(window.HandleEvent(DummyWindow::SaveData()));
    ASSERT_TRUE(window.InSaveEntry());
    EXPECT_EQ(window.EntryText(), w.data.Path() + "/Rigscope/Rigscope.xml");
    std::string path = w.data.Path() + "/";
    // Fills the name up to exactly 200 characters: after a prefix of 15 come 181 letters and the 4
    // of the extension.
    path += std::string(200 - path.size() - 4, 'n') + ".xml";
    ASSERT_EQ(path.size(), 200u);
    w.Type(path);
    EXPECT_EQ(window.EntryText(), path);
    ASSERT_TRUE(window.HandleEvent(DummyWindow::Key(SDLK_RETURN))) << "Enter in the entry saves, and goes on";
    EXPECT_FALSE(window.InSaveEntry());
    // The tree is written out afresh and compared with the bytes of the file.
    EXPECT_EQ(ReadWhole(path), XmlWriter(w.ctx->serializer.Root(), true).WriteDocument());
}

TEST(ReportWindow, EscapeInTheEntryCancelsAndAFailedSaveIsLogged)
{
    DummyWindow w;
    REQUIRE_WINDOW(w);
    ReportWindow& window = w.Window();
    w.ctx->errorLog.Print("something failed");
    const std::string before = window.LogText();
    EXPECT_NE(before.find("*** something failed\r\r\n"), std::string::npos);
    ASSERT_TRUE(window.HandleEvent(DummyWindow::SaveData()));
    ASSERT_TRUE(window.HandleEvent(DummyWindow::Key(SDLK_ESCAPE))) << "Escape in the entry only cancels";
    EXPECT_FALSE(window.InSaveEntry());
    EXPECT_EQ(window.LogText(), before);
    // Opening the entry suggests a path in this folder, but neither that nor the cancelling may
    // create it.
    EXPECT_FALSE(std::filesystem::exists(w.data.Path() + "/Rigscope"));

    ASSERT_TRUE(window.HandleEvent(DummyWindow::SaveData()));
    const std::string bad = w.data.Path() + "/missing/r.xml";
    w.Type(bad);
    ASSERT_TRUE(window.HandleEvent(DummyWindow::Key(SDLK_KP_ENTER)));
    EXPECT_NE(window.LogText().find("*** Unable to write " + bad + ": No such file or directory\r\r\n"),
              std::string::npos)
        << window.LogText();
}

TEST(ReportWindow, CloseEnterEscapeAndQuitEndTheLoop)
{
    DummyWindow w;
    REQUIRE_WINDOW(w);
    ReportWindow& window = w.Window();
    SDL_Event quit{};
    quit.type = SDL_QUIT;
    SDL_Event closeWindow{};
    closeWindow.type = SDL_WINDOWEVENT;
    closeWindow.window.event = SDL_WINDOWEVENT_CLOSE;
    // HandleEvent just reports that the loop should end, so one window can take all these events
    // in turn. Enter and Escape end it here because no save entry is open.
    const std::pair<const char*, SDL_Event> ends[] = {
        {"Close button", DummyWindow::CloseButton()},
        {"Enter", DummyWindow::Key(SDLK_RETURN)},
        {"Escape", DummyWindow::Key(SDLK_ESCAPE)},
        {"quit", quit},
        {"window close", closeWindow},
    };
    for (const auto& [what, event] : ends)
        EXPECT_FALSE(window.HandleEvent(event)) << what;
    // Disabled controls and other keys do nothing.
    EXPECT_TRUE(window.HandleEvent(DummyWindow::Click(91 + 37, 6 + 11))) << "Save Log";
    EXPECT_TRUE(window.HandleEvent(DummyWindow::Click(6 + 5, 333 + 11))) << "check box";
    EXPECT_TRUE(window.HandleEvent(DummyWindow::Key(SDLK_a)));

    // The loop logs the check box and returns on a quit event.
    SDL_PushEvent(&quit);
    window.RunMessageLoop();
    EXPECT_FALSE(window.Visible()) << "the window is gone once the loop ends";
    const std::string log = window.LogText();
    // The last four characters are the digit and the log's line end, so this is the final line.
    // The log can still be read after the window is gone.
    EXPECT_EQ(log.substr(log.size() - 4), "0\r\r\n");
    EXPECT_NE(w.run.ErrText().find("0\n"), std::string::npos);
}

} // namespace
} // namespace rigscope::test
