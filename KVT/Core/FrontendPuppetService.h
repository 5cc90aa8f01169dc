// FrontendPuppetService: how the front end's puppets reach the animated models of the character
// animation, which sits beside the front end rather than below it. The program installs one; with
// none installed a puppet has no model.
#pragma once

class FrontendPuppetService
{
public:
    // A model from a skeleton and an animation set with its animation control; null on failure.
    virtual void* Create(const char* skeleton, const char* animationSet, int control,
                         const unsigned* options) = 0;
    // Position (x, y, z) and rotation (three angles in radians), turned by half a turn when asked.
    virtual void SetTransform(void* model, const float position[3], const float rotation[3], bool turned) = 0;
    // The bone's position; false when the model or bone is unknown.
    virtual bool BonePosition(void* model, const char* bone, float out[3]) = 0;
    virtual void Destroy(void* model) = 0;

    static void Install(FrontendPuppetService* service) { s_installed = service; }
    static FrontendPuppetService* Installed() { return s_installed; }

protected:
    ~FrontendPuppetService() = default;

private:
    static inline FrontendPuppetService* s_installed = nullptr;
};
