// audiotool map and voice: the library set up as the game's body sets it up, on the null device.
#include "AudioDev/Library/Shared/DDLayer/MapStreamer.h"
#include "AudioDev/Library/Shared/Engine/TbDebug.h"
#include "AudioDev/Library/Shared/Engine/TbLock.h"
#include "AudioDev/Library/Shared/Engine/TbSoundManager.h"
#include "AudioDev/Library/Shared/HEAP/Heap.h"
#include "AudioDev/Library/Shared/Modules/Vesk/VeskModule.h"
#include "AudioDev/Library/Shared/Modules/Vesk/VeskStream.h"
#include "AudioTool.h"
#include "Host/Files.h"
#include "LowLevel/File.h"
#include "PlaySession.h"
#include "SoundEngine/SndBank.h"
#include "SoundEngine/SndStrm.h"
#include "ToolMessages.h"
#include "ToolFiles.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <mutex>
#include <sstream>
#include <vector>

namespace
{

// Size in bytes of the block handed to AudioMemorySetup. Start allocates 16 bytes more, so the
// base can move up to a 16-byte boundary and still have this many bytes behind it.
constexpr uint32_t kLibraryMemory = 0x5E7000;

// Splits the text at its commas and takes exactly three numbers: "1,0,-2.5" passes, "1,2" and
// "1,2,3,4" are refused. The target is written only once all three have parsed, so a refused text
// leaves the old vector in place.
bool ParseVector(const std::string& text, TbVector3* out)
{
    std::istringstream in(text);
    std::string x, y, z, rest;
    if (!std::getline(in, x, ',') || !std::getline(in, y, ',') || !std::getline(in, z, ',') ||
        std::getline(in, rest))
        return false;
    double a, b, c;
    if (!tool::ParseDouble(x, &a) || !tool::ParseDouble(y, &b) || !tool::ParseDouble(z, &c))
        return false;
    *out = {static_cast<float>(a), static_cast<float>(b), static_cast<float>(c)};
    return true;
}

// The folder as the body resolves it: absolute ("X:\", "X:/" or two leading slashes) or under the root.
std::string FolderPath(const std::string& root, const std::string& folder)
{
    // The size tests come first so that the index tests never read past the end. "X:" or "X:sub"
    // without a slash after the colon counts as relative.
    const bool absolute =
        (folder.size() > 2 && folder[1] == ':' && (folder[2] == '\\' || folder[2] == '/')) ||
        (folder.size() > 1 && (folder[0] == '\\' || folder[0] == '/') &&
         (folder[1] == '\\' || folder[1] == '/'));
    // Nothing is put between the two parts, so the root has to end in its own slash, as the
    // default of Start does.
    return absolute ? folder : root + folder;
}

// The library, its sound manager and one category, set up and torn down as the body does.
class Library
{
public:
    // Only a reference to the options is kept, so they must outlive this object.
    explicit Library(const tool::Args& args) : args_(args) {}
    // Makes every early return of a caller tear the library down. Finish can be repeated, so an
    // explicit call before this one does no harm.
    ~Library() { Finish(); }

