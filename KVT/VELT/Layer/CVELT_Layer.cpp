/*
 * Owns the objects of one layer and runs them through their life: creation in a private heap,
 * parsing from a script module's stream, init, enter and leave scripts, drawing and teardown. The
 * layer record and its heap share one block, with the objects carved from the heap. Objects hang
 * on two lists, one of all objects for scripts and resources and one of top-level objects from
 * which drawing descends through children. A frame's Draw lays the tree out, then Traverse updates
 * and draws each object with a state combined from its parents.
 */
#include "VELT/Layer/CVELT_Layer.h"

#include "Common/ByteOrder.h"
#include "Platform/pc/CVELT_SceneBridge.h"
#include "VELT/CVELT_FrontendManager.h"
#include "VELT/Layer/CVELT_LayerObj.h"
#include "VELT/Layer/LayerObj_Puppet.h"
#include "VELT/Layer/LayerDrawList.h"
#include "VELT/Layer/LayerStream.h"
#include "VELT/Script/CVELT_ScriptManager.h"
#include "VELT/VeltStatus.h"

#include <new>

using namespace layerobj;

namespace
{

CVELT_Layer::Factory g_factory = nullptr;

constexpr std::uint32_t RecordBytes()
{
    // Rounds the record up to 16 so that the heap behind it starts at a multiple of 16 from the
    // block's start.
    return (static_cast<std::uint32_t>(sizeof(CVELT_Layer)) + 15u) & ~15u;
}

} // namespace

std::uint32_t CVELT_Layer::BlockBytes(std::uint32_t heapBytes)
{
    return RecordBytes() + heapBytes;
}

CVELT_Layer* CVELT_Layer::Create(CVELT_FrontendManager* manager, CVELT_ScriptModule* module,
                                 std::uint32_t stream, std::uint32_t heapBytes, CVELT_Screen* owner)
{
    // An installed factory replaces the whole creation, including the argument checks below.
    if (g_factory)
        return g_factory(manager, module, stream, heapBytes, owner);
    // The heap may be 64 bytes to 16 MiB, which also keeps the sum in BlockBytes from overflowing.
    if (!manager || heapBytes < 64 || heapBytes > 0x01000000)
        return nullptr;
    void* block = manager->Heap().AllocOwned(BlockBytes(heapBytes));
    if (!block)
        return nullptr;
    auto* layer = new (block) CVELT_Layer;
    layer->m_block = block;
    layer->m_real = true;
    layer->m_manager = manager;
    layer->m_owner = owner;
    layer->m_stream = stream;
    layer->module = module;
    layer->m_heap.Create(static_cast<std::uint8_t*>(block) + RecordBytes(), heapBytes, "Layer");
    layer->image.Init(layer);
    return layer;
}

// Uses a block the caller supplies: what is left after the record becomes the heap, at least 64
// bytes. No manager or module is set, and the block is not recorded for Destroy to free.
CVELT_Layer* CVELT_Layer::CreateIn(void* block, std::uint32_t bytes, std::uint32_t id)
{
    if (!block || bytes < RecordBytes() + 64)
        return nullptr;
    auto* layer = new (block) CVELT_Layer;
    layer->m_real = true;
    layer->id = id;
    layer->m_heap.Create(static_cast<std::uint8_t*>(block) + RecordBytes(), bytes - RecordBytes(), "Layer");
    layer->image.Init(layer);
    return layer;
}

void CVELT_Layer::SetFactory(Factory factory)
{
    g_factory = factory;
}

std::uint32_t CVELT_Layer::Release(std::uint32_t layerId, CVELT_FrontendManager* manager)
{
    CVELT_Layer* layer = manager ? manager->FindLayer(layerId) : nullptr;
    if (!layer)
        return layerstatus::kNotFound;
    manager->ReleaseLayer(layer);
    return 0;
}

