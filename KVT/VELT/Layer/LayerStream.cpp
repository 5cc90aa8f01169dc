/*
 * Turns a flat run of 32-bit words into a layer's tree of objects. Parse takes top-level tags
 * until a 0 word, ReadObject builds one object and calls itself for its children, and ReadProperty
 * fills in the object it is given. An object comes as tag, kind words, id, flags and then a body
 * of children and properties. The methods share one reader, so the words of a property have to be
 * taken even when its target has no use for them. An error ends the parse, while objects made up
 * to then stay in the layer.
 */
#include "VELT/Layer/LayerStream.h"

#include "VELT/Layer/CVELT_LayerObj.h"
#include "VELT/Layer/LayerObj_AnimatedSprite.h"
#include "VELT/Layer/LayerObj_ButtonMenu.h"
#include "VELT/Layer/LayerObj_Camera.h"
#include "VELT/Layer/LayerObj_Model.h"
#include "VELT/Layer/LayerObj_Particle.h"
#include "VELT/Layer/LayerObj_Puppet.h"
#include "VELT/Layer/LayerObj_SkyvolleyCard.h"
#include "VELT/Layer/LayerObj_Slider.h"
#include "VELT/Layer/LayerObj_Sprite.h"
#include "VELT/Layer/LayerObj_Text.h"
#include "VELT/VeltStatus.h"

#include <cstring>

using layerobj::Tag;

namespace
{

struct TagEntry
{
    std::uint32_t tag;
    int words; // kind words, or -1 for a property
};

// The count tells both what a tag is and how many words follow it. It has to match what the type's
// ReadKind takes, or the id and flags are read from the wrong place. A new object tag also needs a
// case in Make, and a new property one in ReadProperty. Case matters: TEXT is an object, TEXt a
// property.
constexpr TagEntry kTags[] = {
    {Tag("NULL"), 0},  {Tag("BMNU"), 1},  {Tag("SPRT"), 10}, {Tag("TEXT"), 4},  {Tag("CMRA"), 14},
    {Tag("MODL"), 2},  {Tag("PUPT"), 5},  {Tag("ASPT"), 11}, {Tag("PTCL"), 0},  {Tag("SKYC"), 3},
    {Tag("SLDR"), 4},  {Tag("PMNU"), 4},  {Tag("POS "), -1}, {Tag("POSX"), -1}, {Tag("POSY"), -1},
    {Tag("POSZ"), -1}, {Tag("HEAD"), -1}, {Tag("OVNT"), -1}, {Tag("COL "), -1}, {Tag("SIZE"), -1},
    {Tag("UDTA"), -1}, {Tag("ASPD"), -1}, {Tag("BMNE"), -1}, {Tag("BMNP"), -1}, {Tag("SLDE"), -1},
    {Tag("TEXt"), -1},
};

// Kept out of kTags because it has a meaning only as the end of an ASPD run.
constexpr std::uint32_t kFrameDataEnd = 0x41535064; // 'ASPd'
// Sizes the buffer in ReadObject, so it must not be below the largest count in kTags.
constexpr int kMaxKindWords = 14;

// Signed 16.16 fixed point: 0x00018000 is 1.5 and 0xFFFF0000 is -1. The signed cast has to come
// first, or negative numbers would turn into large positive ones.
float Fixed(std::uint32_t w)
{
    return static_cast<float>(static_cast<std::int32_t>(w)) / 65536.0f;
}

} // namespace

LayerStream::LayerStream(CVELT_Layer& layer, const std::uint8_t* bytes, std::uint32_t size)
    : m_layer(layer), m_bytes(bytes), m_reader(bytes, size)
{
}

int LayerStream::KindWords(std::uint32_t tag)
{
    for (const TagEntry& t : kTags)
        if (t.tag == tag)
            return t.words;
    // Differs from the -1 of a property, so the callers can reject an unknown tag.
    return -2;
}

bool LayerStream::IsProperty(std::uint32_t tag)
{
    return KindWords(tag) == -1;
}

