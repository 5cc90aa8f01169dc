/*
 * Gives the game one object for playing and steering sounds, and small command objects that do the
 * rest through that object. CreateAudioBody sets the memory up, builds the body and runs Init,
 * which must succeed before the other operations have a sound manager to work with. Play turns a
 * request into a category, then a sound, then a place holder, and hands back a handle; later calls
 * look that handle up in the place-holder list and treat a missing one as a finished sound.
 * Listener data lives in the body's own arrays, which the sound manager is pointed at, so they
 * must outlive that link. Changes to place holders and listeners are made under the engine lock.
 */
#include "AudioDev/Library/Shared/DDLayer/AudioBody.h"

#include "AudioDev/Library/Shared/DDLayer/MapStreamer.h"
#include "AudioDev/Library/Shared/Engine/TbDebug.h"
#include "AudioDev/Library/Shared/Engine/TbLock.h"
#include "AudioDev/Library/Shared/Engine/TbSoundManager.h"
#include "AudioDev/Library/Shared/Modules/Vesk/VeskModule.h"
#include "SoundEngine/Snd.h"

#include <algorithm>
#include <cmath>
#include <string>

namespace
{

constexpr char kTbSourceFile[] = "DDLayer\\Dev\\AudioBody";

// Exact comparison, with no tolerance: the smallest movement counts as a change, and a vector
// holding a NaN never equals itself.
bool Same(const TbVector3& a, const TbVector3& b)
{
    return a.x == b.x && a.y == b.y && a.z == b.z;
}

// The engine lock for a scope: the place holders' fields that the engine's thread reads change
// only under it.
struct EngineLock
{
    EngineLock() { SND_lock(); }
    ~EngineLock() { SND_unlock(); }
    EngineLock(const EngineLock&) = delete;
    EngineLock& operator=(const EngineLock&) = delete;
};

} // namespace

// The characters are tested left to right so that a short string is never read past its
// terminator: folder[2] is looked at only once folder[1] is ':'. "C:\Snd" and "/snd" are absolute,
// while "Snd\Amb" and a single leading backslash are not.
bool TbIsAbsoluteFolder(const char* folder)
{
    if (folder == nullptr || folder[0] == 0)
        return false;
    auto slash = [](char c) { return c == '\\' || c == '/'; };
    if (folder[1] == ':' && slash(folder[2]))
        return true;
    return folder[0] == '/' || (slash(folder[0]) && slash(folder[1]));
}

// The memory must be set up before the first AudioNew, which draws on it. The library lock is held
// from the allocation to the end of Init and is given back on each way out.
bool CreateAudioBody(const char* root, TbAudioBody** out, const AudioBodyConfig* config)
{
    if (out == nullptr)
        return false;
    *out = nullptr;
    if (config == nullptr)
        return false;
    TbDebug::Print(0, "Assigning %dKb to the Audio Sub-System\n",
                   static_cast<int>(config->memorySize / 1024));
    if (!AudioMemorySetup(config->memory, config->memorySize))
        return false;

    TbLock::Take();
    auto* body = AudioNew<TbDerivedAudioBody>("TbDerivedAudioBody", 1);
    if (body == nullptr)
    {
        TbLock::Release();
        return false;
    }
    *out = body;
    if (body->Init(root, config))
    {
        TbLock::Release();
        return true;
    }
    TbLock::Release();
    // Release destroys the body and takes the library lock itself while it deletes the list, so
    // the lock is given back first. The pointer is dead after this call, hence the null written to
    // *out.
    body->Release();
    *out = nullptr;
    return false;
}

TbDerivedAudioBody::TbDerivedAudioBody()
{
    // Until the game sets a listener, each one looks along +z with +y up, which gives the engine a
    // valid orientation.
    for (int i = 0; i < kListeners; ++i)
    {
        fronts_[i] = {0, 0, 1};
        tops_[i] = {0, 1, 0};
    }
    // A constructor can't report a failed allocation, so Init checks this pointer and refuses to
    // go on when it is null.
    mpPlaceHolderList =
        AudioNew<AudioPlaceHlderLst>("TbAudioBody::mpPlaceHolderList", 1, AudioPlaceHlderLst::kHighPriority);
}

