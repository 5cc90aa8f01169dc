// The front-end bridge: two snapshots of the kit's list, blended into the renderer's list.
#include "Platform/pc/CVELT_SceneBridge.h"

#include "Common/Quat.h"
#include "EventSystem/Router.h"
#include "Platform/pc/CVELT_RenderComponent.h"

namespace
{

CVELT_SceneBridge g_bridge;

// Without a clock, snapshots are stamped 0 and the render time is 0.
const BridgeClock g_noClock;

// Unclamped linear step: o = 10, n = 20, t = 0.25 gives 12.5. At t = 0 the result is o.
float Blend(float o, float n, float t)
{
    return o + (n - o) * t;
}

// The record of o's first `count` records with the id, or null.
template <class R> const R* Match(const R* records, int count, std::uint32_t id)
{
    // Linear scan in record order, so with duplicate ids the first one wins, and a count of 0
    // gives null. The loop trusts `count`; callers pass it through CVELT_ClampCount so that it
    // stays inside the fixed array.
    for (int i = 0; i < count; ++i)
        if (records[i].id == id)
            return &records[i];
    return nullptr;
}

// Each of N's records into the output, then blend(O's record of the same id or null, N's, out).
template <class R, class F>
void BlendRecords(const R* n, int count, const R* o, int oCount, R* out, const F& blend)
{
    // The output follows N's order and length: a record only O has disappears at once, and one
    // only N has reaches `blend` with a null O record.
    for (int i = 0; i < count; ++i)
    {
        // The whole record is copied before blending, so a field the callback doesn't touch keeps
        // N's value. A callback therefore writes only the fields it interpolates.
        out[i] = n[i];
        blend(Match(o, oCount, n[i].id), n[i], out[i]);
    }
}

// Position blended, orientation slerped.
template <class R> void BlendPlace(R& out, const R& o, const R& n, float t)
{
    out.x = Blend(o.x, n.x, t);
    out.y = Blend(o.y, n.y, t);
    out.z = Blend(o.z, n.z, t);
    Quat_Slerp(out.orientation, o.orientation, n.orientation, t);
}

// The same, with the Euler angles blended too.
template <class R> void BlendPlaceAndAngles(R& out, const R& o, const R& n, float t)
{
    BlendPlace(out, o, n, t);
    for (int k = 0; k < 3; ++k)
        out.euler[k] = Blend(o.euler[k], n.euler[k], t);
}

// Frame i of a light map's block, or null when it does not lie wholly inside the block.
const std::uint8_t* Frame(const CVELT_DrawLightMap& m, std::uint32_t i)
{
    if (!m.frames)
        return nullptr;
    // The sum is done in 64 bits so that a large frame index can't wrap round to a small offset
    // and pass the check below. A frame that ends exactly at frameBytes is accepted.
    const std::uint64_t start = kLightMapFrameOrigin + static_cast<std::uint64_t>(kLightMapBytes) * i;
    if (start + kLightMapBytes > m.frameBytes)
        return nullptr;
    return m.frames + start;
}

// The map's blended value of one byte: frame A + (frame B - frame A) x its own factor.
float FrameValue(const std::uint8_t* a, const std::uint8_t* b, float factor, int i)
{
    // With a = 100, b = 200 and a factor of 0.25 the result is 125. It stays a float so that the
    // caller rounds only once, in LightByte.
    const float va = a[i];
    return va + (static_cast<float>(b[i]) - va) * factor;
}

// One light-map byte from a float: clamped in floating point first (NaN gives 0), then truncated.
std::uint8_t LightByte(float v)
{
    // Written as a negated comparison because NaN fails every ordered comparison and so lands here
    // with the negatives. Converting a float outside the byte's range to an integer would be
    // undefined, hence both limits come before the cast; 254.9 becomes 254.
    if (!(v > 0.0f))
        return 0;
    return v >= 255.0f ? 255 : static_cast<std::uint8_t>(v);
}

} // namespace

CVELT_SceneBridge& CVELT_SceneBridge::Get()
{
    return g_bridge;
}

// Both snapshots start empty on every run: a list of an earlier run points at memory its kit
// no longer owns.
void CVELT_SceneBridge::Init()
{
    Reset();
    Router::RegisterEventType<CVELT_InterpolatedDrawListEvent>();
    Router::RegisterEventType<CVELT_PuppetPoseEvent>();
    Router::RegisterEventType<CVELT_EffectPoseEvent>();
}

void CVELT_SceneBridge::Subscribe()
{
    // The kit's event type has to be registered before this runs. Otherwise nothing is subscribed,
    // and this method doesn't try again by itself.
    if (EventType<CVELT_DrawListEvent>::channel)
        Router::Subscribe<CVELT_DrawListEvent>(this, &CVELT_SceneBridge::OnDrawList);
}

