// A whole in-process run of the game on the null back ends and the scripted clock: a data
// folder made by the data set builder becomes the working directory, the runtime and data
// folders point at fresh temporary folders, and the null window plays its scripted messages.
#pragma once

#include "DataSet.h"
#include "support/GameScriptedClock.h"
#include "support/GfxProfileBuilder.h"
#include "Host/Null/NullGfx.h"
#include "Host/Null/NullInput.h"
#include "Host/Null/NullSound.h"
#include "Host/SoundClock.h"
#include "Host/Null/NullWindow.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class GameRun
{
public:
    GameRun();
    ~GameRun();

    // The data folder, written now (and again by each call).
    void WriteData(const DataSetOptions& options);
    // Runs KvtEntry with these arguments (slot 0 is the program's own) and returns its status.
    // Unless the test scripted its own quit, a Destroy arrives at pump `quitAtPump` or, when
    // loads are still in flight then, at the first pump after they are done.
    int Run(std::vector<std::string> args = {}, int quitAtPump = 5);

    std::filesystem::path root;    // temporary folder of this run
    std::filesystem::path data;    // the working directory of the game
    std::filesystem::path runtime; // XDG_RUNTIME_DIR
    std::filesystem::path docs;    // XDG_DATA_HOME
    GameScriptedClock clock;
    host::NullWindow window;
    // Keyboard and mouse, no pads; focus follows the window.
    host::NullInput input;
    std::unique_ptr<host::NullGfx> gfx;
    // The sound device: the null one on a stepped clock that the run advances 10 ms a frame.
    host::ScriptedSoundClock soundClock{host::ScriptedSoundClock::Mode::Stepped};
    host::NullSound sound{soundClock};
    host::NullGfxProfile profile = GfxProfileBuilder::Standard();
    // Called after start-up and after every frame.
    std::function<void(int frame)> onFrame;
    int frames = 0;
    bool scriptedQuit = false;
    bool quitPosted = false;
    int quitAtPump = 5;
    std::vector<std::string> leaks;
    std::vector<std::string> gfxLog;

private:
    std::filesystem::path m_oldCwd;
    std::string m_oldRuntime;
    std::string m_oldDocs;
    bool m_hadRuntime = false;
    bool m_hadDocs = false;
};
