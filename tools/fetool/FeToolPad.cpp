// fetool pad: the front end's pad input and screen manager over scripted pad states.
#include "FeTool.h"

#include "CLI/Console.h"
#include "VELT/CVELT_Heap.h"
#include "VELT/CVELT_PadInput.h"
#include "VELT/CVELT_ScreenManager.h"
#include "ToolArgs.h"

#include <cstdio>
#include <memory>
#include <sstream>

namespace
{

// One script line. Sticks not given stay 0, while a "console" line leaves flagsGiven false, so its
// zero flags are not used.
struct ScriptFrame
{
    bool console = false;
    bool flagsGiven = false;
    bool flags[2][10] = {};
    float sticks[2][4] = {};
};

// The pads of the current frame; the flags of a frame without them are the last ones read.
class ScriptSource final : public CVELT_PadSource
{
public:
    // Masks the pad number to one of two rows, so pad 2 reads row 0, and returns true on every
    // call.
    bool Read(std::uint8_t pad, CVELT_PadReading& out) override
    {
        for (int i = 0; i < 10; ++i)
            out.flags[i] = flags[pad & 1][i];
        for (int i = 0; i < 4; ++i)
            out.sticks[i] = sticks[pad & 1][i];
        return true;
    }
    bool flags[2][10] = {};
    float sticks[2][4] = {};
};

// Writes out while it checks, so a bad character leaves the earlier entries already set;
// ParseScript drops the whole frame in that case. "0100000000" sets only out[1].
bool ParseFlags(const std::string& word, bool out[10])
{
    if (word.size() != 10)
        return false;
    for (int i = 0; i < 10; ++i)
    {
        if (word[static_cast<std::size_t>(i)] != '0' && word[static_cast<std::size_t>(i)] != '1')
            return false;
        out[i] = word[static_cast<std::size_t>(i)] == '1';
    }
    return true;
}

// Adds one frame for each line that still has words once its '#' part is cut. On an error the
// frames before the bad line stay in frames, and the caller gives up on false.
bool ParseScript(const std::string& text, std::vector<ScriptFrame>& frames, std::string& reason)
{
    std::istringstream in(text);
    std::string line;
    int number = 0;
    while (std::getline(in, line))
    {
        // Counted before blank and comment lines are skipped, so a message gives the line's place
        // in the text, not the frame number.
        ++number;
        const std::size_t hash = line.find('#');
        if (hash != std::string::npos)
            line.resize(hash);
        std::istringstream words(line);
        std::vector<std::string> w;
        for (std::string s; words >> s;)
            w.push_back(s);
        if (w.empty())
            continue;
        ScriptFrame f;
        std::size_t at = 0;
        if (w[0] == "console")
        {
            f.console = true;
            at = 1;
        }
        else
        {
            if (w.size() < 2 || !ParseFlags(w[0], f.flags[0]) || !ParseFlags(w[1], f.flags[1]))
            {
                reason =
                    "line " + std::to_string(number) + ": wants two words of ten 0/1 flags or \"console\"";
                return false;
            }
            f.flagsGiven = true;
            at = 2;
        }
        // The subtraction cannot wrap: at is 1 only with a first word present, and 2 only after
        // the size check above. The limit of eight keeps k / 4 below within the two rows.
        if (w.size() - at > 8)
        {
            reason = "line " + std::to_string(number) + ": more than eight stick values";
            return false;
        }
        for (std::size_t i = at; i < w.size(); ++i)
        {
            double v = 0;
            if (!tool::ParseDouble(w[i], &v))
            {
                reason = "line " + std::to_string(number) + ": '" + w[i] + "' is not a number";
                return false;
            }
            // Four values to a pad: the sixth stick word has k = 5 and lands in sticks[1][1].
            const std::size_t k = i - at;
            f.sticks[k / 4][k % 4] = static_cast<float>(v);
        }
        frames.push_back(f);
    }
    return true;
}

// Appends one event as a line of text. The context pairs the output with a pointer to the frame
// counter, so each line carries the frame being run when the event is dispatched. A value or extra
// with all 32 bits set prints as -1.
bool Record(void* context, const CVELT_Event& e)
{
    auto* out = static_cast<std::pair<std::string*, std::uint32_t*>*>(context);
    char line[160];
    std::snprintf(line, sizeof line, "frame %u ch=%u type=%u pad=%u value=%d extra=%d\n", *out->second,
                  e.channel, e.type, e.pad, static_cast<std::int32_t>(e.value),
                  static_cast<std::int32_t>(e.extra));
    *out->first += line;
    return false;
}

} // namespace

bool FeToolPad(const std::string& script, const FeToolPadOptions& options, std::string& out,
               std::string& reason)
{
    std::vector<ScriptFrame> frames;
    if (!ParseScript(script, frames, reason))
        return false;
    // A fixed 4096 bytes, plus each event's own size and 64 more: 100 events take 10496 bytes and
    // 100 times sizeof(CVELT_Event).
    const std::uint64_t bytes =
        4096 + static_cast<std::uint64_t>(options.events) * (sizeof(CVELT_Event) + 64);
    // Declared ahead of heap and screens, which work inside this memory, so it is released after
    // both.
    std::unique_ptr<std::uint8_t[]> pool(new std::uint8_t[bytes]);
    CVELT_Heap heap;
    heap.Create(pool.get(), static_cast<std::uint32_t>(bytes), "fetool pad");
    CVELT_ScreenManager screens;
    if (!screens.Create(heap, 4, options.events))
    {
        reason = "no room for " + std::to_string(options.events) + " events";
        return false;
    }
    // Lives across the whole loop, which is what lets a console frame keep the flags of the frame
    // before it.
    ScriptSource source;
    CVELT_PadInput pads;
    pads.Init();
    pads.SetSource(&source);
    for (int p = 0; p < 2; ++p)
        if (options.repeat[p])
        {
            pads.Pad(p).options |= CVELT_PadInput::kOptionRepeat;
            pads.Pad(p).repeatMask = options.repeatMask[p];
        }
    std::uint32_t frame = 0;
    // Holds the address of frame, not its value, so Record sees each increment made in the loop.
    std::pair<std::string*, std::uint32_t*> context{&out, &frame};
    screens.Subscribe(1, Record, &context);
    // The console state is global to the process; it is put back after the loop so that the
    // script's last frame does not leak into the caller.
    const bool consoleWas = Console::IsOpen();
    for (const ScriptFrame& f : frames)
    {
        ++frame;
        if (f.flagsGiven)
            for (int p = 0; p < 2; ++p)
                for (int i = 0; i < 10; ++i)
                    source.flags[p][i] = f.flags[p][i];
        // Unlike the flags, sticks are copied on every frame, so values a line leaves out fall
        // back to 0.
        for (int p = 0; p < 2; ++p)
            for (int i = 0; i < 4; ++i)
                source.sticks[p][i] = f.sticks[p][i];
        // Set before the update, which has to run under this frame's console state.
        Console::SetOpen(f.console);
        const bool blocked = pads.Update(screens.Events());
        // What a blocked pad posted is dispatched all the same.
        screens.Dispatch();
        // Written after the dispatch, so it follows the event lines of the same frame.
        if (blocked)
            out += "frame " + std::to_string(frame) + " blocked\n";
    }
    Console::SetOpen(consoleWas);
    // The screens were created in the heap, so they go before it is reset.
    screens.Destroy();
    heap.Reset();
    return true;
}
