// audiotool play: a scripted session through the audio body, as the game drives it, on the null
// sound device and the stepped clock: one UpdateCommand per frame, 10 ms engine passes between.
#include "AudioDev/Library/Shared/DDLayer/AudioBody.h"
#include "AudioDev/Library/Shared/Engine/TbDebug.h"
#include "AudioDev/Library/Shared/Engine/TbSoundManager.h"
#include "AudioDev/Library/Shared/Modules/Vesk/VeskModule.h"
#include "AudioTool.h"
#include "PlayScript.h"
#include "Host/Files.h"
#include "LowLevel/File.h"
#include "PlaySession.h"
#include "SoundEngine/SndStrm.h"
#include "ToolFiles.h"
#include "ToolMessages.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

namespace
{

// Bytes handed to the library as its memory; AudioToolPlay allocates 16 more to align the start.
constexpr uint32_t kLibraryMemory = 0x5E7000;

// What the observers saw, printed by the main thread after each frame.
struct Log
{
    // Set before the observers are installed, which is why they can read it without taking the
    // lock.
    bool on = false;
    std::mutex lock;
    std::vector<std::string> lines;
    void Add(std::string line)
    {
        std::lock_guard<std::mutex> g(lock);
        lines.push_back(std::move(line));
    }
    void Flush()
    {
        // The lock is held through printing and clearing, so a line added meanwhile waits for the
        // next Flush instead of being lost between the two steps.
        std::lock_guard<std::mutex> g(lock);
        for (const std::string& l : lines)
            std::printf("%s\n", l.c_str());
        lines.clear();
    }
};
Log g_log;

// Only queues its line, leaving the printing to Flush, so an event's place in the output is
// decided by where AudioToolPlay calls Flush.
void OnVoice(const CAudioPlaceHolder& ph)
{
    if (!g_log.on)
        return;
    char text[128];
    std::snprintf(text, sizeof text, "ph handle=0x%08X key=0x%08X voice=%u state=0x%08X", ph.Handle(),
                  ph.Key(), ph.Voice(), ph.State());
    g_log.Add(text);
}

void OnSegment(uint32_t handle, uint32_t sample, uint32_t slot)
{
    if (!g_log.on)
        return;
    char text[96];
    std::snprintf(text, sizeof text, "segment handle=0x%08X sample=%u bank_slot=%u", handle, sample, slot);
    g_log.Add(text);
}

// Runs script lines against the body and keeps the script's own names for what comes back: vars_
// maps to play handles, names_ to category ids. Later lines refer to sounds and categories through
// these names, so the order of lines matters.
class Session
{
public:
    Session(TbAudioBody* body) : body_(body) {}

