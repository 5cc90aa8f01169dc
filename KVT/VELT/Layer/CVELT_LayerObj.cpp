/*
 * Runs the common behaviour of a layer object: setup, per-frame update, layout, event handling,
 * scripts and user data. Events reach the static channel handlers with the object as context;
 * these filter by flags, id or pad, call the matching virtual method and pass the words on to
 * RunEvent. RunEvent puts the object's handle in front and RunScript executes the function in the
 * layer's module. The layer must be set before scripts, subscriptions or user data can work, since
 * module, manager and heap are all reached through it.
 */
#include "VELT/Layer/CVELT_LayerObj.h"

#include "VELT/CVELT_FrontendManager.h"
#include "VELT/CVELT_Pool.h"
#include "VELT/CVELT_ScreenManager.h"
#include "VELT/Layer/LayerHandles.h"
#include "VELT/Script/CVELT_VM.h"
#include "VELT/Script/ScriptSpace.h"

#include <cstdio>
#include <cstring>

using namespace layerobj;

CVELT_LayerHooks& LayerHooks()
{
    // One set of hooks serves all layers; a null function pointer in it means that nothing is
    // reported.
    static CVELT_LayerHooks hooks;
    return hooks;
}

CVELT_LayerObj::CVELT_LayerObj()
{
    // The inherited colour fields start at zero, so without this loop a new object would be
    // transparent black instead of opaque white.
    for (float& c : colour)
        c = 1.0f;
    handle = LayerHandles::Add(this);
}

CVELT_LayerObj::~CVELT_LayerObj()
{
    // A virtual call in a destructor runs this class's version, so an override of Destroy is not
    // reached from here.
    Destroy();
    CVELT_AnimTrack::FreeAll(this);
    // Only windows mapped into a script space are undone; the blocks themselves belong to the
    // layer's heap and are not freed here.
    for (CVELT_UserData* u = userData; u; u = u->next)
        if (u->space)
            u->space->Unmap(u->scriptBase);
    LayerHandles::Remove(handle);
    handle = 0;
}

void CVELT_LayerObj::Destroy()
{
    CVELT_FrontendManager* manager = layer ? layer->Manager() : nullptr;
    CVELT_ScreenManager* screens = manager ? manager->Screens() : nullptr;
    for (CVELT_HandlerRecord** record : {&focusRecord, &padRecord, &screenRecord})
    {
        // Clearing each record makes a second call harmless, which matters because the destructor
        // calls this again.
        if (*record && screens)
            screens->Unsubscribe(*record);
        *record = nullptr;
    }
}

void CVELT_LayerObj::GetSize(float out[4])
{
    out[0] = static_cast<float>(fixedWidth);
    out[1] = static_cast<float>(fixedHeight);
    out[2] = 0.0f;
    out[3] = 0.0f;
}

int CVELT_LayerObj::DescribeKind(char* out, int room) const
{
    if (room > 0)
        out[0] = '\0';
    return 0;
}

std::uint32_t CVELT_LayerObj::RunInit()
{
    std::uint32_t status = Init();
    if (eventScripts[0] != 0)
    {
        // A script that ran replaces Init's status with its own; 0xFFFFFFFF means none ran, so
        // Init's status stands.
        const std::uint32_t ran = RunEvent(1, {});
        if (ran != 0xFFFFFFFFu)
            status = ran;
    }
    return status;
}

std::uint32_t CVELT_LayerObj::UpdateFrame()
{
    // Either flag also stops the animation tracks, not just the script and Update.
    if (flags & (kNoUpdate | kHidden))
        return 0;
    RunEvent(10, {});
    CVELT_AnimTrack::StepAll(this);
    return Update();
}

