/*
 * Turns key codes into an edited command line, runs it through the command registry and draws it
 * below the printed text. Init makes the two rings and then installs Writer, through which
 * ConsoleOutput text enters AddOutput; the line echoed by Enter takes the same way. OnChar edits
 * m_input at m_cursor, and Complete replaces it with candidates. Update advances the caret blink
 * and m_slide, from which Render derives the panel's edge and alphas.
 */
#include "CLI/Console.h"

#include "CLI/CLIRegistry.h"
#include "CLI/CLIVariables.h"
#include "Resource/ResourceManager.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace
{

constexpr const char* kSource = "CLI\\Console";
constexpr int kMaterialLine = 458;
constexpr int kMaxLine = Console::kInputSize - 1; // characters the input line holds
constexpr float kPanelWidth = 512.0f;
constexpr float kPanelHeight = 256.0f; // at slide 1
constexpr char kErrorLine[] = "Error Executing Command";

// The data word is the address of m_assertTest, which Init registers with the command; Render
// clears the flag again.
void TestAssert(std::uintptr_t data, int, CLIValue*)
{
    *reinterpret_cast<std::uint8_t*>(data) = 1;
}

// Printing through ConsoleOutput and not through the Console object exercises the installed writer
// as well.
void TestTrace(std::uintptr_t, int, CLIValue*)
{
    ConsoleOutput::Printf("Hello %s %d\n", "World", 1);
}

// Writes Latin-1 text to standard output as UTF-8.
void WriteStandardOutput(const char* text, bool lineBreak)
{
    char chunk[512];
    std::size_t n = 0;
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p; ++p)
    {
        // Room for two bytes is kept because a character from 0x80 up needs two; flushing first
        // keeps the pair inside the chunk.
        if (n + 2 > sizeof(chunk))
        {
            std::fwrite(chunk, 1, n, stdout);
            n = 0;
        }
        if (*p < 0x80)
            chunk[n++] = static_cast<char>(*p);
        else
        {
            // The top two bits go into the lead byte and the low six into the next: 0xE9 becomes
            // 0xC3 0xA9.
            chunk[n++] = static_cast<char>(0xC0 | (*p >> 6));
            chunk[n++] = static_cast<char>(0x80 | (*p & 0x3F));
        }
    }
    if (n)
        std::fwrite(chunk, 1, n, stdout);
    if (lineBreak)
        std::fputc('\n', stdout);
}

// A float clamped to 0..255 before it becomes an integer (NaN gives 0).
int ClampToByte(float v)
{
    if (!(v >= 0.0f))
        return 0;
    return v > 255.0f ? 255 : static_cast<int>(v);
}

} // namespace

Console& Console::Get()
{
    static Console console;
    return console;
}

bool Console::IsOpen()
{
    return Get().m_open != 0;
}

void Console::SetOpen(bool open)
{
    Get().m_open = open ? 1 : 0;
}

int Console::PanelAlpha(float slide)
{
    // The clamp comes before the doubling, so the result needs its own cap: slide 0.5 gives 96 and
    // then 192, while slide 1 gives 192 and then 384, capped to 255.
    const int a = 2 * ClampToByte(192.0f * slide);
    return a > 255 ? 255 : a;
}

int Console::TextAlpha(float slide)
{
    return ClampToByte(255.0f * slide);
}

