// The bridge components: storing snapshots from the game side and blending them at render time.
#include "GameRender/Common/RenderBridgeComponents.h"

#include "Common/Colour.h"
#include "Common/Matrix44.h"
#include "Common/Quat.h"
#include "EventSystem/GameEvents.h"
#include "EventSystem/Router.h"

#include <bit>
#include <cmath>

namespace
{

// Gives o at t 0 and n at t 1: from 10 to 14, t 0.25 gives 11. There is no clamp, so t 1.5 gives
// 16; the camera's extrapolation before a cut relies on that.
float Lerp(float o, float n, float t)
{
    return o + (n - o) * t;
}

// x, y and z blended; the fourth float is not carried.
void LerpXyz(Vec4& out, const Vec4& o, const Vec4& n, float t)
{
    out.x = Lerp(o.x, n.x, t);
    out.y = Lerp(o.y, n.y, t);
    out.z = Lerp(o.z, n.z, t);
}

Vec4 Lerp4(const Vec4& o, const Vec4& n, float t)
{
    return Vec4{Lerp(o.x, n.x, t), Lerp(o.y, n.y, t), Lerp(o.z, n.z, t), Lerp(o.w, n.w, t)};
}

Quat Slerp(const Quat& o, const Quat& n, float t)
{
    Quat q;
    Quat_Slerp(q, o, n, t);
    return q;
}

// For flags, which have no value in between: the older one holds until the blend reaches the newer
// copy. From 0 to 1, t 0.9 still gives 0 and t 1 gives 1, so an object that appears does so at its
// newer position.
std::uint8_t ByT(std::uint8_t o, std::uint8_t n, float t)
{
    return t < 1.0f ? o : n;
}

// Makes the older copy the newer one and fills it.
template <class R> void Store(BridgePair<R>& pair, const R& record, const BridgeClock* clock)
{
    // Toggles between 0 and 1 before writing, so index names the newest copy once Store returns,
    // and the other copy is the one before it.
    pair.index ^= 1;
    BridgeCopy<R>& c = pair.copies[pair.index];
    c.record = record;
    c.header.valid = 1;
    // Copies stored between two game ticks share one stamp, since snapshotMs changes only with the
    // tick. Without a clock the stamp is 0.
    c.header.timeMs = clock ? clock->snapshotMs : 0;
}

// False means there is nothing to blend, and t must not be used then. A missing clock counts as
// that case, which lets Sync run before a clock is set or after it is taken away.
template <class R> bool BlendFactor(const BridgeClock* clock, const BridgePair<R>& pair, float& t)
{
    return clock && clock->GetBlendFactor(false, pair.Older().header, pair.Newer().header, t);
}

// Passes the address of the record, not a copy. The callers hand in members of the static
// components, so a receiver that keeps the pointer, as PropRender does, sees the next frame's
// values in the same place.
template <class E> void Publish(E& record)
{
    Router::Raise(EventType<E>::channel, &record);
}

} // namespace

// One call drops every handler this object has, so a component with several subscriptions, such as
// PoseBridge or HoopBridge, needs no list of them here.
void BridgeComponentBase::Unsubscribe()
{
    Router::UnsubscribeObjectFromAll(this);
}

// Balls.

BallBridge& BallBridge::Get()
{
    static BallBridge instance;
    return instance;
}

void BallBridge::Init()
{
    // Clears both copies of each ball, so nothing from an earlier run is blended with the first
    // new record.
    for (auto& b : m_balls)
        b = {};
    Router::RegisterEventType<BallRenderStateEvent>();
}

void BallBridge::Subscribe()
{
    Router::Subscribe<BallDisplayEvent>(this, &BallBridge::OnBallDisplay);
}

// One event carries the records of all balls, so their pairs advance together and get the same
// stamp.
void BallBridge::OnBallDisplay(BallDisplayEvent* event)
{
    for (int i = 0; i < kBalls; ++i)
        Store(m_balls[i], event->records[i], m_clock);
}