    // Runs one script command and prints its line.
    void Run(const PlayLine& l)
    {
        // Words are indexed without a size check, so a line must arrive here with all the
        // arguments its command needs.
        const std::vector<std::string>& w = l.words;
        const std::string& c = w[0];
        if (c == "register")
        {
            uint32_t id = 0;
            if (body_->RegisterCategory(w[2].c_str(), w[3].c_str(), &id))
            {
                // Stored on success alone; after a failed first registration Name gives 0 for this
                // name.
                names_[w[1]] = id;
                std::printf("register %s id=%u\n", w[1].c_str(), id);
            }
            else
                std::printf("register %s failed\n", w[1].c_str());
            return;
        }
        if (c == "play")
        {
            uint32_t sound = 0, flags = 0, previous = 0;
            PlayUnsigned(w[3], 0xFFFFFFFF, &sound);
            TbVector3 at;
            // Optional words may come in any order. The rfind calls at position 0 are prefix
            // tests, so "flags=2" yields 2 and "prev=a" looks up the handle in a; any other word
            // is read as the position.
            for (size_t i = 4; i < w.size(); ++i)
            {
                if (w[i].rfind("flags=", 0) == 0)
                    PlayUnsigned(w[i].substr(6), 0xFFFFFFFF, &flags);
                else if (w[i].rfind("prev=", 0) == 0)
                    previous = Var(w[i].substr(5));
                else
                    PlayVector(w[i], &at);
            }
            const PlayRequest request(Name(w[2]), sound, at, flags);
            // The previous handle was looked up above, before this assignment, so "play a steps 3
            // prev=a" passes the old handle of a and then replaces it with the new one.
            Print("play", w[1], vars_[w[1]] = body_->Play(previous, &request));
            return;
        }
        if (c == "list")
        {
            std::vector<CLstSntnc::Pair> pairs;
            for (size_t i = 2; i < w.size(); ++i)
            {
                // Each word is a category name and a sound number: "steps:12" splits at index 5
                // into steps and 12.
                const size_t colon = w[i].find(':');
                uint32_t sound = 0;
                PlayUnsigned(w[i].substr(colon + 1), 0xFFFFFFFF, &sound);
                pairs.push_back({Name(w[i].substr(0, colon)), sound});
            }
            const ListPlayRequest request(pairs.data(), static_cast<uint32_t>(pairs.size()));
            Print("list", w[1], vars_[w[1]] = body_->Play(0, &request));
            return;
        }
        bool ok = false;
        if (c == "preload")
        {
            // The command receives a raw pointer into this image, so the bytes are kept for the
            // life of the Session. Growth of images_ moves the inner vectors but leaves their
            // buffers in place, so earlier pointers stay valid.
            std::vector<uint8_t>& image = images_.emplace_back();
            if (!tool::ReadWholeFile(w[2], &image))
            {
                std::printf("preload %s ok=0\n", w[1].c_str());
                return;
            }
            uint32_t id = 0;
            const PreloadedCategory pre{w[3].c_str(), image.data(), static_cast<uint32_t>(image.size()), &id};
            RegisterPreloadedCategoryCommand command(&pre);
            // Both are required: an accepted command that leaves id at 0 counts as a failure, and
            // the name is not recorded.
            ok = body_->Execute(&command) && id != 0;
            if (ok)
                names_[w[1]] = id;
        }
        else if (c == "unload")
        {
            // The entry in names_ stays, so later lines using this name still send the old id.
            UnloadCategoryCommand command(Name(w[1]));
            ok = body_->Execute(&command);
        }
        else if (c == "suffix")
        {
            SetSoundDataSuffixCommand command(w.size() > 1 ? w[1].c_str() : "");
            ok = body_->Execute(&command);
        }
        else if (c == "position")
        {
            TbVector3 p, v;
            PlayVector(w[2], &p);
            if (w.size() > 3)
                PlayVector(w[3], &v);
            // Without a fourth word the velocity is passed as null rather than as a vector.
            ok = body_->SetSoundPosition(Var(w[1]), &p, w.size() > 3 ? &v : nullptr) != 0;
        }
        else if (c == "control")
        {
            uint32_t id = 0, value = 0;
            PlayUnsigned(w[2], 255, &id);
            PlayUnsigned(w[3], 0xFFFFFFFF, &value);
            ok = body_->SetSoundControl(Var(w[1]), id, value) != 0;
        }
        else if (c == "volume")
        {
            double scale = 0;
            tool::ParseDouble(w[2], &scale);
            SetSoundVolumeCommand command(static_cast<float>(scale), Var(w[1]));
            ok = body_->Execute(&command);
        }
        else if (c == "pause")
        {
            PauseSoundCommand command(Var(w[1]));
            ok = body_->Execute(&command);
        }
        else if (c == "resume")
        {
            ResumeSoundCommand command(Var(w[1]));
            ok = body_->Execute(&command);
        }
        else if (c == "stop")
        {
            StopSoundCommand command(Var(w[1]));
            ok = body_->Execute(&command);
        }
        else if (c == "listener")
        {
            uint32_t index = 0, count = 0;
            PlayUnsigned(w[1], 0xFFFFFFFF, &index);
            PlayUnsigned(w[2], 0xFFFFFFFF, &count);
            TbVector3 p, f, t, v;
            PlayVector(w[3], &p);
            PlayVector(w[4], &f);
            PlayVector(w[5], &t);
            if (w.size() > 6)
                PlayVector(w[6], &v);
            ok = body_->SetListener(index, count, &p, &f, &t, &v);
        }
        // Shared result line for the commands that did not return earlier; a command matching no
        // branch ends up here with ok=0.
        std::printf("%s %s ok=%d\n", c.c_str(), w.size() > 1 ? w[1].c_str() : "", ok ? 1 : 0);
    }

private:
    uint32_t Var(const std::string& name) const
    {
        // Uses find, not operator[], so asking for an unknown name yields 0 without adding an
        // entry.
        auto it = vars_.find(name);
        return it == vars_.end() ? 0 : it->second;
    }
    uint32_t Name(const std::string& name) const
    {
        auto it = names_.find(name);
        return it == names_.end() ? 0 : it->second;
    }
    static void Print(const char* what, const std::string& var, uint32_t handle)
    {
        std::printf("%s %s handle=0x%08X\n", what, var.c_str(), handle);
    }

