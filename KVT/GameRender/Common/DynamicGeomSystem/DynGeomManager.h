// Dynamic geometry effects: shapes (a rectangle, a camera-facing card, a screen panel, a sphere or
// an ellipsoid) that appear, grow, fade and spin when an effect trigger fires. Templates come from
// ".GOT" text files and hang on the effect systems' shared locators and triggers by name; loading a
// file makes its templates and one instance per matching locator, unloading removes them. All
// timing follows from the trigger's on and off times, so an instance shows again whenever its
// trigger fires again. Instances come from a fixed pool of 256; nothing is allocated per frame.
#pragma once

#include "Common/Vector.h"
#include "GameRender/Common/ParticleSystem/FxLocator.h"
#include "GameRender/Common/ParticleSystem/ParticleHashList.h"

#include <cstdint>

class IMemory;

enum DynGeomShape : std::uint32_t
{
    kDynGeomRect = 0,
    kDynGeomRect2D = 1,
    kDynGeomSphere = 2,
    kDynGeomEllipsoid = 3,
};

enum DynGeomFlag : std::uint32_t
{
    kDynGeomBurst = 1,
    kDynGeomCameraFace = 2,
    kDynGeomCameraTilt = 4,
    kDynGeomRotIgnore = 8,
    kDynGeomTransition = 16,
};

struct DynGeomTemplate
{
    std::uint32_t colour[3] = {0x80808080u, 0x80808080u, 0x80808080u}; // start, middle, end
    float depth[3] = {1.0f, 1.0f, 1.0f};
    float height[3] = {1.0f, 1.0f, 1.0f};
    float width[3] = {1.0f, 1.0f, 1.0f};
    std::uint32_t shape = kDynGeomRect;
    std::int32_t tess = 16;
    float u0 = 0.0f, u1 = 1.0f, v0 = 0.0f, v1 = 1.0f;
    Vec4 rotBase{};
    Vec4 rotVel{};
    Vec4 posBase{};
    float life = 1.0f, mid = 0.0f, pause = 0.0f;
    std::uint32_t flags = 0;
    std::uint16_t material = 0;
};

// A template while its block is read, with its names (at most 127 characters each).
struct DynGeomParseRecord
{
    static constexpr int kName = 128;
    DynGeomTemplate values;
    char name[kName] = {};
    char material[kName] = {};
    char locatorParent[kName] = {};
    char locatorNode[kName] = {};
    char triggerParent[kName] = {};
    char triggerNode[kName] = {};
};

using DynGeomTemplateEntry = ParticleHashList<DynGeomTemplate>::Entry;

struct DynGeomInstance
{
    DynGeomTemplateEntry* templ = nullptr;
    ParticleHashList<FxTrigger>::Entry* trigger = nullptr;
    ParticleHashList<FxLocator>::Entry* locator = nullptr;
    DynGeomInstance* next = nullptr;
};

struct DynGeomState
{
    float depth = 0.0f, width = 0.0f, height = 0.0f;
    std::uint32_t colour = 0;
    Vec4 position{};
    Vec4 rotation{};
};

class DynGeomManager
{
public:
    static constexpr int kInstances = 256;

    static DynGeomManager& Get();

    // The template list on heap; the instance pool is the manager's own, so that making it takes
    // nothing from a heap the start-up's loading image is decoded from.
    void Init(IMemory* heap);
    void Shutdown();

    // A ".GOT" text: its material blocks, then its geometry blocks, added or removed. source names
    // the text in messages.
    void ParseBuffer(const char* text, std::uint32_t size, bool adding, const char* source);
    void AddTemplate(const DynGeomParseRecord& record);
    void RemoveTemplate(const DynGeomParseRecord& record);
    DynGeomInstance* AllocInstance(DynGeomTemplateEntry* entry);

    bool IsVisible(const DynGeomInstance& instance, std::uint64_t now) const;
    DynGeomState Evaluate(const DynGeomInstance& instance, std::uint64_t now) const;

    DynGeomInstance* Active() const { return m_active; }
    int ActiveCount() const { return m_activeCount; }
    int FreeCount() const { return m_freeCount; }
    ParticleHashList<DynGeomTemplate>& Templates() { return m_templates; }

private:
    DynGeomManager() = default;
    void Release(DynGeomInstance* instance);

    IMemory* m_heap = nullptr;
    DynGeomInstance m_pool[kInstances];
    DynGeomInstance* m_free = nullptr;
    DynGeomInstance* m_active = nullptr;
    int m_freeCount = 0;
    int m_activeCount = 0;
    ParticleHashList<DynGeomTemplate> m_templates;
};
