/*
 * Turns console script text into a list of steps and plays that list against the one Console
 * instance. Parsing touches no console state, so a bad script can be rejected before anything
 * starts. Running starts the console on first use, feeds it the steps in order and prints its
 * state on request and once more at the end. The started flag and the last update time are shared
 * by the runs in a process, and EndConsole closes the console after the last of them.
 */
#include "ConsoleScript.h"

#include "CLI/Console.h"
#include "CLI/IME.h"
#include "EventSystem/Router.h"
#include "Memory/HeapManager.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <sstream>

namespace
{

bool g_started = false;
// Time of the latest update step. Ime steps pass it again, so their update runs without moving the
// clock.
std::uint64_t g_lastMs = 0;

struct KeyName
{
    const char* name;
    std::uint32_t code;
};
constexpr KeyName kKeys[] = {{"enter", 0x0D},    {"backspace", 0x08}, {"tab", 0x09},
                             {"delete", 0x2400}, {"left", 0x3000},    {"right", 0x3100},
                             {"up", 0x3200},     {"down", 0x3300},    {"grave", 0x60}};

// A decimal or 0x-hexadecimal number that fits max.
bool ParseNumber(const std::string& word, std::uint64_t max, std::uint64_t& out)
{
    // strtoull takes a sign and would wrap -1 to a huge value, so signs are refused first.
    if (word.empty() || word[0] == '-' || word[0] == '+')
        return false;
    const bool hex = word.size() > 2 && word[0] == '0' && (word[1] == 'x' || word[1] == 'X');
    errno = 0;
    char* end = nullptr;
    const unsigned long long v = std::strtoull(word.c_str() + (hex ? 2 : 0), &end, hex ? 16 : 10);
    // Fails on overflow (errno), on trailing characters such as the x in 12x, on missing digits
    // and on values above max. For 0x0D the prefix is skipped and base 16 yields 13. The output is
    // written only on success.
    if (errno || !end || *end || end == word.c_str() + (hex ? 2 : 0) || v > max)
        return false;
    out = v;
    return true;
}

std::vector<std::string> Words(const std::string& text)
{
    std::istringstream in(text);
    std::vector<std::string> words;
    std::string w;
    while (in >> w)
        words.push_back(w);
    return words;
}

void StartConsole()
{
    if (g_started)
        return;
    IMemory* system = HeapManager::GetHeap(HEAP_SYSTEM);
    // An allocator that is already set stays in place; the system heap is only the fallback.
    if (!Router::GetAllocator())
        Router::SetAllocator(system);
    Router::RegisterEventType<ImeEvent>();
    Console::Get().Init(system);
    g_started = true;
}

// Latin-1 as UTF-8.
std::string Utf8(const char* text)
{
    std::string out;
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p; ++p)
        if (*p < 0x80)
            out.push_back(static_cast<char>(*p));
        else
        {
            // Bytes from 0x80 up become two: 0xE9 gives 0xC0 | 3 = 0xC3, then 0x80 | 0x29 = 0xA9.
            out.push_back(static_cast<char>(0xC0 | (*p >> 6)));
            out.push_back(static_cast<char>(0x80 | (*p & 0x3F)));
        }
    return out;
}

void Dump()
{
    const Console& c = Console::Get();
    std::printf("console: open=%d slide=%.3f cursor=%d\n", c.Open() ? 1 : 0, static_cast<double>(c.Slide()),
                c.Cursor());
    std::printf("console: input=%s\n", Utf8(c.InputLine()).c_str());
    const CircularTextBuffer* ring = c.Output();
    // Prints from the oldest line up to, but not including, the write position, wrapping at
    // kLines.
    if (ring && !ring->Empty())
        for (int at = ring->Oldest(); at != ring->WriteIndex(); at = (at + 1) % CircularTextBuffer::kLines)
            std::printf("console: out=%s\n", Utf8(ring->Line(at)).c_str());
}

} // namespace