    // 0, or the exit status with its message printed.
    int Start(const sndtool::PlaySettings& play)
    {
        // The channels are switched on ahead of the rest, so they are already in force while the
        // library is set up below.
        const std::string* channels = args_.Value("--print-channels");
        if (channels)
        {
            std::istringstream in(*channels);
            std::string word;
            while (std::getline(in, word, ','))
            {
                uint64_t n = 0;
                if (!tool::ParseUnsigned(word, 8, &n))
                    return tool::BadValue("--print-channels", *channels, "channel numbers 0 to 8");
                TbDebug::SetChannel(static_cast<int>(n), true);
            }
        }
        const std::string data = args_.Value("--data") ? *args_.Value("--data") : ".";
        // With an error code the check gives false for a path that can't be read instead of
        // throwing.
        std::error_code ec;
        if (!std::filesystem::is_directory(data, ec))
            return tool::FileError(data, "not a folder");
        // The session is started before the library exists and isn't destroyed by Finish, because
        // voice writes its output file from it after the teardown.
        session_ = std::make_unique<sndtool::PlaySession>(play);
        session_->startOutput();
        FILESYS_init(64, 0, 64);
        // The data root is made absolute and ends in a slash. On an error absolute gives an empty
        // path, and the empty test keeps back() from being called on an empty string.
        std::string root = std::filesystem::absolute(data, ec).lexically_normal().string();
        if (root.empty() || root.back() != '/')
            root += '/';
        host::FilesSetDataRoot(root);
        // From here on Finish has a file system to shut down, even if a later step of Start fails.
        files_ = true;

        block_.assign(kLibraryMemory + 16, 0);
        // Moves the base up to the next multiple of 16: an address ending in 8 gives (16 - 8) & 15
        // = 8 bytes to skip, one ending in 0 gives 16 & 15 = 0. At most 15 bytes are skipped,
        // which the 16 spare ones cover.
        uint8_t* base = block_.data() + ((16 - (reinterpret_cast<uintptr_t>(block_.data()) & 15)) & 15);
        if (!AudioMemorySetup(base, kLibraryMemory))
            return tool::Failure("library memory refused");
        // Set only after the setup succeeded, since Finish reads the library's memory counters
        // when it sees this flag.
        memory_ = true;
        const std::string* suffix = args_.Value("--suffix");
        TbSetSoundDataSuffix(suffix ? suffix->c_str() : "");

        // The scope lasts until Start returns, so creating the manager, Init, the root path and
        // SetCurrent all happen within it.
        TbLockScope lock;
        manager_ = AudioNew<TbSoundManager>("TbAudioBody::mpSoundManager", 1);
        TbSoundSettings s;
        s.voiceCount = 64;
        // The voice count is paired with its bit in valid, the same pattern the voice record
        // follows for its fields.
        s.valid |= TbSettingsBit::kVoiceCount;
        s.features = 0x4 | 0x8;
        if (manager_ == nullptr || !manager_->Init(&s))
        {
            if (manager_)
                manager_->Release();
            // Cleared so that Finish skips the release of maps and of a manager that never became
            // current. The memory and file parts are still torn down there.
            manager_ = nullptr;
            return tool::Failure("the sound manager did not start", 3);
        }
        // Kept in a member because Register builds the category's path from it later.
        root_ = args_.Value("--root") ? *args_.Value("--root") : "Audio\\";
        if (!manager_->SetRootPath(root_.c_str()))
            return tool::BadValue("--root", root_, "a path of at most 255 characters");
        // Done last, when the manager is started and has its root path. Finish undoes it before it
        // releases the manager.
        TbSoundManager::SetCurrent(manager_);
        return 0;
    }

    // Registers the category: 0, or the exit status with the reason printed.
    int Register()
    {
        const std::string* folder = args_.Value("--folder");
        const std::string* name = args_.Value("--name");
        const std::string* preloaded = args_.Value("--preloaded");
        // The two null tests are equal when both options are given or neither is, so this demands
        // exactly one of them. The folder is needed either way.
        if (folder == nullptr || (name == nullptr) == (preloaded == nullptr))
            return tool::UsageError("give --folder F with --name N or --preloaded FILE");
        TbMapStreamer& ms = TbMapStreamer::Instance();
        bool ok = false;
        std::string what;
        if (preloaded)
        {
            // The file is read into a member, so the pointer passed to RegisterPreloaded stays
            // good for as long as this object lives. The folder goes along as typed, without
            // FolderPath.
            if (!tool::ReadWholeFile(*preloaded, &image_))
                return tool::SystemError(*preloaded, errno);
            what = *preloaded;
            ok = ms.RegisterPreloaded(folder->c_str(), image_.data(), static_cast<uint32_t>(image_.size()),
                                      &id_);
        }
        else
        {
            const std::string path = FolderPath(root_, *folder);
            // Serves only the message below if the registration is refused; the call itself gets
            // path and name apart.
            what = path + *name;
            ok = ms.RegisterCatagory(path.c_str(), name->c_str(), &id_);
        }
        if (!ok)
            return tool::Refused(what, "the category could not be registered");
        // Banks load one step per frame.
        for (int i = 0; i < 1000 && TbLoadQueueCount() > 0; ++i)
            Frame();
        return 0;
    }

