// AnimationModel: the game's unit of one animated thing. It owns one model control (built from a
// ".skl" skeleton image), the resource requests that bring in its skeleton and animation set, and
// the AnimObject through which its animations play. The animation-object manager creates,
// updates, poses and destroys models; actors, cut-scenes and the front end talk to them through
// the virtual operations, which keep their slot order.
//
// Life: created (requests submitted, visible) -> files arrive -> BindResources (active, bound,
// ready; OnBound) -> updated and posed while active, bound and ready -> ReleaseResources and
// deletion. Binding runs once: a model whose data is dropped stays bound but is not updated or
// posed again. Node indices outside the skeleton do nothing. Main thread only.
#pragma once

#include "Common/AABox.h"
#include "Common/Matrix44.h"
#include "GameUpdate/AnimObjControl/AnimObject.h"
#include "GameUpdate/AnimObjControl/SFlyerAnimControl.h"
#include "Resource/ResourceRequest.h"

#include <cstdint>

class AnimationModelControl;
class AnimObjChEndListener;
class AnimObjLayer;
class CFAnimSet;
struct FlyerAnimRequest;

// The request for a model's skeleton image: keeps the loaded bytes while they are there.
class ModelSkeletonRequest final : public ResourceRequest
{
public:
    ~ModelSkeletonRequest() override;
    void OnLoad(void* fileData, std::uint32_t fileSize) override;
    // Forgets the data; true.
    bool OnUnload() override;
    // Back to the resource manager, not submitted, data forgotten.
    void Release();
};

// The request for a model's animation file: on arrival it acquires the set of the file's base
// name from the set cache for its control, under its package; on unload it releases it.
class ModelAnimRequest final : public ResourceRequest
{
public:
    static constexpr std::uint32_t kPackageBytes = 32; // with the NUL

    ~ModelAnimRequest() override;
    void OnLoad(void* fileData, std::uint32_t fileSize) override;
    // Releases the set and forgets the data; true.
    bool OnUnload() override;
    void Release();
    // Acquires the set when the data is there and the control has its skeleton; true when held.
    bool AcquireSet();

    AnimationModelControl* control = nullptr;
    char package[kPackageBytes] = {};
    CFAnimSet* set = nullptr;
};

class AnimationModel
{
public:
    // Flags bits.
    static constexpr std::uint8_t kActive = 1u << 0;
    static constexpr std::uint8_t kBound = 1u << 1;
    static constexpr std::uint8_t kReady = 1u << 2;
    static constexpr std::uint8_t kHasAnimFile = 1u << 3;
    static constexpr std::uint8_t kRequested = 1u << 5;
    static constexpr std::uint8_t kPosed = 1u << 6;
    static constexpr std::uint8_t kVisible = 1u << 7;
    // flags2 bits.
    static constexpr std::uint8_t kWaitRenderModel = 1u << 1;
    static constexpr std::uint8_t kRenderModelReported = 1u << 2;
    static constexpr std::uint8_t kDestroyPending = 1u << 3;

    // The default animation package, used where a package name is null.
    static constexpr const char* kDefaultPackage = "animation";
    // Allocation tag of the model control.
    static constexpr const char* kTag = "GameUpdate\\Animation\\AnimationModel";

    // Requests the skeleton from skeletonPackage and, for a non-empty animation file, the
    // animation from animPackage (a package name of 32 bytes or more is not requested: one
    // WARNING). A null package is the default package.
    AnimationModel(const char* skeletonFile, const char* animFile, const char* skeletonPackage,
                   const char* animPackage, bool waitForRenderModel);
    AnimationModel(const AnimationModel&) = delete;
    AnimationModel& operator=(const AnimationModel&) = delete;

