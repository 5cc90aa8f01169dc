/*
 * Keeps the chain of components, owns the engine module and turns requests into calls on it. Init
 * works out the hardware voice budget, starts the module and only then stores it, so a null
 * module_ means not started. Settings travel as a record inside a command, which reaches the
 * module through GetModule. Banks take another path: a slot's container leads to a factory, and
 * the new bank is queued for loading with the current manager's module. The current manager, the
 * two factories and the file suffix are shared by the whole program.
 */
#include "AudioDev/Library/Shared/Engine/TbSoundManager.h"

#include "AudioDev/Library/Shared/DDLayer/MapStreamer.h"
#include "AudioDev/Library/Shared/Engine/TbDebug.h"
#include "AudioDev/Library/Shared/Engine/TbLock.h"
#include "AudioDev/Library/Shared/Modules/Vesk/DsQuery.h"
#include "AudioDev/Library/Shared/Modules/Vesk/VeskModule.h"
#include "Host/AsciiText.h"

#include <cmath>
#include <cstring>
#include <string>

namespace
{

constexpr char kTbSourceFile[] = "Engine\\Dev\\SoundManager";

TbSoundManager* g_current = nullptr;
// Room for 16 characters, the 4 of ".sdt" and the terminator. The copies below write at most 20
// bytes, so the last byte keeps its initial zero.
char g_suffix[16 + 4 + 1] = "HD.sdt";

Bank::CBank* NewSyncBank(const char*)
{
    return AudioNew<Bank::CSyncBank>("Bank::CSyncBank", 0);
}

Bank::CBank* NewStreamedBank(const char*)
{
    return AudioNew<Bank::CSRMBank>("Bank::CSRMBank", 0);
}

TbBankFactory g_memoryFactory = NewSyncBank;
TbBankFactory g_streamedFactory = NewStreamedBank;

TbVector3 Normalised(const TbVector3& v)
{
    // A zero vector comes back unchanged instead of being divided by 0; (3, 0, 4) has length 5 and
    // becomes (0.6, 0, 0.8).
    const float d = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
    return d > 0 ? TbVector3{v.x / d, v.y / d, v.z / d} : v;
}

} // namespace

CAudioComponent::~CAudioComponent()
{
    Detach();
}

bool CAudioComponent::Init(TbSoundSettings* settings)
{
    return next_ ? next_->Init(settings) : false;
}

void CAudioComponent::Attach(CAudioComponent* c)
{
    // The new reference is taken before the old component is released, so attaching the same
    // component again cannot destroy it in between.
    c->AddRef();
    if (next_)
    {
        CAudioComponent* old = next_;
        old->prev_ = nullptr;
        next_ = nullptr;
        old->Release();
    }
    next_ = c;
    c->prev_ = this;
}

void CAudioComponent::Detach()
{
    if (next_)
    {
        CAudioComponent* old = next_;
        // The back link is cleared before Release, so that if old is destroyed there, its own
        // Detach does not write into this object.
        old->prev_ = nullptr;
        next_ = nullptr;
        old->Release();
    }
    if (prev_)
    {
        prev_->next_ = nullptr;
        prev_ = nullptr;
    }
}

TbSoundCore::~TbSoundCore()
{
    if (module_)
    {
        module_->Shutdown();
        AudioDelete(module_);
    }
    module_ = nullptr;
}

bool TbSoundCore::Init(TbSoundSettings* settings)
{
    TB_CHECK(TbLock::Held(), "Unguarded entry into re-entrant function.");
    settings_ = *settings;
    CDsQuery query(&settings_);
    // Usable is asked only when Capabilities succeeds. The budget goes into settings_, the
    // manager's copy, and the caller's record stays as it was.
    const bool usable = query.Capabilities() && query.Usable(settings_.voiceCount);
    settings_.hardwareVoices =
        TbHardwareBudget(usable, CDsQuery::Free(), settings_.voiceCount, settings_.features);
    settings_.valid |= TbSettingsBit::kHardwareVoices;

    if (!TB_CHECK(module_ == nullptr, "TbSoundCore::Init() : module already exists"))
        return false;
    auto* module = AudioNew<VeskModule>("TbVesk", 0);
    if (module == nullptr)
        return false;
    if (!module->Init(&settings_))
    {
        // A module that fails to start is shut down and deleted here; module_ is still null, so
        // Init can be tried again.
        module->Shutdown();
        AudioDelete(module);
        return false;
    }
    // Stored before the command runs, because Execute fetches the module through GetModule and
    // fails on null.
    module_ = module;
    ApplySettingsCommand apply(settings_);
    return Run(apply);
}