TbDerivedAudioBody::~TbDerivedAudioBody()
{
    // Categories and banks go while the engine module still runs: the chain head holds the
    // sound manager until its own release.
    TbMapStreamer::Instance().ReleaseAll();
    if (mpSoundManager)
    {
        // The current manager is cleared only if it is still this body's, so another one made
        // current in the meantime stays in place.
        if (TbSoundManager::Current() == mpSoundManager)
            TbSoundManager::SetCurrent(nullptr);
        // The manager holds pointers into this body's arrays; they are taken back before the
        // arrays go, as the manager may outlive this Release if someone else holds it.
        mpSoundManager->SetListenerSource(nullptr, nullptr, nullptr);
        mpSoundManager->Release();
    }
    mpSoundManager = nullptr;
    if (mpComponents)
        mpComponents->Release();
    mpComponents = nullptr;
}

// Either allocation may fail and leave its member null. Nothing is undone here: Init tests both
// members, and the destructor releases whichever exists.
void TbDerivedAudioBody::CreateComponents()
{
    mpComponents = AudioNew<CAudioComponent>("CAudioComponent", 1);
    mpSoundManager = AudioNew<TbSoundManager>("TbAudioBody::mpSoundManager", 1);
    if (mpComponents && mpSoundManager)
        mpComponents->Attach(mpSoundManager);
}

// Builds the components, fills the settings, starts the engine module, and only then sets the root
// path and publishes the manager as current. A failure at any step returns false and leaves the
// clean-up to Release.
bool TbDerivedAudioBody::Init(const char* root, const AudioBodyConfig* config)
{
    CreateComponents();
    if (mpComponents == nullptr || mpSoundManager == nullptr || mpPlaceHolderList == nullptr ||
        config == nullptr)
        return false;
    // A setting counts when its bit in valid is raised, so each optional value is written together
    // with its bit. A zero engineValueB, a null window or a null device leaves the bit down.
    TbSoundSettings s;
    s.voiceCount = 64;
    s.valid |= TbSettingsBit::kVoiceCount;
    s.engineValueA = config->engineValueA;
    s.valid |= TbSettingsBit::kEngineValueA;
    if (config->engineValueB != 0)
    {
        s.engineValueB = config->engineValueB;
        s.valid |= TbSettingsBit::kEngineValueB;
    }
    // Bits 0x4 and 0x8 are on for every configuration and the rest are added on request. With
    // featureA and channelPreference set, the result is 0x4 + 0x8 + 0x2000 + 0x1000 = 0x300C.
    s.features = 0x4 | 0x8;
    if (config->featureA)
        s.features |= 0x2000;
    if (config->featureB)
        s.features |= 0x100;
    if (config->channelPreference)
        s.features |= 0x1000;
    if (config->window)
    {
        s.window = config->window;
        s.valid |= TbSettingsBit::kWindow;
    }
    if (config->device)
    {
        s.deviceGuid = config->device;
        s.valid |= TbSettingsBit::kDeviceGuid;
    }
    if (!mpComponents->Init(&s))
        return false;
    if (!mpSoundManager->SetRootPath(root ? root : ""))
        return false;
    mpSoundManager->SetDistanceFactor(config->distanceFactor);
    TbSoundManager::SetCurrent(mpSoundManager);
    // Addresses are passed, the count's included, so this body must not move or die while the
    // manager holds them. The destructor withdraws them.
    mpSoundManager->SetListenerSource(positions_, velocities_, &listenerCount_);
    return true;
}

// The list goes first, while the sound manager is still current and the categories still exist: a
// place holder's destructor stops its voice through the one and releases its hold on the other.
// After AudioDelete(this) no member may be touched.
bool TbDerivedAudioBody::Release()
{
    if (mpPlaceHolderList)
    {
        TbLockScope lock;
        AudioDelete(mpPlaceHolderList);
    }
    mpPlaceHolderList = nullptr;
    AudioDelete(this);
    AudioLeakReport();
    return true;
}

// The id is zeroed before the remaining checks, so a caller that ignores the result still holds
// "no category". A relative folder is appended to RootPath() as it stands, with no separator put
// between them.
bool TbDerivedAudioBody::RegisterCategory(const char* folder, const char* name, uint32_t* id)
{
    if (id == nullptr)
        return false;
    *id = 0;
    if (mpSoundManager == nullptr || folder == nullptr || name == nullptr)
        return false;
    const std::string path =
        TbIsAbsoluteFolder(folder) ? folder : std::string(mpSoundManager->RootPath()) + folder;
    return TbMapStreamer::Instance().RegisterCatagory(path.c_str(), name, id);
}

