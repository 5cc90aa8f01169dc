// CVELT_LayerObj: the base of every object of a layer, and a plain 'NULL' group node.
//
// An object has its place in the layer's tree, a transform block (position, colour, rotation, draw
// order, fixed size), flags, an id, user data, event scripts by kind and subscriptions to the
// screen manager's focus, pad and screen channels. Objects are made from the layer's heap by the
// stream's handlers and live as long as their layer; scripts name them by handle (LayerHandles).
#pragma once

#include "VELT/Layer/CVELT_Layer.h"

#include <cstdint>
#include <span>

struct CVELT_Event;
struct CVELT_HandlerRecord;
class CVELT_LayerDrawList;

namespace layerobj
{
constexpr std::uint32_t kInputDisabled = 1u << 0;
constexpr std::uint32_t kNoUpdate = 1u << 1;
constexpr std::uint32_t kNotDrawn = 1u << 2;
constexpr std::uint32_t kHidden = 1u << 3;
constexpr std::uint32_t kCanFocus = 1u << 4;
constexpr std::uint32_t kHasFocus = 1u << 5;
constexpr std::uint32_t kPad0 = 1u << 7;
constexpr std::uint32_t kTextPass = 1u << 15;
constexpr std::uint32_t kFixedSize = 1u << 16;
constexpr std::uint32_t kClipRect = 1u << 17;
constexpr std::uint32_t kClip2 = 1u << 18;
constexpr std::uint32_t kClip4 = 1u << 19;
constexpr std::uint32_t kClipRectAlt = 1u << 20;
constexpr std::uint32_t kSpritePass = 1u << 21;
constexpr std::uint32_t kTurned = 1u << 22;
constexpr int kEventKinds = 11;

constexpr std::uint32_t Tag(const char (&t)[5])
{
    return static_cast<std::uint32_t>(static_cast<unsigned char>(t[0])) << 24 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(t[1])) << 16 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(t[2])) << 8 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(t[3]));
}
} // namespace layerobj

// The state handed down the tree by the update-and-draw traversal.
struct CVELT_DrawState
{
    float position[4] = {};
    float colour[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    float rotation[3] = {};
    std::uint32_t order = 0;
    std::uint16_t fixedWidth = 0;
    std::uint16_t fixedHeight = 0;
    std::uint32_t further[8] = {};
};

// What a run shows of the scripts and events (kvt-layer run --scripts, tests): each may be null.
struct CVELT_LayerHooks
{
    void (*script)(void* user, std::uint32_t kind, std::uint32_t function, std::uint32_t objectId,
                   std::uint32_t status) = nullptr;
    void (*focus)(void* user, std::uint32_t objectId, std::uint32_t type) = nullptr;
    void (*trigger)(void* user, std::uint32_t triggerId, float value) = nullptr;
    void* user = nullptr;
};
CVELT_LayerHooks& LayerHooks();

class ScriptSpace;

struct CVELT_UserData
{
    CVELT_UserData* next = nullptr;
    std::uint32_t key = 0;
    std::uint32_t size = 0;
    // The data's window in a script space once a script asked for it (0: none); unmapped with the
    // object.
    std::uint32_t scriptBase = 0;
    ScriptSpace* space = nullptr;
    // the data follows
    std::uint8_t* Data() { return reinterpret_cast<std::uint8_t*>(this + 1); }
};

class CVELT_LayerObj : public CVELT_LayerObjFields
{
public:
    // Script kinds of menus (16 + script index) and sliders (32 + index) as the hooks report them.
    static constexpr std::uint32_t kMenuScriptKind = 16;
    static constexpr std::uint32_t kSliderScriptKind = 32;

    CVELT_LayerObj();
    virtual ~CVELT_LayerObj();
    CVELT_LayerObj(const CVELT_LayerObj&) = delete;
    CVELT_LayerObj& operator=(const CVELT_LayerObj&) = delete;