    // Borrowed: AudioToolPlay releases the body, and Run must not be called after that.
    TbAudioBody* body_;
    std::map<std::string, uint32_t> vars_;
    std::map<std::string, uint32_t> names_;
    std::vector<std::vector<uint8_t>> images_;
};

} // namespace

// Checks the options and parses the script before starting output or the file system, so bad input
// returns with nothing to undo. It then alternates game frames with engine passes until enough
// audio has been played, tears down in a fixed order and writes the WAV file.
int AudioToolPlay(const tool::Args& args)
{
    const std::string* data = args.Value("--data");
    const std::string* scriptPath = args.Value("--script");
    const std::string* out = args.Value("--out");
    if (data == nullptr || scriptPath == nullptr || out == nullptr)
        return tool::UsageError("play needs --data DIR, --script FILE and --out FILE.wav");
    uint32_t frameMs = 30;
    // The frame loop does frameMs / 10 passes, so 30 gives 3; a value like 25 would lose 5 ms per
    // frame and let the script clock drift from the audio.
    if (const std::string* t = args.Value("--frame"))
        if (!PlayUnsigned(*t, 10000, &frameMs) || frameMs == 0 || frameMs % 10 != 0)
            return tool::BadValue("--frame", *t, "a multiple of 10 milliseconds");
    sndtool::PlaySettings play;
    if (const int status = ReadRateOption(args, play); status != tool::kExitOk)
        return status;
    // Negative means not given; the length is then worked out from the script below.
    double seconds = -1;
    if (const std::string* t = args.Value("--seconds"))
        if (!tool::ParseDouble(*t, &seconds) || seconds <= 0 || seconds > 600)
            return tool::BadValue("--seconds", *t, "seconds of more than 0 up to 600");
    const std::string root = args.Value("--root") ? *args.Value("--root") : "Audio\\";
    g_log.on = args.Has("--log");

    std::vector<uint8_t> text;
    if (!tool::ReadWholeFile(*scriptPath, &text))
        return tool::SystemError(*scriptPath, errno);
    std::vector<PlayLine> lines;
    std::string why;
    if (!ParsePlayScript(std::string(text.begin(), text.end()), &lines, &why))
        return tool::UsageError(*scriptPath + ":" + why);
    // A stable sort keeps lines with the same time in script order, so a register stays ahead of a
    // play that depends on it.
    std::stable_sort(lines.begin(), lines.end(),
                     [](const PlayLine& a, const PlayLine& b) { return a.at < b.at; });
    if (seconds < 0)
        seconds = (lines.empty() ? 0 : lines.back().at / 1000.0) + 2.0;

    std::error_code ec;
    // With the error_code overload a missing path gives false instead of throwing.
    if (!std::filesystem::is_directory(*data, ec))
        return tool::FileError(*data, "not a folder");

    sndtool::PlaySession session(play);
    session.startOutput();
    FILESYS_init(64, 0, 64);
    std::string dataRoot = std::filesystem::absolute(*data, ec).lexically_normal().string();
    // The normalised path keeps a trailing slash if --data had one, so one is added just when it
    // is missing.
    if (dataRoot.empty() || dataRoot.back() != '/')
        dataRoot += '/';
    host::FilesSetDataRoot(dataRoot);

    // Must outlive the body and the library memory, both of which are shut down before this
    // function returns.
    std::vector<uint8_t> block(kLibraryMemory + 16);
    uint8_t* base = block.data() + ((16 - (reinterpret_cast<uintptr_t>(block.data()) & 15)) & 15);
    AudioBodyConfig bodyConfig;
    bodyConfig.memorySize = kLibraryMemory;
    bodyConfig.memory = base;
    TbAudioBody* body = nullptr;
    // Installed before the body exists so that events during its creation are caught as well; the
    // failure path below has to remove them again.
    TbSetPlaceHolderObservers(OnVoice, OnSegment);
    if (!CreateAudioBody(root.c_str(), &body, &bodyConfig))
    {
        TbSetPlaceHolderObservers(nullptr, nullptr);
        FILESYS_shutdown();
        return tool::Failure("the audio body could not be created");
    }
    // Sent ahead of the script, so a suffix line there can still replace it.
    SetSoundDataSuffixCommand suffix("");
    body->Execute(&suffix);

    Session s(body);
    // Counts audio frames, unlike frame below, which counts game updates: 2 seconds at a rate of
    // 48000 would be 96000.
    const uint64_t frames = static_cast<uint64_t>(std::llround(seconds * session.rate()));
    size_t next = 0;
    uint32_t frame = 0;
    int voicesPeak = 0;
    while (session.played() < frames + 1)
    {
        // A line runs in the first frame at or after its time: with 30 ms frames, one due at 70
        // waits for frame 3 at 90. Due lines run before the update, so that update already sees
        // their effect.
        const uint32_t now = frame * frameMs;
        while (next < lines.size() && lines[next].at <= now)
            s.Run(lines[next++]);
        UpdateCommand update;
        body->Execute(&update);
        const AudioPlaceHlderLst& list = *body->PlaceHolderList();
        voicesPeak = std::max(voicesPeak, list.ActiveVoices());
        // Prints events from the commands and the update ahead of the frame summary; the flush
        // after the passes prints theirs behind it.
        g_log.Flush();
        if (g_log.on)
            std::printf("frame=%u t=%u used=%d audible=%d voices=%d started=%d\n", frame, now, list.Used(),
                        list.Audible(), list.ActiveVoices(), list.StartedVoices());
        const auto* module = static_cast<VeskModule*>(body->SoundManager()->GetModule());
        for (uint32_t pass = 0; pass < frameMs / 10; ++pass)
        {
            // Asked again for every pass, so a stream that starts or ends during one step is
            // noticed by the next. A negative number means there is none, and the step gets a null
            // reader.
            const int32_t stream = module->ModuleStream();
            session.step(stream >= 0 ? SNDSTRM_reader(stream) : nullptr);
        }
        g_log.Flush();
        ++frame;
    }
    // Read before Release, because the list is reached through the body.
    const int placeholdersPeak = body->PlaceHolderList()->Peak();
    body->Release();
    // Releasing the body can still trigger observers, so this last flush comes after it.
    g_log.Flush();
    TbSetPlaceHolderObservers(nullptr, nullptr);
    // Counters and live count are taken after the body is released but before the memory shutdown,
    // so leaks reports what the body left allocated.
    const AudioMemoryCounters counters = GetAudioMemoryCounters();
    const int leaks = AudioLiveCount();
    AudioMemoryShutdown();
    TbLoadQueueReset();
    FILESYS_shutdown();
    int status = session.write(*out, frames);
    // Any write error becomes the tool's own failure code; --stats still prints afterwards.
    if (status != 0)
        status = tool::kExitFailed;
    if (args.Has("--stats"))
        std::printf("placeholders_peak=%d voices_peak=%d asserts=%u allocs=%u frees=%u leaks=%d "
                    "first_voice_frame=%lld\n",
                    placeholdersPeak, voicesPeak, TbDebug::AssertCount(), counters.allocs, counters.frees,
                    leaks, static_cast<long long>(sndtool::PlaySession::firstVoiceFrame()));
    return status;
}