void BallBridge::Sync()
{
    for (int i = 0; i < kBalls; ++i)
    {
        float t = 0.0f;
        // A ball without a usable blend raises no event this frame, and its output keeps the
        // values of the last one raised.
        if (!BlendFactor(m_clock, m_balls[i], t))
            continue;
        const BallDisplayRecord& o = m_balls[i].Older().record;
        const BallDisplayRecord& n = m_balls[i].Newer().record;
        BallRenderStateEvent& out = m_out[i];
        // The output's names differ from the record's: displayPosition takes the position, and
        // position takes the velocity. The fourth float of both stays as it was in m_out.
        LerpXyz(out.displayPosition, o.position, n.position, t);
        LerpXyz(out.position, o.velocity, n.velocity, t);
        out.orientation = Slerp(o.orientation, n.orientation, t);
        // Indices and kinds cannot be blended and come from the newer copy, so they can change up
        // to one tick ahead of the flags chosen by ByT.
        out.ballIndex = n.index;
        out.ballKey = n.team;
        out.ballKind = n.ballRole;
        out.smallBallValue = Lerp(o.value, n.value, t);
        // Words in the display record: taken from the newer copy as they are.
        out.glowLevel = std::bit_cast<float>(n.parameterA);
        // The word holds the bits of a float, so it is reinterpreted and not converted: 0x3F800000
        // becomes 1.0, where a conversion would give 1065353216.0.
        out.secondLevel = std::bit_cast<float>(n.parameterB);
        out.stateFlag = n.hit;
        out.held = ByT(o.held, n.held, t);
        out.cutsceneMark = ByT(o.transient, n.transient, t);
        out.visible = ByT(o.present, n.present, t);
        Publish(out);
    }
}

// Flyers.

FlyerBridge& FlyerBridge::Get()
{
    static FlyerBridge instance;
    return instance;
}

void FlyerBridge::Init()
{
    // The three resets belong together: the index picks the newest set, the headers say which sets
    // hold data, and m_outValid says whether m_out is from the latest Sync.
    m_index = 0;
    m_headers[0] = m_headers[1] = BridgeSnapshot{};
    m_outValid = false;
    Router::RegisterEventType<FlyerRenderStateEvent>();
}

void FlyerBridge::Subscribe()
{
    Router::Subscribe<FlyerDisplayEvent>(this, &FlyerBridge::OnFlyerDisplay);
}

void FlyerBridge::OnFlyerDisplay(FlyerDisplayEvent* event)
{
    // Does for the whole set what Store does for one record: flip first, then fill. One header
    // covers all flyers of a set, so m_index ^ 1 is the older set for every one of them.
    m_index ^= 1;
    m_sets[m_index] = *event;
    m_headers[m_index].valid = 1;
    m_headers[m_index].timeMs = m_clock ? m_clock->snapshotMs : 0;
}