    // Advances everything by one step: first the manager's update, then the audio session. It
    // needs the manager and session that Start makes, so it can't be called after Finish.
    void Frame()
    {
        UpdateModuleCommand update;
        manager_->RunLocked(update);
        // Streamed-bank reads finish before the engine is served, so runs repeat exactly.
        const int32_t stream = static_cast<VeskModule*>(manager_->GetModule())->ModuleStream();
        // A negative stream number means the module has no stream, and the session is then stepped
        // without a reader.
        session_->step(stream >= 0 ? SNDSTRM_reader(stream) : nullptr);
    }

    // Looks the category up by id on each call, so the result is meaningful only between Register
    // and Finish. Callers test it for null where a failed lookup matters.
    CCategoryContainer* Category() const { return TbMapStreamer::Instance().Category(id_); }
    TbSoundManager* Manager() const { return manager_; }
    // Valid once Start has passed its data folder check, and still valid after Finish.
    sndtool::PlaySession& Session() { return *session_; }

    // Releases everything; afterwards the counters are final.
    void Finish()
    {
        // The order matters: maps are released while their manager is still alive and current,
        // then the current pointer is cleared, and only then does the manager go, so nobody can
        // reach it through the current pointer afterwards.
        if (manager_)
        {
            TbMapStreamer::Instance().ReleaseAll();
            TbSoundManager::SetCurrent(nullptr);
            manager_->Release();
            manager_ = nullptr;
        }
        // Read after the manager is gone, so the live count shows what the teardown left behind.
        // The finished flag keeps the first reading when Finish runs again.
        if (memory_ && !finished_)
        {
            const AudioMemoryCounters c = GetAudioMemoryCounters();
            allocs_ = c.allocs;
            frees_ = c.frees;
            leaks_ = AudioLiveCount();
            peak_ = AudioHeap().GetStats().peak;
            finished_ = true;
        }
        // The file system goes last, after the manager that was set up on top of it.
        if (files_)
        {
            FILESYS_shutdown();
            files_ = false;
        }
    }

