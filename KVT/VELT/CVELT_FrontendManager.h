// CVELT_FrontendManager: everything the menus need while the front end runs.
//
// The manager owns its kit heap ("Frontend Manager", a pool from its parent memory), the screen
// manager with its event channels and pool, the pad input, the list of loaded layers, the front
// end's script machine, the resource list and the font list; objects it allocates from the kit
// heap carry the heap in the word before them. Create builds all of it or, when a step fails,
// nothing: a manager that is not created does nothing in Update.
//
// Current() is the manager the kit's layers, natives and screens act on ("the" manager), with the
// value it replaced beside it.
#pragma once

#include "VELT/CVELT_Heap.h"

#include <cstdint>
#include <span>

class CVELT_FontManager;
class CVELT_Layer;
class CVELT_LayerDrawList;
class CVELT_PadInput;
struct CVELT_DrawList;
struct CVELT_ParticleState;
class CVELT_ResourceList;
class CVELT_ScreenManager;
class CVELT_ScriptManager;
class CVELT_VM;
class DataStore;
class IMemory;
class StringService;

class CVELT_FrontendManager
{
public:
    static constexpr std::uint32_t kHeapBytes = 307200;
    static constexpr std::uint32_t kHandlers = 64;
    static constexpr std::uint32_t kEvents = 128;
    static constexpr std::uint32_t kStackBytes = 4096;
    static constexpr std::uint32_t kSaveSlots = 4;

    CVELT_FrontendManager() = default;
    ~CVELT_FrontendManager() { Destroy(); }
    CVELT_FrontendManager(const CVELT_FrontendManager&) = delete;
    CVELT_FrontendManager& operator=(const CVELT_FrontendManager&) = delete;

    // 0, or the status of the first step that failed (then nothing stays built).
    std::uint32_t Create(IMemory* parent, std::uint32_t heapBytes, std::uint32_t handlerCount,
                         std::uint32_t eventCount, std::uint32_t stackBytes,
                         std::span<const std::uint32_t> saveFields, std::uint32_t saveSlots);
    void Destroy();
    // Once per frame: pads, dispatch, the layers' drawn flags, the save games. 0, or the dispatch's
    // status when it ended the update early.
    std::uint32_t Update();

    bool IsCreated() const { return m_screens != nullptr; }
    CVELT_Heap& Heap() { return m_heap; }
    CVELT_ScreenManager* Screens() const { return m_screens; }
    CVELT_PadInput* Pads() const { return m_pads; }
    CVELT_ScriptManager* Scripts() const { return m_scripts; }
    CVELT_VM* Machine() const { return m_machine; }
    CVELT_ResourceList* Resources() const { return m_resources; }
    IMemory* ParentMemory() const { return m_parent; }

    // The loaded layers, in the order they were added.
    void AddLayer(CVELT_Layer* layer);
    CVELT_Layer* FindLayer(std::uint32_t id) const;
    // One reference less on a layer of the list; the last one unlinks and destroys it. By pointer,
    // not by id: "Reload" entries give several layers of one id.
    void ReleaseLayer(CVELT_Layer* layer);
    CVELT_Layer* FirstLayer() const { return m_firstLayer; }
    std::uint32_t LayerCount() const { return m_layerCount; }
    std::uint32_t FontCount() const;
    CVELT_FontManager* Fonts() const { return m_fonts; }
    // The writers of the draw list the layers fill; each Update starts a frame into the list set
    // here (null: layers draw nothing).
    CVELT_LayerDrawList* LayerDraw() const { return m_layerDraw; }
    void SetDrawList(CVELT_DrawList* list);
    CVELT_DrawList* DrawListTarget() const { return m_drawList; }

    // The string table released with the front end (null: none).
    void SetStrings(StringService* strings) { m_strings = strings; }

    DataStore* dataStore = nullptr;
    // The front-end particles that particle objects register their emitters with (null: none).
    CVELT_ParticleState* particles = nullptr;

    static CVELT_FrontendManager* Current() { return s_current; }
    static CVELT_FrontendManager* Previous() { return s_previous; }

private:
    void DestroyLayers();

    CVELT_Heap m_heap;
    void* m_pool = nullptr;
    IMemory* m_parent = nullptr;
    CVELT_ScreenManager* m_screens = nullptr;
    CVELT_PadInput* m_pads = nullptr;
    CVELT_ScriptManager* m_scripts = nullptr;
    CVELT_VM* m_machine = nullptr;
    CVELT_ResourceList* m_resources = nullptr;
    CVELT_FontManager* m_fonts = nullptr;
    CVELT_LayerDrawList* m_layerDraw = nullptr;
    CVELT_DrawList* m_drawList = nullptr;
    CVELT_Layer* m_firstLayer = nullptr;
    CVELT_Layer* m_lastLayer = nullptr;
    std::uint32_t m_layerCount = 0;
    bool m_saveSetUp = false;
    StringService* m_strings = nullptr;

    static inline CVELT_FrontendManager* s_current = nullptr;
    static inline CVELT_FrontendManager* s_previous = nullptr;
};
