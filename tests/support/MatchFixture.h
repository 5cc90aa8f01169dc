// A match object brought up on its own: router and command tree over a counting heap, the actor
// pools, the least match services, and the descriptions of a full match (14 players, 4 balls)
// written straight into the game database and the description table. Records the match events
// raised, in order.
#pragma once

#include "Actors/ActorKinds.h"
#include "CLI/CLIRegistry.h"
#include "EventSystem/GameEvents.h"
#include "EventSystem/Router.h"
#include "Gameplay/Match/EntityDescTable.h"
#include "Gameplay/Match/FeatCondition.h"
#include "Gameplay/Match/GameDatabase.h"
#include "Gameplay/Match/Gameplay.h"
#include "Gameplay/Match/MatchEventTypes.h"
#include "Gameplay/Match/MatchRules.h"
#include "Gameplay/Match/MatchServices.h"
#include "Gameplay/Team/EntityPools.h"
#include "support/CoreTestMemory.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

// Brings the process-wide match state to a known start before each test and puts it back
// afterwards. Tests derive from it, call Start to raise the start event and Ticks to run updates,
// then check the recorded events with Count or Names.
class MatchFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Drops what an earlier user of the router left behind before this fixture's own heap is
        // installed. Registrations and subscriptions must come after this point.
        Router::Shutdown();
        Router::SetAllocator(&heap);
        CLIRegistry::Get().Reset();
        CLIRegistry::Get().SetAllocator(&heap);
        Router::RegisterEventType<TimeScaleEvent>();
        EntityPools_Reset();
        ForgetActorPools();
        RegisterActorPools();
        InstallMatchStandIns();
        g_MatchRules = MatchRules_Initial();
        g_pMatchMode = nullptr;
        FillDescriptions();
        g.Init(&heap);
        g.Subscribe();
        for (int i = 0; i < kMatchEventTypes; ++i)
        {
            // The router gets the address of this element, so hooks must stay in place while
            // subscribed. As an array member it does, where a growing vector would not.
            hooks[i] = Hook{this, i};
            Router::Subscribe(MatchEventChannel(i), &hooks[i], &MatchFixture::Heard);
        }
        Router::Subscribe<TimeScaleEvent>(this, &MatchFixture::OnTimeScale);
    }

    void TearDown() override
    {
        // A match still running is ended by its event while the gameplay object is subscribed and
        // can hear it. After Unsubscribe the event would not reach it.
        if (g.Running)
            Router::Raise(MatchEndEvent{});
        g.Unsubscribe();
        g.Shutdown();
        CFeatCondition::ClearAll(CFeatCondition::GetList());
        // The list is static state that outlives the fixture, so it is emptied and then replaced
        // by a fresh one for the next test.
        CFeatCondition::GetList() = FeatList{};
        g_pMatchMode = nullptr;
        Router::Shutdown();
        CLIRegistry::Get().Reset();
        EntityPools_Reset();
        ForgetActorPools();
        InstallMatchStandIns();
        GetEntityDescTable().Clear();
        CGameDatabase::Get().Reset();
        g_MatchRules = MatchRules_Initial();
    }

    // The default data's match: per team keeper, three chasers, two beaters, seeker; the balls
    // 5:0, 6:0, 6:1, 7:0.
    static void FillDescriptions()
    {
        CEntityDescTable& table = GetEntityDescTable();
        table.Clear();
        CGameDatabase& db = CGameDatabase::Get();
        db.Reset();
        MatchDescription& m = db.match;
        // The two arrays run in parallel, and the number counts within a type and team. Index 3 is
        // type 1 with number 2, the third chaser; for team 1 it lands in players[10], as seven
        // entries of team 0 come first.
        const int types[7] = {0, 1, 1, 1, 2, 2, 3};
        const int numbers[7] = {0, 0, 1, 2, 0, 1, 0};
        m.playerCount = 0;
        for (int t = 0; t < 2; ++t)
            for (int i = 0; i < 7; ++i)
            {
                // Each player goes into both the database and the description table with the same
                // type, team and number, so the two must be changed together.
                m.players[m.playerCount++] = MatchPlayerEntry{types[i], t, numbers[i]};
                CPlayerDesc* d = table.AddPlayerDesc(types[i]);
                d->teamIndex = t;
                d->number = numbers[i];
            }
        const int balls[4][2] = {{5, 0}, {6, 0}, {6, 1}, {7, 0}};
        m.ballCount = 4;
        for (int i = 0; i < 4; ++i)
        {
            m.balls[i] = MatchBallEntry{balls[i][0], balls[i][1]};
            table.AddBallDesc(balls[i][0])->subtype = balls[i][1];
        }
    }

    void Start(std::uint32_t mode)
    {
        MatchStartEvent e;
        e.mode = mode;
        Router::Raise(e);
    }
    void Ticks(int n)
    {
        for (int i = 0; i < n; ++i)
            g.Update();
    }
    // How many of the recorded events have the name.
    int Count(const char* name) const
    {
        // raised holds channel indexes, which also index kMatchEventNames. Building a std::string
        // makes the comparison go by text and not by pointer.
        int n = 0;
        for (int i : raised)
            n += std::string(kMatchEventNames[i]) == name;
        return n;
    }
    std::vector<std::string> Names() const
    {
        std::vector<std::string> out;
        for (int i : raised)
            out.push_back(kMatchEventNames[i]);
        return out;
    }

    // A handler receives only its target pointer and the event, so each channel gets its own Hook
    // to tell which index fired and for which fixture.
    struct Hook
    {
        MatchFixture* self;
        int index;
    };
    static void Heard(void* target, const void*)
    {
        Hook* h = static_cast<Hook*>(target);
        h->self->raised.push_back(h->index);
    }
    // Time scale events are only counted and do not appear in raised.
    void OnTimeScale(TimeScaleEvent*) { ++timeScales; }

    CoreCountingMemory heap;
    // Refers to the one shared gameplay object, so whatever TearDown leaves in it would be seen by
    // the next test.
    CGameplay& g = CGameplay::Get();
    Hook hooks[kMatchEventTypes];
    std::vector<int> raised;
    int timeScales = 0;
};
