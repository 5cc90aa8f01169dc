/*
 * Builds the services the menus need inside one pool, runs them once a frame and takes them down
 * again. Create makes the parts in a chain where each step needs the one before, and a failure
 * goes through Destroy, which copes with a half-built manager. Update polls the pads, dispatches
 * the posted events, then starts a drawing frame and updates the save games. Create, Update and
 * Destroy also maintain the static current and previous pointers, through which other code finds
 * the manager to act on.
 */
#include "VELT/CVELT_FrontendManager.h"

#include "Core/GameServices.h"
#include "Memory/IMemory.h"
#include "VELT/CVELT_PadInput.h"
#include "VELT/CVELT_ScreenManager.h"
#include "VELT/Debug/VeltDebugSelection.h"
#include "VELT/Font/CVELT_FontManager.h"
#include "VELT/Layer/CVELT_Layer.h"
#include "VELT/Layer/LayerDrawList.h"
#include "VELT/MemCard/CVELT_MemoryCardManager.h"
#include "VELT/Resource/CVELT_ResourceList.h"
#include "VELT/Script/CVELT_ScriptManager.h"
#include "VELT/Script/CVELT_VM.h"
#include "VELT/Script/FENatives.h"
#include "VELT/VeltStatus.h"

#include <new>

namespace
{

template <class T> T* NewOwned(CVELT_Heap& heap)
{
    void* at = heap.AllocOwned(sizeof(T));
    return at ? new (at) T : nullptr;
}

// FreeOwned needs the address AllocOwned returned and a heap that is still registered, so this has
// to run before the manager's heap is reset. The pointer is nulled, and a second call does
// nothing.
template <class T> void DeleteOwned(T*& object)
{
    if (!object)
        return;
    object->~T();
    CVELT_Heap::FreeOwned(object);
    object = nullptr;
}

} // namespace

std::uint32_t CVELT_FrontendManager::Create(IMemory* parent, std::uint32_t heapBytes,
                                            std::uint32_t handlerCount, std::uint32_t eventCount,
                                            std::uint32_t stackBytes,
                                            std::span<const std::uint32_t> saveFields,
                                            std::uint32_t saveSlots)
{
    Destroy();
    m_pool = parent ? parent->Alloc(heapBytes, "VELT\\CVELT_FrontendManager", 95) : nullptr;
    if (!m_pool)
        return velt::kHeapNoMemory;
    m_parent = parent;
    m_heap.Create(m_pool, heapBytes, "Frontend Manager");

    std::uint32_t status = velt::kHeapNoMemory;
    // Kept in a local until the rest is built: IsCreated tests m_screens, so a half-built manager
    // does not count as created.
    CVELT_ScreenManager* screens = NewOwned<CVELT_ScreenManager>(m_heap);
    if (screens && !screens->Create(m_heap, handlerCount, eventCount))
        DeleteOwned(screens);
    m_pads = screens ? NewOwned<CVELT_PadInput>(m_heap) : nullptr;
    if (m_pads)
        m_pads->Init();
    m_resources = m_pads ? NewOwned<CVELT_ResourceList>(m_heap) : nullptr;
    if (m_resources)
    {
        void* fonts = m_heap.AllocOwned(sizeof(CVELT_FontManager));
        m_fonts = fonts ? new (fonts) CVELT_FontManager(&m_heap) : nullptr;
    }
    if (m_fonts)
    {
        // This object comes from the global new, not from the pool, hence the plain delete in
        // Destroy.
        m_layerDraw = new CVELT_LayerDrawList;
        m_layerDraw->BeginFrame(m_drawList);
        m_scripts = &CVELT_ScriptManager::Get();
        const std::span<const NativeEntry> natives = FENatives::Table();
        NativeFn function = nullptr;
        std::uint32_t kind = 0;
        // The script manager outlives this object, so its natives may be registered already. The
        // first entry stands for the whole table: if it is found, registration is skipped.
        if (!natives.empty() && m_scripts->FindNative(natives[0].id, &function, &kind) != velt::kOk)
            m_scripts->RegisterNatives(natives);
        status = CVELT_VM::Create(m_scripts, stackBytes, &m_machine);
    }
    if (status != velt::kOk)
    {
        m_machine = nullptr;
        // Handing over the local lets Destroy release the screen manager too.
        m_screens = screens;
        Destroy();
        return status;
    }
    m_screens = screens;
    CVELT_MemoryCardManager::Get().SetUp(parent, saveFields, saveSlots);
    m_saveSetUp = true;
    s_previous = s_current;
    s_current = this;
    return velt::kOk;
}