CVELT_Layer::~CVELT_Layer()
{
    if (!m_real)
        return;
    image.FreeTriggers();
    // Puppet records still held by the list being filled and the bridge's kept lists point at
    // this layer's puppets: they lose their objects before the objects go.
    CVELT_DrawList* filling = m_manager ? m_manager->DrawListTarget() : nullptr;
    for (CVELT_LayerObj* o = m_allFirst; o; o = o->nextInLayer)
        if (o->GetType() == Tag("PUPT"))
        {
            const auto* puppet = static_cast<const CVELT_LayerObj_Puppet*>(o);
            if (filling)
                CVELT_ForgetPuppetObjects(*filling, puppet, puppet + 1);
            CVELT_SceneBridge::Get().ForgetPuppetObjects(puppet, puppet + 1);
        }
    // The next pointer is read before the destructor ends the object's life. The objects' memory
    // is given back in one go by the heap reset below.
    for (CVELT_LayerObj* o = m_allFirst; o;)
    {
        CVELT_LayerObj* next = o->nextInLayer;
        o->~CVELT_LayerObj();
        o = next;
    }
    m_allFirst = m_allLast = nullptr;
    m_topFirst = m_topLast = nullptr;
    m_allCount = m_topCount = 0;
    m_heap.Reset();
}

void CVELT_Layer::Destroy()
{
    // A layer not built in a block by Create or CreateIn is deleted in the ordinary way.
    if (!m_real)
    {
        delete this;
        return;
    }
    // Copied out first, because the member is gone once the destructor has run, and the block
    // holds the layer itself.
    void* block = m_block;
    this->~CVELT_Layer();
    if (block)
        CVELT_Heap::FreeOwned(block);
}

void* CVELT_Layer::AllocObject(std::uint32_t bytes)
{
    return m_heap.IsCreated() ? m_heap.AllocOwned(bytes) : nullptr;
}

// Appends, so the scripts, resources and lookups that walk this list see objects in the order they
// were added.
void CVELT_Layer::AddObject(CVELT_LayerObj* object)
{
    object->nextInLayer = nullptr;
    if (m_allLast)
        m_allLast->nextInLayer = object;
    else
        m_allFirst = object;
    m_allLast = object;
    ++m_allCount;
}

// A separate list linked through nextSibling; its order is the order in which Draw visits the
// top-level objects.
void CVELT_Layer::AddTopLevel(CVELT_LayerObj* object)
{
    object->nextSibling = nullptr;
    if (m_topLast)
        m_topLast->nextSibling = object;
    else
        m_topFirst = object;
    m_topLast = object;
    ++m_topCount;
}

std::uint32_t CVELT_Layer::Parse()
{
    if (!m_real)
        return 0;
    CVELT_ScriptModule* m = GetModule();
    const std::uint8_t* image = m ? m->Image() : nullptr;
    // The lower bound is tested first, since the subtraction would wrap for an address below the
    // image. A stream outside the image is still handed on, with no bytes, and so uses up the
    // layer's one parse.
    if (!image || m_stream < m->ImageBase() || m_stream - m->ImageBase() >= m->ImageSize())
        return ParseBytes(nullptr, 0, m_stream);
    // The stream runs from its export to the end of its section: the next part of the module that
    // the linked header names, or the image's end.
    const std::uint32_t offset = m_stream - m->ImageBase();
    std::uint32_t end = m->ImageSize();
    for (std::uint32_t at : vso::kOffsetWords)
    {
        // Takes the nearest section start after the stream. With the stream at 0x400 and header
        // words at 0x100, 0x900 and 0x700, the end is 0x700, leaving 0x300 bytes. A word below the
        // image base wraps to a large number and normally fails the test against end.
        const std::uint32_t word = LoadLE32(image + at) - m->ImageBase();
        if (word > offset && word < end)
            end = word;
    }
    return ParseBytes(image + offset, end - offset, m_stream);
}

