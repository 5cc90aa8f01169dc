// SFlyerAnimControl: the animation control of one broom rider, held by every flyer model.
//
// The control owns one animation-object layer of 13 logical channels, made by Bind when the
// model's skeleton is bound and destroyed by Unbind: channels 0-2 the base flight (hover, fly,
// bank), 3-5 one-shot specials, 6 the cape, 7-9 hair and 10-12 the broom tail. Channels 0-6
// blend by weight; 0, 1, 2 and 6 start at weight 1 and the specials at 0.
//
// Each channel has a slot with a queue of up to four requests naming rows of the active flyer
// animation table (FlyerAnimTables.h). The base flight is blended every step from the fly and
// bank factors the actor gives; specials fade the flight out and return to it by themselves,
// timed so that a contact frame lands when gameplay asks. Eight countdown timers run the throw
// wind-up, the pending special, the event sequence, the contact event, idle fidgets and waving.
// The body lean builds the displayed body transform and displaces the body after posing.
//
// All times are milliseconds. Every row, slot, channel and node index is checked before use:
// a row outside the active table is no row. Nothing plays before Bind or without a table.
// The layer's callbacks re-enter the control; nothing keeps a slot or request address across
// a call that may play, fade or stop. Main thread only.
#pragma once

#include "Common/AABox.h"
#include "Common/Matrix44.h"
#include "Common/Vector.h"
#include "GameUpdate/AnimObjControl/AnimObjLayer.h"
#include "GameUpdate/AnimObjControl/FlyerHeadLook.h"

#include <cstdint>

class AnimationModel;
class CActor;
struct FlyerAnimRecord;
struct FlyerAnimRequest;

using AnimHandle = std::uint32_t;

struct FlyerSlotRequest
{
    static constexpr std::int32_t kFlagNoLean = 1 << 1;

    std::int32_t row = -1;
    std::int32_t reservedRow = -1;
    AnimHandle handle = 0xFFFFFFFFu;
    std::int32_t playMode = 0; // 1 loop, 4 play once
    std::int32_t flags = 0;    // bit 1 suppresses the body lean while it plays
    std::int32_t blendIn = 0;  // ms; 0 plays directly
    float speed = 1.0f;
    float startFrame = 0.0f;
    float duration = 0.0f; // ms, computed when the slot starts
};

struct FlyerAnimSlot
{
    static constexpr std::int32_t kRequests = 4;
    // Slot states.
    static constexpr std::int32_t kPlaying = 1;
    static constexpr std::int32_t kFadingIn = 2;
    static constexpr std::int32_t kStopped = 4;
    static constexpr std::int32_t kFadingOut = 8;
    // Slot flags.
    static constexpr std::uint8_t kReturnToFlight = 1u << 0;
    static constexpr std::uint8_t kKeepOtherSpecials = 1u << 1;
    static constexpr std::uint8_t kNoFadeIn = 1u << 2;

    std::int32_t current = 0;
    std::int32_t count = 0;
    std::int32_t state = kStopped;
    std::int32_t code = -1; // who started it: 2 base, 5 idle or direct, 6 wind-up, 7 release, ...
    std::int32_t blendTime = 500;
    float weight = 0.0f;
    float totalDuration = 0.0f; // ms
    float elapsed = 0.0f;       // ms
    std::uint8_t flags = 0;
    FlyerSlotRequest requests[kRequests];

    bool IsActive() const { return state == kPlaying || state == kFadingIn || state == kFadingOut; }
};

// One record of the hair's or the broom tail's swish: 0 the cycle, 1 up/down, 2 left/right.
struct FlyerSwishChannel
{
    float value = 0.0f;
    float weight = 0.0f; // the channel's weight is its absolute value
    float rest = 0.0f;
    std::int32_t role = -1; // the base-animation role now playing, -1 none
    std::uint8_t active = 0;
};

struct FlyerTimer
{
    static constexpr std::uint8_t kRunning = 1u << 0;
    static constexpr std::uint8_t kExpired = 1u << 1;