void CVELT_SceneBridge::Unsubscribe()
{
    Router::Unsubscribe<CVELT_DrawListEvent>(this, &CVELT_SceneBridge::OnDrawList);
}

void CVELT_SceneBridge::Reset()
{
    // Only the lists, their headers and the buffer index are cleared; the clock pointer stays as
    // it is.
    m_current = 0;
    for (int i = 0; i < 2; ++i)
    {
        m_headers[i] = BridgeSnapshot{};
        m_lists[i] = CVELT_DrawList{};
    }
    m_output = CVELT_DrawList{};
}

void CVELT_SceneBridge::ForgetPuppetObjects(const void* begin, const void* end)
{
    // All three lists hold raw object pointers copied from the kit. BlendPuppets follows the
    // object pointer to its instance and character, so a pointer left in a snapshot would be
    // dereferenced by a Sync after the objects are gone.
    for (CVELT_DrawList& list : m_lists)
        CVELT_ForgetPuppetObjects(list, begin, end);
    CVELT_ForgetPuppetObjects(m_output, begin, end);
}

void CVELT_SceneBridge::OnDrawList(CVELT_DrawListEvent* event)
{
    // An event without a list changes nothing: the buffers don't swap and the last two snapshots
    // stay in use.
    if (!event || !event->list)
        return;
    // Flipping first makes the older buffer the target, so the list that was newest survives as
    // the older one. From the start state the first list goes into buffer 1, the second into
    // buffer 0, the third into buffer 1 again.
    m_current = 1 - m_current;
    m_lists[m_current] = *event->list;
    m_headers[m_current].valid = 1;
    // The stamp is read when the list arrives, not when it is drawn; GetBlendFactor later gets
    // both headers to work out t.
    m_headers[m_current].timeMs = (m_clock ? m_clock : &g_noClock)->snapshotMs;
}

void CVELT_SceneBridge::Sync()
{
    const BridgeClock& clock = m_clock ? *m_clock : g_noClock;
    const int newer = m_current;
    const int older = 1 - m_current;
    float t = 0.0f;
    // When the clock gives no factor, Sync ends before touching the output or raising an event, so
    // m_output keeps the previous frame's content.
    if (!clock.GetBlendFactor(false, m_headers[older], m_headers[newer], t))
        return;
    const CVELT_DrawList& n = m_lists[newer];
    const CVELT_DrawList& o = m_lists[older];

    // Lights have no ids: row v of O is blended with row v of N. Only three components are
    // interpolated, and the fourth is set to 1 in each row.
    for (int v = 0; v < 3; ++v)
    {
        for (int c = 0; c < 3; ++c)
        {
            m_output.lights.colour[v][c] = Blend(o.lights.colour[v][c], n.lights.colour[v][c], t);
            m_output.lights.direction[v][c] = Blend(o.lights.direction[v][c], n.lights.direction[v][c], t);
        }
        m_output.lights.colour[v][3] = 1.0f;
        m_output.lights.direction[v][3] = 1.0f;
    }
    for (int c = 0; c < 3; ++c)
        m_output.lights.ambient[c] = Blend(o.lights.ambient[c], n.lights.ambient[c], t);
    m_output.lights.ambient[3] = 1.0f;

    // These calls write records into m_output but not its counts. BlendPuppets also raises the
    // pose events, so those go out before the camera, the counts and the layer data of this frame
    // are in place.
    BlendLightMaps(o, n, t);
    BlendSprites(o, n, t);
    BlendTexts(o, n, t);
    BlendModels(o, n, t);
    BlendPuppets(o, n, t);
    BlendCamera(o, n, t);

    // The counts are clamped just as in the Blend functions, so they cover exactly the records
    // written above. Records past a count are leftovers of earlier frames and must not be read.
    m_output.spriteCount = CVELT_ClampCount(n.spriteCount, CVELT_DrawList::kSprites);
    m_output.textCount = CVELT_ClampCount(n.textCount, CVELT_DrawList::kTexts);
    m_output.modelCount = CVELT_ClampCount(n.modelCount, CVELT_DrawList::kModels);
    m_output.lightMapCount = CVELT_ClampCount(n.lightMapCount, CVELT_DrawList::kLightMaps);
    m_output.furtherCount = CVELT_ClampCount(n.furtherCount, CVELT_DrawList::kFurther);
    m_output.puppetCount = CVELT_ClampCount(n.puppetCount, CVELT_DrawList::kPuppets);
    m_output.cameraCount = CVELT_ClampCount(n.cameraCount, CVELT_DrawList::kCameras);
    // From here on the values have no in-between state, so they come from the newer snapshot
    // whatever t is.
    m_output.carried = n.carried;
    for (int i = 0; i < CVELT_DrawList::kLayerDescs; ++i)
        m_output.layerDescs[i] = n.layerDescs[i];
    // A head that points at itself has to point at the output's own head after the copy; taken
    // over unchanged it would lead back into the snapshot. Other pointers are passed on as they
    // are.
    m_output.layerListHead = n.layerListHead == &n.layerListHead ? &m_output.layerListHead : n.layerListHead;
    m_output.layerListCount = n.layerListCount;
    m_output.followed = n.followed;
    m_output.cameraView = n.cameraView;

    // Raised last, when the list is complete. The event carries a pointer to m_output, which the
    // next Sync overwrites, so a handler that needs the data for longer has to copy it.
    Router::Raise(CVELT_InterpolatedDrawListEvent{&m_output});
}