std::uint32_t CVELT_Layer::ParseBytes(const std::uint8_t* bytes, std::uint32_t size, std::uint32_t base)
{
    // A layer is parsed once, even when that parse fails, and not at all if objects were already
    // added.
    if (m_parsed || m_allFirst)
        return layerstatus::kAlreadyParsed;
    m_parsed = true;
    m_stream = base;
    LayerStream stream(*this, bytes, size);
    m_parseStatus = stream.Parse();
    return m_parseStatus;
}

CVELT_ScriptModule* CVELT_Layer::GetModule()
{
    // The search by id is made at most once, so a failed one is not repeated on every call. It is
    // not counted as made while the manager or its scripts are absent.
    if (!module && !m_moduleLooked && id != 0 && m_manager && m_manager->Scripts())
    {
        m_moduleLooked = true;
        CVELT_ScriptModule* found = nullptr;
        if (m_manager->Scripts()->FindModuleById(id, &found) == 0)
            module = found;
    }
    return module;
}

CVELT_LayerObj* CVELT_Layer::FindObjectById(std::uint32_t objectId) const
{
    for (CVELT_LayerObj* o = m_allFirst; o; o = o->nextInLayer)
        if (o->id == objectId)
            return o;
    return nullptr;
}

std::uint32_t CVELT_Layer::ObjectCount() const
{
    return m_allCount;
}

CVELT_LayerObjFields* CVELT_Layer::ObjectFields(std::uint32_t index)
{
    // Walks the list from the start, so the cost grows with the index; an index past the end gives
    // null.
    CVELT_LayerObj* o = m_allFirst;
    for (std::uint32_t i = 0; o && i < index; ++i)
        o = o->nextInLayer;
    return o;
}

std::uint32_t CVELT_Layer::EnterScripts()
{
    for (CVELT_LayerObj* o = m_allFirst; o; o = o->nextInLayer)
    {
        if (o->Hidden())
            continue;
        std::uint32_t status = o->OnEnter();
        // The event's result replaces OnEnter's unless it is 0xFFFFFFFF. If OnEnter gives 5 and
        // the event 0, the walk goes on; any other final status stops it, and later objects are
        // not entered.
        const std::uint32_t ran = o->RunEvent(7, {});
        if (ran != 0xFFFFFFFFu)
            status = ran;
        if (status)
            return status;
    }
    return 0;
}

std::uint32_t CVELT_Layer::LeaveScripts()
{
    for (CVELT_LayerObj* o = m_allFirst; o; o = o->nextInLayer)
    {
        if (o->Hidden())
            continue;
        std::uint32_t status = o->OnLeave();
        // Combines the two results as EnterScripts does, with event 8.
        const std::uint32_t ran = o->RunEvent(8, {});
        if (ran != 0xFFFFFFFFu)
            status = ran;
        if (status)
            return status;
    }
    return 0;
}

std::uint32_t CVELT_Layer::Init()
{
    // Hidden objects are included here, unlike in the enter and leave walks. The first failure
    // ends it.
    for (CVELT_LayerObj* o = m_allFirst; o; o = o->nextInLayer)
        if (const std::uint32_t status = o->RunInit())
            return status;
    return 0;
}

void CVELT_Layer::RunEnterScripts()
{
    EnterScripts();
}

void CVELT_Layer::RunLeaveScripts()
{
    LeaveScripts();
}

void CVELT_Layer::InitObjects()
{
    Init();
}

void CVELT_Layer::AcquireResources()
{
    for (CVELT_LayerObj* o = m_allFirst; o; o = o->nextInLayer)
        o->AcquireResources();
}

void CVELT_Layer::ReleaseResources()
{
    for (CVELT_LayerObj* o = m_allFirst; o; o = o->nextInLayer)
        o->ReleaseResources();
}