    // Ends the library before printing, because the counters are taken in Finish. Anything that
    // needs the manager or the category has to be done before this call.
    void PrintStats(bool voice)
    {
        Finish();
        if (voice)
            std::printf("first_voice_frame=%lld\n",
                        static_cast<long long>(sndtool::PlaySession::firstVoiceFrame()));
        std::printf("asserts=%u\n", TbDebug::AssertCount());
        std::printf("allocs=%u frees=%u leaks=%d\n", allocs_, frees_, leaks_);
        std::printf("heap_peak=%u\n", peak_);
    }
    // Stays true after Finish and also when Start failed at a later step, so statistics can be
    // printed for a failed run too.
    bool MemoryReady() const { return memory_; }

private:
    const tool::Args& args_;
    std::unique_ptr<sndtool::PlaySession> session_;
    // Backs the library's memory and must not be resized after Start, as the library holds a
    // pointer into it. Members are destroyed after the destructor's body, so the block outlives
    // the Finish call made there.
    std::vector<uint8_t> block_;
    std::vector<uint8_t> image_;
    TbSoundManager* manager_ = nullptr;
    std::string root_ = "Audio\\";
    uint32_t id_ = 0;
    // Each flag records a stage that Start reached, or that Finish completed, so a partly started
    // library is undone only as far as it got.
    bool files_ = false, memory_ = false, finished_ = false;
    uint32_t allocs_ = 0, frees_ = 0, peak_ = 0;
    int leaks_ = 0;
};

const char* FormName(CCategoryContainer::Form f)
{
    switch (f)
    {
        case CCategoryContainer::Form::Combined:
            return "combined";
        case CCategoryContainer::Form::Separate:
            return "separate";
        default:
            return "preloaded";
    }
}

// Prints one line of key=value pairs for the category, then one for each bank and, where there are
// groups, for each sound, variant, sample reference and link. It has to run before Finish, which
// releases the category.
void Dump(CCategoryContainer& c)
{
    TbMapStreamer& ms = TbMapStreamer::Instance();
    std::printf("category id=%u key=%s form=%s version=%u one_to_one=%d banks=%d sounds=%u\n", c.Id(),
                c.Key(), FormName(c.GetForm()), c.Version(), c.OneToOne() ? 1 : 0, c.BankCount(),
                c.SoundCount());
    for (int i = 0; i < c.BankCount(); ++i)
    {
        // The category holds slot numbers, not banks, so each is looked up in the streamer. A slot
        // without a container prints no line.
        const CBankContainer* b = ms.BankContainer(static_cast<uint32_t>(c.BankSlot(i)));
        if (b == nullptr)
            continue;
        const bool streamed = (b->flags & 0x2) != 0;
        int samples = 0;
        // The sample count comes from whichever of the two bank classes this is. A dynamic_cast of
        // a null pointer gives null, so a container without a bank falls through both and prints
        // samples=0.
        if (auto* sync = dynamic_cast<const Bank::CSyncBank*>(b->bank))
            samples = sync->PatchCount();
        else if (auto* srm = dynamic_cast<const Bank::CSRMBank*>(b->bank))
            samples = static_cast<int>(srm->Count());
        std::printf("bank slot=%d name=%s flags=0x%02X kind=%s file=%s loaded=%d samples=%d\n", b->slot,
                    b->name.c_str(), b->flags, streamed ? "streamed" : "memory", b->fileName.c_str(),
                    b->bank && b->bank->Loaded() ? 1 : 0, samples);
    }
    // Here the report ends after the banks for a one-to-one category or one without groups. The
    // count test also guarantees that group 0 below exists.
    if (c.OneToOne() || c.Groups() == nullptr || c.GroupCount() == 0)
        return;
    const TbGroup& g = c.Groups()[0];
    for (uint32_t s = 0; s < g.soundCount; ++s)
    {
        const TbSound& sound = g.sounds[s];
        std::printf("sound id=%u priority=%u flags=0x%04X control=%u variants=%u\n", sound.id, sound.priority,
                    sound.flags, sound.control & 0xFF, sound.variantCount);
        for (uint32_t v = 0; v < sound.variantCount; ++v)
        {
            // Variants are stored from 0 but printed from 1. Each control shows its low byte in
            // decimal and its targets in hex, so 3 with 0x10 prints as 3:0x10.
            const TbVariant& var = sound.variants[v];
            std::printf(
                "variant sound=%u index=%u volume=%u-%u pitch=%d-%d delay=%u-%u pan=%u-%u control_a=%u:0x%X "
                "control_b=%u:0x%X weight=%u distance=%.1f refs=%u links=%u\n",
                sound.id, v + 1, var.volumeMin, var.volumeMax, var.pitchMin, var.pitchMax, var.delayMin,
                var.delayMax, var.panMin, var.panMax, var.controlA & 0xFF, var.targetsA, var.controlB & 0xFF,
                var.targetsB, var.weight, static_cast<double>(var.distance), var.refCount, var.linkCount);
            for (uint32_t r = 0; r < var.refCount; ++r)
                std::printf("ref sound=%u variant=%u sample=%u threshold=%u bank_slot=%u\n", sound.id, v + 1,
                            var.refs[r].sample, var.refs[r].threshold, var.refs[r].bankSlot);
            // The target is a stored variant index, raised by one to match the printed variant
            // numbers: a stored 0 prints as target=1.
            for (uint32_t l = 0; l < var.linkCount; ++l)
                std::printf("link sound=%u variant=%u target=%u range=%u-%u\n", sound.id, v + 1,
                            var.links[l].target + 1, var.links[l].low, var.links[l].high);
        }
    }
}

// The scripted owner of a library stream: the samples of --sequence in order, every request noted.
struct SequenceOwner final : ITbStreamOwner
{
    struct Item
    {
        uint32_t sample;
        Bank::CBank* bank;
    };
    std::vector<Item> items;
    // Starts at 1 because PlayVoice starts item 0 itself as the voice's first sample.
    size_t next = 1;
    // Guards the lines alone. It isn't recursive, so a caller of Note must not hold it already.
    std::mutex lock;
    std::vector<std::string> lines;
    // Null until StartVoice has returned and PlayVoice has looked the stream up. Requests made
    // before then are noted with consumed=0 and half=0.
    CVeskStream* stream = nullptr;

