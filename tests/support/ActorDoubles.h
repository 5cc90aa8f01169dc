// Test doubles of the actor and controller roots: a kind, three display words and a record of
// the state words set through the controller.
#pragma once

#include "Actors/Actor.h"
#include "Actors/ActorController.h"

#include <cstdint>
#include <vector>

class TestActor final : public CActor
{
public:
    explicit TestActor(std::int32_t kindValue = 0) : m_kind(kindValue) {}
    std::int32_t GetKind() const override { return m_kind; }
    std::uint32_t* FieldWord(std::uint32_t selector) override
    {
        return selector < 3 ? &display[selector] : nullptr;
    }
    void OnTransformSet(const Matrix44&) override { ++transformsSet; }

    std::uint32_t display[3] = {};
    int transformsSet = 0;

private:
    std::int32_t m_kind;
};

class TestController final : public CActorController
{
public:
    explicit TestController(std::int32_t typeValue = 0) : m_type(typeValue) {}
    std::int32_t GetType() const override { return m_type; }
    void SetKind(std::int32_t word) override
    {
        CActorController::SetKind(word);
        kinds.push_back(word);
    }
    void Reset() override
    {
        CActorController::Reset();
        ++resets;
    }

    std::vector<std::int32_t> kinds;
    int resets = 0;

private:
    std::int32_t m_type;
};
