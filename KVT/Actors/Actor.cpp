#include "Actors/Actor.h"

#include "Gameplay/Match/EntityDescTable.h"

#include <cstring>
#include <initializer_list>

CActor::CActor()
{
    for (Transform* t : {&current, &pending, &committed})
    {
        t->vector = Vec4{};
        std::memset(&t->matrix, 0, sizeof t->matrix);
    }
    Matrix44_SetIdentity(current.matrix);
}

CEntityDesc* CActor::LookupDescription()
{
    return GetDescription(this);
}

void CActor::SetTransform(const Transform& placement)
{
    current = placement;
    pending = placement;
    OnTransformSet(placement.matrix);
}

CEntityDesc* CActor::GetDescription(const CActor* actor)
{
    return actor ? GetEntityDescTable().Slot(actor->descIndex) : nullptr;
}
