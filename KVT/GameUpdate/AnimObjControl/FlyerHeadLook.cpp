#include "GameUpdate/AnimObjControl/FlyerHeadLook.h"

void FlyerHeadLook::AddTarget(std::int32_t identifier, std::int32_t priority, const Vec4& position)
{
    if (targets.count < 0 || targets.count >= LookTargetList::kMaxTargets)
        return;
    LookTarget& t = targets.entries[targets.count++];
    t.identifier = identifier;
    t.priority = priority;
    t.position = position;
    t.visible = 0;
}

void FlyerHeadLook::ClearTargets()
{
    targets.count = 0;
    targets.currentIdentifier = 0;
    targets.currentIndex = -1;
    targets.secondIndex = -1;
    targets.listFlags &= static_cast<std::uint8_t>(~1u);
    for (LookTarget& t : targets.entries)
        t = LookTarget{};
}

void FlyerHeadLook::SetInitialState()
{
    ClearTargets();
    headNode = parentNode = -1;
    blend = 1.0f;
    blendRate = 4.0f;
    aimKind = 0;
    modeFlags = 0;
    state = 1;
    mode = 2;
    StartLookAhead();
    mode = 0;
    blend = 0.0f;
    aimKind = 0;
}

void FlyerHeadLook::StartLookAhead()
{
    blend = 0.0f;
    aimKind = 1;
    lookTimer = 2000.0f;
    lookTimerFlags = 1;
}

void FlyerHeadLook::Update(float) {}
