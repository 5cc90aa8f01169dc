/*
 * Hands out a fixed pool of model slots, each of them a resource request itself. Load claims the
 * first free slot and Free gives it back, resetting the instance for the next user.
 */
#include "VELT/Resource/ModelSlots.h"

#include "Resource/ResourceManager.h"

ModelSlots& ModelSlots::Get()
{
    static ModelSlots slots;
    return slots;
}

CVELT_ModelSlot* ModelSlots::Load(const char* category, const char* file)
{
    for (CVELT_ModelSlot& s : m_slots)
        if (!s.inUse)
        {
            s.inUse = true;
            s.instance = CVELT_ModelInstance{};
            if (file && *file)
            {
                ResourceManager::SubmitRequest(&s, category ? category : "", file);
                s.requested = true;
            }
            return &s;
        }
    return nullptr;
}

void ModelSlots::Free(CVELT_ModelSlot* slot)
{
    if (!slot || !slot->inUse)
        return;
    // Only a slot that was given a file name has a request to release.
    if (slot->requested)
        ResourceManager::ReleaseFile(slot);
    slot->requested = false;
    slot->instance = CVELT_ModelInstance{};
    slot->inUse = false;
}

int ModelSlots::InUse() const
{
    int n = 0;
    for (const CVELT_ModelSlot& s : m_slots)
        n += s.inUse ? 1 : 0;
    return n;
}