// Works in two directions: positions go down from parent to child, then extents come back up,
// since a child's extent must be final before its parent can measure it. Hidden children count
// too.
void CVELT_LayerObj::Layout(const float parentAbsolute[4])
{
    for (int i = 0; i < 3; ++i)
        absolute[i] = parentAbsolute[i] + position[i];
    absolute[3] = 0.0f;
    ApplyAnchor(absolute);
    for (CVELT_LayerObj* c = firstChild; c; c = c->nextSibling)
        c->Layout(absolute);
    for (float& e : extent)
        e = 0.0f;
    GetSize(extent);
    for (CVELT_LayerObj* c = firstChild; c; c = c->nextSibling)
        for (int i = 0; i < 3; ++i)
        {
            // The child's far edge relative to this object. With this object at x 10, a child at
            // 15 and 20 wide gives 15 + 20 - 10 = 25, which widens an own width of 18 to 25. A
            // child lying wholly to the left gives a negative reach and changes nothing.
            const float reach = c->absolute[i] + c->extent[i] - absolute[i];
            if (reach > extent[i])
                extent[i] = reach;
        }
    ApplyAnchor(extent);
}

CVELT_HandlerRecord* CVELT_LayerObj::Subscribe(std::uint32_t channel)
{
    CVELT_FrontendManager* manager = layer ? layer->Manager() : nullptr;
    CVELT_ScreenManager* screens = manager ? manager->Screens() : nullptr;
    if (!screens)
        return nullptr;
    CVELT_EventHandler handler = channel == 0   ? &OnFocusChannel
                                 : channel == 1 ? &OnPadChannel
                                                : &OnScreenChannel;
    return screens->Subscribe(channel, handler, this);
}

bool CVELT_LayerObj::SubscribePads()
{
    if (!padRecord)
        padRecord = Subscribe(1);
    return padRecord != nullptr;
}

void CVELT_LayerObj::SetEventScript(std::uint32_t kind, std::uint32_t function)
{
    // Kinds start at 1 and the array at 0, hence the shift by one below. A record that is already
    // held is kept, so kinds 5, 6 and 9 share one pad subscription and no event arrives twice.
    if (kind < 1 || kind > kEventKinds)
        return;
    eventScripts[kind - 1] = function;
    if ((kind == 3 || kind == 4) && !focusRecord)
        focusRecord = Subscribe(0);
    else if ((kind == 5 || kind == 6 || kind == 9) && !padRecord)
        padRecord = Subscribe(1);
    else if (kind == 11 && !screenRecord)
        screenRecord = Subscribe(2);
}

std::uint32_t CVELT_LayerObj::RunScript(std::uint32_t hookKind, std::uint32_t function,
                                        std::span<std::uint32_t> words)
{
    if (function == 0 || !layer)
        return 0xFFFFFFFFu;
    CVELT_FrontendManager* manager = layer->Manager();
    CVELT_ScriptModule* module = layer->GetModule();
    if (!manager || !module || !manager->Machine())
        return 0xFFFFFFFFu;
    const std::uint32_t status =
        CVELT_VM::ExecuteScript(function, manager->Machine(), module, words, nullptr);
    // The hook hears only of scripts that were executed, after they return, with their status.
    const CVELT_LayerHooks& hooks = LayerHooks();
    if (hooks.script)
        hooks.script(hooks.user, hookKind, function, id, status);
    return status;
}

std::uint32_t CVELT_LayerObj::RunEvent(std::uint32_t kind, std::span<const std::uint32_t> words)
{
    const std::uint32_t function = EventScript(kind);
    if (function == 0)
        return 0xFFFFFFFFu;
    // The words are copied behind the handle into a block of eight, so at most seven get through
    // and further ones are dropped.
    std::uint32_t block[8] = {handle};
    std::uint32_t n = 1;
    for (std::uint32_t w : words)
        if (n < 8)
            block[n++] = w;
    return RunScript(kind, function, std::span<std::uint32_t>(block, n));
}

std::uint8_t* CVELT_LayerObj::AddUserData(std::uint32_t key, std::uint32_t size)
{
    // A key that is already present gives null and leaves its block untouched.
    if (FindUserData(key) || !layer)
        return nullptr;
    // Sizes below 4 are raised to 4, and the raised size is the one stored and later reported by
    // FindUserData.
    const std::uint32_t bytes = size < 4 ? 4 : size;
    if (bytes > 0x100000)
        return nullptr;
    void* at = layer->AllocObject(static_cast<std::uint32_t>(sizeof(CVELT_UserData)) + bytes);
    if (!at)
        return nullptr;
    auto* block = new (at) CVELT_UserData;
    block->key = key;
    block->size = bytes;
    std::memset(block->Data(), 0, bytes);
    CVELT_UserData** tail = &userData;
    while (*tail)
        tail = &(*tail)->next;
    *tail = block;
    return block->Data();
}

