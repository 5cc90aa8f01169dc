// The natives on layer objects: transform, flags and tree; animation tracks; the kinds' fields;
// layers and layer images.
//
// The kinds' first and second fields are reached through accessors per kind: a sprite's image id,
// a model's model and look-at ids, a text's string and font ids, a particle object's emitting
// flag, a menu's options and selected entry. A kind without such a field ignores the write and
// reads 0.
#include "Common/Quat.h"
#include "VELT/CVELT_FrontendManager.h"
#include "VELT/CVELT_Pool.h"
#include "VELT/CVELT_Screen.h"
#include "VELT/CVELT_ScreenManager.h"
#include "VELT/Layer/CVELT_AnimTrack.h"
#include "VELT/Layer/CVELT_Layer.h"
#include "VELT/Layer/CVELT_LayerObj.h"
#include "VELT/Layer/LayerHandles.h"
#include "VELT/Layer/LayerObj_AnimatedSprite.h"
#include "VELT/Layer/LayerObj_ButtonMenu.h"
#include "VELT/Layer/LayerObj_Model.h"
#include "VELT/Layer/LayerObj_Particle.h"
#include "VELT/Layer/LayerObj_Puppet.h"
#include "VELT/Layer/LayerObj_SkyvolleyCard.h"
#include "VELT/Layer/LayerObj_Slider.h"
#include "VELT/Layer/LayerObj_Sprite.h"
#include "VELT/Layer/LayerObj_Text.h"
#include "VELT/Script/FENatives_local.h"
#include "VELT/Script/NativeIds.h"
#include "VELT/Script/ScriptSpace.h"

#include <cmath>
#include <cstring>
#include <string>

using namespace fenatives;
using layerobj::Tag;

