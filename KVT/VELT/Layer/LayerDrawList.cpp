/*
 * Hands out blank records from the fixed arrays of a frame's draw list and stamps them with the
 * clip entry on top of the stack. BeginFrame has to come first with a list, since the Add calls
 * return null without one. A caller pushes its clips, asks for a record and fills in the rest
 * through the returned pointer. Text takes two steps: the characters go into the current store,
 * then a record is made that points at them.
 */
#include "VELT/Layer/LayerDrawList.h"

#include <cstring>
#include <type_traits>

void CVELT_LayerDrawList::BeginFrame(CVELT_DrawList* list)
{
    m_list = list;
    m_clipCount = 0;
    m_sequence = 0;
    for (std::uint32_t& r : m_refused)
        r = 0;
    // With three stores in rotation, a store is written again only at the third BeginFrame after
    // the one that chose it, so the previous two frames' characters stay intact.
    m_store = (m_store + 1) % kStores;
    m_storeUsed = 0;
}

bool CVELT_LayerDrawList::PushClip(std::uint16_t kind, int x, int y, int width, int height)
{
    if (m_clipCount >= kClipEntries)
        return false;
    CVELT_LayerDesc& e = m_clips[m_clipCount++];
    e.flags = kind;
    // The number counts pushes within the frame and PopClip does not rewind it: push, pop, push
    // fills the same slot with 0 and then 1.
    e.layerId = m_sequence++;
    e.x = static_cast<std::uint16_t>(x);
    e.y = static_cast<std::uint16_t>(y);
    e.width = static_cast<std::uint16_t>(width);
    e.height = static_cast<std::uint16_t>(height);
    return true;
}

void CVELT_LayerDrawList::PopClip()
{
    if (m_clipCount > 0)
        --m_clipCount;
}

CVELT_LayerDesc CVELT_LayerDrawList::TopClip() const
{
    return m_clipCount > 0 ? m_clips[m_clipCount - 1] : CVELT_LayerDesc{};
}

namespace
{

// Claims the next element by advancing the caller's count, so the record belongs to the list
// before it is filled in.
template <class T> T* Take(T* array, std::int32_t& count, int capacity)
{
    static_assert(std::is_trivially_copyable_v<T>);
    // A blank record copied in: the compiler writes it in whole vector words, where assigning T{}
    // becomes a string store, slow at these sizes.
    static constexpr T kBlank{};
    if (count < 0)
        count = 0;
    if (count >= capacity)
        return nullptr;
    T* record = &array[count++];
    std::memcpy(record, &kBlank, sizeof(T));
    return record;
}

} // namespace

CVELT_DrawSprite* CVELT_LayerDrawList::AddSprite()
{
    CVELT_DrawSprite* s =
        m_list ? Take(m_list->sprites, m_list->spriteCount, CVELT_DrawList::kSprites) : nullptr;
    // With a list present, null can only mean a full array; the comma expression counts the
    // refusal and still yields null.
    if (!s)
        return m_list ? (Refuse(kSprites), nullptr) : nullptr;
    s->layer = TopClip();
    return s;
}

const char16_t* CVELT_LayerDrawList::CopyChars(const char16_t* chars, std::uint32_t count)
{
    // m_storeUsed never exceeds kStoreUnits, so this subtraction cannot wrap, whereas adding a
    // huge count to m_storeUsed could. With 16380 units used, 4 more fit and 5 do not.
    if (!m_list || count > kStoreUnits - m_storeUsed)
        return nullptr;
    char16_t* at = m_stores[m_store] + m_storeUsed;
    if (count)
        std::memcpy(at, chars, count * sizeof(char16_t));
    m_storeUsed += count;
    return at;
}

CVELT_DrawText* CVELT_LayerDrawList::AddTextAt(const char16_t* stored, std::uint32_t length)
{
    if (!m_list)
        return nullptr;
    CVELT_DrawText* t = Take(m_list->texts, m_list->textCount, CVELT_DrawList::kTexts);
    if (!t)
    {
        Refuse(kTexts);
        return nullptr;
    }
    t->chars = stored;
    t->length = length;
    t->first = 0;
    // The clamp matters because a plain cast would turn a length of 65536 into 0.
    t->count = static_cast<std::uint16_t>(length > 0xFFFF ? 0xFFFF : length);
    t->layer = TopClip();
    return t;
}

CVELT_DrawText* CVELT_LayerDrawList::AddText(const char16_t* chars, std::uint32_t count)
{
    if (!m_list)
        return nullptr;
    // Testing the array before copying keeps a refused text from using up store room.
    if (m_list->textCount >= CVELT_DrawList::kTexts)
    {
        Refuse(kTexts);
        return nullptr;
    }
    const char16_t* at = CopyChars(chars, count);
    if (!at)
    {
        Refuse(kTexts);
        return nullptr;
    }
    return AddTextAt(at, count);
}

CVELT_DrawModel* CVELT_LayerDrawList::AddModel()
{
    CVELT_DrawModel* m = m_list ? Take(m_list->models, m_list->modelCount, CVELT_DrawList::kModels) : nullptr;
    if (!m)
        return m_list ? (Refuse(kModels), nullptr) : nullptr;
    m->layer = TopClip();
    return m;
}

CVELT_DrawLightMap* CVELT_LayerDrawList::AddOverlay()
{
    if (!m_list)
        return nullptr;
    CVELT_DrawLightMap* o = Take(m_list->lightMaps, m_list->lightMapCount, CVELT_DrawList::kLightMaps);
    // Overlays spill into a second array, and a refusal is counted only when both are full.
    if (!o)
        o = Take(m_list->further, m_list->furtherCount, CVELT_DrawList::kFurther);
    if (!o)
    {
        Refuse(kOverlays);
        return nullptr;
    }
    o->layer = TopClip();
    return o;
}

CVELT_DrawPuppet* CVELT_LayerDrawList::AddPuppet()
{
    CVELT_DrawPuppet* p =
        m_list ? Take(m_list->puppets, m_list->puppetCount, CVELT_DrawList::kPuppets) : nullptr;
    if (!p)
        return m_list ? (Refuse(kPuppets), nullptr) : nullptr;
    p->layer = TopClip();
    return p;
}

CVELT_DrawCard* CVELT_LayerDrawList::AddCard()
{
    CVELT_DrawCard* c = m_list ? Take(&m_list->card, m_list->cardCount, 1) : nullptr;
    if (!c)
        return m_list ? (Refuse(kCards), nullptr) : nullptr;
    c->layer = TopClip();
    return c;
}

void CVELT_LayerDrawList::SetCamera(std::uint32_t id)
{
    if (!m_list)
        return;
    m_list->camera[0].id = id;
    m_list->camera[0].layer = TopClip();
    // A later call in the same frame replaces the camera instead of adding one.
    m_list->cameraCount = 1;
}

const char* CVELT_LayerDrawList::ArrayName(Array array)
{
    // The order has to follow the Array enum, which indexes this table.
    static const char* const kNames[kArrays] = {"sprites", "texts", "models", "overlays", "puppets", "cards"};
    return array >= 0 && array < kArrays ? kNames[array] : "?";
}
