// movtool play: a movie through the game's movie system, in a window on GL (headless with
// SDL_VIDEODRIVER=offscreen), with the game audio's body on the null sound device or SDL's.
#include "MovTool.h"

#include "DrawDevice.h"
#include "Audio/GameAudio.h"
#include "Host/Files.h"
#include "Host/Null/NullSound.h"
#include "Host/Sdl/SdlSound.h"
#include "Host/SoundClock.h"
#include "LowLevel/File.h"
#include "Memory/HeapManager.h"
#include "MovieSystem/PC/MoviePlayer/MoviePlayer.h"
#include "MovieSystem/PC/MovieSystem.h"
#include "Platform/DebugPrint.h"
#include "Platform/FileStream.h"
#include "Platform/Timer.h"
#include "Platform/pc/PCScreen.h"
#include "SoundEngine/Snd.h"
#include "ToolArgs.h"
#include "ToolFiles.h"
#include "ToolMessages.h"
#include "datawriters/WavFile.h"

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>

namespace
{

// Checks the options, brings up heaps, file system, sound host, game audio and window in that
// order, plays one movie and takes everything down again. AfterFrame is called by the movie system
// as its observer: it counts frames, saves screenshots and asks for the stop through an Observer
// that lives on MovToolPlay's stack. Bad options and unreadable input return before any of the
// platform exists. A failure after the sound host is set runs through the common teardown instead,
// so the summary line is still printed. The WAV comes last, from samples copied out before the
// device is destroyed.
const char* const kSounds[] = {"null", "sdl"};
const tool::Option kPlayRows[] = {
    {"--frames", "N", "stop the movie after its N-th frame"},
    {"--dump", "OUTDIR", "write OUTDIR/shot%05d.tga after every frame (the game's screenshot)"},
    {"--wav", "OUT.wav", "write what the null sound device played"},
    {"--window", "WxH", "the window's size (default 640x480)"},
    {"--skippable", nullptr, "a key press ends the movie"},
    {"--sound", "DEVICE", "null: the null device on the system clock (default); sdl: the SDL device", nullptr,
     kSounds},
};

// Carries the options into AfterFrame and brings the frame count and the dump failure back to
// MovToolPlay.
struct Observer
{
    int frames = 0;
    int stopAfter = 0; // 0: never
    std::string dump;
    bool dumpFailed = false;
};

// Returns true to end the movie once the count reaches stopAfter: with --frames 3 the calls return
// false, false, true. The count goes up first, so the current frame's number is frames - 1 and the
// first picture is shot00000. A late frame is counted and dumped like the others, which keeps file
// numbers equal to frame numbers.
bool AfterFrame(void* user)
{
    Observer& o = *static_cast<Observer*>(user);
    ++o.frames;
    // A frame the player found late is not decoded: the screen keeps the picture before it.
    if (MovieSystem::Params().lateness >= 3)
        std::fprintf(stderr, "movtool: frame %d shown late: the picture before it stays\n", o.frames - 1);
    // The first failed screenshot sets dumpFailed for the rest of the run: no more are tried, the
    // movie plays on, and MovToolPlay reports it once at the end.
    if (!o.dump.empty() && !o.dumpFailed)
    {
        char name[32];
        std::snprintf(name, sizeof name, "/shot%05d.tga", o.frames - 1);
        if (!PCScreen::SaveScreenshot((o.dump + name).c_str()))
            o.dumpFailed = true;
    }
    return o.stopAfter > 0 && o.frames >= o.stopAfter;
}

void DebugToStderr(const char* text)
{
    std::fputs(text, stderr);
}

// Splits at the first x, so 640x480 gives 640 and 480. The npos test has to come first: npos + 1
// wraps to 0, and the whole text would be parsed as the height. Writes w and h only on success, so
// the caller's defaults survive a refusal.
bool ParseSize(const std::string& text, int* w, int* h)
{
    const std::size_t x = text.find('x');
    std::uint64_t a = 0, b = 0;
    if (x == std::string::npos || !tool::ParseUnsigned(text.substr(0, x), 8192, &a) ||
        !tool::ParseUnsigned(text.substr(x + 1), 8192, &b) || a < 16 || b < 16)
        return false;
    *w = static_cast<int>(a);
    *h = static_cast<int>(b);
    return true;
}

} // namespace

// The extern declarations in MovTool.h give these constants external linkage; without them a
// namespace-scope const is private to its file and the command table could not name it.
const std::span<const tool::Option> kMovPlayOptions = kPlayRows;
const char* const kMovPlayHelp =
    "Brings the platform up as the game does (heaps, window, device windowed at --window, texture and\n"
    "material managers, the scene, the platform timer) and the game audio's body on the null sound device\n"
    "on the system clock (--sound sdl: SDL's), then plays FILE through the game's movie system.\n"
    "Last line: frames=N width=W height=H audio=0|1 elapsed_ms=E refused=R (frames drawn, the pictures'\n"
    "size, whether the sound output started, the player's time and its refusals of bad data).\n"
    "Exit 1 when no audio body or device could be made, or the movie was not played or was refused.";