bool LayerStream::Word(std::uint32_t* out)
{
    *out = m_reader.U32();
    return m_reader.Ok();
}

std::uint32_t LayerStream::Parse()
{
    for (;;)
    {
        std::uint32_t w = 0;
        if (!Word(&w))
            return layerstatus::kStreamCut;
        // The 0 word is required: a stream that runs out without it is reported as cut, even if
        // its last object was complete.
        if (w == 0)
            return velt::kOk;
        const int words = KindWords(w);
        if (words == -1)
            return layerstatus::kTopLevelProperty;
        if (words < 0)
            return layerstatus::kUnknownWord;
        CVELT_LayerObj* object = nullptr;
        const std::uint32_t status = ReadObject(w, nullptr, 1, &object);
        // Done before the status is checked, so an object whose body failed is still listed at the
        // top level, as it already belongs to the layer.
        if (object)
            m_layer.AddTopLevel(object);
        if (status != velt::kOk)
            return status;
    }
}

CVELT_LayerObj* LayerStream::Make(std::uint32_t tag, const std::uint32_t* kind)
{
    // The generic parameter keeps the concrete type, so each class's own ReadKind is called. The
    // layer is set and the object added first because ReadKind can already act: the slider
    // subscribes to the pads and runs a script there.
    auto make = [&](auto* object) -> CVELT_LayerObj*
    {
        if (!object)
            return nullptr;
        object->layer = &m_layer;
        m_layer.AddObject(object);
        object->ReadKind(kind);
        return object;
    };
    switch (tag)
    {
        // NULL and PTCL have no kind words, so they are added to the layer without a ReadKind
        // call.
        case Tag("NULL"):
        {
            CVELT_LayerObj* o = NewLayerObj<CVELT_LayerObj>(m_layer);
            if (o)
            {
                o->layer = &m_layer;
                m_layer.AddObject(o);
            }
            return o;
        }
        case Tag("BMNU"):
            return make(NewLayerObj<CVELT_LayerObj_ButtonMenu>(m_layer));
        case Tag("SPRT"):
            return make(NewLayerObj<CVELT_LayerObj_Sprite>(m_layer));
        case Tag("TEXT"):
            return make(NewLayerObj<CVELT_LayerObj_Text>(m_layer));
        case Tag("CMRA"):
            return make(NewLayerObj<CVELT_LayerObj_Camera>(m_layer));
        case Tag("MODL"):
            return make(NewLayerObj<CVELT_LayerObj_Model>(m_layer));
        case Tag("PUPT"):
            return make(NewLayerObj<CVELT_LayerObj_Puppet>(m_layer));
        case Tag("ASPT"):
            return make(NewLayerObj<CVELT_LayerObj_AnimatedSprite>(m_layer));
        case Tag("PTCL"):
        {
            CVELT_LayerObj* o = NewLayerObj<CVELT_LayerObj_Particle>(m_layer);
            if (o)
            {
                o->layer = &m_layer;
                m_layer.AddObject(o);
            }
            return o;
        }
        case Tag("SKYC"):
            return make(NewLayerObj<CVELT_LayerObj_SkyvolleyCard>(m_layer));
        case Tag("SLDR"):
            return make(NewLayerObj<CVELT_LayerObj_Slider>(m_layer));
        case Tag("PMNU"):
            return make(NewLayerObj<CVELT_LayerObj_PageMenu>(m_layer));
        default:
            return nullptr;
    }
}