// All flyers share one blend factor and go out in a single event, unlike the balls, which raise
// one event each.
void FlyerBridge::Sync()
{
    float t = 0.0f;
    if (!m_clock || !m_clock->GetBlendFactor(false, m_headers[m_index ^ 1], m_headers[m_index], t))
    {
        // The records in m_out keep their old values; only this flag tells that they are not from
        // the current frame.
        m_outValid = false;
        return;
    }
    for (int i = 0; i < FlyerRenderStateEvent::kFlyers; ++i)
    {
        const FlyerDisplayRecord& o = m_sets[m_index ^ 1].records[i];
        const FlyerDisplayRecord& n = m_sets[m_index].records[i];
        FlyerRenderRecord& out = m_out.records[i];
        // The names are shifted by one step here: displayPosition takes the position, position the
        // velocity and velocity the acceleration. Lerp4 blends the fourth float too, which LerpXyz
        // would leave alone.
        out.displayPosition = Lerp4(o.position, n.position, t);
        out.position = Lerp4(o.velocity, n.velocity, t);
        out.velocity = Lerp4(o.acceleration, n.acceleration, t);
        out.orientation = Slerp(o.orientation, n.orientation, t);
        out.displayId = n.descIndex;
        out.flyerIndex = n.displaySlot;
        out.teamIndex = n.team;
        out.carried = ByT(o.Highlight, n.Highlight, t);
        // A flyer that is absent in the newer set still counts as valid until t reaches 1, so it
        // finishes its last movement before it goes.
        out.valid = ByT(o.present, n.present, t);
        out.commandKind1 = ByT(o.style1, n.style1, t);
        out.commandKind2 = ByT(o.style2, n.style2, t);
        out.commandFlagA = ByT(o.extra, n.extra, t);
        out.commandValue = Lerp(o.moveParameter, n.moveParameter, t);
        out.commandFlagB = ByT(o.noCollision, n.noCollision, t);
        out.role = n.role;
        out.seekerValue = Lerp(o.seekerValue, n.seekerValue, t);
    }
    m_outValid = true;
    Publish(m_out);
}

// Cameras.

CameraBridge& CameraBridge::Get()
{
    static CameraBridge instance;
    return instance;
}

void CameraBridge::Init()
{
    for (Ring& r : m_rings)
        r = Ring{};
    Router::RegisterEventType<RenderCameraEvent>();
}

void CameraBridge::Subscribe()
{
    Router::Subscribe<CameraViewEvent>(this, &CameraBridge::OnCameraView);
}

// Keeps the last three views per player, one more than the other components, because a cut needs
// the two views before it as well as the new one.
void CameraBridge::OnCameraView(CameraViewEvent* event)
{
    const CameraView* view = event->view;
    // The index picks one of two rings, so a view for any other player is dropped before it can
    // reach past the array.
    if (!view || view->playerIndex >= 2)
        return;
    Ring& r = m_rings[view->playerIndex];
    // Runs 0, 1, 2, 0, so the oldest view is the one overwritten.
    r.index = (r.index + 1) % 3;
    BridgeCopy<CameraView>& c = r.views[r.index];
    c.record = *view;
    c.header.valid = 1;
    c.header.timeMs = m_clock ? m_clock->snapshotMs : 0;
}

void CameraBridge::Sync()
{
    if (!m_clock)
        return;
    for (int p = 0; p < 2; ++p)
    {
        const Ring& r = m_rings[p];
        const int n = r.index;
        const BridgeCopy<CameraView>* newer = &r.views[n];
        // Adding 2 modulo 3 steps back by one and adding 1 steps back by two. With n 0, the
        // previous view is at 2 and the one before that at 1.
        const BridgeCopy<CameraView>* older = &r.views[(n + 2) % 3];
        bool extrapolate = false;
        std::uint8_t cut = 0;
        // A cut after a view that was not one: keep moving along the two views before the cut
        // (up to one tick further) and jump to the new view one tick later.
        if (newer->header.valid && newer->record.cut && older->header.valid && !older->record.cut)
        {
            // With the cut view at 2, the pair becomes views 1 and 0, and the cut view itself is
            // not read. When the next view arrives, the cut view is the older of the pair, and the
            // ordinary blend starts from it. Two cuts in a row fail the test above and are blended
            // as an ordinary pair.
            newer = &r.views[(n + 2) % 3];
            older = &r.views[(n + 1) % 3];
            extrapolate = true;
            cut = 1;
        }
        float t = 0.0f;
        if (!m_clock->GetBlendFactor(extrapolate, older->header, newer->header, t))
            continue;
        const CameraView& o = older->record;
        const CameraView& nv = newer->record;
        CameraView& out = m_out[p].view;
        out.position = Lerp4(o.position, nv.position, t);
        out.angles = Lerp4(o.angles, nv.angles, t);
        out.up = Lerp4(o.up, nv.up, t);
        // A blend of two unit vectors is shorter than 1: halfway from (1, 0, 0) to (0, 1, 0) the
        // length is about 0.71. It is scaled back below, except when opposite directions cancel to
        // 0, where a division would give NaN.
        Vec4 look = Lerp4(o.look, nv.look, t);
        const float len = std::sqrt(look.x * look.x + look.y * look.y + look.z * look.z);
        if (len > 0.0f)
        {
            look.x /= len;
            look.y /= len;
            look.z /= len;
        }
        out.look = look;
        out.fov = Lerp(o.fov, nv.fov, t);
        out.fovVertical = Lerp(o.fovVertical, nv.fovVertical, t);
        out.nearPlane = Lerp(o.nearPlane, nv.nearPlane, t);
        out.farPlane = Lerp(o.farPlane, nv.farPlane, t);
        // Both views need a focus distance other than 0. Otherwise a change from 0 to 20 would
        // pass through distances that neither view asked for; with either at 0, distance and range
        // are both 0.
        const bool focused = o.focusDistance != 0.0f && nv.focusDistance != 0.0f;
        out.focusDistance = focused ? Lerp(o.focusDistance, nv.focusDistance, t) : 0.0f;
        out.focusRange = focused ? Lerp(o.focusRange, nv.focusRange, t) : 0.0f;
        out.playerIndex = nv.playerIndex;
        // This is the local flag and not the record's: it is 1 while the camera runs on past the
        // views before a cut, and 0 again once the cut view is blended.
        out.cut = cut;
        out.eyeDelta = Vec4{};
        out.lookDelta = Vec4{};
        Publish(m_out[p]);
    }
}