    // 0: releases the resources and deletes the control.
    virtual ~AnimationModel();
    // 1: the control has just bound its skeleton.
    virtual void OnBound() {}
    // 2: the requests go back (data forgotten), the release buffer is freed.
    virtual void ReleaseResources();
    // 3
    virtual void ResetAnims() {}
    // 4
    virtual void StopAnims() {}
    // 5
    virtual void PlayRequest(FlyerAnimRequest*) {}
    // 6: name, entry flags, speed, start frame, end callback.
    virtual void PlayAnim(const char*, std::uint32_t, float, float, AnimEndCallback) {}
    // 7: inactive, and the last play's head frozen.
    virtual void Pause();
    // 8: active, and the last play's channel resumed.
    virtual void Resume();
    // 9: time in game ticks (1.25 frames each) unless inFrames.
    virtual void SeekAnim(std::uint32_t anim, float time, bool inFrames);
    // 10: whether the last play's channel plays.
    virtual bool IsAnimating();
    // 11
    virtual void SetSlotIndex(std::int32_t i) { slotIndex = i; }
    // 12
    virtual std::int32_t GetSlotIndex() { return slotIndex; }
    // 13, 14: unused operations of three arguments.
    virtual void Unused13(std::int32_t, std::int32_t, std::int32_t) {}
    virtual void Unused14(std::int32_t, std::int32_t, std::int32_t) {}
    // 15: the placement the model is drawn at.
    virtual void GetWorldMatrix(Matrix44&) {}
    // 16: before the world matrices are computed.
    virtual void PrePose() {}
    // 17: after them.
    virtual void PostPose() {}
    // 18
    virtual void SetRootPosition(const Vec3& position);
    // 19: the root looks along direction from where it stands, up (0, 1, 0).
    virtual void SetRootFacing(const Vec3& direction);
    // 20: the control's skeleton word.
    virtual void GetBoundsRadius(std::uint32_t& out);
    // 21: the last play's box; without one, the box grows to hold ±0.01.
    virtual void GetBounds(AABox& out);
    // 22
    virtual void ClearNodeWeights();
    // 23
    virtual void ResetToBindPose();
    // 24
    virtual bool IsMatchFlyer() { return false; }
    // 25
    virtual bool IsProp() { return false; }
    // 26: whether the pose pass publishes the model.
    virtual bool HasBounds() { return true; }
    // 27: also the control's user id.
    virtual void SetActorId(std::int32_t id);
    // 28: the owner's value; the model does not read it.
    virtual void SetDescription(void* d) { description = d; }
    // 29
    virtual void SetActive(bool active);
    // 30: 1 placed from the owner's matrix, 2 attached to another object.
    virtual void SetTransformMode(std::int32_t mode) { transformMode = mode; }
    // 31: the world matrix of attachNodeB (mode 2) or attachNodeA; out stays for a node outside
    // the skeleton.
    virtual void GetAttachMatrix(Matrix44& out);
    // 32..34: general values 0..3 of the models that keep them; others ignore them (0.0).
    virtual void AddValue(std::int32_t, float) {}
    virtual void SetValue(std::int32_t, float) {}
    virtual float GetValue(std::int32_t) { return 0.0f; }
    // 35: one step of step milliseconds.
    virtual void Update(float) {}

    // Binds the arrived files once (unless the model waits for a render model not reported yet):
    // the skeleton onto the control, the set, OnBound, then active, bound and ready. An image
    // the control refuses leaves the model unbound (and is not tried again).
    void BindResources();
    // The root's local matrix := m, when the model has nodes.
    void SetRootNodeMatrix(const Matrix44& m);
    // (end - start) / frame rate of the named animation; 0 when none.
    float GetAnimDurationByName(const char* name);
    std::int32_t FindNodeIndex(const char* name) const { return animObject.FindNodeIndex(name); }
    void GetNodeWorldMatrix(std::int32_t i, Matrix44& out) const { animObject.GetNodeWorldMatrix(i, out); }
    void SetNodeLocalMatrix(std::int32_t i, const Matrix44& m) { animObject.SetNodeLocalMatrix(i, m); }
    // Whether the files the model needs still hold their data (the manager's readiness check).
    bool ResourcesPresent() const;
    // Deletes the control (its nodes and library state) and clears the reference.
    void DestroyControl();

    bool IsBound() const { return (flags & kBound) != 0; }
    bool IsReady() const { return (flags & kReady) != 0; }
    bool IsActive() const { return (flags & kActive) != 0; }
    bool IsVisible() const { return (flags & kVisible) != 0; }
    // Whether the control has a skeleton.
    bool HasNodes() const;

    AnimationModelControl* control = nullptr; // null when its allocation failed
    AnimObject animObject;
    ModelSkeletonRequest skeletonRequest;
    ModelAnimRequest animRequest;
    void* releaseBuffer = nullptr; // freed through the animation allocator on release
    std::int32_t actorId = -1;
    void* description = nullptr;
    std::int32_t slotIndex = -1;
    std::int32_t attachNodeA = -1;
    std::int32_t attachNodeB = -1;
    std::int32_t transformMode = 1;
    std::uint8_t flags = kVisible;
    std::uint8_t flags2 = 0;
    float playbackFactor = 1.0f;

private:
    const void* m_refusedSkeleton = nullptr; // the image BindSkeleton refused
};

// A ball or other prop, playing on one channel of its own layer. Roles: the match's small ball
// 2 (placed from its owner, or in transform mode 2 attached to node 2 of the role-3 prop);
// roles 3..6 are placed through their root node; roles 3..7 are not published.
class PropModel final : public AnimationModel
{
public:
    static constexpr std::uint8_t kPropPlaced = 1u << 0;
    static constexpr std::uint8_t kPropStarted = 1u << 1;

    PropModel(const char* skeletonFile, const char* animFile, const char* skeletonPackage,
              const char* animPackage, bool waitForRenderModel);

    // A layer "AnimObjLayer" with the channel "AnimObjCh"; attach nodes 0 and 1.
    void OnBound() override;
    void StopAnims() override;
    // When bound and the name is found: stops the channel and plays the animation on it.
    void PlayAnim(const char* name, std::uint32_t flags, float speed, float start,
                  AnimEndCallback callback) override;
    void GetWorldMatrix(Matrix44& out) override;
    void PrePose() override;
    bool IsProp() override { return true; }
    bool HasBounds() override { return propRole < 3 || propRole > 7; }
    // A negative step moves the last play back (never before frame 0) and does nothing else;
    // otherwise the animations advance and an ended animation that does not loop is stopped.
    void Update(float stepMs) override;