    float remaining = 0.0f; // ms
    std::uint8_t flags = 0;

    bool Running() const { return (flags & kRunning) != 0; }
    bool Expired() const { return (flags & kExpired) != 0; }
    void Start(float ms)
    {
        remaining = ms;
        flags = kRunning;
    }
    void Stop() { flags &= static_cast<std::uint8_t>(~kRunning); }
};

class SFlyerAnimControl
{
public:
    static constexpr std::int32_t kChannels = 13;
    static constexpr std::int32_t kTimers = 8;
    static constexpr std::int32_t kValues = 4;
    static constexpr std::int32_t kFirstSpecialSlot = 3;
    static constexpr std::int32_t kLastSpecialSlot = 5;
    static constexpr std::int32_t kCapeSlot = 6;
    static constexpr std::int32_t kHairSlot = 7;   // 7, 8, 9: cycle, up/down, left/right
    static constexpr std::int32_t kBroomSlot = 10; // 10, 11, 12 likewise
    static constexpr std::int32_t kSwishRecords = 3;

    // Flags bits.
    static constexpr std::uint32_t kFlagBound = 1u << 0;
    static constexpr std::uint32_t kFlagThrowWindUp = 1u << 1;
    static constexpr std::uint32_t kFlagHoldsBall = 1u << 2;
    static constexpr std::uint32_t kFlagEarlyReturn = 1u << 5;
    static constexpr std::uint32_t kFlagSpecialPending = 1u << 6;
    static constexpr std::uint32_t kFlagHandlesOwned = 1u << 7;
    static constexpr std::uint32_t kFlagHandlesResolved = 1u << 8;
    static constexpr std::uint32_t kFlagActive = 1u << 9;
    static constexpr std::uint32_t kFlagEventWaiting = 1u << 10;
    static constexpr std::uint32_t kFlagEventRunning = 1u << 11;
    static constexpr std::uint32_t kFlagBankLeft = 1u << 12;
    static constexpr std::uint32_t kFlagBankRight = 1u << 13;
    static constexpr std::uint32_t kFlagCapeBraking = 1u << 14;
    static constexpr std::uint32_t kFlagTeamHasBall = 1u << 16;
    static constexpr std::uint32_t kFlagNoIdle = 1u << 17;
    static constexpr std::uint32_t kFlagBodyLean = 1u << 18;
    static constexpr std::uint32_t kFlagLeanSuppressed = 1u << 19;
    static constexpr std::uint32_t kFlagContactNodeFixed = 1u << 20;
    static constexpr std::uint32_t kFlagCapeClampX = 1u << 21;
    static constexpr std::uint32_t kFlagCapeClampY = 1u << 22;

    // Timers.
    static constexpr std::int32_t kTimerWindUp = 1;
    static constexpr std::int32_t kTimerPending = 2;
    static constexpr std::int32_t kTimerEvents = 3;
    static constexpr std::int32_t kTimerContact = 4;
    static constexpr std::int32_t kTimerFidget = 5;
    static constexpr std::int32_t kTimerWave = 7;

    SFlyerAnimControl();
    virtual ~SFlyerAnimControl();
    SFlyerAnimControl(const SFlyerAnimControl&) = delete;
    SFlyerAnimControl& operator=(const SFlyerAnimControl&) = delete;

    // Binds the control to a bound model: Unbind first when bound, the 13-channel layer, the
    // handle array resolved from the active table, the node lookups, the run's flying-position
    // set-up, then the flight. Returns the layer (null when it could not be made).
    AnimObjLayer* Bind(AnimationModel* model);
    // When bound: stops the slots, clears the throw and pending-special flags and the pending
    // special, destroys the layer and clears bit 0.
    void Unbind();
    // Unless keepLayer, the slots stop and the layer is made again; the speed factor is read
    // again either way.
    void Rebind(bool keepLayer);