std::uint32_t LayerStream::ReadObject(std::uint32_t tag, CVELT_LayerObj* parent, int depth,
                                      CVELT_LayerObj** out)
{
    *out = nullptr;
    // Bounds the recursion; a top-level object has depth 1. Nothing has been made yet at this
    // point, so the caller gets a null object.
    if (depth > CVELT_Layer::kMaxDepth)
        return layerstatus::kTooDeep;
    const int count = KindWords(tag);
    std::uint32_t kind[kMaxKindWords] = {};
    // The callers pass only object tags, so the count is 0 or more.
    for (int i = 0; i < count; ++i)
        if (!Word(&kind[i]))
            return layerstatus::kStreamCut;
    CVELT_LayerObj* object = Make(tag, kind);
    if (!object)
        return velt::kHeapNoMemory;
    *out = object;
    std::uint32_t objectId = 0, flags = 0;
    if (!Word(&objectId) || !Word(&flags))
        return layerstatus::kStreamCut;
    object->id = objectId;
    // ORed, because ReadKind may already have set bits, as the card does for its fixed size.
    object->flags |= flags;
    object->parent = parent;
    if (parent)
    {
        // Only the first child is linked here; the caller's loop joins the later ones as siblings.
        if (!parent->firstChild)
            parent->firstChild = object;
        ++parent->childCount;
    }
    CVELT_LayerObj* lastChild = nullptr;
    std::uint32_t tokens = 0;
    for (;;)
    {
        std::uint32_t w = 0;
        if (!Word(&w))
            return layerstatus::kStreamCut;
        // A 1 ends the body anywhere, a 0 only after at least one child or property. An empty body
        // therefore has to close with 1: a 0 in first place is looked up as a tag and gives
        // kUnknownWord.
        if (w == 1 || (w == 0 && tokens > 0))
            break;
        const int words = KindWords(w);
        if (words >= 0)
        {
            CVELT_LayerObj* child = nullptr;
            const std::uint32_t status = ReadObject(w, object, depth + 1, &child);
            // Linked even when its status is bad, so the tree also holds a child that was read in
            // part.
            if (child)
            {
                if (lastChild)
                    lastChild->nextSibling = child;
                lastChild = child;
            }
            if (status != velt::kOk)
                return status;
        }
        else if (words == -1)
        {
            // A property that follows a child goes to the latest child, although that child's own
            // body has ended: POSX after a sprite moves the sprite, not its parent. OVNT is the
            // exception and stays with the object whose body is being read.
            CVELT_LayerObj* target = lastChild && w != Tag("OVNT") ? lastChild : object;
            if (const std::uint32_t status = ReadProperty(w, target, object))
                return status;
        }
        else
            return layerstatus::kUnknownWord;
        ++tokens;
    }
    // By now the id, the flags and the body are in place, which the puppet needs to look up its
    // model. Properties placed after this object in its parent's body arrive later still.
    return object->OnBodyRead();
}