void Console::Init(IMemory* heap)
{
    // A repeated Init tears the old state down first; otherwise the old rings would leak and this
    // console's own Writer would be kept as the previous one.
    if (m_initialised)
        Shutdown();
    m_heap = heap;
    m_padActivateInMaster = false;
    m_history = CircularTextBuffer::Create();
    m_output = CircularTextBuffer::Create();
    // The write index lies just past the newest line, so the first step back lands on that line.
    m_historyAt = m_history ? m_history->WriteIndex() : 0;

    OverlayDrawService& draw = OverlayDraw::Get();
    m_material = draw.RegisterMaterial(draw.NoTexture(), kPanelLayer, kSource, kMaterialLine);
    draw.SetUseTexture(m_material, false);
    // The category is shared state of the ResourceManager, so it is remembered here and put back
    // once the font has been requested under "system".
    const char* category = ResourceManager::CurrentCategory();
    ResourceManager::SetCategory("system");
    m_font = draw.CreateFont("ConsoleFont", kFontLayer);
    ResourceManager::SetCategory(category);

    CLIRegistry& registry = CLIRegistry::Get();
    registry.AddRoot("TestAssert", reinterpret_cast<std::uintptr_t>(&m_assertTest), &TestAssert);
    registry.AddRoot("TestTrace", 0, &TestTrace);
    CLINode* group = registry.AddRoot("CLI", 0, nullptr);
    CLINode* pad = registry.AddVariable(group, "PadActivateInMaster", &m_padActivateInMaster, CLIVarBool);
    // The node is null after a failed allocation, and one that already has its argument must not
    // get a second "Value" when Init runs again.
    if (pad && !pad->args)
        registry.AddArgument(pad, "Value", CLI_PARAM_BOOL, true);

    ResourceManager::SetCategory("system");
    m_keyboard.Init(heap);
    ResourceManager::SetCategory(category);
    m_keyboardActive = 0;

    // Installed after the rings exist, so that text arriving through Writer has a ring to go to.
    m_previousWriter = ConsoleOutput::SetWriter(&Console::Writer, this);
    // Keys reach the console from its start, before its first update (the first frames of a
    // run may have no render step).
    KeyboardFocus::SetReceiver(this);
    m_initialised = true;
}

void Console::Shutdown()
{
    if (!m_initialised)
        return;
    // The writer is detached before the rings are destroyed; a print in between would otherwise
    // append to freed memory.
    ConsoleOutput::SetWriter(m_previousWriter, nullptr);
    m_previousWriter = nullptr;
    // Focus is given up only while this console still holds it, so another receiver stays in
    // place.
    if (KeyboardFocus::Receiver() == this)
        KeyboardFocus::SetReceiver(nullptr);
    m_keyboard.Shutdown();
    CircularTextBuffer::Destroy(m_history);
    CircularTextBuffer::Destroy(m_output);
    m_history = m_output = nullptr;
    OverlayDrawService& draw = OverlayDraw::Get();
    draw.ReleaseMaterial(m_material);
    draw.UnloadFont(m_font);
    std::fflush(stdout);
    // Back to the start state, as first constructed.
    m_open = 0;
    m_slide = 0.0f;
    m_input[0] = 0;
    m_cursor = 0;
    m_blinkAccumulator = 0.0f;
    m_caretVisible = 0;
    m_completionMode = 0;
    m_candidate = 0;
    m_assertTest = 0;
    m_keyboardActive = 0;
    m_haveTime = false;
    m_lastSeconds = 0.0;
    m_heap = nullptr;
    m_initialised = false;
}

void Console::Writer(void* user, const char* text)
{
    static_cast<Console*>(user)->AddOutput(text, false);
}

void Console::Printf(const char* format, ...)
{
    char text[kPrintfBuffer];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof(text), format, args);
    va_end(args);
    AddOutput(text, false);
}

void Console::AddOutput(const char* text, bool lineBreak)
{
    if (!text)
        return;
    // Standard output gets the whole text, even without a ring or when the ring cuts the line.
    WriteStandardOutput(text, lineBreak);
    if (!m_output)
        return;
    char line[CircularTextBuffer::kLineChars];
    const char* start = text;
    // The terminator counts as the end of a piece too: "a\nb" appends "a", opens an empty line and
    // appends "b" to that. Text without a final break leaves its line open, and the next call
    // continues it.
    for (const char* p = text;; ++p)
    {
        if (*p != '\n' && *p != 0)
            continue;
        // The ring keeps 127 characters of a line; the rest of a longer piece is cut.
        std::size_t n = static_cast<std::size_t>(p - start);
        if (n > sizeof(line) - 1)
            n = sizeof(line) - 1;
        std::memcpy(line, start, n);
        line[n] = 0;
        m_output->AppendToLast(line);
        if (*p == 0)
            break;
        m_output->Add("");
        start = p + 1;
    }
    if (lineBreak)
        m_output->Add("");
}

void Console::CopyIntoInput(const char* text)
{
    std::strncpy(m_input, text ? text : "", kMaxLine);
    m_input[kMaxLine] = 0;
    m_cursor = static_cast<std::int32_t>(std::strlen(m_input));
}

