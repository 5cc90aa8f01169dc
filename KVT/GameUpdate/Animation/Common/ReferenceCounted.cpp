/*
 * Counts references down and, at the last one, destroys the object in place and frees its memory.
 */
#include "GameUpdate/Animation/Common/ReferenceCounted.h"

#include "GameUpdate/Animation/AnimSys/Code/AnimSysMemory.h"

void ReferenceCounted::Release()
{
    if (refCount != 0 && --refCount == 0)
        OnLastRelease();
}

void ReferenceCounted::DestroySelf()
{
    void* memory = this;
    this->~ReferenceCounted();
    AnimSys_Free(memory, AnimTag::kReferenceCounted, 15);
}
