/*
 * Shows the log and a few controls in one SDL window, redrawing all of it after a change.
 * DialogLogSink writes a line to ctx.err and passes it to AppendLine, which adds it to the log
 * text and redraws. Create may fail at several steps and then leaves an object without a window,
 * which still gathers lines. RunMessageLoop takes events off the queue until HandleEvent answers
 * false, and then frees the window through Destroy.
 */
#include "ReportWindow.h"

#include "FileSystem.h"
#include "Linux/Spawner.h"
#include "RunContext.h"

#include <SDL.h>
#include <SDL_ttf.h>

#include <cstdio>
#include <vector>

namespace rigscope
{

namespace
{

constexpr const char* kSansFont = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
constexpr const char* kMonoFont = "/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf";
constexpr int kFontPixels = 11;
constexpr const char* kLineBreak = "\r\r\n";

// Dialog units to pixels: 1.5 across, 1.625 down.
SDL_Rect Place(int x, int y, int w, int h)
{
    // Whole-number division drops the fraction: Place(4, 205, 204, 14) gives x 6, y 333, width 306
    // and height 22.
    return SDL_Rect{x * 3 / 2, y * 13 / 8, w * 3 / 2, h * 13 / 8};
}

const SDL_Rect kSaveData = Place(4, 4, 50, 14);
const SDL_Rect kSaveLog = Place(61, 4, 50, 14);
const SDL_Rect kAbout = Place(330, 4, 50, 14);
const SDL_Rect kLogBox = Place(4, 24, 376, 175);
const SDL_Rect kCheckBox = Place(4, 205, 204, 14);
const SDL_Rect kClose = Place(330, 205, 50, 14);

bool Inside(const SDL_Rect& r, int x, int y)
{
    // The right and bottom edges are outside: with x 6 and width 75, 80 is a hit and 81 is not.
    return x >= r.x && y >= r.y && x < r.x + r.w && y < r.y + r.h;
}

void SetColour(SDL_Renderer* r, unsigned rgb)
{
    SDL_SetRenderDrawColor(r, static_cast<Uint8>(rgb >> 16), static_cast<Uint8>(rgb >> 8),
                           static_cast<Uint8>(rgb), 255);
}

std::string ExpandTabs(const std::string& text)
{
    std::string out;
    for (const char c : text)
    {
        // Tab stops are 4 apart, counted in bytes: "ab" and a tab gets 2 spaces, and a tab right
        // at a stop gets 4.
        if (c == '\t')
            out.append(4 - out.size() % 4, ' ');
        else
            out += c;
    }
    return out;
}

} // namespace

void DialogLogSink(RunContext& ctx, const char* line)
{
    if (!line)
        return;
    ReportWindow& window = ctx.window(); // made first, so its own message comes before the line
    std::fprintf(ctx.err, "%s\n", line);
    std::fflush(ctx.err);
    window.AppendLine(line);
}

ReportWindow::ReportWindow(RunContext& ctx) : m_ctx(ctx)
{
    Create();
}

ReportWindow::~ReportWindow()
{
    Destroy();
}

bool ReportWindow::Create()
{
    const WindowOptions& options = m_ctx.windowOptions;
    const bool named = m_ctx.env("DISPLAY").has_value() || m_ctx.env("WAYLAND_DISPLAY").has_value();
    // Where a display is required and none is named, SDL is not started at all.
    if (options.requireDisplay && !named)
        return false;
    // Undoes the steps taken so far. The reason is held as a string of its own, made before
    // Destroy calls SDL again. It is printed only when a display is named; otherwise the failure
    // is silent.
    const auto refuse = [&](const std::string& why)
    {
        if (named)
            std::fprintf(m_ctx.err, "Rigscope: running without the report window: %s\n", why.c_str());
        Destroy();
        return false;
    };
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0)
        return refuse(SDL_GetError());
    m_videoStarted = true;
    const std::string driver = SDL_GetCurrentVideoDriver() ? SDL_GetCurrentVideoDriver() : "";
    // SDL can pick a driver such as "dummy", which starts well but puts nothing on a screen.
    if (!options.allowAnyDriver && driver != "x11" && driver != "wayland")
        return refuse("the video driver \"" + driver + "\" shows no window");
    if (TTF_Init() != 0)
        return refuse(TTF_GetError());
    m_ttfStarted = true;
    m_font = TTF_OpenFont(kSansFont, kFontPixels);
    m_mono = TTF_OpenFont(kMonoFont, kFontPixels);
    if (!m_font || !m_mono)
        return refuse(std::string("the font could not be loaded: ") + TTF_GetError());
    m_window = SDL_CreateWindow("Rigscope 2.0", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, kWidth,
                                kHeight, SDL_WINDOW_SHOWN);
    if (!m_window)
        return refuse(SDL_GetError());
    m_renderer = SDL_CreateRenderer(m_window, -1, SDL_RENDERER_SOFTWARE);
    if (!m_renderer)
        return refuse(SDL_GetError());
    Draw();
    return true;
}