std::uint32_t CVELT_Layer::Draw()
{
    // A second call before the flag is cleared draws nothing and reports success.
    if (!m_real || drawnThisFrame)
        return 0;
    drawnThisFrame = true;
    const CVELT_DrawState root;
    if (m_topFirst)
        m_topFirst->Layout(root.position);
    CVELT_LayerDrawList* list = CVELT_LayerObj::DrawList();
    if (list)
    {
        // Starts from an empty clip stack with one 512 x 512 entry under everything. The status is
        // held until that entry is popped, so a failed traversal still leaves the stack balanced.
        list->ClearClips();
        list->PushClip(0, 0, 0, 512, 512);
    }
    const std::uint32_t status = Traverse(m_topFirst, root);
    if (list)
        list->PopClip();
    image.Update();
    return status;
}

// Visits an object before its children, and siblings in list order. The first nonzero status stops
// the whole walk.
std::uint32_t CVELT_Layer::Traverse(CVELT_LayerObj* first, const CVELT_DrawState& parent)
{
    CVELT_LayerDrawList* list = CVELT_LayerObj::DrawList();
    for (CVELT_LayerObj* o = first; o; o = o->nextSibling)
    {
        // Comes before the state is built, so values that animation tracks write in this update
        // are drawn in the same frame.
        if (const std::uint32_t status = o->UpdateFrame())
            return status;
        bool pushed = false;
        if (list && (o->flags & (kClipRect | kClip2 | kClip4)))
        {
            // One clip kind per object: the rectangle flag wins over kClip2, and kClip2 over
            // kClip4.
            const std::uint16_t kind = (o->flags & kClipRect) ? ((o->flags & kClipRectAlt) ? 0x8001 : 1)
                                       : (o->flags & kClip2)  ? 2
                                                              : 4;
            const bool fixed = (o->flags & kFixedSize) != 0;
            const int w = fixed ? o->fixedWidth : static_cast<int>(o->extent[0]);
            const int h = fixed ? o->fixedHeight : static_cast<int>(o->extent[1]);
            pushed = list->PushClip(kind, static_cast<int>(o->absolute[0]), static_cast<int>(o->absolute[1]),
                                    w, h);
        }
        // Written out so that each group of four goes in as one vector word: a child's copy of
        // this state then reads back whole words, not words pieced from single floats.
        CVELT_DrawState state = parent;
        // Positions and rotations add up down the tree while colours multiply, so an alpha of 0.5
        // inside a parent of 0.5 draws at 0.25.
        state.position[0] = parent.position[0] + o->position[0];
        state.position[1] = parent.position[1] + o->position[1];
        state.position[2] = parent.position[2] + o->position[2];
        state.position[3] = parent.position[3] + o->position[3];
        state.colour[0] = parent.colour[0] * o->colour[0];
        state.colour[1] = parent.colour[1] * o->colour[1];
        state.colour[2] = parent.colour[2] * o->colour[2];
        state.colour[3] = parent.colour[3] * o->colour[3];
        for (int i = 0; i < 3; ++i)
            state.rotation[i] = parent.rotation[i] + o->rotation[i];
        // Order and fixed size are the object's own and replace the parent's.
        state.order = o->drawOrder;
        state.fixedWidth = o->fixedWidth;
        state.fixedHeight = o->fixedHeight;
        // Shifts the state that is also passed to the children, so they move with the anchor.
        o->ApplyAnchor(state.position);
        o->PrepareDraw(state);
        // These flags skip only the object's own Draw; its update has run, and its children are
        // still visited.
        if (!(o->flags & (kNotDrawn | kHidden)))
            if (const std::uint32_t status = o->Draw(state))
            {
                if (pushed)
                    list->PopClip();
                return status;
            }
        const std::uint32_t status = Traverse(o->firstChild, state);
        // Only what this object pushed is popped: a refused push leaves the parent's entry.
        if (pushed)
            list->PopClip();
        // Tested after the pop, so an error from a child does not leave this object's clip behind.
        if (status)
            return status;
    }
    return 0;
}
