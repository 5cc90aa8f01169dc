// Console: the on-screen command console.
//
// A dark panel slides down over the top half of the screen, shows the text the program prints
// (ConsoleOutput::Printf once Init has installed the console's writer) and holds an input line
// that runs through the command tree on Enter, with a history and Tab completion. Every text the
// output ring receives is also written to standard output, bytes 0x80-0xFF as UTF-8.
//
// One static object (Get), one of game render's components ("console"): Init, Update and Render
// follow the component's life. Keys reach it through its key-input interface (OnChar), handed to
// KeyboardFocus each update; the on-screen keyboard (IMEKeyboard) lives inside it. Drawing goes
// through the overlay service, in a 512-unit-wide overlay space. Main thread only.
#pragma once

#include "CLI/CircularTextBuffer.h"
#include "CLI/ConsoleOutput.h"
#include "CLI/IME.h"
#include "CLI/KeyboardFocus.h"
#include "CLI/OverlayDraw.h"
#include "Common/RenderComponent.h"

#include <cstdint>

class Console final : public RenderComponent, public KeyInputReceiver
{
public:
    static constexpr int kInputSize = 255;      // 254 characters and the terminator
    static constexpr int kPrintfBuffer = 1024;  // 1,023 characters and the terminator
    static constexpr float kBlinkPeriod = 0.2f; // seconds
    static constexpr float kSlideRate = 6.0f;   // slide units per second
    static constexpr int kPanelLayer = 89;
    static constexpr int kFontLayer = 90;
    static constexpr std::uint32_t kPanelFlags = 0x1FC30;
    static constexpr int kTextX = 15;

    // The console, constructed on first use.
    static Console& Get();
    // The open flag (the game input and the front end ignore their input while it is set).
    static bool IsOpen();
    static void SetOpen(bool open);

    void Init(IMemory* heap) override;
    void Shutdown() override;
    // Starts the on-screen keyboard's look at its files once the loads in flight are through.
    void Subscribe() override { m_keyboard.WatchFiles(); }
    void Unsubscribe() override { m_keyboard.StopWatchingFiles(); }
    void Update(RenderViewSet* views, const std::uint64_t* timeMs) override;
    void Render(RenderView* view, const std::uint64_t* timeMs) override;
    void OnChar(std::uint32_t key, bool shift) override;

    // Formats into 1,024 characters and adds the text to the output ring, no line break added.
    void Printf(const char* format, ...) __attribute__((format(printf, 2, 3)));

    bool Initialised() const { return m_initialised; }
    bool Open() const { return m_open != 0; }
    float Slide() const { return m_slide; }
    int Cursor() const { return m_cursor; }
    const char* InputLine() const { return m_input; }
    bool CaretVisible() const { return m_caretVisible != 0; }
    bool AssertTest() const { return m_assertTest != 0; }
    const CircularTextBuffer* Output() const { return m_output; }
    const CircularTextBuffer* History() const { return m_history; }
    IMEKeyboard& Keyboard() { return m_keyboard; }
    bool KeyboardActive() const { return m_keyboardActive != 0; }
    OverlayMaterial PanelMaterial() const { return m_material; }
    OverlayFont Font() const { return m_font; }

    // Panel and text alphas of a slide position: the panel opaque from two thirds on.
    static int PanelAlpha(float slide);
    static int TextAlpha(float slide);

private:
    Console() = default;
    ~Console() override = default;

    // Adds text to the output ring (and standard output), line breaks splitting lines; with
    // lineBreak an empty line follows.
    void AddOutput(const char* text, bool lineBreak);
    static void Writer(void* user, const char* text);
    void Enter();
    void Complete(bool shift);
    void Insert(std::uint32_t code);
    void CopyIntoInput(const char* text);

    IMemory* m_heap = nullptr;
    std::uint8_t m_open = 0;
    float m_slide = 0.0f;
    OverlayMaterial m_material = 0;
    char m_input[kInputSize] = {};
    std::int32_t m_cursor = 0;
    float m_blinkAccumulator = 0.0f;
    std::uint8_t m_caretVisible = 0;
    OverlayFont m_font = kNoOverlayFont;
    CircularTextBuffer* m_history = nullptr;
    int m_historyAt = 0;
    CircularTextBuffer* m_output = nullptr;
    char m_typed[kInputSize] = {}; // the line as typed before the first Tab
    int m_completionMode = 0;      // 0 none, 1 after Tab, 2 after Shift+Tab
    int m_candidate = 0;
    std::uint8_t m_assertTest = 0;
    IMEKeyboard m_keyboard;
    std::uint8_t m_keyboardActive = 0;
    bool m_padActivateInMaster = false;

    bool m_initialised = false;
    bool m_haveTime = false;
    double m_lastSeconds = 0.0;
    ConsoleWriter m_previousWriter = nullptr;
    bool m_commandsRegistered = false;
};