// Works on a half-made window and when called twice, since each part is tested and then reset:
// RunMessageLoop calls it and the destructor calls it again. The order matters: the renderer goes
// before its window, the fonts before TTF_Quit, and the video system last.
void ReportWindow::Destroy()
{
    if (m_entryOpen && m_videoStarted)
        SDL_StopTextInput();
    m_entryOpen = false;
    if (m_renderer)
        SDL_DestroyRenderer(m_renderer);
    if (m_window)
        SDL_DestroyWindow(m_window);
    m_renderer = nullptr;
    m_window = nullptr;
    if (m_font)
        TTF_CloseFont(m_font);
    if (m_mono)
        TTF_CloseFont(m_mono);
    m_font = m_mono = nullptr;
    if (m_ttfStarted)
        TTF_Quit();
    m_ttfStarted = false;
    if (m_videoStarted)
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
    m_videoStarted = false;
}

void ReportWindow::AppendLine(const char* line)
{
    if (!line)
        return;
    m_log += line;
    m_log += kLineBreak;
    RefreshLog();
}

void ReportWindow::RefreshLog()
{
    if (!m_window)
        return;
    // Events are gathered so the window stays responsive, but acted on only in the loop.
    SDL_PumpEvents();
    Draw();
}

void ReportWindow::DrawText(TTF_Font* font, const std::string& text, int x, int y, unsigned colour)
{
    if (text.empty())
        return;
    const SDL_Color c{static_cast<Uint8>(colour >> 16), static_cast<Uint8>(colour >> 8),
                      static_cast<Uint8>(colour), 255};
    SDL_Surface* surface = TTF_RenderUTF8_Blended(font, text.c_str(), c);
    if (!surface)
        return;
    if (SDL_Texture* texture = SDL_CreateTextureFromSurface(m_renderer, surface))
    {
        const SDL_Rect dst{x, y, surface->w, surface->h};
        SDL_RenderCopy(m_renderer, texture, nullptr, &dst);
        SDL_DestroyTexture(texture);
    }
    SDL_FreeSurface(surface);
}

void ReportWindow::Draw()
{
    if (!m_renderer)
        return;
    SetColour(m_renderer, 0xF0F0F0);
    SDL_RenderClear(m_renderer);
    const auto button = [&](const SDL_Rect& r, const char* label, bool enabled, bool isDefault)
    {
        SetColour(m_renderer, 0xE1E1E1);
        SDL_RenderFillRect(m_renderer, &r);
        SetColour(m_renderer, isDefault ? 0x0078D7 : 0xADADAD);
        SDL_RenderDrawRect(m_renderer, &r);
        int w = 0, h = 0;
        TTF_SizeUTF8(m_font, label, &w, &h);
        DrawText(m_font, label, r.x + (r.w - w) / 2, r.y + (r.h - h) / 2, enabled ? 0x000000 : 0xA0A0A0);
    };
    button(kSaveData, "Save Data", true, false);
    // HandleEvent has no case for the greyed buttons, so a click on them does nothing.
    button(kSaveLog, "Save Log", false, false);
    button(kAbout, "About", false, false);
    button(kClose, "Close", true, true);

    // The check box, disabled and unticked.
    const SDL_Rect box{kCheckBox.x, kCheckBox.y + (kCheckBox.h - 13) / 2, 13, 13};
    SetColour(m_renderer, 0xF0F0F0);
    SDL_RenderFillRect(m_renderer, &box);
    SetColour(m_renderer, 0xBCBCBC);
    SDL_RenderDrawRect(m_renderer, &box);
    DrawText(m_font, "Close this window after information gathering is complete.", box.x + 18, box.y - 1,
             0xA0A0A0);

    // The log box, scrolled to its last line.
    SetColour(m_renderer, 0xFFFFFF);
    SDL_RenderFillRect(m_renderer, &kLogBox);
    SetColour(m_renderer, 0x7A7A7A);
    SDL_RenderDrawRect(m_renderer, &kLogBox);
    std::vector<std::string> lines;
    for (std::size_t start = 0; start < m_log.size();)
    {
        // If no break is found, end - start still exceeds what is left and substr stops at the end
        // of the text. The 3 below is the length of kLineBreak and must change with it.
        const std::size_t end = m_log.find(kLineBreak, start);
        lines.push_back(ExpandTabs(m_log.substr(start, end - start)));
        start = end == std::string::npos ? m_log.size() : end + 3;
    }
    const int lineHeight = TTF_FontLineSkip(m_mono);
    int top = kLogBox.y + 3;
    if (m_entryOpen)
    {
        const SDL_Rect entry{kLogBox.x + 3, kLogBox.y + 3, kLogBox.w - 6, lineHeight + 4};
        SetColour(m_renderer, 0xFFFFE0);
        SDL_RenderFillRect(m_renderer, &entry);
        SetColour(m_renderer, 0x0078D7);
        SDL_RenderDrawRect(m_renderer, &entry);
        const std::string shown = "Save as: " + m_entry + "_";
        DrawText(m_mono, shown, entry.x + 2, entry.y + 2, 0x000000);
        top += lineHeight + 8;
    }
    const int rows = std::max(1, (kLogBox.y + kLogBox.h - 3 - top) / std::max(1, lineHeight));
    const std::size_t first = lines.size() > static_cast<std::size_t>(rows) ? lines.size() - rows : 0;
    // Lines are not wrapped; the clip cuts a long one at the edge of the box.
    SDL_RenderSetClipRect(m_renderer, &kLogBox);
    for (std::size_t i = first; i < lines.size(); ++i)
    {
        DrawText(m_mono, lines[i], kLogBox.x + 4, top, 0x000000);
        top += lineHeight;
    }
    SDL_RenderSetClipRect(m_renderer, nullptr);
    SDL_RenderPresent(m_renderer);
}