    // One animation step (ms).
    void Update(float stepMs);
    // The reduced step of a scene flyer: timers, cape, hair and broom tail (ms).
    void UpdateCapeAndHair(float stepMs);
    // Moves the special channels' animations by a negative step (ms).
    void StepBack(float stepMs);
    // fly factor := D x fly factor + (1 - D) x clamp(x, 0, 1), D the velocity damper.
    void BlendFactor(float x);
    // bank factor := D x bank factor + (1 - D) x clamp(x, -1, 1).
    void BankFactor(float x);

    // Slots.
    // Stops slot i (0..12) and its channel and resets it.
    void StopSlot(std::int32_t slot);
    // The base flight, the cape and hair again; the specials fade out.
    void RestartFlight();
    // The row of the last started special's first request, -1 when none.
    std::int32_t GetSpecialAnimId() const;
    // Whether any of channels 0-5 plays.
    bool IsBusy() const;
    // Whether a special slot plays, fades in or fades out.
    bool IsSpecialActive() const;

    // Requests.
    // Fills a request for a kind: 2, 6 and 7 return to flight, wind up and release a throw;
    // any other kind gets its row chosen with both angles 0.
    void BuildRequest(FlyerAnimRequest* request, std::int32_t kind, std::int32_t subArgument, bool noRotate);
    // A play request for the animation of that name: loop or play once, at a speed from a frame.
    void BuildRequestByName(FlyerAnimRequest* request, std::int32_t code, const char* name, bool loop,
                            float speed, float startFrame);
    // A contact-timed special chosen from the facing and target angles (pitch, yaw, 0); the
    // contact offset of its row turned by the facing goes to contactOffset (may be null).
    void StartSpecialAnim(FlyerAnimRequest* request, const Vec4& input, std::int32_t kind,
                          std::int32_t subArgument, const Vec4& facing, Vec4* contactOffset,
                          std::int32_t timeToContact, bool noRotate, const Vec4& target);
    // Carries a request out (nothing before Bind).
    void ExecuteRequest(const FlyerAnimRequest* request);
    // One request in a free special slot; blend -1 keeps the slot's default.
    void PlayDirect(std::int32_t code, std::int32_t row, AnimHandle handle, std::int32_t blend, float speed,
                    float startFrame, std::int32_t requestFlags, std::int32_t playMode);
    // Moves a pending volley to the row of the kind that fits its contact moment; the seconds
    // to contact, 0 when nothing is pending or no row fits.
    float RetargetPendingVolley(std::int32_t kind);
    // Boosts when on and no special slot is active.
    void PlayBoost(bool on);
    // The row a request kind plays for the turned angles (pitch, yaw), -1 none.
    std::int32_t SelectSpecialRow(std::int32_t kind, const Vec4& angles, std::int32_t subArgument,
                                  std::int32_t timeToContact, bool noRotate);

    // Body.
    // The world matrix, the target position and the target angles (pitch, yaw, roll, w).
    void SetTargetOrientation(const Matrix44& world);
    // SetTargetOrientation, then the smoothed values := the target, the lean matrix := the world
    // matrix, and the lean state cleared.
    void ResetBodyMotion(const Matrix44& world);
    // The contact point of the contact node now playing, for hand and bat contact; out and the
    // contact matrix get it. Without one both keep what they hold.
    void ContactPoint(Matrix44& out);
    // Poses every contact animation at its contact frame and keeps where its contact point lies
    // in the tables; once per run unless forced.
    void FlyingPositionSetup(bool force);
    // The body displacement after posing.
    void DisplaceBodyNodes();
    // The box (-0.01, -0.01, -0.01)..(0.01, 0.01, 0.01), grown by what channels 0-5 play.
    void GetAnimBounds(AABox& out) const;

    // General values 0..3; an index outside them is ignored (GetValue gives 0).
    void AddValue(std::int32_t i, float x);
    void SetValue(std::int32_t i, float x);
    float GetValue(std::int32_t i) const;