bool ParseConsoleScript(const std::string& script, std::vector<ConsoleStep>& steps, int& badLine,
                        std::string& reason)
{
    std::istringstream in(script);
    std::string line;
    int number = 0;
    while (std::getline(in, line))
    {
        ++number;
        // Scripts with CRLF line ends would otherwise carry the carriage return into the text or
        // the last argument.
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        const std::size_t first = line.find_first_not_of(" \t");
        if (first == std::string::npos || line[first] == '#')
            continue;
        const std::size_t wordEnd = line.find_first_of(" \t", first);
        const std::string verb =
            line.substr(first, wordEnd == std::string::npos ? std::string::npos : wordEnd - first);
        // Drops exactly one separator, so a text step with two spaces after the verb types the
        // second one too.
        const std::string rest = wordEnd == std::string::npos ? "" : line.substr(wordEnd + 1);
        const std::vector<std::string> args = Words(rest);
        // The kind starts as Dump, which is why the dump branch below only checks its arguments.
        ConsoleStep step{ConsoleStep::Dump, {}, 0, false, 0, {}};
        // Set before any check, so each failing return below already names its line; success
        // resets it to 0.
        badLine = number;
        if (verb == "text")
        {
            step.kind = ConsoleStep::Text;
            step.text = rest;
        }
        else if (verb == "key")
        {
            step.kind = ConsoleStep::Key;
            if (args.empty() || args.size() > 2 || (args.size() == 2 && args[1] != "shift"))
            {
                reason = "key needs NAME or CODE and an optional 'shift'";
                return false;
            }
            // Names are tried first, then numbers: "enter" and "13" both end up as code 0x0D.
            bool found = false;
            for (const KeyName& k : kKeys)
                if (args[0] == k.name)
                {
                    step.code = k.code;
                    found = true;
                }
            std::uint64_t v = 0;
            if (!found && !ParseNumber(args[0], 0xFFFFFFFFu, v))
            {
                reason = "unknown key '" + args[0] + "'";
                return false;
            }
            if (!found)
                step.code = static_cast<std::uint32_t>(v);
            step.shift = args.size() == 2;
        }
        else if (verb == "ime")
        {
            step.kind = ConsoleStep::Ime;
            if (args.empty())
            {
                reason = "ime needs at least one command number";
                return false;
            }
            for (const std::string& a : args)
            {
                std::uint64_t v = 0;
                if (!ParseNumber(a, 0xFFFFFFFFu, v))
                {
                    reason = "bad command number '" + a + "'";
                    return false;
                }
                step.commands.push_back(static_cast<std::uint32_t>(v));
            }
        }
        else if (verb == "update")
        {
            step.kind = ConsoleStep::Update;
            // The limit is the largest 64-bit value, so only overflow or a malformed number is
            // refused. The result goes straight into the step.
            if (args.size() != 1 || !ParseNumber(args[0], ~std::uint64_t{0}, step.ms))
            {
                reason = "update needs a time in milliseconds";
                return false;
            }
        }
        else if (verb == "open")
        {
            step.kind = ConsoleStep::Open;
            if (args.size() != 1 || (args[0] != "0" && args[0] != "1"))
            {
                reason = "open needs 0 or 1";
                return false;
            }
            // The code field doubles as the open flag; RunConsoleScript tests it against zero.
            step.code = args[0] == "1" ? 1 : 0;
        }
        else if (verb == "dump")
        {
            if (!args.empty())
            {
                reason = "dump takes nothing";
                return false;
            }
        }
        else
        {
            reason = "unknown step '" + verb + "'";
            return false;
        }
        // Steps are added as their lines pass, so after a failure the list still holds those
        // before the bad line.
        steps.push_back(step);
    }
    badLine = 0;
    return true;
}

void RunConsoleScript(const std::vector<ConsoleStep>& steps)
{
    StartConsole();
    Console& console = Console::Get();
    for (const ConsoleStep& s : steps)
    {
        switch (s.kind)
        {
            case ConsoleStep::Text:
                // The cast to unsigned char stops sign extension: where char is signed, byte 0xE9
                // would reach OnChar as 0xFFFFFFE9.
                for (const char c : s.text)
                    console.OnChar(static_cast<unsigned char>(c), false);
                break;
            case ConsoleStep::Key:
                console.OnChar(s.code, s.shift);
                break;
            case ConsoleStep::Ime:
                for (std::uint32_t c : s.commands)
                    Router::Raise(ImeEvent{c});
                // One update follows the whole batch of events, not one per event.
                console.Update(nullptr, &g_lastMs);
                break;
            case ConsoleStep::Update:
                g_lastMs = s.ms;
                console.Update(nullptr, &g_lastMs);
                break;
            case ConsoleStep::Open:
                Console::SetOpen(s.code != 0);
                break;
            case ConsoleStep::Dump:
                Dump();
                break;
        }
    }
    Dump();
    std::fflush(stdout);
}

void EndConsole()
{
    // Does nothing if no script has run. Clearing the flag afterwards makes a second call harmless
    // and lets a later run initialise the console again.
    if (!g_started)
        return;
    Console::Get().Shutdown();
    g_started = false;
}