void ReportWindow::OpenSaveEntry()
{
    m_entryOpen = true;
    m_entry = m_ctx.fileSystem().GetOutputFolder() + "Rigscope.xml";
    SDL_StartTextInput();
    Draw();
}

void ReportWindow::SaveEntry()
{
    const std::string path = m_entry;
    // The entry is closed before the save, so a redraw caused by the failure line no longer shows
    // it.
    m_entryOpen = false;
    SDL_StopTextInput();
    std::string error;
    if (!m_ctx.serializer.SaveAs(path, &error))
        m_ctx.errorLog.Print("Unable to write %s: %s", path.c_str(), error.c_str());
    Draw();
}

// Returns false when the window is to close. While the entry is open, Enter saves, Escape cancels
// and no key closes the window; the Close button still does.
bool ReportWindow::HandleEvent(const SDL_Event& event)
{
    switch (event.type)
    {
        case SDL_QUIT:
            return false;
        case SDL_WINDOWEVENT:
            if (event.window.event == SDL_WINDOWEVENT_CLOSE)
                return false;
            if (event.window.event == SDL_WINDOWEVENT_EXPOSED)
                Draw();
            return true;
        case SDL_MOUSEBUTTONUP:
            if (event.button.button != SDL_BUTTON_LEFT)
                return true;
            if (Inside(kClose, event.button.x, event.button.y))
                return false;
            // A second click while the entry is open is ignored, as OpenSaveEntry would overwrite
            // what was typed.
            if (Inside(kSaveData, event.button.x, event.button.y) && !m_entryOpen)
                OpenSaveEntry();
            return true;
        case SDL_TEXTINPUT:
            if (m_entryOpen)
            {
                m_entry += event.text.text;
                Draw();
            }
            return true;
        case SDL_KEYDOWN:
        {
            const SDL_Keycode key = event.key.keysym.sym;
            const bool enter = key == SDLK_RETURN || key == SDLK_KP_ENTER;
            if (m_entryOpen)
            {
                if (enter)
                    SaveEntry();
                else if (key == SDLK_ESCAPE)
                {
                    m_entryOpen = false;
                    SDL_StopTextInput();
                    Draw();
                }
                else if (key == SDLK_BACKSPACE && !m_entry.empty())
                {
                    // Remove one UTF-8 character.
                    std::size_t n = m_entry.size() - 1;
                    // Bytes of the form 10xxxxxx continue a character, so the walk goes back to
                    // its first byte: for the bytes 61 C3 A9, n goes from 2 to 1 and the erase
                    // leaves 61.
                    while (n > 0 && (static_cast<unsigned char>(m_entry[n]) & 0xC0) == 0x80)
                        --n;
                    m_entry.erase(n);
                    Draw();
                }
                return true;
            }
            // Close is both the default and the cancel button.
            return !(enter || key == SDLK_ESCAPE);
        }
        default:
            return true;
    }
}

void ReportWindow::RunMessageLoop()
{
    // Comes before the window test, so the state is logged on a run without a window too.
    m_ctx.infoLog.Print("%d", CheckBoxState() ? 1 : 0);
    if (!m_window)
        return;
    SDL_Event event;
    while (true)
    {
        // The 200 ms limit on the wait below brings the loop back here without events, so ended
        // helper programs are collected while the window is idle.
        m_ctx.spawner.Reap(false);
        if (SDL_WaitEventTimeout(&event, 200) == 0)
            continue;
        if (!HandleEvent(event))
            break;
    }
    Destroy();
}

bool ReportWindow::ShowErrorBox(const char* message)
{
    // m_window may be null here, which SDL takes as a box without a parent.
    return SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_ERROR, "", message, m_window) == 0;
}

} // namespace rigscope