int MovToolPlay(const tool::Args& parsed)
{
    Observer observer;
    int width = 640, height = 480;
    if (const std::string* v = parsed.Value("--frames"))
    {
        std::uint64_t n = 0;
        if (!tool::ParseUnsigned(*v, 1000000, &n) || n == 0)
            return tool::BadValue("--frames", *v, "a frame count from 1");
        observer.stopAfter = static_cast<int>(n);
    }
    if (const std::string* v = parsed.Value("--window"); v && !ParseSize(*v, &width, &height))
        return tool::BadValue("--window", *v, "a size WxH of 16 to 8192 pixels each");
    const bool sdlSound = parsed.Value("--sound") && *parsed.Value("--sound") == "sdl";
    const std::string* wav = parsed.Value("--wav");
    if (wav && sdlSound)
        return tool::UsageError("--wav writes what the null device played; it excludes --sound sdl");
    const std::string& file = parsed.operands[0];
    if (const int refused = tool::CheckReadable(file))
        return refused;
    // Opening the file here gives the system's own reason for a failure before any window or
    // device is made.
    if (FILE* probe = std::fopen(file.c_str(), "rb"))
        std::fclose(probe);
    else
        return tool::SystemError(file, errno);
    if (const std::string* v = parsed.Value("--dump"))
    {
        std::error_code ec;
        std::filesystem::create_directories(*v, ec);
        if (ec)
            return tool::FileError(*v, ec.message());
        observer.dump = *v;
    }
    std::error_code ec;
    const std::string path = std::filesystem::absolute(file, ec).string();

    if (!HeapManager::Get().Init())
        return tool::Failure("the heaps could not be made", 1);
    FileStream_SetDataRoot((std::filesystem::current_path(ec).string() + "/").c_str());
    FILESYS_init(64, 0, 64);
    DebugPrintSetHook(DebugToStderr);
    MOVPLAY_setmessagehook(MovToolMessagesToStderr);

    std::unique_ptr<host::Sound> device;
    // Borrowed from device, which owns the object; null with --sound sdl, and valid only until
    // device.reset() below.
    host::NullSound* null = nullptr;
    if (sdlSound)
        device = std::make_unique<host::SdlSound>();
    else
    {
        auto n = std::make_unique<host::NullSound>(host::systemSoundClock());
        // The samples are kept only when --wav will need them after the movie.
        n->keepFrames(wav != nullptr);
        null = n.get();
        device = std::move(n);
    }
    SND_sethost(device.get(), &host::systemSoundClock());
    // A string literal does not convert to the char* that argv holds, hence the named array.
    char program[] = "movtool";
    char* argv[] = {program};
    GameAudio::Instance().Init(1, argv);

    drawtest::DrawDevice screen;
    drawtest::DeviceOptions options;
    options.width = width;
    options.height = height;
    std::string error;
    int status = 0;
    // Keeps its default values when the movie is not reached; the summary line then prints those.
    MovieSystem::PlayResult result;
    if (!GameAudio::Instance().Body())
        status = tool::Failure("no audio body could be made", 1);
    else if (!screen.Open(options, error))
        status = tool::Failure(error, 1);
    else
    {
        Timer::Start(200, 0, 1);
        MovieSystem::SetFrameObserver(AfterFrame, &observer);
        MovieSystem::StartMovie(path.c_str(), parsed.Has("--skippable"));
        // The observer is a local variable, so its address is withdrawn as soon as the movie
        // returns.
        MovieSystem::SetFrameObserver(nullptr, nullptr);
        Timer::Shutdown();
        // Taken before the Reset in the teardown. A refusal is tested ahead of played, so it gets
        // its own message.
        result = MovieSystem::LastResult();
        if (result.refused)
            status = tool::Refused(file, "its pictures do not fit the movie texture");
        else if (!result.played)
            status = tool::Refused(file, "not a movie the player can open");
        // Checked last, so a failed dump turns an otherwise good run into status 1.
        if (observer.dumpFailed)
            status = tool::Failure("a screenshot could not be written to " + observer.dump, 1);
    }
    MovieSystem::Reset();
    screen.Close();
    GameAudio::Instance().Shutdown();
    // Copied out while the null device still exists; the WAV is written only after the teardown.
    const std::vector<std::int16_t> kept = null ? null->keptFrames() : std::vector<std::int16_t>{};
    SNDCONFIG c;
    SND_getconfig(&c);
    // The engine lets go of the device before device.reset() destroys it.
    SND_sethost(nullptr, nullptr);
    device.reset();
    MOVPLAY_setmessagehook(nullptr);
    DebugPrintSetHook(nullptr);
    FILESYS_shutdown();
    HeapManager::Get().Shutdown();

    // A failed run writes no WAV. The kept samples are interleaved stereo, so their number is
    // halved to give sample frames: 2000 values are 1000 frames.
    if (wav && status == 0)
    {
        if (!null)
            status = tool::Failure("--wav needs the null sound device", 1);
        else if (!WavWrite(*wav, kept.data(), kept.size() / 2, 2, c.outputRate, &error))
            status = tool::FileError(*wav, error);
    }
    std::printf("frames=%d width=%d height=%d audio=%d elapsed_ms=%d refused=%d\n", observer.frames,
                result.width, result.height, result.audioStarted ? 1 : 0, result.elapsedMs, result.refusals);
    return status;
}