    // Samples are numbered from 1 and the bank's entries from 0, so sample 5 is looked up as entry
    // 4. A missing bank or a failed lookup gives 0 frames.
    static uint32_t Frames(const Item& item)
    {
        SNDSAMPLEINFO info{};
        SNDFORMAT f{};
        if (item.bank == nullptr ||
            SNDBANK_patchinfo(item.bank->Handle(), static_cast<int32_t>(item.sample) - 1, &f, nullptr,
                              &info) < 0)
            return 0;
        return info.frames;
    }
    void Note(const std::string& line)
    {
        std::lock_guard<std::mutex> g(lock);
        lines.push_back(line);
    }
    // Hands out the items in order and notes each request before deciding. With three items the
    // first two calls return items 1 and 2; the third notes index=3 and returns false, leaving the
    // outputs untouched.
    bool NextSegment(uint32_t* sample, Bank::CBank** bank) override
    {
        const long long consumed = stream ? stream->AskedAt() : 0;
        const unsigned half = stream ? stream->Half() : 0;
        Note("next_segment index=" + std::to_string(next) + " consumed=" + std::to_string(consumed) +
             " half=" + std::to_string(half));
        if (next >= items.size())
            return false;
        const Item& item = items[next];
        Note("segment index=" + std::to_string(next) + " sample=" + std::to_string(item.sample) +
             " frames=" + std::to_string(Frames(item)));
        ++next;
        *sample = item.sample;
        *bank = item.bank;
        return true;
    }
    // The end of the list is told through the false result of NextSegment instead.
    bool AtEndOfSequence() override { return false; }
};

} // namespace

// Starts the library with default play settings, registers the category and dumps it. Without
// --stats the destructor does the teardown.
int AudioToolMap(const tool::Args& args)
{
    Library library(args);
    sndtool::PlaySettings play;
    int status = library.Start(play);
    if (status == 0)
    {
        status = library.Register();
        if (status == 0 && library.Category())
            Dump(*library.Category());
    }
    // Comes after the dump because PrintStats releases the category. It runs after a failure too,
    // provided the library memory was set up.
    if (library.MemoryReady() && args.Has("--stats"))
        library.PrintStats(false);
    return status;
}