std::uint8_t* CVELT_LayerObj::FindUserData(std::uint32_t key, std::uint32_t* size) const
{
    for (CVELT_UserData* b = userData; b; b = b->next)
        if (b->key == key)
        {
            if (size)
                *size = b->size;
            return b->Data();
        }
    return nullptr;
}

bool CVELT_LayerObj::PadAccepted(std::uint32_t pad) const
{
    // Pads 0 to 5 map to flag bits 7 to 12; pad 2, for example, tests bit 9. The limit keeps a
    // larger number from testing unrelated flags.
    if (!layer || layer->inputBlocked || (flags & (kInputDisabled | kHidden)) || pad > 5)
        return false;
    return (flags & (kPad0 << pad)) != 0;
}

std::uint32_t CVELT_LayerObj::PostFocus(std::uint32_t type, std::uint32_t objectId)
{
    CVELT_FrontendManager* manager = layer ? layer->Manager() : nullptr;
    CVELT_ScreenManager* screens = manager ? manager->Screens() : nullptr;
    CVELT_Event* e = screens ? screens->Events().TakeFree() : nullptr;
    if (!e)
        return layerstatus::kNoEvent;
    e->channel = 0;
    e->type = static_cast<std::uint8_t>(type);
    e->value = objectId;
    const CVELT_LayerHooks& hooks = LayerHooks();
    if (hooks.focus)
        hooks.focus(hooks.user, objectId, type);
    return 0;
}

CVELT_LayerDrawList* CVELT_LayerObj::DrawList()
{
    CVELT_FrontendManager* manager = CVELT_FrontendManager::Current();
    return manager ? manager->LayerDraw() : nullptr;
}

bool CVELT_LayerObj::OnFocusChannel(void* context, const CVELT_Event& e)
{
    auto* o = static_cast<CVELT_LayerObj*>(context);
    if ((e.type != 3 && e.type != 4) || e.value != o->id || o->Hidden() || !(o->flags & kCanFocus))
        return false;
    const std::uint32_t words[1] = {e.pad};
    // The focus flag changes before the virtual method and the script run, so both already see the
    // new state.
    if (e.type == 3)
    {
        o->flags |= kHasFocus;
        o->OnFocus(e.pad, e.extra);
        o->RunEvent(3, words);
    }
    else
    {
        o->flags &= ~kHasFocus;
        o->OnBlur(e.pad, e.extra);
        o->RunEvent(4, words);
    }
    return false;
}

bool CVELT_LayerObj::OnPadChannel(void* context, const CVELT_Event& e)
{
    auto* o = static_cast<CVELT_LayerObj*>(context);
    if (!o->PadAccepted(e.pad))
        return false;
    const std::uint32_t pad[3] = {e.pad, e.value, e.extra};
    // Kinds 5 and 6 run only when bit 0 of the value is set and come before OnPadEvent; kind 9
    // follows for every accepted event and gets the type as an extra first word after the handle.
    if (e.type == 2 && (e.value & 1))
        o->RunEvent(5, pad);
    if (e.type == 3 && (e.value & 1))
        o->RunEvent(6, pad);
    o->OnPadEvent(e);
    const std::uint32_t all[4] = {e.type, e.pad, e.value, e.extra};
    o->RunEvent(9, all);
    return false;
}

bool CVELT_LayerObj::OnScreenChannel(void* context, const CVELT_Event& e)
{
    auto* o = static_cast<CVELT_LayerObj*>(context);
    if (o->Hidden())
        return false;
    o->OnScreenEvent(e);
    const std::uint32_t all[4] = {e.type, e.pad, e.value, e.extra};
    o->RunEvent(11, all);
    return false;
}
