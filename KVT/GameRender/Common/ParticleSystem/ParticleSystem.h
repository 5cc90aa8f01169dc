// ParticleSystem: the particles render component (slot 11) and the owner of the effect systems'
// named lists. Particle templates (".POT" text) and static locator files (".POP") arrive through
// the resource manager and become named, reference-counted entries; a DESCRIPTOR block is
// instanced over the scope pattern of its locator parent, each instance with an emitter from the
// fixed pools; every live particle is evaluated afresh from its birth time each frame and drawn as
// a camera-facing billboard, one draw record per bucket, under the engine material its MATERIAL
// block built. Everything runs on the main thread; nothing is allocated while playing or drawing.
#pragma once

#include "Common/RenderComponent.h"
#include "GameRender/Common/ParticleSystem/FxLocator.h"
#include "GameRender/Common/ParticleSystem/FxLocatorManager.h"
#include "GameRender/Common/ParticleSystem/FxTriggerManager.h"
#include "GameRender/Common/ParticleSystem/ParticleHashList.h"
#include "GameRender/Common/ParticleSystem/ParticlePools.h"
#include "GameRender/Common/ParticleSystem/ParticleRender/ParticleRenderMaterial.h"
#include "GameRender/Common/ParticleSystem/ParticleTemplates.h"
#include "Resource/ResourceManager.h"

#include <cstdint>

class IMemory;
struct TeamNameEvent;

// The cell draw's change to one particle: x and z wrapped into the cell of half-width c that lies
// ahead of the camera (position p, forward f), alpha faded with the distance from the camera
// (up to 0.85 of it at 2c), and the descriptor's RGB in place of the state's.
void ParticleCellWrap(ParticleState& state, const Vec4& p, const Vec4& f, float c, std::uint32_t rgba);

// The ".POT" handler: every file is accepted; loading parses it, unloading releases its blocks.
class ParticleTemplateFileHandler final : public FileTypeHandler
{
public:
    bool OnLoad(void* data, std::uint32_t size) override;
    void OnUnload(void* data, std::uint32_t size) override;
};

// Checks a ".POP" file whole: null when every offset, count and name lies inside it, else the
// reason it is refused.
const char* ParticleLocatorFileCheck(const void* data, std::uint32_t size);

// The ".POP" handler: a file whose first word is the magic and whose second is 0.
class ParticleLocatorFileHandler final : public FileTypeHandler
{
public:
    static constexpr std::uint32_t kMagic = 0x0B0B50F1u;
    bool Matches(const void* data, std::uint32_t size) override;
    bool OnLoad(void* data, std::uint32_t size) override;
    void OnUnload(void* data, std::uint32_t size) override;
};

class ParticleSystem final : public RenderComponent
{
public:
    static ParticleSystem& Get();

    void Init(IMemory* heap) override;
    void Shutdown() override;
    void Subscribe() override;
    void Unsubscribe() override;
    void Update(RenderViewSet* views, const std::uint64_t* timeMs) override;
    void Render(RenderView* view, const std::uint64_t* timeMs) override;

    // A ".POT" text: its blocks into the lists (category "fx" and the empty texture context current).
    // False when the system is not initialised.
    bool LoadTemplates(const void* data, std::uint32_t size);
    void UnloadTemplates(const void* data, std::uint32_t size);
    // A ".POP" file, checked whole first; false with the reason (nothing made) when refused.
    bool LoadLocators(const void* data, std::uint32_t size, const char** reason = nullptr);
    void UnloadLocators(const void* data, std::uint32_t size);

    ParticleHashList<ParticleBehaviour>& Behaviours() { return m_behaviours; }
    ParticleHashList<ParticleDescriptor>& Descriptors() { return m_descriptors; }
    ParticleHashList<ParticleRenderMaterial>& Materials() { return m_materials; }
    ParticleHashList<ParticleWaveform>& Waveforms() { return m_waveforms; }
    ParticleHashList<FxLocator>& Locators() { return m_locators; }
    ParticleHashList<FxTrigger>& Triggers() { return m_triggers; }
    ParticleHashList<FxScaler>& Scalers() { return m_scalers; }
    ParticlePools& Pools() { return m_pools; }
    FxLocatorManager& LocatorManager() { return m_locatorManager; }
    FxTriggerManager& TriggerManager() { return m_triggerManager; }

    // One reference less of a locator or a trigger. The last one first drops every descriptor bound
    // to it: its emitters go back to the pool and it loses one reference.
    void ReleaseLocator(ParticleHashList<FxLocator>::Entry* locator);
    void ReleaseTrigger(ParticleHashList<FxTrigger>::Entry* trigger);
    // The locator manager's time: that of the latest update.
    std::uint64_t Time() const { return m_locatorManager.Time(); }

    // Lines of template blocks whose keyword the block does not know, since Init; they are skipped.
    int SkippedLines() const { return m_skippedLines; }

    // What the last Render queued.
    int LastRecords() const { return m_lastRecords; }
    int LastParticles() const { return m_lastParticles; }

    static constexpr std::uint32_t kRecordFlags = 0x1FC20;

private:
    void InstanceDescriptor(ParticleDescriptorEntry* d, const char* name, const char* locatorParent,
                            const char* locatorNode, const char* triggerParent, const char* triggerNode);
    void ReleaseDescriptor(ParticleDescriptorEntry* d);
    std::uint32_t MaterialState(const ParticleRenderMaterial& m);
    void DrawEmitter(ParticleEmitter& e, const RenderView& view, std::uint64_t now);
    void LightDescriptors();
    void OnTeamName(TeamNameEvent* e);

    IMemory* m_heap = nullptr;
    ParticleHashList<ParticleBehaviour> m_behaviours;
    ParticleHashList<ParticleDescriptor> m_descriptors;
    ParticleHashList<ParticleRenderMaterial> m_materials;
    ParticleHashList<ParticleWaveform> m_waveforms;
    ParticleHashList<FxLocator> m_locators;
    ParticleHashList<FxTrigger> m_triggers;
    ParticleHashList<FxScaler> m_scalers;
    ParticlePools m_pools;
    FxLocatorManager m_locatorManager;
    FxScalerManager m_scalerManager;
    FxTriggerManager m_triggerManager;
    ParticleTemplateFileHandler m_templateHandler;
    ParticleLocatorFileHandler m_locatorHandler;
    bool m_initialised = false;
    // The distinct full states of the MATERIAL blocks, whose index goes into the user key.
    static constexpr int kMaterialStates = 4095;
    ParticleRenderMaterial m_states[kMaterialStates];
    int m_stateCount = 0;
    int m_skippedLines = 0;
    int m_lastRecords = 0;
    int m_lastParticles = 0;
};
