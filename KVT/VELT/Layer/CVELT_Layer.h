// CVELT_Layer: a loaded front-end layer, a tree of objects built from the stream that its script
// module exports (0xE2A6B60C), with the module whose functions react to the objects' events.
//
// A layer is one block of the front-end manager's heap: the record, then the layer's own kit heap
// ("Layer") from which every object and user-data block comes. The stream is read inside its
// export with a bounded reader, so a stream without its final word, a runaway 'ASPD' block or
// nesting deeper than 64 objects gives a status and keeps the objects read so far. Each frame the
// screen draws it once: the first top-level object's layout, then the update-and-draw traversal
// that fills the front-end draw list, then the layer image's step.
//
// Screens reach layers through this interface; a test may install a factory that makes layers of
// its own (null: real layers).
#pragma once

#include "VELT/CVELT_Heap.h"
#include "VELT/Layer/CVELT_AnimTrack.h"
#include "VELT/Layer/KitList.h"
#include "VELT/Resource/CVELT_LayerImage.h"

#include <cstdint>

class CVELT_FrontendManager;
class CVELT_LayerObj;
class CVELT_Screen;
class CVELT_ScriptModule;
struct CVELT_DrawState;

// The fields of a layer object that the debug commands read and write.
struct CVELT_LayerObjFields
{
    std::uint32_t id = 0;   // CRC-32 of the object's name
    float position[4] = {}; // x, y, z, w
    float colour[4] = {};   // red, green, blue, alpha
    std::uint16_t fixedWidth = 0;
    std::uint16_t fixedHeight = 0;
};

namespace layerstatus
{
constexpr std::uint32_t kAlreadyParsed = 0x80030001;
constexpr std::uint32_t kUnknownWord = 0x80030002;
constexpr std::uint32_t kStreamCut = 0x80030003;
constexpr std::uint32_t kNoEvent = 0x80030004;
constexpr std::uint32_t kTooDeep = 0x80030005;
constexpr std::uint32_t kTopLevelProperty = 0x80030006;
constexpr std::uint32_t kBadUserData = 0x80030007;
constexpr std::uint32_t kNotFound = 0x00030000;
} // namespace layerstatus

class CVELT_Layer
{
public:
    static constexpr std::uint32_t kHeapBytes = 0x14000;
    static constexpr int kMaxDepth = 64;

    using Factory = CVELT_Layer* (*)(CVELT_FrontendManager* manager, CVELT_ScriptModule* module,
                                     std::uint32_t stream, std::uint32_t heapBytes, CVELT_Screen* owner);

    // A new layer over the stream (a script address of the module), from the manager's heap; null
    // when the heap has no room.
    static CVELT_Layer* Create(CVELT_FrontendManager* manager, CVELT_ScriptModule* module,
                               std::uint32_t stream, std::uint32_t heapBytes, CVELT_Screen* owner);
    // A layer over a caller's block (no manager: nothing subscribes or runs), for tools and tests.
    static CVELT_Layer* CreateIn(void* block, std::uint32_t bytes, std::uint32_t id);
    static std::uint32_t BlockBytes(std::uint32_t heapBytes);
    static void SetFactory(Factory factory);
    // One reference less on the layer with the id; 0x00030000 when the list has none.
    static std::uint32_t Release(std::uint32_t id, CVELT_FrontendManager* manager);

    CVELT_Layer() = default;
    virtual ~CVELT_Layer();
    CVELT_Layer(const CVELT_Layer&) = delete;
    CVELT_Layer& operator=(const CVELT_Layer&) = delete;

    // Reads the stream given at creation: 0, 0x80030001 when already parsed, or the first error.
    virtual std::uint32_t Parse();
    // Reads a stream of bytes; base is the script address of its first byte.
    std::uint32_t ParseBytes(const std::uint8_t* bytes, std::uint32_t size, std::uint32_t base);
    // Once per frame: layout, update-and-draw, the image step. 0 or the traversal's status.
    virtual std::uint32_t Draw();
    virtual void RunEnterScripts();
    virtual void RunLeaveScripts();
    virtual void InitObjects();
    virtual void AcquireResources();
    virtual void ReleaseResources();
    virtual std::uint32_t ObjectCount() const;
    virtual CVELT_LayerObjFields* ObjectFields(std::uint32_t index);
    // The last reference went: every object's destructor, the module's release, the block freed.
    virtual void Destroy();

    std::uint32_t EnterScripts();
    std::uint32_t LeaveScripts();
    std::uint32_t Init();
    CVELT_LayerObj* FindObjectById(std::uint32_t id) const;
    CVELT_ScriptModule* GetModule();
    void* AllocObject(std::uint32_t bytes);
    CVELT_FrontendManager* Manager() const { return m_manager; }
    CVELT_Screen* Owner() const { return m_owner; }
    CVELT_Heap& Heap() { return m_heap; }
    CVELT_LayerObj* FirstTop() const { return m_topFirst; }
    CVELT_LayerObj* FirstObject() const { return m_allFirst; }
    std::uint32_t TopCount() const { return m_topCount; }
    std::uint32_t Status() const { return m_parseStatus; }
    // Appends a parsed object to the lists (the stream's handlers).
    void AddObject(CVELT_LayerObj* object);
    void AddTopLevel(CVELT_LayerObj* object);

    std::uint32_t id = 0; // CRC-32 of the module's file name without its extension
    std::uint32_t refCount = 0;
    bool inputBlocked = true;
    bool drawnThisFrame = false;
    CVELT_ScriptModule* module = nullptr;
    CVELT_Layer* next = nullptr; // the manager's layer list
    CVELT_LayerImage image;
    // Every running animation track of the layer's objects.
    KitList<CVELT_AnimTrack, &CVELT_AnimTrack::nextInLayer> tracks;

private:
    std::uint32_t Traverse(CVELT_LayerObj* first, const CVELT_DrawState& parent);

    CVELT_FrontendManager* m_manager = nullptr;
    CVELT_Screen* m_owner = nullptr;
    void* m_block = nullptr; // from the manager's heap; null for a caller's block
    bool m_real = false;     // a layer with its own heap (not a test's)
    bool m_parsed = false;
    bool m_moduleLooked = false;
    std::uint32_t m_parseStatus = 0;
    std::uint32_t m_stream = 0;
    CVELT_Heap m_heap;
    CVELT_LayerObj* m_topFirst = nullptr;
    CVELT_LayerObj* m_topLast = nullptr;
    std::uint32_t m_topCount = 0;
    CVELT_LayerObj* m_allFirst = nullptr;
    CVELT_LayerObj* m_allLast = nullptr;
    std::uint32_t m_allCount = 0;
};