    // Roles 3..6: the root's local matrix (fourth column cleared); others keep m as worldMatrix.
    void SetWorldMatrix(const Matrix44& m);

    std::uint32_t propChannel = kAnimNullHandle;
    std::int32_t propRole = 0;
    std::int32_t sceneWord = -1; // written by the cut-scene system
    std::uint8_t propFlags = kPropPlaced;
    Matrix44 worldMatrix = Matrix44_Identity();
};

// The part the broom-rider models share: the flyer control and the rider's team.
class FlyerModel : public AnimationModel
{
public:
    FlyerModel(const char* skeletonFile, const char* animFile, const char* skeletonPackage,
               const char* animPackage, bool waitForRenderModel);
    // The flyer control goes before the base.
    ~FlyerModel() override;

    // When bound: a contact-timed special chosen from the facing and target directions (turned
    // into pitch and yaw), written into request, with its contact offset.
    void PlaySpecialAnim(FlyerAnimRequest* request, const Vec3& facing, const Vec3& target, const Vec4& input,
                         std::int32_t kind, std::int32_t subArgument, Vec4* contactOffset,
                         std::int32_t timeToContact, bool noRotate);
    // The flight restarts; when bound the base slots 0..2 stop and the throw wind-up ends.
    void StopAllAnims();

    SFlyerAnimControl flyer;
    std::int32_t team = -1; // the rider's team index, -1 none
};

// A match player or the referee: binding, requests and updates go to the flyer control.
class MatchFlyerModel final : public FlyerModel
{
public:
    // The control's table index: 0 for "med_common.skl", 1 for "sma_common.skl" (any case).
    MatchFlyerModel(const char* skeletonFile, const char* animFile, const char* skeletonPackage,
                    const char* animPackage, bool waitForRenderModel);

    void OnBound() override;
    void ReleaseResources() override;
    void ResetAnims() override;
    void StopAnims() override;
    // The control carries the request out; the motion state follows its code.
    void PlayRequest(FlyerAnimRequest* request) override;
    void PlayAnim(const char* name, std::uint32_t flags, float speed, float start,
                  AnimEndCallback callback) override;
    void Pause() override;
    void Resume() override;
    bool IsAnimating() override;
    void SetSlotIndex(std::int32_t i) override;
    // The lean matrix: the displayed body transform.
    void GetWorldMatrix(Matrix44& out) override;
    // Mode 1: the root from the lean matrix, lowered by MODEL_OFFSET_Y along its own up.
    void PrePose() override;
    void PostPose() override;
    void GetBounds(AABox& out) override;
    bool IsMatchFlyer() override { return true; }
    void SetActorId(std::int32_t id) override;
    void SetActive(bool active) override;
    void SetTransformMode(std::int32_t mode) override;
    void AddValue(std::int32_t i, float x) override { flyer.AddValue(i, x); }
    void SetValue(std::int32_t i, float x) override { flyer.SetValue(i, x); }
    float GetValue(std::int32_t i) override { return flyer.GetValue(i); }
    // A negative step steps the control back, then updates it by 0.
    void Update(float stepMs) override;

    std::int32_t motionState = -1; // 0 flying, 1 boosting, 2 braking, 3 special
};

// A broom rider built from files by the front end or a cut-scene: it plays its own animations
// on the flyer layer's channels 0 and 1, mixing an idle animation in and out over a base one,
// and runs only the control's cape and hair step.
class SceneFlyerModel final : public FlyerModel
{
public:
    // The cross-fade time of PlayOnChannel's mode 0.
    static constexpr float kCrossFadeMs = 500.0f;

    SceneFlyerModel(const char* skeletonFile, const char* animFile, const char* skeletonPackage,
                    const char* animPackage, bool waitForRenderModel);

    // Binds the control, keeps its layer, puts the head look into the idle wobble (staggered
    // from the rider bound before) and starts the idle mix.
    void OnBound() override;
    void ReleaseResources() override;
    void GetBounds(AABox& out) override;
    void Update(float stepMs) override;

    // Plays the named animation on channel n of the layer: mode 0 cross-fades over 500 ms, 1
    // queues behind what plays, 2 replaces it, any other plays nothing. A listener goes into
    // end-listener slot `slot` for this animation only. The null handle when the name is not
    // found or the channel is outside the layer.
    std::uint32_t PlayOnChannel(const char* name, std::uint32_t flags, std::int32_t mode,
                                AnimObjChEndListener* listener, float speed, float start,
                                std::int32_t channel, std::int32_t slot);
    // The wobble stagger starts again from 0 (in-process runs repeat).
    static void ResetWobbleStagger();

    AnimObjLayer* layer = nullptr;
    float idleWeight = 0.0f;
    float idleTarget = 0.0f;
    float idleRate = 0.0f; // per second
    float fadeWeight = 0.0f;
    float fadeTarget = 0.0f;
    float fadeRate = 0.0f; // per second, signed
};