namespace
{

// The listener the voice is heard by.
struct Listener
{
    TbVector3 position;
    // Unless --front and --top say otherwise, the listener looks along +Z with +Y up.
    TbVector3 front{0, 0, 1};
    TbVector3 top{0, 1, 0};
    TbVector3 velocity;
};

// The voice record and the listener from voice's options; 0 or the wrong-use status.
int ReadVoiceRecord(const tool::Args& args, TbVoiceParams& record, Listener& listener)
{
    struct VectorOption
    {
        const char* name;
        TbVector3* into;
    };
    // Each option is tied to the vector it fills. One that isn't given leaves its vector as it
    // was, and the first bad text ends the reading.
    for (const VectorOption& v : {VectorOption{"--position", &record.position},
                                  {"--velocity", &record.velocity},
                                  {"--listener", &listener.position},
                                  {"--front", &listener.front},
                                  {"--top", &listener.top},
                                  {"--listener-velocity", &listener.velocity}})
        if (const std::string* text = args.Value(v.name))
            if (!ParseVector(*text, v.into))
                return tool::BadValue(v.name, *text, "three numbers X,Y,Z");
    if (const std::string* text = args.Value("--volume"))
    {
        double f = 0;
        if (!tool::ParseDouble(*text, &f))
            return tool::BadValue("--volume", *text, "a number");
        record.volume = static_cast<float>(f);
        // The valid bit marks the volume as supplied. It is set only when the option is given, as
        // with the pitch below.
        record.valid |= TbVoiceValid::kVolume;
    }
    if (const std::string* text = args.Value("--pitch"))
    {
        int64_t steps = 0;
        if (!tool::ParseSigned(*text, -960, 960, &steps))
            return tool::BadValue("--pitch", *text, "steps of -960 to 960");
        record.pitchSteps = static_cast<int32_t>(steps);
        record.valid |= TbVoiceValid::kPitch;
    }
    // Decides between two kinds of voice: one placed in space, or one with a plain pan. --range
    // and --doppler are read only for the first, --pan only for the second.
    if (args.Has("--position"))
    {
        record.valid |= TbVoiceValid::kPosition;
        if (const std::string* text = args.Value("--range"))
        {
            const size_t colon = text->find(':');
            double lo = 0, hi = 0;
            // The colon test has to come first, because npos + 1 would wrap to 0. "1:50" gives 1
            // and 50, while "5:5" is refused since the maximum must be larger.
            if (colon == std::string::npos || !tool::ParseDouble(text->substr(0, colon), &lo) ||
                !tool::ParseDouble(text->substr(colon + 1), &hi) || hi <= lo)
                return tool::BadValue("--range", *text, "MIN:MAX with MIN below MAX");
            record.minDistance = static_cast<float>(lo);
            record.maxDistance = static_cast<float>(hi);
            record.valid |= TbVoiceValid::kRange;
        }
        if (args.Has("--doppler"))
            record.flags |= TbVoiceFlag::kDoppler;
    }
    else
    {
        record.flags |= TbVoiceFlag::kNonPositional;
        // The middle of the 0 to 1 range, used when --pan is absent. The pan's valid bit is set in
        // either case.
        record.pan = 0.5f;
        if (const std::string* text = args.Value("--pan"))
        {
            double f = 0;
            if (!tool::ParseDouble(*text, &f) || f < 0 || f > 1)
                return tool::BadValue("--pan", *text, "a fraction of 0 to 1");
            record.pan = static_cast<float>(f);
        }
        record.valid |= TbVoiceValid::kPan;
    }
    return tool::kExitOk;
}

// The samples voice plays: "N" or "N@K", K the map's bank number; 0 or the wrong-use status.
int ReadWanted(const tool::Args& args, const std::string* sampleText, const std::string* sequenceText,
               std::vector<std::pair<uint32_t, uint32_t>>& wanted)
{
    // Exactly one of the two texts must be non-null, which AudioToolVoice checks beforehand; the
    // other branch dereferences sequenceText without a test.
    if (sampleText)
    {
        uint64_t n = 0, k = 1;
        if (!tool::ParseUnsigned(*sampleText, 0xFFFFFF, &n))
            return tool::BadValue("--sample", *sampleText, "a sample number");
        if (const std::string* bankText = args.Value("--bank"))
            if (!tool::ParseUnsigned(*bankText, 12, &k) || k == 0)
                return tool::BadValue("--bank", *bankText, "a bank number of 1 to 12");
        wanted.push_back({static_cast<uint32_t>(n), static_cast<uint32_t>(k)});
    }
    else
    {
        std::istringstream in(*sequenceText);
        std::string word;
        while (std::getline(in, word, ','))
        {
            // "12,7@3" gives the pairs (12, 1) and (7, 3), as the bank is 1 unless named. Without
            // an '@' the position is npos and substr takes the whole word.
            const size_t at = word.find('@');
            uint64_t n = 0, k = 1;
            if (!tool::ParseUnsigned(word.substr(0, at), 0xFFFFFF, &n) || n == 0 ||
                (at != std::string::npos && (!tool::ParseUnsigned(word.substr(at + 1), 12, &k) || k == 0)))
                return tool::BadValue("--sequence", *sequenceText, "samples N or N@K separated by commas");
            wanted.push_back({static_cast<uint32_t>(n), static_cast<uint32_t>(k)});
        }
        // Keeps the list from being empty, which PlayVoice relies on when it takes its first
        // entry.
        if (wanted.empty())
            return tool::BadValue("--sequence", *sequenceText, "at least one sample");
    }
    return tool::kExitOk;
}

// Starts the voice on the registered library with the listener in place, prints its values and
// runs the session for the seconds asked (by default the samples' length and half a second, five
// seconds for a streamed bank); frames receives the frames to write.
int PlayVoice(Library& library, TbVoiceParams& record, Listener& listener,
              const std::vector<std::pair<uint32_t, uint32_t>>& wanted, bool sequence, double seconds,
              SequenceOwner& owner, uint64_t& frames)
{
    int status = 0;
    uint32_t voice = 0;
    // Both references need Start and Register to have succeeded, and hold only until Finish.
    TbSoundManager& m = *library.Manager();
    CCategoryContainer& c = *library.Category();
    // The listener is placed before the values are computed and the voice is started, so both work
    // from it.
    m.SetListeners(1, &listener.position, &listener.front, &listener.top, &listener.velocity);
    double length = 0;
    for (const auto& [n, k] : wanted)
    {
        // Bank numbers count from 1, hence the test against the count itself and the minus one
        // below.
        if (static_cast<int>(k) > c.BankRefCount())
        {
            status = tool::UsageError("the category has no bank " + std::to_string(k));
            break;
        }
        const uint32_t slot = static_cast<uint32_t>(c.BankRef(static_cast<int>(k) - 1));
        // Items are added in the order of wanted, so index 0 is the same sample in both lists.
        owner.items.push_back({n, m.GetOrLoadBank(slot, true)});
        // Lengths come in milliseconds: 1500 adds 1.5 seconds. Sample 0, which --sample lets
        // through, adds nothing.
        length += n ? m.GetSampleLength(slot, n) / 1000.0 : 0;
    }
    if (status == 0)
    {
        record.sample = wanted[0].first;
        record.bank = owner.items[0].bank;
        const bool streamed = record.bank && !record.bank->InMemory();
        // A negative value means that no length was asked for. Two samples in memory of 1.2 and
        // 0.8 seconds then run for 2.5 seconds.
        if (seconds < 0)
            seconds = streamed ? 5.0 : length + 0.5;
        if (sequence)
        {
            record.owner = &owner;
            record.valid |= TbVoiceValid::kOwner;
        }
        // The values to print are computed on a copy, so the record passed to StartVoice is the
        // one built here.
        TbVoiceParams shown = record;
        const TbVoiceValues v = static_cast<VeskModule*>(m.GetModule())->Compute(shown);
        // Noted before the voice starts, so that segment 0 comes ahead of any request the stream
        // makes.
        if (sequence)
            owner.Note("segment index=0 sample=" + std::to_string(record.sample) +
                       " frames=" + std::to_string(SequenceOwner::Frames(owner.items[0])));
        m.StartVoice(record, &voice);
        if (voice == 0)
            status = tool::Failure("StartVoice failed");
        else
            std::printf("voice id=%u volume=%d pan=%d elevation=%d pitch=0x%X\n", voice, v.volume, v.pan,
                        v.elevation, v.pitch);
    }
    if (status == 0)
    {
        // The engine lock is held while the stream is looked up. Voice ids count from 1, with 0
        // meaning failure, and the lookup counts from 0.
        SND_lock();
        owner.stream = VeskStream_Find(static_cast<int32_t>(voice) - 1);
        SND_unlock();
        // At 48000 Hz, 2.5 seconds make 120000 frames. The loop runs until at least one frame more
        // than that has been played.
        frames = static_cast<uint64_t>(std::llround(seconds * library.Session().rate()));
        while (library.Session().played() < frames + 1)
            library.Frame();
        library.Manager()->GetModule()->StopVoice(voice);
    }
    return status;
}

} // namespace