// Each of N's maps goes into its slot: the average (weight 0.5, whatever t is) of O's and N's
// blended frames when O has the id, else N's frame A. A slot above 7 or a frame outside its block
// leaves the slot as it was.
void CVELT_SceneBridge::BlendLightMaps(const CVELT_DrawList& o, const CVELT_DrawList& n, float)
{
    const int count = CVELT_ClampCount(n.lightMapCount, CVELT_DrawList::kLightMaps);
    const int oCount = CVELT_ClampCount(o.lightMapCount, CVELT_DrawList::kLightMaps);
    for (int i = 0; i < count; ++i)
    {
        const CVELT_DrawLightMap& nm = n.lightMaps[i];
        // The record is copied before the checks, so the output lists the map even when its slot
        // is not refilled.
        m_output.lightMaps[i] = nm;
        // The index comes from the kit's list, so it is checked before it selects a slot. The
        // unsigned comparison needs no separate test for negatives.
        if (nm.slot >= static_cast<std::uint32_t>(CVELT_RenderComponent::kLightMapSlots))
            continue;
        const std::uint8_t* na = Frame(nm, nm.frameA);
        const std::uint8_t* nb = Frame(nm, nm.frameB);
        // Both frames must be valid, although a map without a partner in O reads only frame A.
        if (!na || !nb)
            continue;
        CVELT_LightMapSlot& slot = CVELT_RenderComponent::Get().LightMapSlot(static_cast<int>(nm.slot));
        const CVELT_DrawLightMap* om = Match(o.lightMaps, oCount, nm.id);
        if (om)
        {
            const std::uint8_t* oa = Frame(*om, om->frameA);
            const std::uint8_t* ob = Frame(*om, om->frameB);
            // A matched map whose older frames are unusable is skipped too; it doesn't fall back
            // to N's frame A.
            if (!oa || !ob)
                continue;
            for (int b = 0; b < kLightMapBytes; ++b)
            {
                const float ov = FrameValue(oa, ob, om->factor, b);
                const float nv = FrameValue(na, nb, nm.factor, b);
                // Each snapshot is first blended by its own factor, then both are averaged: 125
                // from O and 150 from N give 137.5, stored as 137.
                slot.map[b] = LightByte((ov + nv) * 0.5f);
            }
        }
        else
        {
            for (int b = 0; b < kLightMapBytes; ++b)
                slot.map[b] = na[b];
        }
        // Set only once all bytes are written, so a skipped slot keeps its former id, flag and
        // contents together.
        slot.id = nm.id;
        slot.filled = true;
    }
}

void CVELT_SceneBridge::BlendSprites(const CVELT_DrawList& o, const CVELT_DrawList& n, float t)
{
    BlendRecords(n.sprites, CVELT_ClampCount(n.spriteCount, CVELT_DrawList::kSprites), o.sprites,
                 CVELT_ClampCount(o.spriteCount, CVELT_DrawList::kSprites), m_output.sprites,
                 [t](const CVELT_DrawSprite* os, const CVELT_DrawSprite& ns, CVELT_DrawSprite& out)
                 {
                     // Positions become relative to the layer before the lookup result matters, so
                     // a new sprite gets this as well: x = 110 on a layer at 10 gives 100.
                     out.x = ns.x - ns.layer.x;
                     out.y = ns.y - ns.layer.y;
                     if (!os)
                         return;
                     // out.x already holds N's relative position here, and O's is taken relative
                     // to its own layer. With O at 90 - 10 = 80, N at 100 and t = 0.5, the sprite
                     // lands at 90, so the layer's own movement doesn't enter the blend.
                     out.x = Blend(os->x - os->layer.x, out.x, t);
                     out.y = Blend(os->y - os->layer.y, out.y, t);
                     out.z = Blend(os->z, ns.z, t);
                     for (int k = 0; k < 2; ++k)
                         out.shape[k] = Blend(os->shape[k], ns.shape[k], t);
                     out.rotation = Blend(os->rotation, ns.rotation, t);
                     for (int k = 0; k < 4; ++k)
                         out.colour[k] = Blend(os->colour[k], ns.colour[k], t);
                     out.width = Blend(os->width, ns.width, t);
                     out.height = Blend(os->height, ns.height, t);
                     out.pivotX = Blend(os->pivotX, ns.pivotX, t);
                     out.pivotY = Blend(os->pivotY, ns.pivotY, t);
                 });
}

