// SFlyerAnimControl: the animation control of one broom rider, held by every flyer model.
//
// The control owns one animation-object layer of 13 logical channels, made by Bind when the
// model's skeleton is bound and destroyed by Unbind: channels 0-2 the base flight (hover, fly,
// bank), 3-5 one-shot specials, 6 the cape, 7-9 hair and 10-12 the broom tail. Channels 0-6
// blend by weight; 0, 1, 2 and 6 start at weight 1 and the specials at 0.
//
// This is the part of the control that the models and the animation-object manager use: its
// fields, the layer's life and the head look. Choosing and blending the flight animations,
// specials, body lean, cape and hair run through the operations below, which do nothing yet
// beyond what their comments say.
#pragma once

#include "Common/AABox.h"
#include "Common/Matrix44.h"
#include "Common/Vector.h"
#include "GameUpdate/AnimObjControl/FlyerHeadLook.h"

#include <cstdint>

class AnimationModel;
class AnimObjLayer;
class CActor;
struct FlyerAnimRequest;

class SFlyerAnimControl
{
public:
    static constexpr std::int32_t kChannels = 13;
    static constexpr std::int32_t kValues = 4;

    // Flags bits the models and the manager read or write.
    static constexpr std::uint32_t kFlagBound = 1u << 0;
    static constexpr std::uint32_t kFlagThrowWindUp = 1u << 1;
    static constexpr std::uint32_t kFlagHoldsBall = 1u << 2;
    static constexpr std::uint32_t kFlagSpecialPending = 1u << 6;
    static constexpr std::uint32_t kFlagActive = 1u << 9;
    static constexpr std::uint32_t kFlagTeamHasBall = 1u << 16;
    static constexpr std::uint32_t kFlagBodyLean = 1u << 18;

    SFlyerAnimControl();
    virtual ~SFlyerAnimControl();
    SFlyerAnimControl(const SFlyerAnimControl&) = delete;
    SFlyerAnimControl& operator=(const SFlyerAnimControl&) = delete;

    // Binds the control to a bound model: Unbind first when bound, then the 13-channel layer,
    // flags bit 0. Returns the layer (null when it could not be made).
    AnimObjLayer* Bind(AnimationModel* model);
    // When bound: stops the slots, clears the throw and pending-special flags, destroys the
    // layer and clears bit 0.
    void Unbind();
    // Unless keepLayer, the layer is destroyed and set up again as Bind does.
    void Rebind(bool keepLayer);

    // One animation step (ms). Until the flight animations play, the body lean rests: the lean
    // matrix follows the world matrix and the smoothed values the target.
    void Update(float stepMs);
    // fly factor := D x fly factor + (1 - D) x clamp(x, 0, 1), D the velocity damper.
    void BlendFactor(float x);
    // bank factor := D x bank factor + (1 - D) x clamp(x, -1, 1).
    void BankFactor(float x);
    // The world matrix, the target position (its position row) and the target angles (pitch,
    // yaw, roll from its forward and up rows; w the position row's w).
    void SetTargetOrientation(const Matrix44& world);
    // SetTargetOrientation, then the smoothed values := the target, the lean matrix := the world
    // matrix, and the lean state cleared.
    void ResetBodyMotion(const Matrix44& world);
    // The contact matrix of the animation now playing, written to out and kept in contactMatrix;
    // until the contact rows are played it is the world matrix.
    void ContactPoint(Matrix44& out);
    // Starts (or keeps) the boost; the request it builds has no row yet.
    void PlayBoost(bool on);
    // Fills a request of the code for the kind's row; no row yet (-1).
    void BuildRequest(FlyerAnimRequest* request, std::int32_t code, std::int32_t kind, bool loop);
    // The reduced step of a scene flyer: timers, cape, hair and broom tail (ms).
    void UpdateCapeAndHair(float stepMs);
    // Moves the special channels back by a negative step (ms).
    void StepBack(float stepMs);
    // Stops slot i (0..12) and its channel.
    void StopSlot(std::int32_t slot);
    // Restarts the base flight animations, the cape, hair and broom tail.
    void RestartFlight();
    void ExecuteRequest(FlyerAnimRequest* request);
    // A play request for the animation of that name: loop or play once, at a speed from a frame.
    void BuildRequestByName(FlyerAnimRequest* request, std::int32_t code, const char* name, bool loop,
                            float speed, float startFrame);
    // A special chosen from the facing and target angles (pitch, yaw, 0).
    void StartSpecialAnim(FlyerAnimRequest* request, const Vec4& facing, const Vec4& target);
    // The flying-position set-up, once per run unless forced.
    void FlyingPositionSetup(bool force);
    // The body displacement after posing.
    void DisplaceBodyNodes();

    // Whether any of channels 0-5 plays a queue entry.
    bool IsBusy() const { return false; }
    // The box (-0.01, -0.01, -0.01)..(0.01, 0.01, 0.01), grown by what channels 0-5 play.
    void GetAnimBounds(AABox& out) const;

    // General values 0..3; an index outside them is ignored (GetValue gives 0).
    void AddValue(std::int32_t i, float x);
    void SetValue(std::int32_t i, float x);
    float GetValue(std::int32_t i) const;

    AnimationModel* owner = nullptr;
    CActor* actor = nullptr; // the actor this flyer animates, named in its events
    AnimObjLayer* layer = nullptr;
    FlyerHeadLook headLook;
    Matrix44 worldMatrix;   // as last given by SetTargetOrientation
    Matrix44 leanMatrix;    // the displayed body transform
    Matrix44 contactMatrix; // written by the contact-point calculation
    Vec4 targetPosition;
    Vec4 targetAngles; // pitch, yaw, roll, w
    Vec4 smoothedPosition;
    Vec4 smoothedAngles;
    Vec4 leanVector;
    Vec4 seekerVisualVelocity;
    std::int32_t leanSmoothing = 0;
    float leanFactor = 0.0f;
    float leanVelocity = 0.0f;
    float flyFactor = 0.0f;
    float bankFactor = 0.0f;
    std::int32_t seekerHandling = 0; // 1 for seekers
    std::uint8_t hairEnabled = 1;
    std::uint8_t broomEnabled = 1;
    std::int32_t modelMode = 1;    // 1 normally; 2 disables the early return to flight
    std::int32_t style = 0;        // 0 chaser, keeper or referee; 1 seeker; 2 beater
    std::int32_t contactKind = -1; // -1 none, 0 hand, 1 seeker, 2 bat
    std::int32_t tableIndex = -1;  // 0 medium animation table, 1 small
    std::int32_t modelSlotIndex = -1;
    std::int32_t actorId = -1;
    float values[kValues] = {};
    std::uint32_t flags = kFlagBodyLean;

private:
    void CreateLayer();
    void DestroyLayer();
};