// Without the option the rate in play stays as it was. The lower bound has its own test because
// ParseUnsigned takes only an upper one.
int ReadRateOption(const tool::Args& args, sndtool::PlaySettings& play)
{
    if (const std::string* rate = args.Value("--rate"))
    {
        uint64_t hz = 0;
        if (!tool::ParseUnsigned(*rate, 48000, &hz) || hz < 8000)
            return tool::BadValue("--rate", *rate, "a rate of 8000 to 48000 Hz");
        play.rate = static_cast<uint32_t>(hz);
    }
    return tool::kExitOk;
}

// Reads and checks the options before the library is built, so a wrong use ends without any setup.
// Then it starts, registers, plays, tears down, prints the notes and writes the output file, in
// that order.
int AudioToolVoice(const tool::Args& args)
{
    const std::string* out = args.Value("--out");
    if (out == nullptr)
        return tool::UsageError("voice needs --out FILE.wav");
    const std::string* sampleText = args.Value("--sample");
    const std::string* sequenceText = args.Value("--sequence");
    if ((sampleText == nullptr) == (sequenceText == nullptr))
        return tool::UsageError("give --sample N or --sequence N[@K],...");
    if (args.Has("--pan") && args.Has("--position"))
        return tool::UsageError("--pan and --position exclude each other");

    sndtool::PlaySettings play;
    if (const int status = ReadRateOption(args, play); status != tool::kExitOk)
        return status;
    play.realClock = args.Value("--clock") && *args.Value("--clock") == "real";

    TbVoiceParams record;
    Listener listener;
    if (const int status = ReadVoiceRecord(args, record, listener); status != tool::kExitOk)
        return status;
    std::vector<std::pair<uint32_t, uint32_t>> wanted;
    if (const int status = ReadWanted(args, sampleText, sequenceText, wanted); status != tool::kExitOk)
        return status;
    // Stays negative when --seconds is absent, which tells PlayVoice to choose the length.
    double seconds = -1;
    if (const std::string* text = args.Value("--seconds"))
        if (!tool::ParseDouble(*text, &seconds) || seconds <= 0 || seconds > 600)
            return tool::BadValue("--seconds", *text, "seconds of more than 0 up to 600");

    Library library(args);
    int status = library.Start(play);
    if (status == 0)
        status = library.Register();
    SequenceOwner owner;
    uint64_t frames = 0;
    if (status == 0)
        status =
            PlayVoice(library, record, listener, wanted, sequenceText != nullptr, seconds, owner, frames);
    // The owner is declared after the library and so is destroyed before it. Finishing here ends
    // the library while the owner still exists, and no more notes are expected when they are
    // printed below.
    library.Finish();
    {
        std::lock_guard<std::mutex> g(owner.lock);
        for (const std::string& line : owner.lines)
            std::printf("%s\n", line.c_str());
    }
    if (status == 0)
    {
        // Works after the teardown because the session outlives Finish. Only a run without errors
        // writes the file.
        const int written = library.Session().write(*out, frames);
        if (written != 0)
            status = tool::kExitFailed;
    }
    if (library.MemoryReady() && args.Has("--stats"))
        library.PrintStats(true);
    return status;
}
