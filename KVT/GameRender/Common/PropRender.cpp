/*
 * Draws single-file models that arrive as entities, one per slot of a fixed table indexed by the
 * entity's descriptor index. The load handler fills a slot, the pose handler points it at a pose
 * record and sets its visibility, and Render draws the slots that have everything in place. The
 * slots are the only state that handlers and Render share. An event type has to have its channel
 * before Subscribe runs, or its handler is not attached.
 */
#include "GameRender/Common/PropRender.h"

#include "Common/Quat.h"
#include "EventSystem/MatchEvents.h"
#include "EventSystem/RenderStateEvents.h"
#include "EventSystem/Router.h"
#include "GameRender/Common/StadiumLights.h"

PropRender& PropRender::Get()
{
    static PropRender props;
    return props;
}

void PropRender::Shutdown()
{
    for (Slot& s : m_slots)
    {
        s.instance.Unload();
        ModelRender::ReleaseRequest(&s.instance);
        s.spawned = s.visible = 0;
        s.pose = nullptr;
    }
}

void PropRender::Subscribe()
{
    if (EventType<EntityLoadEvent>::channel)
        Router::Subscribe<EntityLoadEvent>(this, &PropRender::OnSpawn);
    if (EventType<EntityUnloadEvent>::channel)
        Router::Subscribe<EntityUnloadEvent>(this, &PropRender::OnRemove);
    if (EventType<PoseRenderStateEvent>::channel)
        Router::Subscribe<PoseRenderStateEvent>(this, &PropRender::OnPose);
    // Slots left from an earlier subscription stay undrawn until a new load event marks them
    // spawned.
    for (Slot& s : m_slots)
    {
        s.spawned = 0;
        s.visible = 0;
    }
}

void PropRender::Unsubscribe()
{
    if (EventType<EntityLoadEvent>::channel)
        Router::Unsubscribe<EntityLoadEvent>(this, &PropRender::OnSpawn);
    if (EventType<EntityUnloadEvent>::channel)
        Router::Unsubscribe<EntityUnloadEvent>(this, &PropRender::OnRemove);
    if (EventType<PoseRenderStateEvent>::channel)
        Router::Unsubscribe<PoseRenderStateEvent>(this, &PropRender::OnPose);
}

void PropRender::OnSpawn(EntityLoadEvent* e)
{
    // A prop is the model's single file; characters (skeleton and animation) are not props.
    if (e->descIndex >= kSlots || e->fileCount != 1 || !e->modelName || !e->folder)
        return;
    Slot& s = m_slots[e->descIndex];
    ModelRender::LoadModel(11, e->modelName, &s.instance, e->folder, static_cast<std::int32_t>(e->descIndex));
    s.spawned = 1;
    // Hidden until a pose arrives: the slot may still hold an old pose pointer, and OnPose
    // replaces pointer and flag together.
    s.visible = 0;
}

void PropRender::OnRemove(EntityUnloadEvent* e)
{
    if (e->descIndex >= kSlots || !m_slots[e->descIndex].spawned)
        return;
    Slot& s = m_slots[e->descIndex];
    s.instance.Unload();
    ModelRender::ReleaseRequest(&s.instance);
    s.spawned = 0;
    s.visible = 0;
}

void PropRender::OnPose(PoseRenderStateEvent* e)
{
    if (e->actorId >= kSlots)
        return;
    // The address is kept, not a copy. PoseBridge raises this event from its own per-slot output,
    // which it rewrites in place.
    m_slots[e->actorId].pose = e;
    m_slots[e->actorId].visible = e->visible;
}

void PropRender::Render(RenderView* view, const std::uint64_t*)
{
    for (Slot& s : m_slots)
    {
        if (!s.spawned || !s.visible || !s.instance.Loaded() || !s.pose)
            continue;
        const PoseRenderNode& root = s.pose->nodes[0];
        Matrix44 world;
        Quat_ToMatrix44(world, root.rotation);
        // The translation goes into the fourth row, so world stands left of view in the product
        // below.
        world.m[3][0] = root.position.x;
        world.m[3][1] = root.position.y;
        world.m[3][2] = root.position.z;
        world.m[3][3] = 1.0f;
        Matrix44 modelView;
        Matrix44_Multiply(world, view->view, modelView);
        LightSet lights{};
        StadiumLights::SetLightsForDraw(world, ModelRender::GetBounds(s.instance), StadiumLights::Get(),
                                        lights);
        ModelRender::DrawModelLit(s.instance, modelView, world, view->camera, lights, 0);
    }
}