// Poses.

PoseBridge& PoseBridge::Get()
{
    static PoseBridge instance;
    return instance;
}

void PoseBridge::Init()
{
    for (auto& s : m_slots)
        s = {};
    Router::RegisterEventType<PoseRenderStateEvent>();
}

void PoseBridge::Subscribe()
{
    Router::Subscribe<AnimPoseEvent>(this, &PoseBridge::OnPose);
    Router::Subscribe<EntityLoadEvent>(this, &PoseBridge::OnEntityLoad);
    Router::Subscribe<EntityUnloadEvent>(this, &PoseBridge::OnEntityUnload);
}

void PoseBridge::OnPose(AnimPoseEvent* event)
{
    const AnimPoseRecord& in = event->record;
    // The slot comes from the record: one past the table is ignored.
    if (in.actorId >= static_cast<std::uint32_t>(kSlots))
        return;
    BridgePair<AnimPoseRecord>& pair = m_slots[in.actorId];
    // Store has flipped pair.index by the time it returns, so the copy limited below is the one
    // just written. The event's own record stays unchanged for its other receivers.
    Store(pair, in, m_clock);
    // Counts are clamped to the record's arrays; a negative weight count counts as 0.
    AnimPoseRecord& kept = pair.copies[pair.index].record;
    // Sync uses these counts as loop limits over fixed arrays, so they are limited once here,
    // where the record enters.
    if (kept.nodeCount > static_cast<std::uint32_t>(AnimPoseRecord::kMaxNodes))
        kept.nodeCount = AnimPoseRecord::kMaxNodes;
    if (kept.weightCount < 0)
        kept.weightCount = 0;
    if (kept.weightCount > AnimPoseRecord::kMaxWeights)
        kept.weightCount = AnimPoseRecord::kMaxWeights;
}

// Puts both headers back to their initial state, so the first pose of a new entity is not blended
// with the last pose of the one that had the slot before. The records stay, since the headers
// decide whether they count.
void PoseBridge::ResetSlot(std::uint32_t slot)
{
    if (slot >= static_cast<std::uint32_t>(kSlots))
        return;
    for (auto& c : m_slots[slot].copies)
        c.header = BridgeSnapshot{};
}

// Resets on load as well as on unload, which covers a slot that is taken over without an unload in
// between.
void PoseBridge::OnEntityLoad(EntityLoadEvent* event)
{
    ResetSlot(event->descIndex);
}