void Console::Enter()
{
    char line[kInputSize];
    std::memcpy(line, m_input, sizeof(line));
    line[kMaxLine] = 0;
    if (m_history)
    {
        // A history slot holds 127 characters, so a longer line is recalled shortened although it
        // runs in full.
        m_history->Add(line);
        m_historyAt = m_history->WriteIndex();
    }
    // Echoed before it runs, so that the command's own output appears below it.
    AddOutput(line, true);
    // The line runs from a copy with the input already empty, so a command that types into the
    // console (Enter included) starts from an empty line and cannot run this line again.
    m_input[0] = 0;
    m_cursor = 0;
    if (!CLIRegistry::Get().ExecuteString(line, &ConsoleErrorSink::Instance()))
        AddOutput(kErrorLine, true);
    // Emptied again because the command may have typed into the line.
    m_input[0] = 0;
    m_cursor = 0;
}

void Console::Complete(bool shift)
{
    // The first Tab saves the typed line and later ones restore it, so candidates are always
    // looked up for what was typed and not for the last completion. Three Tabs ask for candidates
    // 0, 1 and 2, and Shift+Tab after them for 1; Shift+Tab on a fresh line asks for -1.
    if (m_completionMode == 0)
        std::memcpy(m_typed, m_input, sizeof(m_typed));
    else
        std::memcpy(m_input, m_typed, sizeof(m_input));
    if (shift)
        --m_candidate;
    else if (m_completionMode != 0)
        ++m_candidate;
    CLIRegistry::Get().Complete(m_input, kInputSize, m_candidate);
    m_input[kMaxLine] = 0;
    m_cursor = static_cast<std::int32_t>(std::strlen(m_input));
    m_completionMode = shift ? 2 : 1;
}

void Console::Insert(std::uint32_t code)
{
    if (code > 255)
        return;
    const int length = static_cast<int>(std::strlen(m_input));
    // A full line ignores insertions; code 16 is ignored at the end of the text.
    if (length >= kMaxLine || (m_cursor >= length && code == 16))
        return;
    // The count takes in the terminator: with "abc" and the cursor at 1, three bytes move up, "bc"
    // and its zero.
    std::memmove(m_input + m_cursor + 1, m_input + m_cursor, static_cast<std::size_t>(length - m_cursor) + 1);
    m_input[m_cursor] = static_cast<char>(code);
    ++m_cursor;
}

void Console::OnChar(std::uint32_t key, bool shift)
{
    if (key == 0)
        return;
    // Tested before the open flag, since this key must also open a closed console.
    if (key == KeyboardFocus::kCharBackquote)
    {
        m_open = m_open ? 0 : 1;
        return;
    }
    if (!m_open)
        return;
    // Another key ends the completion run, so the next Tab saves the line as it stands then.
    if (key != KeyboardFocus::kCharTab)
    {
        m_completionMode = 0;
        m_candidate = 0;
    }
    const int length = static_cast<int>(std::strlen(m_input));
    switch (key)
    {
        case KeyboardFocus::kCharEnter:
            Enter();
            break;
        case KeyboardFocus::kCharBackspace:
            if (m_cursor > 0)
            {
                std::memmove(m_input + m_cursor - 1, m_input + m_cursor,
                             static_cast<std::size_t>(length - m_cursor) + 1);
                --m_cursor;
            }
            break;
        case KeyboardFocus::kCharDelete:
            // At the end there is nothing under the cursor: the terminator stays.
            if (m_cursor < length)
                std::memmove(m_input + m_cursor, m_input + m_cursor + 1,
                             static_cast<std::size_t>(length - m_cursor));
            break;
        case KeyboardFocus::kCharLeft:
            if (m_cursor > 0)
                --m_cursor;
            break;
        case KeyboardFocus::kCharRight:
            if (m_cursor < length)
                ++m_cursor;
            break;
        case KeyboardFocus::kCharHistoryBack:
        case KeyboardFocus::kCharHistoryForward:
        {
            // A step that returns false may still have moved: going forward from the newest line
            // reaches the write index and empties the input, and the next step back finds the
            // newest line again.
            int at = m_historyAt;
            const bool found = m_history && (key == KeyboardFocus::kCharHistoryBack ? m_history->Previous(at)
                                                                                    : m_history->Next(at));
            m_historyAt = at;
            CopyIntoInput(found ? m_history->Line(at) : "");
            break;
        }
        case KeyboardFocus::kCharTab:
            Complete(shift);
            break;
        default:
            Insert(key);
            break;
    }
}

