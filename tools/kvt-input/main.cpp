// kvt-input: runs the game's pad manager, input maps and game input over the SDL back ends and
// prints the two players' control records as they are polled. SDL virtual joysticks and pushed
// key, mouse and focus events, played from a script, let the road from a control to the record be
// checked with no device attached.
#include "CLI/CLIErrorSink.h"
#include "CLI/CLIRegistry.h"
#include "Common/NameHash.h"
#include "Host/Sdl/SdlInput.h"
#include "Host/Sdl/SdlVirtualPads.h"
#include "Host/Sdl/SdlWindow.h"
#include "Host/Time.h"
#include "Host/Window.h"
#include "Memory/HeapManager.h"
#include "Platform/GameInput.h"
#include "Platform/InputMaps.h"
#include "Platform/PadManager.h"
#include "Platform/pc/PCDisplaySettings.h"
#include "Platform/pc/PCPlatform.h"
#include "Platform/pc/PCSavePaths.h"
#include "ToolArgs.h"
#include "ToolFiles.h"
#include "ToolCommand.h"
#include "ToolMessages.h"

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace
{

// Platform services of the tool: auto-resume allowed (so pads are claimed), dynamic strings kept.
class ToolServices final : public PCPlatformServices
{
public:
    bool IsAutoResumeAllowed() override { return true; }
    bool IsPaused() override { return false; }
    void SetPaused(bool) override {}
    // Writes 0 and returns false for every key, so a caller that ignores the result still reads a
    // defined value.
    bool GetU32(std::uint32_t, std::uint32_t& value) override
    {
        value = 0;
        return false;
    }
    // The first text registered under a hash wins. A second call with the same hash leaves the
    // stored text alone and returns a nonzero code. A null text is stored as an empty string, so
    // the hash still counts as taken.
    std::uint32_t RegisterDynamicString(std::uint32_t hash, const char16_t* text) override
    {
        if (strings.count(hash))
            return 0x8002001bu;
        strings[hash] = text ? text : u"";
        return 0;
    }
    // Keyed by name hash. PrintKeyNames looks the key names up here after BuildLocalisedKeyNames
    // has run.
    std::map<std::uint32_t, std::u16string> strings;
};

// Converts UTF-16 to UTF-8 for printing, one code point per pass. The branches pick one to four
// bytes by the size of the code point: 0xE9 becomes C3 A9, and 0x20AC becomes E2 82 AC.
std::string Utf8(const std::u16string& s)
{
    std::string out;
    for (std::size_t i = 0; i < s.size(); ++i)
    {
        std::uint32_t c = s[i];
        // A high surrogate followed by a low one is joined into one code point, and the ++i
        // consumes the second half so that the loop does not emit it again. D83D DE00 gives
        // 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. The i + 1 test keeps the look-ahead inside the
        // string.
        if (c >= 0xD800 && c < 0xDC00 && i + 1 < s.size() && s[i + 1] >= 0xDC00 && s[i + 1] < 0xE000)
            c = 0x10000 + ((c - 0xD800) << 10) + (s[++i] - 0xDC00);
        if (c < 0x80)
            out += static_cast<char>(c);
        else if (c < 0x800)
        {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
        else if (c < 0x10000)
        {
            out += static_cast<char>(0xE0 | (c >> 12));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
        else
        {
            out += static_cast<char>(0xF0 | (c >> 18));
            out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

// One scripted action.
struct Action
{
    // The kind decides how a, b and text are read; ParseAction fills them and ApplyAction reads
    // them back, so a new kind needs a case in both.
    enum Kind
    {
        Pad,
        Axis,
        Button,
        Hat,
        Unplug,
        Plug,
        Key,
        Mouse,
        Wheel,
        Click,
        Focus,
        Rumble,
        Exec
    } kind;
    // The first number of the action: a pad, axis, button or mouse button index, the hat bits, the
    // wheel amount, the horizontal mouse movement, or the 0 or 1 of key and focus.
    int a = 0;
    // The second number: an axis value, the vertical mouse movement, or the 0 or 1 state of a
    // button, click or rumble.
    int b = 0;
    // The key name for Key and the command line for Exec; the other kinds leave it empty.
    std::string text;
};

// The actions of one accepted script line, run in written order before the input of that poll is
// updated. ReadScript delivers these with poll numbers that never fall, and PollLoop relies on it.
struct ScriptLine
{
    int poll;
    std::vector<Action> actions;
};

// Splits at white space, and runs of blanks vanish. Where inner spacing matters, as in key names
// and command lines, ParseAction cuts the original text instead of joining these words.
std::vector<std::string> Words(const std::string& text)
{
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string w; in >> w;)
        out.push_back(w);
    return out;
}

// Parses a whole number within lo to hi. The value is held in 64 bits until the range has been
// checked, so lo and hi must themselves fit an int. On failure out keeps its old value, which lets
// callers preload a default.
bool Int(const std::string& text, std::int64_t lo, std::int64_t hi, int& out)
{
    std::int64_t v = 0;
    if (!tool::ParseSigned(text, lo, hi, &v))
        return false;
    out = static_cast<int>(v);
    return true;
}

// Strips blanks, tabs and carriage returns from both ends, so scripts with CRLF line ends read the
// same. Text of nothing but these gives an empty string. For " a b " the ends are 1 and 3, and the
// result is the 3 characters "a b".
std::string Trim(const std::string& s)
{
    const std::size_t a = s.find_first_not_of(" \t\r");
    if (a == std::string::npos)
        return "";
    const std::size_t b = s.find_last_not_of(" \t\r");
    return s.substr(a, b - a + 1);
}

// Parses one action; the reason when it is bad.
bool ParseAction(const std::string& text, Action& out, std::string& reason)
{
    // On false, reason is set and out may be half filled, so the caller must discard it.
    const std::vector<std::string> w = Words(text);
    if (w.empty())
    {
        reason = "empty action";
        return false;
    }
    const std::string& verb = w[0];
    // Checks the word count, where n includes the verb: want(3) means two arguments. It has to
    // come before number and flag in each && chain, because they index w without a bounds check of
    // their own.
    const auto want = [&](std::size_t n)
    {
        if (w.size() == n)
            return true;
        reason = "'" + verb + "' takes " + std::to_string(n - 1) + " argument" + (n == 2 ? "" : "s");
        return false;
    };
    const auto number = [&](std::size_t i, std::int64_t lo, std::int64_t hi, int& v)
    {
        if (Int(w[i], lo, hi, v))
            return true;
        reason = "bad number '" + w[i] + "' for '" + verb + "'";
        return false;
    };
    // Compares text rather than parsing a number, so "01" or "on" is refused.
    const auto flag = [&](std::size_t i, int& v)
    {
        if (w[i] == "0" || w[i] == "1")
        {
            v = w[i] == "1";
            return true;
        }
        reason = "'" + verb + "' wants 0 or 1, not '" + w[i] + "'";
        return false;
    };
    if (verb == "pad")
    {
        out.kind = Action::Pad;
        // The limit is the most pads there can be, not the --pads count. With --pads 1 a script
        // may still say "pad 1; plug" to ask for a second joystick.
        return want(2) && number(1, 0, host::SdlVirtualPads::kMaxPads - 1, out.a);
    }
    if (verb == "axis")
    {
        out.kind = Action::Axis;
        return want(3) && number(1, 0, 6, out.a) && number(2, -32768, 32767, out.b);
    }
    if (verb == "button")
    {
        out.kind = Action::Button;
        return want(3) && number(1, 0, 11, out.a) && flag(2, out.b);
    }
    if (verb == "hat")
    {
        out.kind = Action::Hat;
        if (!want(2))
            return false;
        // Built once, on the first hat action. Diagonals combine two direction bits and are listed
        // in both word orders; opposite pairs such as "up+down" are absent and so are refused.
        static const std::map<std::string, int> kHats = {
            {"centred", 0},
            {"up", host::kSdlHatUp},
            {"right", host::kSdlHatRight},
            {"down", host::kSdlHatDown},
            {"left", host::kSdlHatLeft},
            {"up+right", host::kSdlHatUp | host::kSdlHatRight},
            {"right+up", host::kSdlHatUp | host::kSdlHatRight},
            {"down+right", host::kSdlHatDown | host::kSdlHatRight},
            {"right+down", host::kSdlHatDown | host::kSdlHatRight},
            {"down+left", host::kSdlHatDown | host::kSdlHatLeft},
            {"left+down", host::kSdlHatDown | host::kSdlHatLeft},
            {"up+left", host::kSdlHatUp | host::kSdlHatLeft},
            {"left+up", host::kSdlHatUp | host::kSdlHatLeft}};
        const auto it = kHats.find(w[1]);
        if (it == kHats.end())
        {
            reason = "unknown hat direction '" + w[1] + "'";
            return false;
        }
        out.a = it->second;
        return true;
    }
    if (verb == "unplug" || verb == "plug")
    {
        out.kind = verb == "unplug" ? Action::Unplug : Action::Plug;
        return want(1);
    }
    if (verb == "key")
    {
        // The key name may hold spaces ("Keypad 5", "Left Alt"); the last word is down or up.
        out.kind = Action::Key;
        // Three words is the least that leaves room for a name between the verb and the state.
        if (w.size() < 3 || (w.back() != "down" && w.back() != "up"))
        {
            reason = "'key' wants NAME down|up";
            return false;
        }
        // The name is what lies between the verb and the last word. In "key Left Alt down" at is 3
        // and end is 13, which leaves "Left Alt" after trimming. Searching for the state from the
        // back keeps a name that contains the same word whole: "key page up up" gives "page up".
        const std::size_t at = text.find("key") + 3;
        const std::size_t end = text.rfind(w.back());
        out.text = Trim(text.substr(at, end - at));
        out.a = w.back() == "down";
        return true;
    }
    if (verb == "mouse")
    {
        out.kind = Action::Mouse;
        return want(3) && number(1, -1000000, 1000000, out.a) && number(2, -1000000, 1000000, out.b);
    }
    if (verb == "wheel")
    {
        out.kind = Action::Wheel;
        return want(2) && number(1, -1000, 1000, out.a);
    }
    if (verb == "click")
    {
        out.kind = Action::Click;
        return want(3) && number(1, 1, 5, out.a) && flag(2, out.b);
    }
    if (verb == "focus")
    {
        out.kind = Action::Focus;
        return want(2) && flag(1, out.a);
    }
    if (verb == "rumble")
    {
        out.kind = Action::Rumble;
        if (!want(3) || !number(1, 0, 1, out.a))
            return false;
        // The word count was checked just above, so w[2] exists here.
        if (w[2] != "on" && w[2] != "off")
        {
            reason = "'rumble' wants on or off, not '" + w[2] + "'";
            return false;
        }
        out.b = w[2] == "on";
        return true;
    }
    if (verb == "exec")
    {
        out.kind = Action::Exec;
        // Takes the rest of the text with its inner spacing intact. ReadScript has already cut the
        // line at '#' and ';', so a scripted command line can hold neither character; one that
        // needs them has to be given with -e.
        out.text = Trim(text.substr(text.find("exec") + 4));
        if (out.text.empty())
        {
            reason = "'exec' wants a command line";
            return false;
        }
        return true;
    }
    reason = "unknown action '" + verb + "'";
    return false;
}

// Reads a script; bad lines are reported and skipped.
std::vector<ScriptLine> ReadScript(std::istream& in)
{
    std::vector<ScriptLine> lines;
    // Poll of the last accepted line. It starts at 1, the lowest poll a line may name.
    int last = 1;
    std::string line;
    // The number counts blank and comment lines too, so that reports match the line seen in an
    // editor.
    for (int number = 1; std::getline(in, line); ++number)
    {
        const std::size_t hash = line.find('#');
        if (hash != std::string::npos)
            line.erase(hash);
        line = Trim(line);
        if (line.empty())
            continue;
        const auto bad = [&](const std::string& reason)
        { std::fprintf(stderr, "kvt-input: line %d: %s\n", number, reason.c_str()); };
        // Only the first colon separates the poll from the actions, so later colons stay in the
        // action text, as in "3: exec a:b".
        const std::size_t colon = line.find(':');
        int poll = 0;
        if (colon == std::string::npos || !Int(Trim(line.substr(0, colon)), 1, 1000000000, poll))
        {
            bad("expected <poll>: <action>[; <action>]...");
            continue;
        }
        // Equal polls are allowed, and such lines run one after the other. A smaller one must be
        // refused: PollLoop moves on only when the next line's poll equals the current one, so a
        // line out of order would hold up all that follow it.
        if (poll < last)
        {
            bad("poll " + std::to_string(poll) + " comes before poll " + std::to_string(last));
            continue;
        }
        ScriptLine sl{poll, {}};
        std::string rest = line.substr(colon + 1);
        bool ok = true;
        std::string reason;
        std::size_t start = 0;
        // The test is <= so that an empty part after a closing ';' is still parsed: "5: plug;"
        // fails with "empty action". For " pad 1; plug" the first part ends at 6 and the second
        // starts at 7.
        while (ok && start <= rest.size())
        {
            const std::size_t semi = rest.find(';', start);
            const std::string part =
                Trim(rest.substr(start, semi == std::string::npos ? std::string::npos : semi - start));
            Action a{Action::Pad, 0, 0, {}};
            ok = ParseAction(part, a, reason);
            // A failed action is pushed as well, but the whole line is then dropped, so a line
            // takes effect entirely or not at all.
            sl.actions.push_back(a);
            if (semi == std::string::npos)
                break;
            start = semi + 1;
        }
        if (!ok)
        {
            bad(reason);
            continue;
        }
        // Moved only for accepted lines, so a rejected line with a high poll number does not shut
        // out the lines after it.
        last = poll;
        lines.push_back(std::move(sl));
    }
    return lines;
}

// Options with a null second entry take no value. Run and PollLoop look options up by these exact
// spellings, so a renamed option has to be changed there too.
const tool::Option kOptions[] = {
    {"--virtual", nullptr, "attach one SDL virtual joystick (as --pads 1)"},
    {"--pads", "N", "attach N SDL virtual joysticks, 1 to 4"},
    {"--script", "FILE", "actions by poll (default: standard input with virtual pads)"},
    {"--polls", "N", "stop after N polls"},
    {"--interval", "MS", "milliseconds between polls (default 42)"},
    {"--changes", nullptr, "print a player's line only when it changed"},
    {"-e", "LINE", "run LINE through the command tree after start-up; repeatable"},
    {"--names", nullptr, "print the registered key names and exit"},
    {"--save", nullptr, "save the key configuration and exit"},
};

// This text repeats the record format of RecordLine, the verbs of ParseAction and the stopping
// rules of PollLoop; a change to those belongs here as well.
const char kNotes[] =
    "Each poll prints one line per player:\n"
    "  poll=N P<p> preset=K axes=A0,A1,A2,A3 held=8 flags pressed=8 flags b22=HP b20=HP b21=HP\n"
    "  extra=E0,E1,E2,E3 held14=14 flags trig=T0,T1\n"
    "Script lines are '<poll>: <action>[; <action>]...', polls from 1 and never decreasing, '#'\n"
    "starts a comment. Actions: pad P, axis I V, button I 0|1, hat up|right|down|left|up+right|...\n"
    "|centred, unplug, plug, key NAME down|up, mouse DX DY, wheel N, click B 0|1, focus 0|1,\n"
    "rumble P on|off, exec LINE. A bad line is reported on standard error and skipped.\n"
    "Without a display SDL_VIDEODRIVER=offscreen is used. The key configuration is read from\n"
    "$XDG_DATA_HOME/Corvane Games Saves/KVT/KeyConfig.data.\n"
    "The run ends after --polls polls; with virtual pads and no --polls after the last scripted\n"
    "poll; or when the window closes or on SIGINT or SIGTERM. Status 1 also means that SDL, the\n"
    "window or a virtual joystick could not be started.";

// Declared ahead of its body because kTable needs its address.
int Run(const tool::Args& args);

const tool::ToolTable kTable = {
    "kvt-input", "Prints the game's two player-control records as the input is polled.",
    {},          {"", "", "", kOptions, 0, 0, Run, nullptr},
    {},          kNotes};

// Writes one character per entry, '1' for any nonzero value: 1, 0, 2 gives "101". The array must
// hold at least n entries.
std::string Flags(const std::uint8_t* f, int n)
{
    std::string s;
    for (int i = 0; i < n; ++i)
        s += f[i] ? '1' : '0';
    return s;
}

// Formats the record of player p, 0 or 1, without the poll number, so that PollLoop can compare
// lines between polls. Values are rounded to two decimals, so under --changes a move from 0.501 to
// 0.504 does not count as a change.
std::string RecordLine(int p)
{
    const PlayerControls& r = GameInput::Get().players[p];
    char text[512];
    // The strings returned by Flags live until the end of this statement, which keeps their c_str
    // pointers valid for the call. Output beyond the buffer would be cut off, not overrun.
    std::snprintf(text, sizeof text,
                  "P%d preset=%d axes=%.2f,%.2f,%.2f,%.2f held=%s pressed=%s b22=%d%d b20=%d%d b21=%d%d "
                  "extra=%.2f,%.2f,%.2f,%.2f held14=%s trig=%.2f,%.2f",
                  p, InputMaps::PlayerControls().Preset(static_cast<std::uint8_t>(p)), r.axes[0], r.axes[1],
                  r.axes[2], r.axes[3], Flags(r.held, 8).c_str(), Flags(r.pressed, 8).c_str(), r.held22,
                  r.pressed22, r.held20, r.pressed20, r.held21, r.pressed21, r.extra[0], r.extra[1],
                  r.extra[2], r.extra[3], Flags(r.held14, 14).c_str(), r.triggers[0], r.triggers[1]);
    return text;
}

// Called back by the virtual pads with the two motor strengths. The flush brings the line out at
// once, which keeps it in step with messages on standard error when output goes to a pipe.
void PrintRumble(void*, int pad, std::uint16_t low, std::uint16_t high)
{
    std::printf("rumble pad=%d low=%u high=%u\n", pad, low, high);
    std::fflush(stdout);
}

// Carries out one scripted action on the virtual pads, the event queue or the console.
void ApplyAction(const Action& a, int poll, int& pad, host::SdlVirtualPads& virtualPads,
                 host::SdlWindow& window)
{
    switch (a.kind)
    {
        case Action::Pad:
            // The choice lasts for the axis, button, hat, plug and unplug actions that follow,
            // across lines and polls, until another pad action.
            pad = a.a;
            break;
        case Action::Axis:
            virtualPads.setAxis(pad, a.a, a.b);
            break;
        case Action::Button:
            virtualPads.setButton(pad, a.a, a.b != 0);
            break;
        case Action::Hat:
            virtualPads.setHat(pad, static_cast<std::uint8_t>(a.a));
            break;
        case Action::Unplug:
            virtualPads.detach(pad);
            break;
        case Action::Plug:
            // Plugging in a pad that is already attached does nothing. A failed attach only warns,
            // and the script goes on.
            if (!virtualPads.attached(pad) && !virtualPads.attach(pad))
                tool::Warning("virtual joystick " + std::to_string(pad) + " could not be attached");
            break;
        case Action::Key:
            if (!host::SdlVirtualPads::pushKey(a.text.c_str(), a.a != 0))
                tool::Warning("poll " + std::to_string(poll) + ": unknown key '" + a.text + "'");
            break;
        case Action::Mouse:
            host::SdlVirtualPads::pushMouseMotion(a.a, a.b);
            break;
        case Action::Wheel:
            host::SdlVirtualPads::pushWheel(a.a);
            break;
        case Action::Click:
            host::SdlVirtualPads::pushMouseButton(a.a, a.b != 0);
            break;
        case Action::Focus:
            host::SdlVirtualPads::pushFocus(window.nativeHandle(), a.a != 0);
            break;
        case Action::Rumble:
            // Takes its own pad number instead of the selected one, and goes through the game's
            // pad manager rather than straight to the virtual pads, so that PrintRumble shows what
            // arrives at the far end.
            PadManager::Get().SetRumble(a.a, a.b ? 1.0f : 0.0f);
            break;
        case Action::Exec:
            CLIRegistry::Get().ExecuteString(a.text.c_str(), &ConsoleErrorSink::Instance());
            break;
    }
}

// The window procedure's rows that concern input; false once the window is closed or the program
// is asked to quit.
bool PumpWindow(host::SdlWindow& window)
{
    bool running = true;
    host::WindowEvent e;
    // Drains the queue even after a close or quit message, so focus changes queued behind it are
    // still passed to the pad manager.
    while (window.peekMessage(e))
    {
        if (e.message == host::WindowMessage::ActivateApp)
        {
            if (e.param)
                PadManager::Get().Acquire();
            else
                PadManager::Get().Unacquire();
        }
        else if (e.message == host::WindowMessage::Destroy || e.message == host::WindowMessage::Quit)
            running = false;
    }
    return running;
}

// The localised key names the platform registered, by key number.
void PrintKeyNames(const ToolServices& services)
{
    // The names are found by hashing the same "Localised_PC_Key_<n>" string for each number;
    // numbers with nothing registered are skipped.
    for (int n = 1; n <= 256; ++n)
    {
        const std::string name = "Localised_PC_Key_" + std::to_string(n);
        const std::uint32_t id = Crc32_Key(name.c_str());
        const auto it = services.strings.find(id);
        if (it != services.strings.end())
            std::printf("%d 0x%08X %s\n", n, id, Utf8(it->second).c_str());
    }
}

// Prints the devices, runs the -e commands, then polls: each poll applies its scripted actions,
// pumps the window, updates the input and prints both players' records.
void PollLoop(const tool::Args& args, const std::vector<ScriptLine>& script, int polls, int pads,
              int interval, host::SdlVirtualPads& virtualPads, host::SdlWindow& window)
{
    const PadManager& pm = PadManager::Get();
    std::printf("devices keyboard=%d mouse=%d joysticks=%u ff=%d\n", pm.keyboardReady ? 1 : 0,
                pm.mouseReady ? 1 : 0, pm.joysticks.count, pm.forceFeedbackPresent ? 1 : 0);
    std::fflush(stdout);
    // These run in command line order, once, before the first poll and its scripted actions.
    for (const tool::Args::Given& g : args.given)
        if (std::strcmp(g.option->name, "-e") == 0)
            CLIRegistry::Get().ExecuteString(g.value.c_str(), &ConsoleErrorSink::Instance());

    const int lastScripted = script.empty() ? 0 : script.back().poll;
    // An explicit --polls wins, even 0, which polls nothing. Without it virtual pads stop at the
    // last scripted poll, so an empty script also means no polls. Otherwise -1 runs until the
    // window closes or a signal arrives.
    const int end = polls >= 0 ? polls : pads > 0 ? lastScripted : -1;
    std::size_t next = 0;
    int pad = 0;
    // Last line printed for each player. Both start empty, so the first poll prints both players
    // even with --changes.
    std::string printed[2];
    for (int poll = 1; end < 0 || poll <= end; ++poll)
    {
        // Several script lines may share a poll, hence a loop. Lines beyond the end poll are never
        // reached.
        for (; next < script.size() && script[next].poll == poll; ++next)
            for (const Action& a : script[next].actions)
                ApplyAction(a, poll, pad, virtualPads, window);
        // Comes after the actions, so that a scripted focus event is handled before this poll's
        // update. When the window has closed, the loop ends without printing a record for this
        // poll.
        if (!PumpWindow(window))
            break;
        GameInput::Get().Update();
        for (int p = 0; p < 2; ++p)
        {
            const std::string line = RecordLine(p);
            if (args.Has("--changes") && line == printed[p])
                continue;
            printed[p] = line;
            std::printf("poll=%d %s\n", poll, line.c_str());
        }
        std::fflush(stdout);
        // No wait after the final poll; an endless run waits each time.
        if (end < 0 || poll < end)
            host::GetTime().Sleep(static_cast<std::uint32_t>(interval));
    }
}

// Checks the options and reads the script before starting anything, then brings up SDL, the
// window, the pads and the game's input in that order, does one of the three jobs, and takes it
// all down again.
int Run(const tool::Args& args)
{
    int pads = args.Has("--virtual") ? 1 : 0;
    if (const std::string* v = args.Value("--pads"))
    {
        if (args.Has("--virtual"))
            return tool::UsageError("--virtual and --pads exclude each other");
        if (!Int(*v, 1, host::SdlVirtualPads::kMaxPads, pads))
            return tool::BadValue("--pads", *v, "a count from 1 to 4");
    }
    // -1 stands for no --polls given, since 0 is a valid count.
    int polls = -1;
    if (const std::string* v = args.Value("--polls"))
        if (!Int(*v, 0, 1000000000, polls))
            return tool::BadValue("--polls", *v, "a count");
    int interval = 42;
    if (const std::string* v = args.Value("--interval"))
        if (!Int(*v, 0, 60000, interval))
            return tool::BadValue("--interval", *v, "milliseconds from 0 to 60000");
    const bool names = args.Has("--names");
    const bool save = args.Has("--save");
    if (names && save)
        return tool::UsageError("--names and --save exclude each other");
    if (!args.operands.empty())
        return tool::UsageError("unexpected operand '" + args.operands[0] + "'");

    std::vector<ScriptLine> script;
    if (const std::string* file = args.Value("--script"))
    {
        // A nonzero result is the exit status to return.
        if (const int refused = tool::CheckReadable(*file))
            return refused;
        std::ifstream in(*file);
        if (!in)
            return tool::SystemError(*file, errno);
        script = ReadScript(in);
    }
    else if (pads > 0 && !names && !save)
        script = ReadScript(std::cin);

    // Must come before the window is created, since SDL settles on its video driver when video
    // starts.
    host::SdlPreferOffscreen();
    host::InstallQuitSignals();
    host::SdlVirtualPads virtualPads;
    // Set before any pad is attached, so no rumble goes unreported.
    virtualPads.setRumbleListener(PrintRumble, nullptr);
    if (pads > 0 && !virtualPads.start())
        return tool::Failure("SDL joysticks could not start: " + virtualPads.error());
    host::SdlWindow window;
    host::WindowCreateInfo info;
    info.className = "kvt-input";
    info.title = "kvt-input";
    info.width = 320;
    info.height = 240;
    if (!window.create(info))
        return tool::Failure("the window could not be made");
    window.showWindowed(0, 0, 320, 240);
    // The pads are attached before GameInput::Init below, so they are already present when the
    // game's input starts.
    for (int p = 0; p < pads; ++p)
        if (!virtualPads.attach(p))
            return tool::Failure("virtual joystick " + std::to_string(p) +
                                 " could not be attached: " + virtualPads.error());

    // From here on a failure is kept in status instead of returned, so that the teardown at the
    // end runs in every case.
    int status = tool::kExitOk;
    // The heap comes first, because the command registry is given an allocator from it.
    HeapManager::Get().Init();
    CLIRegistry::Get().SetAllocator(HeapManager::GetHeap(HEAP_SYSTEM));
    PCDisplay::SetSaveFolder(PCSavePaths::Init("KVT").c_str());
    ToolServices services;
    host::SdlInput input;
    // The platform holds pointers to the locals services, window and input, so they must outlive
    // its use of them and are withdrawn below before this function returns.
    PCPlatform::SetServices(&services);
    PCPlatform::SetHost(&window, nullptr, &input);
    GameInput::Get().Init();
    // One of keyboard or mouse is enough to go on; it fails only when both are missing.
    if (!PadManager::Get().keyboard.device && !PadManager::Get().mouse.device)
        status = tool::Failure("SDL input could not start");
    PadManager::Get().BuildLocalisedKeyNames();
    if (PadManager::TakeKeyConfigMessage())
        std::printf("\n");

    if (status == tool::kExitOk && names)
        PrintKeyNames(services);
    else if (status == tool::kExitOk && save)
    {
        PadManager::Get().SaveKeyConfig();
        std::printf("\n");
    }
    else if (status == tool::kExitOk)
        PollLoop(args, script, polls, pads, interval, virtualPads, window);
    // The pad manager shuts down while the host input and services are still set, and only then
    // are the pointers cleared. The registry is reset before the heap that its allocator came from
    // goes away. The window and the virtual pads go last.
    PadManager::Get().Shutdown();
    PCPlatform::SetHost(nullptr, nullptr, nullptr);
    PCPlatform::SetServices(nullptr);
    CLIRegistry::Get().Reset();
    HeapManager::Get().Shutdown();
    window.destroy();
    virtualPads.stop();
    host::RemoveQuitSignals();
    return status;
}

} // namespace

int main(int argc, char** argv)
{
    // RunTool reads the arguments by kTable and calls Run with the result.
    return tool::RunTool(kTable, argc, argv);
}