void CVELT_FrontendManager::Destroy()
{
    if (m_saveSetUp)
        CVELT_MemoryCardManager::Get().Close();
    m_saveSetUp = false;
    if (m_screens)
        m_screens->DestroyScreens();
    // The resource list and the layers reach the manager being destroyed as the current one.
    CVELT_FrontendManager* const outer = s_current;
    if (m_pool)
        s_current = this;
    if (m_resources)
        m_resources->ReleaseAll();
    DeleteOwned(m_resources);
    // The list being filled may be gone before the manager, and nothing publishes it now: the
    // layers' destruction leaves it alone (the pointer stays the owner's setting).
    CVELT_DrawList* const filling = m_drawList;
    m_drawList = nullptr;
    DestroyLayers();
    m_drawList = filling;
    if (m_fonts)
        m_fonts->UnloadAll();
    DeleteOwned(m_fonts);
    delete m_layerDraw;
    m_layerDraw = nullptr;
    if (m_machine && m_scripts)
        CVELT_VM::Destroy(m_scripts, m_machine);
    m_machine = nullptr;
    m_scripts = nullptr;
    DeleteOwned(m_pads);
    DeleteOwned(m_screens);
    // The string table goes with the front end.
    if (m_pool && m_strings)
        m_strings->Unload();
    // Everything placed in the pool must be gone by now: Reset drops the registry entry that
    // FreeOwned looks up, and the pool itself goes back right after.
    m_heap.Reset();
    if (m_pool && m_parent)
        m_parent->Free(m_pool, "VELT\\CVELT_FrontendManager", 140);
    m_pool = nullptr;
    m_parent = nullptr;
    if (s_current == this)
    {
        // Goes back to the manager that was current before the call. If that was this one, the
        // stored previous one is taken, unless repeated Updates have put this manager there too;
        // then none is current.
        s_current = outer != this ? outer : s_previous == this ? nullptr : s_previous;
        s_previous = nullptr;
    }
}

std::uint32_t CVELT_FrontendManager::Update()
{
    if (!IsCreated())
        return 0;
    s_previous = s_current;
    s_current = this;
    // A pad stopped by a full pool still lets what was posted be dispatched and released; only the
    // debug move mode holds the whole update.
    if (m_pads->Update(m_screens->Events()) && VeltDebugSelection::Get().moveMode)
        return 0;
    // A nonzero status ends the frame here, before the drawn flags are cleared and a new drawing
    // frame starts.
    const std::uint32_t status = m_screens->Dispatch();
    if (status != 0)
        return status;
    for (CVELT_Layer* l = m_firstLayer; l; l = l->next)
        l->drawnThisFrame = false;
    m_layerDraw->BeginFrame(m_drawList);
    if (CVELT_MemoryCardManager::Get().Update() == 0)
        s_current = s_previous;
    return 0;
}

std::uint32_t CVELT_FrontendManager::FontCount() const
{
    return m_fonts ? m_fonts->InUse() : 0;
}

void CVELT_FrontendManager::SetDrawList(CVELT_DrawList* list)
{
    m_drawList = list;
    if (m_layerDraw)
        m_layerDraw->BeginFrame(list);
}

// The link is in the layer itself, so a layer already in the list must not be added again:
// clearing next would cut off the layers behind it.
void CVELT_FrontendManager::AddLayer(CVELT_Layer* layer)
{
    layer->next = nullptr;
    if (m_lastLayer)
        m_lastLayer->next = layer;
    else
        m_firstLayer = layer;
    m_lastLayer = layer;
    ++m_layerCount;
}

CVELT_Layer* CVELT_FrontendManager::FindLayer(std::uint32_t id) const
{
    for (CVELT_Layer* l = m_firstLayer; l; l = l->next)
        if (l->id == id)
            return l;
    return nullptr;
}

// A layer with 2 references goes down to 1 and stays; one with 1 is unlinked and destroyed. A
// pointer that is not in the list changes nothing.
void CVELT_FrontendManager::ReleaseLayer(CVELT_Layer* layer)
{
    CVELT_Layer* previous = nullptr;
    for (CVELT_Layer* l = m_firstLayer; l; previous = l, l = l->next)
    {
        if (l != layer)
            continue;
        if (l->refCount > 1)
        {
            --l->refCount;
            return;
        }
        (previous ? previous->next : m_firstLayer) = l->next;
        if (m_lastLayer == l)
            m_lastLayer = previous;
        --m_layerCount;
        if (VeltDebugSelection::Get().selectedLayer == l)
            VeltDebugSelection::Get().Clear();
        l->Destroy();
        return;
    }
}

void CVELT_FrontendManager::DestroyLayers()
{
    // Reference counts are ignored here. The head is unlinked before its Destroy and read afresh
    // on each turn, so a destroyed layer is not touched again.
    while (CVELT_Layer* l = m_firstLayer)
    {
        m_firstLayer = l->next;
        if (VeltDebugSelection::Get().selectedLayer == l)
            VeltDebugSelection::Get().Clear();
        l->Destroy();
    }
    m_lastLayer = nullptr;
    m_layerCount = 0;
}