    // The active table's row, null when there is none.
    const FlyerAnimRecord* Row(std::int32_t row) const;
    std::int32_t RowCount() const;

    // The layer's listeners of one channel.
    struct StateListener final : AnimObjChNotify
    {
        void OnChannelEvent(std::int32_t channel, std::int32_t event, std::int32_t zero) override;
        SFlyerAnimControl* owner = nullptr;
        std::int32_t channel = 0;
    };
    struct EndListener final : AnimObjChEndListener
    {
        void OnAnimEnd(std::int32_t channel, std::uint32_t anim, std::uint32_t one,
                       std::uint32_t flags) override;
        SFlyerAnimControl* owner = nullptr;
        std::int32_t channel = 0;
    };

    AnimationModel* owner = nullptr;
    CActor* actor = nullptr; // the actor this flyer animates, named in its events
    AnimObjLayer* layer = nullptr;
    FlyerHeadLook headLook;
    Matrix44 worldMatrix;   // as last given by SetTargetOrientation
    Matrix44 leanMatrix;    // the displayed body transform
    Matrix44 contactMatrix; // written by the contact-point calculation
    EndListener endListeners[kChannels];
    StateListener stateListeners[kChannels];
    FlyerAnimSlot slots[kChannels];
    AnimHandle* handles = nullptr;
    std::int32_t handleCount = 0;
    FlyerTimer timers[kTimers];
    std::int32_t modelMode = 1;    // 1 normally; 2 disables the early return to flight
    std::int32_t style = 0;        // 0 chaser, keeper or referee; 1 seeker; 2 beater
    std::int32_t contactKind = -1; // -1 none, 0 hand, 1 seeker, 2 bat
    std::int32_t contactNode = 0;  // 0 right hand, 1 left hand, 2 right foot, 3 left foot, 4 head
    Vec4 contactPoint;
    Vec4 contactSecond; // always zero
    Vec4 targetPosition;
    Vec4 targetAngles; // pitch, yaw, roll, w
    Vec4 smoothedPosition;
    Vec4 smoothedAngles;
    Vec4 leanVector;
    Vec4 seekerVisualVelocity;
    // Cape simulation: the pitch (A) and yaw (B) of the cape's hang (radians), their change per
    // step (x, y; z and w 0), and the midpoint of the two cape tops at the last step.
    float capeA = 0.0f;
    float capeB = 0.0f;
    Vec4 capeVelocity;
    Vec4 capeAttach;
    // Steps since binding, up to 2: the first runs before any pose of the skeleton, so the cape
    // and the swish take their references from the second.
    std::int32_t stepsSinceBind = 0;
    std::int32_t tableIndex = -1; // 0 medium animation table, 1 small
    // "RightHand", "LeftHand", "UpperBodyControl", "Extra" (twice), "RightCapeTop", "LeftCapeTop"
    std::int32_t nodeRightHand = -1;
    std::int32_t nodeLeftHand = -1;
    std::int32_t nodeUpperBody = -1;
    std::int32_t nodeExtra = -1;
    std::int32_t nodeCapeBase = -1;
    std::int32_t nodeRightCapeTop = -1;
    std::int32_t nodeLeftCapeTop = -1;
    std::int32_t lastSpecialSlot = kFirstSpecialSlot;
    std::int32_t pendingRow = -1;
    std::int32_t pendingCode = -1;
    std::int32_t pendingDue = 0;
    std::int32_t eventCursor = -1;
    std::int32_t eventRow = -1;
    std::int32_t contactEventRow = -1;
    std::int32_t modelSlotIndex = -1;
    std::int32_t actorId = -1;
    std::int32_t seekerHandling = 0; // 1 for seekers
    float speedFactor = 1.0f;
    float timeFactor = 1.0f;
    float flyFactor = 0.0f;
    float bankFactor = 0.0f;
    float throwHeading = 0.0f; // radians
    float lastFlyWeight = 0.0f;
    float lastBankWeight = 0.0f;
    float eventSpeed = 1.0f;
    std::int32_t totalTime = 0; // ms, the steps truncated
    float lastStep = 0.0f;
    float pitchVelocity = 0.0f; // radians per step
    float yawVelocity = 0.0f;
    std::int32_t leanSmoothing = 0;
    float leanFactor = 0.0f;
    float leanVelocity = 0.0f;
    float seekerLean[6] = {};
    std::int32_t baseSuppressed = 0; // while non-zero the base flight is not (re)started
    std::uint8_t hairEnabled = 1;
    std::uint8_t broomEnabled = 1;
    std::int32_t hairSet = 0;    // 0..2, the gains of the hair's swish
    std::int32_t hairNode = -1;  // "Head"
    std::int32_t broomNode = -1; // "BroomControl"
    Matrix44 hairSwing;          // the hair node's world matrix at the last swish
    Matrix44 broomSwing;
    FlyerSwishChannel hair[kSwishRecords];
    FlyerSwishChannel broom[kSwishRecords];
    std::int32_t swishMode = 0; // the SwishBlend Mode of the last step
    float values[kValues] = {};
    std::uint32_t flags = kFlagBodyLean;

private:
    friend struct StateListener;
    friend struct EndListener;

