// Model-to-model node mappings and the rotation/scaling store.
//
// A mapping translates the node indices of an animation set (its node-name table) into node
// indices of the control that plays it; a set whose named nodes already sit at the control's
// indices needs none (null binding, indices used directly). A store keeps each node's scale as
// it was when the skeleton was bound, so that writing an animated rotation keeps it exactly.
//
// Both live in process-wide arrays set up by AnimSys_Init and searched linearly; they are
// reference-counted and freed when the last user releases them, or by AnimSys_Shutdown.
// Main thread only.
#pragma once

#include "Common/Vector.h"
#include "GameUpdate/Animation/AnimSys/Code/FlexArrayImD.h"
#include "GameUpdate/Animation/AnimSys/Code/FlexArrayImP.h"

#include <cstdint>
#include <span>

class CIAnimControl;
class CIAnimSetBase;
class CIModelRotationScalingStore;

class CIModelToModelMapping
{
public:
    CIModelToModelMapping() = default;
    ~CIModelToModelMapping();
    CIModelToModelMapping(const CIModelToModelMapping&) = delete;
    CIModelToModelMapping& operator=(const CIModelToModelMapping&) = delete;

    // The mapping a binding of sourceSet (or of sourceModel's skeleton) to target needs: an
    // existing one of the same models with one more reference, a new one, or null when none is
    // needed (source is target, the set names no nodes, the names sit at the target's indices)
    // or it cannot be allocated.
    static CIModelToModelMapping* CreateMappingIfNecessary(CIAnimControl* target, CIAnimControl* sourceModel,
                                                           const CIAnimSetBase* sourceSet);
    // One reference fewer; at 0 the mapping leaves the process-wide array and is freed.
    static void Release(CIModelToModelMapping* mapping);

    // The table as the key-track groups take it: target node of each source node, -1 for none.
    std::span<const std::int32_t> Remap() const { return {table, table ? nodeCount : 0u}; }
    // Target node of source node i, -1 when it has none or i is past the table.
    std::int32_t Map(std::uint32_t i) const { return i < nodeCount && table ? table[i] : -1; }

    std::uint32_t refCount = 0;
    std::uint32_t nodeCount = 0;
    CIAnimControl* sourceModel = nullptr;
    const CIAnimSetBase* sourceSet = nullptr;
    CIAnimControl* target = nullptr;
    std::int32_t* table = nullptr;
    std::uint32_t reserved[2] = {0, 0};
};

class CIModelRotationScalingStore
{
public:
    CIModelRotationScalingStore() = default;
    ~CIModelRotationScalingStore();
    CIModelRotationScalingStore(const CIModelRotationScalingStore&) = delete;
    CIModelRotationScalingStore& operator=(const CIModelRotationScalingStore&) = delete;

    // The store of control's skeleton: one whose first control is the same model (one more
    // reference), or a new one filled from control. Null when it cannot be allocated.
    static CIModelRotationScalingStore* StoreModelParametersIfNecessary(CIAnimControl* control,
                                                                        std::uint32_t storeScales);
    // Adds control as a user; with bit 0 of storeScales, records every node's current scale.
    // False when an allocation fails (the scales are then absent).
    static bool StoreOriginalNodeParameters(CIModelRotationScalingStore* store, CIAnimControl* control,
                                            std::uint32_t storeScales);
    // control stops using the store; at 0 references it leaves the array and is freed.
    static void Release(CIModelRotationScalingStore* store, CIAnimControl* control);

    // The stored scale of node i, null when scales were not stored or i is past them.
    const Vec3* GetScale(std::uint32_t i) const { return scales && i < scaleCount ? &scales[i] : nullptr; }

    std::uint32_t refCount = 0;
    FlexArrayImD<CIAnimControl*> m_apModels{20};
    Vec3* scales = nullptr;
    std::uint32_t scaleCount = 0;
    Vec3* rotations = nullptr; // never filled
};

// The process-wide arrays (empty while the library is down).
FlexArrayImP<CIModelToModelMapping>& AnimSys_Mappings();
FlexArrayImP<CIModelRotationScalingStore>& AnimSys_RotationScalingStores();
// Sets up both arrays (100 slots each, growing by 30 and 50); false when that fails.
bool AnimSys_InitMappings();
// Destroys every remaining mapping and store and frees both arrays.
void AnimSys_ReleaseMappings();