// Returns the handle the caller should keep. Any refusal returns previous unchanged, so a sound
// already playing keeps its handle; success returns the new handle, or 0 for a fire-and-forget
// sound, which can't be steered afterwards.
uint32_t TbDerivedAudioBody::Play(uint32_t previous, const PlayRequest* request)
{
    if (mpPlaceHolderList == nullptr || mpSoundManager == nullptr || request == nullptr ||
        request->CategoryId() == 0)
        return previous;
    // A list sentence takes at most 16 pairs; a longer one makes no place holder.
    if (request->Kind() == 1 && static_cast<const ListPlayRequest*>(request)->count > CLstSntnc::kMaxPairs)
        return previous;
    CCategoryContainer* c = TbMapStreamer::Instance().Category(request->CategoryId());
    if (!TB_CHECK(c && (c->HasMap() || c->OneToOne()), "TbAudioBody::Play() : Unknown Category!"))
        return previous;
    const TbSound* sound = nullptr;
    {
        EngineLock lock; // one-to-one records are rewritten by the lookup
        sound = c->FindSound(request->SoundId());
    }
    if (sound == nullptr)
        return previous;
    // A sound still playing under the old handle gives way only to a strictly higher priority:
    // against 50, a new sound of 50 is refused and one of 51 supersedes it. A finished or unknown
    // handle is no obstacle.
    if (CAudioPlaceHolder* old = mpPlaceHolderList->Find(previous);
        old && !(old->State() & PhState::kFinished))
    {
        if (sound->priority <= old->SoundPriority())
            return previous;
        EngineLock lock;
        old->AddState(PhState::kSuperseded);
    }
    const uint32_t handle = mpPlaceHolderList->Create(c, sound, *request);
    if (handle == 0)
        return previous;
    return (sound->flags & SoundFlag::kFireAndForget) ? 0 : handle;
}

bool TbDerivedAudioBody::SetListener(uint32_t index, uint32_t count, const TbVector3* position,
                                     const TbVector3* front, const TbVector3* top, const TbVector3* velocity)
{
    if (mpSoundManager == nullptr || index >= kListeners)
        return false;
    if (!TbFinite(position) || !TbFinite(front) || !TbFinite(top) || !TbFinite(velocity))
        return false;
    // At least one listener and at most four: 0 becomes 1 and 9 becomes 4. The index was checked
    // separately and is refused, not clamped.
    count = std::clamp<uint32_t>(count, 1, kListeners);
    if (Same(*position, positions_[index]) && Same(*front, fronts_[index]) && Same(*top, tops_[index]) &&
        Same(*velocity, velocities_[index]))
        return true;
    {
        // The four vectors and the count change together under the lock, so the engine's thread
        // can't see a new position with an old velocity. The lock ends with this block, before the
        // manager is called.
        EngineLock lock;
        positions_[index] = *position;
        fronts_[index] = *front;
        tops_[index] = *top;
        velocities_[index] = *velocity;
        listenerCount_ = count;
    }
    return mpSoundManager->SetListeners(count, positions_, fronts_, tops_, velocities_);
}

// Works like SetListener on slot 0, with the listener count forced to 1 so that distances ignore
// the other slots.
bool TbDerivedAudioBody::SetSingleListener(const TbVector3* position, const TbVector3* front,
                                           const TbVector3* top, const TbVector3* velocity)
{
    if (mpSoundManager == nullptr)
        return false;
    if (!TbFinite(position) || !TbFinite(front) || !TbFinite(top) || !TbFinite(velocity))
        return false;
    if (Same(*position, positions_[0]) && Same(*front, fronts_[0]) && Same(*top, tops_[0]) &&
        Same(*velocity, velocities_[0]))
        return true;
    {
        EngineLock lock;
        positions_[0] = *position;
        fronts_[0] = *front;
        tops_[0] = *top;
        velocities_[0] = *velocity;
        listenerCount_ = 1;
    }
    return mpSoundManager->SetSingleListener(*position, *front, *top, *velocity);
}

// Returns the handle while its place holder exists and 0 once it is gone, so the caller can store
// the result and stop steering a dead sound. Find and the change share one lock, which keeps the
// place holder from changing in between.
uint32_t TbDerivedAudioBody::SetSoundPosition(uint32_t handle, const TbVector3* position,
                                              const TbVector3* velocity)
{
    if (handle == 0 || mpPlaceHolderList == nullptr)
        return 0;
    EngineLock lock;
    CAudioPlaceHolder* ph = mpPlaceHolderList->Find(handle);
    if (ph == nullptr)
        return 0;
    ph->SetPosition(position, velocity);
    return handle;
}

