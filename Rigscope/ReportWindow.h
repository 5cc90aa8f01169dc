// The report window of the support run: "Rigscope 2.0", 576 x 362 pixels, with the Save Data,
// Save Log (disabled) and About (disabled) buttons, the log box, the disabled check box and
// the default Close button. It is drawn with SDL's 2D renderer and SDL2_ttf. Without a usable
// display there is no window: the object then only keeps the log text, and the message loop
// returns at once.
#pragma once

#include <string>

struct SDL_Window;
struct SDL_Renderer;
union SDL_Event;
typedef struct _TTF_Font TTF_Font;

namespace rigscope
{

class RunContext;

class ReportWindow
{
public:
    static constexpr int kWidth = 576;
    static constexpr int kHeight = 362;

    // Makes the window when the context's options and the display allow it.
    explicit ReportWindow(RunContext& ctx);
    ~ReportWindow();
    ReportWindow(const ReportWindow&) = delete;
    ReportWindow& operator=(const ReportWindow&) = delete;

    // True while a window is shown.
    bool Visible() const { return m_window != nullptr; }
    SDL_Window* SdlWindow() const { return m_window; }
    // Shows MESSAGE in an error box over the window; false when the box cannot be shown.
    bool ShowErrorBox(const char* message);
    // Appends a line (and "\r\r\n") to the log text and redraws.
    void AppendLine(const char* line);
    void RefreshLog();
    // Logs the check box state ("0"); with a window, handles events until Close is used.
    void RunMessageLoop();
    // One event; false when it ends the loop. The seam tests drive the window through.
    bool HandleEvent(const SDL_Event& event);

    const std::string& LogText() const { return m_log; }
    bool InSaveEntry() const { return m_entryOpen; }
    const std::string& EntryText() const { return m_entry; }
    bool CheckBoxState() const { return false; } // drawn disabled, never ticked

private:
    bool Create();
    void Destroy();
    void Draw();
    void DrawText(TTF_Font* font, const std::string& text, int x, int y, unsigned colour);
    void OpenSaveEntry();
    void SaveEntry();

    RunContext& m_ctx;
    std::string m_log;
    SDL_Window* m_window = nullptr;
    SDL_Renderer* m_renderer = nullptr;
    TTF_Font* m_font = nullptr;
    TTF_Font* m_mono = nullptr;
    bool m_videoStarted = false;
    bool m_ttfStarted = false;
    bool m_entryOpen = false;
    std::string m_entry;
};

// The sink of the support run: each line to the context's error stream, and to the window
// when there is one.
void DialogLogSink(RunContext& ctx, const char* line);

} // namespace rigscope
