// kvt-shot: runs the game's own entry on the SDL2 back ends with its window wrapped by a script
// player that presses keys, types text, waits, quits and saves frames at given pumps.
#include "ShotScript.h"
#include "ShotWindow.h"

#include "GameSystem/GameEntry.h"
#include "Host/Sdl/SdlGfx.h"
#include "Host/Sdl/SdlInput.h"
#include "Host/Sdl/SdlSound.h"
#include "Host/SoundClock.h"
#include "Host/Window.h"
#include "ToolCommand.h"
#include "ToolFiles.h"
#include "ToolMessages.h"

#include <cerrno>
#include <fstream>
#include <string>
#include <vector>

namespace
{

// Run tells the options apart by these long names, so a name changed here must change there too.
const tool::Option kOptions[] = {
    {"--script", "FILE", "read 'PUMP: ACTION[; ACTION]...' lines from FILE"},
    {"--exec", "'PUMP: ACTION[; ACTION]...'", "one line of the script", "-e"},
    {"--at", "'MS: ACTION[; ACTION]...'", "actions at the first pump MS ms or more after the start", "-t"},
    {"--quit-at", "PUMP", "ask the game to quit at the start of PUMP"},
};
const tool::ExitCode kExits[] = {{255, "another instance of the game holds the single-instance lock"}};
// The boot screen's 65 pumps and the fade-in's 32 make 97, so the first frame-loop pump is 98.
// These numbers are plain text and need editing by hand if the start-up changes length.
const char kNotes[] =
    "Actions: key NAME [shift], keydown NAME, keyup NAME (SDL key names; 'grave' is the key left of 1),\n"
    "text STRING (the rest of the line, as typed text), sleep MS (real time), quit, shot FILE (the\n"
    "last presented frame as a TGA). Pumps are numbered from 1, one per message pump of the game;\n"
    "the boot screen takes pumps 1-65 and the start-up loading screen's fade-in 66-97, so the frame\n"
    "loop's k-th pump is pump 97 + k. A timed action (-t) runs at the first pump that starts MS\n"
    "milliseconds or more of real time after the game was started. Each action is logged on\n"
    "standard error as 'kvt-shot: pump N: ACTION' ('kvt-shot: pump N: MS ms: ACTION' when timed).\n"
    "The game runs in the\n"
    "current folder with the GAME-ARGUMENTs after '--'; the status is the game's (0, 1 or 255), or\n"
    "2 for wrong use or a bad script line, found before the game starts.";

// Parses the options into the two schedules before creating the window or the back ends, so a bad
// line ends the tool without starting the game. Options are taken in the order given: -e '5: key
// A' then --quit-at 5 puts both in pump 5, the key first.
int Run(const tool::Args& args)
{
    ShotSchedule schedule;
    ShotTimedSchedule timed;
    std::string reason;
    int lineNumber = 0;
    for (const tool::Args::Given& g : args.given)
    {
        if (g.option->name == std::string("--script"))
        {
            if (const int refused = tool::CheckReadable(g.value))
                return refused;
            std::ifstream in(g.value);
            if (!in)
                return tool::SystemError(g.value, errno);
            std::string line;
            // Restart the count so a repeated --script reports lines within its own file.
            lineNumber = 0;
            while (std::getline(in, line))
            {
                ++lineNumber;
                if (!ParseShotLine(line, schedule, reason))
                    return tool::UsageError(g.value + " line " + std::to_string(lineNumber) + ": " + reason);
            }
        }
        else if (g.option->name == std::string("--exec"))
        {
            if (!ParseShotLine(g.value, schedule, reason))
                return tool::UsageError("-e '" + g.value + "': " + reason);
        }
        else if (g.option->name == std::string("--at"))
        {
            if (!ParseTimedShotLine(g.value, timed, reason))
                return tool::UsageError("-t '" + g.value + "': " + reason);
        }
        else if (g.option->name == std::string("--quit-at"))
        {
            // Borrows the script parser: 300 becomes '300: quit', and 0 is refused by its lower
            // limit of 1. The parser's reason is dropped for a message that names the option.
            if (!ParseShotLine(g.value + ": quit", schedule, reason))
                return tool::BadValue("--quit-at", g.value, "a pump from 1");
        }
    }

    // The pointers added here look into the strings of args.operands, which must stay unchanged
    // until KvtEntry returns.
    std::vector<const char*> argv = {"kvt-shot"};
    for (const std::string& a : args.operands)
        argv.push_back(a.c_str());

    host::InstallQuitSignals();
    // The constructor reads the clock for timed actions, so time spent on the back ends below and
    // the game's start-up counts towards the -t milliseconds.
    ShotWindow window(std::move(schedule), std::move(timed));
    host::SdlGfx gfx;
    host::SdlInput input;
    host::SdlSound sound;
    // The host is given the addresses of these locals, so they must outlive KvtEntry; they are
    // destroyed when Run returns, the sound before the window.
    GameHost host;
    host.window = &window;
    host.gfx = &gfx;
    host.input = &input;
    host.sound = &sound;
    host.soundClock = &host::systemSoundClock();
    return KvtEntry(host, static_cast<int>(argv.size()), argv.data());
}

const tool::ToolTable kTool = {
    "kvt-shot",
    "Runs the game as build/bin/kvt does, in the current folder on the SDL2 back ends, acting on a\n"
    "script at the start of given message pumps.",
    {},
    {"", "[-- GAME-ARGUMENT...]", "", kOptions, 0, -1, &Run},
    kExits,
    kNotes,
};

} // namespace

int main(int argc, char** argv)
{
    return tool::RunTool(kTool, argc, argv);
}