void PoseBridge::OnEntityUnload(EntityUnloadEvent* event)
{
    ResetSlot(event->descIndex);
}

void PoseBridge::Sync()
{
    // Stops the build when the raised event and the stored pose record no longer have the same
    // size, as after a field is added to one of them.
    static_assert(sizeof(PoseRenderStateEvent) == sizeof(AnimPoseRecord));
    for (int s = 0; s < kSlots; ++s)
    {
        float t = 0.0f;
        if (!BlendFactor(m_clock, m_slots[s], t))
            continue;
        const AnimPoseRecord& o = m_slots[s].Older().record;
        const AnimPoseRecord& n = m_slots[s].Newer().record;
        PoseRenderStateEvent& out = m_out[s];
        // A single valid copy (t 0 or 1) blends with the other as it stands; bounds of an
        // invalid copy are left out.
        const bool bothValid = m_slots[s].Older().header.valid && m_slots[s].Newer().header.valid;
        // boxA is a valid copy and boxB the other one, or boxA again when only one is valid. The
        // result is the union: minima of -1 and -2 give -2, maxima of 3 and 5 give 5. With a
        // single valid copy it is that copy's own box.
        const AnimPoseRecord& boxA = m_slots[s].Newer().header.valid ? n : o;
        const AnimPoseRecord& boxB = bothValid ? o : boxA;
        out.box.min =
            Vec4{std::fmin(boxA.box.min.x, boxB.box.min.x), std::fmin(boxA.box.min.y, boxB.box.min.y),
                 std::fmin(boxA.box.min.z, boxB.box.min.z), boxA.box.min.w};
        out.box.max =
            Vec4{std::fmax(boxA.box.max.x, boxB.box.max.x), std::fmax(boxA.box.max.y, boxB.box.max.y),
                 std::fmax(boxA.box.max.z, boxB.box.max.z), boxA.box.max.w};
        out.nodeCount = n.nodeCount;
        out.radius = n.radius;
        out.weightCount = n.weightCount;
        // The second limit is the size of the output array, so the loop cannot write past it
        // whatever the count says.
        for (std::uint32_t i = 0;
             i < n.nodeCount && i < static_cast<std::uint32_t>(PoseRenderStateEvent::kMaxNodes); ++i)
        {
            out.nodes[i].position = Lerp4(o.nodes[i].position, n.nodes[i].position, t);
            out.nodes[i].rotation = Slerp(o.nodes[i].rotation, n.nodes[i].rotation, t);
        }
        out.playbackFactor = Lerp(o.playbackFactor, n.playbackFactor, t);
        out.actorId = n.actorId;
        // PropRender tests this flag, so a prop that gets hidden is still drawn until t reaches 1.
        out.visible = ByT(o.visible, n.visible, t);
        for (std::int32_t i = 0; i < n.weightCount && i < PoseRenderStateEvent::kMaxWeights; ++i)
            out.weights[i] = Lerp(o.weights[i], n.weights[i], t);
        Publish(out);
    }
}

// Game time.

TimeBridge& TimeBridge::Get()
{
    static TimeBridge instance;
    return instance;
}

void TimeBridge::Init()
{
    m_time = {};
    m_outValid = false;
    // The other components register their events with the default channel; this one names its
    // channel type explicitly.
    Router::RegisterEventType<BridgeTimeEvent, LatchedEventChannel8>();
}

void TimeBridge::Subscribe()
{
    Router::Subscribe<GameTimeEvent>(this, &TimeBridge::OnGameTime);
}

// The pair holds the bare 64-bit game time; the stamp beside it comes from the bridge clock, so
// the two times need not run at the same rate.
void TimeBridge::OnGameTime(GameTimeEvent* event)
{
    Store(m_time, event->gameTime, m_clock);
}