namespace
{

constexpr std::uint32_t kSprite = Tag("SPRT");
constexpr std::uint32_t kAnimatedSprite = Tag("ASPT");
constexpr std::uint32_t kModel = Tag("MODL");
constexpr std::uint32_t kCard = Tag("SKYC");
constexpr std::uint32_t kCamera = Tag("CMRA");
constexpr std::uint32_t kPuppet = Tag("PUPT");
constexpr std::uint32_t kSlider = Tag("SLDR");
constexpr std::uint32_t kText = Tag("TEXT");
constexpr std::uint32_t kParticle = Tag("PTCL");
// Slots 0 to 7 are accepted. PuppetSlot checks against this number before it indexes a puppet's
// slots array, so it must not exceed that array's length.
constexpr std::uint32_t kPuppetSlots = 8;

// Resolves argument 0 without asking for a kind. The result can be null, so callers test it before
// they touch the object.
CVELT_LayerObj* Obj(const NativeCall& c)
{
    return ObjectArg(c, 0);
}

// The cast to T is unchecked, so T and tag have to name the same kind. A wrong pair would read and
// write another class's fields.
template <class T> T* Kind(const NativeCall& c, std::uint32_t tag)
{
    return static_cast<T*>(ObjectArg(c, 0, tag));
}

// A button menu or a page menu.
CVELT_LayerObj_ButtonMenu* Menu(const NativeCall& c)
{
    // Two tags are acceptable here while ObjectArg takes one, so the object is resolved without a
    // tag and its type is compared by hand.
    CVELT_LayerObj* o = ObjectArg(c, 0);
    if (!o)
        return nullptr;
    const std::uint32_t type = o->GetType();
    if (type != Tag("BMNU") && type != Tag("PMNU"))
    {
        Refuse(c, "object of another kind");
        return nullptr;
    }
    // Both tags are cast to the same class, so the page menu has to stay derived from the button
    // menu for this to hold.
    return static_cast<CVELT_LayerObj_ButtonMenu*>(o);
}

// Natives return 32-bit words, so a float goes back to the script as its bit pattern: 1.0 is
// returned as 0x3F800000, not as 1.
std::uint32_t Bits(float f)
{
    return FloatBits(f);
}

// ---- transform, flags and tree ------------------------------------------------------------------

template <int I> std::uint32_t SetPos(NativeCall& c)
{
    if (CVELT_LayerObj* o = Obj(c))
        o->position[I] = F(c, 1);
    return 0;
}

template <int I> std::uint32_t GetPos(NativeCall& c)
{
    CVELT_LayerObj* o = Obj(c);
    return o ? Bits(o->position[I]) : 0;
}

// Drops the fraction, then keeps the low 16 bits: 12.7 gives 12, 70000.0 gives 70000 - 65536 =
// 4464, and -1.0 gives 65535. NaN, infinities and values outside the 32-bit range give 0.
std::uint16_t Truncated16(float v)
{
    // Converting a float that doesn't fit the integer type is undefined in C++, so such values
    // have to be turned away before the cast.
    if (!std::isfinite(v) || v <= -2147483648.0f || v >= 2147483648.0f)
        return 0;
    return static_cast<std::uint16_t>(static_cast<std::int32_t>(v));
}

// Takes a float but stores whole units, and GetWidth returns the stored integer rather than float
// bits: after 12.7 is set, 12 is read back.
std::uint32_t SetWidth(NativeCall& c)
{
    if (CVELT_LayerObj* o = Obj(c))
        o->fixedWidth = Truncated16(F(c, 1));
    return 0;
}

std::uint32_t SetHeight(NativeCall& c)
{
    if (CVELT_LayerObj* o = Obj(c))
        o->fixedHeight = Truncated16(F(c, 1));
    return 0;
}

std::uint32_t GetWidth(NativeCall& c)
{
    CVELT_LayerObj* o = Obj(c);
    return o ? o->fixedWidth : 0;
}

std::uint32_t GetHeight(NativeCall& c)
{
    CVELT_LayerObj* o = Obj(c);
    return o ? o->fixedHeight : 0;
}

// The signed 32-bit counterpart of Truncated16: it rounds towards zero, so -3.7 gives -3, and what
// the type can't hold becomes 0.
std::int32_t Truncated32(float v)
{
    if (!std::isfinite(v) || v <= -2147483648.0f || v >= 2147483648.0f)
        return 0;
    return static_cast<std::int32_t>(v);
}

// Argument 1 is the script address for the first extent and argument 2 the address for the second.
// Both are written as signed whole numbers, not as float bits.
std::uint32_t GetExtent(NativeCall& c)
{
    CVELT_LayerObj* o = Obj(c);
    if (!o)
        return 0;
    const float origin[4] = {};
    // Layout runs before the extent is read, here from a zero origin, so that the numbers belong
    // to the object's present state.
    o->Layout(origin);
    // The second word is written only after the first write succeeded, so one bad address ends the
    // call.
    if (WriteWord(c, c.Arg(1), static_cast<std::uint32_t>(Truncated32(o->extent[0]))))
        WriteWord(c, c.Arg(2), static_cast<std::uint32_t>(Truncated32(o->extent[1])));
    return 0;
}

std::uint32_t GetFlags(NativeCall& c)
{
    CVELT_LayerObj* o = Obj(c);
    return o ? o->flags : 0;
}

// Sets or clears bits on the object and, when asked, every descendant. The tree is walked
// without recursion, bounded by the layer's object count.
void ChangeFlags(CVELT_LayerObj* root, std::uint32_t bits, bool set, bool recurse)
{
    // Setting ORs the bits in and clearing masks them out; bits not named in the argument keep
    // their state. With flags 0x5 and bits 0x6, setting gives 0x7 and clearing gives 0x1.
    auto apply = [&](CVELT_LayerObj* o) { o->flags = set ? (o->flags | bits) : (o->flags & ~bits); };
    apply(root);
    if (!recurse)
        return;
    // The walk is depth first and starts below the root, which has already been changed. A root
    // without children skips the loop.
    CVELT_LayerObj* o = root->firstChild;
    while (o)
    {
        apply(o);
        if (o->firstChild)
        {
            o = o->firstChild;
            continue;
        }
        // At a leaf, climb until an ancestor has a next sibling. Stopping at the root matters:
        // without that test the walk would go on into the root's own siblings and change objects
        // outside the subtree.
        while (o && o != root && !o->nextSibling)
            o = o->parent;
        if (!o || o == root)
            break;
        o = o->nextSibling;
    }
}

// Just the low byte of argument 2 decides whether descendants are included, so 0x100 counts as no.
// ClearFlags reads it the same way.
std::uint32_t SetFlags(NativeCall& c)
{
    if (CVELT_LayerObj* o = Obj(c))
        ChangeFlags(o, c.Arg(1), true, (c.Arg(2) & 0xFF) != 0);
    return 0;
}

std::uint32_t ClearFlags(NativeCall& c)
{
    if (CVELT_LayerObj* o = Obj(c))
        ChangeFlags(o, c.Arg(1), false, (c.Arg(2) & 0xFF) != 0);
    return 0;
}

std::uint32_t GetId(NativeCall& c)
{
    CVELT_LayerObj* o = Obj(c);
    return o ? o->id : 0;
}

// Takes x, y and z together and also zeroes the fourth component, which the single-axis setters
// leave alone.
std::uint32_t SetPosition(NativeCall& c)
{
    if (CVELT_LayerObj* o = Obj(c))
    {
        for (int i = 0; i < 3; ++i)
            o->position[i] = F(c, 1 + i);
        o->position[3] = 0.0f;
    }
    return 0;
}

// Arguments 1 to 4 are red, green, blue and alpha as floats, in the channel order the
// single-channel setters are registered with.
std::uint32_t SetColour(NativeCall& c)
{
    if (CVELT_LayerObj* o = Obj(c))
        for (int i = 0; i < 4; ++i)
            o->colour[i] = F(c, 1 + i);
    return 0;
}

template <int I> std::uint32_t SetColourChannel(NativeCall& c)
{
    if (CVELT_LayerObj* o = Obj(c))
        o->colour[I] = F(c, 1);
    return 0;
}

template <int I> std::uint32_t GetRotation(NativeCall& c)
{
    CVELT_LayerObj* o = Obj(c);
    return o ? Bits(o->rotation[I]) : 0;
}

std::uint32_t SetRotation(NativeCall& c)
{
    if (CVELT_LayerObj* o = Obj(c))
        for (int i = 0; i < 3; ++i)
            o->rotation[i] = F(c, 1 + i);
    return 0;
}

template <int I> std::uint32_t SetRotationAngle(NativeCall& c)
{
    if (CVELT_LayerObj* o = Obj(c))
        o->rotation[I] = F(c, 1);
    return 0;
}

// Turns an object pointer into what scripts hold. Null becomes 0, so the tree and search natives
// can pass on a missing parent, child or sibling without a test of their own.
std::uint32_t HandleOf(const CVELT_LayerObj* o)
{
    return o ? o->handle : 0;
}

// Searches the whole layer the object belongs to, not just the objects below it. An object without
// a layer finds nothing and gives 0.
std::uint32_t FindObject(NativeCall& c)
{
    CVELT_LayerObj* o = Obj(c);
    return o && o->layer ? HandleOf(o->layer->FindObjectById(c.Arg(1))) : 0;
}

// Counts along the sibling list from the first child, so index 0 is the first child. The index is
// cut to 16 bits, and one past the last child gives 0.
std::uint32_t GetChild(NativeCall& c)
{
    CVELT_LayerObj* o = Obj(c);
    if (!o)
        return 0;
    const std::uint32_t n = c.Arg(1) & 0xFFFF;
    CVELT_LayerObj* child = o->firstChild;
    for (std::uint32_t i = 0; child && i < n; ++i)
        child = child->nextSibling;
    return HandleOf(child);
}

std::uint32_t GetNextSibling(NativeCall& c)
{
    CVELT_LayerObj* o = Obj(c);
    return o ? HandleOf(o->nextSibling) : 0;
}

std::uint32_t GetParent(NativeCall& c)
{
    CVELT_LayerObj* o = Obj(c);
    return o ? HandleOf(o->parent) : 0;
}

std::uint32_t GetChildCount(NativeCall& c)
{
    CVELT_LayerObj* o = Obj(c);
    return o ? o->childCount : 0;
}

// The user data's bytes get a window of their own in the script space the first time a script
// asks (the rest of the layer's heap stays out of its reach).
std::uint32_t FindUserData(NativeCall& c)
{
    CVELT_LayerObj* o = Obj(c);
    CVELT_UserData* block = nullptr;
    for (CVELT_UserData* u = o ? o->userData : nullptr; u && !block; u = u->next)
        if (u->key == c.Arg(1))
            block = u;
    // A block already mapped in the calling script's space keeps its window, so repeated calls
    // return the same address without mapping again.
    if (block && c.space && block->space != c.space)
    {
        // A block has one window at a time. The old one is removed through the space that made it,
        // and this has to happen before scriptBase and space are overwritten, since both are
        // needed to find it. Addresses handed out in the former space end here.
        if (block->space)
            block->space->Unmap(block->scriptBase);
        block->scriptBase = c.space->Map(block->Data(), block->size);
        // Map's 0 counts as failure. The space is then left null, so the next call tries to map
        // the block again instead of returning a stale base.
        block->space = block->scriptBase ? c.space : nullptr;
    }
    const std::uint32_t address = block && block->space ? block->scriptBase : 0;
    if (const std::uint32_t out = c.Arg(2))
        WriteWord(c, out, address ? block->size : 0);
    return address;
}

// ---- animation tracks ---------------------------------------------------------------------------

std::uint32_t StopTrack(NativeCall& c)
{
    CVELT_LayerObj* o = Obj(c);
    if (CVELT_AnimTrack* t = CVELT_AnimTrack::Find(o, c.Arg(1)))
        CVELT_AnimTrack::Stop(t);
    return 0;
}

// Starts a track of a kind on the object with the words given (the kind's arguments).
std::uint32_t StartTrack(NativeCall& c, CVELT_LayerObj* o, CVELT_AnimTrack::Start& s)
{
    if (!o)
        return 0;
    if (!CVELT_AnimTrack::Begin(o, s))
        Refuse(c, "no room for the track");
    return 0;
}

// Arguments: object, track id, one word for the kind, duration in milliseconds, end script. The
// word is handed on as raw bits, so a float needs no conversion here.
std::uint32_t FadeAlpha(NativeCall& c)
{
    CVELT_AnimTrack::Start s;
    s.kind = CVELT_AnimTrack::kAlpha;
    s.id = c.Arg(1);
    s.words[0] = c.Arg(2);
    s.durationMs = c.Arg(3);
    s.endScript = c.Arg(4);
    return StartTrack(c, Obj(c), s);
}

// Arguments: object, track id, three words, duration, end script. MoveTo has the same order and
// differs in the track kind alone.
std::uint32_t FadeColour(NativeCall& c)
{
    CVELT_AnimTrack::Start s;
    s.kind = CVELT_AnimTrack::kColour;
    s.id = c.Arg(1);
    for (int i = 0; i < 3; ++i)
        s.words[i] = c.Arg(2 + i);
    s.durationMs = c.Arg(5);
    s.endScript = c.Arg(6);
    return StartTrack(c, Obj(c), s);
}

std::uint32_t MoveTo(NativeCall& c)
{
    CVELT_AnimTrack::Start s;
    s.kind = CVELT_AnimTrack::kMove;
    s.id = c.Arg(1);
    for (int i = 0; i < 3; ++i)
        s.words[i] = c.Arg(2 + i);
    s.durationMs = c.Arg(5);
    s.endScript = c.Arg(6);
    return StartTrack(c, Obj(c), s);
}

// Laid out like FadeAlpha: the word in argument 2 travels with the track, the duration is argument
// 3 and the end script argument 4.
std::uint32_t StartTimer(NativeCall& c)
{
    CVELT_AnimTrack::Start s;
    s.kind = CVELT_AnimTrack::kTimer;
    s.id = c.Arg(1);
    s.words[0] = c.Arg(2);
    s.durationMs = c.Arg(3);
    s.endScript = c.Arg(4);
    return StartTrack(c, Obj(c), s);
}

// Two words come before the duration here, so duration and end script sit at arguments 4 and 5,
// between FadeAlpha's places and MoveTo's.
std::uint32_t ResizeTo(NativeCall& c)
{
    CVELT_AnimTrack::Start s;
    s.kind = CVELT_AnimTrack::kSize;
    s.id = c.Arg(1);
    s.words[0] = c.Arg(2);
    s.words[1] = c.Arg(3);
    s.durationMs = c.Arg(4);
    s.endScript = c.Arg(5);
    return StartTrack(c, Obj(c), s);
}

// Asks for a plain sprite by tag, unlike the other unkeyed tracks, which take an object of
// whatever kind. Three words precede the duration; a null object is dealt with in StartTrack.
std::uint32_t PlayFrames(NativeCall& c)
{
    CVELT_LayerObj* o = ObjectArg(c, 0, kSprite);
    CVELT_AnimTrack::Start s;
    s.kind = CVELT_AnimTrack::kFrames;
    s.id = c.Arg(1);
    s.words[0] = c.Arg(2);
    s.words[1] = c.Arg(3);
    s.words[2] = c.Arg(4);
    s.durationMs = c.Arg(5);
    s.endScript = c.Arg(6);
    return StartTrack(c, o, s);
}

// A keyframed track: the keys at the script address (count keys of the kind's floats, inside one
// window) are copied into the track. Too few keys: not started, result 1.
std::uint32_t StartKeyed(NativeCall& c, CVELT_LayerObj* o, CVELT_AnimTrack::Start& s, std::uint32_t keys,
                         std::uint32_t count)
{
    if (!o)
        return 0;
    // The number of floats per key depends on the track kind, so s.kind must be set before this
    // function is called.
    const std::uint32_t floats = CVELT_AnimTrack::KeyFloats(s.kind);
    if (count < CVELT_AnimTrack::MinKeys(s.kind))
    {
        Refuse(c, "too few keys");
        return 1;
    }
    // This limit must come before the byte size is computed. With 4 floats a key, a count of
    // 0x10000000 would make the 32-bit product 4 * 4 * count wrap to 0, and a tiny read would pass
    // for a huge key list.
    if (count > CVELT_AnimTrack::kMaxKeys)
    {
        Refuse(c, "too many keys");
        return 1;
    }
    // Unreadable keys give 0, while a bad count gives 1, so a result of 0 alone doesn't tell the
    // script that the track runs.
    const std::uint8_t* bytes = ReadBytes(c, keys, 4 * floats * count);
    if (!bytes)
        return 0;
    s.keys = bytes;
    s.keyCount = count;
    if (!CVELT_AnimTrack::Begin(o, s))
        Refuse(c, "no room for the track");
    return 0;
}

// object, track id, duration, keys, count, end
std::uint32_t KeyedNative(NativeCall& c, CVELT_AnimTrack::Kind kind, std::uint32_t tag)
{
    CVELT_LayerObj* o = ObjectArg(c, 0, tag);
    CVELT_AnimTrack::Start s;
    s.kind = kind;
    s.id = c.Arg(1);
    s.durationMs = c.Arg(2);
    s.endScript = c.Arg(5);
    return StartKeyed(c, o, s, c.Arg(3), c.Arg(4));
}

std::uint32_t PlayModelSpline(NativeCall& c)
{
    return KeyedNative(c, CVELT_AnimTrack::kModelSpline, kModel);
}

std::uint32_t PlayCardSpline(NativeCall& c)
{
    return KeyedNative(c, CVELT_AnimTrack::kCardSpline, kCard);
}

std::uint32_t PlayCameraPath(NativeCall& c)
{
    return KeyedNative(c, CVELT_AnimTrack::kCameraPath, kCamera);
}

std::uint32_t PlayPuppetSpline(NativeCall& c)
{
    return KeyedNative(c, CVELT_AnimTrack::kPuppetSpline, kPuppet);
}

// object, track id, duration, keys, count, end, flag
std::uint32_t PlayObjectPath(NativeCall& c)
{
    CVELT_LayerObj* o = Obj(c);
    CVELT_AnimTrack::Start s;
    s.kind = CVELT_AnimTrack::kObjectPath;
    s.id = c.Arg(1);
    s.durationMs = c.Arg(2);
    s.endScript = c.Arg(5);
    s.words[0] = c.Arg(6);
    return StartKeyed(c, o, s, c.Arg(3), c.Arg(4));
}

// object, track id, duration, keys, count, value, end
std::uint32_t PlayPuppetPath(NativeCall& c)
{
    CVELT_LayerObj* o = ObjectArg(c, 0, kPuppet);
    CVELT_AnimTrack::Start s;
    s.kind = CVELT_AnimTrack::kPuppetPath;
    s.id = c.Arg(1);
    s.durationMs = c.Arg(2);
    s.words[0] = c.Arg(5);
    s.endScript = c.Arg(6);
    return StartKeyed(c, o, s, c.Arg(3), c.Arg(4));
}

// ---- the kinds' fields --------------------------------------------------------------------------

void WriteKindField(CVELT_LayerObj* o, int field, std::uint32_t value)
{
    switch (o->GetType())
    {
        // Animated sprites have a tag of their own and no case here, so they fall to the default
        // and ignore the write.
        case kSprite:
            if (field == 0)
                static_cast<CVELT_LayerObj_Sprite*>(o)->imageId = value;
            break;
        case kModel:
            (field == 0 ? static_cast<CVELT_LayerObj_Model*>(o)->modelId
                        : static_cast<CVELT_LayerObj_Model*>(o)->lookAtId) = value;
            break;
        case kText:
            (field == 0 ? static_cast<CVELT_LayerObj_Text*>(o)->stringId
                        : static_cast<CVELT_LayerObj_Text*>(o)->fontId) = value;
            break;
        // The script's word is reduced to 0 or 1 before it is stored, so 0x100 still switches the
        // emitter on instead of being cut to a zero byte.
        case kParticle:
            if (field == 0)
                static_cast<CVELT_LayerObj_Particle*>(o)->emitter.emitting =
                    static_cast<std::uint8_t>(value != 0);
            break;
        case Tag("BMNU"):
        case Tag("PMNU"):
        {
            auto* menu = static_cast<CVELT_LayerObj_ButtonMenu*>(o);
            if (field == 0)
                menu->options = value;
            else
            {
                // Only a child of the menu can be its selected entry.
                CVELT_LayerObj* entry = LayerHandles::Resolve(value);
                // The value 0 passes without the parent test. A handle that resolves to nothing,
                // or to an object that isn't a direct child, leaves the present selection as it
                // was.
                if (!value || (entry && entry->parent == menu))
                    menu->selected = entry;
            }
            break;
        }
        default:
            break;
    }
}

// The reading side of WriteKindField, so the two switches must name the same kinds. A menu's
// selected entry is held as a pointer and returned as its handle, 0 when none is selected.
std::uint32_t ReadKindField(CVELT_LayerObj* o, int field)
{
    switch (o->GetType())
    {
        case kSprite:
            return field == 0 ? static_cast<CVELT_LayerObj_Sprite*>(o)->imageId : 0;
        case kModel:
            return field == 0 ? static_cast<CVELT_LayerObj_Model*>(o)->modelId
                              : static_cast<CVELT_LayerObj_Model*>(o)->lookAtId;
        case kText:
            return field == 0 ? static_cast<CVELT_LayerObj_Text*>(o)->stringId
                              : static_cast<CVELT_LayerObj_Text*>(o)->fontId;
        case kParticle:
            return field == 0 ? static_cast<CVELT_LayerObj_Particle*>(o)->emitter.emitting : 0;
        case Tag("BMNU"):
        case Tag("PMNU"):
        {
            auto* menu = static_cast<CVELT_LayerObj_ButtonMenu*>(o);
            return field == 0 ? menu->options : HandleOf(menu->selected);
        }
        default:
            return 0;
    }
}

// The kind is looked up at run time from the object, so one instance serves every kind, and
// several native names in the table share it.
template <int Field> std::uint32_t SetKindWord(NativeCall& c)
{
    if (CVELT_LayerObj* o = Obj(c))
        WriteKindField(o, Field, c.Arg(1));
    return 0;
}

template <int Field> std::uint32_t GetKindWord(NativeCall& c)
{
    CVELT_LayerObj* o = Obj(c);
    return o ? ReadKindField(o, Field) : 0;
}

std::uint32_t SetModelOrientationFlag(NativeCall& c)
{
    if (auto* m = Kind<CVELT_LayerObj_Model>(c, kModel))
        m->useOrientation = static_cast<std::uint8_t>(c.Arg(1));
    return 0;
}

std::uint32_t SetCardOrientationFlag(NativeCall& c)
{
    if (auto* card = Kind<CVELT_LayerObj_SkyvolleyCard>(c, kCard))
        card->useOrientation = static_cast<std::uint8_t>(c.Arg(1));
    return 0;
}

// Stores the id first and then acquires, because AcquireResources takes no id and has to find the
// new one on the object.
std::uint32_t SetSpriteImage(NativeCall& c)
{
    if (auto* s = Kind<CVELT_LayerObj_Sprite>(c, kSprite))
    {
        s->imageId = c.Arg(1);
        s->AcquireResources();
    }
    return 0;
}

// The wait is cleared along with the position, so the program's first step doesn't inherit the
// delay left over from the step it was on.
std::uint32_t RestartFrameProgram(NativeCall& c)
{
    if (auto* s = Kind<CVELT_LayerObj_AnimatedSprite>(c, kAnimatedSprite))
    {
        s->pc = 0;
        s->wait = 0;
    }
    return 0;
}

// The label is the low byte of argument 1. On a hit the program moves there and is updated at
// once, whereas RestartFrameProgram leaves the first step to a later update.
std::uint32_t GotoFrameLabel(NativeCall& c)
{
    if (auto* s = Kind<CVELT_LayerObj_AnimatedSprite>(c, kAnimatedSprite))
    {
        const std::int32_t at = s->labels[c.Arg(1) & 0xFF];
        // A negative entry marks a label the program doesn't have. The sprite then carries on
        // where it was.
        if (at >= 0)
        {
            s->pc = static_cast<std::uint32_t>(at);
            s->wait = 0;
            s->Update();
        }
    }
    return 0;
}

// Just the low byte is used, so 0x105 asks for frame 5. Valid frames run from 0 to frameCount - 1,
// and a set without frames refuses them all.
std::uint32_t SetFrame(NativeCall& c)
{
    if (auto* s = Kind<CVELT_LayerObj_AnimatedSprite>(c, kAnimatedSprite))
    {
        const std::uint32_t frame = c.Arg(1) & 0xFF;
        if (frame >= s->frameCount)
            return Refuse(c, "frame past the set");
        s->frame = frame;
    }
    return 0;
}

std::uint32_t SetImageSet(NativeCall& c)
{
    if (auto* s = Kind<CVELT_LayerObj_AnimatedSprite>(c, kAnimatedSprite))
    {
        // The old set is released while setId and frameCount still describe it. Changing them
        // first would make the release work from the new set's values.
        s->ReleaseResources();
        s->setId = c.Arg(1);
        const std::uint32_t count = c.Arg(2);
        s->frameCount = count > CVELT_LayerObj_AnimatedSprite::kMaxFrames
                            ? CVELT_LayerObj_AnimatedSprite::kMaxFrames
                            : count;
        // A smaller set can leave the current frame past its end, so it goes back to 0 before Init
        // runs: frame 7 with a new count of 5 becomes 0.
        if (s->frame >= s->frameCount)
            s->frame = 0;
        s->Init();
    }
    return 0;
}

// Maps a value between minimum and maximum to a position index, rounding down. With minimum 0,
// maximum 100 and 11 positions, 37 gives 37 / 100 * 10 = 3.7, so index 3.
std::uint32_t SetSliderValue(NativeCall& c)
{
    auto* s = Kind<CVELT_LayerObj_Slider>(c, kSlider);
    if (!s)
        return 0;
    const double range = static_cast<double>(s->maximum) - static_cast<double>(s->minimum);
    double at = 0.0;
    // Equal ends would divide by zero, and a slider with one position or none has nothing to
    // choose, so both keep index 0. A range that runs backwards works, since the two differences
    // are then both negative.
    if (range != 0.0 && s->positions > 1)
        at = (static_cast<double>(F(c, 1)) - s->minimum) / range * (s->positions - 1);
    // NaN, infinities and values below the minimum all end at index 0.
    if (!std::isfinite(at) || at <= 0.0)
        at = 0.0;
    // The double is capped at the 32-bit maximum before the cast, which would otherwise be
    // undefined for very large numbers. A value above the slider's maximum isn't cut to the last
    // position here: in the example above, 150 hands 15 to SetIndex.
    s->SetIndex(at >= 4294967295.0 ? 0xFFFFFFFFll : static_cast<std::int64_t>(at));
    return 0;
}

// ---- puppets ------------------------------------------------------------------------------------

CVELT_LayerObj_Puppet* PuppetWithModel(NativeCall& c)
{
    auto* p = Kind<CVELT_LayerObj_Puppet>(c, kPuppet);
    return p && p->model ? p : nullptr;
}

// Common path of the three play natives: argument 1 is the address of the name and argument 3 a
// word passed through unchanged. The loop number is worked out by the caller.
std::uint32_t PlayPuppetAnimation(NativeCall& c, std::uint32_t loop, bool keep)
{
    CVELT_LayerObj_Puppet* p = PuppetWithModel(c);
    std::string name;
    if (!p || !ReadText(c, c.Arg(1), &name))
        return 0;
    FrontendCalls& calls = FrontendCalls::Get();
    FrontendTrace("call PlayModelAnimation name=\"%s\" loop=%u value=0x%08X keep=%u", name.c_str(), loop,
                  c.Arg(3), keep ? 1u : 0u);
    // The trace line is written before this test, so the call is recorded even when no handler is
    // installed.
    if (calls.playModelAnimation)
        calls.playModelAnimation(p->model, name.c_str(), loop, c.Arg(3), keep);
    return 0;
}

std::uint32_t PlayPuppetAnim(NativeCall& c)
{
    // Argument 2 is inverted: 1 asks for loop 0, and other values, 0 included, ask for loop 1.
    // PlayPuppetAnimKept follows the same rule and adds the keep flag from argument 4.
    return PlayPuppetAnimation(c, c.Arg(2) != 1 ? 1 : 0, false);
}

std::uint32_t PlayPuppetAnimKept(NativeCall& c)
{
    return PlayPuppetAnimation(c, c.Arg(2) != 1 ? 1 : 0, c.Arg(4) != 0);
}

std::uint32_t PlayPuppetAnimEx(NativeCall& c)
{
    // Read as signed so that the script's 0xFFFFFFFF matches -1. That kind falls back on the rule
    // of PlayPuppetAnim for argument 2; kinds 0, 1 and 2 choose loop 0, 4 and 1 and ignore it.
    const std::int32_t kind = static_cast<std::int32_t>(c.Arg(4));
    std::uint32_t loop = 0;
    switch (kind)
    {
        case -1:
            loop = c.Arg(2) != 1 ? 1 : 0;
            break;
        case 0:
            loop = 0;
            break;
        case 1:
            loop = 4;
            break;
        case 2:
            loop = 1;
            break;
        default:
            // Refused before the puppet is even looked up, so a bad kind starts no animation.
            return Refuse(c, "loop kind not -1, 0, 1 or 2");
    }
    return PlayPuppetAnimation(c, loop, false);
}

// The puppet's slot of argument 1; null (refused) for slots past the eight.
CVELT_LayerObj_Puppet::AnimationSlot* PuppetSlot(NativeCall& c)
{
    auto* p = Kind<CVELT_LayerObj_Puppet>(c, kPuppet);
    if (!p)
        return nullptr;
    const std::uint32_t slot = c.Arg(1);
    if (slot >= kPuppetSlots)
    {
        Refuse(c, "puppet slot past 7");
        return nullptr;
    }
    return &p->slots[slot];
}

// object, slot, sequence, script, count
std::uint32_t SetPuppetAnimSlot(NativeCall& c)
{
    if (auto* s = PuppetSlot(c))
    {
        s->sequence = c.Arg(2);
        s->script = c.Arg(3);
    }
    return 0;
}

// object, slot, sequence, script, count, end
std::uint32_t SetPuppetAnimSlotEnd(NativeCall& c)
{
    if (auto* s = PuppetSlot(c))
    {
        s->sequence = c.Arg(2);
        s->script = c.Arg(3);
        s->endScript = c.Arg(5);
    }
    return 0;
}

// object, slot, sequence, count, script
std::uint32_t SetPuppetAnimSlotCount(NativeCall& c)
{
    if (auto* s = PuppetSlot(c))
    {
        s->sequence = c.Arg(2);
        s->count = c.Arg(3);
        s->script = c.Arg(4);
    }
    return 0;
}

// object, slot, sequence, count, script, end
std::uint32_t SetPuppetAnimSlotCountEnd(NativeCall& c)
{
    if (auto* s = PuppetSlot(c))
    {
        s->sequence = c.Arg(2);
        s->count = c.Arg(3);
        s->script = c.Arg(4);
        s->endScript = c.Arg(5);
    }
    return 0;
}

// Turns a time in seconds into a rate per second towards the value. In half a second, ramping up
// passes value 1 with rate 1 / 0.5 = 2, and ramping down passes value 0 with rate -2.
std::uint32_t PuppetRamp(NativeCall& c, float value, float sign)
{
    CVELT_LayerObj_Puppet* p = PuppetWithModel(c);
    if (!p)
        return 0;
    const float seconds = F(c, 1);
    // Zero would make the rate infinite. NaN differs from zero and so passes the first test;
    // isfinite is what catches it.
    if (!(seconds != 0.0f) || !std::isfinite(seconds))
        return Refuse(c, "ramp of no time");
    const float rate = sign / seconds;
    FrontendTrace("call SetModelRamp value=%.6f rate=%.6f", static_cast<double>(value),
                  static_cast<double>(rate));
    if (FrontendCalls::Get().setModelRamp)
        FrontendCalls::Get().setModelRamp(p->model, value, rate);
    return 0;
}

std::uint32_t PuppetRampDown(NativeCall& c)
{
    return PuppetRamp(c, 0.0f, -1.0f);
}

std::uint32_t PuppetRampUp(NativeCall& c)
{
    return PuppetRamp(c, 1.0f, 1.0f);
}

// Argument 0 isn't looked at: the three words after it go to the service as they are, with a fixed
// 0 as the fourth.
std::uint32_t AnimServiceCall(NativeCall& c)
{
    FrontendTrace("call AnimationService a=0x%08X b=0x%08X c=0x%08X d=0", c.Arg(1), c.Arg(2), c.Arg(3));
    if (FrontendCalls::Get().animationService)
        FrontendCalls::Get().animationService(c.Arg(1), c.Arg(2), c.Arg(3), 0);
    return 0;
}

// ---- menus, texts and particles -----------------------------------------------------------------

std::uint32_t GetSelectedIndex(NativeCall& c)
{
    CVELT_LayerObj_ButtonMenu* m = Menu(c);
    if (!m || !m->selected)
        return 0;
    const std::uint32_t i = m->IndexOf(m->selected);
    // IndexOf reports an entry it can't find as 0xFFFFFFFF, which becomes 0 here. A result of 0
    // can therefore mean the first entry, no selection, or an object that is no menu.
    return i == 0xFFFFFFFFu ? 0 : i;
}

std::uint32_t SelectChild(NativeCall& c)
{
    CVELT_LayerObj_ButtonMenu* m = Menu(c);
    if (!m)
        return 0;
    CVELT_LayerObj* child = ObjectArg(c, 1);
    // A child that can't be resolved gives 1, while a missing menu gives 0 above; otherwise the
    // result is the menu's own.
    return child ? m->SelectChild(child) : 1;
}

std::uint32_t SelectIndex(NativeCall& c)
{
    CVELT_LayerObj_ButtonMenu* m = Menu(c);
    return m ? m->SelectIndex(c.Arg(1)) : 0;
}

// Changes the stored index alone, cut to 16 bits. The selected pointer stays, so GetSelectedIndex,
// which works from that pointer, doesn't follow this write.
std::uint32_t SetSelectedIndexField(NativeCall& c)
{
    if (CVELT_LayerObj_ButtonMenu* m = Menu(c))
        m->selectedIndex = c.Arg(1) & 0xFFFF;
    return 0;
}

// Sends one event per child of the menu: type 3 for the selected entry and type 4 for the others.
// With three entries and the second selected, the types are 4, 3, 4; with no selection they are
// all 4.
std::uint32_t RefreshMenuFocus(NativeCall& c)
{
    CVELT_LayerObj_ButtonMenu* m = Menu(c);
    if (!m)
        return 0;
    CVELT_FrontendManager* manager = m->layer ? m->layer->Manager() : nullptr;
    CVELT_ScreenManager* screens = manager ? manager->Screens() : nullptr;
    if (!screens)
        return layerstatus::kNoEvent;
    for (CVELT_LayerObj* e = m->firstChild; e; e = e->nextSibling)
    {
        // The free events can run out partway. Entries already visited then have their events and
        // the rest get none, and the status tells the script so.
        CVELT_Event* ev = screens->Events().TakeFree();
        if (!ev)
            return layerstatus::kNoEvent;
        ev->channel = 0;
        ev->type = static_cast<std::uint8_t>(e == m->selected ? 3 : 4);
        ev->value = e->id;
        ev->extra = e->handle;
        const CVELT_LayerHooks& hooks = LayerHooks();
        // The focus hook is optional and is told right after each event is filled, with the same
        // id and type.
        if (hooks.focus)
            hooks.focus(hooks.user, e->id, ev->type);
    }
    return 0;
}

// Adds options to those already set and doesn't refresh the text, unlike SetText. ClearTextOptions
// removes them the same way.
std::uint32_t SetTextOptions(NativeCall& c)
{
    if (auto* t = Kind<CVELT_LayerObj_Text>(c, kText))
        t->options |= c.Arg(1);
    return 0;
}

std::uint32_t ClearTextOptions(NativeCall& c)
{
    if (auto* t = Kind<CVELT_LayerObj_Text>(c, kText))
        t->options &= ~c.Arg(1);
    return 0;
}

std::uint32_t SetText(NativeCall& c)
{
    if (auto* t = Kind<CVELT_LayerObj_Text>(c, kText))
    {
        t->stringId = c.Arg(1);
        t->Refresh();
    }
    return 0;
}

// String and variant are both stored before the single Refresh, so the text is never refreshed
// with the new string and the old variant.
std::uint32_t SetTextVariant(NativeCall& c)
{
    if (auto* t = Kind<CVELT_LayerObj_Text>(c, kText))
    {
        t->stringId = c.Arg(1);
        t->variant = static_cast<std::int32_t>(c.Arg(2));
        t->Refresh();
    }
    return 0;
}

std::uint32_t RefreshText(NativeCall& c)
{
    if (auto* t = Kind<CVELT_LayerObj_Text>(c, kText))
        t->Refresh();
    return 0;
}

std::uint32_t SetParticleEmitter(NativeCall& c)
{
    auto* p = Kind<CVELT_LayerObj_Particle>(c, kParticle);
    if (!p)
        return 0;
    // The block is 19 words, 76 bytes. It is fetched whole before anything is stored, so an
    // unreadable address leaves the emitter as it was.
    const std::uint8_t* b = ReadBytes(c, c.Arg(1), 19 * 4);
    if (!b)
        return 0;
    // Builds each word from single bytes, lowest first, so neither the address's alignment nor the
    // host's byte order matters. The bytes 00 00 80 3F give 0x3F800000, which is 1.0 as a float.
    auto word = [b](int i)
    {
        return static_cast<std::uint32_t>(b[4 * i]) | static_cast<std::uint32_t>(b[4 * i + 1]) << 8 |
               static_cast<std::uint32_t>(b[4 * i + 2]) << 16 |
               static_cast<std::uint32_t>(b[4 * i + 3]) << 24;
    };
    CVELT_ParticleEmitter& e = p->emitter;
    // The order of this list is the layout of the script's block after its first word: entry 0 is
    // word 1 and entry 17 is word 18. So solid, at entry 4, comes from word 5, byte offset 20.
    // Reordering the list would shift values into the wrong fields.
    float* const fields[18] = {&e.rateBase, &e.rateRange,     &e.lifeBase,     &e.lifeRange,  &e.solid,
                               &e.sizeBase, &e.sizeRange,     &e.sizeGrowth,   &e.speedBase,  &e.speedRange,
                               &e.spinBase, &e.spinRange,     &e.directionX,   &e.directionY, &e.spread,
                               &e.drag,     &e.accelerationX, &e.accelerationY};
    p->targetId = word(0);
    for (int i = 0; i < 18; ++i)
        *fields[i] = BitsFloat(word(1 + i));
    // The target was given as an id. The flag asks for it to be resolved later, which is also why
    // it is set after the id is stored.
    p->resolveTarget = true;
    return 0;
}

// ---- layers and layer images --------------------------------------------------------------------

std::uint32_t SetLayerInputBlocked(NativeCall& c)
{
    CVELT_LayerObj* o = Obj(c);
    if (o && o->layer)
        o->layer->inputBlocked = (c.Arg(1) & 0xFF) != 0;
    return 0;
}

// A duration of 41 ms or less gives a length of 0: the image's own step handles it.
std::uint32_t PlayLayerImage(NativeCall& c)
{
    CVELT_LayerObj* o = Obj(c);
    if (!o || !o->layer)
        return 0;
    return o->layer->image.Play(c.Arg(1), c.Arg(2) != 0, c.Arg(3), c.Arg(4));
}

std::uint32_t AddImageTrigger(NativeCall& c)
{
    CVELT_LayerObj* o = Obj(c);
    if (!o || !o->layer)
        return 0;
    const std::int32_t d = static_cast<std::int32_t>(c.Arg(3));
    // The direction is reduced to its sign, so 0xFFFFFFFB, read as -5, becomes -1, and 0 stays 0.
    // The object from argument 0 is passed along with the trigger; RemoveImageTrigger needs only
    // the id.
    o->layer->image.AddTrigger(c.Arg(1), o, F(c, 2), d < 0 ? -1 : (d > 0 ? 1 : 0), (c.Arg(4) & 0xFF) != 0);
    return 0;
}

std::uint32_t RemoveImageTrigger(NativeCall& c)
{
    CVELT_LayerObj* o = Obj(c);
    if (o && o->layer)
        o->layer->image.RemoveTrigger(c.Arg(1));
    return 0;
}

// The layer argument is any object of the layer (scripts hold layers through their objects).
std::uint32_t FindObjectInLayer(NativeCall& c)
{
    CVELT_LayerObj* o = Obj(c);
    return o && o->layer ? HandleOf(o->layer->FindObjectById(c.Arg(1))) : 0;
}

// Writes the screen's node id and the layer's first object as the out words.
std::uint32_t FindLayer(NativeCall& c)
{
    CVELT_FrontendManager* manager = CVELT_FrontendManager::Current();
    CVELT_ScreenManager* screens = manager ? manager->Screens() : nullptr;
    for (CVELT_Screen* s = screens ? screens->FirstScreen() : nullptr; s; s = s->nextScreen)
        for (int i = 0; i < CVELT_Screen::kLayerSlots; ++i)
        {
            CVELT_Layer* l = s->Layer(i);
            // Slots can be empty, so null is tested before the id is read.
            if (!l || l->id != c.Arg(0))
                continue;
            if (WriteWord(c, c.Arg(1), s->id))
                WriteWord(c, c.Arg(2), HandleOf(l->FirstObject()));
            return 0;
        }
    return 0xFFFFFFFFu;
}

} // namespace

