// CVELT_SceneBridge: the render bridge's component for the front end.
//
// It keeps the two most recent draw lists the kit published, each stamped with the bridge clock's
// snapshot time, and once per rendered frame (Sync) builds a third, interpolated list between
// them: objects are matched by id, positions, sizes, colours and light values blended linearly
// and orientations spherically. The result goes out as CVELT_InterpolatedDrawListEvent; every
// puppet's pose goes out as CVELT_PuppetPoseEvent. Light maps are blended straight into the
// front-end renderer's eight slots.
//
// One static object; all lists are fixed arrays inside it, and nothing is allocated per frame.
// Counts and indices of the kit's lists are clamped or checked before use. Main thread only.
#pragma once

#include "Common/RenderComponent.h"
#include "Platform/pc/CVELT_DrawList.h"

class CVELT_SceneBridge final : public BridgeComponent
{
public:
    static CVELT_SceneBridge& Get();

    // current = 0, both snapshots empty; registers the interpolated-list, puppet-pose and effect
    // event types.
    void Init() override;
    void Shutdown() override {}
    // Subscribes OnDrawList to the kit's event when that type is registered.
    void Subscribe() override;
    void Unsubscribe() override;
    void Update(void*) override {}
    // Builds and publishes the interpolated list; nothing while no list has arrived.
    void Sync() override;

    // The kit's event: the list is copied whole into the older buffer, which becomes the newer.
    void OnDrawList(CVELT_DrawListEvent* event);

    int Current() const { return m_current; }
    const BridgeSnapshot& Header(int buffer) const { return m_headers[buffer]; }
    const CVELT_DrawList& Snapshot(int buffer) const { return m_lists[buffer]; }
    const CVELT_DrawList& Output() const { return m_output; }

    // Puppet records of both snapshots and the output whose object lies in [begin, end) lose it:
    // the kit calls this when it destroys the objects.
    void ForgetPuppetObjects(const void* begin, const void* end);

    // Back to the start state: both snapshots and the output empty (tests).
    void Reset();

private:
    void BlendLightMaps(const CVELT_DrawList& o, const CVELT_DrawList& n, float t);
    void BlendSprites(const CVELT_DrawList& o, const CVELT_DrawList& n, float t);
    void BlendTexts(const CVELT_DrawList& o, const CVELT_DrawList& n, float t);
    void BlendModels(const CVELT_DrawList& o, const CVELT_DrawList& n, float t);
    void BlendPuppets(const CVELT_DrawList& o, const CVELT_DrawList& n, float t);
    void BlendCamera(const CVELT_DrawList& o, const CVELT_DrawList& n, float t);

    int m_current = 0;
    BridgeSnapshot m_headers[2];
    CVELT_DrawList m_lists[2];
    CVELT_DrawList m_output;
};