void TimeBridge::Sync()
{
    float t = 0.0f;
    if (!BlendFactor(m_clock, m_time, t))
    {
        m_outValid = false;
        return;
    }
    const std::uint64_t o = m_time.Older().record;
    const std::uint64_t n = m_time.Newer().record;
    // Subtracting the low words and reading the result as signed gives the right span across a
    // wrap: from 0xFFFFFFF0 to 0x100000010 it is 32. It also gives a negative span when game time
    // steps back. This holds while the two times are less than 2^31 ms apart.
    const auto span =
        static_cast<std::int32_t>(static_cast<std::uint32_t>(n) - static_cast<std::uint32_t>(o));
    // |span × t| stays below 2^32 since t is within 0..1.
    const auto step = static_cast<std::int64_t>(static_cast<double>(span) * static_cast<double>(t));
    // A negative step wraps in the unsigned cast and the addition wraps it back: from 1000 to 900
    // at t 0.5 the step is -50 and the result 950. Forward, 1000 to 1016 at t 0.25 gives 1004.
    m_out.timeMs = o + static_cast<std::uint64_t>(step);
    m_outValid = true;
    Publish(m_out);
}

// Hoops.

HoopBridge& HoopBridge::Get()
{
    static HoopBridge instance;
    return instance;
}

void HoopBridge::Init()
{
    for (auto& h : m_hoops)
        h = {};
    Router::RegisterEventType<HoopRenderStateEvent>();
    // This one is an input, registered here so that it is done before Subscribe attaches to it.
    Router::RegisterEventType<HoopStateEvent>();
}

void HoopBridge::Subscribe()
{
    Router::Subscribe<HoopStateEvent>(this, &HoopBridge::OnHoopState);
    Router::Subscribe<HoopEvent>(this, &HoopBridge::OnHoopPlacement);
}

// The index must already be below kHoops; both handlers check it first. The leading :: picks the
// template above, since the plain name would find this one-argument member.
void HoopBridge::Store(const HoopStateEvent& record)
{
    ::Store(m_hoops[record.hoopIndex], record, m_clock);
}

void HoopBridge::OnHoopState(HoopStateEvent* event)
{
    if (event->hoopIndex < static_cast<std::uint32_t>(kHoops))
        Store(*event);
}

// A placement is stored as both copies, so the hoop shows there at once.
void HoopBridge::OnHoopPlacement(HoopEvent* event)
{
    // Checked here because Store indexes the table without a test of its own.
    if (event->index >= static_cast<std::uint32_t>(kHoops))
        return;
    Matrix44 m;
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            m.m[r][c] = event->transform[r][c];
    HoopStateEvent h;
    h.orientation = Matrix44_ToQuat(m);
    // The fourth row of the transform holds the translation, while the orientation comes from the
    // matrix as a quaternion.
    h.position = Vec4{m.m[3][0], m.m[3][1], m.m[3][2], m.m[3][3]};
    h.size = 1.0f;
    h.colour = 0x80808080u; // white: the placement carries no colour
    h.hoopIndex = event->index;
    h.valueC = 0;
    h.visible = event->active;
    h.unlit = 0;
    h.faceCamera = 0;
    Store(h);
    // Two equal copies with equal stamps give the same place at any t. A single Store would let
    // the hoop slide over from its previous position.
    Store(h);
}

void HoopBridge::Sync()
{
    for (int i = 0; i < kHoops; ++i)
    {
        float t = 0.0f;
        if (!BlendFactor(m_clock, m_hoops[i], t))
            continue;
        const HoopStateEvent& o = m_hoops[i].Older().record;
        const HoopStateEvent& n = m_hoops[i].Newer().record;
        HoopRenderStateEvent& out = m_out[i];
        out.orientation = Slerp(o.orientation, n.orientation, t);
        LerpXyz(out.position, o.position, n.position, t);
        out.size = Lerp(o.size, n.size, t);
        out.colour = LerpColour(o.colour, n.colour, t);
        out.hoopIndex = n.hoopIndex;
        out.valueC = n.valueC;
        // The newer copy decides at once here, without ByT, so a hoop appears or vanishes at the
        // start of the blend and not at its end.
        out.visible = n.visible;
        out.unlit = n.unlit;
        out.faceCamera = n.faceCamera;
        Publish(out);
    }
}