    void CreateLayer();
    void DestroyLayer();
    void ResolveHandles();
    void FreeHandles();
    void ReadSpeedFactor();

    // Slots and the base blend (SFlyerAnimControl.cpp).
    void ResetSlot(std::int32_t slot, bool oneRequest);
    void StartSlot(std::int32_t slot);
    void PlaySlotRequest(std::int32_t slot);
    void SetSlotFade(std::int32_t slot, bool in, float timeMs);
    void OnAnimEnd(std::int32_t slot);
    void OnChannelState(std::int32_t slot, std::int32_t code);
    void StartBaseAnims();
    void ResumeFlightIfIdle();
    void UpdateBaseBlend();
    void UpdateEarlyReturn();
    void UpdateTimers(float stepMs);
    void RecomputeLeanSuppression();
    std::int32_t FindFreeSpecialSlot() const;
    float RequestDurationMs(const FlyerSlotRequest& r) const;
    std::int32_t BaseRow(std::int32_t role) const;
    void RestartCapeStraight();
    void StartCapeBrake(float speed);
    void RestartHair();
    void RestartBroomTail();
    void UpdateCapeSimulation(float stepMs);
    void UpdateHairAndBroom(float stepMs);
    void PlaceCapeNodes();
    void StartSwishRole(std::int32_t slot, std::int32_t code, std::int32_t role);
    void UpdateSwishRoles(FlyerSwishChannel* records, std::int32_t firstSlot, std::int32_t code, bool on,
                          std::int32_t firstRole);
    bool CapeNodes() const;
    bool CapeLocalAngles(float a, float b, float& x, float& y) const;

    // Specials and events (SFlyerAnimControl_Moves.cpp).
    void ThrowWindUp(std::int32_t timeMs);
    void ThrowRelease();
    void ScheduleContactSpecial(std::int32_t row, std::int32_t code, std::int32_t timeToContact);
    void StartPendingSpecial();
    std::int32_t ScaledContactTime(std::int32_t row) const;
    void SetUpContactEvent(std::int32_t row, float requestSpeed);
    void StartEventSequence(std::int32_t row, float speed);
    void AdvanceEventSequence();
    void RaiseWaitingEvent();
    void UpdateContactEventAndFidget();
    void UpdateWaving();
    std::int32_t CatchRow(std::int32_t kind, float y, float r, std::int32_t timeToContact, bool noRotate);

    // Body (SFlyerAnimControl_Body.cpp).
    void FindNodes();
    void UpdateBodyLean();
    void UpdateSeekerHandling();
    void RestBodyLean(bool roll, float pivot);
    void LeanLookAt(const Vec3& forward, float pivot);
    bool ComputeContactPoint(Matrix44& out);
};