bool TbSoundCore::GetSettings(TbSoundSettings* settings)
{
    TbLockScope lock;
    if (module_ == nullptr)
        return false;
    // The caller's 0x100 request is cleared when the module does not support that feature.
    if ((settings->features & 0x100) && !module_->SupportsFeature(0x100))
        settings->features &= ~0x100u;
    if ((settings->queries & 0x1) && module_->GetModuleData(&settings->moduleData))
        settings->valid |= 0x1;
    if (settings->queries & 0x200)
    {
        settings->voicesInUse = module_->VoicesInUse();
        settings->valid |= TbSettingsBit::kVoicesInUse;
    }
    return true;
}

bool TbSoundCore::RunLocked(TbSoundCommand& command)
{
    TbLockScope lock;
    // The cast holds only if this object really is a TbSoundManager; a plain TbSoundCore must not
    // run commands.
    return command.Execute(static_cast<TbSoundManager&>(*this));
}

bool TbSoundCore::Run(TbSoundCommand& command)
{
    TB_CHECK(TbLock::Held(), "Unguarded entry into re-entrant function.");
    return command.Execute(static_cast<TbSoundManager&>(*this));
}

bool ApplySettingsCommand::Execute(TbSoundManager& manager)
{
    TbAudioModule* m = manager.GetModule();
    if (m == nullptr)
        return false;
    const TbSoundSettings& s = settings;
    // Features have no valid bit: 0 means leave them as they are.
    if (s.features != 0)
        m->SetFeatures(s.features);
    if (s.valid & TbSettingsBit::kVoiceCount)
    {
        SND_setparam(0, s.voiceCount);
        SND_setparam(2, s.voiceCount);
    }
    // Single and array settings share the same pointers, and only the valid bit tells whether one
    // vector or listenerCount of them may be read.
    if ((s.valid & TbSettingsBit::kListenerPosition) && s.listenerPosition)
        m->SetListenerPosition(*s.listenerPosition);
    if ((s.valid & TbSettingsBit::kListenerPositions) && s.listenerPosition)
        m->SetListenerPositions(s.listenerCount, s.listenerPosition);
    if ((s.valid & TbSettingsBit::kListenerOrientation) && s.listenerFront && s.listenerTop)
        m->SetListenerOrientation(Normalised(*s.listenerFront), *s.listenerTop);
    if ((s.valid & TbSettingsBit::kListenerOrientations) && s.listenerFront && s.listenerTop)
        m->SetListenerOrientations(s.listenerCount, s.listenerFront, s.listenerTop);
    if ((s.valid & TbSettingsBit::kListenerVelocity) && s.listenerVelocity)
        m->SetListenerVelocity(*s.listenerVelocity);
    if ((s.valid & TbSettingsBit::kListenerVelocities) && s.listenerVelocity)
        m->SetListenerVelocities(s.listenerCount, s.listenerVelocity);
    if (s.valid & TbSettingsBit::kModuleValue)
        m->SetModuleValue(s.moduleValue);
    return true;
}

bool UpdateModuleCommand::Execute(TbSoundManager& manager)
{
    if (TbAudioModule* m = manager.GetModule())
        m->Update();
    return true;
}

bool StopVoiceCommand::Execute(TbSoundManager& manager)
{
    TbAudioModule* m = manager.GetModule();
    return m && m->StopVoice(voice);
}

bool UpdateVoiceCommand::Execute(TbSoundManager& manager)
{
    TbAudioModule* m = manager.GetModule();
    return m && record && m->UpdateVoice(voice, nullptr, *record);
}

TbSoundManager::~TbSoundManager()
{
    // Destroying a manager that is not the current one leaves the current one in place. This runs
    // before the base destructor shuts the module down.
    if (g_current == this)
        g_current = nullptr;
}

bool TbSoundManager::SetRootPath(const char* text)
{
    if (text == nullptr || std::strlen(text) >= kRootPath)
        return false;
    // At most 255 characters get here, and the last byte of root_ keeps its initial zero as the
    // terminator.
    std::strncpy(root_, text, kRootPath - 1);
    return true;
}