// Targets.

TargetBridge& TargetBridge::Get()
{
    static TargetBridge instance;
    return instance;
}

void TargetBridge::Init()
{
    for (auto& t : m_targets)
        t = {};
    Router::RegisterEventType<TargetRenderStateEvent>();
}

void TargetBridge::Subscribe()
{
    Router::Subscribe<TargetDisplayEvent>(this, &TargetBridge::OnTargetDisplay);
}

// As with the balls, one event fills the newer copy of every target under one stamp.
void TargetBridge::OnTargetDisplay(TargetDisplayEvent* event)
{
    for (int i = 0; i < kTargets; ++i)
        Store(m_targets[i], event->records[i], m_clock);
}

void TargetBridge::Sync()
{
    for (int i = 0; i < kTargets; ++i)
    {
        float t = 0.0f;
        if (!BlendFactor(m_clock, m_targets[i], t))
            continue;
        const TargetDisplayRecord& o = m_targets[i].Older().record;
        const TargetDisplayRecord& n = m_targets[i].Newer().record;
        TargetRenderStateEvent& out = m_out[i];
        LerpXyz(out.position, o.position, n.position, t);
        out.orientation = Slerp(o.orientation, n.orientation, t);
        // targetIndex takes the record's team, while the record's own index goes into index below.
        out.targetIndex = n.team;
        // Both visibility flags wait for t 1, while state and the two parameters follow the newer
        // copy at once.
        out.active = ByT(o.visible, n.visible, t);
        out.state = n.state;
        out.index = n.index;
        out.flagB = ByT(o.visibleAgain, n.visibleAgain, t);
        out.constant = Lerp(o.constant, n.constant, t);
        out.parameterA = n.parameterA;
        out.parameterB = n.parameterB;
        out.colour = LerpColour(o.colour, n.colour, t);
        Publish(out);
    }
}

// Power-ups: the output is kept; its event type belongs to the power-up renderer, and nothing is
// raised until that registers it.

PowerUpBridge& PowerUpBridge::Get()
{
    static PowerUpBridge instance;
    return instance;
}

void PowerUpBridge::Init()
{
    m_sets = {};
    m_outValid = false;
}

void PowerUpBridge::Subscribe()
{
    Router::Subscribe<PowerUpDisplayEvent>(this, &PowerUpBridge::OnPlacement);
}

void PowerUpBridge::OnPlacement(PowerUpDisplayEvent* event)
{
    // The whole event is one record of the pair, so all placements share one header and one blend
    // factor.
    Store(m_sets, *event, m_clock);
}

void PowerUpBridge::Sync()
{
    float t = 0.0f;
    if (!BlendFactor(m_clock, m_sets, t))
    {
        // The last blended records stay in m_out, so a reader has to look at this flag before
        // using them.
        m_outValid = false;
        return;
    }
    for (int i = 0; i < PowerUpRenderStateEvent::kPowerUps; ++i)
    {
        const PowerUpPlacement& o = m_sets.Older().record.placements[i];
        const PowerUpPlacement& n = m_sets.Newer().record.placements[i];
        PowerUpRenderRecord& out = m_out.records[i];
        LerpXyz(out.position, o.position, n.position, t);
        LerpXyz(out.secondPoint, o.secondPoint, n.secondPoint, t);
        // The flag changes only when the blend arrives at the newer copy; value on the next line
        // changes as soon as that copy is stored.
        out.flag = ByT(o.flag, n.flag, t);
        out.value = n.value;
    }
    // Set only after the loop has filled every record, so a true flag stands for a complete set.
    m_outValid = true;
    Publish(m_out);
}