    // Slot 0: leaves the channels; the memory goes with the layer's heap.
    virtual void Destroy();
    virtual void GetSize(float out[4]);
    virtual std::uint32_t Init() { return 0; }
    virtual std::uint32_t ReleaseResources() { return 0; }
    virtual std::uint32_t OnFocus(std::uint32_t, std::uint32_t) { return 0; }
    virtual std::uint32_t OnBlur(std::uint32_t, std::uint32_t) { return 0; }
    virtual std::uint32_t OnPadEvent(const CVELT_Event&) { return 0; }
    virtual std::uint32_t Update() { return 0; }
    virtual std::uint32_t Draw(const CVELT_DrawState&) { return 0; }
    virtual std::uint32_t OnEnter() { return 0; }
    virtual std::uint32_t OnLeave() { return 0; }
    virtual std::uint32_t OnScreenEvent(const CVELT_Event&) { return 0; }
    virtual std::uint32_t AcquireResources() { return 0; }
    virtual std::uint32_t GetType() const { return layerobj::Tag("NULL"); }
    virtual void ApplyAnchor(float[4]) {}
    virtual void PrepareDraw(CVELT_DrawState&) {}
    // Called once the object's body has been read (the puppet makes its model here).
    virtual std::uint32_t OnBodyRead() { return 0; }
    // The kind words as kvt-layer dump prints them (empty for the base).
    virtual int DescribeKind(char* out, int room) const;

    // Init, then the kind-1 script with {object}.
    std::uint32_t RunInit();
    // Per frame: nothing when bit 1 or 3 is set; the kind-10 script, one step of the tracks, then
    // Update.
    std::uint32_t UpdateFrame();
    void Layout(const float parentAbsolute[4]);
    // Sets the script of an event kind (1 to 11) and subscribes its channel once.
    void SetEventScript(std::uint32_t kind, std::uint32_t function);
    std::uint32_t EventScript(std::uint32_t kind) const
    {
        return kind >= 1 && kind <= layerobj::kEventKinds ? eventScripts[kind - 1] : 0;
    }
    // Runs a script of the layer's module with parameter words; 0 when none runs.
    std::uint32_t RunScript(std::uint32_t hookKind, std::uint32_t function, std::span<std::uint32_t> words);
    // Runs the object's event script of a kind with {handle, words...}.
    std::uint32_t RunEvent(std::uint32_t kind, std::span<const std::uint32_t> words);
    std::uint8_t* AddUserData(std::uint32_t key, std::uint32_t size);
    std::uint8_t* FindUserData(std::uint32_t key, std::uint32_t* size = nullptr) const;
    bool SubscribePads();
    bool PadAccepted(std::uint32_t pad) const;
    bool Hidden() const { return (flags & layerobj::kHidden) != 0; }

    // Fills the draw list of the current front-end manager.
    static CVELT_LayerDrawList* DrawList();

    float rotation[3] = {};
    std::uint32_t drawOrder = 0;
    float absolute[4] = {};
    float extent[4] = {};
    std::uint32_t flags = 0;
    std::uint32_t handle = 0; // the object's script word
    CVELT_Layer* layer = nullptr;
    CVELT_LayerObj* nextInLayer = nullptr;
    CVELT_LayerObj* parent = nullptr;
    CVELT_LayerObj* nextSibling = nullptr;
    CVELT_LayerObj* firstChild = nullptr;
    std::uint32_t childCount = 0;
    CVELT_HandlerRecord* focusRecord = nullptr;
    CVELT_HandlerRecord* padRecord = nullptr;
    CVELT_HandlerRecord* screenRecord = nullptr;
    std::uint32_t eventScripts[layerobj::kEventKinds] = {};
    CVELT_UserData* userData = nullptr;
    KitList<CVELT_AnimTrack, &CVELT_AnimTrack::nextInObject> tracks; // the running animation tracks

protected:
    // Queues a focus event {channel 0, type, id}; 0x80030004 when no record is free.
    std::uint32_t PostFocus(std::uint32_t type, std::uint32_t id);

private:
    static bool OnFocusChannel(void* context, const CVELT_Event& event);
    static bool OnPadChannel(void* context, const CVELT_Event& event);
    static bool OnScreenChannel(void* context, const CVELT_Event& event);
    CVELT_HandlerRecord* Subscribe(std::uint32_t channel);
};

// Makes a kind's object in the layer's heap: null when the heap is full.
template <class T> T* NewLayerObj(CVELT_Layer& layer)
{
    void* at = layer.AllocObject(sizeof(T));
    return at ? new (at) T : nullptr;
}
