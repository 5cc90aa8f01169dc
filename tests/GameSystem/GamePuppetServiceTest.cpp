// The game's puppet service over the animation-object control: models only while the control is
// up, and pointers the control does not hold are never touched.
#include "GameSystem/GamePuppetService.h"

#include "GameUpdate/AnimObjControl/AnimationModel.h"
#include "GameUpdate/AnimObjControl/AnimationObjectControl.h"
#include "Memory/MallocMemory.h"

#include <gtest/gtest.h>

namespace
{

TEST(GamePuppetService, ModelsComeFromTheControlAndOnlyItsOwnAreTouched)
{
    GamePuppetService& service = GamePuppetService::Get();
    AnimationObjectControl& control = AnimationObjectControl::Get();
    const float at[3] = {1.0f, 2.0f, 3.0f}, angles[3] = {};
    float bone[3] = {};

    // Not started: no model.
    EXPECT_EQ(service.Create("Body.skl", "Body.fas", 1, nullptr), nullptr);

    MallocMemory heap;
    control.Init(&heap);
    void* model = service.Create("Body.skl", "Body.fas", 1, nullptr);
    ASSERT_NE(model, nullptr);
    EXPECT_GE(control.FindSlot(static_cast<AnimationModel*>(model)), 0);
    EXPECT_EQ(control.modelCount, 1);
    // Files that never arrived: no skeleton, so no bone and nothing placed.
    EXPECT_FALSE(service.BonePosition(model, "BroomControl", bone));
    service.SetTransform(model, at, angles, true);

    // A pointer the control does not hold is left alone.
    int stranger = 0;
    service.Destroy(&stranger);
    EXPECT_FALSE(service.BonePosition(&stranger, "BroomControl", bone));
    service.SetTransform(&stranger, at, angles, false);
    EXPECT_EQ(control.modelCount, 1);

    service.Destroy(model);
    EXPECT_EQ(control.modelCount, 0);
    service.Destroy(model); // destroyed already: ignored
    control.Shutdown();
}

} // namespace