// The returned handle says the sound exists, not that it has such a control: the result of
// SetControl is dropped.
uint32_t TbDerivedAudioBody::SetSoundControl(uint32_t handle, uint32_t control, uint32_t value)
{
    if (handle == 0 || mpPlaceHolderList == nullptr)
        return 0;
    value = std::min<uint32_t>(value, 100);
    EngineLock lock;
    CAudioPlaceHolder* ph = mpPlaceHolderList->Find(handle);
    if (ph == nullptr)
        return 0;
    ph->SetControl(control, value);
    return handle;
}

// Checks once that the body is complete, then lets the command do its work on it. Commands run
// from here may rely on both the manager and the list being there.
bool TbDerivedAudioBody::Execute(TbAudioCommand* command)
{
    if (command == nullptr || mpSoundManager == nullptr || mpPlaceHolderList == nullptr)
        return false;
    return command->Execute(*this);
}

bool TbDerivedAudioBody::StopSound(uint32_t handle)
{
    if (handle == 0 || mpPlaceHolderList == nullptr)
        return false;
    EngineLock lock;
    CAudioPlaceHolder* ph = mpPlaceHolderList->Find(handle);
    return ph != nullptr && ph->Stop();
}

bool TbDerivedAudioBody::UnloadCategory(uint32_t id)
{
    if (id == 0)
        return false;
    return TbMapStreamer::Instance().ReleaseCategory(id);
}

// Commands.

bool SetSoundDataSuffixCommand::Execute(TbAudioBody&)
{
    TbSetSoundDataSuffix(text ? text : "");
    return true;
}

// With no module the caller's pointer is set to null, so it never keeps an old value. The result
// is true either way, and the pointer is what tells success.
bool GetStreamControlCommand::Execute(TbAudioBody& body)
{
    TbAudioModule* module = body.SoundManager() ? body.SoundManager()->GetModule() : nullptr;
    if (out)
        *out = module ? module->GetStreamControl() : nullptr;
    return true;
}

bool SetStreamResolverCommand::Execute(TbAudioBody& body)
{
    if (TbAudioModule* module = body.SoundManager() ? body.SoundManager()->GetModule() : nullptr)
        module->SetStreamResolver(resolver);
    return true;
}

bool StopSoundCommand::Execute(TbAudioBody& body)
{
    return handle != 0 && body.StopSound(handle);
}

// The new id comes back through category->id, so a request without that pointer is ignored. The
// command returns true whatever the registration gives.
bool RegisterPreloadedCategoryCommand::Execute(TbAudioBody&)
{
    if (category && category->id)
        TbMapStreamer::Instance().RegisterPreloaded(category->folder, category->data, category->size,
                                                    category->id);
    return true;
}

bool UnloadCategoryCommand::Execute(TbAudioBody&)
{
    if (id != 0)
        TbMapStreamer::Instance().ReleaseCategory(id);
    return true;
}

// Records the request on the place holder and does not touch the voice; the hold is sent at a
// later update.
bool PauseSoundCommand::Execute(TbAudioBody& body)
{
    EngineLock lock;
    if (CAudioPlaceHolder* ph = body.PlaceHolderList() ? body.PlaceHolderList()->Find(handle) : nullptr)
        ph->Pause();
    return false;
}

bool ResumeSoundCommand::Execute(TbAudioBody& body)
{
    EngineLock lock;
    if (CAudioPlaceHolder* ph = body.PlaceHolderList() ? body.PlaceHolderList()->Find(handle) : nullptr)
        ph->Resume();
    return false;
}

bool SetSoundVolumeCommand::Execute(TbAudioBody& body)
{
    if (body.SoundManager() == nullptr || body.PlaceHolderList() == nullptr)
        return false;
    EngineLock lock;
    CAudioPlaceHolder* ph = body.PlaceHolderList()->Find(handle);
    if (ph == nullptr)
        return false;
    // Not a number counts as silence.
    const float v = std::isnan(volume) ? 0.0f : std::clamp(volume, 0.0f, 2.0f);
    // Turns the factor into whole percent, cutting the fraction off: 1.5 gives 150 and 0.755 gives
    // 75. The NaN test comes first because clamp lets a NaN through and converting one to an
    // integer is undefined.
    ph->SetVolumeScale(static_cast<uint32_t>(v * 100.0f));
    return true;
}

// Place holders are updated before the engine module, so the voice starts and changes they issue
// are already in when the module's own update runs.
bool UpdateCommand::Execute(TbAudioBody& body)
{
    body.Reserved();
    if (AudioPlaceHlderLst* list = body.PlaceHolderList())
        list->Update();
    if (TbSoundManager* m = body.SoundManager())
    {
        UpdateModuleCommand update;
        m->RunLocked(update);
    }
    return true;
}
