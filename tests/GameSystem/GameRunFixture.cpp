/*
 * Wraps a run of KvtEntry in temporary folders and null devices and restores the process
 * afterwards. The constructor saves the environment and working directory and writes a default
 * data set; Run enters the data folder and passes the devices and itself to the game, whose frame
 * hook calls back into the test. These settings are process-wide, so two GameRun objects must not
 * be alive together.
 */
#include "GameSystem/GameRunFixture.h"

#include "GameSystem/GameEntry.h"
#include "GameSystem/StandIns/StandIns.h"
#include "Resource/ResourceManager.h"

#include <cstdlib>
#include <random>

namespace fs = std::filesystem;

GameRun::GameRun()
{
    std::random_device rd;
    root = fs::temp_directory_path() / ("kvt-game-" + std::to_string(rd()) + "-" + std::to_string(rd()));
    data = root / "data";
    runtime = root / "run";
    docs = root / "docs";
    fs::create_directories(data);
    fs::create_directories(runtime);
    fs::create_directories(docs);
    if (const char* v = std::getenv("XDG_RUNTIME_DIR"))
    {
        // The flag tells a variable that was unset from one that was empty, so the destructor can
        // restore either state.
        m_hadRuntime = true;
        m_oldRuntime = v;
    }
    if (const char* v = std::getenv("XDG_DATA_HOME"))
    {
        m_hadDocs = true;
        m_oldDocs = v;
    }
    setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
    setenv("XDG_DATA_HOME", docs.c_str(), 1);
    m_oldCwd = fs::current_path();
    WriteData(DataSetOptions{});
    StandIns::Reset();
}

GameRun::~GameRun()
{
    // Leave the temporary tree before deleting it.
    fs::current_path(m_oldCwd);
    if (m_hadRuntime)
        setenv("XDG_RUNTIME_DIR", m_oldRuntime.c_str(), 1);
    else
        unsetenv("XDG_RUNTIME_DIR");
    if (m_hadDocs)
        setenv("XDG_DATA_HOME", m_oldDocs.c_str(), 1);
    else
        unsetenv("XDG_DATA_HOME");
    // The error code overload reports failure without throwing, as a destructor must not throw.
    std::error_code ec;
    fs::remove_all(root, ec);
}

void GameRun::WriteData(const DataSetOptions& options)
{
    std::string error;
    DataSetOptions withoutMovies = options; // nothing in the game plays a movie yet
    withoutMovies.movies = false;
    DataSetWrite(data.string(), withoutMovies, error);
}

namespace
{
// The test's callback runs first and may post its own quit. With quitAtPump 5 the earliest Destroy
// is posted in the fifth call, when frames is 4.
void FrameHook(void* user)
{
    auto* run = static_cast<GameRun*>(user);
    if (run->onFrame)
        run->onFrame(run->frames);
    // The window closes once the start-up loads are through, so no file operation is left in
    // flight when the run ends.
    if (!run->scriptedQuit && !run->quitPosted && run->frames + 1 >= run->quitAtPump &&
        ResourceManager::IsIdle())
    {
        run->window.postMessage({host::WindowMessage::Destroy, 0});
        run->quitPosted = true;
    }
    ++run->frames;
    run->soundClock.advanceUs(10000);
}
} // namespace

int GameRun::Run(std::vector<std::string> args, int quitAtPump)
{
    this->quitAtPump = quitAtPump;
    quitPosted = false;
    // A fresh device per run keeps the log and leak list to that run.
    gfx = std::make_unique<host::NullGfx>(profile);
    fs::current_path(data);
    std::vector<const char*> argv = {"kvt"};
    // These pointers refer to the strings in args, which must stay unchanged until KvtEntry
    // returns.
    for (const std::string& a : args)
        argv.push_back(a.c_str());
    GameHost host;
    host.window = &window;
    host.gfx = gfx.get();
    host.input = &input;
    host.sound = &sound;
    host.soundClock = &soundClock;
    input.followWindow(window);
    host.onFrame = FrameHook;
    host.user = this;
    frames = 0;
    const int status = KvtEntry(host, static_cast<int>(argv.size()), argv.data());
    fs::current_path(m_oldCwd);
    leaks = gfx->leaks();
    gfxLog = gfx->log();
    return status;
}
