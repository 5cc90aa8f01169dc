// ModelSlots: the 32 model slots of the front end's type-4 resources. A load asks for the file
// named by the entry's category field; the slot's state word becomes -1 when it arrives. The model
// pointer stays null until the model renderer loads models for the front end.
#pragma once

#include "Platform/pc/CVELT_DrawList.h"
#include "Resource/ResourceRequest.h"

#include <cstdint>

struct CVELT_ModelSlot final : public ResourceRequest
{
    void OnLoad(void*, std::uint32_t) override { instance.state = -1; }
    bool OnUnload() override
    {
        instance.state = 0;
        return true;
    }

    CVELT_ModelInstance instance;
    bool inUse = false;
    bool requested = false;
};

class ModelSlots
{
public:
    static constexpr int kSlots = 32;
    static ModelSlots& Get();

    // A free slot with the file requested, or null when all 32 are taken.
    CVELT_ModelSlot* Load(const char* category, const char* file);
    void Free(CVELT_ModelSlot* slot);
    int InUse() const;

private:
    CVELT_ModelSlot m_slots[kSlots];
};