void Console::Update(RenderViewSet*, const std::uint64_t* timeMs)
{
    // Claimed anew on each update, so a receiver set elsewhere in the meantime is replaced.
    KeyboardFocus::SetReceiver(this);
    m_keyboardActive = KeyboardFocus::Composing() ? 0 : 1;
    m_keyboard.SetActive(m_keyboardActive != 0);
    m_keyboard.Update(this);

    // Without a time the last one is reused and the difference is zero. That case, the first
    // update and a clock that runs backwards all take the fixed step of 1/60 second below.
    const double now = timeMs ? TimeMsToSeconds(timeMs) : m_lastSeconds;
    if (!m_haveTime)
    {
        m_lastSeconds = now;
        m_haveTime = true;
    }
    float dt = static_cast<float>(now - m_lastSeconds);
    m_lastSeconds = now;
    if (!(dt > 0.0001f))
        dt = 1.0f / 60.0f;

    m_blinkAccumulator += dt;
    // Subtracting the period keeps the remainder: a step of 0.5 seconds from zero toggles the
    // caret twice and leaves 0.1.
    while (m_blinkAccumulator >= kBlinkPeriod)
    {
        m_caretVisible = m_caretVisible ? 0 : 1;
        m_blinkAccumulator -= kBlinkPeriod;
    }
    // A full slide takes about ten steps of 1/60 second, each moving 0.1; fmin and fmax keep the
    // last step within 0 to 1.
    if (m_open && m_slide < 1.0f)
        m_slide = std::fmin(1.0f, m_slide + kSlideRate * dt);
    else if (!m_open && m_slide > 0.0f)
        m_slide = std::fmax(0.0f, m_slide - kSlideRate * dt);
}

void Console::Render(RenderView*, const std::uint64_t*)
{
    m_assertTest = 0;
    // The slide decides and not the open flag, so a closing console is drawn until it has left the
    // screen.
    if (!(m_slide > 0.0f))
        return;
    OverlayDrawService& draw = OverlayDraw::Get();

    const float bottom = kPanelHeight * m_slide;
    OverlayPrimitive panel;
    if (draw.BeginPrimitive(panel, kOverlayPosition | kOverlayColour))
    {
        // Alpha fills the top byte and the colour bits stay zero, which makes the panel black.
        const std::uint32_t colour = static_cast<std::uint32_t>(PanelAlpha(m_slide)) << 24;
        OverlayVertex v[4];
        const float xs[4] = {0.0f, kPanelWidth, kPanelWidth, 0.0f};
        const float ys[4] = {0.0f, 0.0f, bottom, bottom};
        for (int i = 0; i < 4; ++i)
        {
            v[i].x = xs[i];
            v[i].y = ys[i];
            v[i].colour = colour;
        }
        draw.DrawQuadCorners(panel, v[0], v[1], v[2], v[3]);
        draw.CommitVertices(panel);
        draw.AddDrawRecordScreen(m_material, panel, kPanelFlags);
    }
    // Without its font the console shows the bare panel; the input line and the on-screen keyboard
    // are left out too.
    if (!draw.FontLoaded(m_font))
        return;

    const int h = draw.MeasureString(m_font, "M", -1).height;
    const std::uint32_t colour = (static_cast<std::uint32_t>(TextAlpha(m_slide)) << 24) | 0x007F7F7Fu;
    if (m_output && !m_output->Empty())
    {
        // Output is drawn upwards from the row above the input line. At slide 1 with h 16 the
        // input stands at 240 and the newest line at 224, and the rows up to 0 hold 15 lines. A
        // panel partway down has room for fewer.
        float y = bottom - 2.0f * static_cast<float>(h);
        int at = m_output->Newest();
        while (y >= 0.0f)
        {
            draw.DrawString(m_font, m_output->Line(at), kTextX, static_cast<int>(y), colour, nullptr, -1,
                            nullptr);
            if (!m_output->Previous(at))
                break;
            y -= static_cast<float>(h);
        }
    }
    const int inputY = static_cast<int>(bottom - static_cast<float>(h));
    draw.DrawString(m_font, m_input, kTextX, inputY, colour, nullptr, -1, nullptr);
    if (m_caretVisible)
    {
        // The caret is centred on the end of the text before the cursor: 40 units of text and a
        // bar 6 wide put it at 15 + 40 - 3 + 1 = 53.
        const int before = m_cursor > 0 ? draw.MeasureString(m_font, m_input, m_cursor).width : 0;
        const int bar = draw.MeasureString(m_font, "|", -1).width;
        draw.DrawString(m_font, "|", kTextX + before - bar / 2 + 1, inputY, colour, nullptr, -1, nullptr);
    }
    m_keyboard.Draw();
}
