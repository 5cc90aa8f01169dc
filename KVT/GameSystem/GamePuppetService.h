// The front end's puppets in the game: scene flyers of the animation-object control, made from
// the puppet's skeleton and animation set, placed through their root node and destroyed with their
// layer object. Models the control does not hold (destroyed or never made) are left alone.
#pragma once

#include "Core/FrontendPuppetService.h"

class GamePuppetService final : public FrontendPuppetService
{
public:
    static GamePuppetService& Get();

    // Null while the animation-object control has no heap (not started) or no free slot. The
    // control has one kind of front-end model, so the control kind and options are not used.
    void* Create(const char* skeleton, const char* animationSet, int control,
                 const unsigned* options) override;
    // The root node's matrix: the three angles as a second-kind Euler rotation, turned by half a
    // turn about the vertical when asked, then moved to the position.
    void SetTransform(void* model, const float position[3], const float rotation[3], bool turned) override;
    // The bone's world position once the model's skeleton is bound.
    bool BonePosition(void* model, const char* bone, float out[3]) override;
    void Destroy(void* model) override;
};
