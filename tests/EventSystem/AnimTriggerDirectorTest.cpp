#include "EventSystem/AnimTriggerDirector.h"
#include "EventSystem/Router.h"

#include "support/CoreTestMemory.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace
{

// Every event that reaches a subscriber, as "kind name user on".
struct CueLog
{
    std::vector<std::string> lines;
    void Add(const char* kind, const char* name, std::int32_t user, std::uint8_t on)
    {
        lines.push_back(std::string(kind) + " " + (name ? name : "(null)") + " " + std::to_string(user) +
                        " " + std::to_string(on));
    }
    void OnTrigger(const AnimTriggerEvent* e) { Add("trigger", e->name, e->userId, e->on); }
    void OnAudio(const AnimAudioTriggerEvent* e) { Add("audio", e->name, e->userId, e->on); }
    void OnParticle(const AnimParticleTriggerEvent* e) { Add("particle", e->name, e->userId, e->on); }
    void OnCs(const CutsceneTriggerEvent* e) { Add("cs", e->name, e->userId, e->on); }
};

class DirectorTest : public testing::Test
{
protected:
    void SetUp() override
    {
        Router::SetAllocator(&routerMemory);
        Router::RegisterEventType<AnimTriggerEvent, AnimTriggerEventChannel>();
        Router::RegisterEventType<CutSceneEvent>();
        Router::RegisterEventType<CutsceneTriggerEvent>();
        director.Init(&heap);
        director.Subscribe();
        Router::Subscribe<AnimTriggerEvent>(&log, &CueLog::OnTrigger);
        Router::Subscribe<AnimAudioTriggerEvent>(&log, &CueLog::OnAudio);
        Router::Subscribe<AnimParticleTriggerEvent>(&log, &CueLog::OnParticle);
        Router::Subscribe<CutsceneTriggerEvent>(&log, &CueLog::OnCs);
    }
    void TearDown() override
    {
        director.Unsubscribe();
        director.Shutdown();
        EXPECT_EQ(AnimTriggerEventChannel::GetDirector(), nullptr);
        Router::Shutdown();
        Router::SetAllocator(nullptr);
        EXPECT_EQ(heap.Live(), 0u);
        EXPECT_EQ(routerMemory.Live(), 0u);
    }
    // A trigger as the default trigger handler raises it.
    static void Fire(const char* name, std::int32_t user)
    {
        Router::Raise(AnimTriggerEvent{name, 0, 0.0f, 0.0f, 0.0f, user, 1});
    }
    static void CutScene(std::uint32_t state)
    {
        CutSceneEvent e{};
        e.state = state;
        Router::Raise(e);
    }
    std::vector<std::string> Take()
    {
        std::vector<std::string> out;
        out.swap(log.lines);
        return out;
    }

    CoreCountingMemory routerMemory;
    CoreCountingMemory heap;
    AnimTriggerDirector director;
    CueLog log;
};

TEST_F(DirectorTest, NamesGoToTheirCategoryOrToTheSubscribersUnchanged)
{
    struct Case
    {
        const char* name;
        const char* expect;
    };
    const Case cases[] = {
        {"ON_AUDIO_Hum", "audio Hum 7 1"},
        {"on_audio_Hum", "audio Hum 7 1"},
        {"oN_Audio_Hum", "audio Hum 7 1"},
        {"OFF_AUDIO_Hum", "audio Hum 7 0"},
        {"off_AUDIO_Hum", "audio Hum 7 0"},
        {"oFf_audio_Hum", "audio Hum 7 0"},
        {"PARTICLE_Spark", "particle Spark 7 1"},
        {"CS_Cam", "cs Cam 7 1"},
        {"particle_a_b", "particle a_b 7 1"},
        {"ON_CS_SPEECH_Hi", "cs SPEECH_Hi 7 1"},
        // All category, with an empty cue name.
        {"AUDIO", "audio  7 1"},
        {"CS_", "cs  7 1"},
        // A first part of ON and more letters is its category: no switch.
        {"ONX_AUDIO_a", "trigger ONX_AUDIO_a 7 1"},
        {"_AUDIO_a", "trigger _AUDIO_a 7 1"},
        {"", "trigger  7 1"},
        {"FOOT_L", "trigger FOOT_L 7 1"},
        // A category is compared by at most 30 characters.
        {"AUDIOXXXXXXXXXXXXXXXXXXXXXXXXXX_a", "trigger AUDIOXXXXXXXXXXXXXXXXXXXXXXXXXX_a 7 1"},
        // An OFF without a rule sends the off cue only; a switch before another category
        // reaches the subscribers as it arrived.
        {"OFF_AUDIO_Never", "audio Never 7 0"},
        {"ON_Step", "trigger ON_Step 7 1"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        Fire(c.name, 7);
        EXPECT_EQ(Take(), std::vector<std::string>{c.expect});
    }
    // The three ON_AUDIO_Hum went, the three OFFs took them; ON_CS_SPEECH_Hi and ON_Step stay.
    ASSERT_EQ(director.RuleCount(), 2);
    EXPECT_STREQ(director.RuleName(0), "Step");
    EXPECT_STREQ(director.RuleName(1), "CS_SPEECH_Hi");
}

TEST_F(DirectorTest, CutSceneEndSwitchesEveryOpenCueOffOnce)
{
    Fire("ON_AUDIO_A", 1);
    Fire("ON_PARTICLE_B", 2);
    Fire("ON_CS_C", 3);
    Fire("ON_AUDIO_D", 1);
    Fire("OFF_AUDIO_d", 1); // removes D: same user, name in other case
    Fire("OFF_AUDIO_A", 2); // another user's A: the rule of user 1 stays
    EXPECT_EQ(director.RuleCount(), 3);
    Take();

    CutScene(0);
    EXPECT_TRUE(Take().empty());
    CutScene(1);
    EXPECT_EQ(Take(), (std::vector<std::string>{"cs C 3 0", "particle B 2 0", "audio A 1 0"}));
    EXPECT_EQ(director.RuleCount(), 0);
    CutScene(1);
    EXPECT_TRUE(Take().empty());
}

// A rule keeps its own copy of the name: the cut-scene end must not read the trigger list's
// name after the set that held it is gone.
TEST_F(DirectorTest, RuleOutlivesTheTriggerName)
{
    char* name = new char[16];
    std::strcpy(name, "ON_AUDIO_Hum");
    Fire(name, 4);
    std::memset(name, 'X', 12);
    delete[] name;
    Take();
    CutScene(1);
    EXPECT_EQ(Take(), std::vector<std::string>{"audio Hum 4 0"});
}

TEST_F(DirectorTest, RuleThatCannotBeAllocatedIsRoutedButNotRemembered)
{
    heap.failAll = true;
    Fire("ON_AUDIO_Hum", 1);
    heap.failAll = false;
    EXPECT_EQ(Take(), std::vector<std::string>{"audio Hum 1 1"});
    EXPECT_EQ(director.RuleCount(), 0);
}

TEST_F(DirectorTest, ShutdownFreesRulesWithoutSending)
{
    Fire("ON_AUDIO_A", 1);
    Fire("ON_AUDIO_B", 1);
    Take();
    director.Shutdown();
    EXPECT_EQ(heap.Live(), 0u);
    EXPECT_EQ(director.RuleCount(), 0);
    EXPECT_TRUE(Take().empty());
    // Without the director the trigger channel consumes nothing.
    Fire("AUDIO_A", 1);
    EXPECT_EQ(Take(), std::vector<std::string>{"trigger AUDIO_A 1 1"});
}

// Subscribers of the off cues may switch further cues on while the end is sent: those start
// the next list instead of being lost or freed at once.
TEST_F(DirectorTest, CueSwitchedOnDuringTheEndIsKept)
{
    struct Reopener
    {
        void OnAudio(const AnimAudioTriggerEvent* e)
        {
            if (e->on == 0 && std::strcmp(e->name, "A") == 0)
                Router::Raise(AnimTriggerEvent{"ON_AUDIO_Next", 0, 0.0f, 0.0f, 0.0f, 9, 1});
        }
    } reopener;
    Router::Subscribe<AnimAudioTriggerEvent>(&reopener, &Reopener::OnAudio);
    Fire("ON_AUDIO_A", 1);
    CutScene(1);
    ASSERT_EQ(director.RuleCount(), 1);
    EXPECT_STREQ(director.RuleName(0), "AUDIO_Next");
    Router::UnsubscribeObject<AnimAudioTriggerEvent>(&reopener);
}

TEST(Director, HearsCutScenesOnlyWhenTheTypeIsRegistered)
{
    CoreCountingMemory memory;
    Router::SetAllocator(&memory);
    AnimTriggerDirector director;
    director.Init(&memory);
    EXPECT_EQ(AnimTriggerEventChannel::GetDirector(), &director);
    EXPECT_NE(EventType<AnimAudioTriggerEvent>::channel, nullptr);
    EXPECT_NE(EventType<AnimParticleTriggerEvent>::channel, nullptr);
    director.Subscribe(); // no CutSceneEvent yet: nothing attached
    Router::RegisterEventType<CutSceneEvent>();
    EXPECT_EQ(Router::SubscriberCount(EventType<CutSceneEvent>::channel), 0);
    director.Subscribe();
    EXPECT_EQ(Router::SubscriberCount(EventType<CutSceneEvent>::channel), 1);
    director.Unsubscribe();
    EXPECT_EQ(Router::SubscriberCount(EventType<CutSceneEvent>::channel), 0);
    director.Shutdown();
    Router::Shutdown();
    Router::SetAllocator(nullptr);
    EXPECT_EQ(memory.Live(), 0u);
}

} // namespace