bool TbSoundManager::SetSingleListener(const TbVector3& position, const TbVector3& front,
                                       const TbVector3& top, const TbVector3& velocity)
{
    TbSoundSettings s;
    if (!s.SetListenerPosition(&position) || !s.SetListenerOrientation(&front, &top) ||
        !s.SetListenerVelocity(&velocity))
        return false;
    // The single-vector setters leave the count alone, so it is set here.
    s.listenerCount = 1;
    ApplySettingsCommand apply(s);
    return RunLocked(apply);
}

bool TbSoundManager::SetListeners(uint32_t count, const TbVector3* positions, const TbVector3* fronts,
                                  const TbVector3* tops, const TbVector3* velocities)
{
    TbSoundSettings s;
    // One refused array ends the call before any of them is applied.
    if (!s.SetListenerPositions(count, positions) || !s.SetListenerOrientations(count, fronts, tops) ||
        !s.SetListenerVelocities(count, velocities))
        return false;
    ApplySettingsCommand apply(s);
    return RunLocked(apply);
}

Bank::CBank* TbSoundManager::GetOrLoadBank(uint32_t slot, bool load)
{
    CBankContainer* c = TbMapStreamer::Instance().BankContainer(slot);
    if (c == nullptr)
        return nullptr;
    // A failed creation leaves bank null, so the next call with load set tries again.
    if (c->bank == nullptr && load)
    {
        const std::string file = AsciiLower(c->name + TbSoundDataSuffix());
        c->fileName = file;
        c->bank = TbCreateBank(file.c_str(), (c->flags & 0x2) != 0, c->priority);
    }
    return c->bank;
}

bool TbSoundManager::IsBankReady(uint32_t slot)
{
    // Never creates a missing bank; one that is still queued is not ready until Loaded says so.
    CBankContainer* c = TbMapStreamer::Instance().BankContainer(slot);
    return c && c->bank && c->bank->Loaded();
}

uint32_t TbSoundManager::GetSampleLength(uint32_t slot, uint32_t sample)
{
    TB_CHECK(sample >= 1, "TbSoundManager::GetSampleLength() : sample 0");
    // Asking for a length creates and queues the bank when the slot has none yet.
    Bank::CBank* bank = GetOrLoadBank(slot, true);
    return bank ? bank->GetSampleLength(sample) : 0;
}

bool TbSoundManager::StartVoice(TbVoiceParams& record, uint32_t* voice)
{
    *voice = 0;
    // Reported, then handed on: a streamed bank plays sample 1 for it, a memory bank refuses it.
    TB_CHECK(record.sample > 0, "TbSoundManager::StartVoice() : sample 0");
    if (module_ == nullptr)
        return false;
    *voice = module_->StartVoice(record);
    return *voice != 0;
}

TbSoundManager* TbSoundManager::Current()
{
    return g_current;
}

void TbSoundManager::SetCurrent(TbSoundManager* manager)
{
    g_current = manager;
}

void TbSetBankFactories(TbBankFactory memory, TbBankFactory streamed)
{
    // Null brings back the built-in factory, so TbCreateBank can call both pointers without a
    // test.
    g_memoryFactory = memory ? memory : NewSyncBank;
    g_streamedFactory = streamed ? streamed : NewStreamedBank;
}

Bank::CBank* TbCreateBank(const char* fileName, bool streamed, int32_t priority)
{
    TbLockScope lock;
    Bank::CBank* bank = streamed ? g_streamedFactory(fileName) : g_memoryFactory(fileName);
    TbSoundManager* manager = TbSoundManager::Current();
    TbAudioModule* module = manager ? manager->GetModule() : nullptr;
    if (bank == nullptr)
        return nullptr;
    // A bank that cannot be queued would never be loaded from here, so its reference is dropped
    // and the caller gets null. A returned bank is queued, not necessarily loaded.
    if (module == nullptr || !module->QueueLoad(fileName, bank, priority))
    {
        bank->Release();
        return nullptr;
    }
    return bank;
}

void TbSetSoundDataSuffix(const char* text)
{
    if (text == nullptr)
    {
        std::strncpy(g_suffix, "HD.sdt", sizeof g_suffix - 1);
        return;
    }
    std::string s(text);
    // Cut before the extension is added: a text of 30 characters keeps 16 and ends as 20 with
    // ".sdt", which just fits.
    if (s.size() > 16)
        s.resize(16);
    s += ".sdt";
    std::strncpy(g_suffix, s.c_str(), sizeof g_suffix - 1);
}

const char* TbSoundDataSuffix()
{
    return g_suffix;
}