void CVELT_SceneBridge::BlendTexts(const CVELT_DrawList& o, const CVELT_DrawList& n, float t)
{
    BlendRecords(n.texts, CVELT_ClampCount(n.textCount, CVELT_DrawList::kTexts), o.texts,
                 CVELT_ClampCount(o.textCount, CVELT_DrawList::kTexts), m_output.texts,
                 [t](const CVELT_DrawText* ot, const CVELT_DrawText& nt, CVELT_DrawText& out)
                 {
                     out.x = nt.x - nt.layer.x;
                     out.y = nt.y - nt.layer.y;
                     if (!ot)
                         return;
                     // A text with this flag takes N's position at once instead of gliding to it,
                     // while its factors and colour below still blend.
                     if (!(nt.flags & kTextFixedPosition))
                     {
                         out.x = Blend(ot->x - ot->layer.x, out.x, t);
                         out.y = Blend(ot->y - ot->layer.y, out.y, t);
                         out.z = Blend(ot->z, nt.z, t);
                         out.w = Blend(ot->w, nt.w, t);
                     }
                     for (int k = 0; k < 3; ++k)
                         out.factors[k] = Blend(ot->factors[k], nt.factors[k], t);
                     for (int k = 0; k < 4; ++k)
                         out.colour[k] = Blend(ot->colour[k], nt.colour[k], t);
                 });
}

void CVELT_SceneBridge::BlendModels(const CVELT_DrawList& o, const CVELT_DrawList& n, float t)
{
    BlendRecords(n.models, CVELT_ClampCount(n.modelCount, CVELT_DrawList::kModels), o.models,
                 CVELT_ClampCount(o.modelCount, CVELT_DrawList::kModels), m_output.models,
                 [t](const CVELT_DrawModel* om, const CVELT_DrawModel& nm, CVELT_DrawModel& out)
                 {
                     // A model without a partner in O appears directly at N's place, already
                     // copied by BlendRecords.
                     if (om)
                         BlendPlaceAndAngles(out, *om, nm, t);
                 });
}

// After blending, a puppet that asks for its pose gets its world matrix stored in its model
// instance; every puppet's pose event goes out, flagged when the matrix was stored.
void CVELT_SceneBridge::BlendPuppets(const CVELT_DrawList& o, const CVELT_DrawList& n, float t)
{
    const int count = CVELT_ClampCount(n.puppetCount, CVELT_DrawList::kPuppets);
    BlendRecords(n.puppets, count, o.puppets, CVELT_ClampCount(o.puppetCount, CVELT_DrawList::kPuppets),
                 m_output.puppets,
                 [t](const CVELT_DrawPuppet* op, const CVELT_DrawPuppet& np, CVELT_DrawPuppet& out)
                 {
                     if (op)
                         BlendPlace(out, *op, np, t);
                 });
    for (int i = 0; i < count; ++i)
    {
        CVELT_DrawPuppet& p = m_output.puppets[i];
        std::uint32_t flags = kPoseBridged;
        // The object and its instance may each be null, so both are tested before the matrix is
        // reached. The pointers are N's, and the objects must still be alive.
        if (p.pose && p.object && p.object->instance)
        {
            Matrix44& world = p.object->instance->world;
            Quat_ToMatrix44(world, p.orientation);
            // The translation sits in row 3, matching the row-vector layout used in skinning. It
            // is written after the rotation, so it stands whatever the conversion left in that
            // row.
            world.m[3][0] = p.x;
            world.m[3][1] = p.y;
            world.m[3][2] = p.z;
            flags |= kPoseMatrixStored;
        }
        // Raised even for a puppet without an object, with a null character, so a handler has to
        // check for that.
        Router::Raise(CVELT_PuppetPoseEvent{p.object ? p.object->character : nullptr, flags});
    }
}

void CVELT_SceneBridge::BlendCamera(const CVELT_DrawList& o, const CVELT_DrawList& n, float t)
{
    BlendRecords(n.camera, CVELT_ClampCount(n.cameraCount, CVELT_DrawList::kCameras), o.camera,
                 CVELT_ClampCount(o.cameraCount, CVELT_DrawList::kCameras), m_output.camera,
                 [t](const CVELT_DrawCamera* oc, const CVELT_DrawCamera& nc, CVELT_DrawCamera& out)
                 {
                     if (oc)
                         BlendPlaceAndAngles(out, *oc, nc, t);
                 });
}