namespace fenatives
{

// Fills in the function of each row this group of natives owns, finding the row by name, so the
// order of the lines doesn't matter. The table must reach every row looked up; the other fields of
// a row are left as they are.
void AddObjectRows(NativeEntry* t)
{
    auto put = [t](int row, NativeFn fn) { t[row].function = fn; };
    using velt::NativeRowOf;
    put(NativeRowOf("FENative_SetPosX"), SetPos<0>);
    put(NativeRowOf("FENative_SetPosY"), SetPos<1>);
    put(NativeRowOf("FENative_SetPosZ"), SetPos<2>);
    put(NativeRowOf("FENative_SetWidth"), SetWidth);
    put(NativeRowOf("FENative_SetHeight"), SetHeight);
    put(NativeRowOf("FENative_GetPosX"), GetPos<0>);
    put(NativeRowOf("FENative_GetPosY"), GetPos<1>);
    put(NativeRowOf("FENative_GetPosZ"), GetPos<2>);
    put(NativeRowOf("FENative_GetWidth"), GetWidth);
    put(NativeRowOf("FENative_GetHeight"), GetHeight);
    put(NativeRowOf("FENative_GetExtent"), GetExtent);
    put(NativeRowOf("FENative_GetFlags"), GetFlags);
    put(NativeRowOf("FENative_SetFlags"), SetFlags);
    put(NativeRowOf("FENative_ClearFlags"), ClearFlags);
    put(NativeRowOf("FENative_GetId"), GetId);
    put(NativeRowOf("FENative_SetPosition"), SetPosition);
    put(NativeRowOf("FENative_SetColour"), SetColour);
    put(NativeRowOf("FENative_SetRed"), SetColourChannel<0>);
    put(NativeRowOf("FENative_SetGreen"), SetColourChannel<1>);
    put(NativeRowOf("FENative_SetBlue"), SetColourChannel<2>);
    put(NativeRowOf("FENative_SetAlpha"), SetColourChannel<3>);
    put(NativeRowOf("FENative_GetRotationX"), GetRotation<0>);
    put(NativeRowOf("FENative_GetRotationY"), GetRotation<1>);
    put(NativeRowOf("FENative_GetRotationZ"), GetRotation<2>);
    put(NativeRowOf("FENative_SetRotation"), SetRotation);
    put(NativeRowOf("FENative_SetRotationX"), SetRotationAngle<0>);
    put(NativeRowOf("FENative_SetRotationY"), SetRotationAngle<1>);
    put(NativeRowOf("FENative_SetRotationZ"), SetRotationAngle<2>);
    put(NativeRowOf("FENative_FindObject"), FindObject);
    put(NativeRowOf("FENative_GetChild"), GetChild);
    put(NativeRowOf("FENative_GetNextSibling"), GetNextSibling);
    put(NativeRowOf("FENative_GetParent"), GetParent);
    put(NativeRowOf("FENative_GetChildCount"), GetChildCount);
    put(NativeRowOf("FENative_FindUserData"), FindUserData);
    put(NativeRowOf("FENative_StopTrack"), StopTrack);
    put(NativeRowOf("FENative_FadeAlpha"), FadeAlpha);
    put(NativeRowOf("FENative_FadeColour"), FadeColour);
    put(NativeRowOf("FENative_MoveTo"), MoveTo);
    put(NativeRowOf("FENative_StartTimer"), StartTimer);
    put(NativeRowOf("FENative_ResizeTo"), ResizeTo);
    put(NativeRowOf("FENative_SetLayerInputBlocked"), SetLayerInputBlocked);
    put(NativeRowOf("FENative_PlayLayerImage"), PlayLayerImage);
    put(NativeRowOf("FENative_AddImageTrigger"), AddImageTrigger);
    put(NativeRowOf("FENative_RemoveImageTrigger"), RemoveImageTrigger);
    put(NativeRowOf("FENative_PlayModelSpline"), PlayModelSpline);
    put(NativeRowOf("FENative_SetModelOrientationFlag"), SetModelOrientationFlag);
    // Three names lead to this same instance, here and with the suffixes B and C. The object's
    // kind, not the name used, decides which field is written.
    put(NativeRowOf("FENative_SetKindWord"), SetKindWord<0>);
    put(NativeRowOf("FENative_PlayCardSpline"), PlayCardSpline);
    put(NativeRowOf("FENative_SetCardOrientationFlag"), SetCardOrientationFlag);
    put(NativeRowOf("FENative_SetKindWordB"), SetKindWord<0>);
    put(NativeRowOf("FENative_SetKindWord2"), SetKindWord<1>);
    put(NativeRowOf("FENative_PlayCameraPath"), PlayCameraPath);
    put(NativeRowOf("FENative_PlayFrames"), PlayFrames);
    put(NativeRowOf("FENative_PlayObjectPath"), PlayObjectPath);
    put(NativeRowOf("FENative_GetKindWord"), GetKindWord<0>);
    put(NativeRowOf("FENative_SetSpriteImage"), SetSpriteImage);
    put(NativeRowOf("FENative_RestartFrameProgram"), RestartFrameProgram);
    put(NativeRowOf("FENative_GotoFrameLabel"), GotoFrameLabel);
    put(NativeRowOf("FENative_SetFrame"), SetFrame);
    put(NativeRowOf("FENative_SetImageSet"), SetImageSet);
    put(NativeRowOf("FENative_GetKindWord2"), GetKindWord<1>);
    put(NativeRowOf("FENative_SetSliderValue"), SetSliderValue);
    put(NativeRowOf("FENative_PlayPuppetAnim"), PlayPuppetAnim);
    put(NativeRowOf("FENative_PlayPuppetAnimKept"), PlayPuppetAnimKept);
    put(NativeRowOf("FENative_PlayPuppetAnimEx"), PlayPuppetAnimEx);
    put(NativeRowOf("FENative_SetPuppetAnimSlot"), SetPuppetAnimSlot);
    put(NativeRowOf("FENative_SetPuppetAnimSlotEnd"), SetPuppetAnimSlotEnd);
    put(NativeRowOf("FENative_SetPuppetAnimSlotCount"), SetPuppetAnimSlotCount);
    put(NativeRowOf("FENative_SetPuppetAnimSlotCountEnd"), SetPuppetAnimSlotCountEnd);
    put(NativeRowOf("FENative_PuppetRampDown"), PuppetRampDown);
    put(NativeRowOf("FENative_PuppetRampUp"), PuppetRampUp);
    put(NativeRowOf("FENative_AnimServiceCall"), AnimServiceCall);
    put(NativeRowOf("FENative_PlayPuppetPath"), PlayPuppetPath);
    put(NativeRowOf("FENative_PlayPuppetSpline"), PlayPuppetSpline);
    // A menu's second field is its selected entry, so the general reader serves here. Called on a
    // model it would return the look-at id instead.
    put(NativeRowOf("FENative_GetSelectedEntry"), GetKindWord<1>);
    put(NativeRowOf("FENative_GetSelectedIndex"), GetSelectedIndex);
    put(NativeRowOf("FENative_SelectChild"), SelectChild);
    put(NativeRowOf("FENative_SelectIndex"), SelectIndex);
    put(NativeRowOf("FENative_SetSelectedIndexField"), SetSelectedIndexField);
    put(NativeRowOf("FENative_RefreshMenuFocus"), RefreshMenuFocus);
    put(NativeRowOf("FENative_SetTextOptions"), SetTextOptions);
    put(NativeRowOf("FENative_ClearTextOptions"), ClearTextOptions);
    put(NativeRowOf("FENative_GetKindWordB"), GetKindWord<0>);
    put(NativeRowOf("FENative_SetText"), SetText);
    put(NativeRowOf("FENative_SetTextVariant"), SetTextVariant);
    put(NativeRowOf("FENative_RefreshText"), RefreshText);
    put(NativeRowOf("FENative_SetParticleEmitter"), SetParticleEmitter);
    put(NativeRowOf("FENative_SetKindWordC"), SetKindWord<0>);
    put(NativeRowOf("FENative_FindObjectInLayer"), FindObjectInLayer);
    put(NativeRowOf("FENative_FindLayer"), FindLayer);
}

} // namespace fenatives
