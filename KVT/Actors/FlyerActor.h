// The riders: CFlyerActor and its five classes (chaser, keeper, beater, seeker, referee).
//
// A rider moves along curves and orbits, is kept inside the pitch by the collision response of
// its commit (the seeker excepted), owns its animated body (a MatchFlyerModel) that its motion
// drives every tick, and writes its FlyerDisplayRecord.
#pragma once

#include "Actors/Actor.h"

#include <cstdint>

class MatchFlyerModel;
class SFlyerAnimControl;
struct FlyerAnimRequest;

class CFlyerActor : public CActor
{
public:
    CFlyerActor() = default;

    std::uint32_t* FieldWord(std::uint32_t selector) override
    {
        return selector == kFieldDisplay2 ? &specialMoveFlag : nullptr;
    }
    CPlayerDesc* GetFlyerDescription() override;

    void BlendMotion(MoveCommand& command, std::int32_t frame) override { MoveCurve(command, frame); }
    void OrbitMotion(PivotCommand& command, std::int32_t frame) override { MoveOrbit(command, frame); }
    // The collision response against the pitch's items, then the base commit.
    void CommitTransform() override;

    // Poses the model once for this frame, then asks its control for the contact matrix; the
    // current matrix without a model.
    void GetContactMatrix(Matrix44& out) override;
    void GetLastContactMatrix(Matrix44& out) override;
    // The contact matrix without posing, written only while the model is ready.
    bool GetContactMatrixNoPose(Matrix44& out) const;
    void OnTransformSet(const Matrix44& matrix) override;

    AnimationModel* GetAnimModel() override;
    void CreateAnimModel(const AnimModelParams& params, std::int32_t side) override;
    void UpdateAnimModel() override;
    void ReleaseAnimModel() override;
    void PublishDisplayState() override;

    // None of the control's three special slots is active and no special is pending.
    bool IsSpecialAnimActive() const;
    // Whether hair and broom tail run and whether the rider is marked (bit 18).
    void UpdateDetailFlags();
    // The brake request: code 3, the row the control chooses for kind 3, the event blend time.
    static void MakeBrakeRequest(FlyerAnimRequest& request, SFlyerAnimControl& control);
    // The rider's team for the collision sides and the team tests: its controller's (D4).
    std::int32_t TeamIndex() const;

    MatchFlyerModel* model = nullptr;
    std::int32_t detailLevel = 0;
    float previousSpeed = 0.0f;
    std::int32_t requestCooldown = 0;
    Vec4 previousForward;
    std::int32_t forceMoving = 0;
    float playbackFactor = 1.0f;
    std::uint32_t specialMoveFlag = 0;
    std::int32_t triggerWord = 0; // the last animation trigger team play heard (4 release, 2 grab)

protected:
    ~CFlyerActor() = default;
    // The display role: chaser 0, keeper 1, seeker 2, beater 3, referee 4.
    virtual std::uint32_t DisplayRole() const = 0;
    // The record's seeker value; -1 for everyone but the seeker.
    virtual float SeekerValue() const { return -1.0f; }
};

class CChaserActor final : public CFlyerActor
{
public:
    std::int32_t GetKind() const override { return kActorChaser; }

protected:
    std::uint32_t DisplayRole() const override { return 0; }
};

class CKeeperActor final : public CFlyerActor
{
public:
    std::int32_t GetKind() const override { return kActorKeeper; }

protected:
    std::uint32_t DisplayRole() const override { return 1; }
};

class CBeaterActor final : public CFlyerActor
{
public:
    std::int32_t GetKind() const override { return kActorBeater; }

protected:
    std::uint32_t DisplayRole() const override { return 3; }
};

class CSeekerActor final : public CFlyerActor
{
public:
    std::int32_t GetKind() const override { return kActorSeeker; }
    // The seeker has no collision response.
    void CommitTransform() override { CActor::CommitTransform(); }

    float trailProgress = 0.0f; // written by the seeker duel

protected:
    std::uint32_t DisplayRole() const override { return 2; }
    float SeekerValue() const override { return trailProgress; }
};

class CRefereeActor final : public CFlyerActor
{
public:
    std::int32_t GetKind() const override { return kActorReferee; }

protected:
    std::uint32_t DisplayRole() const override { return 4; }
};
