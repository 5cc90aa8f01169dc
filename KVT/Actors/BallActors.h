// The three balls: the scoring ball, the two attacking balls and the small ball.
//
// CBallActor holds what they share: the model (only the small ball has one, a PropModel), the
// published words and the display record. They differ in their type-1 motion: the scoring ball
// flies its ball flight (and alone hovers and flies ballistically), the attacking balls move on
// curves, the small ball is put at the command's end placement.
#pragma once

#include "Actors/Actor.h"

#include <cstdint>

class PropModel;

class CBallActor : public CActor
{
public:
    explicit CBallActor(int words) : m_wordCount(words) {}

    std::uint32_t* FieldWord(std::uint32_t selector) override
    {
        return selector < static_cast<std::uint32_t>(m_wordCount) ? &words[selector] : nullptr;
    }
    CBallDesc* GetBallDescription() override;
    AnimationModel* GetAnimModel() override;
    void CreateAnimModel(const AnimModelParams& params, std::int32_t side) override;
    // The prop's world matrix := the current matrix (while bound).
    void UpdateAnimModel() override;
    void ReleaseAnimModel() override;
    void PublishDisplayState() override;

    PropModel* model = nullptr;
    std::uint32_t words[3] = {}; // the two published words; the attacking and small balls a third

protected:
    ~CBallActor() = default;
    // The record's ball role: scoring 0, attacking 1, small 2.
    virtual std::uint32_t BallRole() const = 0;

private:
    int m_wordCount;
};

class CLobbetActor final : public CBallActor
{
public:
    CLobbetActor() : CBallActor(2) {}
    std::int32_t GetKind() const override { return kActorLobbet; }
    // The ball flight: held on the holder's contact matrix, at the end of an endless command,
    // on a launch arc, or on a fixed arc above the straight line.
    void BlendMotion(MoveCommand& command, std::int32_t frame) override;
    // Bobs below its start position, one radian of the sine per second.
    void HoverMotion(CActionCommand& command, std::int32_t frame) override;
    // Flies from its start position with the captured velocity under half the ball's gravity.
    void BallisticMotion(CActionCommand& command, std::int32_t frame) override;

protected:
    std::uint32_t BallRole() const override { return 0; }
};

class CRamballActor final : public CBallActor
{
public:
    CRamballActor() : CBallActor(3) {}
    std::int32_t GetKind() const override { return kActorRamball; }
    void BlendMotion(MoveCommand& command, std::int32_t frame) override { MoveCurve(command, frame); }

protected:
    std::uint32_t BallRole() const override { return 1; }
};

class CGlintetActor final : public CBallActor
{
public:
    CGlintetActor() : CBallActor(3) {}
    std::int32_t GetKind() const override { return kActorGlintet; }
    // The pending placement := the command's end placement.
    void BlendMotion(MoveCommand& command, std::int32_t frame) override;

protected:
    std::uint32_t BallRole() const override { return 2; }
};