std::uint32_t LayerStream::ReadProperty(std::uint32_t tag, CVELT_LayerObj* target, CVELT_LayerObj*)
{
    std::uint32_t a = 0, b = 0;
    switch (tag)
    {
        case Tag("POS "):
            for (int i = 0; i < 3; ++i)
            {
                if (!Word(&a))
                    return layerstatus::kStreamCut;
                target->position[i] = Fixed(a);
            }
            return 0;
        case Tag("POSX"):
        case Tag("POSY"):
        case Tag("POSZ"):
            if (!Word(&a))
                return layerstatus::kStreamCut;
            target->position[tag == Tag("POSX") ? 0 : tag == Tag("POSY") ? 1 : 2] = Fixed(a);
            return 0;
        case Tag("HEAD"):
            if (!Word(&a))
                return layerstatus::kStreamCut;
            // Degrees to radians: 90 becomes about 1.5708.
            target->rotation[1] = Fixed(a) * 0.017453292f;
            return 0;
        case Tag("OVNT"):
            if (!Word(&a) || !Word(&b))
                return layerstatus::kStreamCut;
            target->SetEventScript(a, b);
            return 0;
        case Tag("COL "):
            if (!Word(&a))
                return layerstatus::kStreamCut;
            // 0 to 3 sets one component and takes one more word, 4 sets all four and takes four. A
            // higher number takes no further word and changes nothing.
            if (a < 4)
            {
                if (!Word(&b))
                    return layerstatus::kStreamCut;
                target->colour[a] = Fixed(b);
            }
            else if (a == 4)
                for (float& c : target->colour)
                {
                    if (!Word(&b))
                        return layerstatus::kStreamCut;
                    c = Fixed(b);
                }
            return 0;
        case Tag("SIZE"):
            if (!Word(&a) || !Word(&b))
                return layerstatus::kStreamCut;
            target->fixedWidth = static_cast<std::uint16_t>(a);
            target->fixedHeight = static_cast<std::uint16_t>(b);
            return 0;
        case Tag("UDTA"):
        {
            if (!Word(&a) || !Word(&b))
                return layerstatus::kStreamCut;
            // The length is in words, so a block holds at most 255 x 4 = 1020 bytes. An id that
            // the object already has is refused.
            if (a > 255 || target->FindUserData(b))
                return layerstatus::kBadUserData;
            // Taken before the block is allocated, so a cut stream does not leave an unfilled
            // block on the object.
            const std::span<const std::uint8_t> data = m_reader.View(4 * a);
            if (!m_reader.Ok())
                return layerstatus::kStreamCut;
            std::uint8_t* block = target->AddUserData(b, 4 * a);
            if (!block)
                return velt::kHeapNoMemory;
            // A block of length 0 is allowed and has nothing to copy.
            if (!data.empty())
                std::memcpy(block, data.data(), data.size());
            return 0;
        }
        case Tag("ASPD"):
        {
            // The run has no length in front, so it is counted up to its end mark first and copied
            // from this position afterwards.
            const std::size_t first = m_reader.Position();
            std::uint32_t count = 0;
            for (;;)
            {
                if (!Word(&a))
                    return layerstatus::kStreamCut;
                if (a == kFrameDataEnd)
                    break;
                ++count;
            }
            // Tested only after the run has been read through, so the next word is found correctly
            // for other types as well.
            if (target->GetType() != Tag("ASPT") || count == 0)
                return 0;
            // The program is kept in the layer's heap: the module's image may go before the layer.
            void* copy = m_layer.AllocObject(4 * count);
            if (!copy)
                return velt::kHeapNoMemory;
            // The count leaves out the end mark, so SetProgram has to be told the length.
            std::memcpy(copy, m_bytes + first, 4 * std::size_t{count});
            static_cast<CVELT_LayerObj_AnimatedSprite*>(target)->SetProgram(static_cast<std::uint8_t*>(copy),
                                                                            count);
            return 0;
        }
        case Tag("BMNE"):
        case Tag("BMNP"):
        case Tag("SLDE"):
        {
            if (!Word(&a))
                return layerstatus::kStreamCut;
            // BMNP has a value word only for parameters 0 and 1. Reading one here would swallow
            // the next tag.
            if (tag == Tag("BMNP") && a > 1)
                return 0;
            if (!Word(&b))
                return layerstatus::kStreamCut;
            // The casts below are unchecked, so the type tag has to guard them. On another type
            // the words are dropped without an error.
            const std::uint32_t type = target->GetType();
            if (tag == Tag("SLDE"))
            {
                if (type == Tag("SLDR"))
                    static_cast<CVELT_LayerObj_Slider*>(target)->SetEntry(a, b);
            }
            else if (type == Tag("BMNU") || type == Tag("PMNU"))
            {
                // PMNU objects are made as CVELT_LayerObj_PageMenu, so that class has to stay
                // derived from the button menu.
                auto* menu = static_cast<CVELT_LayerObj_ButtonMenu*>(target);
                if (tag == Tag("BMNE"))
                    menu->SetEntry(a, b);
                else
                    menu->SetParameter(a, b);
            }
            return 0;
        }
        case Tag("TEXt"):
            if (!Word(&a))
                return layerstatus::kStreamCut;
            // The result is not looked at, so a ninth stop is dropped and the parse goes on.
            if (target->GetType() == Tag("TEXT"))
                static_cast<CVELT_LayerObj_Text*>(target)->AddTabStop(a & 0xFFFF);
            return 0;
        default:
            return layerstatus::kUnknownWord;
    }
}
